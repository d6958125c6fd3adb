/*
 * Builds media files in memory, writes them to temporary paths and compares what the plugins read
 * and how they judge the files with fixed lists. Validation tells three cases apart: valid,
 * corrupt for content that does not fit, and unavailable where there is no file to read. Reading
 * is more lenient, since a corrupt file still yields its type, and only an absent one makes it
 * throw. The last tests damage files at random and use one factory from several threads.
 */
#include "Bytes.h"
#include "PluginFixture.h"

#include <filesystem>
#include <random>
#include <thread>

namespace vel::test {
namespace {

using namespace std::string_literals;
using testing::UnorderedElementsAre;

TEST_F(PluginTest, ReadsAPhotoAndLeavesItAsItIs) {
    // The byte E4 in the description is not valid UTF-8, yet it must be read as ä, and the blanks
    // after it are dropped.
    const std::string bytes = Jpeg({.width = 40,
                                    .height = 24,
                                    .title = "Häfen",
                                    .description = "Qu\xE4y  ",
                                    .artist = "Ann",
                                    .make = "Acme",
                                    .model = "Mark 2",
                                    .taken = "2021:06:05 14:30:00",
                                    .position = GeoPosition{-33.5125, 151.25, -12}});
    // The name has characters beyond most ANSI code pages and a %s, which would go wrong if the
    // path were narrowed or used as a format.
    const String path = WriteFile(u"写真 %s.jpg", bytes);
    const auto written = std::filesystem::last_write_time(ToUtf8(path));

    EXPECT_EQ(Validate(path), EVelValidationStatus_Valid);
    const Item photo = Read(path);

    EXPECT_EQ(photo.SchemaType(), u"Image");
    EXPECT_EQ(photo.Guid(), u"");
    EXPECT_EQ(photo.Text(u"URI", KYT_NS), path);
    // The list must match exactly, so an extra property fails as well as a missing one. The one
    // time given appears under two names.
    EXPECT_THAT(
        Listing(photo),
        UnorderedElementsAre("ItemType=image/jpeg", "Width=40", "Height=24", "Title=Häfen", "Description=Quäy",
                             "Artist=Ann", "Make=Acme", "Model=Mark 2", "CaptureDate=2021-06-05 14:30:00",
                             "DateTimeOriginal=2021-06-05 14:30:00", "ExposureTime=0.008", "FNumber=2.8",
                             "ISOSpeedRatings=200", "ExifVersion=230", "lat=-33.5125", "long=151.25", "alt=-12"));
    // The listing shows values as text, where the number -12 and the string look alike, so the
    // types are checked separately.
    EXPECT_EQ(photo.Value(u"alt", GEO_WGS84_NS).vt, VT_R8);
    EXPECT_EQ(photo.Value(u"CaptureDate", KYT_NS).vt, VT_DATE);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(ToUtf8(path)), written);
}

TEST_F(PluginTest, APositionWrittenAsTextIsReadAsItsNumbersOrNotAtAll) {
    // Up to three parts count as degrees, minutes and seconds: 52/1,30/1,3600/100 is 52 + 30/60 +
    // 36/3600 = 52.51. The first case has decimal commas, which leave six parts that cannot be
    // told apart, so no position is read. A letter or a zero denominator also rules it out.
    const struct {
        std::string text;
        std::optional<double> degrees;
    } cases[]{
        {"52,00000,50,00000,34,01180", std::nullopt},
        {"52/1,30/1,3600/100", 52.51},
        {"52 30", 52.5},
        {"52.25", 52.25},
        {"N52", std::nullopt},
        {"52/0", std::nullopt},
    };
    for (const auto& c : cases) {
        const Item photo = Read(WriteFile(u"a.jpg", Jpeg({.make = "Acme", .positionText = c.text})));
        const String expected = c.degrees ? AsText(Variant(*c.degrees)) : u"";
        EXPECT_EQ(photo.Text(u"lat", GEO_WGS84_NS), expected) << c.text;
        EXPECT_EQ(photo.Text(u"long", GEO_WGS84_NS), expected) << c.text;
        // A position that is refused must not take the rest of the Exif data with it.
        EXPECT_EQ(photo.Text(u"ExifVersion", KYT_NS), u"230");
    }
}

TEST_F(PluginTest, ReadsEachFormatByItsContentFirst) {
    // All formats share these tags, but each list below holds only what its file yields. The track
    // 3/9 is read as 3, and the year alone becomes the first of January.
    const Recording tags{.seconds = 9,
                         .title = "Süß",
                         .artist = "Ann",
                         .album = "First",
                         .genre = "Jazz",
                         .track = "3/9",
                         .year = "1999"};
    // Content decides before the name: a PNG named .jpg is reported as image/png, and an M4A named
    // .mp3 as audio/mp4. The name still settles what content leaves open, as the same maker's film
    // is video/mp4 or video/3gpp2 by extension. An .avi is valid whatever it holds, and a date of
    // zeros yields no property.
    const struct {
        SampleFile file;
        StringView schemaType;
        std::vector<std::string> properties;
    } cases[] = {
        {{u"a.png", Png({.width = 5, .height = 3})}, u"Image", {"ItemType=image/png", "Width=5", "Height=3"}},
        {{u"a.bmp", Bmp(2, 1)}, u"Image", {"ItemType=image/bmp", "Width=2", "Height=1"}},
        {{u"a.gif", Gif()}, u"Image", {"ItemType=image/gif", "Width=1", "Height=1"}},
        {{u"a.tif", Tiff(5, 3)}, u"Image", {"ItemType=image/tiff", "Width=5", "Height=3", "BitsPerSample=8"}},
        {{u"png.jpg", Png({.width = 5, .height = 3})}, u"Image", {"ItemType=image/png", "Width=5", "Height=3"}},
        {{u"no clock.jpg", Jpeg({.taken = "0000:00:00 00:00:00"})},
         u"Image",
         {"ItemType=image/jpeg", "Width=16", "Height=8"}},
        {{u"a.mp3", Mp3(tags)},
         u"Audio",
         {"ItemType=audio/mpeg", "Title=Süß", "Artist=Ann", "Album=First", "Genre=Jazz", "Track=3",
          "ReleaseDate=1999-01-01 00:00:00", "Duration=9", "Bitrate=32000", "SamplingFrequency=32000"}},
        {{u"a.wav", Wav(tags)},
         u"Audio",
         {"ItemType=audio/wav", "Title=Süß", "Artist=Ann", "Album=First", "Duration=9", "Bitrate=64000",
          "SamplingFrequency=8000"}},
        {{u"m4a.mp3", M4a(tags)},
         u"Audio",
         {"ItemType=audio/mp4", "Title=Süß", "Artist=Ann", "Album=First", "Duration=9", "SamplingFrequency=8000"}},
        {{u"a.wma", Wma(tags)},
         u"Audio",
         {"ItemType=audio/x-ms-wma", "Title=Süß", "Artist=Ann", "Track=3", "Duration=9", "Bitrate=64000",
          "SamplingFrequency=8000"}},
        {{u"a.mp4", Mp4(tags)},
         u"Video",
         {"ItemType=video/mp4", "Title=Süß", "Artist=Ann", "Duration=9", "Width=32", "Height=24"}},
        {{u"trailer.3g2", Mp4() + "\0\0\0\1junk after the last box"s},
         u"Video",
         {"ItemType=video/3gpp2", "Duration=1", "Width=32", "Height=24"}},
        {{u"a.avi", "never looked into"}, u"Video", {"ItemType=video/avi"}},
    };
    for (const auto& [file, schemaType, properties] : cases) {
        SCOPED_TRACE(ToUtf8(file.name));
        const String path = WriteFile(file.name, file.bytes);
        EXPECT_EQ(Validate(path), EVelValidationStatus_Valid);
        EXPECT_EQ(Read(path).SchemaType(), schemaType);
        EXPECT_THAT(Listing(Read(path)), testing::UnorderedElementsAreArray(properties));
    }
}

TEST_F(PluginTest, OtherContentIsCorruptAndYieldsOnlyItsType) {
    for (const auto& [name, bytes] : WritableSamples()) {
        // Both an empty file and plain text are tried, since neither has a header to recognise.
        // The type can then come only from the name.
        for (const std::string& content : {""s, "These are the minutes of the meeting."s}) {
            SCOPED_TRACE(ToUtf8(name) + ' ' + content);
            const String path = WriteFile(name, content);
            EXPECT_EQ(Validate(path), EVelValidationStatus_Corrupt);
            EXPECT_THAT(Listing(Read(path)), testing::ElementsAre(testing::StartsWith("ItemType=")));
        }
    }
}

// A film is no picture, however it is named. Exiv2's reader of films does not end on this one, whose file type claims
// 2.3 GB.
TEST_F(PluginTest, AFilmNamedAsAPictureIsCorrupt) {
    // The s suffix keeps the zero bytes; as a plain literal the string would end at the first of
    // them.
    const std::string damaged =
        "\x89\x50\x4E\x47\x66\x74\x79\x70\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x04\x10\x00\x00\x00\x08"s +
        "\x08\x00\x00\x00\x00\x00\x11\x00\xEE\xFF\x00\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"s +
        "\x80\x80\x80\x01\x11\x00\xEE\xFF\x00\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"s +
        "\x80\x01\x87\x40\x01\xA4\x6E\x73\x87\x00\x00\x06\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"s;
    // The first element spells out its type, from which the type of the whole list is deduced; the
    // second can then be bare braces.
    for (const auto& [name, bytes] : {SampleFile{u"film.jpg", Mp4()}, {u"damaged.png", damaged}}) {
        const String path = WriteFile(name, bytes);
        EXPECT_EQ(Validate(path), EVelValidationStatus_Corrupt) << ToUtf8(name);
    }
}

TEST_F(PluginTest, AMissingFileIsNotCorrupt) {
    const String path = TempPath(u"gone.jpg");
    EXPECT_EQ(Validate(path), EVelValidationStatus_Unavailable);
    // A folder counts as unavailable too, even with the extension of a song.
    EXPECT_EQ(Validate(MakeFolder(u"folder.mp3")), EVelValidationStatus_Unavailable);
    EXPECT_THAT([&] { Read(path); }, testing::ThrowsMessage<ComError>(testing::HasSubstr(ToUtf8(path))));
}

TEST_F(PluginTest, DamagedMetadataInAReadablePhotoOnlyYieldsFewerProperties) {
    std::string bytes = Jpeg({.make = "Acme"});
    // MM is the byte order mark at the start of the Exif data. Overwriting it with the same number
    // of bytes spoils that data but keeps every segment's length, so the picture itself stays
    // readable and only the make is lost.
    bytes.replace(bytes.find("MM"), 2, "??");
    const String path = WriteFile(u"a.jpg", bytes);
    EXPECT_EQ(Validate(path), EVelValidationStatus_Valid);
    EXPECT_THAT(Listing(Read(path)), UnorderedElementsAre("ItemType=image/jpeg", "Width=16", "Height=8"));
}

TEST_F(PluginTest, OnlyAForcedValidationDemandsSound) {
    const std::string song = Mp3({.title = "Song"});
    const auto query = [&](const std::string& bytes, bool force) {
        const String path = WriteFile(u"a.mp3", bytes);
        EVelValidationStatus status{};
        // The forced check belongs to another interface of the same plugin object, as the call
        // behind Validate has no such flag.
        Check(PluginFor(path).As<IVelSyncQuery>()->Query(ItemWith({{u"URI", path}}).Raw(), ToVariantBool(force),
                                                         &status));
        return status;
    };
    // An MP3 frame starts with the byte FF, so cutting at the first one leaves the tag alone. This
    // holds only while the tag itself contains no such byte.
    const std::string tagOnly = song.substr(0, song.find('\xFF'));
    EXPECT_EQ(query(tagOnly, false), EVelValidationStatus_Valid);
    EXPECT_EQ(query(tagOnly, true), EVelValidationStatus_Corrupt);
    EXPECT_EQ(query(song, true), EVelValidationStatus_Valid);
}

TEST_F(PluginTest, TruncatedAndGarbledFilesAreJudgedWithoutFailing) {
    // The seed is fixed, so every run damages the files in the same way and a failure can be
    // repeated.
    std::mt19937 random(1);
    for (const auto& [name, bytes] : WritableSamples()) {
        // Damage stays within the first 800 bytes, or the whole of a smaller file. The samples
        // must not be empty, because this is also the divisor below.
        const std::size_t headers = std::min<std::size_t>(bytes.size(), 800);
        for (int round = 0; round < 60; ++round) {
            std::string damaged = bytes;
            // The remainder of the round picks the damage: 0 changes no byte and cuts the file
            // short, possibly to nothing, while 1, 2 and 3 overwrite 3, 6 and 9 bytes. Of 60
            // rounds, 15 are cuts.
            for (int i = 0; i < round % 4 * 3; ++i) damaged[random() % headers] = char(random());
            if (round % 4 == 0) damaged.resize(random() % headers);
            const String path = WriteFile(name, damaged);
            // Random damage may leave a file valid, so either judgement will do, as long as the
            // file is not reported as unavailable.
            EXPECT_NE(Validate(path), EVelValidationStatus_Unavailable);
            EXPECT_TRUE(Read(path).Has(u"ItemType", KYT_NS));
        }
    }
}

TEST_F(PluginTest, ServesSeveralThreadsAtOnce) {
    // The threads join when this vector is destroyed at the end of the test, before the fixture
    // and the factory they share.
    std::vector<std::jthread> threads;
    for (const StringView folder : {u"one/", u"two/", u"three/"}) {
        threads.emplace_back([this, folder] {
            for (const auto& [name, bytes] : WritableSamples()) {
                // Every thread has a folder of its own, so the equal file names do not collide.
                // The folder is also the title written, so a result mixed up between threads would
                // show.
                const String path = WriteFile(String(folder) + name, bytes);
                EXPECT_EQ(Write(path, ItemWith({{u"Title", folder}})), S_OK);
                EXPECT_EQ(Read(path).Text(u"Title", KYT_NS), folder);
            }
        });
    }
}

}  // namespace
}  // namespace vel::test
