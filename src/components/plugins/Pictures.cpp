#include "Pictures.h"

#include "ExifProperties.h"
#include "MediaStream.h"
#include "PngChunks.h"
#include "TiffStrips.h"
#include "WriteBounds.h"
#include "text/Utf16.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Exiv2 0.27 takes its files as std::auto_ptr.

namespace vel {
namespace {

// A text is read from the first of its fields that has it: XMP, EXIF, IPTC, then the EXIF field that Windows writes
// in UTF-16. It is written to XMP, and to each other field only where the file has it already, so that all agree:
// growing the EXIF block moves the camera's private data, which does not always survive the move.
struct TextField {
    const char16_t* property;
    const char* xmpKey;
    Exiv2::TypeId xmpType;
    const char* exifKey;
    const char* iptcKey;     // Null where IPTC has no such field.
    const char* windowsKey;  // The same.
    const char* pngKeyword;  // Of the PNG text chunks, which are read after all others.
};

constexpr TextField TextFields[]{
    {ITEM_PROPERTY_TITLE, "Xmp.dc.title", Exiv2::langAlt, "Exif.Image.DocumentName", "Iptc.Application2.ObjectName",
     "Exif.Image.XPTitle", "Title"},
    {MEDIAITEM_PROPERTY_DESCRIPTION, "Xmp.dc.description", Exiv2::langAlt, "Exif.Image.ImageDescription",
     "Iptc.Application2.Caption", nullptr, "Description"},
    {MEDIAITEM_PROPERTY_ARTIST, "Xmp.dc.creator", Exiv2::xmpSeq, "Exif.Image.Artist", nullptr, nullptr, "Author"},
    {MEDIAITEM_PROPERTY_COPYRIGHT, "Xmp.dc.rights", Exiv2::langAlt, "Exif.Image.Copyright", nullptr, nullptr, nullptr},
    {MEDIAITEM_PROPERTY_COMMENT, "Xmp.exif.UserComment", Exiv2::langAlt, "Exif.Photo.UserComment", nullptr,
     "Exif.Image.XPComment", nullptr},
};

const std::vector<std::string>& PngKeywords() {
    static const std::vector<std::string> keywords = [] {
        std::vector<std::string> found;
        for (const TextField& field : TextFields)
            if (field.pngKeyword) found.emplace_back(field.pngKeyword);
        return found;
    }();
    return keywords;
}

constexpr char DefaultLanguage[] = "x-default";

// Exiv2 keeps the XMP namespaces that it meets in process-wide tables, which it does not guard everywhere.
std::unique_lock<std::mutex> EnterExiv2() {
    static std::mutex lock;
    std::unique_lock hold(lock);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return hold;
}

String XmpText(const Exiv2::XmpData& xmp, const char* key) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found == xmp.end() || found->count() == 0) return {};
    const auto* translations = dynamic_cast<const Exiv2::LangAltValue*>(&found->value());
    if (!translations) return FromUtf8(found->toString());
    const auto preferred = translations->value_.find(DefaultLanguage);
    return FromUtf8((preferred != translations->value_.end() ? preferred : translations->value_.begin())->second);
}

// The item holds a text in its default language; the file keeps the others. An empty text removes them all.
void SetXmpText(Exiv2::XmpData& xmp, const TextField& field, const std::string& text) {
    const Exiv2::XmpKey key(field.xmpKey);
    Exiv2::LangAltValue translations;
    if (const auto old = xmp.findKey(key); old != xmp.end()) {
        if (const auto* held = dynamic_cast<const Exiv2::LangAltValue*>(&old->value()))
            translations.value_ = held->value_;
        xmp.erase(old);
    }
    if (text.empty()) return;

    if (field.xmpType == Exiv2::langAlt) {
        translations.value_[DefaultLanguage] = text;  // Its read() would take a leading lang="..." for syntax.
        xmp.add(key, &translations);
    } else {
        Exiv2::XmpArrayValue value(field.xmpType);
        value.read(text);
        xmp.add(key, &value);
    }
}

// True when the EXIF changed.
bool UpdateExifText(Exiv2::ExifData& exif, const TextField& field, const std::string& text) {
    if (ExifText(exif, field.exifKey).empty()) return false;
    const Exiv2::ExifKey key(field.exifKey);
    const auto tag = exif.findKey(key);
    if (text.empty()) {
        exif.erase(tag);
    } else if (key.defaultTypeId() == Exiv2::comment) {
        *tag = Exiv2::CommentValue("charset=Unicode " + text);
    } else {
        *tag = Exiv2::AsciiValue(text);
    }
    return true;
}

