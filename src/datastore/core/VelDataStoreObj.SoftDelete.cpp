// Setting up the deleted-items store, moving items into it, and listing what has been deleted.
#include "KorDatabaseErrors.h"
#include "KorFileUtilities.h"
#include "KorLog.h"
#include "KorString.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelDeletedItemsStore.h"
#include "VelErrors.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelUpdateHandler.h"

namespace vel {
namespace {

void AddDeleteInfo(const Item& copy, const std::vector<String>& aspects) {
    copy.Set(DELETEINFO_PROPERTY_DELETEDTIME, DATASTORE_DELETEINFO_NS, CKorTime::GetUTCTimeAsOleDate());
    copy.Set(DELETEINFO_PROPERTY_ORIGINALGUID, DATASTORE_DELETEINFO_NS, copy.Guid());
    copy.Set(DELETEINFO_PROPERTY_ORIGINALFILEURL, DATASTORE_DELETEINFO_NS, copy.Value(ITEM_PROPERTY_URI, KYT_NS));
    copy.Set(DELETEINFO_PROPERTY_SCHEMATYPES, DATASTORE_DELETEINFO_NS, copy.SchemaType());
    copy.Set(DELETEINFO_PROPERTY_ITEMASPECTS, DATASTORE_DELETEINFO_NS,
             CKorStringHelper::UnTokenizeString(aspects, u","));
    copy.Set(DELETEINFO_PROPERTY_DELETESTATUS, DATASTORE_DELETEINFO_NS, 0);
    copy.SetGuid({});
}

// Just the files that the soft delete goes on to remove are copied.
void NoteWhetherFileIsMissing(const Item& copy) {
    if (CVelFileHandlerTransaction::IsOrdinaryFile(copy.Text(ITEM_PROPERTY_URI, KYT_NS)))
        copy.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, false);
    else
        ForgetFilePlace(copy);
}

// 0.0 stands for no date.
DATE DateArgument(const VARIANT& date) {
    return CKorVariant::IsMissing(date) ? 0.0 : AsDate(date);
}

}  // namespace

void CVelDataStore::InitDeleteDataStore() try {
    try {
        m_deletedItems = std::make_unique<CVelDeletedItemsStore>(*this, m_folder + DELETED_DATASTORE_FOLDER_NAME);
        OpenConnection(m_deletedDatabase, DatabaseFileIn(m_deletedItems->GetFolder()));
        if (SynchroniseDeletedSchema()) m_deletedItems->Reopen();
        if (m_deletedItems->IsUnsettled()) {  // The write lock waits for a transaction that may still settle them.
            CVelTransactionHolder transaction(m_transaction);
            SettleDeletedItems();
            transaction.CommitTransaction();
        }
    } catch (...) {
        throw KorCaught().Then(ErrDeletedStoreInitFailed);
    }
}
KOR_FRAME

// True when the deleted-items database had to change.
bool CVelDataStore::SynchroniseDeletedSchema() {
    try {
        return TrySynchroniseDeletedSchema();
    } catch (const CKorException& error) {
        if (error.GetErrorCode() != ErrSQLite.code) throw;
    }
    KorLog(LogDebug, u"Cleaning the database with removing the duplicate aspact entry");
    CVelTransactionHolder transaction(m_transaction);
    m_schema.RemoveDuplicateAspectsEntry();
    m_schema.LoadSchemaFromDB();
    transaction.CommitTransaction();
    return TrySynchroniseDeletedSchema();
}

bool CVelDataStore::TrySynchroniseDeletedSchema() {
    m_deletedDatabase.BeginTransaction();
    try {
        const CVelSchemaModel stored = m_schema.ReadDeletedSchemaFromDB();
        const bool changed = m_schema.LoadDeletedSchemaFromDB();
        if (changed) {
            const ScopeTimer timer(u"Deleted DS SchemaUpdate");
            m_triples.PrepareDeletedDatabaseForSchema();
            const std::vector<SProperty> added = m_flat.PrepareDeletedDatabaseForSchema(m_schema, stored);
            CUpdateHandler(m_schema, m_flat, m_triples).UpdateDeletedDBPropertiesFromRDFToFlat(added);
            m_schema.SaveSchemaToDeletedDB();
        }
        m_deletedDatabase.CommitTransaction();
        return changed;
    } catch (...) {
        m_deletedDatabase.AbortTransaction();
        throw;
    }
}

CVelDeletedItemsStore& CVelDataStore::DeletedItems() {
    CheckInitialized();
    if (!m_deletedItems) throw KorError(ErrSoftDeleteNotEnabled);
    return *m_deletedItems;
}

// Before items pass between the two stores, both must know every column: also those of the open transaction, and those
// that another process has added, with or without soft delete. It runs in a transaction, which keeps other writers out.
void CVelDataStore::BringSchemasInStep() {
    DeletedItems().ApplyExtensions();
    RefreshSchema();
    if (!m_deletedSchemaInStep) TrySynchroniseDeletedSchema();
    m_deletedSchemaInStep = true;
}

