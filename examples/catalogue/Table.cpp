/*
 * Turns items and scan counts into the text that the catalogue prints. During a scan, Progress
 * rewrites a single terminal line, or stays silent until the end if the output is redirected. For
 * the listing, PrintTable has RowOf turn items into rows of six strings, measures the columns over
 * all rows, and only then prints them with padding. Text is kept in UTF-16 and converted to UTF-8
 * on output, so widths count UTF-16 units.
 */
#include "Table.h"

#include <unistd.h>
#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <iostream>

using namespace vel;

namespace {

using Row = std::array<String, 6>;
using Widths = std::array<std::size_t, std::tuple_size_v<Row>>;

// Goes by column position, in the same order as RowOf and the titles in PrintTable; a change to
// the columns has to be made in all three.
constexpr std::array<bool, std::tuple_size_v<Row>> AlignRight{false, false, true, false, true, true};
constexpr std::size_t LongestName = 40;
// Returns to the start of the line, then erases to its end, so a shorter name leaves no remains of
// a longer one.
constexpr const char* ClearLine = "\r\033[K";

bool OnTerminal() {
    return isatty(STDOUT_FILENO);
}

String Files(std::size_t count) {
    return Format(count == 1 ? u"%d file" : u"%d files", count);
}

// Shortened in the middle, and without the control characters that a terminal would obey.
String NameOf(const Item& item) {
    String name = item.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS);
    std::ranges::replace_if(
        name, [](char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }, u'?');
    // Keeps the first 20 and the last 19 units around the ellipsis, 40 in all, so the file's
    // extension usually survives.
    if (name.size() > LongestName) name.replace(LongestName / 2, name.size() - LongestName + 1, u"…");
    return name;
}

String SizeOf(const Item& item) {
    double size = item.Real(ITEM_PROPERTY_SIZE, KYT_NS);
    // The space at the end stands where "kB" has its second letter, so the numbers line up in the
    // right-aligned column.
    if (size < 1000) return Format(u"%.0f B ", size);
    const char16_t* prefix = u"kMGTPE";
    // The limit is 999.95 because one decimal would round anything above it to 1000.0: 999,960
    // bytes become "1.0 MB", not "1000.0 kB". Even 2^64 bytes are 18.4 EB, so the prefix stops at
    // E.
    for (size /= 1000; size >= 999.95; size /= 1000) ++prefix;
    return Format(u"%.1f %sB", size, StringView(prefix, 1));
}

// A DATE counts days from 30 December 1899.
String DateOf(const Item& item) {
    constexpr double UnixEpoch = 25569, SecondsPerDay = 86400;
    const bool captured = item.Has(MEDIAITEM_PROPERTY_CAPTUREDATE, KYT_NS);
    const DATE date = item.Date(captured ? MEDIAITEM_PROPERTY_CAPTUREDATE : ITEM_PROPERTY_CREATIONDATE, KYT_NS);
    // Rounds because a time of day is seldom an exact binary fraction, and cutting it off could
    // show the minute before. DATE 25569.5 gives 43,200 seconds, or 1970-01-01 12:00. No time zone
    // is applied.
    const std::time_t seconds = std::llround((date - UnixEpoch) * SecondsPerDay);
    std::tm fields{};
    char text[32] = "";
    if (gmtime_r(&seconds, &fields)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
    return FromUtf8(text);
}

String DimensionsOf(const Item& item) {
    if (!item.Has(MEDIAITEM_PROPERTY_WIDTH, KYT_NS)) return {};
    return Format(u"%d × %d", item.Int(MEDIAITEM_PROPERTY_WIDTH, KYT_NS), item.Int(MEDIAITEM_PROPERTY_HEIGHT, KYT_NS));
}

String DurationOf(const Item& item) {
    if (!item.Has(MEDIAITEM_PROPERTY_DURATION, KYT_NS)) return {};
    // Rounding comes before the split, so 59.6 seconds read 1:00 and never 0:60; 3,725 seconds
    // read 1:02:05.
    const std::int64_t seconds = std::llround(item.Real(MEDIAITEM_PROPERTY_DURATION, KYT_NS));
    if (seconds < 3600) return Format(u"%d:%02d", seconds / 60, seconds % 60);
    return Format(u"%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

Row RowOf(const Item& item) {
    const String type = item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS);
    return {NameOf(item), type, SizeOf(item), DateOf(item), DimensionsOf(item), DurationOf(item)};
}

void PrintRow(const Row& row, const Widths& widths) {
    String line;
    for (std::size_t column = 0; column < row.size(); ++column) {
        // The width must be no less than the cell's size, or the unsigned subtraction wraps
        // around. PrintTable ensures this by measuring the same rows that it prints.
        const String padding(widths[column] - row[column].size(), u' ');
        line += (AlignRight[column] ? padding + row[column] : row[column] + padding) + u"  ";
    }
    // For a line of spaces alone, npos + 1 is 0 and the whole line is erased.
    line.erase(line.find_last_not_of(u' ') + 1);
    std::cout << ToUtf8(line) << '\n';
}

}  // namespace

void Progress::Step(const Item& file) {
    ++m_count;
    // The flush is needed because the line has no newline to end it.
    if (OnTerminal()) std::cout << ClearLine << ToUtf8(Files(m_count) + u": " + NameOf(file)) << std::flush;
}

void Progress::Finish() const {
    std::cout << (OnTerminal() ? ClearLine : "") << "Catalogued " << ToUtf8(Files(m_count)) << ".\n";
}

void PrintPassedOver(const std::map<std::string, std::size_t>& reasons) {
    std::size_t count = 0;
    std::string why;
    for (const auto& [reason, files] : reasons) {
        count += files;
        why += (why.empty() ? "" : ", ") + std::to_string(files) + ' ' + reason;
    }
    if (count > 0) std::cout << "Passed over " << ToUtf8(Files(count)) << ": " << why << ".\n";
    // Printed even when no file was passed over, to set the scan's output apart from what follows.
    std::cout << '\n';
}

void PrintTable(const std::vector<Item>& items) {
    if (items.empty()) {
        std::cout << "Nothing to list.\n";
        return;
    }
    // The titles are a row like the others, so they count towards the widths.
    std::vector<Row> rows{{u"Name", u"Type", u"Size", u"Date", u"Dimensions", u"Duration"}};
    for (const Item& item : items) rows.push_back(RowOf(item));

    Widths widths{};
    for (const Row& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());

    Row rule;
    std::ranges::transform(widths, rule.begin(), [](std::size_t width) { return String(width, u'─'); });
    // The rule goes in after the measuring, as it is made from the widths.
    rows.insert(rows.begin() + 1, rule);
    for (const Row& row : rows) PrintRow(row, widths);
}
