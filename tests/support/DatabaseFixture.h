// For tests that look into a real database file. They link `kordatabaselib`.
#pragma once

#include "KorDatabaseSQLite3.h"
#include "KorMatchers.h"

namespace vel::test {

// The result of a query, a text for each row: the values as SQL literals, joined by ",".
inline std::vector<String> RowLiterals(CKorDatabase& database, StringView sql) {
    std::vector<String> rows;
    database.Execute(sql, [&](KorDBRow row) {
        String& text = rows.emplace_back();
        for (const SKorDBField& value : row) CKorDatabase::AppendSQLValue(text += text.empty() ? u"" : u",", value);
    });
    return rows;
}

// An open, empty database.
class DatabaseFixture : public ::testing::Test {
protected:
    DatabaseFixture() { database.Open(path); }

    std::vector<String> Rows(StringView sql) { return RowLiterals(database, sql); }

    const String path = TempPath(u"test.db3");
    CKorDatabaseSQLite3 database;
};

}  // namespace vel::test
