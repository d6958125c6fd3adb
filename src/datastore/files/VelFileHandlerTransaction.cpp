#include "VelFileHandlerTransaction.h"

#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "KorGUID.h"
#include "KorLog.h"
#include "os/Files.h"

#include <algorithm>
#include <utility>

namespace vel {
namespace {

using Files = CKorFileUtilities;
using Entry = CVelFileJournal::SRecord;
using Kind = CVelFileJournal::Kind;

// Runs one step of a commit or an abort. False, and logged, when it fails.
template <class Step>
bool Attempt(Step&& step, std::source_location where = std::source_location::current()) {
    try {
        step();
        return true;
    } catch (...) {
        KorLogError(LogWarning, KorCaught(where));
        return false;
    }
}

// The two names of a file that a move between file systems had copied but not yet removed.
bool AreTwins(StringView first, StringView second) {
    const auto one = os::FindStatus(first), other = os::FindStatus(second);
    return one && other && one->size == other->size && one->written == other->written;
}

// Undoes a step, as far as it was taken. False when a file could not return to its name, so that whatever lies there
// is not the file that the older steps speak of.
bool Undo(const Entry& entry) {
    const bool taken = entry.kind == Kind::Staging ? Files::FileExists(entry.path) : Files::IsRegularFile(entry.path);
    if (!taken) return true;
    switch (entry.kind) {
        case Kind::Arrival:
            if (!entry.formerPath.empty() && !AreTwins(entry.path, entry.formerPath))
                return Attempt([&] { Files::MoveFileW(entry.path, entry.formerPath, true); });
            return Attempt([&] { Files::DeleteFileW(entry.path, true); });
        case Kind::Hidden: return Attempt([&] { Files::MoveFileW(entry.path, entry.formerPath, true); });
        case Kind::Kept: return Attempt([&] { Files::MoveFileW(entry.path, entry.formerPath, false); });
        case Kind::Staging: return Attempt([&] { os::RemoveFolderTree(entry.path); });
        default: return true;
    }
}

// Newest first. False when a step could not be undone. Each step that was is written down by `noteUndone`, because a
// replay must not undo it again: the name that it freed may have gone back to an older step's file meanwhile. When that
// fails, the older steps are left to the replay.
bool UndoAll(const std::vector<Entry>& entries, const std::function<void(const Entry&)>& noteUndone) {
    std::set<String> notRestored;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->kind == Kind::Token) continue;
        const bool foreign = notRestored.erase(entry->path) > 0 ||
                             (entry->kind == Kind::Kept && notRestored.contains(entry->formerPath));
        if (foreign || !Undo(*entry)) {
            notRestored.insert(entry->formerPath);
        } else if (!Attempt([&] { noteUndone(*entry); })) {
            return false;
        }
    }
    return notRestored.empty();
}

// What the commit deletes for good: hidden files and earlier versions, unless another file has taken the name since.
std::set<String> LeftoversOf(const std::vector<Entry>& entries) {
    std::set<String> leftovers;
    for (const Entry& entry : entries) {
        if (entry.kind == Kind::Hidden || entry.kind == Kind::Kept || entry.kind == Kind::Staging) {
            leftovers.insert(entry.path);
        } else if (entry.kind == Kind::Arrival) {
            leftovers.erase(entry.path);
        }
    }
    return leftovers;
}

void RemoveLeftover(const String& path) {
    if (Files::IsRegularFile(path)) {
        Files::DeleteFileW(path, true);
    } else if (Files::FileExists(path)) {
        os::RemoveFolderTree(path);
    }
}

// The steps that the commit finishes. False when one failed.
bool FinishAll(const std::vector<Entry>& entries) {
    bool finished = true;
    for (const String& path : LeftoversOf(entries)) finished = Attempt([&] { RemoveLeftover(path); }) && finished;
    return finished;
}

// The copies that a killed process had begun beside their targets, or beside the places that an undo moves files back
// to, which only ever get these names.
void RemovePendingCopies(const std::vector<Entry>& entries) {
    std::set<String> folders;
    for (const Entry& entry : entries) {
        if (entry.kind != Kind::Arrival && entry.kind != Kind::Kept) continue;
        folders.insert(Files::GetPathFromFilename(entry.path));
        if (!entry.formerPath.empty()) folders.insert(Files::GetPathFromFilename(entry.formerPath));
    }
    for (const String& folder : folders) {
        if (!Files::FileExists(folder)) continue;
        for (const String& name : os::ListFolder(folder).files)
            if (os::IsPendingFileName(name)) Attempt([&] { Files::DeleteFileW(folder + name, true); });
    }
}

// The records other than the token.
std::int32_t StepCount(const std::vector<Entry>& entries) {
    return std::int32_t(std::ranges::count_if(entries, [](const Entry& entry) { return entry.kind != Kind::Token; }));
}

String NewToken() {
    return CKorGUID::GUIDToString(CKorGUID::CreateGUID());
}

}  // namespace

