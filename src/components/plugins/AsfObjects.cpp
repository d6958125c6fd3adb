/*
 * Tests whether the nested objects of an ASF file lie where their recorded sizes put them.
 * AllWithin cuts a range into objects, and ObjectHoldsTogether picks the check for each by its
 * GUID: containers lead back to ChildrenHoldTogether, while Fields steps through the records of
 * the others. Only lengths and counts are judged, not what the content means, and one misfit makes
 * the whole answer false.
 */
#include "AsfObjects.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vel {
namespace {

using namespace std::string_view_literals;

// An object starts with its GUID and a 64-bit size that counts these 24 bytes as well.
constexpr std::uint64_t GuidSize = 16, ObjectHeaderSize = GuidSize + 8;

// The GUIDs are kept in the byte order of the file, so they compare directly with the bytes read.
// The sv suffix takes the length from the literal; a view built from a plain pointer would end at
// the first zero byte.
constexpr std::string_view HeaderGuid = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;
constexpr std::string_view HeaderExtensionGuid = "\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65"sv;
constexpr std::string_view ContentDescriptionGuid =
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;
constexpr std::string_view ExtendedContentGuid = "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50"sv;
constexpr std::string_view MetadataGuid = "\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA"sv;
constexpr std::string_view MetadataLibraryGuid = "\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54"sv;
constexpr std::string_view CodecListGuid = "\x40\x52\xD1\x86\x1D\x31\xD0\x11\xA3\xA4\x00\xA0\xC9\x03\x48\xF6"sv;

struct Object {
    std::string guid;
    std::uint64_t begin;  // Of its content.
    std::uint64_t end;
};

// Reads the fields of an object's content in turn, and notices where they run past it.
class Fields {
public:
    Fields(MediaStream& file, std::uint64_t begin, std::uint64_t end) : m_file(file), m_at(begin), m_end(end) {}

    bool Fits() const { return m_fits; }

    std::uint64_t Number(std::uint64_t size) {
        const std::uint64_t at = m_at;
        Skip(size);
        // Zero once anything has failed to fit, which also ends the loops that count records.
        return m_fits ? FromLittleEndian(m_file.ReadAt(at, size)) : 0;
    }

