// The making of SQL text: literals, identifiers and whole statements.
#include "KorDatabase.h"

#include "KorString.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace vel {
namespace {

void AppendDoubling(String& sql, StringView text, char16_t quote) {
    for (std::size_t found; (found = text.find(quote)) != StringView::npos; text.remove_prefix(found + 1))
        sql.append(text.substr(0, found + 1)).push_back(quote);
    sql += text;
}

void AppendQuoted(String& sql, StringView text, char16_t quote) {
    sql += quote;
    AppendDoubling(sql, text, quote);
    sql += quote;
}

// Characters that a literal cannot carry: a zero would end the SQL text, and the engine, which reads literals as
// UTF-8, turns the noncharacters U+FFFE and U+FFFF into U+FFFD on their way into the database's UTF-16.
bool IsUnquotable(char16_t character) {
    return character == u'\0' || character == u'\uFFFE' || character == u'\uFFFF';
}

// The engine takes a text cast from bytes as it stands, in the database's UTF-16. A file keeps the byte order that it
// was created with, which need not be this machine's, so the expression asks the engine: the bytes 41 00 read as "A"
// only in little-endian order.
void AppendCharacterExpression(String& sql, char16_t character) {
    if (character == u'\0') {
        sql += u"char(0)";
        return;
    }
    const unsigned high = character >> 8U, low = character & 0xFFU;
    AppendFormat(sql, u"CAST(CASE CAST(X'4100' AS TEXT) WHEN 'A' THEN X'%02X%02X' ELSE X'%02X%02X' END AS TEXT)", low,
                 high, high, low);
}

// A text that holds such characters is put together by the engine.
void AppendAssembledText(String& sql, StringView text) {
    sql += u'(';
    for (auto special = std::ranges::find_if(text, IsUnquotable); special != text.end();
         special = std::ranges::find_if(text, IsUnquotable)) {
        const auto at = std::size_t(special - text.begin());
        AppendQuoted(sql, text.substr(0, at), u'\'');
        AppendCharacterExpression(sql += u"||", *special);
        sql += u"||";
        text.remove_prefix(at + 1);
    }
    AppendQuoted(sql, text, u'\'');
    sql += u')';
}

// Numbers are written for every value of every row, so they skip the formatter and its parsing of a format.
template <class... Style>
void AppendNumber(String& sql, auto number, Style... style) {
    char digits[400];  // The largest double has 309 digits, and ten more come after its point.
    const std::size_t count = std::size_t(std::to_chars(digits, std::end(digits), number, style...).ptr - digits);
    const std::size_t start = sql.size();
    sql.resize(start + count);
    std::copy_n(digits, count, sql.begin() + std::ptrdiff_t(start));
}

// "inf" and "nan" would be read as column names. The engine has infinities, and takes what is no number for NULL.
bool AppendNonFinite(String& sql, double number) {
    if (std::isnan(number))
        sql += u"NULL";
    else if (std::isinf(number))
        sql += number < 0 ? u"-9e999" : u"9e999";
    return !std::isfinite(number);
}

void AppendReal(String& sql, double number) {
    constexpr int Decimals = 10;
    if (!AppendNonFinite(sql, number)) AppendNumber(sql, number, std::chars_format::fixed, Decimals);
}

bool IsDigit(char16_t character) {
    return character >= u'0' && character <= u'9';
}

bool IsPlainCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'_';
}

bool IsPlainIdentifier(StringView name) {
    constexpr std::size_t LongestKeyword = 17;
    if (!CKorDatabase::IsPlainName(name)) return false;
    if (name.size() > LongestKeyword) return true;
    std::array<char, LongestKeyword> ascii{};
    std::ranges::copy(name, ascii.begin());
    return !sqlite3_keyword_check(ascii.data(), int(name.size()));
}

// The field that `text` begins with: "%", then flags, width, precision and size, then one character more.
StringView FirstField(StringView text) {
    const std::size_t conversion = text.find_first_not_of(u"-+ #0123456789.lhIz", 1);
    return conversion == StringView::npos ? text : text.substr(0, conversion + 1);
}

// Whether the field takes such an argument.
bool AppendField(String& sql, StringView format, StringView field, const FormatArg& argument) try {
    if (field == u"%Q" || field == u"%q") {
        CKorDatabase::AppendSQLText(sql, argument.text);
        return argument.kind == FormatArg::Kind::Text;
    }
    const auto type = CKorStringHelper::GetFormatDataType(format, field);
    if (type == CKorStringHelper::FormatDataType::Floating && argument.kind == FormatArg::Kind::Real &&
        AppendNonFinite(sql, argument.real))
        return true;
    AppendFormatted(sql, field, {&argument, 1});
    return true;
} catch (const std::invalid_argument&) {
    return false;
}

template <class AppendOne>
void AppendList(String& sql, KorDBFields fields, StringView separator, AppendOne appendOne) {
    for (const SKorDBField& field : fields) {
        if (&field != &fields.front()) sql += separator;
        appendOne(sql, field);
    }
}

