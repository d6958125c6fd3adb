#include "VelDeletedItemsStore.h"

#include <algorithm>
#include <utility>

#include "KorCOMUtilities.h"
#include "KorFileUtilities.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

constexpr LONG InitFlags = EVelDataStoreInitFlags_RelativeFilePaths | EVelDataStoreInitFlags_DisableGlobalEvents |
                           EVelDataStoreInitFlags_DisableRegistration | EVelDataStoreInitFlags_DisableFileWatching;

ComPtr<CVelDataStore> CreateStore() {
    const auto store = CKorCOMUtils::CreateObject(CLSID_VelDataStore, u"VelDataStoreLib::VelDataStore");
    return &dynamic_cast<CVelDataStore&>(*store.As<IVelDataStore>());
}

DATE DeletedTimeOf(const Item& copy) {
    return copy.Date(DELETEINFO_PROPERTY_DELETEDTIME, DATASTORE_DELETEINFO_NS);
}

}  // namespace

CVelDeletedItemsStore::CBatch::CBatch(CVelDeletedItemsStore& owner)
    : m_hold(owner.m_store->m_lock), m_transaction(owner.ReadyStore().m_transaction) {}

CVelDeletedItemsStore::CVelDeletedItemsStore(String folder) : m_folder(std::move(folder)), m_store(CreateStore()) {
    Reopen();
    m_store->Config_ExtendSchema(CVelSchemaHandler::DeleteInfoSchemaXml());

    const CKorLockHolder hold(m_store->m_lock);
    m_store->EnsureLookupIndex(SCHEMA_TYPE_DELETEINFO, DELETEINFO_PROPERTY_ORIGINALGUID);
    m_store->EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_LOCALFILEPATH);
    // A rescan of a store with relative paths looks for the copies of a file by its hash.
    m_store->EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_HASHMD5);
}

void CVelDeletedItemsStore::Reopen() {
    Check(m_store->Init(Variant(m_folder), Variant(InitFlags), Variant::Missing()));
}

// No event tells this store that another process has extended it, so it looks for itself.
CVelDataStore& CVelDeletedItemsStore::ReadyStore() {
    const CKorLockHolder hold(m_store->m_lock);
    m_store->EnsureReady();
    m_store->RefreshSchema();
    return *m_store;
}

ItemList CVelDeletedItemsStore::Get(StringView itemType, const VARIANT& query, const VARIANT& ordering) {
    ComPtr<IVelEnum> found;
    Check(ReadyStore().Get(Bstr(itemType).Get(), query, ordering, found.Put()));
    const ItemList all(found);
    const bool allPresent = m_restored.empty() && m_stale.empty();
    ItemList present = allPresent ? all : ItemList::Create();
    for (std::size_t index = 0, count = all.Count(); index < count; ++index) {
        const Variant element = all.Element(index);
        const Item copy = Item::From(element);
        if (copy) copy.Remove(StoredURIProperty, DATASTORE_INTERNAL_NS);  // The live store's, and no client's.
        if (!allPresent && (!copy || !IsAbsent(copy.Guid()))) present.AddElement(element);
    }
    return present;
}

SWholeItem CVelDeletedItemsStore::FindCopy(StringView copyGuid) {
    const String guid = StoredGuid(copyGuid);
    return FindCopies({&guid, 1})[guid];
}

WholeItems CVelDeletedItemsStore::FindCopies(std::span<const String> copyGuids) {
    const CKorLockHolder hold(m_store->m_lock);
    WholeItems copies = ReadyStore().FetchWhole(copyGuids);
    std::erase_if(copies, [&](const auto& copy) { return IsAbsent(copy.first); });
    return copies;
}

String CVelDeletedItemsStore::FindCopyOf(StringView liveGuid) {
    return FindNewest(SCHEMA_TYPE_ITEM, CKorDatabase::FormatSQL(u"DeleteInfo.OriginalGUID = %Q", liveGuid));
}

bool CVelDeletedItemsStore::HasCopyOf(StringView liveGuid) {
    const String copyOf = CKorDatabase::FormatSQL(u"DeleteInfo.OriginalGUID = %Q", liveGuid);
    return !FindNewest(SCHEMA_TYPE_ITEM, copyOf).empty() || !FindNewest(SCHEMA_TYPE_LINK, copyOf).empty();
}

