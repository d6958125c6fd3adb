// The bytes of tiny, valid media files, for WriteFile. The item plugins refuse a file that has a media extension but
// other content. Texts are UTF-8; an empty one is left out of the file.
//
//     WriteFile(u"in/a.jpg", Jpeg({.description = "Harbour", .taken = "2021:06:05 14:30:00"}));
#pragma once

#include <optional>
#include <string>

namespace vel::test {

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
};

// A grey picture. With a make it also holds an exposure: 1/125 s at f/2.8 and ISO 200, in EXIF version 2.3.
struct Picture {
    int width = 16;
    int height = 8;
    std::string title{};    // In XMP; the rest is in EXIF.
    std::string moreXmp{};  // Further XMP properties, as elements in the namespaces "dc" and "rdf".
    std::string description{};
    std::string artist{};
    std::string make{};
    std::string model{};
    std::string taken{};  // "2021:06:05 14:30:00"
    std::optional<GeoPosition> position{};
    std::string positionText{};   // North and east by this text in place of numbers, as some cameras write them.
    std::optional<int> rating{};  // In stars, and as the percentage for them.
    std::optional<int> ratingPercent{};
    std::string windowsTitle{};  // In the EXIF fields that Windows writes, in UTF-16.
    std::string windowsComment{};
    std::string iptc{};       // Records, as IptcRecord makes them.
    std::string pngChunks{};  // Further chunks of a PNG file, as PngChunk makes them, before its pixels.
};

// A chunk of a PNG file, of a type and its content, with its length and checksum.
std::string PngChunk(const std::string& typeAndContent);

// An IPTC record of the application's datasets: 5 is the object name, 120 the caption.
std::string IptcRecord(int dataset, const std::string& text);

std::string Jpeg(const Picture& picture = {});
std::string Png(const Picture& picture = {});  // EXIF in an eXIf chunk, XMP in an iTXt chunk.
std::string Tiff(int width = 16, int height = 8, int pages = 1);
std::string Bmp(int width = 16, int height = 8);
std::string Gif();  // One pixel.

// Silence, or a grey film without sound.
struct Recording {
    int seconds = 1;
    std::string title{};
    std::string artist{};
    std::string album{};       // Not in WMA.
    std::string genre{};       // MP3 only.
    std::string track{};       // MP3, and WMA as a number.
    std::string year{};        // MP3 only.
    std::string movieTitle{};  // MP4 only, in the 3GPP boxes "titl", "perf" and "dscp" of the movie's user data.
    std::string moviePerformer{};
    std::string movieDescription{};
    std::string userData{};  // MP4 only: further boxes of the movie's user data, whole.
};

std::string Mp3(const Recording& recording = {});  // 32,000 Hz at 32 kbit/s, to the next 36 ms.
std::string Wav(const Recording& recording = {});  // 8,000 Hz at 64 kbit/s.
std::string M4a(const Recording& recording = {});  // 8,000 Hz.
std::string Wma(const Recording& recording = {});  // 8,000 Hz. Headers only: it cannot be played.
std::string Mp4(const Recording& recording = {});  // 32 by 24 pixels.
// The descriptor of a WMA file's track number, as it holds it: a 32-bit number.
std::string WmaTrackNumber(const std::string& track);

}  // namespace vel::test
