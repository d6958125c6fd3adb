/*
 * Exercises the plugin's Write on song, film and picture files, and checks what it changes, what
 * it must leave and when it must refuse. A typical test builds a sample in memory with helpers
 * such as Mp3 or Jpeg, stores it with WriteFile, hands Write an item with the new values and looks
 * at the outcome twice: through Read, and in the raw bytes from ReadFile. Many expected bytes are
 * put together here by hand, so that a mistake shared by reader and writer still shows. Baselines
 * such as a listing, a node or the old bytes have to be taken before the Write. Within a test,
 * later writes often start from the file that the last one left, so their order matters.
 */
#include "Bytes.h"
#include "FileFaults.h"
#include "PluginFixture.h"

#include <sys/xattr.h>
#include <zlib.h>

#include <map>
#include <tuple>

namespace vel::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// A file that was replaced has another.
ino_t NodeOf(StringView path) {
    // The word struct is needed because a function of the same name hides the type. The braces
    // zero it, so that a path that stat cannot find gives node 0 and not leftovers of the stack.
    struct stat info {};
    stat(ToUtf8(path).c_str(), &info);
    return info.st_ino;
}

// A frame of ID3v2.3 or 2.4. The size counts the text and the encoding byte before it; the three
// zeros are two bytes of flags and that encoding, where 0 means Latin-1. "Ann" gives size 4 and a
// frame of 4 + 4 + 3 + 3 = 14 bytes.
std::string Id3Frame(const std::string& id, const std::string& text) {
    return id + BigEndian(text.size() + 1, 4) + Zeros(3) + text;
}

// For fewer than 128 bytes of frames.
std::string Id3Tag(char version, const std::string& frames) {
    // The size of a tag has seven bits in each byte. Below 128 that is the same as a plain
    // big-endian number, hence the limit. The two zeros are the revision and the flags; the flags
    // are at index 5.
    return std::string("ID3") + version + Zeros(2) + BigEndian(frames.size(), 4) + frames;
}

// Appends a tag as a RIFF chunk. The chunk's size leaves out the padding byte that an odd length
// needs: a tag of 29 bytes is stored as size 29, 29 bytes and one zero.
std::string WavWith(const std::string& id3Tag) {
    std::string bytes = Wav() + "id3 " + LittleEndian(id3Tag.size(), 4) + id3Tag + Zeros(id3Tag.size() % 2);
    // The RIFF size at offset 4 counts all that follows it, so the first 8 bytes are taken off. It
    // has to be computed after the chunk is appended.
    return bytes.replace(4, 4, LittleEndian(bytes.size() - 8, 4));
}

TEST_F(PluginTest, WritesTextsAndKeepsAllElse) {
    for (const auto& [name, bytes] : WritableSamples()) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        // Read before the write, so that it holds what the sample had of its own; the new texts
        // are then laid over it.
        const Item expected = Read(path);
        const Item texts =
            ItemWith({{u"Title", u"lang=\"x\" 港 <&> 🙂"}, {u"Comment", u"One\nTwo"}, {u"Copyright", u"© Ann"}});
        for (const Property& text : texts.Properties()) expected.Set(text.name, text.ns, text.value);

        ASSERT_EQ(Write(path, texts), S_OK);
        // The whole listings are compared, in any order. A property that got lost or came in
        // unasked fails here just as a wrong text does.
        EXPECT_THAT(Listing(Read(path)), testing::UnorderedElementsAreArray(Listing(expected)));
    }
    // A temporary file that a write left behind would raise the count.
    EXPECT_EQ(FilesBelow(u"").size(), WritableSamples().size());
}

TEST_F(PluginTest, WritesEveryTextOfASong) {
    for (const auto& [name, bytes] :
         {SampleFile{u"a.mp3", Mp3()}, {u"a.wav", Wav()}, {u"a.m4a", M4a()}, {u"a.wma", Wma()}}) {
        const String path = WriteFile(name, bytes);
        const Item texts = Item::Create();
        // Each property gets its own name as its text, so two fields that were mixed up by reader
        // or writer would show in the listing.
        for (const CStr text : {u"Artist", u"Album", u"AlbumArtist", u"Composer", u"Genre"})
            texts.Set(text, KYT_NS, text.c_str());
        if (name != u"a.wma") texts.Set(u"Description", KYT_NS, u"Live");

        ASSERT_EQ(Write(path, texts), S_OK);
        EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf(Listing(texts))) << ToUtf8(name);
    }
}

// A film's index holds offsets from the start of the file. When the head before the frames grows,
// the frames move and the offsets have to move by as much.
TEST_F(PluginTest, TheFramesOfAFilmStayWhereItsIndexPoints) {
    const std::string film = Mp4({.seconds = 5000});  // Long enough to be moved in several blocks.
    // The 4 skips the box type, so this starts with the first byte of the payload.
    const std::string frames = film.substr(film.find("mdat") + 4);
    const String path = WriteFile(u"a.mp4", film);
    // The second round starts from the file with the 5000 characters, so a head that needs more
    // room and one that needs less are both tried.
    for (const String& title : {String(5000, u'x'), String(u"Short")}) {
        ASSERT_EQ(Write(path, ItemWith({{u"Title", title}})), S_OK);
        const std::string bytes = ReadFile(path);
        const std::size_t start = bytes.find("mdat") + 4;
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both films in full on
        // a failure.
        EXPECT_TRUE(bytes.substr(start) == frames);
        // The first offset stands 12 bytes after the start of the type: 4 for "stco" itself, 4 for
        // version and flags and 4 for the count.
        EXPECT_EQ(bytes.substr(bytes.find("stco") + 12, 4), BigEndian(start, 4));
    }
}

// The number in size bytes from at on, the highest byte first: the bytes 1 and 2 give 1 * 256 + 2
// = 258. An at beyond the end makes substr throw.
std::uint64_t BigEndianAt(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t number = 0;
    // The byte has to be unsigned: as a signed char, 0xC7 would be negative and set all the higher
    // bits of the number.
    for (const unsigned char byte : bytes.substr(at, size)) number = number << 8 | byte;
    return number;
}

// A film with a second track, which finds its chunk by an offset of 64 bits, three bytes into the first one's.
std::string FilmWithTwoTracks() {
    std::string film = Mp4({.title = "Old"});
    // Adds to the size that stands in the four bytes before a box type. It takes the first place
    // where the type occurs, so the box meant has to be the first of its type in the string.
    const auto grown = [](std::string& bytes, const std::string& type, std::size_t by) {
        const std::size_t size = bytes.find(type) - 4;
        bytes.replace(size, 4, BigEndian(BigEndianAt(bytes, size, 4) + by, 4));
    };
    // Position of the track's size field, not of its type, so that the copy below is a complete
    // box.
    const std::size_t first = film.find("trak") - 4, firstSize = BigEndianAt(film, first, 4);
    std::string second = film.substr(first, firstSize);
    // Swaps the 20 bytes of the stco box (size, type, version and flags, count, one offset of 4
    // bytes) for a co64 box of 24, whose offset has 8 bytes. The offset stays zero until the
    // frames have their final place.
    second.replace(second.find("stco") - 4, 20, BigEndian(24, 4) + "co64" + Zeros(4) + BigEndian(1, 4) + Zeros(8));
    // The four boxes around the table each have to count its 4 extra bytes, or a reader would lose
    // its way behind them.
    for (const char* type : {"trak", "mdia", "minf", "stbl"}) grown(second, type, 4);
    film.insert(first + firstSize, second);
    // The film's outer box takes in the whole second track, whose size already has the 4 extra
    // bytes in it.
    grown(film, "moov", second.size());
    // Looked up only now, since the inserted track has moved the frames. The first track then
    // points at their start and the second 3 bytes further on, so that offsets mixed up between
    // the tables would show.
    const std::size_t samples = film.find("mdat") + 4;
    film.replace(film.find("stco") + 12, 4, BigEndian(samples, 4));
    return film.replace(film.find("co64") + 12, 8, BigEndian(samples + 3, 8));
}

TEST_F(PluginTest, EachTrackOfAFilmFindsItsChunksWhereTheyWereAfterAWrite) {
    const std::string film = FilmWithTwoTracks();
    const String path = WriteFile(u"a.mp4", film);
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Ålesund at dusk, by the old pier"}})), S_OK);
    const std::string written = ReadFile(path);
    // Without growth the frames would not have moved, and the comparison below would prove
    // nothing.
    ASSERT_GT(written.size(), film.size());
    for (const auto& [table, size] : {std::pair("stco", 4), std::pair("co64", 8)}) {
        // Follows the table's first offset and takes the 16 bytes found there. The offsets
        // themselves may differ between the two films; what they lead to may not.
        const auto chunk = [&](const std::string& bytes) {
            return bytes.substr(BigEndianAt(bytes, bytes.find(table) + 12, size), 16);
        };
        EXPECT_EQ(chunk(written), chunk(film)) << table;
    }
}