// IPTC names the encoding of its texts in a dataset of its own. Without one, they are Latin-1, unless all of them that
// go beyond ASCII read as UTF-8, as some programs write them.
constexpr char IptcCharsetKey[] = "Iptc.Envelope.CharacterSet";
constexpr std::string_view IptcUtf8 = "\x1B%G";

bool HoldsUtf8(const Exiv2::IptcData& iptc) {
    if (const auto charset = iptc.findKey(Exiv2::IptcKey(IptcCharsetKey)); charset != iptc.end())
        return charset->toString() == IptcUtf8;
    bool beyondAscii = false;
    for (const Exiv2::Iptcdatum& datum : iptc) {
        if (datum.typeId() != Exiv2::string) continue;
        const std::string text = datum.toString();
        if (ToUtf8(FromUtf8(text)) != text) return false;
        beyondAscii |= std::ranges::any_of(text, [](char byte) { return std::uint8_t(byte) >= 0x80; });
    }
    return beyondAscii;
}

String IptcText(const Exiv2::IptcData& iptc, const char* key) {
    if (!key) return {};
    const auto found = iptc.findKey(Exiv2::IptcKey(key));
    if (found == iptc.end()) return {};
    const std::string text = found->toString();
    return String(Unpadded(HoldsUtf8(iptc) ? FromUtf8(text) : FromLatin1(text)));
}

// Names UTF-8 as the encoding, and gives each text that encoding.
void ConvertToUtf8(Exiv2::IptcData& iptc) {
    for (Exiv2::Iptcdatum& datum : iptc) {
        if (datum.typeId() == Exiv2::string) datum.setValue(ToUtf8(FromLatin1(datum.toString())));
    }
    iptc[IptcCharsetKey] = std::string(IptcUtf8);
}

// A text keeps the record's encoding. One that Latin-1 cannot hold turns a record in Latin-1 into UTF-8.
void UpdateIptcText(Exiv2::IptcData& iptc, const char* key, const String& text) {
    if (IptcText(iptc, key).empty()) return;
    if (!HoldsUtf8(iptc) && !IsLatin1(text)) ConvertToUtf8(iptc);
    const auto found = iptc.findKey(Exiv2::IptcKey(key));
    if (text.empty()) {
        iptc.erase(found);
    } else {
        found->setValue(HoldsUtf8(iptc) ? ToUtf8(text) : ToLatin1(text));
    }
}

// Windows keeps these texts in UTF-16, little-endian, as bytes.
String WindowsText(const Exiv2::ExifData& exif, const char* key) {
    if (!key) return {};
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end()) return {};
    std::string bytes(found->size(), '\0');
    found->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::invalidByteOrder);
    return String(Unpadded(FromUtf16(bytes, /*bigEndian=*/false)));
}

// True when the EXIF changed.
bool UpdateWindowsText(Exiv2::ExifData& exif, const char* key, const std::string& text) {
    if (WindowsText(exif, key).empty()) return false;
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (text.empty()) {
        exif.erase(found);
        return true;
    }
    std::string bytes;
    for (const char16_t character : FromUtf8(text) + u'\0') bytes += {char(character & 0xFF), char(character >> 8)};
    const Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()),
                                 Exiv2::invalidByteOrder, Exiv2::unsignedByte);
    found->setValue(&value);
    return true;
}

// The first of the field's places that has a text.
String TextOf(Exiv2::Image& image, const TextField& field) {
    for (String text : {XmpText(image.xmpData(), field.xmpKey), ExifText(image.exifData(), field.exifKey),
                        IptcText(image.iptcData(), field.iptcKey), WindowsText(image.exifData(), field.windowsKey)}) {
        if (!Unpadded(text).empty()) return text;
    }
    return {};
}

// Exiv2 writes back only what it has understood, and of a TIFF file it understands just the first few pictures.
bool SurvivesWriting(Exiv2::Image& image) {
    Exiv2::XmpData xmp;
    if (!image.xmpPacket().empty() && Exiv2::XmpParser::decode(xmp, image.xmpPacket()) != 0) return false;
    if (image.imageType() != Exiv2::ImageType::tiff) {
        return image.imageType() == Exiv2::ImageType::jpeg || image.imageType() == Exiv2::ImageType::png;
    }
    return std::ranges::none_of(image.exifData(), [](const Exiv2::Exifdatum& tag) {
        return tag.groupName() == "Thumbnail" || tag.groupName().starts_with("SubImage");
    });
}

