#include "VelDeletedItemsStore.h"

#include <algorithm>
#include <utility>

#include "KorCOMUtilities.h"
#include "KorFileUtilities.h"
#include "KorGUID.h"
#include "KorLog.h"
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

// In the live database: the token of the last transaction that made or restored copies.
constexpr StringView LiveTokenProperty = u"DeletedItemsToken";

// In this store's database: the copies that a live transaction made or restored, by the token that it wrote into the
// live database. Stores without it simply have no marks.
constexpr StringView CreateMarks =
    u"CREATE TABLE IF NOT EXISTS __CopyMark (GUID TEXT PRIMARY KEY, Token TEXT NOT NULL, Made INTEGER NOT NULL, "
    u"Restored INTEGER NOT NULL)";

// Empty for every token.
String MarksOf(StringView token) {
    return token.empty() ? String(u"__CopyMark") : CKorDatabase::FormatSQL(u"__CopyMark WHERE Token = %Q", token);
}

}  // namespace

CVelDeletedItemsStore::CBatch::CBatch(CVelDeletedItemsStore& owner)
    : m_hold(owner.m_store->m_lock), m_transaction(owner.ReadyStore().m_transaction) {}

CVelDeletedItemsStore::CVelDeletedItemsStore(CVelDataStore& live, String folder)
    : m_live(live), m_folder(std::move(folder)), m_store(CreateStore()) {
    Reopen();
    m_store->Config_ExtendSchema(CVelSchemaHandler::DeleteInfoSchemaXml());

    const CKorLockHolder hold(m_store->m_lock);
    m_store->m_database.Execute(CreateMarks);
    m_store->EnsureLookupIndex(SCHEMA_TYPE_DELETEINFO, DELETEINFO_PROPERTY_ORIGINALGUID);
    m_store->EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_LOCALFILEPATH);
    // A rescan of a store with relative paths looks for the copies of a file by its hash.
    m_store->EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_HASHMD5);
}

void CVelDeletedItemsStore::Reopen() {
    Check(m_store->Init(Variant(m_folder), Variant(InitFlags), Variant::Missing()));
}

String CVelDeletedItemsStore::GetFolder() const {
    const CKorLockHolder hold(m_store->m_lock);
    return m_store->m_folder;
}

CVelDataStore& CVelDeletedItemsStore::ReadyStore() {
    const CKorLockHolder hold(m_store->m_lock);
    MakeReady();
    return *m_store;
}

// No event tells this store that another process has extended it, so it looks for itself.
void CVelDeletedItemsStore::MakeReady() {
    m_store->EnsureReady();
    m_store->RefreshSchema();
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
        if (copy) {
            copy.Remove(StoredURIProperty, DATASTORE_INTERNAL_NS);  // The live store's, and no client's.
            NoteIfFileIsGone(copy);
        }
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
    MakeReady();
    WholeItems copies = m_store->FetchWhole(copyGuids);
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
    MakeReady();
    const String guid = link.Guid();
    return m_store->FetchWholeOf(SCHEMA_TYPE_LINK, {&guid, 1}).at(guid);
}

bool CVelDeletedItemsStore::HasDependentLinkTo(StringView liveGuid) {
    const CKorLockHolder hold(m_store->m_lock);
    MakeReady();
    return m_store->HasDependentLinkTo(liveGuid);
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
    MakeReady();
    String newest;
    m_store->m_database.Execute(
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
    if (m_store->HasFileToPlace(item, item.Text(ITEM_PROPERTY_URI, KYT_NS)))
        m_store->m_files.RelocateItem(item, FileMode::Copy);
    m_store->InsertItem(copy);
    m_store->m_transaction.RequireLastingCommit();  // The original is about to go.
    m_new.insert(item.Guid());
    Mark(item.Guid(), true);
    batch.Commit();
}

void CVelDeletedItemsStore::MarkRestored(const String& copyGuid) {
    LiveToken();
    m_restored.insert(copyGuid);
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

// The token goes into the live transaction the first time that it touches this store; marks that an earlier one left
// are settled first, since the live database will hold their token no longer.
const String& CVelDeletedItemsStore::LiveToken() {
    if (!m_token.empty()) return m_token;
    m_live.m_lock.AssertHeld();
    if (IsUnsettled()) SettleMarks();
    m_token = CKorGUID::GUIDToString(CKorGUID::CreateGUID());
    m_live.m_schema.SetDatastoreProperty(LiveTokenProperty, m_token);
    m_live.m_transaction.RequireLastingCommit();  // The marks are settled after it.
    return m_token;
}

void CVelDeletedItemsStore::Mark(const String& copyGuid, bool made) {
    m_store->m_database.Execute(CKorDatabase::FormatSQL(
        u"INSERT INTO __CopyMark (GUID, Token, Made, Restored) VALUES (%Q, %Q, %d, %d) "
        u"ON CONFLICT (GUID) DO UPDATE SET Made = Made OR excluded.Made, Restored = Restored OR excluded.Restored",
        StoredGuid(copyGuid), LiveToken(), made ? 1 : 0, made ? 0 : 1));
}

bool CVelDeletedItemsStore::IsUnsettled() {
    const CKorLockHolder hold(m_store->m_lock);
    return !m_stale.empty() || m_store->m_database.ExecuteCount(u"SELECT EXISTS (SELECT 1 FROM __CopyMark)") != 0;
}

std::vector<CVelDeletedItemsStore::SMark> CVelDeletedItemsStore::ReadMarks(StringView token) {
    std::vector<SMark> marks;
    m_store->m_database.Execute(Format(u"SELECT GUID, Token, Made, Restored FROM %s", MarksOf(token)),
                                [&](KorDBRow row) {
                                    marks.push_back({.Guid = String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[0])),
                                                     .Token = String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[1])),
                                                     .Made = CKorDatabase::ConvertTo_KORDBTYPE_LONG(row[2]) != 0,
                                                     .Restored = CKorDatabase::ConvertTo_KORDBTYPE_LONG(row[3]) != 0});
                                });
    return marks;
}

