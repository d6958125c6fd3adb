// The floor: the statements that the store really runs, run again by nothing but SQLite.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StoreClient.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vel::bench {

// A value that the store bound to a statement, as the engine writes it into the statement's text.
struct BoundValue {
    int type;  // SQLITE_INTEGER ...
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes{};  // Of a text or a blob.
};

// A statement as the store ran it: its text, or with values the shape that the store keeps compiled and the values
// that it bound to it.
struct Statement {
    std::string text;
    std::vector<BoundValue> values{};
};

struct Recording {
    std::vector<std::string> settings;  // The pragmas by which the store sets up its connection.
    std::vector<Statement> statements;
};

// Opens the store in the folder, and records what `work` makes it run. No other store is traced, so none that is timed.
Recording Record(const std::filesystem::path& folder, const std::function<void(const test::StoreClient&)>& work);

// A connection to a store's database that takes the shortest way: no mutex, statements in the parser's own UTF-8, texts
// read as UTF-16, as the store hands them out, and not copied.
class PlainSQLite {
public:
    enum Columns { Skip, Read };

    PlainSQLite(const std::filesystem::path& folder, const std::vector<std::string>& settings);

    // Steps each statement to its end, as the store ran it: one with values is compiled once for all that share its
    // shape, and has them bound; any other is compiled from its text every time.
    void Run(const std::vector<Statement>& statements, Columns columns = Skip) const;

private:
    void Check(int result) const;
    void Bind(sqlite3_stmt* statement, const std::vector<BoundValue>& values) const;

    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_connection;
};

}  // namespace vel::bench
