// What the store reads off items, links and their files in more than one place.
#pragma once

#include <vel/Item.h>

#include <span>
#include <vector>

namespace vel {

struct SFileInfo;

constexpr bool IsPathSeparator(char16_t character) {
    return character == u'/' || character == u'\\';
}

// Whether the item's "ItemType" is this MIME type, in any case.
bool HasItemType(const Item& item, StringView mimeType);
// Whether the link makes its target a dependent of its source.
bool IsDependentLink(const Item& link);
// In the form that the database keeps.
std::vector<String> GuidsOf(std::span<const Item> items);
// Runs of the GUIDs that are long enough to be worth a lookup, and short enough to hold all that it finds.
std::vector<std::span<const String>> InBatches(std::span<const String> guids);
Item ItemWithGuid(StringView guid);
void SetDateIfAbsent(const Item& item, CStr name, CStr ns, DATE date);

// For a file item whose file is gone: FileMissing, and no place, but the name that its file had.
void ForgetFilePlace(const Item& item);
// Whether the path lies below the folder whose PathKey, with a closing separator, this is.
bool IsBelow(StringView folderKey, StringView path);
// A copied file is "created" after it was last written, so the earlier of the two times is nearer its origin.
DATE EarliestTimeOf(const SFileInfo& file);

}  // namespace vel
