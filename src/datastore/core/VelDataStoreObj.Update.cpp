// Updating items.
#include "VelDataStoreObj.h"
#include "KorFileUtilities.h"
#include "VelArguments.h"
#include "VelDBHandlerFlat.Rows.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

// The URI and what UpdateItemProperties reads from the file there.
const SItemSelection& StoredFileSelection() {
    static const SItemSelection selection{
        .ItemType = String(SCHEMA_TYPE_ITEM),
        .Columns = {u"Item.URI", u"File.LocalFilePath", u"File.FolderPath", u"File.FileName", u"File.FileModifiedDate",
                    u"Item.Size", u"File.HashMD5"}};
    return selection;
}

FileMode UpdateMode(LONG flags) {
    if (flags & EVelDataStoreUpdateFlags_KeepOriginalFiles) return FileMode::Keep;
    if (flags & EVelDataStoreUpdateFlags_CopyFiles) return FileMode::Copy;
    return flags & EVelDataStoreUpdateFlags_MoveFiles ? FileMode::Move : FileMode::FollowUri;
}

}  // namespace

HRESULT CVelDataStore::Update(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) try {
    if (!ppiRetVal) return E_POINTER;
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    *ppiRetVal = nullptr;
    const LONG flags = FlagsArgument(dwFlags, 0);

    if (const ItemList items = ItemList::From(piItemOrEnum)) {
        const std::size_t count = items.Count();
        ForEachElement(items, count, [&](const Item& item, std::size_t index) {
            m_lock.AssertHeld();
            UpdateItemImpl(item, flags);
            m_events.DispatchProgressEvent(LONG(index + 1), LONG(count));
        });
    } else {
        UpdateItemImpl(ItemArgument(piItemOrEnum), flags);
    }
    transaction.CommitTransaction();

    *ppiRetVal = ComPtr(piItemOrEnum).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

void CVelDataStore::UpdateItemImpl(const Item& item, LONG flags) try {
    if (!item) throw KorError(ErrInvalidFunctionParameter);
    if (!(flags & EVelDataStoreUpdateFlags_SkipUpdate)) {
        const SKorDBField key = KeyCell(StoredGuid(item.Guid()));
        EnsureMandatoryPropertiesForUpdate(item, key);
        if (m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE)) UpdateFile(item, flags);
        WithStoredPaths(item, [&] {
            m_lock.AssertHeld();
            const bool stampDate = !(flags & EVelDataStoreUpdateFlags_IgnoreLastModifiedDate);
            m_triples.UpdateItemUnknownProperties(item, key.StringValue,
                                                  m_flat.UpdateItem(m_schema, item, key, stampDate));
        });
    }
    m_events.DispatchUpdatingEvent(item);
    m_events.DispatchUpdatedEvent(item);
    if (HasItemType(item, ITEM_TYPE_CONTACTGROUP)) PassDateToMembers(item);
}
KOR_FRAME

// A URI that the client has set names a new place for the file. Any other is replaced by the stored one, unmarked: an
// item fetched without its URI, or before another copy of it moved the file, must lead the update to its own file. What
// the item says of that file is what Add or an earlier update read, perhaps before another copy moved or rewrote it, so
// that too gives way to what the store holds; only a store that leaves files to its clients takes their word for it.
void CVelDataStore::EnsureMandatoryPropertiesForUpdate(const Item& item, const SKorDBField& key) try {
    if (item.IsMarked(ITEM_PROPERTY_URI, KYT_NS) || !MayHaveFile(item)) return;
    const Item stored = FindStoredFile(key);
    if (stored && stored.Has(ITEM_PROPERTY_URI, KYT_NS))
        item.Fill(ITEM_PROPERTY_URI, KYT_NS, stored.Value(ITEM_PROPERTY_URI, KYT_NS));
    if (!HasFlag(EVelDataStoreInitFlags_SkipFileOperations)) CVelFileHandler::TakeFileDescription(item, stored);
}
KOR_FRAME

// What the store holds of the item's file, or a null handle. Every update asks this, so it selects by a plan of its own
// rather than through a query.
Item CVelDataStore::FindStoredFile(const SKorDBField& key) {
    const Item stored = m_flat.GetSelectedByGUID(m_schema, StoredFileSelection(), key);
    if (stored && HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) m_files.RelativeFilePropertiesRead(stored);
    return stored;
}