// Some films hold a text in a box of its own besides the usual tag. A write has to change that
// copy too, but must not add such a box to a film that has none.
TEST_F(PluginTest, AFilmHasOneTextInEachBoxThatItHoldsItIn) {
    const std::string film = Mp4({.movieTitle = "Hafen", .moviePerformer = "Ann", .movieDescription = "Kai"});
    const std::string frames = film.substr(film.find("mdat") + 4);
    const String path = WriteFile(u"a.3gp", film);
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf({"Title=Hafen", "Artist=Ann", "Description=Kai"}));

    // One text is replaced by a longer one, one is emptied and one goes beyond ASCII. An empty
    // text asks for removal.
    const Item texts = ItemWith({{u"Title", u"Harbour at dusk"}, {u"Artist", u""}, {u"Description", u"港"}});
    ASSERT_EQ(Write(path, texts), S_OK);
    const Item read = Read(path);
    EXPECT_EQ(read.Text(u"Title", KYT_NS), u"Harbour at dusk");
    EXPECT_EQ(read.Text(u"Description", KYT_NS), u"港");
    EXPECT_FALSE(read.Has(u"Artist", KYT_NS));
    const std::string written = ReadFile(path);
    // "perf" is a box type and not a text: the emptied Artist has to take its whole box along and
    // not leave an empty one.
    for (const char* former : {"Hafen", "perf", "Kai"}) EXPECT_THAT(written, testing::Not(HasSubstr(former)));
    // The box holds version and flags, the language, then the text with a zero at its end. The
    // language is kept from before the write.
    EXPECT_THAT(written, HasSubstr("titl" + Zeros(4) + "\x15\xC7" + "Harbour at dusk" + Zeros(1)));
    const std::size_t start = written.find("mdat") + 4;
    EXPECT_TRUE(written.substr(start) == frames);
    EXPECT_EQ(written.substr(written.find("stco") + 12, 4), BigEndian(start, 4));

    // This film has no titl box, so the title must not bring one in.
    const String plain = WriteFile(u"b.3gp", Mp4());
    ASSERT_EQ(Write(plain, texts), S_OK);
    EXPECT_THAT(ReadFile(plain), testing::Not(HasSubstr("titl")));

    // A box too short to name its language gets the one for "undetermined", not the bytes that follow it.
    std::string bare = Mp4({.movieTitle = "Hafen"});
    // The old box has 4 + 4 + 4 + 2 + 5 + 1 = 20 bytes. A bare titl box of 8 and a free box of 12
    // take up just as many, so the sizes of the outer boxes and the chunk offsets remain right.
    bare.replace(bare.find("titl") - 4, 20, BigEndian(8, 4) + "titl" + BigEndian(12, 4) + "free" + Zeros(4));
    const String unnamed = WriteFile(u"c.3gp", bare);
    ASSERT_EQ(Write(unnamed, ItemWith({{u"Title", u"Pier"}})), S_OK);
    EXPECT_THAT(ReadFile(unnamed), HasSubstr("titl" + Zeros(4) + "\x55\xC4" + "Pier" + Zeros(1)));
}

TEST_F(PluginTest, AFilmsUserDataTitleIsReadAndKeptInStep) {
    // QuickTime's box holds the title in each of its languages.
    const auto entry = [](const std::string& language, const std::string& text) {
        // The size counts the text alone: "Hafen" gives 5, then two bytes of language, then the
        // five letters.
        return BigEndian(text.size(), 2) + language + text;
    };
    const auto names = [](const std::string& entries) {
        // The 8 is the box's own header, a size of 4 bytes and the type of 4.
        return BigEndian(entries.size() + 8, 4) + "\xA9nam" + entries;
    };
    // A language is three letters of five bits each, with a as 1. 0x15C7 splits into 5, 14 and 7,
    // which is "eng". The value 0 is a Macintosh language code instead and changes the encoding of
    // the text.
    const std::string english = "\x15\xC7", german = "\x10\xB5", macintosh = Zeros(2), undetermined = "\x55\xC4";
    const std::string film = Mp4({.userData = names(entry(english, "Hafen"))});
    const std::string frames = film.substr(film.find("mdat") + 4);
    const String path = WriteFile(u"a.mp4", film);
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"Hafen");

    // The first title makes the box longer, the second, three bytes in UTF-8, makes it shorter
    // again. Both times the frames and their offset have to agree afterwards.
    for (const auto& [title, box] : {std::pair(u"Harbour at dusk", names(entry(english, "Harbour at dusk"))),
                                     std::pair(u"港", names(entry(english, "港")))}) {
        ASSERT_EQ(Write(path, ItemWith({{u"Title", title}})), S_OK);
        const std::string written = ReadFile(path);
        // The search is for the whole box with both of its sizes, so a size that was not brought
        // up to date fails too.
        EXPECT_THAT(written, HasSubstr(box));
        EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), title);
        const std::size_t start = written.find("mdat") + 4;
        EXPECT_TRUE(written.substr(start) == frames);
        EXPECT_EQ(written.substr(written.find("stco") + 12, 4), BigEndian(start, 4));
    }

    // Read gives one title out of several languages. The write replaces the first entry and leaves
    // the German one behind it as it was.
    const String translated =
        WriteFile(u"translated.mp4", Mp4({.userData = names(entry(english, "Harbour") + entry(german, "Hafen"))}));
    ASSERT_EQ(Write(translated, ItemWith({{u"Title", u"Pier"}})), S_OK);
    EXPECT_THAT(ReadFile(translated), HasSubstr(names(entry(english, "Pier") + entry(german, "Hafen"))));

    // Under a Macintosh language code the text is Mac Roman, which a text beyond ASCII leaves for UTF-8.
    const String mac = WriteFile(u"mac.mp4", Mp4({.userData = names(entry(macintosh, "Caf\x8E!"))}));
    EXPECT_EQ(Read(mac).Text(u"Title", KYT_NS), u"Café!");
    ASSERT_EQ(Write(mac, ItemWith({{u"Title", u"Pier"}})), S_OK);
    // "Pier" is plain ASCII and reads the same in both encodings, so the Macintosh code may stay.
    EXPECT_THAT(ReadFile(mac), HasSubstr(names(entry(macintosh, "Pier"))));
    ASSERT_EQ(Write(mac, ItemWith({{u"Title", u"Café"}})), S_OK);
    // The code has to change together with the encoding: UTF-8 bytes under a Macintosh code would
    // be read as Mac Roman.
    EXPECT_THAT(ReadFile(mac), HasSubstr(names(entry(undetermined, "Café"))));
    // With its only entry emptied, the box itself has to go.
    ASSERT_EQ(Write(mac, ItemWith({{u"Title", u""}})), S_OK);
    EXPECT_THAT(ReadFile(mac), testing::Not(HasSubstr("\xA9nam")));
}

// An item as a caller may hand it over after a mere read, full of things that look like changes
// but are none for this file.
TEST_F(PluginTest, TouchesNoFileUnlessATextThatItHoldsDiffers) {
    for (const auto& [name, bytes] : WritableSamples()) {
        const String path = WriteFile(name, bytes);
        const ino_t node = NodeOf(path);
        const Item item = Read(path);
        // The text differs from the file's by a space at its end, which must not count as a
        // change.
        item.Set(u"Artist", KYT_NS, item.Text(u"Artist", KYT_NS) + u" ");
        // A picture's rating as it holds it; the other formats hold none.
        const bool picture = item.Text(u"ItemType", KYT_NS).starts_with(u"image/");
        item.Set(u"Rating", KYT_NS, picture ? item.Value(u"Rating", KYT_NS) : Variant(5));
        // The same name in a foreign namespace is another property, and no business of the file's
        // title.
        item.Set(u"Title", u"another namespace", u"New");
        item.Set(u"Title", KYT_NS, Variant::Null());
        item.Set(u"Comment", KYT_NS, u"Older than the file's");
        // With their marks off, neither the null title nor the differing comment may reach the
        // file, though their values are not those that the file holds.
        for (const CStr unmarked : {u"Title", u"Comment"}) item.SetMark(unmarked, KYT_NS, false);

        EXPECT_EQ(Write(path, item), S_OK);
        // A write that changes a file puts a new one in its place, so an unchanged node shows that
        // nothing was written, not even the same bytes.
        EXPECT_EQ(NodeOf(path), node) << ToUtf8(name);
    }
}