// A picture's rating, from no stars to five, is held by EXIF and by XMP, each in stars and as the percentage that
// Windows keeps. It is read from EXIF, and written like a text: in stars to XMP, and to each other form only where the
// file has it already.
constexpr char XmpRatingKey[] = "Xmp.xmp.Rating", XmpRatingPercentKey[] = "Xmp.MicrosoftPhoto.Rating",
               ExifRatingKey[] = "Exif.Image.Rating", ExifRatingPercentKey[] = "Exif.Image.RatingPercent";
constexpr int HighestRating = 5;

void AddXmpRating(Metadata& metadata, const Exiv2::XmpData& xmp) {
    const std::string text = ToUtf8(XmpText(xmp, XmpRatingKey));
    double rating = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rating);
    if (error == std::errc() && end == text.data() + text.size() && std::abs(rating) <= HighestRating)
        metadata.Add(MEDIAITEM_PROPERTY_RATING, std::int32_t(std::lround(rating)));
}

void AddEmbeddedProperties(Metadata& metadata, Exiv2::Image& image) {
    for (const TextField& field : TextFields) metadata.AddText(field.property, TextOf(image, field));
    AddExifProperties(metadata, image.exifData());
    if (!metadata.Value(MEDIAITEM_PROPERTY_RATING)) AddXmpRating(metadata, image.xmpData());
    if (!SurvivesWriting(image)) return;
    for (const TextField& field : TextFields) metadata.writable.push_back(field.property);
    metadata.writable.push_back(MEDIAITEM_PROPERTY_RATING);
}

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct JpegSegment {
    std::uint64_t marker;
    std::uint64_t content;  // Where it begins.
};

constexpr unsigned StartOfImage = 0xFFD8, StartOfScan = 0xFFDA;

// Those before the pixels, and last the first scan's header where they end at one. None for what is no JPEG file.
std::vector<JpegSegment> JpegSegments(MediaStream& file) {
    constexpr unsigned LowestMarker = 0xFFC0, Fill = 0xFFFF;
    std::vector<JpegSegment> segments;
    if (file.NumberAt(0, 2) != StartOfImage) return segments;
    for (std::uint64_t at = 2;;) {
        const auto marker = file.NumberAt(at, 2);
        if (marker == StartOfScan) segments.push_back({marker, at + 4});
        if (marker < LowestMarker || marker == StartOfScan) return segments;
        if (marker != Fill) segments.push_back({marker, at + 4});
        at += marker == Fill ? 1 : 2 + file.NumberAt(at + 2, 2);
    }
}

// A JPEG file keeps all its metadata in its head, the segments before its first scan. Exiv2 is handed the head and
// the scan's marker, which ends its search, and it copies that marker as it copies all that follows a head.
constexpr std::uint64_t StartOfScanSize = 2;

// The bytes of the file that a write replaces: all of them, but of a JPEG file only its head, where a scan ends it.
std::uint64_t RewrittenPart(MediaStream& file) {
    const auto segments = JpegSegments(file);
    if (segments.empty() || segments.back().marker != StartOfScan) return file.Size();
    return segments.back().content - StartOfScanSize - 2;  // Less its length, too.
}

// Exiv2 gives up at a damaged EXIF segment, and the frame header comes after that. Zero for what is no JPEG file.
PixelSize SizeInJpegFrame(const String& path) {
    constexpr unsigned LastFrame = 0xFFC3;
    MediaStream file(path);
    for (const auto [marker, content] : JpegSegments(file)) {
        if (marker <= LastFrame) return {int(file.NumberAt(content + 3, 2)), int(file.NumberAt(content + 1, 2))};
    }
    return {};
}

