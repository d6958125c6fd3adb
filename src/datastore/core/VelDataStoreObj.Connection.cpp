// The database connection, and the thread that closes it when it is idle.
#include "VelDataStoreObj.h"
#include "KorErrors.h"
#include "KorLog.h"
#include "os/Locale.h"

namespace vel {
namespace {

constexpr std::uint32_t DisconnectPollMs = 1000;

int LocaleAware_Case(StringView left, StringView right) {
    return os::Collate(left, right, false);
}

int LocaleAware_NoCase(StringView left, StringView right) {
    return os::Collate(left, right, true);
}

// The size is kept in the file. Writing it again would wait for any other process's transaction.
void RaiseCacheSize(CKorDatabase& database) try {
    if (database.ExecuteCount(u"PRAGMA default_cache_size;") == 20000) return;
    database.Execute(u"PRAGMA default_cache_size = 20000;");
} catch (const CKorException& error) {
    KorLog(LogDebug, u"default_cache_size exception occurred : %s\n", error.GetDescription(CKorException::Everything));
}

}  // namespace

void CVelDataStore::CheckInitialized() const {
    if (!m_initialized) throw KorError(ErrObjectNotInitialized);
}

void CVelDataStore::EnsureReady() {
    CheckInitialized();
    m_lastAccess = std::chrono::steady_clock::now();
    if (m_reloadPending && !m_transaction.IsOpen()) ReloadSchemaNow();
    EnsureDBOpen();
}

void CVelDataStore::EnsureDBOpen() try {
    if (!m_database.IsOpen()) OpenConnection(m_database, m_databaseFile);
}
KOR_FRAME

void CVelDataStore::OpenConnection(CKorDatabaseSQLite3& database, const String& path) {
    database.Open(path);
    try {
        database.SetTransactionMode(CKorDatabaseSQLite3::TransactionMode::Immediate);
        database.Execute(u"PRAGMA short_column_names = 0;");
        database.Execute(u"PRAGMA full_column_names = 1;");
        RaiseCacheSize(database);
        database.CreateSQLite3CollationFunc("LocaleAware_Case", LocaleAware_Case);
        database.CreateSQLite3CollationFunc("LocaleAware_NoCase", LocaleAware_NoCase);
    } catch (...) {
        database.Close();
        throw;
    }
}

void CVelDataStore::EnsureLookupIndex(StringView table, StringView column) {
    m_database.Execute(Format(u"CREATE INDEX IF NOT EXISTS __Lookup_%s_%s ON %s (%s)", table, column, table, column));
}

void CVelDataStore::WorkerProc(std::uint32_t) try {
    KorLog(LogDebug, u"Disconnect thread started\n");
    while (ContinueWorking(DisconnectPollMs)) {
        const CKorLockHolder hold(m_lock);
        const auto idle = std::chrono::steady_clock::now() - m_lastAccess;
        if (m_transaction.IsOpen() || !m_database.IsOpen() || idle <= std::chrono::seconds(GetDisconnectTimeout()))
            continue;
        KorLog(LogDebug, u"DB disconnected.\n");
        m_database.Close();
    }
}
KOR_FRAME

}  // namespace vel