TEST_F(PluginTest, AnEmptiedTextLeavesEveryTagOfTheFile) {
    // The old tag always has 128 bytes: "TAG", 30 for the title, 30 for the artist, 64 for album,
    // year and comment, and one for the genre, where 0xFF means none. The 91 zeros are the 27 left
    // of the artist and those 64.
    const std::string oldStyleTag = "TAG" + Zeros(30) + "Ann" + Zeros(91) + '\xFF';
    auto samples = WritableSamples();
    // Both tags name the artist. If only the newer one lost it, Read could still find it in the
    // other.
    samples.push_back({u"two tags.mp3", Mp3({.artist = "Ann"}) + oldStyleTag});
    for (const auto& [name, bytes] : samples) {
        const String path = WriteFile(name, bytes);
        EXPECT_EQ(Write(path, ItemWith({{u"Artist", u""}})), S_OK);
        EXPECT_FALSE(Read(path).Has(u"Artist", KYT_NS)) << ToUtf8(name);
    }
}

TEST_F(PluginTest, ARatingGoesIntoEachRatingThatThePictureHolds) {
    // An EXIF entry: tag, type 3 for a 16-bit number, a count of one, and a value field of 4 bytes
    // in which the number stands on the left and zeros fill the rest.
    const auto exifShort = [](int tag, int value) {
        return BigEndian(tag, 2) + BigEndian(3, 2) + BigEndian(1, 4) + BigEndian(value, 2) + Zeros(2);
    };
    const std::string xmpRating = R"(<xmp:Rating xmlns:xmp="http://ns.adobe.com/xap/1.0/">2</xmp:Rating>)";
    const String inExif = WriteFile(u"exif.jpg", Jpeg({.rating = 3, .ratingPercent = 50}));
    const String inXmp = WriteFile(u"xmp.jpg", Jpeg({.moreXmp = xmpRating}));
    EXPECT_EQ(Read(inExif).Int(u"Rating", KYT_NS), 3);
    EXPECT_EQ(Read(inXmp).Int(u"Rating", KYT_NS), 2);

    ASSERT_EQ(Write(inExif, ItemWith({{u"Rating", 5}})), S_OK);
    const std::string written = ReadFile(inExif);
    EXPECT_THAT(written, HasSubstr(exifShort(0x4746, 5)));
    // Stars and percentages follow Windows' scale, which is not even: 3 stars are 50, 4 are 75 and
    // 5 are 99.
    EXPECT_THAT(written, HasSubstr(exifShort(0x4749, 99)));
    EXPECT_THAT(written, HasSubstr("xmp:Rating=\"5\""));
    ASSERT_EQ(Write(inXmp, ItemWith({{u"Rating", 4}})), S_OK);
    EXPECT_EQ(Read(inXmp).Int(u"Rating", KYT_NS), 4);
    // This picture keeps its rating in XMP alone, and a new rating must not give it an EXIF block.
    EXPECT_THAT(ReadFile(inXmp), testing::Not(HasSubstr("Exif")));

    const std::string before = ReadFile(inXmp);
    // A rating out of range is refused as a whole, and the file keeps the bytes that it had after
    // the last good write.
    EXPECT_EQ(Write(inXmp, ItemWith({{u"Rating", 9}})), E_INVALIDARG);
    EXPECT_EQ(ReadFile(inXmp), before);
    // A null handed over as a change removes the rating from EXIF and XMP alike, unlike the
    // unmarked null title that is ignored in an earlier test.
    ASSERT_EQ(Write(inExif, ItemWith({{u"Rating", Variant::Null()}})), S_OK);
    EXPECT_FALSE(Read(inExif).Has(u"Rating", KYT_NS));
    EXPECT_THAT(ReadFile(inExif), testing::Not(HasSubstr("Rating")));

    // Windows also keeps the percentage in XMP of its own, and reads that first.
    const std::string windowsRating =
        R"(<MicrosoftPhoto:Rating xmlns:MicrosoftPhoto="http://ns.microsoft.com/photo/1.0/">50</MicrosoftPhoto:Rating>)";
    const String inWindows =
        WriteFile(u"windows.jpg", Jpeg({.moreXmp = windowsRating, .rating = 3, .ratingPercent = 50}));
    // Four stars have to arrive as 75 in Windows' own XMP field, since a 50 left there would win
    // over the new rating.
    ASSERT_EQ(Write(inWindows, ItemWith({{u"Rating", 4}})), S_OK);
    EXPECT_THAT(ReadFile(inWindows), HasSubstr("MicrosoftPhoto:Rating=\"75\""));
    EXPECT_THAT(ReadFile(inWindows), testing::Not(HasSubstr("MicrosoftPhoto:Rating=\"50\"")));
    ASSERT_EQ(Write(inWindows, ItemWith({{u"Rating", Variant::Null()}})), S_OK);
    EXPECT_THAT(ReadFile(inWindows), testing::Not(HasSubstr("Rating")));
}

TEST_F(PluginTest, AChangedTextReplacesItsExifTwin) {
    const String path = WriteFile(u"a.jpg", Jpeg({.description = "Secret place"}));
    ASSERT_EQ(Write(path, ItemWith({{u"Description", u"Somewhere, on a long summer's day"}})), S_OK);
    EXPECT_THAT(ReadFile(path), testing::Not(HasSubstr("Secret")));
    // The zero after the text ties the match to EXIF, where texts end in one. The copy in XMP is
    // followed by markup. The new text is also longer than the old one, so it cannot just be
    // written over it.
    EXPECT_THAT(ReadFile(path), HasSubstr("summer's day" + Zeros(1)));
}

TEST_F(PluginTest, ATextKeepsItsOtherLanguages) {
    // XMP's form for a text in several languages: a list of alternatives, each entry with its
    // language, where "x-default" marks the one for everybody else.
    const auto alternatives = [](const std::string& element, const std::string& entries) {
        return "<dc:" + element + "><rdf:Alt>" + entries + "</rdf:Alt></dc:" + element + ">";
    };
    const auto entry = [](const std::string& language, const std::string& text) {
        return R"(<rdf:li xml:lang=")" + language + R"(">)" + text + "</rdf:li>";
    };
    const std::string texts =
        alternatives("title", entry("x-default", "Harbour") + entry("de", "Hafen") + entry("fr", "Port")) +
        alternatives("description", entry("x-default", "Quay") + entry("de", "Kai"));
    const String path = WriteFile(u"a.jpg", Jpeg({.moreXmp = texts}));
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Pier"}, {u"Description", u"Jetty"}})), S_OK);
    // Two of these are the new defaults; the other three are translations that have to be there
    // still, word for word.
    for (const std::string& kept : {entry("x-default", "Pier"), entry("de", "Hafen"), entry("fr", "Port"),
                                    entry("x-default", "Jetty"), entry("de", "Kai")})
        EXPECT_THAT(ReadFile(path), HasSubstr(kept));
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"Pier");

    // Emptying is not the same as changing: here the translations go as well, or Read would find
    // one of them and show a title again.
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u""}})), S_OK);
    EXPECT_THAT(ReadFile(path), testing::Not(HasSubstr("Hafen")));
    EXPECT_FALSE(Read(path).Has(u"Title", KYT_NS));
}

// The whole of the first chunk of the type, or nothing.
std::string PngChunkOf(const std::string& file, const std::string& type) {
    const std::size_t start = file.find(type);
    // Has to come before the subtraction below, which would otherwise give a position far beyond
    // the end and make substr throw.
    if (start == std::string::npos) return {};
    std::size_t length = 0;
    for (const unsigned char byte : file.substr(start - 4, 4)) length = length << 8 | byte;
    // The length counts the content alone. The 12 are the length field, the type and the checksum
    // at the end, 4 bytes each, so 10 bytes of content make a chunk of 22.
    return file.substr(start - 4, length + 12);
}