// A JPEG file may hold further pictures (a gain map, the other eye's view), which its index finds by their distance
// from itself. Exiv2 gathers the metadata at the front and the comment at the back, and does not correct the index.
bool WritingWouldSpoilPictureIndex(const String& path) {
    constexpr unsigned App0 = 0xFFE0, App2 = 0xFFE2, App13 = 0xFFED, Comment = 0xFFFE;
    MediaStream file(path);
    const auto segments = JpegSegments(file);
    const auto index = std::ranges::find_if(segments, [&](const JpegSegment& segment) {
        return segment.marker == App2 && file.ReadAt(segment.content, 3) == "MPF";
    });
    if (index == segments.end()) return false;
    return std::ranges::count(segments, Comment, &JpegSegment::marker) > 0 ||
           std::any_of(index + 1, segments.end(), [&](const JpegSegment& segment) {
               return (segment.marker >= App0 && segment.marker <= App2) || segment.marker == App13;
           });
}

// Exiv2 forgets a JPEG file's whole IPTC block if one of its entries is damaged, and writing would then erase it.
bool HasUnreadIptc(const Exiv2::Image& image, const String& path) {
    constexpr unsigned App13 = 0xFFED;
    if (!image.iptcData().empty()) return false;
    MediaStream file(path);
    return std::ranges::any_of(JpegSegments(file), [&](const JpegSegment& segment) {
        if (segment.marker != App13) return false;
        const std::string bytes = file.ReadAt(segment.content - 2, file.NumberAt(segment.content - 2, 2));
        const std::size_t block = bytes.find("8BIM\4\4");
        // The block's header, which has no name in practice, is followed by the mark that begins every entry.
        return block != std::string::npos && bytes.find('\x1C', block + 12) == block + 12;
    });
}

// Null when Exiv2 does not know the format, or knows it for a film's: a film named as a picture is no picture, and
// Exiv2's readers of films may never end on a damaged one. A FileIo, because a mere path could be taken for a URL.
std::unique_ptr<Exiv2::Image> Open(const String& path, Container container) try {
    Exiv2::BasicIo::AutoPtr file(new Exiv2::FileIo(ToUtf8(path)));
    // Exiv2's search for the format runs off the end of the smallest files, which only these two formats have.
    switch (container) {
        case Container::Gif: return Exiv2::newGifInstance(std::move(file), false);
        case Container::Bmp: return Exiv2::newBmpInstance(std::move(file), false);
        case Container::Jpeg:
        case Container::Png:
        case Container::Tiff:
        case Container::MpegAudio:
        case Container::Wave:
        case Container::Mp4:
        case Container::Asf:
        case Container::Avi:
        case Container::MpegVideo:
        case Container::Mpeg4Stream: break;
    }
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(std::move(file)).release());
    if (image && image->mimeType().starts_with("video/")) return nullptr;
    return image;
} catch (const Exiv2::AnyError&) {
    return nullptr;
}

// The bytes that Exiv2 writes anew on a write of the file: each EXIF entry's and each strip or tile of its pixels. A
// damaged file's entries, or strips, may all claim the same bytes, which Exiv2 would then write once for each.
std::uint64_t BytesWrittenAnew(const Exiv2::ExifData& exif) {
    std::uint64_t bytes = 0;
    for (const Exiv2::Exifdatum& entry : exif) {
        bytes += entry.size();
        if (entry.tagName() != "StripByteCounts" && entry.tagName() != "TileByteCounts") continue;
        for (long piece = 0; piece < entry.count(); ++piece) bytes += std::max(entry.toLong(piece), 0L);
    }
    return bytes;
}

bool PixelsHoldTogether(const String& path, Container container) {
    if (container != Container::Tiff) return true;
    MediaStream file(path);
    return TiffPixelsHoldTogether(file);
}

// Zero when the container is beyond reading.
PixelSize ReadWithExiv2(Metadata& metadata, const String& path, Container container) {
    const auto hold = EnterExiv2();
    const auto image = Open(path, container);
    if (!image) return {};
    PixelSize size;
    try {
        image->readMetadata();
        size = {image->pixelWidth(), image->pixelHeight()};
        const bool losesIptc = HasUnreadIptc(*image, path);
        const bool writesTooMuch = BytesWrittenAnew(image->exifData()) > WorkOfRewriting(image->io().size(), {});
        AddEmbeddedProperties(metadata, *image);
        if (losesIptc || writesTooMuch || !PixelsHoldTogether(path, container)) metadata.writable.clear();
    } catch (const std::exception&) {
        // Damaged metadata only yields fewer properties. A PNG file has told its size by now.
        if (image->imageType() == Exiv2::ImageType::png) size = {image->pixelWidth(), image->pixelHeight()};
    }
    return size;
}

