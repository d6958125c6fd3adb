/*
 * Builds small JPEG, PNG, TIFF, BMP and GIF files in memory as byte strings, the first two with
 * optional metadata. Exif and Xmp make their blocks in the form a JPEG segment wants, identifier
 * first, and Png cuts that identifier off to reuse them. Render lays out the directories for both
 * EXIF and TIFF. Since a directory must name offsets that depend on its own size, callers render
 * it once with placeholders to measure it, then again with the real offsets.
 */
#include "MediaFiles.h"
#include "Bytes.h"

#include <cmath>
#include <map>

namespace vel::test {
namespace {

using namespace std::string_literals;

// TIFF directories, of which EXIF is made too. All is big-endian.

struct Field {
    int type;
    // Counts values, not bytes: the three rationals of Angle have count 3 and 24 bytes.
    std::size_t count;
    std::string bytes;
};
using Directory = std::map<int, Field>;  // By tag.

// Its last four bytes say that the first directory begins at 8, the header's own length, so that
// directory must follow at once.
const std::string TiffHeader = "MM\0*\0\0\0\x08"s;

// The closing zero counts too: "N" has count 2.
Field Ascii(const std::string& text) {
    return {2, text.size() + 1, text + '\0'};
}

Field Short(int value) {
    return {3, 1, BigEndian(value, 2)};
}

Field Long(std::size_t value) {
    return {4, 1, BigEndian(value, 4)};
}

// Each value becomes a fraction over 10,000, so 2.8 is 28000/10000 and 1/125 is 80/10000. Finer
// digits are rounded away. The numerator is unsigned to a reader, so callers pass no negative
// value.
Field Rationals(std::initializer_list<double> values) {
    Field field{5, values.size(), {}};
    for (const double value : values) field.bytes += BigEndian(std::llround(value * 10'000), 4) + BigEndian(10'000, 4);
    return field;
}

// The directory, to lie at `offset`, followed by the values that are too long for their entries.
std::string Render(const Directory& directory, std::size_t offset, std::size_t next = 0) {
    // Two bytes for the number of entries, twelve for each entry, four for the offset of the next
    // directory. One entry at offset 8 puts the values at 26. The length of the result depends on
    // neither `offset` nor `next`, which is what lets callers measure first.
    const std::size_t valuesOffset = offset + 2 + 12 * directory.size() + 4;
    std::string entries = BigEndian(directory.size(), 2);
    std::string values;
    // The map yields the tags in ascending order, as TIFF demands.
    for (const auto& [tag, field] : directory) {
        entries += BigEndian(tag, 2) + BigEndian(field.type, 2) + BigEndian(field.count, 4);
        // A value of up to four bytes stands in the entry itself, at the left: Short(200) becomes
        // 00 C8 00 00.
        if (field.bytes.size() <= 4) {
            entries += field.bytes + Zeros(4 - field.bytes.size());
        } else {
            entries += BigEndian(valuesOffset + values.size(), 4);
            // Padding keeps the next value at an even distance; the count in the entry leaves it
            // out.
            values += field.bytes + Zeros(field.bytes.size() % 2);
        }
    }
    return entries + BigEndian(next, 4) + values;
}

void AddText(Directory& directory, int tag, const std::string& text) {
    if (!text.empty()) directory[tag] = Ascii(text);
}

// UTF-16 stored as plain bytes, so the count is the number of bytes, with the two of the closing
// zero.
void AddWindowsText(Directory& directory, int tag, const std::string& text) {
    if (text.empty()) return;
    const std::string bytes = Utf16(text) + Zeros(2);
    directory[tag] = {1, bytes.size(), bytes};
}

// Degrees, minutes and seconds: 10.5 is 37800 seconds, which gives 10, 30, 0. The sign is dropped
// here; GpsDirectory tells it by the letter of the hemisphere.
Field Angle(double degrees) {
    const double seconds = std::abs(degrees) * 3600;
    return Rationals({std::floor(seconds / 3600), std::floor(std::fmod(seconds, 3600) / 60), std::fmod(seconds, 60)});
}

Directory GpsDirectory(const GeoPosition& position) {
    return {{1, Ascii(position.latitude < 0 ? "S" : "N")},    {2, Angle(position.latitude)},
            {3, Ascii(position.longitude < 0 ? "W" : "E")},   {4, Angle(position.longitude)},
            {5, {1, 1, BigEndian(position.altitude < 0, 1)}}, {6, Rationals({std::abs(position.altitude)})}};
}

// Puts a text where the other overload has three fractions, the same one for latitude and
// longitude.
Directory GpsDirectory(const std::string& text) {
    return {{1, Ascii("N")}, {2, Ascii(text)}, {3, Ascii("E")}, {4, Ascii(text)}};
}

Directory PhotoDirectory(const Picture& picture) {
    Directory photo;
    // This assignment replaces the whole directory, so it has to come before the date is added.
    if (!picture.make.empty()) {
        photo = {{0x829A, Rationals({1.0 / 125})},
                 {0x829D, Rationals({2.8})},
                 {0x8827, Short(200)},
                 {0x9000, {7, 4, "0230"}}};
    }
    AddText(photo, 0x9003, picture.taken);
    return photo;
}

// Empty when there is nothing to say.
std::string Exif(const Picture& picture) {
    Directory main;
    AddText(main, 0x010E, picture.description);
    AddText(main, 0x010F, picture.make);
    AddText(main, 0x0110, picture.model);
    AddText(main, 0x013B, picture.artist);
    // Tests for presence, not value, so a rating of 0 is written.
    if (picture.rating) main[0x4746] = Short(*picture.rating);
    if (picture.ratingPercent) main[0x4749] = Short(*picture.ratingPercent);
    AddWindowsText(main, 0x9C9B, picture.windowsTitle);
    AddWindowsText(main, 0x9C9C, picture.windowsComment);

    std::map<int, Directory> children;
    if (Directory photo = PhotoDirectory(picture); !photo.empty()) children[0x8769] = photo;
    if (picture.position) children[0x8825] = GpsDirectory(*picture.position);
    // Wins over `position` when both are given.
    if (!picture.positionText.empty()) children[0x8825] = GpsDirectory(picture.positionText);
    // Placeholders, so that the size measured below includes these entries. An offset fits in its
    // entry, so putting in the real one later changes no size.
    for (const auto& [tag, child] : children) main[tag] = Long(0);
    if (main.empty()) return {};

    // With a date alone, the main directory takes 2 + 12 + 4 = 18 bytes and its child begins at
    // 26.
    const std::size_t childrenOffset = TiffHeader.size() + Render(main, 0).size();
    std::string rendered;
    for (const auto& [tag, child] : children) {
        main[tag] = Long(childrenOffset + rendered.size());
        rendered += Render(child, childrenOffset + rendered.size());
    }
    // The offsets count from the TIFF header, not from the six bytes before it.
    return "Exif\0\0"s + TiffHeader + Render(main, TiffHeader.size()) + rendered;
}

// Empty when there is nothing to say.
std::string Xmp(const Picture& picture) {
    if (picture.title.empty() && picture.moreXmp.empty()) return {};
    // CDATA lets a title hold & and < as they are. `moreXmp` is inserted as markup, and can use
    // the prefixes x, rdf and dc.
    const std::string title = picture.title.empty() ? ""
                                                    : R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default"><![CDATA[)" +
                                                          picture.title + "]]></rdf:li></rdf:Alt></dc:title>";
    return "http://ns.adobe.com/xap/1.0/\0"s +
           R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
           title + picture.moreXmp + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The length counts its own two bytes but not the marker, so the content can have at most 65,533
// bytes.
std::string Segment(int marker, const std::string& content) {
    return BigEndian(0xFF00 | marker, 2) + BigEndian(content.size() + 2, 2) + content;
}

// Each Huffman table has the one code "0": no change of brightness, and end of block. So a block is two zero bits.
std::string GreyJpegImage(int width, int height) {
    // One code of one bit, none of the fifteen greater lengths, then the symbol 0 that the code
    // stands for.
    const std::string oneCode = "\1" + Zeros(16);
    const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
    // Four blocks fill a byte. A partly used last byte is filled up with ones: a single block
    // gives 0x3F, two zero bits and six ones.
    const std::string lastBlocks = blocks % 4 ? BigEndian(0xFF >> (blocks % 4 * 2), 1) : "";
    return Segment(0xDB, '\0' + std::string(64, '\1')) +
           Segment(0xC0, "\x08" + BigEndian(height, 2) + BigEndian(width, 2) + "\1\1\x11\0"s) +
           Segment(0xC4, '\0' + oneCode + '\x10' + oneCode) + Segment(0xDA, "\1\1\0\0\x3F\0"s) + Zeros(blocks / 4) +
           lastBlocks;
}

// A zlib stream with one uncompressed block for each row.
std::string StoredRows(const std::string& row, int count) {
    std::string stream = "\x78\x01";
    std::uint32_t low = 1, high = 0;
    for (int index = 1; index <= count; ++index) {
        // The leading byte is 1 in the last block, which ends the stream, so `count` must be at
        // least 1. A row's length has two bytes, which limits it to 65,535.
        stream += BigEndian(index == count, 1) + LittleEndian(row.size(), 2) + LittleEndian(~row.size(), 2) + row;
        // Adler-32; `low` must be updated before it is added to `high`. For the bytes 00 80 they
        // end as 129 and 130, written as 00 82 00 81.
        for (const unsigned char byte : row) high = (high + (low = (low + byte) % 65521)) % 65521;
    }
    return stream + BigEndian(high << 16 | low, 4);
}

}  // namespace

std::string IptcRecord(int dataset, const std::string& text) {
    return "\x1C\2" + BigEndian(dataset, 1) + BigEndian(text.size(), 2) + text;
}

std::string Jpeg(const Picture& picture) {
    std::string file = "\xFF\xD8" + Segment(0xE0, "JFIF\0\1\1\0\0\1\0\1\0\0"s);
    if (const std::string exif = Exif(picture); !exif.empty()) file += Segment(0xE1, exif);
    if (const std::string xmp = Xmp(picture); !xmp.empty()) file += Segment(0xE1, xmp);
    if (const std::string& iptc = picture.iptc; !iptc.empty()) {
        // The size leaves out the padding that makes the data even.
        file += Segment(0xED, "Photoshop 3.0"s + Zeros(1) + "8BIM\4\4" + Zeros(2) + BigEndian(iptc.size(), 4) + iptc +
                                  Zeros(iptc.size() % 2));
    }
    return file + GreyJpegImage(picture.width, picture.height) + "\xFF\xD9";
}

// Takes type and content together because the checksum covers both, while the length counts the
// content alone: "IEND" gives 0. The type's four characters must be there, or the subtraction
// wraps round.
std::string PngChunk(const std::string& typeAndContent) {
    std::uint32_t crc = ~0u;
    for (const unsigned char byte : typeAndContent) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
    }
    return BigEndian(typeAndContent.size() - 4, 4) + typeAndContent + BigEndian(~crc, 4);
}

std::string Png(const Picture& picture) {
    const auto [width, height] = std::pair(picture.width, picture.height);
    std::string file =
        "\x89PNG\r\n\x1A\n" + PngChunk("IHDR" + BigEndian(width, 4) + BigEndian(height, 4) + '\x08' + Zeros(4));
    // Drops "Exif\0\0"; the offsets inside stay right, as they count from the TIFF header that now
    // comes first.
    if (const std::string exif = Exif(picture); !exif.empty()) file += PngChunk("eXIf" + exif.substr(6));
    if (const std::string xmp = Xmp(picture); !xmp.empty()) {
        // The five zeros end the keyword, mark the text as uncompressed and leave the language and
        // translated keyword empty.
        file += PngChunk("iTXt" + "XML:com.adobe.xmp"s + Zeros(5) + xmp.substr(xmp.find('<')));
    }
    // Each row starts with a zero, for no filter. `pngChunks` goes in as it is, so it must consist
    // of whole chunks.
    return file + picture.pngChunks + PngChunk("IDAT" + StoredRows('\0' + std::string(width, '\x80'), height)) +
           PngChunk("IEND");
}

std::string Tiff(int width, int height, int pages) {
    const std::string pixels(width * height, '\x80');
    std::string file = TiffHeader;
    for (int page = 1; page <= pages; ++page) {
        Directory directory{{256, Long(width)}, {257, Long(height)}, {258, Short(8)},     {259, Short(1)},
                            {262, Short(1)},    {273, Long(0)},      {278, Long(height)}, {279, Long(pixels.size())}};
        // The eight entries hold their values themselves, so a directory takes 2 + 96 + 4 = 102
        // bytes. On the first page the pixels begin at 8 + 102 = 110.
        const std::size_t pixelsOffset = file.size() + Render(directory, 0).size();
        directory[273] = Long(pixelsOffset);
        // The next directory follows these pixels; 0 ends the chain on the last page.
        file += Render(directory, file.size(), page < pages ? pixelsOffset + pixels.size() : 0) + pixels;
    }
    return file;
}

std::string Bmp(int width, int height) {
    constexpr int HeaderSize = 54;
    // Rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes, stored as 16.
    const std::string pixels((width * 3 + 3) / 4 * 4 * height, '\x80');
    // Eight bytes for the file size also fill the four reserved bytes after it with zeros.
    return "BM" + LittleEndian(HeaderSize + pixels.size(), 8) + LittleEndian(HeaderSize, 4) + LittleEndian(40, 4) +
           LittleEndian(width, 4) + LittleEndian(height, 4) + LittleEndian(1, 2) + LittleEndian(24, 2) + Zeros(24) +
           pixels;
}

std::string Gif() {
    // The suffix keeps the zeros within; a plain literal would end at the first one.
    return "GIF89a\1\0\1\0\x80\0\0\x80\x80\x80\0\0\0,\0\0\0\0\1\0\1\0\0\2\2\x44\1\0;"s;
}

}  // namespace vel::test