void CVelDataStore::SoftDeleteManyItemsImpl(std::vector<Item> items) try {
    const ScopeTimer timer(u"CVelDataStore::SoftDeleteManyItemsImpl()");
    BringSchemasInStep();

    // The copies commit together, and before the live transaction can.
    CVelDeletedItemsStore::CBatch batch(DeletedItems());
    DeleteManyItemsImpl(std::move(items), {.Soft = true});
    batch.Commit();
}
KOR_FRAME

void CVelDataStore::AddItemsToDeletedDataStore(std::span<const String> guids) try {
    for (const std::span<const String> batch : InBatches(guids)) {
        WholeItems stored = FetchWhole(batch);
        for (const String& guid : batch) {
            if (SWholeItem whole = std::exchange(stored[guid], {})) {
                TurnIntoCopy(whole);
                DeletedItems().AddCopy(whole);
            } else if (m_flat.GetItemByGUID(m_schema, guid)) {  // Of another root type, which cannot carry DeleteInfo.
                throw KorError(ErrInvalidSchematype).With(u"ItemGUID", guid);
            }
        }
    }
}
KOR_FRAME

void CVelDataStore::TurnIntoCopy(SWholeItem& whole) {
    const Item& item = whole.Columns;
    AddDeleteInfo(item, whole.IsLink ? std::vector<String>() : m_schema.GetLowermostChild(whole.Types).Aspects);
    std::erase_if(whole.Triples, [](const Property& earlier) { return earlier.ns == DATASTORE_DELETEINFO_NS; });
    if (whole.IsLink || !m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE)) return;

    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    if (uri.empty()) item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);  // A restore takes this back.
    if (!NamesLocalFile(item)) return;
    if (HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) {
        const String stored = m_files.MakeStoredPath(uri);
        whole.Triples.push_back({CVelDeletedItemsStore::StoredURIProperty, DATASTORE_INTERNAL_NS, stored});
    }
    NoteWhetherFileIsMissing(item);
}

// A message without a file, or a picture on the web, is of the type File too.
bool CVelDataStore::NamesLocalFile(const Item& item) const {
    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    return !uri.empty() && !CKorFileUtilities::IsURL(uri) && m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE);
}

ItemList CVelDataStore::DeleteControl_GetDeletedItems(StringView itemType, const VARIANT& query,
                                                      const VARIANT& ordering) try {
    const CCallLock hold(*this);
    return DeletedItems().Get(itemType, query, ordering);
}
KOR_FRAME

ItemList CVelDataStore::DeleteControl_GetDeletedItemIds(StringView schemaType, const VARIANT& flags,
                                                        const VARIANT& fromDate, const VARIANT& toDate) try {
    const CCallLock hold(*this);
    EnsureReady();
    if (schemaType.empty()) throw KorError(ErrInvalidFunctionParameter);
    const bool soft = FlagsArgument(flags) & EVelDataStoreDeleteStatusFlags_SoftDelete;
    const DATE from = DateArgument(fromDate), to = DateArgument(toDate);
    if ((from == 0.0) != (to == 0.0)) throw KorError(ErrInvalidFunctionParameter);
    if (to < from) throw KorError(ErrFromDateAfterToDate);

    ItemList ids = ItemList::Create();
    for (const Item& record : FindDeletionRecords(soft, schemaType, from, to).Items()) {
        ids.Add(ItemWithGuid(soft ? record.Text(DELETEINFO_PROPERTY_ORIGINALGUID, DATASTORE_DELETEINFO_NS)
                                  : record.Text(DELETEHISTORY_PROPERTY_ITEMGUID, DATASTORE_DELETEHISTORY_NS)));
    }
    return ids;
}
KOR_FRAME

// Copies, or history records, of the type and of those above and below it. Links are listed only when no item matches.
ItemList CVelDataStore::FindDeletionRecords(bool softDeleted, StringView schemaType, DATE from, DATE to) {
    CVelDeletedItemsStore* const deletedItems = softDeleted ? &DeletedItems() : nullptr;
    const StringView record = softDeleted ? SCHEMA_TYPE_DELETEINFO : SCHEMA_TYPE_DELETEHISTORY;

    String query;
    if (from != 0.0) query = Format(u"%s.DeletedTime > %f AND %s.DeletedTime < %f  AND ", record, from, record, to);
    query += QueryIn(Format(u"%s.SchemaTypes", record), m_schema.GetTables(schemaType, true, false));

    if (!deletedItems) return GetImpl({SCHEMA_TYPE_DELETEHISTORY, query});
    const ItemList items = deletedItems->Get(SCHEMA_TYPE_ITEM, Variant(query));
    return items.Count() > 0 ? items : deletedItems->Get(SCHEMA_TYPE_LINK, Variant(query));
}

}  // namespace vel
