// The floor: the statements that the store really runs, run again by nothing but SQLite.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StoreClient.h"

struct sqlite3;

namespace vel::bench {

struct Recording {
    std::vector<std::string> settings;  // The pragmas by which the store sets up its connection.
    std::vector<std::string> statements;
};

// A statement's text with a "?" for each text literal, and the literals' texts.
struct BoundStatement {
    std::string shape;
    std::vector<std::string> values;
};
std::vector<BoundStatement> CutOutLiterals(const std::vector<std::string>& statements);

// Opens the store in the folder, and records what `work` makes it run. No other store is traced, so none that is timed.
Recording Record(const std::filesystem::path& folder, const std::function<void(const test::StoreClient&)>& work);

// A connection to a store's database that takes the shortest way: no mutex, statements in the parser's own UTF-8, texts
// read in the file's own UTF-16 and not copied.
class PlainSQLite {
public:
    enum Columns { Skip, Read };

    PlainSQLite(const std::filesystem::path& folder, const std::vector<std::string>& settings);

    // Prepares each statement and steps it to its end.
    void Run(const std::vector<std::string>& statements, Columns columns = Skip) const;
    // Compiles each shape once, and steps it to its end with its values bound, as a statement that is kept runs.
    void RunKept(const std::vector<BoundStatement>& statements) const;

private:
    void Check(int result) const;

    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_connection;
};

}  // namespace vel::bench