CVelFileHandlerTransaction::~CVelFileHandlerTransaction() {
    try {
        AbortTransaction();
    }
    KOR_CLEANUP_FRAME
}

void CVelFileHandlerTransaction::Open(StringView path, std::function<String()> committedToken) try {
    CKorLockHolder hold(m_lock);
    m_journal.Open(path);
    m_committedToken = std::move(committedToken);
}
KOR_FRAME

void CVelFileHandlerTransaction::Recover() try {
    CKorLockHolder hold(m_lock);
    if (m_level > 0 && m_journal.IsOpen() && m_journal.TryLock()) ReplayLeftovers();
}
KOR_FRAME

// The lock is held. Whatever the file holds is what a process that died left there.
void CVelFileHandlerTransaction::ReplayLeftovers() {
    const std::vector<Entry> entries = m_journal.Read();
    if (entries.empty()) return;
    const bool committed = entries.front().kind == Kind::Token && entries.front().path == m_committedToken();
    KorLog(LogInfo, u"A process that ended within a transaction left %d file operations, which are now %s.\n",
           StepCount(entries), committed ? u"finished" : u"undone");
    if (committed)
        FinishAll(entries);
    else
        UndoAll(entries, [&](const Entry& entry) { NoteUndone(entry); });
    RemovePendingCopies(entries);
    m_journal.Truncate();
}

void CVelFileHandlerTransaction::BeginTransaction() try {
    CKorLockHolder hold(m_lock);
    ++m_level;
}
KOR_FRAME

void CVelFileHandlerTransaction::CommitTransaction() try {
    CKorLockHolder hold(m_lock);
    if (m_level == 0) throw KorError(ErrUndefinedError);
    if (--m_level > 0) return;

    EndTransaction(FinishAll(m_undoList));
}
KOR_FRAME

void CVelFileHandlerTransaction::AbortTransaction() try {
    CKorLockHolder hold(m_lock);
    const bool undone = UndoAll(m_undoList, [&](const Entry& entry) { NoteUndone(entry); });
    for (const Entry& entry : m_undoList) {
        NoteChangeAt(entry.path);
        NoteChangeAt(entry.formerPath);
    }
    for (const String& folder : m_unsyncedFolders) Attempt([&] { Files::SyncToDisk(folder); });
    EndTransaction(undone);
}
KOR_FRAME

// What was done is done, and the file forgets it. What could not be done, the next transaction tries once more, and the
// half-made copies that a failing disk may have left it removes too.
void CVelFileHandlerTransaction::EndTransaction(bool done) {
    Reset();
    if (!m_journal.IsOpen()) return;
    Attempt([&] { done ? m_journal.Clear() : m_journal.Release(); });
}

bool CVelFileHandlerTransaction::SyncChanges() try {
    CKorLockHolder hold(m_lock);
    const std::set<String> folders = std::exchange(m_unsyncedFolders, {});
    for (const String& folder : folders) Files::SyncToDisk(folder);
    if (!m_token.empty()) m_journal.Sync();
    return !folders.empty();
}
KOR_FRAME

void CVelFileHandlerTransaction::CopyFileW(StringView source, StringView destination, bool failIfExists) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, failIfExists, ErrFailedToCopyFile)) return;
    Step({Kind::Arrival, CleanPath(destination)}, [&] { Files::CopyFileW(source, destination, failIfExists); });
    RecordArrival(destination, {});
}
KOR_FRAME

void CVelFileHandlerTransaction::MoveFileW(StringView source, StringView destination, bool failIfExists) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, failIfExists, ErrFailedToMoveFile)) return;
    if (Files::IsLink(source)) {  // In another folder, a link may lead nowhere.
        CopyFileW(source, destination, failIfExists);
        DeleteFileW(source);
        return;
    }
    Step({Kind::Arrival, CleanPath(destination), CleanPath(source)},
         [&] { Files::MoveFileW(source, destination, failIfExists); });
    RecordArrival(destination, source);
}
KOR_FRAME

void CVelFileHandlerTransaction::AdoptFile(StringView source, StringView destination) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, true, ErrFailedToMoveFile)) return;
    Step({Kind::Arrival, CleanPath(destination)}, [&] { Files::MoveFileW(source, destination, true); });
    RecordArrival(destination, {});
}
KOR_FRAME

void CVelFileHandlerTransaction::DeleteFileW(StringView path) try {
    CKorLockHolder hold(m_lock);
    if (!IsOrdinaryFile(path)) return;
    if (m_level == 0) return Files::DeleteFileW(path, true);
    Hide(CleanPath(path));
}
KOR_FRAME