// Nothing for no rating.
std::optional<int> RatingIn(const String& text) {
    if (text.empty()) return std::nullopt;
    const std::string digits = ToUtf8(text);
    int rating = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rating);
    if (error != std::errc() || end != digits.data() + digits.size() || rating < 0 || rating > HighestRating)
        throw ComError(E_INVALIDARG, Format(u"The %s of a picture is a whole number from 0 to %d, not %s.",
                                            MEDIAITEM_PROPERTY_RATING, HighestRating, text));
    return rating;
}

// True when the EXIF changed.
bool UpdateExifNumber(Exiv2::ExifData& exif, const char* key, std::optional<int> number) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end()) return false;
    if (number) {
        found->setValue(std::to_string(*number));
    } else {
        exif.erase(found);
    }
    return true;
}

// True when the EXIF changed.
bool SetRating(Exiv2::Image& image, const String& text) {
    // As the percentages that Windows gives the stars.
    constexpr int Percentages[HighestRating + 1]{0, 1, 25, 50, 75, 99};
    const std::optional<int> rating = RatingIn(text);
    Exiv2::XmpData& xmp = image.xmpData();
    if (const auto old = xmp.findKey(Exiv2::XmpKey(XmpRatingKey)); old != xmp.end()) xmp.erase(old);
    if (rating) xmp[XmpRatingKey] = std::to_string(*rating);
    if (const auto old = xmp.findKey(Exiv2::XmpKey(XmpRatingPercentKey)); old != xmp.end()) {
        xmp.erase(old);
        if (rating) xmp[XmpRatingPercentKey] = std::to_string(Percentages[*rating]);
    }
    const bool exifChanged = UpdateExifNumber(image.exifData(), ExifRatingKey, rating);
    return UpdateExifNumber(image.exifData(), ExifRatingPercentKey,
                            rating ? std::optional(Percentages[*rating]) : std::nullopt) ||
           exifChanged;
}

// True when the EXIF changed.
bool SetTexts(Exiv2::Image& image, const TextChanges& changes) {
    bool exifChanged = false;
    for (const TextField& field : TextFields) {
        const auto change = changes.find(field.property);
        if (change == changes.end()) continue;
        const std::string text = ToUtf8(change->second);
        SetXmpText(image.xmpData(), field, text);
        UpdateIptcText(image.iptcData(), field.iptcKey, change->second);
        exifChanged |= UpdateExifText(image.exifData(), field, text);
        exifChanged |= UpdateWindowsText(image.exifData(), field.windowsKey, text);
    }
    if (const auto rating = changes.find(MEDIAITEM_PROPERTY_RATING); rating != changes.end())
        exifChanged |= SetRating(image, rating->second);
    if (std::string packet; Exiv2::XmpParser::encode(packet, image.xmpData()) != 0) {
        throw std::runtime_error("The picture's XMP metadata cannot be written.");
    }
    return exifChanged;
}

// A JPEG file holds its XMP, and its EXIF, in a segment of at most 65,535 bytes.
constexpr std::size_t JpegXmpRoom = 65'535 - 2 - 29, JpegExifRoom = 65'535 - 2 - 6;  // Less a length and signature.

// The EXIF as Exiv2 writes it over the file's former EXIF, which alone keeps a maker note as its camera wrote it.
std::string EncodedExif(const Exiv2::ExifData& exif, std::string former) {
    auto* data = reinterpret_cast<Exiv2::byte*>(former.data());
    const auto size = std::uint32_t(former.size());
    Exiv2::ExifData unused;
    const Exiv2::ByteOrder order = former.empty() ? Exiv2::littleEndian : Exiv2::ExifParser::decode(unused, data, size);
    Exiv2::Blob encoded;
    // Where nothing needs to move, Exiv2 changes the former bytes in place.
    if (Exiv2::ExifParser::encode(encoded, data, size, order, exif) == Exiv2::wmNonIntrusive) return former;
    return {encoded.begin(), encoded.end()};
}

// The EXIF of a JPEG file, after its signature, from the segment that Exiv2 reads; empty when it has none.
std::string JpegExif(const String& path) {
    constexpr unsigned App1 = 0xFFE1;
    constexpr std::string_view Signature("Exif\0\0", 6);
    MediaStream file(path);
    for (const auto [marker, content] : JpegSegments(file)) {
        const std::uint64_t length = file.NumberAt(content - 2, 2);
        if (marker != App1 || length < 2 + Signature.size() || file.ReadAt(content, Signature.size()) != Signature)
            continue;
        return file.ReadAt(content + Signature.size(), length - 2 - Signature.size());
    }
    return {};
}

