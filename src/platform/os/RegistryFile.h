// Private to the platform layer.
#pragma once

#include "os/Registry.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vel::os::registry {

// A connection to the registry's SQLite file, for one thread at a time. Failures throw ComError.
class RegistryFile {
public:
    // Creates the file and its tables if need be.
    explicit RegistryFile(const std::string& path);

    // Runs a statement of two columns at most: a name, and a value. `sql` must be a literal; it is prepared once.
    std::vector<NamedValue> Run(const char* sql, std::initializer_list<Value> parameters = {});

    // Does all of `changes` or nothing.
    void InTransaction(const std::function<void()>& changes);

private:
    struct Closer {
        void operator()(sqlite3* database) const;
        void operator()(sqlite3_stmt* statement) const;
    };

    void UseWriteAheadLog();
    sqlite3_stmt* Prepared(const char* sql);

    std::unique_ptr<sqlite3, Closer> m_database;
    std::map<const char*, std::unique_ptr<sqlite3_stmt, Closer>> m_statements;
};

}  // namespace vel::os::registry
