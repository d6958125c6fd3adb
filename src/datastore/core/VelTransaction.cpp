#include "VelTransaction.h"

#include "KorDatabaseSQLite3.h"
#include "KorErrors.h"
#include "KorLog.h"
#include "VelEventHandler.h"
#include "VelFileHandler.h"
#include "os/Process.h"

namespace vel {
namespace {

// Runs a step whose failure must not keep the next steps from running.
template <class Step>
void RunCollectingFailure(CKorException& failures, Step&& step,
                          std::source_location where = std::source_location::current()) {
    try {
        step();
    } catch (...) {
        failures.AppendEntries(KorCaught(where));
    }
}

}  // namespace

void CVelTransaction::BeginTransaction(Access access) try {
    if (!IsOpen()) return BeginOutermost(access);

    // A failed read or ANALYZE can make the engine roll back by itself. Going on would write outside any transaction.
    if (!m_database.IsInTransaction()) {
        AbortQuietly();
        throw KorError(ErrUndefinedError)
            .With(u"Reason", u"the engine rolled the transaction back after an earlier failure");
    }
    ++m_depth;
}
KOR_FRAME

void CVelTransaction::BeginOutermost(Access access) {
    KorLog(LogDebug, u"CVelTransaction::BeginTransaction() in thread %d\n", os::CurrentThreadId());
    using enum CKorDatabaseSQLite3::TransactionMode;
    m_database.SetTransactionMode(access == Access::Write ? Immediate : Deferred);
    m_database.BeginTransaction();
    m_depth = 1;
    m_mustLast = false;
    try {
        m_files.BeginTransaction();
        if (access == Access::Write) m_observer.OnWriteLockTaken();
    } catch (...) {
        AbortQuietly();
        throw;
    }
}

void CVelTransaction::CommitTransaction() try {
    if (!IsOpen())
        KorLog(LogWarning, u"Commit called without a transaction.\n");
    else if (m_depth > 1)
        --m_depth;
    else
        CommitOutermost();
}
KOR_FRAME

// The database goes first: until it has committed, no file may be deleted for good.
void CVelTransaction::CommitOutermost() {
    KorLog(LogDebug, u"CVelTransaction::CommitTransaction() in thread %d\n", os::CurrentThreadId());
    try {
        m_observer.OnCommitting();
        CommitDatabase();
    } catch (...) {
        AbortQuietly();
        throw;
    }
    m_depth = 0;

    CKorException failures;
    RunCollectingFailure(failures, [&] { m_files.CommitTransaction(); });
    RunCollectingFailure(failures, [&] { m_observer.OnCommitted(); });
    m_events.FlushQueuedEvents();
    if (!failures.IsEmpty()) throw failures;
}

// The disk takes the files' new names, then the rows that name them, and only then what follows from those rows.
void CVelTransaction::CommitDatabase() {
    const bool filesChanged = m_syncing && m_files.SyncChanges();
    m_database.CommitTransaction();
    try {  // It has committed, whatever becomes of this.
        if (filesChanged || (m_syncing && m_mustLast)) m_database.SyncLastCommit();
    }
    KOR_CLEANUP_FRAME
}

void CVelTransaction::AbortTransaction() try {
    if (!IsOpen()) return;
    KorLog(LogDebug, u"CVelTransaction::AbortTransaction() in thread %d\n", os::CurrentThreadId());
    m_depth = 0;

    CKorException failures;
    RunCollectingFailure(failures, [&] { m_observer.OnAborting(); });
    RunCollectingFailure(failures, [&] { m_files.AbortTransaction(); });
    RunCollectingFailure(failures, [&] { m_database.AbortTransaction(); });
    m_events.ClearQueuedEvents();
    RunCollectingFailure(failures, [&] { m_observer.OnAborted(); });
    if (!failures.IsEmpty()) throw failures;
}
KOR_FRAME

void CVelTransaction::AbortQuietly() noexcept try { AbortTransaction(); }
KOR_CLEANUP_FRAME

CVelTransactionHolder::CVelTransactionHolder(CVelTransaction& transaction, bool begin) : m_transaction(transaction) {
    if (begin) BeginTransaction();
}

CVelTransactionHolder::~CVelTransactionHolder() {
    try {
        if (!m_done) AbortTransaction();
    }
    KOR_CLEANUP_FRAME
}

void CVelTransactionHolder::BeginTransaction(CVelTransaction::Access access) {
    m_transaction.BeginTransaction(access);
    m_done = false;
}

void CVelTransactionHolder::CommitTransaction() {
    m_transaction.CommitTransaction();
    m_done = true;
}

void CVelTransactionHolder::AbortTransaction() {
    m_transaction.AbortTransaction();
}

}  // namespace vel