TEST_F(PluginTest, AWriteKeepsEachPieceWhereAndAsItWas) {
    const std::string png = Png({.description = "Quay", .make = "Acme"});
    // For each file the bytes that have to be in it after a write and those that must not turn up,
    // which would show a piece stored in another form: EXIF as a text chunk, or the "id3 " chunk
    // under a name in capitals.
    const struct {
        const char* name;
        std::string bytes;
        std::string kept;
        std::string lost;
    } cases[] = {
        {"a.png", png, PngChunkOf(png, "eXIf"), "Raw profile type exif"},
        {"a.wav", WavWith(Id3Tag(3, Id3Frame("TPE1", "Ann"))), "id3 ", "ID3 "},
        {"a.wma", Wma({.title = "Old", .track = "7"}), WmaTrackNumber("7"), "7" + Zeros(1)},
    };
    for (const auto& [name, bytes, kept, lost] : cases) {
        SCOPED_TRACE(name);
        const String path = WriteFile(FromUtf8(name), bytes);
        const Item expected = Read(path);
        expected.Set(u"Title", KYT_NS, u"New");
        ASSERT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
        EXPECT_THAT(ReadFile(path), HasSubstr(kept));
        EXPECT_THAT(ReadFile(path), testing::Not(HasSubstr(lost)));
        EXPECT_THAT(Listing(Read(path)), testing::UnorderedElementsAreArray(Listing(expected)));
    }

    // The PNG file that the loop above has written. Its EXIF holds the old description, which now
    // has to change inside the same chunk.
    const String path = TempPath(u"a.png");
    ASSERT_EQ(Write(path, ItemWith({{u"Description", u"Pier"}})), S_OK);
    EXPECT_THAT(ReadFile(path), testing::Not(HasSubstr("Quay")));
    EXPECT_THAT(PngChunkOf(ReadFile(path), "eXIf"), HasSubstr("Pier"));

    // An EXIF that loses its last tag leaves no chunk, as a chunk without the TIFF header breaks the standard.
    const String bare = WriteFile(u"b.png", Png({.description = "Quay"}));
    ASSERT_EQ(Write(bare, ItemWith({{u"Description", u""}})), S_OK);
    EXPECT_EQ(PngChunkOf(ReadFile(bare), "eXIf"), "");
    // The file has to be fit for another write after its chunk is gone.
    ASSERT_EQ(Write(bare, ItemWith({{u"Title", u"Pier"}})), S_OK);
    EXPECT_EQ(Read(bare).Text(u"Title", KYT_NS), u"Pier");
}

TEST_F(PluginTest, APictureHasOneTextInEachFieldThatItHoldsItIn) {
    // Here the fields disagree on the title. As the next check shows, the IPTC one is read before
    // the Windows one, so "Hafen" is hidden until the write has to deal with it.
    const String older = WriteFile(u"older.jpg", Jpeg({.windowsTitle = "Hafen",
                                                       .windowsComment = "Notiz",
                                                       .iptc = IptcRecord(5, "Harbour") + IptcRecord(120, "Quay")}));
    EXPECT_THAT(Listing(Read(older)), testing::IsSupersetOf({"Title=Harbour", "Description=Quay", "Comment=Notiz"}));

    const Item texts = ItemWith({{u"Title", u"Pier"}, {u"Description", u"Jetty"}, {u"Comment", u"Note"}});
    ASSERT_EQ(Write(older, texts), S_OK);
    EXPECT_THAT(Listing(Read(older)), testing::IsSupersetOf(Listing(texts)));
    const std::string written = ReadFile(older);
    // Hidden former values count too: each field that held a text has to lose the old one. The
    // Windows fields are in UTF-16, so their texts are searched for in that form.
    for (const std::string& former : {std::string("Harbour"), std::string("Quay"), Utf16("Hafen"), Utf16("Notiz")})
        EXPECT_THAT(written, testing::Not(HasSubstr(former)));
    for (const std::string& agreeing : {IptcRecord(5, "Pier"), IptcRecord(120, "Jetty"), Utf16("Pier"), Utf16("Note")})
        EXPECT_THAT(written, HasSubstr(agreeing));

    const String plain = WriteFile(u"plain.jpg", Jpeg({.make = "Acme"}));
    ASSERT_EQ(Write(plain, texts), S_OK);
    // "Photoshop" opens the block that carries IPTC. A picture without IPTC and Windows fields
    // must get neither, even though the same three texts are written.
    EXPECT_THAT(ReadFile(plain), testing::Not(HasSubstr("Photoshop")));
    EXPECT_THAT(ReadFile(plain), testing::Not(HasSubstr(Utf16("Pier"))));
}

TEST_F(PluginTest, AnIptcRecordKeepsOneEncoding) {
    // The entry by which an IPTC record declares its texts to be UTF-8. Without it, as in the file
    // below, the texts are taken for Latin-1.
    const std::string utf8Charset = "\x1C\1\x5A" + BigEndian(3, 2) + "\x1B%G";
    const String path = WriteFile(u"a.jpg", Jpeg({.iptc = IptcRecord(5, "\xC6r\xF8") + IptcRecord(120, "Caf\xE9")}));
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf({"Title=Ærø", "Description=Café"}));

    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Ærøskøbing"}})), S_OK);
    // The literal is split after \xF8 because the b of "bing" is a hexadecimal digit too, and
    // would otherwise be read as part of the escape.
    EXPECT_THAT(ReadFile(path), HasSubstr(IptcRecord(5,
                                                     "\xC6r\xF8sk\xF8"
                                                     "bing") +
                                          IptcRecord(120, "Caf\xE9")));
    EXPECT_THAT(ReadFile(path), testing::Not(HasSubstr(utf8Charset)));

    // A text beyond Latin-1 turns the whole record into UTF-8, and says so.
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"港"}})), S_OK);
    const std::string written = ReadFile(path);
    EXPECT_THAT(written, HasSubstr(utf8Charset));
    // The declaration holds for the record as a whole, so the description has to be converted with
    // it, though nobody changed it. Left as \xE9, it would no longer be valid.
    EXPECT_THAT(written, HasSubstr(IptcRecord(5, "港") + IptcRecord(120, "Café")));
    // This text would fit into Latin-1, but the record is UTF-8 by now and stays so; going back
    // would mix two encodings.
    ASSERT_EQ(Write(path, ItemWith({{u"Description", u"Ærø"}})), S_OK);
    EXPECT_THAT(ReadFile(path), HasSubstr(IptcRecord(120, "Ærø")));
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf({"Title=港", "Description=Ærø"}));
}

TEST_F(PluginTest, APngFileHasOneTextInEachChunkThatItHoldsItIn) {
    const auto text = [](const std::string& keyword, const std::string& latin1) {
        return PngChunk("tEXt" + keyword + Zeros(1) + latin1);
    };
    // The three zeros are the end of the keyword, the compression flag and the method. Then come
    // the language and the translated keyword, each with a zero at its end, and last the text in
    // UTF-8.
    const auto international = [](const std::string& keyword, const std::string& utf8) {
        return PngChunk("iTXt" + keyword + Zeros(3) + "de" + Zeros(1) + "Titel" + Zeros(1) + utf8);
    };
    std::string bytes = Png({.pngChunks = text("Title", "Hafen") + international("Description", "Kai")});
    // Puts the author just before the last chunk, and so behind the pixels, to see whether a write
    // leaves it on that side.
    bytes.insert(bytes.size() - PngChunk("IEND").size(), text("Author", "Ren\xE9"));
    const String path = WriteFile(u"a.png", bytes);
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf({"Title=Hafen", "Description=Kai", "Artist=René"}));

    const Item texts = ItemWith({{u"Title", u"港"}, {u"Description", u"Pier"}, {u"Artist", u"Zoë"}});
    ASSERT_EQ(Write(path, texts), S_OK);
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf(Listing(texts)));
    const std::string written = ReadFile(path);
    const std::size_t pixels = written.find("IDAT");
    // Latin-1 has no 港, so the tEXt chunk has to become an iTXt one, in the same place before the
    // pixels. The five zeros are the end of the keyword, flag, method, an empty language and an
    // empty translated keyword.
    EXPECT_LT(written.find(PngChunk("iTXtTitle" + Zeros(5) + "港")), pixels);
    // A translation stays, after the text in the default language.
    EXPECT_LT(written.find(text("Description", "Pier")), written.find(international("Description", "Kai")));
    EXPECT_LT(written.find(international("Description", "Kai")), pixels);
    // "Zoë" fits into Latin-1, so this chunk keeps its type as well as its place.
    EXPECT_GT(written.find(text("Author", "Zo\xEB")), pixels);
    EXPECT_THAT(written, testing::Not(HasSubstr("Hafen")));

    // An iTXt chunk stays one, though it names no language and its new text would fit into a tEXt chunk.
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Pier"}})), S_OK);
    EXPECT_LT(ReadFile(path).find(PngChunk("iTXtTitle" + Zeros(5) + "Pier")), ReadFile(path).find("IDAT"));

    // A file without text chunks takes the texts elsewhere and gets no tEXt chunk. One whose
    // compressed title cannot be unpacked is left as it is, and Write still reports success.
    const std::pair<std::string, bool> others[] = {{Png(), true},
                                                   {Png({.pngChunks = PngChunk("zTXtTitle" + Zeros(2) + "x")}), false}};
    for (const auto& [other, writable] : others) {
        const String otherPath = WriteFile(u"b.png", other);
        ASSERT_EQ(Write(otherPath, texts), S_OK);
        EXPECT_THAT(ReadFile(otherPath), testing::Not(HasSubstr("tEXt")));
        EXPECT_EQ(ReadFile(otherPath) != other, writable);
    }
}

