/*
 * Builds short MP3, WAV, M4A, WMA and MP4 files in memory as byte strings, with tags taken from
 * the recording. These containers write a size before the content, so the helpers wrap from the
 * inside out, and they differ in whether that size counts the header. M4a and Mp4 describe one
 * track each and share Mp4File, which builds the movie box twice: first to learn its size, then
 * with the true place of the samples.
 */
#include "MediaFiles.h"
#include "Bytes.h"

namespace vel::test {
namespace {

using namespace std::string_literals;

// WaveFormat uses one byte for a sample, so this is also its number of bytes per second.
constexpr int SampleRate = 8000;

std::string Repeat(const std::string& bytes, int count) {
    std::string all;
    while (count-- > 0) all += bytes;
    return all;
}

// ID3 sizes have seven bits to the byte.
std::string Id3Size(std::size_t size) {
    // 200 becomes 0, 0, 1, 72, as 1 * 128 + 72. Four such bytes hold 28 bits; anything above is
    // lost.
    return {char(size >> 21 & 0x7F), char(size >> 14 & 0x7F), char(size >> 7 & 0x7F), char(size & 0x7F)};
}

std::string Id3Frame(const std::string& id, const std::string& text) {
    // The size counts the encoding byte, 3 for UTF-8, but not the frame's header. An empty text
    // gives no frame at all.
    return text.empty() ? "" : id + Id3Size(text.size() + 1) + "\0\0\3"s + text;
}

// The size leaves out both the header and the padding: three bytes of content are announced as 3
// and stored as 4.
std::string Chunk(const std::string& id, const std::string& content) {
    return id + LittleEndian(content.size(), 4) + content + Zeros(content.size() % 2);
}

std::string InfoChunk(const std::string& id, const std::string& text) {
    // The closing zero belongs to the content and is counted: "ab" has size 3.
    return text.empty() ? "" : Chunk(id, text + '\0');
}

// One channel of 8-bit samples.
std::string WaveFormat() {
    // The repeated number is first the sample rate, then the bytes per second.
    return LittleEndian(1, 2) + LittleEndian(1, 2) + Repeat(LittleEndian(SampleRate, 4), 2) + LittleEndian(1, 2) +
           LittleEndian(8, 2);
}

std::string AsfObject(const std::string& guid, const std::string& content) {
    // Unlike in Chunk, the size includes the identifier and the size field, 16 + 8 bytes.
    return guid + LittleEndian(24 + content.size(), 8) + content;
}

// An empty text still gives the two bytes of its closing zero.
std::string AsfText(const std::string& text) {
    return Utf16(text) + Zeros(2);
}

std::string Words(std::initializer_list<std::uint64_t> values) {
    std::string bytes;
    for (const std::uint64_t value : values) bytes += BigEndian(value, 4);
    return bytes;
}

std::string Box(const std::string& type, const std::string& content) {
    // The size includes the eight bytes of size and type, so an empty box says 8.
    return BigEndian(8 + content.size(), 4) + type + content;
}

std::string Handler(const std::string& type) {
    // The last zero ends an empty name.
    return Box("hdlr", Zeros(8) + type + Zeros(13));
}

std::string Mp4Tags(const Recording& recording) {
    const auto entry = [](const std::string& name, const std::string& text) {
        // The byte A9 and three letters make up the four of a box type.
        return text.empty() ? "" : Box('\xA9' + name, Box("data", Words({1, 0}) + text));
    };
    const auto movieText = [](const std::string& type, const std::string& text) {
        // The language packs three letters into five bits each, counted from a = 1: "eng" is 5,
        // 14, 7, which makes 0x15C7.
        return text.empty() ? "" : Box(type, Zeros(4) + "\x15\xC7" + text + Zeros(1));  // In English.
    };
    const std::string entries =
        entry("nam", recording.title) + entry("ART", recording.artist) + entry("alb", recording.album);
    // `userData` goes in as it is, so it must consist of whole boxes.
    const std::string content =
        (entries.empty() ? "" : Box("meta", Zeros(4) + Handler("mdir") + Box("ilst", entries))) +
        movieText("titl", recording.movieTitle) + movieText("perf", recording.moviePerformer) +
        movieText("dscp", recording.movieDescription) + recording.userData;
    return content.empty() ? "" : Box("udta", content);
}

// The one track of an MP4 file: the same sample over and over.
struct Track {
    // M4a and Mp4 fill this struct by position, so the order of the fields matters.
    std::string handler;
    std::string mediaHeader;
    std::string sampleEntry;
    std::string sample;
    unsigned samplesPerSecond = 1;
    // Stays 0 for sound, as does the height.
    unsigned width = 0;
    unsigned height = 0;
};

std::string MovieBox(const Recording& recording, const Track& track, std::size_t samplesOffset) {
    // The identity matrix in fixed point: 0x10000 is 1, but the last number has 30 fractional
    // bits, so there 1 is 0x40000000.
    const std::string matrix = Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
    // The movie counts in milliseconds, the media in units of which each sample lasts 1000. Two
    // seconds at 8 samples a second are 2000 milliseconds, or 16 samples and 16,000 units at 8000
    // a second; both must come to the same length.
    const unsigned milliseconds = recording.seconds * 1000;
    const unsigned samples = recording.seconds * track.samplesPerSecond;

    // One chunk holds the samples, so a single offset finds them. That offset takes four bytes
    // whatever its value, so the size of the box does not depend on `samplesOffset`.
    const std::string table = Box("stsd", Words({0, 1}) + track.sampleEntry) +
                              Box("stts", Words({0, 1, samples, 1000})) + Box("stsc", Words({0, 1, 1, samples, 1})) +
                              Box("stsz", Words({0, track.sample.size(), samples})) +
                              Box("stco", Words({0, 1, samplesOffset}));
    // The flag 1 says that the samples are in this same file, so no address follows.
    const std::string inThisFile = Box("dinf", Box("dref", Words({0, 1}) + Box("url ", Words({1}))));
    const std::string media = Box("mdhd", Words({0, 0, 0, track.samplesPerSecond * 1000, samples * 1000, 0x55C40000})) +
                              Handler(track.handler) + Box("minf", track.mediaHeader + inThisFile + Box("stbl", table));
    const std::string trackHeader = Box("tkhd", Words({3, 0, 0, 1, 0, milliseconds, 0, 0, 0, 0}) + matrix +
                                                    Words({track.width << 16, track.height << 16}));
    // The final 2 is the number for a next track, one above that of the track here.
    const std::string movieHeader =
        Box("mvhd", Words({0, 0, 0, 1000, milliseconds, 0x10000, 0x1000000, 0, 0}) + matrix + Zeros(24) + Words({2}));
    return Box("moov", movieHeader + Box("trak", trackHeader + Box("mdia", media)) + Mp4Tags(recording));
}

// The samples come last, so that a growing tag moves them.
std::string Mp4File(const std::string& brand, const Recording& recording, const Track& track) {
    const std::string fileType = Box("ftyp", brand + Zeros(4) + "isom");
    // The 0 is a placeholder that does not affect the size. The 8 skips the header of the "mdat"
    // box, so that the offset meets the first sample itself.
    const std::size_t samplesOffset = fileType.size() + MovieBox(recording, track, 0).size() + 8;
    return fileType + MovieBox(recording, track, samplesOffset) +
           Box("mdat", Repeat(track.sample, recording.seconds * track.samplesPerSecond));
}

}  // namespace

std::string WmaTrackNumber(const std::string& track) {
    const std::string name = AsfText("WM/TrackNumber");
    constexpr int Dword = 3;
    // The length of the name is in bytes, closing zero included. std::stoul reads the leading
    // digits, so "3/12" gives 3, and it throws when there are none.
    return LittleEndian(name.size(), 2) + name + LittleEndian(Dword, 2) + LittleEndian(4, 2) +
           LittleEndian(std::stoul(track), 4);
}

std::string Mp3(const Recording& recording) {
    const std::string frames = Id3Frame("TIT2", recording.title) + Id3Frame("TPE1", recording.artist) +
                               Id3Frame("TALB", recording.album) + Id3Frame("TCON", recording.genre) +
                               Id3Frame("TRCK", recording.track) + Id3Frame("TDRC", recording.year);
    // The size leaves out the ten bytes of the tag's own header. Without frames there is no tag,
    // and the file starts with sound.
    const std::string tag = frames.empty() ? "" : "ID3\4\0\0"s + Id3Size(frames.size()) + frames;
    // A frame has 144 bytes and lasts 36 milliseconds. Adding 35 rounds up: one second takes 1035
    // / 36 = 28 frames, or 1008 milliseconds.
    return tag + Repeat("\xFF\xFB\x18\xC0" + Zeros(140), (recording.seconds * 1000 + 35) / 36);
}

std::string Wav(const Recording& recording) {
    const std::string info =
        InfoChunk("INAM", recording.title) + InfoChunk("IART", recording.artist) + InfoChunk("IPRD", recording.album);
    // Unsigned 8-bit samples have their middle at 0x80, so this is silence.
    return Chunk("RIFF", "WAVE" + Chunk("fmt ", WaveFormat()) + (info.empty() ? "" : Chunk("LIST", "INFO" + info)) +
                             Chunk("data", std::string(recording.seconds * SampleRate, '\x80')));
}

std::string M4a(const Recording& recording) {
    // The lengths inside "esds" are written by hand: 0x11 covers 2 + 11 + 4 bytes, and 0x19 covers
    // 3 + 2 + 17 + 3. A byte added to the inner part must be counted in both.
    const std::string entry =
        Box("mp4a", Words({0, 1, 0, 0, 0x10010, 0, SampleRate << 16}) +
                        Box("esds", Zeros(4) + "\3\x19\0\1\0\4\x11\x40\x15"s + Zeros(11) + "\5\2\x15\x88\6\1\2"));
    // Eight samples of 1000 units make 8000 units a second, which agrees with SampleRate.
    return Mp4File("M4A ", recording, {"soun", Box("smhd", Zeros(8)), entry, "\x01\x18\x20\x07", 8});
}

std::string Wma(const Recording& recording) {
    const std::string headerGuid = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s;
    const std::string fileGuid = "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65"s;
    const std::string streamGuid = "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65"s;
    // This identifier and the next differ from the header's in their first byte alone.
    const std::string descriptionGuid = '\x33' + headerGuid.substr(1);
    const std::string dataGuid = '\x36' + headerGuid.substr(1);

    const std::string extendedGuid = "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50"s;

    const std::string title = AsfText(recording.title), artist = AsfText(recording.artist);
    // The duration is in units of 100 nanoseconds; LL widens the product, which outgrows 32 bits
    // within eight minutes. In the description, the eight bytes written for the artist's length
    // also set the lengths of three further texts to zero, so that length must fit in two bytes.
    std::string objects =
        AsfObject(fileGuid, Zeros(40) + LittleEndian(recording.seconds * 10'000'000LL, 8) + Zeros(32)) +
        AsfObject(streamGuid, Zeros(54) + WaveFormat() + Zeros(2)) +
        AsfObject(descriptionGuid, LittleEndian(title.size(), 2) + LittleEndian(artist.size(), 8) + title + artist);
    if (!recording.track.empty())
        objects += AsfObject(extendedGuid, LittleEndian(1, 2) + WmaTrackNumber(recording.track));
    // Must match the number of objects appended above. Title and artist have no part in it, as
    // their object is written even when both are empty.
    const int count = recording.track.empty() ? 3 : 4;
    return AsfObject(headerGuid, LittleEndian(count, 4) + "\1\2" + objects) + AsfObject(dataGuid, Zeros(26));
}

std::string Mp4(const Recording& recording) {
    constexpr int Width = 32, Height = 24;
    const std::string entry = Box("jpeg", Words({0, 1, 0, 0, 0, 0, Width << 16 | Height, 72 << 16, 72 << 16, 0}) +
                                              BigEndian(1, 2) + Zeros(32) + Words({0x18FFFF}));
    // The picture's size must agree with the sample entry and the track header, so all three use
    // the same constants.
    const std::string frame = Jpeg({.width = Width, .height = Height});
    // One frame a second, each a whole JPEG file.
    return Mp4File("mp42", recording, {"vide", Box("vmhd", Words({1, 0, 0})), entry, frame, 1, Width, Height});
}

}  // namespace vel::test
