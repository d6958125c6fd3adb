// Text files and their encodings.
#include "KorFileUtilities.h"

#include "KorBufMalloc.h"
#include "KorErrors.h"
#include "KorString.h"
#include "os/CodePage.h"
#include "os/Files.h"
#include "text/Utf16.h"

#include <algorithm>
#include <array>

namespace vel {
namespace {

constexpr std::size_t LongestMark = 3;

std::string_view AsChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Empty for ANSI and for "detect", so StringToFileContent adds nothing for them even when asked
// for a mark.
std::string_view MarkOf(EKorTextEncoding encoding) {
    switch (encoding) {
        case EKorTextEncoding_UTF16LE: return "\xFF\xFE";
        case EKorTextEncoding_UTF16BE: return "\xFE\xFF";
        case EKorTextEncoding_UTF8: return "\xEF\xBB\xBF";
        default: return {};
    }
}

std::optional<EKorTextEncoding> EncodingByMark(std::string_view bytes) {
    // Only encodings that have a mark may stand in this list: an empty mark matches the start of
    // everything, and would be returned for every text that reached it.
    for (const auto encoding : {EKorTextEncoding_UTF16LE, EKorTextEncoding_UTF16BE, EKorTextEncoding_UTF8})
        if (bytes.starts_with(MarkOf(encoding))) return encoding;
    return std::nullopt;
}

// In UTF-16 every ASCII character brings a zero byte, always on the same side; 8-bit text has hardly any.
std::optional<EKorTextEncoding> EncodingByZeros(std::string_view bytes) {
    // Rounds down, so an odd last byte is left out of the count.
    const std::size_t units = bytes.size() / 2;
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t unit = 0; unit < units; ++unit) {
        const bool first = bytes[2 * unit] == 0, second = bytes[2 * unit + 1] == 0;
        // A pair with both bytes zero speaks for neither side.
        zeroFirst += first && !second;
        zeroSecond += second && !first;
    }
    // More than half of the units must have their zero on the same side. "Hi" as 48 00 69 00 gives
    // 2 units and zeroSecond 2, and 4 > 2 makes it little-endian. With 2 of 4 units the answer
    // stays open, as it does for empty input.
    if (2 * std::max(zeroFirst, zeroSecond) <= units) return std::nullopt;
    return zeroSecond > zeroFirst ? EKorTextEncoding_UTF16LE : EKorTextEncoding_UTF16BE;
}

std::string ToUtf16(StringView text, bool bigEndian) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const char16_t unit : text) {
        // The cast keeps the low eight bits, so U+20AC becomes AC 20 in little-endian order and 20
        // AC in big-endian.
        bytes += char(bigEndian ? unit >> 8 : unit);
        bytes += char(bigEndian ? unit : unit >> 8);
    }
    return bytes;
}

String Decode(std::string_view bytes, EKorTextEncoding encoding) {
    switch (encoding) {
        case EKorTextEncoding_ANSI: return CKorStringHelper::MultiByteToString(bytes, CodePageAnsi);
        case EKorTextEncoding_UTF16LE: return FromUtf16(bytes, false);
        case EKorTextEncoding_UTF16BE: return FromUtf16(bytes, true);
        case EKorTextEncoding_UTF8: return CKorStringHelper::MultiByteToString(bytes, CodePageUtf8);
        // "Detect" gives the empty text here, while Encode throws for it.
        default: return {};
    }
}

std::string Encode(StringView text, EKorTextEncoding encoding) {
    switch (encoding) {
        case EKorTextEncoding_ANSI: return os::ToAnsi(text);
        case EKorTextEncoding_UTF16LE: return ToUtf16(text, false);
        case EKorTextEncoding_UTF16BE: return ToUtf16(text, true);
        case EKorTextEncoding_UTF8: return ToUtf8(text);
        default: throw KorError(ErrInvalidFunctionParameter);
    }
}

// Stays "detect" when the file is too short to tell.
EKorTextEncoding EncodingOfFile(StringView path) {
    // Covers a missing file too, whose size is 0. "Detect" then reaches Encode, which throws, so
    // appending to such a file needs a stated encoding.
    if (CKorFileUtilities::GetFileSize(path) < LongestMark) return EKorTextEncoding_Detect;
    std::array<std::uint8_t, LongestMark> head{};
    os::File(path, {.read = true}).Read(head);
    return EncodingByMark(AsChars(head)).value_or(EKorTextEncoding_ANSI);
}

}  // namespace

String CKorFileUtilities::FileContentToString(CKorBuf& content, EKorTextEncoding defaultEncoding) try {
    const std::string_view bytes = AsChars(content.Bytes());
    // A mark outranks the caller's default, and is cut off so that it does not show up in the
    // text.
    if (const auto marked = EncodingByMark(bytes)) return Decode(bytes.substr(MarkOf(*marked).size()), *marked);
    return Decode(bytes, EncodingByZeros(bytes).value_or(defaultEncoding));
}
KOR_FRAME

void CKorFileUtilities::StringToFileContent(StringView text, CKorBuf& output, EKorTextEncoding encoding,
                                            bool withMark) try {
    // Begins with the bytes already in the output, so that the Copy below writes old and new
    // together. Encode may throw before that, which leaves the output as it was.
    std::string bytes(AsChars(output.Bytes()));
    if (withMark) bytes += MarkOf(encoding);
    bytes += Encode(text, encoding);
    output.Copy(bytes.data(), std::ssize(bytes));
}
KOR_FRAME

String CKorFileUtilities::ReadTextFile(StringView path, EKorTextEncoding defaultEncoding) try {
    try {
        os::File file(GetUnicodePath(path), {.read = true});
        CKorBufMalloc content{std::int64_t(file.Size())};
        // The file may have shrunk since its size was taken, so the buffer is cut to the count
        // that Read returned.
        content.Realloc(std::int64_t(file.Read({content.GetBuf(), content.Bytes().size()})));
        return FileContentToString(content, defaultEncoding);
    } catch (...) {
        throw KorCaught().With(u"Filename", path);
    }
}
KOR_FRAME

void CKorFileUtilities::WriteTextFile(StringView path, StringView text, bool append, EKorTextEncoding encoding) try {
    try {
        const String target = GetUnicodePath(MakeAbsolutePath(path));
        if (append && encoding == EKorTextEncoding_Detect) encoding = EncodingOfFile(target);

        // The bytes are ready before the file is touched, so that a wrong encoding costs it nothing.
        CKorBufMalloc content;
        // A rewritten file starts anew and gets the mark; an appended one gets it only at size 0,
        // since a mark belongs at the very start.
        StringToFileContent(text, content, encoding, !append || GetFileSize(target) == 0);
        BuildDirectory(GetPathFromFilename(target));
        os::File(target, {.write = true, .create = true, .truncate = !append, .append = append}).Write(content.Bytes());
    } catch (...) {
        throw KorCaught().With(u"Filename", path).With(u"Content", text);
    }
}
KOR_FRAME

}  // namespace vel
