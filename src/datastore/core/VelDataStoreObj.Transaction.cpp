// A client's own transactions, and what the store holds back until a transaction ends.
#include <utility>

#include "VelDataStoreObj.h"
#include "VelDeletedItemsStore.h"

namespace vel {

void CVelDataStore::Transaction_BeginTransaction() try {
    const CMethodScope scope(*this);
    m_transaction.BeginTransaction();
}
KOR_FRAME

void CVelDataStore::Transaction_CommitTransaction() try {
    const CMethodScope scope(*this);
    m_transaction.CommitTransaction();
}
KOR_FRAME

void CVelDataStore::Transaction_AbortTransaction() try {
    const CMethodScope scope(*this);
    m_transaction.AbortTransaction();
}
KOR_FRAME

bool CVelDataStore::Transaction_IsInTransaction() {
    const CKorLockHolder hold(m_lock);
    return m_transaction.IsOpen();
}

// The event that announces another process's extension may be late, or lost. Writing by an old model would put values
// where no one looks for them, and leave rows behind.
void CVelDataStore::OnWriteLockTaken() {
    m_lock.AssertHeld();
    if (!m_initialized) return;
    RefreshSchema();
    m_files.RecoverJournal();
    SettleDeletedItems();
}

// What a killed transaction left in the deleted-items store. Should that fail, rows keep working, and the first change
// of the deleted-items store tries again.
void CVelDataStore::SettleDeletedItems() noexcept try {
    if (m_deletedItems && m_deletedItems->IsUnsettled()) m_deletedItems->SettleMarks();
}
KOR_CLEANUP_FRAME

// The deleted-items store must be able to hold whatever the live one can, so its part of an extension goes first.
// Should it fail, the live part is undone; should the live commit fail after it, the deleted-items store merely knows
// more. Its marks of restored copies commit before the live rows, and the token that settles them with the live rows.
// The journal's token commits with the rows, so that whoever finds the journal after a kill knows whether the file
// operations in it are to stand.
void CVelDataStore::OnCommitting() {
    m_lock.AssertHeld();
    if (m_deletedItems) {
        m_deletedItems->ApplyExtensions();
        m_deletedItems->OnLiveCommitting();
    }
    if (const String& token = m_files.JournalToken(); !token.empty())
        m_schema.SetDatastoreProperty(FileJournalProperty, token);
}

void CVelDataStore::OnCommitted() {
    m_lock.AssertHeld();
    m_schemaBeforeExtension.reset();
    m_purgeRecords.clear();
    // Each file is where its item's URI says, so the next update through that item asks for no move: were it to, after
    // another copy of the item had moved the file on, it would take for the item's file whatever then had that name.
    for (const Item& item : std::exchange(m_movedItems, {})) {
        try {
            item.SetMark(ITEM_PROPERTY_URI, KYT_NS, false);
        }
        KOR_CLEANUP_FRAME
    }
    if (std::exchange(m_announceSchemaOnCommit, false)) {
        try {
            m_events.DispatchSchemaUpdatedEvent();
        }
        KOR_CLEANUP_FRAME
    }
    if (m_deletedItems) m_deletedItems->OnLiveCommit();
}

void CVelDataStore::OnAborting() {
    m_lock.AssertHeld();
    if (m_schemaBeforeExtension) m_schema.RestoreState(*std::exchange(m_schemaBeforeExtension, std::nullopt));
    m_tablesVersion.reset();  // A number that is rolled back will be used again.
    m_announceSchemaOnCommit = false;
    m_movedItems.clear();  // Their URIs stay marked, so that the updates can be tried again.
    if (m_deletedItems) m_deletedItems->OnLiveAbort();
}

// A purge stands whatever becomes of the transaction, and so must its record, unless the item is back.
void CVelDataStore::OnAborted() try {
    m_lock.AssertHeld();
    std::vector<SHistoryEntry> records = std::exchange(m_purgeRecords, {});
    std::erase_if(records, [&](const SHistoryEntry& record) {
        m_lock.AssertHeld();
        return !IsGoneForGood(record.Guid);
    });
    if (records.empty()) return;

    CVelTransactionHolder transaction(m_transaction);
    AddToDeletedHistory(records);
    transaction.CommitTransaction();
}
KOR_CLEANUP_FRAME

}  // namespace vel
