// The making of SQL text: literals, identifiers and whole statements.
#include "KorDatabase.h"

#include "KorString.h"
#include "text/SameText.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace vel {
namespace {

// Whether the test holds for any character of the text. Every name and text of every row is looked at, so this runs
// without branches, in blocks of a fixed length that the compiler compares many characters at a time.
template <class Test>
bool HoldsAny(StringView text, Test test) {
    constexpr std::size_t Block = 16;
    unsigned found = 0;
    std::size_t index = 0;
    for (; index + Block <= text.size(); index += Block)
        for (std::size_t unit = index; unit < index + Block; ++unit) found |= unsigned(test(text[unit]));
    for (; index < text.size(); ++index) found |= unsigned(test(text[index]));
    return found != 0;
}

void AppendDoubling(String& sql, StringView text, char16_t quote) {
    for (std::size_t found; (found = text.find(quote)) != StringView::npos; text.remove_prefix(found + 1))
        sql.append(text.substr(0, found + 1)).push_back(quote);
    sql += text;
}

void AppendQuoted(String& sql, StringView text, char16_t quote) {
    sql += quote;
    if (HoldsAny(text, [quote](char16_t character) { return character == quote; }))
        AppendDoubling(sql, text, quote);
    else
        sql += text;
    sql += quote;
}

// Characters that a literal cannot carry: a zero would end the SQL text, and the engine, which reads literals as
// UTF-8, turns the noncharacters U+FFFE and U+FFFF into U+FFFD on their way into a database of UTF-16.
bool IsUnquotable(char16_t character) {
    return character == u'\0' || character == u'\uFFFE' || character == u'\uFFFF';
}

// The engine takes a text cast from bytes as it stands, in the form that the database holds. A file keeps the form
// that it was created with, so the expression asks the engine: the bytes 41 00 read as "A" only in UTF-16 of
// little-endian order, and as "A" and a zero in UTF-8.
void AppendCharacterExpression(String& sql, char16_t character) {
    if (character == u'\0') {
        sql += u"char(0)";
        return;
    }
    const unsigned high = character >> 8U, low = character & 0xFFU;
    const std::string utf8 = ToUtf8(StringView(&character, 1));
    AppendFormat(sql, u"CAST(CASE CAST(X'4100' AS TEXT) WHEN 'A' THEN X'%02X%02X' WHEN 'A'||char(0) THEN X'", low,
                 high);
    for (const char byte : utf8) AppendFormat(sql, u"%02X", unsigned(std::uint8_t(byte)));
    AppendFormat(sql, u"' ELSE X'%02X%02X' END AS TEXT)", high, low);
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

// The characters are ASCII.
void AppendAscii(String& sql, const char* begin, const char* end) {
    const std::size_t start = sql.size();
    sql.resize(start + std::size_t(end - begin));
    std::copy(begin, end, sql.begin() + std::ptrdiff_t(start));
}

// Numbers are written for every value of every row, so they skip the formatter and its parsing of a format.
void AppendInteger(String& sql, std::int64_t number) {
    char digits[24];
    AppendAscii(sql, digits, std::to_chars(digits, std::end(digits), number).ptr);
}

// "inf" and "nan" would be read as column names. The engine has infinities, and takes what is no number for NULL.
bool AppendNonFinite(String& sql, double number) {
    if (std::isnan(number))
        sql += u"NULL";
    else if (std::isinf(number))
        sql += number < 0 ? u"-9e999" : u"9e999";
    return !std::isfinite(number);
}

constexpr int Decimals = 10;
constexpr std::size_t RealDigits = 400;  // The largest double has 309 digits, and ten more come after its point.
using Wide = unsigned __int128;

// The value divided by 2^shift, rounded half to even. The value is below 2^127.
Wide ShiftRounded(Wide value, int shift) {
    constexpr int WideBits = 128;
    if (shift >= WideBits) return 0;
    const Wide quotient = value >> shift, rest = value - (quotient << shift), half = Wide(1) << (shift - 1);
    return quotient + Wide(rest > half || (rest == half && (quotient & 1U)));
}

constexpr std::uint64_t Scale = 10'000'000'000;

// A number below 2^64 times 10^10 is an integer of 128 bits, once rounded half to even as std::to_chars rounds: so
// these units of 10^-10 give the library's digits, at a third of its cost. Larger and subnormal numbers have none.
std::optional<Wide> UnitsOf(double number) {
    constexpr int MantissaBits = 52, ExponentBias = 1023 + MantissaBits, LargestExponent = 63 - MantissaBits;
    constexpr std::uint64_t FifthsOfScale = 9'765'625;  // 10^10 = 5^10 * 2^10
    const auto bits = std::bit_cast<std::uint64_t>(number);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << MantissaBits) - 1);
    const int biased = int(bits >> MantissaBits & 0x7FFU), exponent = biased - ExponentBias;
    if ((biased == 0 && fraction != 0) || exponent > LargestExponent) return std::nullopt;