TEST_F(PluginTest, AnOldStyleTagHoldsWhatLatin1CanOfAText) {
    // The title comes first after "TAG", and the zeros bring the whole to the tag's 128 bytes.
    const auto oldStyleTag = [](const std::string& title) { return "TAG" + title + Zeros(125 - title.size()); };
    const String path = WriteFile(u"a.mp3", Mp3({.title = "Old"}) + oldStyleTag("Old"));
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Tōkyō – night 🙂"}})), S_OK);
    const std::string written = ReadFile(path);
    // The first 33 bytes are "TAG" and the field of 30 for the title. Each character that Latin-1
    // lacks becomes one question mark, even the emoji, which takes two units in UTF-16.
    EXPECT_EQ(written.substr(written.size() - 128, 33), oldStyleTag("T?ky? ? night ?").substr(0, 33));
    // Read has to take the title from the newer tag, which holds it in full.
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"Tōkyō – night 🙂");
}

std::string Compressed(const std::string& bytes) {
    // The largest size that the result can have. The call to compress replaces it with the real
    // one, to which the string is cut.
    uLongf size = compressBound(bytes.size());
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             bytes.size());
    return compressed.substr(0, size);
}

// The texts of a PNG file's chunks of the type and keyword, each inflated where it is compressed.
std::vector<std::string> PngTextsOf(const std::string& file, const std::string& type, const std::string& keyword) {
    std::vector<std::string> texts;
    // The zero ends the keyword, so "Title" does not match a longer keyword that begins with it.
    // The search goes on one byte after each match, to find further chunks of the same kind.
    for (std::size_t at = file.find(type + keyword + Zeros(1)); at != std::string::npos;
         at = file.find(type + keyword + Zeros(1), at + 1)) {
        std::size_t length = 0;
        for (const unsigned char byte : file.substr(at - 4, 4)) length = length << 8 | byte;
        // Takes the content after the type, then drops the keyword and its zero. For a tEXt chunk,
        // what is left is already the text.
        std::string content = file.substr(at + 4, length).substr(keyword.size() + 1);
        bool compressed = type == "zTXt";
        if (type == "iTXt") {
            // The first byte tells whether the text is compressed. That byte and the method go
            // first, then the language up to its zero, then the translated keyword up to its own.
            compressed = content[0] != 0;
            content = content.substr(2);
            content = content.substr(content.find('\0') + 1);
            content = content.substr(content.find('\0') + 1);
        } else if (compressed) {
            // A zTXt chunk has just the method between keyword and text.
            content = content.substr(1);
        }
        // Enough for the texts used here; the helper is not meant for more than 1000 bytes of
        // inflated text.
        std::string inflated(1000, '\0');
        uLongf size = inflated.size();
        // Runs for plain texts too, where the outcome is ignored: the choice between the two is
        // made below.
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                   content.size());
        texts.push_back(compressed ? inflated.substr(0, size) : content);
    }
    return texts;
}

TEST_F(PluginTest, APngFileKeepsItsCompressedTextsCompressed) {
    // Before the iTXt text stand the zero of the keyword, the flag 1 for compressed, and three
    // zeros: the method, an empty language and an empty translated keyword.
    const std::string chunks = PngChunk("zTXtTitle" + Zeros(2) + Compressed("Hafen")) +
                               PngChunk("iTXtDescription" + Zeros(1) + "\1" + Zeros(3) + Compressed("Kai"));
    const String path = WriteFile(u"a.png", Png({.pngChunks = chunks}));
    EXPECT_THAT(Listing(Read(path)), testing::IsSupersetOf({"Title=Hafen", "Description=Kai"}));

    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Pier"}, {u"Description", u"港"}})), S_OK);
    std::string written = ReadFile(path);
    EXPECT_THAT(PngTextsOf(written, "zTXt", "Title"), ElementsAre("Pier"));
    EXPECT_THAT(PngTextsOf(written, "iTXt", "Description"), ElementsAre("港"));
    // The new text would fit into a plain chunk, but must not be moved into one.
    EXPECT_THAT(written, testing::Not(HasSubstr("tEXtTitle")));

    // A text beyond Latin-1 goes into a compressed chunk that can hold it.
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Ærø – 港"}})), S_OK);
    written = ReadFile(path);
    EXPECT_THAT(PngTextsOf(written, "zTXt", "Title"), testing::IsEmpty());
    EXPECT_THAT(PngTextsOf(written, "iTXt", "Title"), ElementsAre("Ærø – 港"));
    // The zero of the keyword followed by a flag of 1 shows that the text stayed compressed when
    // its chunk changed type.
    EXPECT_THAT(written, HasSubstr("iTXtTitle" + Zeros(1) + "\1"));
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"Ærø – 港");
}

TEST_F(PluginTest, APngFileKeepsTheTranslationsOfATextAndChangesItsDefault) {
    // An empty language makes the chunk the default one; any other makes it a translation.
    const auto international = [](const std::string& language, const std::string& utf8) {
        return PngChunk("iTXtTitle" + Zeros(3) + language + Zeros(1) + Zeros(1) + utf8);
    };
    const String onlyGerman = WriteFile(u"de.png", Png({.pngChunks = international("de", "Hafen")}));
    // With no default text, the translation is better than nothing and is read as the title.
    EXPECT_EQ(Read(onlyGerman).Text(u"Title", KYT_NS), u"Hafen");
    ASSERT_EQ(Write(onlyGerman, ItemWith({{u"Title", u"Harbour"}})), S_OK);
    // The new title does not replace the German one. It gets a chunk of its own right before it,
    // and from then on is the one that is read.
    EXPECT_THAT(ReadFile(onlyGerman),
                HasSubstr(PngChunk("tEXtTitle" + Zeros(1) + "Harbour") + international("de", "Hafen")));
    EXPECT_EQ(Read(onlyGerman).Text(u"Title", KYT_NS), u"Harbour");

    const String both =
        WriteFile(u"both.png", Png({.pngChunks = international("de", "Hafen") + international("", "Harbour")}));
    // The default wins although the German chunk comes first in the file.
    EXPECT_EQ(Read(both).Text(u"Title", KYT_NS), u"Harbour");
    ASSERT_EQ(Write(both, ItemWith({{u"Title", u"Pier"}})), S_OK);
    EXPECT_THAT(ReadFile(both), HasSubstr(international("de", "Hafen") + international("", "Pier")));
    ASSERT_EQ(Write(both, ItemWith({{u"Title", u""}})), S_OK);
    EXPECT_THAT(ReadFile(both), testing::Not(HasSubstr("iTXtTitle")));
}

// The artist is stored as Latin-1 and is not part of the write. It must neither be taken for UTF-8
// nor garbled when the title is added beside it.
TEST_F(PluginTest, AWaveFileKeepsItsLatin1Texts) {
    const String path = WriteFile(u"a.wav", Wav({.artist = "Ren\xE9"}));
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
    EXPECT_EQ(Read(path).Text(u"Artist", KYT_NS), u"René");
}

TEST_F(PluginTest, ASongKeepsItsLyricsInEachLanguage) {
    const auto lyrics = [](const std::string& language, const std::string& text) {
        // The 5 in the size are the encoding byte, three letters of language and the zero that
        // ends an empty description.
        return "USLT" + BigEndian(text.size() + 5, 4) + Zeros(3) + language + Zeros(1) + text;
    };
    const std::string frames = lyrics("eng", "Good night") + lyrics("deu", "Gute Nacht");
    const String path = WriteFile(u"a.mp3", Id3Tag(4, frames) + Mp3());
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
    // Searched for as one string, so both frames have to keep their bytes, their order and their
    // place side by side.
    EXPECT_THAT(ReadFile(path), HasSubstr(frames));
}