void CVelDeletedItemsStore::SettleMarks() try {
    m_live.m_lock.AssertHeld();
    const Copies hidden = std::exchange(m_stale, {});  // Each is settled by its mark now.
    try {
        CBatch batch(*this);
        m_store->m_transaction.RequireLastingCommit();  // The next live transaction writes a token of its own.
        Settle(ReadMarks({}), m_live.m_schema.GetDatastoreProperty(LiveTokenProperty));
        m_store->m_database.Execute(Format(u"DELETE FROM %s", MarksOf({})));
        batch.Commit();
    } catch (...) {
        m_stale = hidden;
        throw;
    }
}
KOR_FRAME

// The live store is whole by now, so a failure here is no failure of its transaction: the marks stay for the next one.
bool CVelDeletedItemsStore::Settle(StringView token, bool committed) noexcept {
    try {
        CBatch batch(*this);
        m_store->m_transaction.RequireLastingCommit();  // The next live transaction writes a token of its own.
        Settle(ReadMarks(token), committed ? token : StringView());
        m_store->m_database.Execute(Format(u"DELETE FROM %s", MarksOf(token)));
        batch.Commit();
        return true;
    } catch (...) {
        KorLogError(LogWarning, KorCaught());
        return false;
    }
}

// A copy goes when the live store committed its restore, or did not commit the soft delete that made it.
void CVelDeletedItemsStore::Settle(const std::vector<SMark>& marks, StringView committedToken) {
    std::vector<String> gone;
    for (const SMark& mark : marks)
        if (mark.Token == committedToken ? mark.Restored : mark.Made) gone.push_back(mark.Guid);
    RemoveCopies(gone);
}

void CVelDeletedItemsStore::RemoveCopies(std::span<const String> guids) {
    for (const std::span<const String> batch : InBatches(guids)) {
        std::vector<Item> withFile, withoutFile;
        for (const auto& [guid, copy] : m_store->FetchWhole(batch))
            (FindOwnFile(copy.Columns).empty() ? withoutFile : withFile).push_back(copy.Columns);
        Remove(std::move(withFile), true);
        Remove(std::move(withoutFile), false);
    }
}

// A restore that did not commit may not have got the file back, and a file may be lost in other ways.
void CVelDeletedItemsStore::NoteIfFileIsGone(const Item& copy) {
    const CKorLockHolder hold(m_store->m_lock);
    if (m_store->NamesLocalFile(copy) && !copy.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS) &&
        !CKorFileUtilities::FileExists(copy.Text(ITEM_PROPERTY_URI, KYT_NS)))
        copy.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);
}

// The restored copies go only now, and they stay hidden should that fail.
void CVelDeletedItemsStore::OnLiveCommitting() {
    if (m_restored.empty()) return;
    CBatch batch(*this);
    for (const String& guid : m_restored) Mark(guid, false);
    m_store->m_transaction.RequireLastingCommit();  // The live rows are about to commit.
    batch.Commit();
}

void CVelDeletedItemsStore::OnLiveCommit() {
    m_new.clear();
    Copies restored = std::exchange(m_restored, {});
    if (!m_token.empty() && !Settle(std::exchange(m_token, {}), true)) m_stale.merge(restored);
}

// This comes before the live files move back, because a new copy may have taken the name of a restored one's file.
void CVelDeletedItemsStore::OnLiveAbort() {
    m_extensions.clear();
    m_restored.clear();
    Copies made = std::exchange(m_new, {});
    if (!m_token.empty() && !Settle(std::exchange(m_token, {}), false)) m_stale.merge(made);
}

}  // namespace vel
