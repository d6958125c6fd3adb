#include <vel/Text.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vel {
namespace {

constexpr UChar32 Replacement = 0xFFFD;

constexpr std::size_t Block = 16;  // Units to a vector register.

// Copies each unit into one of the other width, and answers the bits of all units together.
template <class From, class To>
unsigned CopyEachUnit(const From* __restrict from, To* __restrict to, std::size_t count) {
    using Unit = std::make_unsigned_t<From>;
    unsigned bits = 0;
    for (std::size_t index = 0; index < count; ++index) {
        bits |= Unit(from[index]);
        to[index] = To(Unit(from[index]));
    }
    return bits;
}

// The bits of all the units whose lanes the register gathered.
template <class Unit, class Lanes>
unsigned JoinedBits(const Lanes& lanes) {
    std::uint64_t words[sizeof lanes / sizeof(std::uint64_t)];
    std::memcpy(words, &lanes, sizeof lanes);
    std::uint64_t bits = 0;
    for (const std::uint64_t word : words) bits |= word;
    for (std::size_t shift = 32; shift >= 8 * sizeof(Unit); shift /= 2) bits |= bits >> shift;
    return unsigned(Unit(bits));
}

// As CopyEachUnit. Nearly every text is ASCII, so this runs for each of them: in blocks of vector registers, whose
// lanes gather the bits of their own units until the end. A text of a block or more ends with the block that ends it,
// which copies a few units once more in place of taking the rest one at a time.
template <class From, class To>
unsigned CopyUnits(const From* __restrict from, To* __restrict to, std::size_t count) {
    if (count < Block) return CopyEachUnit(from, to, count);
    using Unit = std::make_unsigned_t<From>;
    typedef Unit Units __attribute__((vector_size(Block * sizeof(Unit))));
    typedef std::make_unsigned_t<To> Copies __attribute__((vector_size(Block * sizeof(To))));

    Units lanes{};
    const auto copyBlock = [&](std::size_t index) {
        Units units;
        std::memcpy(&units, from + index, sizeof units);
        lanes |= units;
        const auto copies = __builtin_convertvector(units, Copies);
        std::memcpy(to + index, &copies, sizeof copies);
    };
    for (std::size_t index = 0; index + Block <= count; index += Block) copyBlock(index);
    copyBlock(count - Block);
    return JoinedBits<Unit>(lanes);
}

}  // namespace

std::string ToUtf8(StringView text) {
    std::string bytes;
    ToUtf8(text, bytes);
    return bytes;
}

bool ToUtf8(StringView text, std::string& bytes) {
    // Every statement for the database passes here, nearly all of them ASCII: one pass copies and checks.
    bytes.resize(text.size());
    if (CopyUnits(text.data(), bytes.data(), text.size()) < 0x80) return true;

    constexpr std::size_t LongestCharacter = 3;  // A surrogate pair takes four bytes for its two units.
    bytes.resize(text.size() * LongestCharacter);
    std::size_t written = 0;
    bool whole = true;
    for (std::size_t read = 0; read < text.size();) {
        UChar32 character;
        U16_NEXT(text, read, text.size(), character);
        if (U_IS_SURROGATE(character)) {
            character = Replacement;
            whole = false;
        }
        U8_APPEND_UNSAFE(bytes, written, character);
    }
    bytes.resize(written);
    return whole;
}

String FromUtf8(std::string_view text) {
    String result;
    FromUtf8(text, result);
    return result;
}

void FromUtf8(std::string_view bytes, String& text) {
    // Every text that the database gives passes here, most of it ASCII: one pass copies and checks.
    text.resize(bytes.size());
    if (CopyUnits(bytes.data(), text.data(), bytes.size()) < 0x80) return;

    std::size_t written = 0;
    for (std::size_t read = 0; read < bytes.size();) {
        UChar32 character;
        U8_NEXT_OR_FFFD(bytes, read, bytes.size(), character);
        U16_APPEND_UNSAFE(text, written, character);
    }
    text.resize(written);
}

}  // namespace vel