// Whether all of it fits into a JPEG segment. Exiv2 would drop its largest tags, and the thumbnail, to make it fit.
bool FitsIntoJpeg(const Exiv2::ExifData& exif, const std::string& former) {
    const std::string encoded = EncodedExif(exif, former);
    Exiv2::ExifData kept;
    Exiv2::ExifParser::decode(kept, reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                              std::uint32_t(encoded.size()));
    return kept.count() >= exif.count();
}

// Exiv2 would fail to write too much XMP, but only once it is at work; this names the text that is too long.
// Whether the new texts could take the former EXIF past its room, as against a part that Exiv2 cannot encode anew.
bool MayOutgrowJpeg(const std::string& former, const TextChanges& changes) {
    // Up to three bytes a character in an EXIF field, and two in its twin of Windows, with their entries.
    constexpr std::size_t BytesPerCharacter = 5, Entries = 2 * 14;
    std::size_t size = former.size();
    for (const auto& change : changes) size += change.second.size() * BytesPerCharacter + Entries;
    return size > JpegExifRoom;
}

// Their names, as a list to read.
String NamesOf(const TextChanges& changes) {
    String names;
    for (const auto& change : changes) names += (names.empty() ? u"" : u", ") + String(change.first);
    return names;
}

void CheckFitsIntoJpeg(const Exiv2::Image& image, const String& path, const TextChanges& changes) {
    std::string packet;
    Exiv2::XmpParser::encode(packet, image.xmpData(),
                             Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting);
    const bool xmpFits = packet.size() <= JpegXmpRoom;
    const std::string former = JpegExif(path);
    if (xmpFits && (image.exifData().empty() || FitsIntoJpeg(image.exifData(), former))) return;
    if (xmpFits && !MayOutgrowJpeg(former, changes)) {
        throw ComError(E_INVALIDARG, Format(u"The %s cannot be written into this JPEG file: its EXIF metadata would "
                                            u"have to be written anew, which would lose some of its camera's tags.",
                                            NamesOf(changes)));
    }

    const auto longest = std::ranges::max_element(changes, {}, [](const auto& change) { return change.second.size(); });
    throw ComError(E_INVALIDARG,
                   Format(u"The %s is too long for a JPEG file, which holds at most %d bytes of %s metadata.",
                          longest->first, xmpFits ? JpegExifRoom : JpegXmpRoom, xmpFits ? u"EXIF" : u"XMP"));
}

// Exiv2 leaves room in a JPEG file's XMP packet for the next write: spaces before the packet's end. Taking some of
// them, or adding more, lets a new head keep the size of the old, so that nothing after it has to move. The head as it
// is where its XMP cannot make up the difference.
std::string WithSizeKept(std::string head, std::size_t size) {
    constexpr std::size_t LargestSegment = 65'535;
    constexpr std::string_view XmpSegment("\xFF\xE1", 2), XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29),
        PacketEnd("<?xpacket end=");
    const std::size_t signature = head.find(XmpSignature);
    if (signature == std::string::npos || signature < 4 || head.compare(signature - 4, 2, XmpSegment) != 0) return head;
    const std::size_t length = FromBigEndian(std::string_view(head).substr(signature - 2, 2));
    const std::size_t packetEnd = std::string_view(head).substr(signature, length - 2).rfind(PacketEnd);
    if (length < 2 + XmpSignature.size() || packetEnd == std::string::npos) return head;
    const std::size_t end = signature + packetEnd;
    const std::size_t room = end - (head.find_last_not_of(' ', end - 1) + 1);

    const std::size_t written = head.size();
    if (written > size && written - size <= room) {
        head.erase(end - (written - size), written - size);
    } else if (written < size && length + (size - written) <= LargestSegment) {
        head.insert(end, size - written, ' ');
    } else {
        return head;
    }
    head.replace(signature - 2, 2, BigEndian(length + size - written, 2));
    return head;
}

// The content of a PNG file's eXIf chunk; nothing when it has none.
std::optional<std::string> PngExif(std::string_view file) {
    const auto chunks = PngChunks(file);
    const auto found = std::ranges::find(chunks, "eXIf", &PngChunk::type);
    return found == chunks.end() ? std::nullopt : std::optional<std::string>(found->content);
}

