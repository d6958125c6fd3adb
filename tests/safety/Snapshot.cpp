/*
 * Turns a store's answers, database rows and files into sorted text lines, so that two states can
 * be compared as multisets. Values that vary from run to run are masked before a line is built,
 * since one differing character would report the line as both missing and extra. Files are kept
 * with their full content and become lines only when two sets are compared.
 */
#include "Snapshot.h"

#include "DatabaseFixture.h"

#include <fnmatch.h>

#include <algorithm>

namespace vel::test {
namespace {

std::string MaskedText(StringView value) {
    std::string text = ToUtf8(value);
    const auto matches = [&](const char* pattern) { return fnmatch(pattern, text.c_str(), 0) == 0; };
    if (matches("*-[[:xdigit:]]??\?-???\?-???\?-????????????*") && !matches("*00000000-*")) return "(GUID)";
    return matches("*20?\?-?\?-??T??:??:??*") ? "(date)" : text;
}

// The only real numbers in these tests are dates.
std::string Masked(const Variant& value) {
    return value.vt == VT_DATE || value.vt == VT_R8 ? "(date)" : MaskedText(AsText(value));
}

std::string Masked(const SKorDBField& value) {
    if (value.Type == KORDBTYPE_DOUBLE) return "(date)";
    String literal;
    CKorDatabase::AppendSQLValue(literal, value);
    return MaskedText(literal);
}

void AddItems(Lines& lines, const std::vector<Item>& items) {
    for (const Item& item : items) {
        std::string line = ToUtf8(item.SchemaType()) + ' ' + MaskedText(item.Guid());
        // Sorting the properties first makes the line independent of the order in which the item
        // lists them.
        Lines properties;
        for (const Property& property : item.Properties())
            properties.insert(ToUtf8(property.name) + '=' + Masked(property.value));
        for (const std::string& property : properties) line += ' ' + property;
        lines.insert(std::move(line));
    }
}

void AddRows(Lines& lines, StringView file) {
    CKorDatabaseSQLite3 database;
    database.Open(TempPath(file));
    std::vector<String> tables;
    // Indexes that SQLite creates by itself have no sql and are left out. Table names are
    // collected here and queried only after this statement has ended.
    database.Execute(u"SELECT type, name, sql FROM sqlite_master WHERE sql NOT NULL", [&](KorDBRow row) {
        if (row[0].StringValue == u"table") tables.push_back(row[1].StringValue);
        lines.insert(ToUtf8(row[2].StringValue));
    });
    for (const String& table : tables) {
        database.Execute(Format(u"SELECT * FROM \"%s\"", table), [&](KorDBRow row) {
            std::string line = ToUtf8(table) + ':';
            for (const SKorDBField& value : row) line += ' ' + Masked(value);
            lines.insert(std::move(line));
        });
    }
}

Lines LinesOf(const FileContents& files) {
    Lines lines;
    for (const auto& [path, content] : files)
        lines.insert(ToUtf8(path) + " with content " + std::to_string(std::hash<std::string>()(content)));
    return lines;
}

std::string OnlyIn(const Lines& these, const Lines& others, const std::string& label) {
    std::vector<std::string> lines;
    // Needs sorted input, which a multiset gives, and respects repeats: a line held three times
    // here and once there comes out twice.
    std::ranges::set_difference(these, others, std::back_inserter(lines));
    std::string text;
    for (const std::string& line : lines) text += label + line + '\n';
    return text;
}

}  // namespace

// The store is asked first, so that it is the one to meet what a failure has left behind.
Snapshot::Snapshot(const StoreClient& store) {
    for (const StringView itemType : {u"Item*", u"Image*", u"Link*"}) {
        AddItems(live, store.Get(itemType));
        AddItems(copies, store.GetDeleted(itemType));
    }
    // Reads rows of the live database only; the deleted items are known just by what the store
    // answers.
    AddRows(live, LiveDatabase);
    files = ReadAllFiles();
}

String FixedGuid(int number) {
    // Pads the number to the twelve digits of a GUID's last group: 7 ends in 000000000007.
    return Format(u"{00000000-0000-0000-0000-%012d}", number);
}

std::string Difference(const Lines& expected, const Lines& actual) {
    return OnlyIn(expected, actual, "missing: ") + OnlyIn(actual, expected, "extra: ");
}

std::string Difference(const FileContents& expected, const FileContents& actual) {
    return Difference(LinesOf(expected), LinesOf(actual));
}

}  // namespace vel::test