bool CVelFileHandlerTransaction::RewriteFile(StringView path, const std::function<bool()>& rewrite) try {
    CKorLockHolder hold(m_lock);
    if (m_level == 0 || !IsOrdinaryFile(path)) return rewrite();
    const String file = CleanPath(os::ResolvedPath(path));  // What the rewrite changes: a link stays as it is.
    if (m_keptFiles.contains(file)) return rewrite();

    const String kept = FreeNameBeside(file, u"_Old_");
    Step({Kind::Kept, kept, file}, [&] { Files::CopyFileW(file, kept, true); });
    m_keptFiles.insert(file);
    NoteChangeAt(kept);
    if (rewrite()) return true;

    // Nothing to take back: the copy goes at once, and the step is cancelled.
    Files::DeleteFileW(kept, true);
    m_keptFiles.erase(file);
    CancelNewestStep();
    return false;
}
KOR_FRAME

void CVelFileHandlerTransaction::NoteStaging(StringView folder) try {
    CKorLockHolder hold(m_lock);
    if (m_level > 0) Step({Kind::Staging, CleanPath(folder)}, [] {});
}
KOR_FRAME

bool CVelFileHandlerTransaction::IsHidden(StringView path) {
    CKorLockHolder hold(m_lock);
    return m_hiddenFiles.contains(CleanPath(path));
}

bool CVelFileHandlerTransaction::IsOrdinaryFile(StringView path) {
    return IsNativePath(path) && Files::IsRegularFile(path);
}

// False when there is nothing to do.
bool CVelFileHandlerTransaction::PrepareTransfer(StringView source, StringView destination, bool failIfExists,
                                                 const KorErrorText& failure) {
    Files::CheckFileExists(source);
    if (!IsOrdinaryFile(source) || Files::IsRelativePath(destination))
        throw KorError(ErrInvalidFunctionParameter).With(u"SrcFile", source).With(u"DstFile", destination);
    if (Files::IsSameFile(source, destination)) return false;
    if (!failIfExists && m_level > 0) DeleteFileW(destination);  // So that an abort can bring it back.
    // Else the undo of the step that fails would take the file that was there.
    if (failIfExists && Files::FileExists(destination)) {
        throw KorError(os::SystemError(EEXIST).Result())
            .Then(failure)
            .With(u"SrcFile", source)
            .With(u"DstFile", destination);
    }
    return true;
}

// Inside a transaction the step is written down before it is taken, and forgotten again if it fails.
template <class Operation>
void CVelFileHandlerTransaction::Step(SFileJournalEntry entry, Operation&& operation) {
    if (m_level == 0) return operation();
    WriteAhead(entry);
    m_undoList.push_back(std::move(entry));
    try {
        operation();
    } catch (...) {
        Attempt([&] { CancelNewestStep(); });
        throw;
    }
}

// The newest step left nothing behind: it is forgotten, here and in the file.
void CVelFileHandlerTransaction::CancelNewestStep() {
    m_undoList.pop_back();
    if (m_journal.IsLocked()) m_journal.Append({Kind::Cancelled, {}});
}

void CVelFileHandlerTransaction::WriteAhead(const SFileJournalEntry& entry) {
    if (!m_journal.IsOpen()) return;
    if (!m_journal.IsLocked()) {  // Another process may still be finishing its own steps.
        m_journal.Lock();
        ReplayLeftovers();
    }
    if (m_token.empty()) {
        m_token = NewToken();
        m_journal.Append({Kind::Token, m_token});
    }
    m_journal.Append(entry);
}

void CVelFileHandlerTransaction::NoteUndone(const SFileJournalEntry& entry) {
    if (m_journal.IsLocked()) m_journal.Append({Kind::Undone, entry.path, entry.formerPath});
}

void CVelFileHandlerTransaction::RecordArrival(StringView destination, StringView formerPath) {
    if (m_level > 0) {
        const String path = CleanPath(destination);
        m_hiddenFiles.erase(path);  // The name may have been a hidden file's. This one awaits no deletion.
    }
    NoteChangeAt(destination);
    NoteChangeAt(formerPath);
    Files::SetFileReadonly(destination, false);
    if (m_level == 0) SyncChanges();
}

String CVelFileHandlerTransaction::FreeNameBeside(const String& path, StringView prefix) {
    String name = Files::GetPathFromFilename(path) + String(prefix) + Files::GetFileExtension(path);
    Files::MakeFilenameUnique(name, MaxFilenameLength, m_hiddenNumber[name]);
    return name;
}

void CVelFileHandlerTransaction::Hide(const String& path) {
    String hidden = FreeNameBeside(path, u"_Del_");
    Step({Kind::Hidden, hidden, path}, [&] { Files::MoveFileW(path, hidden, true); });
    m_hiddenFiles.erase(path);
    m_hiddenFiles.insert(std::move(hidden));
    NoteChangeAt(path);
}

void CVelFileHandlerTransaction::NoteChangeAt(StringView path) {
    if (!path.empty()) m_unsyncedFolders.insert(Files::GetPathFromFilename(path));
}

void CVelFileHandlerTransaction::Reset() {
    m_level = 0;
    m_undoList.clear();
    m_unsyncedFolders.clear();
    m_hiddenFiles.clear();
    m_keptFiles.clear();
    m_hiddenNumber.clear();
    m_token.clear();
}

}  // namespace vel