void AppendColumn(String& sql, const SKorDBField& value) {
    AppendQuoted(sql, value.Name, u'"');
}

void AppendAssignment(String& sql, const SKorDBField& value) {
    AppendColumn(sql, value);
    CKorDatabase::AppendSQLValue(sql += u'=', value);
}

void AppendComparison(String& sql, const SKorDBField& key) {
    sql.append(CKorDatabase::SQLIdentifier(key.Name)).push_back(u'=');
    CKorDatabase::AppendSQLValue(sql, key);
}

String Where(String sql, KorDBFields keys) {
    AppendList(sql += u" WHERE ", keys, u" AND ", AppendComparison);
    return sql;
}

// The start of a statement, with room for about as much as the fields will add.
String StatementOn(StringView verb, StringView table, std::size_t fieldCount) {
    constexpr std::size_t LikelyFieldLength = 64;
    String sql;
    sql.reserve((fieldCount + 1) * LikelyFieldLength);
    sql.append(verb).append(CKorDatabase::SQLIdentifier(table));
    return sql;
}

}  // namespace

String CKorDatabase::FormatSQLArguments(StringView format, std::span<const FormatArg> arguments) try {
    String sql;
    StringView rest = format;
    for (std::size_t percent; (percent = rest.find(u'%')) != StringView::npos;) {
        sql += rest.substr(0, percent);
        const StringView field = FirstField(rest.substr(percent));
        rest.remove_prefix(percent + field.size());
        if (field == u"%%") {
            sql += u'%';
        } else if (!arguments.empty() && AppendField(sql, format, field, arguments.front())) {
            arguments = arguments.subspan(1);
        } else {
            CKorStringHelper::ThrowInvalidStringFormat(format, Format(u"no fitting argument:%s", field));
        }
    }
    sql += rest;
    return sql;
}
KOR_FRAME

String CKorDatabase::EscapeSQL(StringView text) {
    String escaped;
    AppendDoubling(escaped, text, u'\'');
    return escaped;
}

bool CKorDatabase::IsPlainName(StringView name) {
    return !name.empty() && !IsDigit(name.front()) && std::ranges::all_of(name, IsPlainCharacter);
}

String CKorDatabase::SQLIdentifier(StringView name) {
    return IsPlainIdentifier(name) ? String(name) : QuotedSQLIdentifier(name);
}

String CKorDatabase::QuotedSQLIdentifier(StringView name) {
    String identifier;
    AppendQuoted(identifier, name, u'"');
    return identifier;
}

void CKorDatabase::AppendSQLText(String& sql, StringView text) {
    if (std::ranges::none_of(text, IsUnquotable))
        AppendQuoted(sql, text, u'\'');
    else
        AppendAssembledText(sql, text);
}

void CKorDatabase::AppendSQLValue(String& sql, const SKorDBField& value) {
    if (value.IsNull) {
        sql += u"NULL";
        return;
    }
    switch (value.Type) {
        case KORDBTYPE_STRING: return AppendSQLText(sql, value.StringValue);
        case KORDBTYPE_LONG:
        case KORDBTYPE_BOOL: return AppendNumber(sql, value.LongValue);
        case KORDBTYPE_TIMESTAMP:
        case KORDBTYPE_DOUBLE: return AppendReal(sql, value.DoubleValue);
        case KORDBTYPE_BLOB: return sql.push_back(u'?');
        default: throw KorError(ErrUnsupportedDatabaseType).With(u"KorDBType", value.Type);
    }
}

String CKorDatabase::GetSQLValueString(const SKorDBField& value) try {
    String literal;
    AppendSQLValue(literal, value);
    return literal;
}
KOR_FRAME

String CKorDatabase::GenerateInsertSQL(StringView table, KorDBFields values) try {
    String sql = StatementOn(u"INSERT INTO ", table, values.size());
    AppendList(sql += u" (", values, u",", AppendColumn);
    AppendList(sql += u") VALUES (", values, u",", AppendSQLValue);
    sql += u')';
    return sql;
}
KOR_FRAME

String CKorDatabase::GenerateUpdateSQL(StringView table, KorDBFields keys, KorDBFields values) try {
    if (table.empty() || keys.empty() || values.empty()) return {};
    String sql = StatementOn(u"UPDATE ", table, keys.size() + values.size());
    AppendList(sql += u" SET ", values, u",", AppendAssignment);
    return Where(std::move(sql), keys);
}
KOR_FRAME

String CKorDatabase::GenerateDeleteSQL(StringView table, KorDBFields keys) try {
    return Where(StatementOn(u"DELETE FROM ", table, keys.size()), keys);
}
KOR_FRAME

String CKorDatabase::GenerateSelectSQL(StringView table, KorDBFields keys) try {
    return Where(StatementOn(u"SELECT * FROM ", table, keys.size()), keys);
}
KOR_FRAME

}  // namespace vel