TEST_F(PluginTest, AnOlderTagWithConvertedFramesIsNotTakenForDamaged) {
    // Version 3 spreads a date over TYER, TDAT and TIME, which version 4 has in a single frame.
    // The tag as loaded can thus have fewer frames than the bytes show, which must not look like
    // frames lost to damage. The zeros at the end are padding.
    const std::string frames = Id3Frame("TYER", "2001") + Id3Frame("TDAT", "0302") + Id3Frame("TIME", "1200") +
                               Id3Frame("TCON", "(8)") + Id3Frame("TPE1", "Ann") + Zeros(20);
    const String path = WriteFile(u"a.mp3", Id3Tag(3, frames) + Mp3());
    // The second title is written into the tag that the first write made.
    for (const char16_t* title : {u"New", u"Newer"}) {
        ASSERT_EQ(Write(path, ItemWith({{u"Title", title}})), S_OK);
        EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), title);
    }
}

TEST_F(PluginTest, ATitleIsWrittenOnlyWhereOtherMetadataSurvivesIt) {
    // In both outcomes Write succeeds and "Precious" has to be in the file still. The last
    // argument tells whether the title may get in, or has to be given up for the sake of the rest.
    const auto expectKept = [&](StringView name, const std::string& bytes, bool written) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        EXPECT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
        EXPECT_NE(ReadFile(path).find("Precious"), std::string::npos);
        EXPECT_EQ(Read(path).Has(u"Title", KYT_NS), written);
    };
    // With one of these frames in a version 3 tag, the write has to be passed over. TMOO turns up
    // again below in version 4, where it is no obstacle.
    for (const char* id : {"EQUA", "RVAD", "TRDA", "RVA2", "TDRL", "TMOO", "TPRO", "TSST"})
        expectKept(FromUtf8(id) + u".mp3", Id3Tag(3, Id3Frame(id, "Precious")) + Mp3(), false);
    // Version 2 has names of three letters, sizes of three bytes and no flags, so Id3Frame cannot
    // build its frames.
    expectKept(u"v2.mp3", Id3Tag(2, "RVA" + BigEndian(8, 3) + "Precious") + Mp3(), false);
    expectKept(u"v2 album.mp3", Id3Tag(2, "TAL" + BigEndian(9, 3) + Zeros(1) + "Precious") + Mp3(), true);
    expectKept(u"v3 unknown.mp3", Id3Tag(3, Id3Frame("XYZW", "Precious")) + Mp3(), true);
    expectKept(u"v4.mp3", Id3Tag(4, Id3Frame("TMOO", "Precious")) + Mp3(), true);
    // Sets the tag's flags at index 5, after "ID3", version and revision. 0x80 stands for
    // unsynchronisation, 0x40 for an extended header.
    const auto flagged = [](char version, char flags, const std::string& frames) {
        return Id3Tag(version, frames).replace(5, 1, 1, flags) + Mp3();
    };
    // The first is a frame whose name has characters that no frame name may have. The second is an
    // extended header of version 4: a size of 6 that counts itself, one byte of flags to follow,
    // and those flags, all off.
    const std::string damaged = Id3Frame("t?e!", "Ann"), extendedHeader = Zeros(3) + "\6\1" + Zeros(1);
    for (const char version : {3, 4}) {
        const String prefix = version == 3 ? u"v3 " : u"v4 ";
        expectKept(prefix + u"unsynchronised.mp3", flagged(version, '\x80', Id3Frame("TALB", "Precious")), true);
        expectKept(prefix + u"damaged unsynchronised.mp3",
                   flagged(version, '\x80', damaged + Id3Frame("TALB", "Precious")), false);
        expectKept(prefix + u"damaged extended.mp3", flagged(version, '\x40', damaged + Id3Frame("TALB", "Precious")),
                   false);
    }
    // A tag need not be at the very start of the file. The same rules hold for one that comes
    // after other bytes.
    expectKept(u"after junk.mp3", "junk" + Id3Tag(3, Id3Frame("TALB", "Precious")) + Mp3(), true);
    expectKept(u"damaged after junk.mp3", "junk" + Id3Tag(3, damaged + Id3Frame("TALB", "Precious")) + Mp3(), false);
    expectKept(u"v4 extended.mp3", flagged(4, '\x40', extendedHeader + Id3Frame("TALB", "Precious")), true);
    expectKept(u"v4 damaged extended.mp3", flagged(4, '\x40', extendedHeader + damaged + Id3Frame("TALB", "Precious")),
               false);

    const std::string album = Id3Frame("TALB", "Precious");
    expectKept(u"whole.wav", WavWith(Id3Tag(3, album)), true);
    expectKept(u"damaged.wav", WavWith(Id3Tag(3, Id3Frame("t?e!", "Ann") + album)), false);

    const std::string caption = IptcRecord(120, "Precious");
    expectKept(u"whole.jpg", Jpeg({.iptc = caption}), true);
    // The last record promises 500 bytes and has 9. Whatever else the block held after that could
    // not be told, so the title is not written.
    expectKept(u"damaged.jpg", Jpeg({.iptc = caption + "\x1C\2\x19" + BigEndian(500, 2) + "Cut short"}), false);
}

// The index gives the places of the further pictures relative to itself. New metadata may
// therefore go in before the index, but nothing after it may change its length.
TEST_F(PluginTest, TheFurtherPicturesOfAJpegFileStayWhereItsIndexPoints) {
    const auto app2 = [](const std::string& content) {
        // A segment's length counts its own two bytes but not the marker before them.
        return "\xFF\xE2" + BigEndian(content.size() + 2, 2) + content;
    };
    const std::string index = app2("MPF" + Zeros(13));
    // A minimal colour profile, part 1 of 1. Its size of 132 counts the 4 bytes of the size and
    // the 128 zeros.
    const std::string profile = app2("ICC_PROFILE" + Zeros(1) + "\1\1" + BigEndian(132, 4) + Zeros(128));
    for (const bool indexIsLast : {true, false}) {
        std::string bytes = Jpeg() + Jpeg();
        // Both segments go before the first quantisation table, and so into the head of the first
        // of the two pictures.
        bytes.insert(bytes.find("\xFF\xDB"), indexIsLast ? profile + index : index + profile);
        const String path = WriteFile(u"a.jpg", bytes);
        ASSERT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
        // From the index to the end of the file, nothing may differ. With the profile behind the
        // index, this is kept by not writing the title at all.
        EXPECT_TRUE(ReadFile(path).ends_with(bytes.substr(bytes.find(index)))) << indexIsLast;
        EXPECT_EQ(Read(path).Has(u"Title", KYT_NS), indexIsLast);
    }
}

// Write also changes the item it was given: afterwards it holds the values as the file has them,
// here without the outer spaces and with the genre's name in place of its number.
TEST_F(PluginTest, TheItemLearnsWhatTheFormatMadeOfAValue) {
    const Item item = ItemWith({{u"Title", u" Song "}, {u"Genre", u"8"}});
    ASSERT_EQ(Write(WriteFile(u"a.mp3", Mp3()), item), S_OK);
    EXPECT_THAT(Listing(item), ElementsAre("Title=Song", "Genre=Jazz"));
}

