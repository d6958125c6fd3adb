// Growing the schema, following another process that has grown it, and describing it to clients.
#include "VelDataStoreObj.h"
#include "KorErrors.h"
#include "KorGUID.h"
#include "VelDeletedItemsStore.h"
#include "VelUpdateHandler.h"

namespace vel {
namespace {

Item DescribeField(const SProperty& property, StringView schemaType) {
    Item field = Item::Create(schemaType);
    field.SetGuid(CKorGUID::GUIDToString(property.GUID));
    field.Set(SCHEMA_PROPERTY_NAME, DATASTORE_INTERNAL_NS, property.Name);
    field.Set(SCHEMA_PROPERTY_NAMESPACE, DATASTORE_INTERNAL_NS, property.Namespace);
    field.Set(SCHEMA_PROPERTY_TYPE, DATASTORE_INTERNAL_NS, WordOf(property.Type));
    field.Set(SCHEMA_PROPERTY_CANBENULL, DATASTORE_INTERNAL_NS, property.CanBeNull);
    field.Set(SCHEMA_PROPERTY_DEFAULTVALUE, DATASTORE_INTERNAL_NS, property.DefaultValue);
    return field;
}

}  // namespace

void CVelDataStore::Config_ExtendSchema(StringView xml) try {
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    if (!m_schemaBeforeExtension) m_schemaBeforeExtension = m_schema.GetState();

    // Saving rewrites the whole schema, so it must include what another process has added unannounced.
    m_schema.LoadSchemaFromDB();
    const CVelSchemaHandler::State before = m_schema.GetState();
    const bool changed = m_schema.UpdateSchemaFromXml(xml, false);
    if (changed) RunSchemaUpdate(*before.Live);
    const bool indexed = m_schema.CreateDBIndexes();

    if (changed || indexed) m_announceSchemaOnCommit = true;
    if (m_deletedItems) m_deletedItems->QueueExtension(xml);
    transaction.CommitTransaction();
}
KOR_FRAME

void CVelDataStore::RunSchemaUpdate(const CVelSchemaModel& before) try {
    const ScopeTimer timer(u"RunSchemaUpdate");
    CVelTransactionHolder transaction(m_transaction);
    m_triples.PrepareDatabaseForSchema();
    const std::vector<SProperty> added = m_flat.PrepareDatabaseForSchema(m_schema, before);
    CUpdateHandler(m_schema, m_flat, m_triples).UpdatePropertiesFromRDFToFlat(added);
    m_schema.SaveSchemaToDB();
    transaction.CommitTransaction();
}
KOR_FRAME

// Within a client's transaction the reload waits for the first call after its end. The call's scope takes the object
// lock once more, which the analysis, knowing no re-entrant locks, would take for a deadlock.
void CVelDataStore::ReloadSchema() VEL_NO_THREAD_SAFETY_ANALYSIS try {
    const CKorLockHolder hold(m_lock);
    if (!m_initialized) return;
    CMethodScope(*this, CMethodScope::Memory).OmitDuration();
    m_reloadPending = true;
    EnsureReady();
}
KOR_FRAME

// It only reads, so it must not wait for the writer, who may well have gone on to a long transaction.
void CVelDataStore::ReloadSchemaNow() {
    const ScopeTimer timer(u"ReloadSchema");
    m_database.Close();
    EnsureDBOpen();
    CVelTransactionHolder transaction(m_transaction, false);
    transaction.BeginTransaction(CVelTransaction::Access::Read);
    m_schema.LoadSchemaFromDB();
    transaction.CommitTransaction();
    m_reloadPending = false;
}

void CVelDataStore::RefreshSchema() {
    const auto readVersion = [&]() VEL_REQUIRES(m_lock) { return m_database.ExecuteCount(u"PRAGMA schema_version"); };
    if (m_tablesVersion == readVersion()) return;

    CVelTransactionHolder transaction(m_transaction, false);
    transaction.BeginTransaction(CVelTransaction::Access::Read);
    m_schema.LoadSchemaFromDB();
    m_tablesVersion = readVersion();
    m_deletedSchemaInStep = false;
    transaction.CommitTransaction();
}

ItemList CVelDataStore::SchemaInfo_GetFieldInfo(StringView schemaType) try {
    const CCallLock hold(*this);
    EnsureReady();
    if (schemaType.empty()) throw KorError(ErrInvalidFunctionParameter);

    ItemList fields = ItemList::Create();
    for (const SSchemaType* type : m_schema.GetModel().GetTables(schemaType, false, false))
        for (const SProperty& property : type->Properties) fields.Add(DescribeField(property, schemaType));
    return fields;
}
KOR_FRAME

}  // namespace vel