std::vector<Item> CVelDeletedItemsStore::FindLinksFrom(StringView liveGuid) {
    std::vector<Item> links = Get(SCHEMA_TYPE_LINK, Variant(QueryEquals(u"Link.FromGUID", liveGuid))).Items();
    std::ranges::stable_sort(links, {}, DeletedTimeOf);
    return links;
}

SWholeItem CVelDeletedItemsStore::FetchWholeLink(const Item& link) {
    const CKorLockHolder hold(m_store->m_lock);
    const String guid = link.Guid();
    return ReadyStore().FetchWholeOf(SCHEMA_TYPE_LINK, {&guid, 1}).at(guid);
}

bool CVelDeletedItemsStore::HasDependentLinkTo(StringView liveGuid) {
    const CKorLockHolder hold(m_store->m_lock);
    return ReadyStore().HasDependentLinkTo(liveGuid);
}

// A crash in the middle of a restore can leave a copy without its file, and the next copy may then take the name.
String CVelDeletedItemsStore::FindOwnFile(const Item& copy) {
    const String file = copy.Text(ITEM_PROPERTY_URI, KYT_NS);
    const bool kept = !copy.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS) && CKorFileUtilities::FileExists(file);
    const String samePath =
        CKorDatabase::FormatSQL(u"File.LocalFilePath = (SELECT LocalFilePath FROM File WHERE GUID = %Q)", copy.Guid());
    return kept && FindNewest(SCHEMA_TYPE_FILE, samePath) == copy.Guid() ? file : String();
}

// The GUID of the newest copy that has a row in the table and meets the condition, or nothing.
String CVelDeletedItemsStore::FindNewest(StringView table, StringView condition) {
    const CKorLockHolder hold(m_store->m_lock);
    String newest;
    ReadyStore().m_database.Execute(
        Format(u"SELECT GUID FROM DeleteInfo JOIN %s USING (GUID) WHERE %s ORDER BY DeleteInfo.rowid", table,
               condition),
        [&](KorDBRow row) {
            String guid(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[0]));
            if (!IsAbsent(guid)) newest = std::move(guid);
        });
    return newest;
}

// The plugins are left out: they might rewrite the file, or refuse a damaged one.
void CVelDeletedItemsStore::AddCopy(const SWholeItem& copy) {
    const Item& item = copy.Columns;
    CBatch batch(*this);
    const bool hasFile = m_store->HasFileToPlace(item, item.Text(ITEM_PROPERTY_URI, KYT_NS));
    if (hasFile) m_store->m_files.RelocateItem(item, FileMode::Copy);
    m_store->InsertItem(copy);
    m_store->m_transaction.RequireLastingCommit();  // The original is about to go.
    m_new[item.Guid()] = hasFile;
    batch.Commit();
}

void CVelDeletedItemsStore::Purge(const Item& copy) {
    Remove({copy}, !FindOwnFile(copy).empty());
}

void CVelDeletedItemsStore::Remove(std::vector<Item> copies, bool withFiles) {
    CBatch batch(*this);
    m_store->DeleteManyItemsImpl(std::move(copies),
                                 {.Files = CVelDataStore::FileRemoval::None, .Forcefully = withFiles});
    batch.Commit();
}

void CVelDeletedItemsStore::ApplyExtensions() {
    for (const String& xml : std::exchange(m_extensions, {})) m_store->Config_ExtendSchema(xml);
}

void CVelDeletedItemsStore::OnLiveCommit() {
    m_new.clear();
    m_stale.merge(m_restored);
    RemoveStaleCopies();
}

// This comes before the live files move back, because a new copy may have taken the name of a restored one's file.
void CVelDeletedItemsStore::OnLiveAbort() {
    m_extensions.clear();
    m_restored.clear();
    m_stale.merge(m_new);
    RemoveStaleCopies();
}

// The live store is whole by now, so a failure here is no failure of its transaction.
void CVelDeletedItemsStore::RemoveStaleCopies() noexcept try {
    if (m_stale.empty()) return;
    std::vector<Item> withFile, withoutFile;
    for (const auto& [guid, fileRemains] : m_stale)
        (fileRemains ? withFile : withoutFile).push_back(ItemWithGuid(guid));

    CBatch batch(*this);
    Remove(std::move(withFile), true);
    Remove(std::move(withoutFile), false);
    batch.Commit();
    m_stale.clear();
}
KOR_CLEANUP_FRAME

}  // namespace vel