TEST_F(PluginTest, LeavesAloneWhatWritingWouldHarm) {
    std::string badXmp = Jpeg({.title = "Old"});
    // Four characters replace four, so the XMP is no longer well-formed while the sizes around it
    // remain right.
    badXmp.replace(badXmp.find("</dc:title>"), 4, "<<<<");
    std::string fragmented = Mp4({.title = "Old"});
    // Turns the user data into the box that announces fragments, whose positions are not in the
    // chunk tables. The name has the same length, so nothing moves.
    fragmented.replace(fragmented.find("udta"), 4, "mvex");
    std::string miscounted = Mp4({.title = "Old"});
    // The table now claims as many entries as 32 bits can count, far more than the box has room
    // for.
    miscounted.replace(miscounted.find("stco") + 8, 4, "\xFF\xFF\xFF\xFF");
    std::string unsized = Mp4({.title = "Old"});  // Its movie goes on to the end of the file.
    unsized.replace(unsized.find("moov") - 4, 4, Zeros(4));
    std::string longSized = Mp4();  // Its movie, which has no user data, has a size of 64 bits.
    // Both positions are taken before anything is replaced, and are good only as long as no bytes
    // are put in before them.
    const std::size_t movie = longSized.find("moov") - 4, offsets = longSized.find("stco") + 12;
    std::size_t movieSize = 0, firstOffset = 0;
    for (const unsigned char byte : longSized.substr(movie, 4)) movieSize = movieSize << 8 | byte;
    for (const unsigned char byte : longSized.substr(offsets, 4)) firstOffset = firstOffset << 8 | byte;
    // The header is about to grow by 8 bytes, which moves the frames by as much. The offset has to
    // be changed first, since growing the header moves the table too.
    longSized.replace(offsets, 4, BigEndian(firstOffset + 8, 4));
    // A size of 1 says that the real one follows the type in 64 bits. The 8 bytes of size and type
    // become 16, and the size counts the 8 new ones.
    longSized.replace(movie, 8, BigEndian(1, 4) + "moov" + BigEndian(movieSize + 8, 8));
    std::string badFrame = Mp3({.title = "Old", .artist = "Ann", .album = "Behind the damage"});
    // The artist's frame is damaged while the album stands behind it, so a tag written from the
    // frames before the damage would lose the album.
    badFrame.replace(badFrame.find("TPE1"), 4, "t?e!");

    // Files that are damaged, laid out in a way that a write cannot keep up with, or of a format
    // that takes no texts. For each of them Write reports success and changes no byte.
    for (const auto& [name, bytes] : {SampleFile{u"pages.tif", Tiff(4, 4, 6)},
                                      {u"bad xmp.jpg", badXmp},
                                      {u"fragmented.mp4", fragmented},
                                      {u"miscounted.mp4", miscounted},
                                      {u"unsized.mp4", unsized},
                                      {u"long-sized.mp4", longSized},
                                      {u"bad frame.mp3", badFrame},
                                      {u"text.mp3", "No song at all"},
                                      {u"a.gif", Gif()},
                                      {u"a.avi", "RIFF....AVI "}}) {
        const String path = WriteFile(name, bytes);
        EXPECT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
        EXPECT_EQ(ReadFile(path), bytes) << ToUtf8(name);
    }
}

// TagLib looks for an old tag 128 bytes before the end, and must not take other bytes of a shorter file for it.
TEST_F(PluginTest, ASongShorterThanAnOldTagKeepsAllThatFollowsItsTag) {
    // The file has 24 bytes of tag and 38 of this, 62 in all, so 128 bytes before its end is
    // before its start. The "TAG" in here is a bait for a search that gets this wrong.
    const std::string rest = "0123456789TAG, and all that follows it";
    const String path = WriteFile(u"short.mp3", Id3Tag(4, Id3Frame("TIT2", "Old")) + rest);
    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"New"}})), S_OK);
    EXPECT_TRUE(ReadFile(path).ends_with(rest));
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"New");
}

TEST_F(PluginTest, AFailureLeavesTheFileWhole) {
    const Item item = ItemWith({{u"Title", String(3000, u'x')}});
    for (const auto& [name, bytes] : WritableSamples()) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        // The first limit is reached halfway through the old content. The second leaves room for
        // that content but not for the 3000 characters that come on top.
        for (const std::size_t room : {bytes.size() / 2, bytes.size() + 10}) {
            // The comma keeps the FullDisk object alive until Write has returned and ends it with
            // the statement, so the checks and the next round run without the limit.
            const HRESULT result = (FullDisk(room), Write(path, item));
            EXPECT_EQ(result, HRESULT_FROM_WIN32(112));
        }
        // Comes after the rounds with a full disk, which need a file that may be written.
        fs::permissions(ToUtf8(path), fs::perms::owner_read);
        EXPECT_EQ(Write(path, item), E_ACCESSDENIED);
        // Holds for the three failed writes together: had one of them changed the file, it would
        // show here.
        EXPECT_EQ(ReadFile(path), bytes);
    }
    // No failed write may leave its half-finished copy in the folder.
    EXPECT_EQ(FilesBelow(u"").size(), WritableSamples().size());
}

TEST_F(PluginTest, ATextTooLongForTheFormatIsAnError) {
    // Each format at both sides of its limit. The limits come from sizes kept in 16 bits: in a WMA
    // file, at two bytes a character, 40,000 characters need 80,000 bytes, more than the 65,535
    // that such a size can tell.
    const struct {
        const char16_t* name;
        std::string bytes;
        const char16_t* property;
        std::size_t fits;  // Characters.
        std::size_t tooMany;
    } cases[] = {
        {u"a.jpg", Jpeg(), u"Description", 60'000, 70'000},
        {u"a.wma", Wma({.title = "Old", .artist = "Ann"}), u"Title", 32'766, 40'000},
        {u"a.wmv", Wma(), u"Comment", 32'766, 40'000},
        // QuickTime's title in the user data, in UTF-8 after its size in 16 bits.
        {u"a.mp4", Mp4({.userData = BigEndian(17, 4) + "\xA9nam" + BigEndian(5, 2) + "\x15\xC7" + "Hafen"}), u"Title",
         65'535, 65'536},
    };
    for (const auto& [name, bytes, property, fits, tooMany] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        const String path = WriteFile(name, bytes);
        // The text that is too long goes first, so that the file can be compared with its original
        // bytes before a good write changes it.
        EXPECT_EQ(Write(path, ItemWith({{property, String(tooMany, u'x')}})), E_INVALIDARG);
        EXPECT_EQ(ReadFile(path), bytes);
        EXPECT_EQ(Write(path, ItemWith({{property, String(fits, u'x')}})), S_OK);
        EXPECT_EQ(Read(path).Text(property, KYT_NS), String(fits, u'x'));
    }
}

// Bytes in which no run of four repeats: each block of four holds its own number.
std::string Counting(std::size_t size) {
    std::string bytes;
    for (std::uint32_t block = 0; bytes.size() < size; ++block) bytes += BigEndian(block, 4);
    // The last block is cut where size is not a multiple of four.
    return bytes.substr(0, size);
}

TEST_F(PluginTest, AJpegFileKeepsItsPixelsAndAllAfterThemByteForByte) {
    // The odd 5 bytes at the end keep the length from being a whole number of copying blocks, so a
    // last, partial block has to be copied as well.
    const std::string bytes = Jpeg({.width = 1024, .height = 1024, .title = "Old"}) + Counting((3 << 20) + 5);
    // From the marker that starts the scan, that is, the compressed pixels and the bytes appended
    // after them.
    const std::string pixels = bytes.substr(bytes.find("\xFF\xDA"));
    const String path = WriteFile(u"a.jpg", bytes);
    // A title too long for the room that the head keeps for new texts moves all after the head; others move nothing.
    const struct {
        String title;
        bool headGrows;
    } writes[] = {{String(5000, u'x'), true}, {u"Short", false}, {u"A title that is longer than the last", false}};
    std::size_t size = bytes.size();
    for (const auto& [title, headGrows] : writes) {
        ASSERT_EQ(Write(path, ItemWith({{u"Title", title}})), S_OK);
        const std::string written = ReadFile(path);
        EXPECT_TRUE(written.ends_with(pixels));
        // The size has to stay the same exactly when the head does not grow: a shorter text leaves
        // its room in the head for later ones, and the last title fits into it.
        EXPECT_EQ(written.size() == size, !headGrows);
        EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), title);
        // The next write is measured against this file, not against the original.
        size = written.size();
    }
}

TEST_F(PluginTest, AJpegWriteTakesNoMoreMemoryForALargerFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "The sanitizers keep freed memory from use for a while, so any work takes more.";
#endif
    // The file is twice as large as the memory granted, so a write that loads it whole cannot
    // succeed.
    constexpr std::size_t Large = 32 << 20, Room = 16 << 20;
    const std::string pixels = Jpeg({.title = "Old"}) + Counting(Large);
    const String path = WriteFile(u"a.jpg", pixels);
    for (const char16_t* title : {u"A title that makes the head grow", u"And one that is shorter"}) {
        // As with FullDisk, the limit ends with this statement and does not bear on the Read
        // below.
        const HRESULT result = (ScarceMemory(Room), Write(path, ItemWith({{u"Title", title}})));
        ASSERT_EQ(result, S_OK);
        EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), title);
    }
    EXPECT_TRUE(ReadFile(path).ends_with(pixels.substr(pixels.find("\xFF\xDA"))));
}

