#include "MovieTexts.h"

#include "Metadata.h"
#include "MovieBoxes.h"
#include "text/Utf16.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

namespace vel {
namespace {

// After the box's version and flags comes the language, packed into two bytes.
constexpr std::uint64_t VersionAndFlags = 4, LanguageSize = 2;
constexpr std::string_view QuickTimeName = "\xA9nam";
constexpr std::string_view TextTypes[] = {"titl", "perf", "dscp", QuickTimeName};

// QuickTime's box instead holds a text for each language, each after its size and language in 16 bits. A language
// below this one is a Macintosh language code, whose text is in Mac Roman; above, it is packed like those of 3GPP, and
// its text is UTF-8.
constexpr std::uint64_t TextSizeSize = 2, FirstPackedLanguage = 0x400;
constexpr char Undetermined[] = "\x55\xC4";

String FromMacRoman(std::string_view bytes) {
    static constexpr char16_t Upper[] =
        u"ÄÅÇÉÑÖÜáàâäãåçéèêëíìîïñóòôöõúùûü†°¢£§•¶ß®©™´¨≠ÆØ∞±≤≥¥µ∂∑∏π∫ªºΩæø"
        u"¿¡¬√ƒ≈∆«»…\u00A0ÀÃÕŒœ–—“”‘’÷◊ÿŸ⁄€‹›ﬁﬂ‡·‚„‰ÂÊÁËÈÍÎÏÌÓÔ\uF8FFÒÚÛÙıˆ˜¯˘˙˚¸˝˛ˇ";
    static_assert(std::size(Upper) == 129);
    String text;
    for (const unsigned char byte : bytes) text += byte < 0x80 ? char16_t(byte) : Upper[byte - 0x80];
    return text;
}

struct Movie {
    Box movie;
    std::vector<Box> userData;
};

std::optional<Movie> FindMovie(MediaStream& file) {
    const auto movies = Children(file, WholeFile(file), "moov");
    if (movies.empty()) return std::nullopt;
    return Movie{movies.front(), Children(file, movies.front(), "udta")};
}

// In UTF-16 after its byte-order mark, else in UTF-8; up to its zero.
String TextIn(const std::string& bytes) {
    if (!bytes.starts_with("\xFE\xFF")) return FromUtf8(bytes.substr(0, bytes.find('\0')));
    const String text = FromUtf16(std::string_view(bytes).substr(2), /*bigEndian=*/true);
    return text.substr(0, text.find(u'\0'));
}

std::vector<Box> TextBoxes(MediaStream& file, std::string_view type) {
    const auto movie = FindMovie(file);
    return movie ? Below(file, movie->userData, {type}) : std::vector<Box>();
}

// Writes the new size of a box that holds the one that changed.
void Resize(MediaStream& file, const Box& box, std::int64_t change) {
    const bool longSize = box.begin - box.start == 16;
    const std::uint64_t size = box.end - box.start + change;
    if (!longSize && size > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("The movie's boxes cannot grow so much.");
    file.Splice(longSize ? box.start + 8 : box.start, longSize ? 8 : 4, BigEndian(size, longSize ? 8 : 4));
}

// The offsets of the samples that lie beyond `from` move by `change`.
void MoveSampleOffsets(MediaStream& file, const Box& movie, std::uint64_t from, std::int64_t change) {
    const auto tables = Below(file, movie, {"trak", "mdia", "minf", "stbl"});
    for (const auto& [type, size] : SampleOffsetTables) {
        for (const Box& offsets : Below(file, tables, {type})) {
            const std::uint64_t count = file.NumberAt(offsets.begin + 4, 4);
            const std::uint64_t end = std::min(offsets.end, offsets.begin + 8 + count * size);  // Even if damaged.
            for (std::uint64_t at = offsets.begin + 8; at + size <= end; at += size) {
                const std::uint64_t offset = file.NumberAt(at, size);
                if (offset < from) continue;
                if (size == 4 && offset + change > std::numeric_limits<std::uint32_t>::max())
                    throw std::runtime_error("The movie's samples cannot move so far.");
                file.Splice(at, size, BigEndian(offset + change, size));
            }
        }
    }
}

// The content of a 3GPP box with the text in its language.
std::string ThreeGppContent(MediaStream& file, const Box& box, const std::string& text) {
    // A box too short to name its language gets the one for "undetermined".
    const bool named = box.end - box.begin >= VersionAndFlags + LanguageSize;
    const std::string language = named ? file.ReadAt(box.begin + VersionAndFlags, LanguageSize) : Undetermined;
    return std::string(VersionAndFlags, '\0') + language + text + '\0';
}

// The content of QuickTime's box with the text in place of its first, which others in further languages follow.
std::string QuickTimeContent(MediaStream& file, const Box& box, const std::string& text) {
    constexpr std::size_t TextRoom = std::numeric_limits<std::uint16_t>::max();
    if (text.size() > TextRoom) {
        throw ComError(E_INVALIDARG,
                       Format(u"The %s is too long for the user data of this film, which holds at most %d bytes of it.",
                              ITEM_PROPERTY_TITLE, TextRoom));
    }
    const std::uint64_t room = box.end - box.begin, firstSize = file.NumberAt(box.begin, TextSizeSize);
    std::string language =
        room >= TextSizeSize + LanguageSize ? file.ReadAt(box.begin + TextSizeSize, LanguageSize) : "";
    const bool ascii = std::ranges::all_of(text, [](char byte) { return std::uint8_t(byte) < 0x80; });
    // A text that Mac Roman and UTF-8 would not spell alike leaves the language undetermined.
    if (language.size() < LanguageSize || (FromBigEndian(language) < FirstPackedLanguage && !ascii))
        language = Undetermined;
    const std::uint64_t others = TextSizeSize + LanguageSize + firstSize;
    const std::string rest = others < room ? file.ReadAt(box.begin + others, room - others) : "";
    return BigEndian(text.size(), TextSizeSize) + language + text + rest;
}

void Replace(MediaStream& file, const Box& box, std::string_view type, const std::string& text) {
    std::string replacement;
    if (!text.empty()) {
        const std::string content =
            type == QuickTimeName ? QuickTimeContent(file, box, text) : ThreeGppContent(file, box, text);
        replacement = BigEndian(8 + content.size(), 4) + std::string(type) + content;
    }
    const std::int64_t change = std::int64_t(replacement.size()) - std::int64_t(box.end - box.start);
    const Movie before = *FindMovie(file);
    for (const Box& userData : before.userData) {
        if (userData.begin <= box.start && box.end <= userData.end) Resize(file, userData, change);
    }
    Resize(file, before.movie, change);
    file.Splice(box.start, box.end - box.start, replacement);
    MoveSampleOffsets(file, FindMovie(file)->movie, box.end, change);
}

}  // namespace

// The first text of QuickTime's box.
String QuickTimeText(MediaStream& file, const Box& box) {
    const std::uint64_t start = box.begin + TextSizeSize + LanguageSize;
    if (start > box.end) return {};
    const std::string text = file.ReadAt(start, std::min(file.NumberAt(box.begin, TextSizeSize), box.end - start));
    return file.NumberAt(box.begin + TextSizeSize, LanguageSize) < FirstPackedLanguage ? FromMacRoman(text)
                                                                                       : TextIn(text);
}

std::map<std::string, String> ReadMovieTexts(MediaStream& file) {
    std::map<std::string, String> texts;
    for (const std::string_view type : TextTypes) {
        const auto boxes = TextBoxes(file, type);
        if (boxes.empty()) continue;
        const Box& box = boxes.front();
        const std::uint64_t start = box.begin + VersionAndFlags + LanguageSize;
        if (type == QuickTimeName) {
            texts.emplace(type, QuickTimeText(file, box));
        } else if (start < box.end) {
            texts.emplace(type, TextIn(file.ReadAt(start, box.end - start)));
        }
    }
    return texts;
}

void UpdateMovieText(MediaStream& file, std::string_view type, const std::string& text) {
    for (std::size_t index = 0;;) {
        const auto boxes = TextBoxes(file, type);
        if (index >= boxes.size()) return;
        Replace(file, boxes[index], type, text);
        if (!text.empty()) ++index;
    }
}

}  // namespace vel