bool PngHasPixels(const String& path) {
    MediaStream file(path);
    return HasPixelsBeforeEnd(file);
}

// Where XMP and EXIF say nothing, a PNG file's text chunks may. One that cannot be read cannot be kept in agreement,
// so such a file is not written.
void AddPngTexts(Metadata& metadata, const String& path) {
    MediaStream file(path);
    const PngTexts found = ReadPngTexts(file, PngKeywords());
    for (const TextField& field : TextFields) {
        const auto text = field.pngKeyword ? found.texts.find(field.pngKeyword) : found.texts.end();
        if (text != found.texts.end() && metadata.Text(field.property).empty())
            metadata.AddText(field.property, text->second);
    }
    if (found.damaged) metadata.writable.clear();
}

// Exiv2 would move the EXIF into a text chunk of its own kind, where a reader that follows the standard does not look,
// drop the Description chunk for a compressed one of its own, and leave the other text chunks as they were.
PngRewrite PngRewriteFor(const TextChanges& changes) {
    PngRewrite rewrite{PngKeywords(), {}, {}};
    for (const TextField& field : TextFields) {
        const auto change = changes.find(field.property);
        if (field.pngKeyword && change != changes.end()) rewrite.texts[field.pngKeyword] = ToUtf8(change->second);
    }
    return rewrite;
}

}  // namespace

Metadata ReadPicture(const String& path, Container container) {
    Metadata metadata;
    PixelSize size = ReadWithExiv2(metadata, path, container);
    if (size.width == 0) size = SizeInJpegFrame(path);
    if (size.width == 0) return {};

    metadata.condition = Metadata::Condition::Good;
    switch (container) {
        case Container::Jpeg:
            if (WritingWouldSpoilPictureIndex(path)) metadata.writable.clear();
            break;
        case Container::Png:
            AddPngTexts(metadata, path);
            if (!PngHasPixels(path)) metadata.writable.clear();
            break;
        case Container::Tiff:
        case Container::Gif:
        case Container::Bmp:
        case Container::MpegAudio:
        case Container::Wave:
        case Container::Mp4:
        case Container::Asf:
        case Container::Avi:
        case Container::MpegVideo:
        case Container::Mpeg4Stream: break;
    }
    metadata.AddCount(MEDIAITEM_PROPERTY_WIDTH, size.width);
    metadata.AddCount(MEDIAITEM_PROPERTY_HEIGHT, size.height);
    return metadata;
}

// In memory, since Exiv2 does not notice every failure to write a file. Of a JPEG file, only the head is rewritten.
void WritePicture(const String& path, const TextChanges& changes) {
    MediaStream file(path, MediaStream::Access::ReadWrite);
    const std::uint64_t rewritten = RewrittenPart(file);
    const std::string bytes = file.ReadAt(0, rewritten + StartOfScanSize);
    const std::string_view unchanged = std::string_view(bytes).substr(rewritten);
    const std::optional<std::string> pngExif = PngExif(bytes);

    const auto hold = EnterExiv2();
    const std::unique_ptr<Exiv2::Image> image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
    image->readMetadata();
    const bool exifChanged = SetTexts(*image, changes);
    const bool jpeg = image->imageType() == Exiv2::ImageType::jpeg;
    if (jpeg) CheckFitsIntoJpeg(*image, path, changes);
    const bool png = image->imageType() == Exiv2::ImageType::png;
    PngRewrite rewrite = png ? PngRewriteFor(changes) : PngRewrite();
    if (pngExif) {
        rewrite.exif = exifChanged ? EncodedExif(image->exifData(), *pngExif) : *pngExif;
        image->exifData().clear();
    }
    if (png) image->clearComment();
    image->writeMetadata();
    std::string_view written(reinterpret_cast<const char*>(image->io().mmap()), image->io().size());
    if (!written.ends_with(unchanged)) throw std::runtime_error("The picture's metadata cannot be written.");
    written.remove_suffix(unchanged.size());
    if (png) {
        file.Splice(0, rewritten, RewrittenPng(bytes, written, rewrite));
    } else {
        file.Splice(0, rewritten, jpeg ? WithSizeKept(std::string(written), rewritten) : std::string(written));
    }
}

}  // namespace vel
