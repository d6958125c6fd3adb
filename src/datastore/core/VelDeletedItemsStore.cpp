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
    ItemList all(found);
    if (m_restored.empty() && m_stale.empty()) return all;

    ItemList present = ItemList::Create();
    for (std::size_t index = 0, count = all.Count(); index < count; ++index) {
        const Variant element = all.Element(index);
        if (const Item copy = Item::From(element); !copy || !IsAbsent(copy.Guid())) present.AddElement(element);
    }
    return present;
}

CVelDeletedItemsStore::SCopy CVelDeletedItemsStore::FindCopy(StringView copyGuid) {
    const String guid = StoredGuid(copyGuid);
    if (Item item = Get(u"Item*", Variant(QueryEquals(u"Item.GUID", guid))).At(0)) return {std::move(item), false};
    return {Get(u"Link*", Variant(QueryEquals(u"Link.GUID", guid))).At(0), true};
}

std::vector<Item> CVelDeletedItemsStore::FindLinksFrom(StringView liveGuid) {
    std::vector<Item> links = Get(u"Link*", Variant(QueryEquals(u"Link.FromGUID", StoredGuid(liveGuid)))).Items();
    std::ranges::stable_sort(links, {}, DeletedTimeOf);
    return links;
}

String CVelDeletedItemsStore::FindDependent(const Item& link) {
    if (!IsDependentLink(link)) return {};
    const String target = link.Text(LINK_PROPERTY_TOGUID, KYT_NS);
    return FindNewest(SCHEMA_TYPE_ITEM, CKorDatabase::FormatSQL(u"DeleteInfo.OriginalGUID = %Q", target));
}

// A crash in the middle of a restore can leave a copy without its file, and the next copy may then take the name.
bool CVelDeletedItemsStore::HasOwnFile(const Item& copy) {
    if (!CKorFileUtilities::FileExists(copy.Text(ITEM_PROPERTY_URI, KYT_NS))) return false;
    const String samePath =
        CKorDatabase::FormatSQL(u"File.LocalFilePath = (SELECT LocalFilePath FROM File WHERE GUID = %Q)", copy.Guid());
    return FindNewest(SCHEMA_TYPE_FILE, samePath) == copy.Guid();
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
void CVelDeletedItemsStore::AddCopy(const Item& copy) {
    CBatch batch(*this);
    if (m_store->HasFileToPlace(copy, copy.Text(ITEM_PROPERTY_URI, KYT_NS)))
        m_store->m_files.AddItem(copy, FileMode::Copy);
    m_store->InsertItem(copy);
    m_store->m_transaction.RequireLastingCommit();  // The original is about to go.
    m_new.insert(copy.Guid());
    batch.Commit();
}

void CVelDeletedItemsStore::Purge(const Item& copy) {
    Remove({copy}, HasOwnFile(copy));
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
    ApplyExtensions();
}

// This comes before the live files move back, because a new copy may have taken the name of a restored one's file.
void CVelDeletedItemsStore::OnLiveAbort() {
    m_extensions.clear();
    m_restored.clear();
    for (const String& guid : std::exchange(m_new, {})) m_stale[guid] = true;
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
