#pragma once

#include <cstdint>

namespace vel {

class CKorDatabaseSQLite3;
class CVelEventHandler;
class CVelFileHandler;

// The one transaction of a store. It spans the database, the journal of file operations and the queued events.
// Transactions nest by counting: only the outermost level begins and commits, and an abort at any level ends them all.
// It is used under the store's object lock only.
class CVelTransaction {
public:
    // Whatever else has to follow the outermost level.
    class Observer {
    public:
        // No other process can write from now on. A failure ends the transaction.
        virtual void OnWriteLockTaken() = 0;
        // The outermost level is about to commit. A failure aborts the transaction instead.
        virtual void OnCommitting() = 0;
        // The database has committed and the files are final; the queued events go out next, even if this throws.
        virtual void OnCommitted() = 0;
        // Called before any file moves back.
        virtual void OnAborting() = 0;
        // Everything is back as it was, and a new transaction may begin.
        virtual void OnAborted() = 0;

    protected:
        ~Observer() = default;
    };

    // Write waits for the other processes' transactions to end. Read does not, and sees what was last committed.
    enum class Access { Read, Write };

    CVelTransaction(CKorDatabaseSQLite3& database, CVelFileHandler& files, CVelEventHandler& events, Observer& observer)
        : m_database(database), m_files(files), m_events(events), m_observer(observer) {}

    void BeginTransaction(Access access = Access::Write);
    // When the database refuses to commit, everything is undone.
    void CommitTransaction();
    // Takes every step even if one fails, and then throws what failed.
    void AbortTransaction();

    // A power cut soon after a commit can still roll it back, unless it changed files or this was called within it. It
    // is for transactions that another store will act on.
    void RequireLastingCommit() { m_mustLast = true; }
    // Without syncing, a commit waits neither for its files nor for itself to be on the disk.
    void SetSyncing(bool syncing) { m_syncing = syncing; }

    bool IsOpen() const { return m_depth > 0; }

private:
    void BeginOutermost(Access access);
    void CommitOutermost();
    void CommitDatabase();
    void AbortQuietly() noexcept;

    std::int32_t m_depth = 0;
    bool m_mustLast = false;
    bool m_syncing = true;
    CKorDatabaseSQLite3& m_database;
    CVelFileHandler& m_files;
    CVelEventHandler& m_events;
    Observer& m_observer;
};

// One level of a transaction for a scope. Leaving the scope without a commit aborts the whole transaction.
class [[nodiscard]] CVelTransactionHolder {
public:
    explicit CVelTransactionHolder(CVelTransaction& transaction, bool begin = true);
    CVelTransactionHolder(const CVelTransactionHolder&) = delete;
    CVelTransactionHolder& operator=(const CVelTransactionHolder&) = delete;
    ~CVelTransactionHolder();

    void BeginTransaction(CVelTransaction::Access access = CVelTransaction::Access::Write);
    void CommitTransaction();
    void AbortTransaction();

private:
    CVelTransaction& m_transaction;
    bool m_done = true;
};

}  // namespace vel
