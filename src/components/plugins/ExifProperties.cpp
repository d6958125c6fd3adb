/*
 * Copies the tags that Exiv2 has read from an image into properties of a Metadata. A table pairs
 * each property with a tag and the form in which to read it; AddField finds the value, picks the
 * reader for that form and adds what it yields. The position stands apart from the table, since
 * each coordinate is worked out from two tags. A tag that is absent, empty or unreadable yields
 * nothing and leaves its property out, without stopping the others. No state is kept between
 * calls.
 */
#include "ExifProperties.h"

#include <exiv2/exif.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <ranges>
#include <sstream>
#include <string_view>
#include <vector>

namespace vel {
namespace {

// Chooses the reader in AddField, and with it the type of the property: a 32-bit integer, a
// double, a text or a date.
enum class Form {
    Integer,
    Real,
    Text,
    Date,
    Digits,  // One digit to a byte: the version "0230" is 230, the components 1, 2, 3, 0 are 1230.
};

// The property is added in the default namespace of Metadata::Add, so one from another namespace,
// such as the position, cannot be a row here.
struct ExifField {
    const char16_t* property;
    const char* key;
    Form form;
};

// A tag may serve several properties, as DateTimeOriginal does. Rows are added in this order, and
// Metadata::Value finds the first of a name.
constexpr ExifField Fields[]{
    {IMAGE_PROPERTY_MAKE, "Exif.Image.Make", Form::Text},
    {IMAGE_PROPERTY_MODEL, "Exif.Image.Model", Form::Text},
    {IMAGE_PROPERTY_DATETIME, "Exif.Image.DateTime", Form::Date},
    {IMAGE_PROPERTY_ORIENTATION, "Exif.Image.Orientation", Form::Integer},
    {IMAGE_PROPERTY_XRESOLUTION, "Exif.Image.XResolution", Form::Real},
    {IMAGE_PROPERTY_YRESOLUTION, "Exif.Image.YResolution", Form::Real},
    {MEDIAITEM_PROPERTY_RESOLUTIONUNIT, "Exif.Image.ResolutionUnit", Form::Integer},
    {IMAGE_PROPERTY_SAMPLESPERPIXEL, "Exif.Image.SamplesPerPixel", Form::Integer},
    {IMAGE_PROPERTY_BITSPERSAMPLE, "Exif.Image.BitsPerSample", Form::Integer},
    {IMAGE_PROPERTY_YCBCRPOSITIONING, "Exif.Image.YCbCrPositioning", Form::Integer},
    {MEDIAITEM_PROPERTY_RATING, "Exif.Image.Rating", Form::Integer},
    {MEDIAITEM_PROPERTY_CAPTUREDATE, "Exif.Photo.DateTimeOriginal", Form::Date},
    {IMAGE_PROPERTY_DATETIMEORIGINAL, "Exif.Photo.DateTimeOriginal", Form::Date},
    {IMAGE_PROPERTY_DATETIMEDIGITIZED, "Exif.Photo.DateTimeDigitized", Form::Date},
    {IMAGE_PROPERTY_PIXELXDIMENSION, "Exif.Photo.PixelXDimension", Form::Integer},
    {IMAGE_PROPERTY_PIXELYDIMENSION, "Exif.Photo.PixelYDimension", Form::Integer},
    {IMAGE_PROPERTY_FOCALPLANERESOLUTIONUNIT, "Exif.Photo.FocalPlaneResolutionUnit", Form::Integer},
    {IMAGE_PROPERTY_FOCALPLANEXRESOLUTION, "Exif.Photo.FocalPlaneXResolution", Form::Real},
    {IMAGE_PROPERTY_FOCALPLANEYRESOLUTION, "Exif.Photo.FocalPlaneYResolution", Form::Real},
    {IMAGE_PROPERTY_EXPOSURETIME, "Exif.Photo.ExposureTime", Form::Real},
    {IMAGE_PROPERTY_EXPOSUREBIASVALUE, "Exif.Photo.ExposureBiasValue", Form::Real},
    {IMAGE_PROPERTY_EXPOSUREPROGRAM, "Exif.Photo.ExposureProgram", Form::Integer},
    {IMAGE_PROPERTY_FNUMBER, "Exif.Photo.FNumber", Form::Real},
    {IMAGE_PROPERTY_FOCALLENGTH, "Exif.Photo.FocalLength", Form::Real},
    {IMAGE_PROPERTY_FOCALLENGTHIN35MMFILM, "Exif.Photo.FocalLengthIn35mmFilm", Form::Integer},
    {IMAGE_PROPERTY_APERTUREVALUE, "Exif.Photo.ApertureValue", Form::Real},
    {IMAGE_PROPERTY_MAXAPERTURE, "Exif.Photo.MaxApertureValue", Form::Real},
    {IMAGE_PROPERTY_SHUTTERSPEEDVALUE, "Exif.Photo.ShutterSpeedValue", Form::Real},
    {IMAGE_PROPERTY_ISOSPEEDRATINGS, "Exif.Photo.ISOSpeedRatings", Form::Integer},
    {IMAGE_PROPERTY_METERINGMODE, "Exif.Photo.MeteringMode", Form::Integer},
    {IMAGE_PROPERTY_WHITEBALANCE, "Exif.Photo.WhiteBalance", Form::Integer},
    {IMAGE_PROPERTY_FLASH, "Exif.Photo.Flash", Form::Integer},
    {IMAGE_PROPERTY_COLOURSPACE, "Exif.Photo.ColorSpace", Form::Integer},
    {IMAGE_PROPERTY_RELATEDSOUNDFILE, "Exif.Photo.RelatedSoundFile", Form::Text},
    {IMAGE_PROPERTY_EXIFVERSION, "Exif.Photo.ExifVersion", Form::Digits},
    {IMAGE_PROPERTY_FLASHPIXVERSION, "Exif.Photo.FlashpixVersion", Form::Digits},
    {IMAGE_PROPERTY_COMPONENTSCONFIGURATION, "Exif.Photo.ComponentsConfiguration", Form::Digits},
    {IMAGE_PROPERTY_THUMBXRESOLUTION, "Exif.Thumbnail.XResolution", Form::Integer},
    {IMAGE_PROPERTY_THUMBYRESOLUTION, "Exif.Thumbnail.YResolution", Form::Integer},
    {IMAGE_PROPERTY_THUMBCOMPRESSION, "Exif.Thumbnail.Compression", Form::Integer},
    {IMAGE_PROPERTY_THUMBRESOLUTIONUNIT, "Exif.Thumbnail.ResolutionUnit", Form::Integer},
    {IMAGE_PROPERTY_THUMBORIENTATION, "Exif.Thumbnail.Orientation", Form::Integer},
};

// Null when the tag is absent or empty.
const Exiv2::Value* FindValue(const Exiv2::ExifData& exif, const char* key) {
    // ExifKey throws on a key that Exiv2 cannot parse, so a misspelt row in the table fails here
    // rather than being passed over.
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    // The pointer leads into `exif` and lasts no longer than the entry there. Ruling out empty
    // values lets the readers take index 0 without a further check.
    return found == exif.end() || found->count() == 0 ? nullptr : &found->value();
}

// A template because Exiv2 keeps signed and unsigned rationals as two different pair types.
template <class Rational>
std::optional<double> Quotient(const Rational& rational) {
    // Cameras write 0/0 for an unknown value; as doubles it would give NaN, and 1/0 infinity.
    if (rational.second == 0) return std::nullopt;
    // The cast comes before the division: 28/10 gives 2.8, where whole numbers would give 2.
    return double(rational.first) / rational.second;
}

// Tells the values whose elements are characters, which Number has to parse instead of taking by
// index.
bool HoldsText(const Exiv2::Value& value) {
    const Exiv2::TypeId type = value.typeId();
    return type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::comment;
}

// "2.8", "-3" or "28/10"; nothing for anything else.
std::optional<double> ParseNumber(std::string_view text) {
    // "28/10" is read as 28 and 10 and gives 2.8; "28/" fails, as its second half is empty.
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        const auto numerator = ParseNumber(text.substr(0, slash)), denominator = ParseNumber(text.substr(slash + 1));
        if (!numerator || !denominator || *denominator == 0) return std::nullopt;
        return *numerator / *denominator;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up, so "2.8mm" gives nothing rather than 2.8. The check for
    // finite numbers is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Some cameras write numbers as text, such as "52/1,50/1,3401/100" for a position. A text is read only when it is
// nothing but one to `most` numbers, apart by commas or blanks, since "52,00000,50,00000" may mean either two numbers
// or four.
std::vector<double> TextNumbers(const std::string& text, std::size_t most) {
    // The example above becomes 52, 50 and 34.01. Empty parts between commas hold no words and are
    // passed over.
    std::vector<double> numbers;
    for (const auto part : std::views::split(text, std::string_view(","))) {
        std::istringstream words(std::string(part.begin(), part.end()));
        for (std::string word; words >> word;) {
            const auto number = ParseNumber(word);
            // One bad word or one number too many discards the numbers already read: with `most`
            // at 1, "2,8" gives nothing rather than 2.
            if (!number || numbers.size() == most) return {};
            numbers.push_back(*number);
        }
    }
    return numbers;
}

// The number at the index, of a value that holds at most `most` of them. Never a character code of a text.
std::optional<double> Number(const Exiv2::Value* value, long index = 0, std::size_t most = 1) {
    // Accepts null so that callers can pass on the result of FindValue unchecked.
    if (!value) return std::nullopt;
    if (HoldsText(*value)) {
        const std::vector<double> numbers = TextNumbers(value->toString(), most);
        return std::size_t(index) < numbers.size() ? std::optional(numbers[index]) : std::nullopt;
    }
    if (index >= value->count()) return std::nullopt;
    // Rationals are taken apart here because toLong would divide them as whole numbers and lose
    // the fraction.
    if (const auto* list = dynamic_cast<const Exiv2::URationalValue*>(value)) return Quotient(list->value_[index]);
    if (const auto* list = dynamic_cast<const Exiv2::RationalValue*>(value)) return Quotient(list->value_[index]);
    return double(value->toLong(index));
}

// Reads each byte for itself, be the tag a text or not.
std::optional<double> Digits(const Exiv2::Value* value) {
    // Four digits always fit a 32-bit integer, which is what AddInteger makes of them.
    if (!value || value->count() != 4) return std::nullopt;
    double number = 0;
    // The remainder by 16 turns the characters "0" to "9", codes 48 to 57, into 0 to 9 and leaves
    // the bytes 0 to 9 as they are. For "0230" the number goes 0, 2, 23, 230.
    for (long index = 0; index < 4; ++index) number = number * 10 + int(value->toLong(index)) % 16;
    return number;
}

// Drops any fraction, so a thumbnail resolution of 72.5 becomes 72.
void AddInteger(Metadata& metadata, StringView property, std::optional<double> number) {
    // Converting a double beyond the range of the integer is undefined, so such a number is left
    // out: an unsigned 4294967295 adds no property.
    if (number && std::abs(*number) <= std::numeric_limits<std::int32_t>::max()) {
        metadata.Add(property, std::int32_t(*number));
    }
}

// Each form adds at most one property.
void AddField(Metadata& metadata, const Exiv2::ExifData& exif, const ExifField& field) {
    const Exiv2::Value* value = FindValue(exif, field.key);
    if (!value) return;
    switch (field.form) {
        case Form::Integer: return AddInteger(metadata, field.property, Number(value));
        case Form::Digits: return AddInteger(metadata, field.property, Digits(value));
        // ExifText settles the encoding and the padding, and AddText then leaves out a text with
        // nothing in it.
        case Form::Text: return metadata.AddText(field.property, ExifText(exif, field.key));
        case Form::Date: return metadata.AddDate(field.property, value->toString());
        case Form::Real:
            if (const auto number = Number(value)) metadata.Add(field.property, *number);
    }
}

// From degrees, minutes and seconds; south and west are negative.
std::optional<double> Coordinate(const Exiv2::ExifData& exif, const std::string& key) {
    // For 52, 50 and 34.01 the angle is 52 + 50/60 + 34.01/3600, about 52.8428.
    const Exiv2::Value* parts = FindValue(exif, key.c_str());
    constexpr std::size_t Parts = 3;  // Degrees, minutes and seconds.
    const auto degrees = Number(parts, 0, Parts);
    // Degrees are required, while missing minutes or seconds count as zero, so a tag with decimal
    // degrees alone still gives a position.
    if (!degrees) return std::nullopt;
    const double angle =
        *degrees + Number(parts, 1, Parts).value_or(0) / 60 + Number(parts, 2, Parts).value_or(0) / 3600;
    // The side is in a tag of its own, such as GPSLatitudeRef. Where it is absent, the angle stays
    // positive.
    const String side = ExifText(exif, (key + "Ref").c_str());
    return side == u"S" || side == u"W" ? -angle : angle;
}

void AddPosition(Metadata& metadata, const Exiv2::ExifData& exif) {
    const auto latitude = Coordinate(exif, "Exif.GPSInfo.GPSLatitude");
    const auto longitude = Coordinate(exif, "Exif.GPSInfo.GPSLongitude");
    // One coordinate without the other is no position, so neither is added, and the altitude is
    // left out with them.
    if (!latitude || !longitude) return;
    metadata.Add(GEO_PROPERTY_LAT, *latitude, GEO_WGS84_NS);
    metadata.Add(GEO_PROPERTY_LONG, *longitude, GEO_WGS84_NS);

    if (const auto altitude = Number(FindValue(exif, "Exif.GPSInfo.GPSAltitude"))) {
        // An optional without a value is unequal to 1, so a missing reference means above sea
        // level.
        const bool belowSeaLevel = Number(FindValue(exif, "Exif.GPSInfo.GPSAltitudeRef")) == 1;
        metadata.Add(GEO_PROPERTY_ALT, belowSeaLevel ? -*altitude : *altitude, GEO_WGS84_NS);
    }
}

}  // namespace

void AddExifProperties(Metadata& metadata, const Exiv2::ExifData& exif) {
    if (exif.empty()) return;
    for (const ExifField& field : Fields) AddField(metadata, exif, field);
    AddPosition(metadata, exif);
    // The presence of the thumbnail's offset is enough; the thumbnail itself is not read.
    if (FindValue(exif, "Exif.Thumbnail.JPEGInterchangeFormat"))
        metadata.Add(MEDIAITEM_PROPERTY_THUMBNAILPRESENT, true);
}

// Decodes as UTF-8 or else Latin-1, then cuts at the first zero and trims white space.
String ExifText(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Value* value = FindValue(exif, key);
    if (!value) return {};
    // For a comment, toString would put the name of the character set before the text; comment()
    // gives the text alone.
    const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(value);
    // Unpadded returns a view into the temporary that FromUtf8OrLatin1 made, so it must be copied
    // into a String within this expression.
    return String(Unpadded(FromUtf8OrLatin1(comment ? comment->comment() : value->toString())));
}

}  // namespace vel