    // The number is mantissa * 2^exponent.
    const std::uint64_t mantissa = biased == 0 ? 0 : fraction | std::uint64_t(1) << MantissaBits;
    const Wide fifths = Wide(mantissa) * FifthsOfScale;
    const int shift = exponent + Decimals;
    return shift >= 0 ? fifths << shift : ShiftRounded(fifths, -shift);
}

// Returns the end of the digits.
char* WriteFixedDecimals(double number, char* digits) {
    const std::optional<Wide> units = UnitsOf(number);
    if (!units) return std::to_chars(digits, digits + RealDigits, number, std::chars_format::fixed, Decimals).ptr;

    char* end = digits;
    if (std::signbit(number)) *end++ = '-';
    end = std::to_chars(end, digits + RealDigits, std::uint64_t(*units / Scale)).ptr;
    *end++ = '.';
    std::uint64_t decimals = std::uint64_t(*units % Scale);
    for (char* digit = end + Decimals; digit != end; decimals /= 10) *--digit = char('0' + decimals % 10);
    return end + Decimals;
}

void AppendReal(String& sql, double number) {
    if (AppendNonFinite(sql, number)) return;
    char digits[RealDigits];
    AppendAscii(sql, digits, WriteFixedDecimals(number, digits));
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

void AppendIdentifier(String& sql, StringView name) {
    if (IsPlainIdentifier(name))
        sql += name;
    else
        AppendQuoted(sql, name, u'"');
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

using AppendValue = void (*)(String& sql, const SKorDBField& value);

void AppendPlaceholder(String& sql, const SKorDBField& /*value*/) {
    sql.push_back(u'?');
}

void AppendColumn(String& sql, const SKorDBField& value) {
    AppendQuoted(sql, value.Name, u'"');
}

void AppendInsertColumns(String& sql, KorDBFields values) {
    AppendList(sql += u" (", values, u",", AppendColumn);
    sql += u") VALUES (";
}

void AppendInsertValues(String& sql, KorDBFields values, AppendValue appendValue) {
    AppendList(sql, values, u",", appendValue);
    sql += u')';
}

void AppendAssignments(String& sql, KorDBFields values, AppendValue appendValue) {
    AppendList(sql += u" SET ", values, u",", [appendValue](String& text, const SKorDBField& value) {
        AppendColumn(text, value);
        appendValue(text += u'=', value);
    });
}

String Where(String sql, KorDBFields keys, AppendValue appendValue = CKorDatabase::AppendSQLValue) {
    AppendList(sql += u" WHERE ", keys, u" AND ", [appendValue](String& text, const SKorDBField& key) {
        AppendIdentifier(text, key.Name);
        appendValue(text += u'=', key);
    });
    return sql;
}

// The start of a statement, with room for about as much as the fields will add.
String StatementOn(StringView verb, StringView table, std::size_t fieldCount) {
    constexpr std::size_t LikelyFieldLength = 64;
    String sql;
    sql.reserve((fieldCount + 1) * LikelyFieldLength);
    AppendIdentifier(sql.append(verb), table);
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

// A quote opens a text, unless it is a blob's X'..', or within a name in double quotes, brackets or backquotes.
String CKorDatabase::CutOutLiterals(StringView sql, std::vector<String>& values) {
    String shape;
    shape.reserve(sql.size());
    values.clear();
    const auto closing = [&](std::size_t from, char16_t quote) {
        for (std::size_t at = from + 1; at < sql.size(); ++at) {
            if (sql[at] != quote) continue;
            if (quote != u'\'' && quote != u'"') return at;
            if (at + 1 < sql.size() && sql[at + 1] == quote)
                ++at;
            else
                return at;
        }
        return sql.size();
    };
    for (std::size_t at = 0; at < sql.size();) {
        const char16_t character = sql[at];
        if (character == u'?') return {};
        const bool isBlob =
            at > 0 && (sql[at - 1] == u'x' || sql[at - 1] == u'X') && (at < 2 || !IsPlainCharacter(sql[at - 2]));
        if (character == u'\'' && !isBlob) {
            const std::size_t end = closing(at, character);
            if (end == sql.size()) return {};
            values.push_back(CKorStringHelper::Replace(sql.substr(at + 1, end - at - 1), u"''", u"'"));
            shape += u'?';
            at = end + 1;
            continue;
        }
        const char16_t close = character == u'[' ? u']' : character;
        const std::size_t end = character == u'"' || character == u'`' || character == u'[' || character == u'\''
                                    ? std::min(closing(at, close) + 1, sql.size())
                                    : at + 1;
        shape += sql.substr(at, end - at);
        at = end;
    }
    return shape;
}

bool CKorDatabase::IsPlainName(StringView name) {
    return !name.empty() && !IsDigit(name.front()) && std::ranges::all_of(name, IsPlainCharacter);
}

String CKorDatabase::SQLIdentifier(StringView name) {
    String identifier;
    AppendIdentifier(identifier, name);
    return identifier;
}

String CKorDatabase::QuotedSQLIdentifier(StringView name) {
    String identifier;
    AppendQuoted(identifier, name, u'"');
    return identifier;
}

void CKorDatabase::AppendSQLText(String& sql, StringView text) {
    if (!HoldsAny(text, IsUnquotable))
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
        case KORDBTYPE_BOOL: return AppendInteger(sql, value.LongValue);
        case KORDBTYPE_TIMESTAMP:
        case KORDBTYPE_DOUBLE: return AppendReal(sql, value.DoubleValue);
        case KORDBTYPE_BLOB: return sql.push_back(u'?');
        default: throw KorError(ErrUnsupportedDatabaseType).With(u"KorDBType", value.Type);
    }
}

// A "?" within a text, a blob or a quoted name is none of the statement's own.
String CKorDatabase::WithValues(StringView shape, KorDBFields values) try {
    String sql;
    sql.reserve(shape.size() + values.size() * 16);
    for (std::size_t at = 0; at < shape.size(); ++at) {
        const char16_t character = shape[at];
        if (character == u'?' && !values.empty()) {
            AppendSQLValue(sql, values.front());
            values = values.subspan(1);
            continue;
        }
        const char16_t close = character == u'[' ? u']' : character;
        const bool quotes = character == u'\'' || character == u'"' || character == u'`' || character == u'[';
        const std::size_t end = quotes ? std::min(shape.find(close, at + 1), shape.size() - 1) : at;
        sql += shape.substr(at, end - at + 1);
        at = end;
    }
    return sql;
}
KOR_FRAME

std::optional<double> CKorDatabase::RealAsWritten(double number) {
    if (std::isnan(number)) return std::nullopt;
    if (std::isinf(number)) return number;
    // The engine reads the digits of a literal as an integer, as long as that stays below a tenth of the largest one,
    // and divides it by the power of ten in its widest floating type, whose quotient it then rounds to a double. That
    // lies a step away from the nearest double at times, and a query's literal finds only what the engine reads.
    constexpr Wide EngineUnits = (std::numeric_limits<std::int64_t>::max() - 9) / 10;
    if (const std::optional<Wide> units = UnitsOf(number); units && *units < EngineUnits)
        return std::copysign(double(static_cast<long double>(std::uint64_t(*units)) / Scale), number);
    char digits[RealDigits];
    double written = 0;
    std::from_chars(digits, WriteFixedDecimals(number, digits), written);
    return written;
}

String CKorDatabase::GetSQLValueString(const SKorDBField& value) try {
    String literal;
    AppendSQLValue(literal, value);
    return literal;
}
KOR_FRAME

String CKorDatabase::GenerateInsertSQL(StringView table, KorDBFields values) try {
    String sql = StatementOn(u"INSERT INTO ", table, values.size());
    AppendInsertColumns(sql, values);
    AppendInsertValues(sql, values, AppendSQLValue);
    return sql;
}
KOR_FRAME

const String& CKorDatabase::InsertShape(StringView table, KorDBFields values) try {
    return KeptShape(m_insertShapes, table, {}, values, [](StringView into, KorDBFields, KorDBFields columns) {
        String sql = StatementOn(u"INSERT INTO ", into, columns.size());
        AppendInsertColumns(sql, columns);
        AppendInsertValues(sql, columns, AppendPlaceholder);
        return sql;
    });
}
KOR_FRAME

const String& CKorDatabase::UpdateShape(StringView table, KorDBFields keys, KorDBFields values) try {
    return KeptShape(m_updateShapes, table, keys, values, GenerateUpdateShape);
}
KOR_FRAME

const String& CKorDatabase::KeptShape(std::vector<SKeptShape>& shapes, StringView table, KorDBFields keys,
                                      KorDBFields values, ShapeMaker make) {
    // Asked for every row that is written: the comparison is inlined, where a pointer to it would be called each time.
    const auto namedBy = [](std::span<const String> columns, KorDBFields fields) {
        return std::ranges::equal(
            columns, fields, [](StringView a, StringView b) { return SameText(a, b); }, {}, &SKorDBField::Name);
    };
    auto shape = std::ranges::find_if(shapes, [table](const SKeptShape& kept) { return SameText(kept.Table, table); });
    const bool known = shape != shapes.end();
    if (known && shape->Columns.size() == values.size() + keys.size() &&
        namedBy(std::span(shape->Columns).first(values.size()), values) &&
        namedBy(std::span(shape->Columns).subspan(values.size()), keys))
        return shape->SQL;

    // Made whole before it is kept, so that a failure cannot leave a text that belies its columns.
    SKeptShape made{.Table = String(table), .SQL = make(table, keys, values)};
    made.Columns.reserve(values.size() + keys.size());
    for (const SKorDBField& value : values) made.Columns.push_back(value.Name);
    for (const SKorDBField& key : keys) made.Columns.push_back(key.Name);
    if (known)
        *shape = std::move(made);
    else
        shape = shapes.insert(shape, std::move(made));
    return shape->SQL;
}

String CKorDatabase::GenerateUpdateSQL(StringView table, KorDBFields keys, KorDBFields values) try {
    if (table.empty() || keys.empty() || values.empty()) return {};
    String sql = StatementOn(u"UPDATE ", table, keys.size() + values.size());
    AppendAssignments(sql, values, AppendSQLValue);
    return Where(std::move(sql), keys);
}
KOR_FRAME

String CKorDatabase::GenerateUpdateShape(StringView table, KorDBFields keys, KorDBFields values) try {
    if (table.empty() || keys.empty() || values.empty()) return {};
    String sql = StatementOn(u"UPDATE ", table, keys.size() + values.size());
    AppendAssignments(sql, values, AppendPlaceholder);
    return Where(std::move(sql), keys, AppendPlaceholder);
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
