/*
 * Stateless helpers that test, convert or change items, links, GUID lists and file facts for the
 * store's classes; an Item is a handle, so even those taking a const one can change the object
 * behind it.
 */
#include "VelItemFacts.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

#include "KorFileUtilities.h"
#include "KorVariant.h"
#include "VelStoredGuid.h"
#include "os/Locale.h"

namespace vel {

bool HasItemType(const Item& item, StringView mimeType) {
    return os::EqualsNoCase(item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS), mimeType);
}

bool IsDependentLink(const Item& link) {
    const Variant type = link.Value(LINK_PROPERTY_LINKTYPE, KYT_NS);
    // The type check comes first, so a link with a missing or non-integer type counts as not
    // dependent.
    return CKorVariant::IsIntegerType(type) && CKorVariant::ToInt(type) == EVelLinkType_Dependent;
}

std::vector<String> GuidsOf(std::span<const Item> items) {
    std::vector<String> guids;
    guids.reserve(items.size());
    for (const Item& item : items) guids.push_back(StoredGuid(item.Guid()));
    return guids;
}

std::vector<std::span<const String>> InBatches(std::span<const String> guids) {
    constexpr std::size_t BatchSize = 500;
    std::vector<std::span<const String>> batches;
    // 1,200 GUIDs give runs of 500, 500 and 200, and none give no runs. The spans point into the
    // caller's array, which must outlive them.
    for (std::size_t first = 0; first < guids.size(); first += BatchSize)
        batches.push_back(guids.subspan(first, std::min(BatchSize, guids.size() - first)));
    return batches;
}

Item ItemWithGuid(StringView guid) {
    Item item = Item::Create();
    item.SetGuid(guid);
    return item;
}

void SetDateIfAbsent(const Item& item, CStr name, CStr ns, DATE date) {
    if (!item.Has(name, ns)) item.Set(name, ns, Variant::Date(date));
}

void ForgetFilePlace(const Item& item) {
    // With this flag set, CVelDeletedItemsStore::FindOwnFile reports no file without probing the
    // URI.
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);
    item.Set(ITEM_PROPERTY_URI, KYT_NS, u"");
    item.Set(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, u"");
    item.Set(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, u"");
}

bool IsBelow(StringView folderKey, StringView path) {
    // The closing separator in the key keeps a sibling such as "ab" from matching folder "a".
    return PathKey(CleanPath(path)).starts_with(folderKey);
}

DATE EarliestTimeOf(const SFileInfo& file) {
    return std::min(file.dLastWriteTime, file.dCreationTime);
}

}  // namespace vel
