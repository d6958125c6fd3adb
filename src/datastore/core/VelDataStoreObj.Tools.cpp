// The back ends of the tools object, but for the rescan.
#include "VelDataStoreObj.h"
#include "KorFileUtilities.h"
#include "KorHashing.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"

namespace vel {

bool CVelDataStore::Tools_IsSchemaType(const Item& item, StringView schemaType) try {
    const CMethodScope scope(*this);
    // A null item gives false before the schema is asked.
    return item && m_schema.IsOfSchemaType(item, schemaType);
}
KOR_FRAME

// Waits without the object lock, which the sinks may need.
std::function<bool()> CVelDataStore::Tools_FlushEvents(const VARIANT& timeout) try {
    // The scope is a temporary that ends with this statement, so its hold on the object lock is
    // gone before PrepareFlush runs. A timeout of a non-integer type, such as a double, counts as
    // NoTimeout.
    CMethodScope(*this, CMethodScope::Memory).OmitDuration();
    return PrepareFlush(CKorVariant::IsIntegerType(timeout) ? FlagsArgument(timeout) : NoTimeout);
}
KOR_FRAME

ItemList CVelDataStore::Tools_FindFileItems(StringView url, LONG flags) try {
    const CMethodScope scope(*this);
    const String path = GetNormalizedURL(url);
    if (!path.empty()) CKorFileUtilities::CheckAbsolutePath(path);
    ItemList found = ItemList::Create();
    if ((flags & EVelDataStoreToolsMatchingFlags_ByPathAndFilename) && !path.empty())
        found.Append(FindItemsByPath(path));
    // Runs after the path search, so that an item matching both ways is already in the list and is
    // not added twice. The file must exist, because its size and hash are read from disk.
    if ((flags & EVelDataStoreToolsMatchingFlags_BySizeAndHash) && CKorFileUtilities::FileExists(path))
        AppendItemsWithSameContent(path, found);
    return found;
}
KOR_FRAME

ItemList CVelDataStore::FindItemsByPath(StringView path) {
    const String key = PathKey(CKorFileUtilities::GetShortFilePath(path));
    return GetImpl({u"Item.URI, File.LocalFilePath", QueryEquals(u"File.LocalFilePath", key)});
}

bool CVelDataStore::IsPathHeld(StringView path) {
    EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_LOCALFILEPATH);
    return FindItemsByPath(path).Count() > 0;
}

// Size is the cheap filter: if no item has the file's size, the file is never hashed. If three
// items share its 2048 bytes and one of them also has its hash, just that one is added. The list
// is a handle, so adding through the const reference reaches the caller's list.
void CVelDataStore::AppendItemsWithSameContent(StringView path, const ItemList& result) {
    const String size = Format(u"%I64d", CKorFileUtilities::GetFileSize(path));
    const std::vector<Item> sameSize = GetImpl({u"File.HashMD5, Item.Size", QueryEquals(u"Item.Size", size)}).Items();
    if (sameSize.empty()) return;

    // The same partial hash that Tools_FileHash returns, so a match means equal size and equal
    // partial hash, not a comparison of whole contents.
    const String hash = CKorHashing::GetHash(path, true);
    for (const Item& item : sameSize) {
        if (item.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS) != hash) continue;
        if (!result.Find(ITEM_PROPERTY_GUID, KYT_NS, item.Guid())) result.Add(item);
    }
}

Item CVelDataStore::Tools_ReadFileMetadata(StringView url) try {
    const CMethodScope scope(*this);
    const String path = GetNormalizedURL(url);
    CKorFileUtilities::CheckAbsolutePath(path);
    CKorFileUtilities::CheckFileExists(path);

    Item item = Item::Create();
    item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
    // What the plugins return replaces the item outright; if they return none, the one holding
    // just the URI goes on. The steps below therefore work on either, and title and dates come
    // last to fill only what is still absent.
    if (const Item read = m_plugins.ReadMetadata(item)) item = read;

    const SFileInfo file = CKorFileUtilities::GetFileInfo(path);
    CVelFileHandler::UpdateItemProperties(item, false, file);
    // Unmarked, so that an add of this item does not write it into the file.
    if (!item.Has(ITEM_PROPERTY_TITLE, KYT_NS)) item.Fill(ITEM_PROPERTY_TITLE, KYT_NS, TitleOfFile(path));
    SetDateIfAbsent(item, ITEM_PROPERTY_CREATIONDATE, KYT_NS, CKorTime::TimeToLocalTime(EarliestTimeOf(file)));
    SetDateIfAbsent(item, ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, CKorTime::GetUTCTimeAsOleDate());
    return item;
}
KOR_FRAME

// The empty path names no file, and so has no hash.
String CVelDataStore::Tools_FileHash(StringView url) try {
    const String path = GetNormalizedURL(url);
    if (path.empty()) return {};
    CKorFileUtilities::CheckAbsolutePath(path);
    // Unlike Tools_ReadFileMetadata, this makes no existence check first, so a missing file is
    // left to GetHash.
    return CKorHashing::GetHash(path, /*partial=*/true);
}
KOR_FRAME

}  // namespace vel