// A camera's EXIF, little-endian, whose maker note Exiv2 reads but cannot encode anew: only a write that keeps the
// camera's own bytes keeps its tags.
std::string CameraExif() {
    // The note's header, then a directory of 27 entries of 12 bytes, each with its own tag number
    // as its value. It comes to 12 + 2 + 324 + 4 = 342 bytes.
    std::string makerNote = "OLYMPUS" + Zeros(1) + "II\3" + Zeros(1) + LittleEndian(27, 2);
    for (int tag = 0x200; tag < 0x200 + 27; ++tag)
        makerNote += LittleEndian(tag, 2) + LittleEndian(3, 2) + LittleEndian(1, 4) + LittleEndian(tag, 4);
    makerNote += Zeros(4);
    // 22 letters, 9 spaces and a zero make 32 bytes; the make below has 21 and a zero. The offsets
    // further down count on these lengths.
    const std::string description = "OLYMPUS DIGITAL CAMERA" + std::string(9, ' ') + Zeros(1);
    const std::string make = "OLYMPUS IMAGING CORP." + Zeros(1);
    const auto entry = [](int tag, int type, std::size_t count, std::size_t value) {
        return LittleEndian(tag, 2) + LittleEndian(type, 2) + LittleEndian(count, 4) + LittleEndian(value, 4);
    };
    // Offsets from the start of the EXIF. The main directory begins at 8 and holds three entries,
    // so the second directory is at 50, the description at 68, the make at 100 and the note at
    // 122. A change to a text or an entry moves all that follow.
    constexpr std::size_t Photo = 8 + 2 + 3 * 12 + 4, Description = Photo + 2 + 12 + 4, Make = Description + 32,
                          Note = Make + 22;
    return "II*" + Zeros(1) + LittleEndian(8, 4) + LittleEndian(3, 2) +
           entry(0x010E, 2, description.size(), Description) + entry(0x010F, 2, make.size(), Make) +
           entry(0x8769, 4, 1, Photo) + Zeros(4) + LittleEndian(1, 2) + entry(0x927C, 7, makerNote.size(), Note) +
           Zeros(4) + description + make + makerNote;
}

TEST_F(PluginTest, AJpegFileKeepsItsCamerasMakerNote) {
    const std::string exif = CameraExif();
    std::string bytes = Jpeg();
    // The segment's length counts its own 2 bytes and the 6 of the "Exif" mark besides the EXIF
    // itself.
    bytes.insert(bytes.find("\xFF\xDB"), "\xFF\xE1" + BigEndian(exif.size() + 8, 2) + "Exif" + Zeros(2) + exif);
    const String path = WriteFile(u"camera.jpg", bytes);
    const std::size_t tags = Read(path).Count();

    ASSERT_EQ(Write(path, ItemWith({{u"Title", u"Short"}})), S_OK);
    // The title goes elsewhere, so the camera's block has to be there still, byte for byte.
    EXPECT_THAT(ReadFile(path), HasSubstr(exif));
    EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), u"Short");
    // One more than before: the title, and no tag of the camera's lost.
    EXPECT_EQ(Read(path).Count(), tags + 1);

    // A text that fits where the camera's stands changes it in place; a longer one would have the tags lost.
    ASSERT_EQ(Write(path, ItemWith({{u"Description", u"Harbour"}})), S_OK);
    EXPECT_EQ(Read(path).Text(u"Description", KYT_NS), u"Harbour");
    // The camera had filled in a description already, so replacing it adds no property. "Harbour"
    // and its zero need 8 of the 32 bytes there.
    EXPECT_EQ(Read(path).Count(), tags + 1);
    const std::string kept = ReadFile(path);
    EXPECT_THAT(
        [&] {
            // This text needs 35 bytes with its zero, 3 more than there are. Check turns the
            // failed result into an exception, so that its message can be tested.
            Check(Write(path, ItemWith({{u"Description", u"The harbour at dusk, from the pier"}})));
        },
        testing::ThrowsMessage<ComError>(testing::AllOf(
            HasSubstr("The Description cannot be written into this JPEG file"), HasSubstr("camera's tags"))));
    EXPECT_EQ(ReadFile(path), kept);
}

// Every extended attribute of a file, by name.
std::map<std::string, std::string> AttributesOf(StringView path) {
    const std::string file = ToUtf8(path);
    std::string names(XATTR_LIST_MAX, '\0'), value(XATTR_SIZE_MAX, '\0');
    // On failure listxattr returns -1, which becomes an empty list here, so a file whose
    // attributes cannot be listed gives an empty map.
    names.resize(std::max<ssize_t>(listxattr(file.c_str(), names.data(), names.size()), 0));
    std::map<std::string, std::string> attributes;
    // The names come one after another, each with a zero at its end. With "a", zero, "b", zero, at
    // goes from 0 to 2 and then to 4, the end.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
        // An attribute that cannot be read is still listed, with an empty value.
        attributes[name] = value.substr(0, std::max<ssize_t>(size, 0));
    }
    return attributes;
}

// An access list as the kernel keeps it: entries of kind, permissions and user or group.
std::string AccessList(std::initializer_list<std::tuple<int, int, std::uint32_t>> entries) {
    // The list starts with its version, then has 8 bytes for each entry, so five entries make 44
    // bytes.
    std::string list = LittleEndian(2, 4);
    for (const auto& [kind, permissions, id] : entries)
        list += LittleEndian(kind, 2) + LittleEndian(permissions, 2) + LittleEndian(id, 4);
    return list;
}

TEST_F(PluginTest, ARewriteKeepsTheLinkOwnerModeAndAttributes) {
    // The kernel's numbers for the kinds of entry. None fills the field for the id in entries that
    // name no particular user or group.
    constexpr std::uint32_t None = ~0u, Owner = 1, User = 2, Group = 4, Mask = 0x10, Others = 0x20;
    const String folder = MakeFolder(u"photos"), photo = WriteFile(u"photos/a.jpg", Jpeg());
    const std::string file = ToUtf8(photo);
    // Where this is not allowed, the file just keeps its owner, and the comparison below is made
    // with that one. The same goes for the attributes.
    std::ignore = chown(file.c_str(), 1234, 5678);  // Only the superuser may give a file away.
    chmod(file.c_str(), 0640);
    // Each where the file system and our rights allow; the folder's default list must not reach the file.
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"user.tags", "sea"},
             {"trusted.origin", "card"},
             {"security.label", "private"},
             {"system.posix_acl_access",
              AccessList({{Owner, 6, None}, {User, 4, 1234}, {Group, 4, None}, {Mask, 4, None}, {Others, 0, None}})}})
        std::ignore = setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0);
    // A file that is created in the folder from now on inherits this list, with rights for user
    // 99. The photo exists already and does not have it, so it could only come in through a newly
    // created replacement.
    const std::string inherited =
        AccessList({{Owner, 7, None}, {User, 7, 99}, {Group, 5, None}, {Mask, 7, None}, {Others, 5, None}});
    std::ignore = setxattr(ToUtf8(folder).c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0);
    // Taken after all the attempts above, so it holds just what this system did let us set.
    const auto attributes = AttributesOf(photo);
    struct stat before {};
    stat(file.c_str(), &before);
    const String link = MakeLink(u"link.jpg", u"photos/a.jpg");

    ASSERT_EQ(Write(link, ItemWith({{u"Title", u"New"}})), S_OK);
    // The write went through the link: it has to stay a link, and the photo behind it be the one
    // that changed.
    EXPECT_TRUE(fs::is_symlink(ToUtf8(link)));
    EXPECT_EQ(Read(photo).Text(u"Title", KYT_NS), u"New");
    struct stat after {};
    stat(file.c_str(), &after);
    // Shows that the photo really was replaced. Otherwise owner, mode and attributes would have
    // been kept without any effort, and the checks below would say nothing.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(std::tie(after.st_mode, after.st_uid, after.st_gid),
              std::tie(before.st_mode, before.st_uid, before.st_gid));
    EXPECT_EQ(AttributesOf(photo), attributes);
}

// Replacing a file under one of its names would leave the old content under the others. Write
// therefore does nothing here, and reports success.
TEST_F(PluginTest, AFileWithOtherNamesIsLeftAlone) {
    const String photo = WriteFile(u"a.jpg", Jpeg({.title = "Old"})), other = TempPath(u"other name.jpg");
    ASSERT_EQ(link(ToUtf8(photo).c_str(), ToUtf8(other).c_str()), 0);
    EXPECT_EQ(Write(photo, ItemWith({{u"Title", u"New"}})), S_OK);
    EXPECT_EQ(ReadFile(photo), Jpeg({.title = "Old"}));
    // Both names still lead to the same file, so the link between them was not broken.
    EXPECT_EQ(NodeOf(photo), NodeOf(other));
}

}  // namespace
}  // namespace vel::test