    void Skip(std::uint64_t size) {
        // Needs m_at <= m_end, which each step preserves. Comparing with the room left avoids the
        // overflow that m_at + size could have. A misfit is never forgotten, so callers may ask
        // Fits once at the end.
        m_fits = m_fits && size <= m_end - m_at;
        if (m_fits) m_at += size;
    }

private:
    MediaStream& m_file;
    std::uint64_t m_at;
    std::uint64_t m_end;
    bool m_fits = true;
};

// The object that begins at `at`, if it ends by `end`.
std::optional<Object> ObjectAt(MediaStream& file, std::uint64_t at, std::uint64_t end) {
    if (end - at < ObjectHeaderSize) return std::nullopt;
    const std::uint64_t size = FromLittleEndian(file.ReadAt(at + GuidSize, 8));
    // A size below 24 would not even cover the object's own header, and refusing it makes sure
    // that AllWithin moves on. With 100 bytes left, a size of 100 passes and 101 does not.
    if (size < ObjectHeaderSize || size > end - at) return std::nullopt;
    return Object{file.ReadAt(at, GuidSize), at + ObjectHeaderSize, at + size};
}

// All the objects from `at` to `end`; nothing where one of them does not fit.
std::optional<std::vector<Object>> AllWithin(MediaStream& file, std::uint64_t at, std::uint64_t end) {
    std::vector<Object> objects;
    // Objects of 30 and 50 bytes from 0 put `at` at 30 and then at 80, where the range must end.
    // An empty range gives an empty list, not a failure.
    for (; at < end; at = objects.back().end) {
        const auto object = ObjectAt(file, at, end);
        if (!object) return std::nullopt;
        objects.push_back(*object);
    }
    return objects;
}

// The records of the metadata objects begin with the lengths of their name and of their value.
bool MetadataRecordsFit(Fields& fields) {
    // Testing Fits in each round ends the loop at the first misfit, however large the count.
    for (std::uint64_t count = fields.Number(2); fields.Fits() && count > 0; --count) {
        fields.Skip(4);  // The language, or a zero, and the stream.
        const std::uint64_t name = fields.Number(2);
        fields.Skip(2);  // The type.
        const std::uint64_t value = fields.Number(4);
        fields.Skip(name);
        fields.Skip(value);
    }
    return fields.Fits();
}

bool ExtendedContentFits(Fields& fields) {
    for (std::uint64_t count = fields.Number(2); fields.Fits() && count > 0; --count) {
        // Number moves past the length itself, then Skip past as many bytes as it says.
        fields.Skip(fields.Number(2));  // The name.
        fields.Skip(2);                 // The type.
        fields.Skip(fields.Number(2));  // The value.
    }
    return fields.Fits();
}

bool ContentDescriptionFits(Fields& fields) {
    std::uint64_t texts = 0;
    // The five lengths come together ahead of the five texts, so one skip covers the texts: 10, 0,
    // 4, 0 and 0 make 14 bytes.
    for (int text = 0; text < 5; ++text) texts += fields.Number(2);
    fields.Skip(texts);
    return fields.Fits();
}

bool CodecListFits(Fields& fields) {
    constexpr std::uint64_t CharacterSize = 2;
    fields.Skip(GuidSize);
    for (std::uint64_t count = fields.Number(4); fields.Fits() && count > 0; --count) {
        fields.Skip(2);                                 // The type.
        // This length and the next count characters, so 5 means 10 bytes; the last one counts
        // bytes already.
        fields.Skip(fields.Number(2) * CharacterSize);  // The name.
        fields.Skip(fields.Number(2) * CharacterSize);  // The description.
        fields.Skip(fields.Number(2));                  // What the codec knows of itself.
    }
    return fields.Fits();
}

// Declared ahead because containers check their children through it, and it checks containers in
// turn.
bool ObjectHoldsTogether(MediaStream& file, const Object& object);

bool ChildrenHoldTogether(MediaStream& file, std::uint64_t begin, std::uint64_t end, std::uint64_t counted) {
    const auto children = AllWithin(file, begin, end);
    // There may be more children than counted but not fewer; a count of 0 demands none.
    return children && counted <= children->size() &&
           std::ranges::all_of(*children, [&](const Object& child) { return ObjectHoldsTogether(file, child); });
}

bool HeaderHoldsTogether(MediaStream& file, const Object& header) {
    Fields fields(file, header.begin, header.end);
    const std::uint64_t count = fields.Number(4);
    fields.Skip(2);  // Reserved.
    // The 6 bytes are the count and the reserved field. Fits is tested first, so the children's
    // range cannot begin past its end.
    return fields.Fits() && ChildrenHoldTogether(file, header.begin + 6, header.end, count);
}

bool ExtensionHoldsTogether(MediaStream& file, const Object& extension) {
    Fields fields(file, extension.begin, extension.end);
    fields.Skip(GuidSize + 2);  // Reserved.
    const std::uint64_t size = fields.Number(4);
    const std::uint64_t begin = extension.begin + GuidSize + 6;
    // The children begin 22 bytes in, after 18 reserved bytes and the 4-byte size. Unless Fits
    // holds, the subtraction could wrap, so it is tested first.
    return fields.Fits() && size <= extension.end - begin && ChildrenHoldTogether(file, begin, begin + size, 0);
}

bool ObjectHoldsTogether(MediaStream& file, const Object& object) {
    Fields fields(file, object.begin, object.end);
    if (object.guid == HeaderGuid) return HeaderHoldsTogether(file, object);
    if (object.guid == HeaderExtensionGuid) return ExtensionHoldsTogether(file, object);
    if (object.guid == MetadataGuid || object.guid == MetadataLibraryGuid) return MetadataRecordsFit(fields);
    if (object.guid == ExtendedContentGuid) return ExtendedContentFits(fields);
    if (object.guid == ContentDescriptionGuid) return ContentDescriptionFits(fields);
    // An object of any other kind passes on its size alone.
    return object.guid != CodecListGuid || CodecListFits(fields);
}

}  // namespace

bool AsfHoldsTogether(MediaStream& file) {
    // The objects must fill the file from end to end, but none is required, so an empty file
    // passes.
    return ChildrenHoldTogether(file, 0, file.Size(), 0);
}

bool AsfHeaderHoldsTogether(MediaStream& file) {
    // Only the first object is examined, and it must be the header; what follows it is not read.
    const auto header = ObjectAt(file, 0, file.Size());
    return header && header->guid == HeaderGuid && HeaderHoldsTogether(file, *header);
}

}  // namespace vel
