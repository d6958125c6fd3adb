// Files that cards, cut-off downloads and careless tools have damaged. Writing must never make them worse: each is left
// as it is, or written whole, and a write that would not be whole is undone and refused.
#include "Bytes.h"
#include "PluginFixture.h"

namespace vel::test {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;

// The size field of the first box of the type.
std::size_t SizeOf(const std::string& file, const std::string& type) {
    return file.find(type) - 4;
}

std::string Resized(std::string file, const std::string& type, std::uint64_t size) {
    return file.replace(SizeOf(file, type), 4, BigEndian(size, 4));
}

std::uint64_t NumberAt(const std::string& file, std::size_t at) {
    std::uint64_t number = 0;
    for (const unsigned char byte : file.substr(at, 4)) number = number << 8 | byte;
    return number;
}

// One byte of the sound's sample description changed, so that it runs past the description.
std::string SoundDescriptionTooLong() {
    const std::string song = M4a({.title = "Old"});
    return Resized(song, "mp4a", NumberAt(song, SizeOf(song, "mp4a")) + 34);
}

// A tag list that runs past the box that holds it, into the boxes that follow.
std::string TagsRunningPastTheirParent() {
    const std::string song = M4a({.title = "Old"});
    return Resized(song, "ilst", NumberAt(song, SizeOf(song, "ilst")) + 40);
}

// A movie that claims to run on past the end of the file, where a box of a size beyond reason closes it, and whose
// table of chunks claims 5,000 of them.
std::string MovieRunningPastTheEnd() {
    std::string film = Mp4({.title = "Old"}) + BigEndian(0x14000000, 4) + "junk";
    film.replace(film.find("stco") + 8, 4, BigEndian(5000, 4));
    return Resized(film, "moov", film.size() - SizeOf(film, "moov") + 100);
}

// A table of the chunks' offsets directly in a movie without tags, where TagLib puts the new ones.
std::string OffsetsOutsideTheSampleTable() {
    std::string film = Mp4();
    const std::size_t movie = SizeOf(film, "moov");
    film.insert(movie + 8, BigEndian(16, 4) + "stco" + Zeros(8));
    return Resized(film, "moov", NumberAt(film, movie) + 16);
}

// A film to which a tool has added a copy of its movie. TagLib puts new tags into the first movie, which moves the
// second, and corrects the offsets of the first alone.
std::string FilmWithASecondMovie() {
    const std::string film = Mp4();
    const std::size_t movieAt = SizeOf(film, "moov");
    const std::uint64_t movieSize = NumberAt(film, movieAt);
    std::string movie = film.substr(movieAt, movieSize);
    const std::size_t offsets = movie.find("stco") + 12;
    for (std::size_t at = offsets; at < offsets + 4 * NumberAt(movie, offsets - 4); at += 4)
        movie.replace(at, 4, BigEndian(NumberAt(movie, at) + movieSize, 4));
    return film.substr(0, movieAt) + movie + movie + film.substr(movieAt + movieSize);
}

// A JPEG file whose first segment has lost its mark, under the name of a TIFF file.
std::string JpegNamedTiff() {
    std::string picture = Jpeg({.description = "Quay"});
    return picture.replace(2, 1, Zeros(1));
}

std::uint64_t LittleEndianAt(const std::string& file, std::size_t at, int size) {
    std::uint64_t number = 0;
    for (int byte = size - 1; byte >= 0; --byte) number = number << 8 | std::uint8_t(file[at + byte]);
    return number;
}

constexpr std::size_t HeaderSizeAt = 16, HeaderCountAt = 24, HeaderObjectsAt = 30;

std::string AsfObject(char guidStart, const std::string& guidRest, const std::string& content) {
    return guidStart + guidRest + LittleEndian(24 + content.size(), 8) + content;
}

std::string Descriptors(const std::string& content) {
    return AsfObject('\x40', "\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50"s, content);
}

// A WMA or WMV file with one more object in its header, at `at`, which claims many records and holds none.
std::string WithHeaderObject(const std::string& file, const std::string& object, std::size_t at = HeaderObjectsAt) {
    std::string grown = file.substr(0, at) + object + file.substr(at);
    grown.replace(HeaderSizeAt, 8, LittleEndian(LittleEndianAt(file, HeaderSizeAt, 8) + object.size(), 8));
    return grown.replace(HeaderCountAt, 4, LittleEndian(LittleEndianAt(file, HeaderCountAt, 4) + 1, 4));
}

std::string MetadataLibraryClaimingRecords() {
    const std::string library =
        AsfObject('\x94', "\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54"s, LittleEndian(60'000, 2));
    const std::string extension = AsfObject('\xB5', "\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65"s,
                                            Zeros(16) + LittleEndian(6, 2) + LittleEndian(library.size(), 4) + library);
    const std::string song = Wma({.title = "Old"});
    return WithHeaderObject(song, extension, LittleEndianAt(song, HeaderSizeAt, 8));
}

std::string ExtendedContentClaimingRecords() {
    const std::string song = Wma({.title = "Old"});
    return WithHeaderObject(song, Descriptors(LittleEndian(60'000, 2)), LittleEndianAt(song, HeaderSizeAt, 8));
}

// A download cut off in the last object of the header, which holds the title before it: descriptors that count the
// most records that they can, and not one of them arrived.
std::string HeaderCutOffInItsDescriptors() {
    constexpr std::uint64_t Records = 65'535, SmallestRecord = 6;
    const std::string song = Wma({.title = "Old"});
    const std::uint64_t headerEnd = LittleEndianAt(song, HeaderSizeAt, 8);
    const std::string descriptors = Descriptors(LittleEndian(Records, 2) + Zeros(Records * SmallestRecord));
    const std::size_t recordsAt = headerEnd + descriptors.size() - Records * SmallestRecord;
    return WithHeaderObject(song, descriptors, headerEnd).substr(0, recordsAt);
}

// Junk where a segment should begin, and then the segments of another picture, with metadata of its own.
std::string JpegWithAHiddenPicture(const std::string& hiddenDescription) {
    const std::string shown = Jpeg({.description = "Quay"});
    const std::string hidden =
        Jpeg({.description = hiddenDescription, .artist = "Bo", .make = "Other", .taken = "2001:01:01 10:00:00"});
    const std::size_t pixels = shown.find("\xFF\xDB");
    return shown.substr(0, pixels) + "junk" + hidden.substr(2);
}

std::string PngWithoutPixels() {
    std::string picture = Png({.pngChunks = PngChunk("tEXtAuthor\0Ann"s)});
    const std::size_t pixels = picture.find("IDAT") - 4;
    return picture.erase(pixels, picture.find("IEND") - 4 - pixels);
}

std::string PngEndingBeforeItsPixels() {
    std::string picture = Png({.pngChunks = PngChunk("tEXtAuthor\0Ann"s)});
    const std::size_t pixels = picture.find("IDAT") - 4;
    return picture.insert(pixels, PngChunk("IEND"));
}

// An APE tag after the sound, whose second item has lost its header: what follows the first item makes no sense.
std::string Mp3WithADamagedApeTag() {
    const std::string items = LittleEndian(3, 4) + Zeros(4) + "Artist\0Ann"s + "junk in the tag";
    const std::string footer =
        "APETAGEX"s + LittleEndian(2000, 4) + LittleEndian(items.size() + 32, 4) + LittleEndian(2, 4) + Zeros(12);
    return Mp3({.title = "Old"}) + items + footer;
}

// A song whose sound a card has lost, so that TagLib looks on for a tag to the end, where it takes the title in the
// old-style tag for the header of one.
std::string Mp3WithATagInsideItsOldTag() {
    return Zeros(200) + "TAG" + "ID3" + Zeros(27) + "Ann" + Zeros(91) + '\xFF';
}

std::string TiffEntry(int tag, int type, std::uint64_t count, std::uint64_t value) {
    return LittleEndian(tag, 2) + LittleEndian(type, 2) + LittleEndian(count, 4) + LittleEndian(value, 4);
}

// A picture of one strip, whose table of strips a careless tool has filled with that strip, over and over, or whose
// directory holds further entries that all claim its pixels. Exiv2 would write the pixels once for each.
std::string TiffNamingItsPixelsOver(int strips, int others) {
    constexpr int Width = 64, Height = 64, Short = 3, Long = 4, Undefined = 7, PixelsAt = 8;
    const std::string pixels(Width * Height, '\x80');
    std::string offsets, counts;
    for (int strip = 0; strip < strips; ++strip) {
        offsets += LittleEndian(PixelsAt, 4);
        counts += LittleEndian(pixels.size(), 4);
    }
    // A table of one is held by its entry.
    const auto table = [&](std::uint64_t at, std::uint64_t single) { return strips == 1 ? single : at; };
    const std::size_t offsetsAt = PixelsAt + pixels.size(), countsAt = offsetsAt + offsets.size();
    std::string entries = TiffEntry(256, Long, 1, Width) + TiffEntry(257, Long, 1, Height) +
                          TiffEntry(258, Short, 1, 8) + TiffEntry(259, Short, 1, 1) + TiffEntry(262, Short, 1, 1) +
                          TiffEntry(273, Long, strips, table(offsetsAt, PixelsAt)) + TiffEntry(278, Long, 1, Height) +
                          TiffEntry(279, Long, strips, table(countsAt, pixels.size()));
    for (int other = 0; other < others; ++other)
        entries += TiffEntry(0xC000 + other, Undefined, pixels.size(), PixelsAt);
    return "II*\0"s + LittleEndian(countsAt + counts.size(), 4) + pixels + offsets + counts +
           LittleEndian(8 + others, 2) + entries + Zeros(4);
}

// A picture whose directory comes before its one strip: a download cut off inside it, or a directory whose table of
// strips claims more of them than the file holds.
std::string TiffOfOneStrip(std::uint64_t stripsClaimed, std::size_t pixelsHeld) {
    constexpr int Width = 16, Height = 8, Short = 3, Long = 4, Entries = 8;
    constexpr int PixelsAt = 8 + 2 + Entries * 12 + 4;
    const std::string entries = TiffEntry(256, Long, 1, Width) + TiffEntry(257, Long, 1, Height) +
                                TiffEntry(258, Short, 1, 8) + TiffEntry(259, Short, 1, 1) +
                                TiffEntry(262, Short, 1, 1) + TiffEntry(273, Long, stripsClaimed, PixelsAt) +
                                TiffEntry(278, Long, 1, Height) + TiffEntry(279, Long, 1, Width * Height);
    return "II*\0"s + LittleEndian(8, 4) + LittleEndian(Entries, 2) + entries + Zeros(4) +
           std::string(pixelsHeld, '\x80');
}

TEST_F(PluginTest, ADamagedFileIsLeftAsItIs) {
    const struct {
        const char16_t* name;
        std::string bytes;
    } cases[] = {
        {u"sound description too long.m4a", SoundDescriptionTooLong()},
        {u"movie past the end.mp4", MovieRunningPastTheEnd()},
        {u"offsets outside the sample table.mp4", OffsetsOutsideTheSampleTable()},
        {u"tags past their parent.m4a", TagsRunningPastTheirParent()},
        {u"tags claim 64 MB.m4a", Resized(M4a({.title = "Old"}), "ilst", 64 << 20)},
        {u"tags claim 2 GB.mp4", Resized(Mp4({.title = "Old"}), "ilst", 2u << 30)},
        {u"library claims records.wmv", MetadataLibraryClaimingRecords()},
        {u"descriptors claim records.wma", ExtendedContentClaimingRecords()},
        {u"header cut off.wma", HeaderCutOffInItsDescriptors()},
        {u"no pixels.png", PngWithoutPixels()},
        {u"end before pixels.png", PngEndingBeforeItsPixels()},
        {u"damaged ape tag.mp3", Mp3WithADamagedApeTag()},
        {u"tag inside the old tag.mp3", Mp3WithATagInsideItsOldTag()},
        {u"strip over and over.tif", TiffNamingItsPixelsOver(2000, 0)},
        {u"entries sharing the pixels.tif", TiffNamingItsPixelsOver(1, 240)},  // Exiv2 reads at most 256.
        {u"cut short.tif", TiffOfOneStrip(1, 13)},
        {u"strips past the end.tif", TiffOfOneStrip(513, 16 * 8)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        EXPECT_EQ(Write(path, ItemWith({{u"Title", u"New"}, {u"Comment", u"Pier"}})), S_OK);
        EXPECT_TRUE(ReadFile(path) == bytes);
    }
}

// TagLib would read each record that such a header counts, from past its end and the file's, and take what it found.
TEST_F(PluginTest, OfAWmaWhoseHeaderDoesNotHoldTogetherOnlyTheTypeIsRead) {
    const String path = WriteFile(u"header cut off.wma", HeaderCutOffInItsDescriptors());
    EXPECT_THAT(Listing(Read(path)), testing::ElementsAre(ToUtf8(String(u"ItemType=") + ITEM_TYPE_AUDIO_WMA)));
    EXPECT_EQ(Validate(path), EVelValidationStatus_Corrupt);
}

TEST_F(PluginTest, AWriteThatWouldNotBeWholeIsUndone) {
    const struct {
        const char16_t* name;
        std::string bytes;
        const char16_t* property;
        const char16_t* text;
        const char* cause;  // Which the error names, with the file.
    } cases[] = {
        {u"hidden picture.jpg", JpegWithAHiddenPicture("Other"), u"Description", u"", "The Description would still be"},
        {u"hidden picture, no description.jpg", JpegWithAHiddenPicture(""), u"Description", u"",
         "The Height would change"},
        {u"jpeg.tif", JpegNamedTiff(), u"Comment", u"Pier", "would change its format"},
        {u"strips over and over.tif", TiffNamingItsPixelsOver(8, 0), u"Title", u"New", "would grow by more"},
        {u"second movie.mp4", FilmWithASecondMovie(), u"Title", u"New", "index would no longer find its samples"},
    };
    for (const auto& [name, bytes, property, text, cause] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        const Item before = Read(path);
        const HRESULT result = Write(path, ItemWith({{property, text}}));
        EXPECT_EQ(result, E_FAIL);
        EXPECT_THAT(ToUtf8(ComError::FromLastCall(result).Description()),
                    testing::AllOf(HasSubstr(ToUtf8(path)), HasSubstr(cause)));
        EXPECT_TRUE(ReadFile(path) == bytes);
        EXPECT_EQ(Listing(Read(path)), Listing(before));
    }
}

}  // namespace
}  // namespace vel::test
