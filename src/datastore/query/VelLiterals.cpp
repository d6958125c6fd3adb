/*
 * Turns literals of the query language into SQL or plain text. A date is consumed from the front
 * by DateReader, which yields a UTC moment; that becomes a calendar time, then an OLE date, then a
 * decimal number. CutOutQuotedTexts scans a whole query, passes each quoted text through
 * UnescapeString and returns what is left as a shape, so that queries differing only in such texts
 * share one. Nothing is kept between calls.
 */
#include "VelLiterals.h"

#include "KorErrors.h"
#include "KorTime.h"

#include <algorithm>
#include <chrono>

namespace vel {
namespace {

namespace chrono = std::chrono;
using Moment = chrono::sys_time<chrono::milliseconds>;

// Reads a text of the form yyyy-mm-dd[Thh:mm[:ss[.fraction]][Z|+hh:mm|-hh:mm]].
class DateReader {
public:
    explicit DateReader(StringView text) : m_rest(text) {}

    Moment Read() {
        Moment moment = ReadDay();
        // The order of these steps gives each character its meaning: the hyphens of the date are
        // gone by now, so one met later starts a zone. An offset is taken back to reach UTC, hence
        // the reversed signs: 2024-01-01T01:30+02:00 becomes 2023-12-31T23:30. A "Z" is left
        // unread, as it changes nothing.
        if (Skip(u'T')) moment += ReadHoursAndMinutes();
        if (Skip(u':')) moment += chrono::seconds(ReadNumber(59));
        if (Skip(u'.')) moment += ReadFraction();
        if (Skip(u'+')) moment -= ReadHoursAndMinutes();
        if (Skip(u'-')) moment += ReadHoursAndMinutes();
        return moment;
    }

private:
    bool Skip(char16_t character) {
        const bool found = m_rest.starts_with(character);
        if (found) m_rest.remove_prefix(1);
        return found;
    }

    StringView ReadDigits() {
        const StringView digits = m_rest.substr(0, m_rest.find_first_not_of(u"0123456789"));
        m_rest.remove_prefix(digits.size());
        return digits;
    }

    int ReadNumber(int highest) {
        int number = 0;
        // Where no digits stand the number is 0, which is how absent minutes would read.
        for (const char16_t digit : ReadDigits()) number = number * 10 + (digit - u'0');
        if (number > highest) throw KorError(ErrTimeConversionFailed);
        return number;
    }

    chrono::sys_days ReadDay() {
        const chrono::year year(ReadNumber(9999));
        Skip(u'-');
        const chrono::month month(ReadNumber(12));
        Skip(u'-');
        const chrono::year_month_day date(year, month, chrono::day(ReadNumber(31)));
        // The limits above still let through 30 February, or a month or day of 0; this check
        // rejects them.
        if (!date.ok()) throw KorError(ErrTimeConversionFailed);
        return date;
    }

    chrono::minutes ReadHoursAndMinutes() {
        const chrono::hours hours(ReadNumber(23));
        Skip(u':');
        return hours + chrono::minutes(ReadNumber(59));
    }

    chrono::milliseconds ReadFraction() {
        chrono::milliseconds fraction(0), unit(100);
        for (const char16_t digit : ReadDigits()) {
            fraction += unit * (digit - u'0');
            // The unit runs 100, 10, 1 and then 0, so digits past the third are consumed but add
            // nothing: ".1239" gives 123 milliseconds.
            unit /= 10;
        }
        return fraction;
    }