// Whether the item may have a file: its URI names one, or it has none but is meant to have a file.
bool CVelDataStore::MayHaveFile(const Item& item) {
    if (item.Has(ITEM_PROPERTY_URI, KYT_NS)) return m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE);
    return IsMeantToHaveFile(item);
}

// Whatever its URI says: the item has a file's properties, a MIME type that a plugin reads, or no MIME type at all.
bool CVelDataStore::IsMeantToHaveFile(const Item& item) {
    if (!item.Has(ITEM_PROPERTY_ITEMTYPE, KYT_NS)) return true;
    return m_plugins.IsMimeTypeSupported(item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS)) ||
           m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE);
}

void CVelDataStore::UpdateFile(const Item& item, LONG flags) {
    const bool newPlace = item.IsMarked(ITEM_PROPERTY_URI, KYT_NS);
    if (newPlace) NormalizeURI(item);  // As in Add, so that the file is moved to the place that a query finds.
    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    // A new place names its file by its absolute path, as in Add; else the working folder would lead to some file.
    const String path = GetNormalizedURL(uri);
    if (newPlace && !path.empty() && !CKorFileUtilities::IsURL(path) &&
        !item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS) && !HasFlag(EVelDataStoreInitFlags_SkipFileOperations))
        CKorFileUtilities::CheckAbsolutePath(path);
    if (CKorFileUtilities::IsURL(uri)) return;
    m_files.UpdateItem(m_flat, m_schema, item, UpdateMode(flags));
    if (item.IsMarked(ITEM_PROPERTY_URI, KYT_NS)) m_movedItems.push_back(item);

    // Where the file is now: one that has just been moved or renamed gets the metadata too.
    const bool missing = !CKorFileUtilities::FileExists(item.Text(ITEM_PROPERTY_URI, KYT_NS));
    if (missing != item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS))
        item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, missing);

    const bool itemWins = !(flags & EVelDataStoreUpdateFlags_FileMetadataWins);
    if (!missing && itemWins && !HasFlag(EVelDataStoreInitFlags_SkipFileOperations)) WriteMetadataBack(item);
}

// Only a stored item is written, and only into the file that it ends up with: never into the source of a copy, nor into
// a file that is about to be replaced. An abort gives the file back the content that the transaction found.
void CVelDataStore::WriteMetadataBack(const Item& item) {
    m_flat.CheckItemIsStored(m_schema, item);
    CheckValuesBeforeFileChanges(item, /*markedOnly=*/true);
    if (m_plugins.WriteMetadataToFile(item, m_files.Journal()) || WasRewrittenEarlier(item))
        CVelFileHandler::RefreshFileProperties(item);
}

// A value that the store would refuse must be refused before the file changes.
void CVelDataStore::CheckValuesBeforeFileChanges(const Item& item, bool markedOnly) {
    m_triples.CheckValues(m_flat.CheckValues(m_schema, item, markedOnly));
}

// An update that failed leaves its metadata in the file, so the next attempt finds nothing to write.
bool CVelDataStore::WasRewrittenEarlier(const Item& item) {
    if (!m_plugins.GetPlugin(item)) return false;
    const Item stored = FindItem(u"Item.Size, File.FileModifiedDate", item.Guid());
    return stored && !CVelFileHandler::MatchesFile(stored, item.Text(ITEM_PROPERTY_URI, KYT_NS));
}

void CVelDataStore::PassDateToMembers(const Item& group) {
    if (group.Value(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS).IsNullOrEmpty()) return;
    const double modified = group.Date(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
    for (const Item& member : GetGroupMembers({&group, 1})) {
        member.Set(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, modified);
        m_flat.UpdateItem(m_schema, member, false);
    }
}

std::vector<Item> CVelDataStore::GetGroupMembers(std::span<const Item> groups) {
    std::vector<Item> members;
    for (const Item& link : GetLinksFrom(groups))
        if (Item member = FindItem(SCHEMA_TYPE_ITEM, link.Text(LINK_PROPERTY_TOGUID, KYT_NS)))
            members.push_back(std::move(member));
    return members;
}

std::vector<Item> CVelDataStore::GetLinksFrom(std::span<const Item> items) {
    if (items.empty()) return {};
    return GetImpl({SCHEMA_TYPE_LINK, QueryIn(u"Link.FromGUID", GuidsOf(items))}).Items();
}

}  // namespace vel
