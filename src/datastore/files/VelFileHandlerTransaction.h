#pragma once

#include "KorException.h"
#include "KorLock.h"
#include "VelJournalFile.h"

#include <vel/Text.h>

#include <cstdint>
#include <functional>
#include <set>
#include <source_location>
#include <unordered_map>
#include <vector>

namespace vel {

// The journal of file operations. Each is carried out at once; inside a transaction the journal also remembers how to
// undo it, a deleted file only gets a hidden name ("_Del_.jpg") until the commit, and a file that is rewritten leaves
// a kept version ("_Old_.jpg") until then. With its file open (CVelJournalFile), each step is written there before it
// is taken, so that the next transaction after a kill, in any process, can undo the steps or finish them (see
// Recover).
//
// It touches nothing but regular files (and links to them) at absolute paths. Any thread may call it.
class CVelFileHandlerTransaction {
public:
    // Undoes what is still recorded.
    ~CVelFileHandlerTransaction();

    // Keeps the steps in that file from now on. `committedToken` answers what the database holds of the last
    // transaction that committed with steps in the file (see Token).
    void Open(StringView path, std::function<String()> committedToken);
    // Acts on the steps that a process that died, or a transaction that could not end them, left in the file: undoes
    // them unless the database holds their token, and else finishes them. Does nothing while a living process holds
    // the file. Call it inside a transaction that writes the database, so that no other process changes files
    // meanwhile. A file that fails its checks is kept aside, and nothing in it is acted on. Failures are logged.
    void Recover();
    // What the database must hold when it commits for the steps of this transaction to stand; empty when none were
    // written down.
    const String& Token() const { return m_token; }

    // Transactions nest; an abort ends all levels. When a step of a commit or an abort fails, that is logged and the
    // other steps are still made. What was not done stays in the file, and each later transaction that writes, in any
    // process, tries it again; so does a step on a file whose folder has gone, as on a card that is out. An undo or a
    // commit touches a file only while it is still the one that the step left, so an abort never replaces a file that
    // has appeared meanwhile, and no step is undone twice.
    void BeginTransaction();
    void CommitTransaction();
    void AbortTransaction();

    // Has the names that the transaction has changed so far, and its steps, written to the disk. False when there were
    // none. Rows that name these files must not commit before it has succeeded.
    bool SyncChanges();

    // The file arrives writable. Nothing happens when both paths name one file.
    void CopyFileW(StringView source, StringView destination, bool failIfExists);
    void MoveFileW(StringView source, StringView destination, bool failIfExists);
    // A move that is undone like a copy, for a source whose folder will not outlast the transaction.
    void AdoptFile(StringView source, StringView destination);
    // Does nothing for a missing file, a folder, a relative path or a URL.
    void DeleteFileW(StringView path);
    // Lets `rewrite` give the file new content through os::RewriteFile, and returns whether it did. Inside a
    // transaction, the version that the transaction found comes back if it aborts; for a link, the version of the file
    // that it leads to.
    bool RewriteFile(StringView path, const std::function<bool()>& rewrite);
    // A folder of working copies, which goes when the transaction ends, or at the recovery after a kill.
    void NoteStaging(StringView folder);

    // Whether this is the name that a deleted file bears until the commit.
    bool IsHidden(StringView path);
    // Whether the journal would touch the file.
    static bool IsOrdinaryFile(StringView path);

private:
    // One step, and how to undo it. The paths are clean.
    using SFileJournalEntry = CVelJournalFile::SFileJournalEntry;
    using SStep = CVelJournalFile::SStep;
    using Kind = CVelJournalFile::Kind;

    bool PrepareTransfer(StringView source, StringView destination, bool failIfExists, const KorErrorText& failure)
        VEL_REQUIRES(m_lock);
    template <class Operation>
    void Step(SFileJournalEntry entry, Operation&& operation) VEL_REQUIRES(m_lock);
    // RunOrLog, for an operation on what the lock guards.
    template <class Operation>
    bool RunOrLogHolding(Operation&& operation, std::source_location where = std::source_location::current())
        VEL_REQUIRES(m_lock);
    void WriteDown(SFileJournalEntry entry) VEL_REQUIRES(m_lock);
    void NoteIfMadeAnew(SStep& step) VEL_REQUIRES(m_lock);
    std::uint32_t WriteAhead(const SFileJournalEntry& entry) VEL_REQUIRES(m_lock);
    void NoteMade(SStep& step, StringView path) VEL_REQUIRES(m_lock);
    void CancelNewestStep() VEL_REQUIRES(m_lock);
    void NoteUndone(const SStep& step) VEL_REQUIRES(m_lock);
    void ReplayHoldingLock() VEL_REQUIRES(m_lock);
    void ReplayLeftovers() VEL_REQUIRES(m_lock);
    void SetAside(StringView damage) VEL_REQUIRES(m_lock);
    void RecordArrival(StringView destination, StringView formerPath) VEL_REQUIRES(m_lock);
    String FreeNameBeside(const String& path, StringView prefix) VEL_REQUIRES(m_lock);
    void Hide(const String& path) VEL_REQUIRES(m_lock);
    void NoteChangeAt(StringView path) VEL_REQUIRES(m_lock);
    void EndTransaction(bool done) VEL_REQUIRES(m_lock);
    void Reset() VEL_REQUIRES(m_lock);

    CKorCOMLock m_lock;
    std::int32_t m_level VEL_GUARDED_BY(m_lock) = 0;
    std::vector<SStep> m_steps VEL_GUARDED_BY(m_lock);
    std::set<String> m_unsyncedFolders VEL_GUARDED_BY(m_lock);
    std::set<String> m_hiddenFiles VEL_GUARDED_BY(m_lock);  // The hidden names of the deleted ones, for IsHidden.
    std::set<String> m_keptFiles VEL_GUARDED_BY(m_lock);    // By the path whose kept version they hold.
    // By the first name that a hidden file or a kept version would take: where the search for a free one resumes.
    std::unordered_map<String, std::int32_t> m_freeNameNumbers VEL_GUARDED_BY(m_lock);

    CVelJournalFile m_journalFile VEL_GUARDED_BY(m_lock);
    std::function<String()> m_committedToken VEL_GUARDED_BY(m_lock);
    String m_token VEL_GUARDED_BY(m_lock);
    bool m_olderSteps VEL_GUARDED_BY(m_lock) =
        false;  // The file holds steps of earlier transactions that could not be finished or undone.
};

}  // namespace vel