    StringView m_rest;
};

SYSTEMTIME ToSystemTime(Moment moment) {
    // Rounding down, not towards zero, keeps the time of day positive before 1970: an hour before
    // that year starts is 31 December 1969, 23:00.
    const chrono::sys_days day = chrono::floor<chrono::days>(moment);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss time(moment - day);
    return {.wYear = WORD(int(date.year())),
            .wMonth = WORD(unsigned(date.month())),
            .wDayOfWeek = 0,
            .wDay = WORD(unsigned(date.day())),
            .wHour = WORD(time.hours().count()),
            .wMinute = WORD(time.minutes().count()),
            .wSecond = WORD(time.seconds().count()),
            .wMilliseconds = WORD(time.subseconds().count())};
}

// A stored date counts the time of day away from zero, and half a millisecond more leads a truncation back to its
// millisecond. A literal must lie half a millisecond above the moment that it names, in the order of the column, so
// that a value of that very moment compares below it on either side of 30 December 1899.
DATE ToLiteralDate(DATE stored) {
    constexpr double Millisecond = 1 / 86'400'000.0;
    return stored < 0 ? stored + Millisecond : stored;
}

}  // namespace

String UnescapeString(StringView text) {
    using namespace std::string_view_literals;
    // The two texts match index by index. The suffix keeps the final null character within
    // Meanings; without it the length would stop short, and "\0" would look up index 10 of only
    // ten characters.
    constexpr StringView Escapes = u"\"'\\abfnrtv0", Meanings = u"\"'\\\a\b\f\n\r\t\v\0"sv;

    String result;
    result.reserve(text.size());
    bool escaped = false;
    for (const char16_t character : text) {
        if (escaped) {
            if (const auto index = Escapes.find(character); index != StringView::npos) result += Meanings[index];
            escaped = false;
        } else if (character == u'\\') {
            escaped = true;
        } else {
            result += character;
        }
    }
    return result;
}

// As a GUID token has it between its quotes.
bool IsBracedGuid(StringView text) {
    constexpr StringView Form = u"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    const auto fits = [](char16_t character, char16_t form) {
        if (form != u'x') return character == form;
        return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f') ||
               (character >= u'A' && character <= u'F');
    };
    return text.size() == Form.size() && std::equal(text.begin(), text.end(), Form.begin(), fits);
}

std::optional<String> CutOutQuotedTexts(StringView query, std::vector<String>& values) {
    constexpr StringView Escaped = u"\"'0\\abfnrtv";
    values.clear();
    String shape;
    shape.reserve(query.size());
    for (std::size_t at = 0; at < query.size(); ++at) {
        shape += query[at];
        if (query[at] != u'"') continue;
        const std::size_t start = at + 1;
        // Leaves `at` on the closing quote, which the outer loop then steps over. For Name =
        // "a\"b" the shape is Name = "" and the value a"b.
        for (at = start; at < query.size() && query[at] != u'"'; ++at) {
            const char16_t character = query[at];
            if (character == u'\0' || character == u'\r' || character == u'\n') return std::nullopt;
            // Moving on to the escaped character here keeps an escaped quote from ending the text.
            if (character == u'\\' && (++at == query.size() || Escaped.find(query[at]) == StringView::npos))
                return std::nullopt;
        }
        if (at == query.size()) return std::nullopt;
        const StringView text = query.substr(start, at - start);
        // Tested before unescaping, since a GUID token is recognised by its raw characters.
        if (IsBracedGuid(text)) shape += u"{}";
        values.push_back(UnescapeString(text));
        shape += u'"';
    }
    return shape;
}

String GuidLiteralsToSQL(StringView token) {
    String sql(token);
    for (char16_t& character : sql) {
        if (character == u'"') character = u'\'';
        // Only A to F need lowering, as a GUID has no other letters; braces and commas pass
        // unchanged.
        if (character >= u'A' && character <= u'F') character += u'a' - u'A';
    }
    return sql;
}

String DateLiteralToSQL(StringView token) try {
    const Moment moment = DateReader(WithoutQuotes(token)).Read();
    // Ten decimals of a day are steps of 8.64 microseconds, fine enough to keep the half
    // millisecond that ToLiteralDate relies on.
    return Format(u" %.10f ", ToLiteralDate(CKorTime::SystemTimeToVariantTime(ToSystemTime(moment))));
}
KOR_FRAME

}  // namespace vel
