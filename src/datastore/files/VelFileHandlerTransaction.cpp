#include "VelFileHandlerTransaction.h"

#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "KorGUID.h"
#include "KorLog.h"
#include "os/Files.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ranges>
#include <utility>

namespace vel {
namespace {

using Files = CKorFileUtilities;
using SFileJournalEntry = CVelJournalFile::SFileJournalEntry;
using SStep = CVelJournalFile::SStep;
using SMark = CVelJournalFile::SMark;
using Kind = CVelJournalFile::Kind;

// Runs one step of a commit or an abort. False, and logged, when it fails.
template <class Operation>
bool RunOrLog(Operation&& operation, std::source_location where = std::source_location::current()) {
    try {
        operation();
        return true;
    } catch (...) {
        KorLogError(LogWarning, KorCaught(where));
        return false;
    }
}

// Where only steps can be, a token or a note is a fault of this file.
[[noreturn]] void ThrowNotAStep(Kind kind) {
    throw KorError(ErrUndefinedError)
        .With(u"Reason", u"a journal record that is no step was taken for one")
        .With(u"Kind", std::int32_t(kind));
}

// What the kind of a step means to the decisions that do not switch over it.
struct SStepTraits {
    bool mayBeACopy;      // Its file may be known by its size and write time only, until the step notes what it made.
    bool undoReplaces;    // Its undo puts its file back in place of whatever is at the former path.
    bool mayLeaveCopies;  // It, or its undo, copies a file beside its path or its former path, under a pending name.
    bool namesAFile;      // Its path names a file, not a folder.
};

SStepTraits TraitsOf(Kind kind) {
    switch (kind) {
        case Kind::Arrival:
            return {.mayBeACopy = true, .undoReplaces = false, .mayLeaveCopies = true, .namesAFile = true};
        case Kind::Hidden:  // Renamed, so always the very file.
            return {.mayBeACopy = false, .undoReplaces = false, .mayLeaveCopies = false, .namesAFile = true};
        case Kind::Kept: return {.mayBeACopy = true, .undoReplaces = true, .mayLeaveCopies = true, .namesAFile = true};
        case Kind::Staging:
            return {.mayBeACopy = false, .undoReplaces = false, .mayLeaveCopies = false, .namesAFile = false};
        case Kind::Token:
        case Kind::Committed:
        case Kind::Made:
        case Kind::Cancelled:
        case Kind::Undone: break;
    }
    ThrowNotAStep(kind);
}

// Of a regular file, where there is one.
std::optional<SMark> MarkOf(StringView path) {
    const auto status = os::FindStatus(path);
    if (!status || status->kind != os::FileKind::Regular) return std::nullopt;
    return SMark{status->id.device, status->id.node, status->size, status->written.time_since_epoch().count()};
}

// What a copy keeps of its source: no more than the size and the write time.
SMark ContentOf(StringView path) {
    SMark mark = MarkOf(path).value_or(SMark{});
    mark.device = mark.node = 0;
    return mark;
}

// False where either is not known.
bool IsSameFile(const SMark& one, const SMark& other) {
    return one.node != 0 && one.device == other.device && one.node == other.node && one.size == other.size;
}

bool IsSameContent(const SMark& one, const SMark& other) {
    return one.size == other.size && one.written == other.written;
}

// The two names of a file that a move between file systems had copied but not yet removed.
bool AreTwins(StringView first, StringView second) {
    const auto one = MarkOf(first), other = MarkOf(second);
    return one && other && IsSameContent(*one, *other);
}

// By place: the file that an undo put back there, and the one that it stands for. They differ when the file came back
// across file systems, or as the copy that a kept version is.
struct SStandIn {
    SMark found;
    SMark restored;
};
using StandIns = std::map<String, SStandIn>;

StandIns StandInsOf(const std::vector<SStep>& steps) {
    StandIns standIns;
    for (const SStep& step : steps)
        if (step.restored) standIns[step.entry.formerPath] = {step.entry.mark, *step.restored};
    return standIns;
}

// Whether the file at the step's path is still the one that the step left there. Until the step notes what it made, a
// file that it may have copied, within a move between file systems too, is known by its size and write time only.
bool HoldsItsFile(const SStep& step, const StandIns& standIns = {}) {
    const auto actual = MarkOf(step.entry.path);
    if (!actual) return false;
    const SMark& expected = step.made.value_or(step.entry.mark);
    if (const auto standIn = standIns.find(step.entry.path); standIn != standIns.end() &&
                                                             IsSameFile(*actual, standIn->second.restored) &&
                                                             IsSameFile(expected, standIn->second.found))
        return true;
    if (IsSameFile(*actual, expected)) return true;
    return !step.made && TraitsOf(step.entry.kind).mayBeACopy && IsSameContent(*actual, expected);
}

enum class Outcome {
    Done,
    LeftAlone,  // The file there is not the step's, so that the step is over.
    Failed      // To be tried again.
};

// A file that is no longer there needs nothing more, unless its folder is gone too, as that of a card that is out: what
// became of the file cannot be told until the folder is back.
Outcome Absent(StringView path) {
    return Files::IsDirectory(Files::GetPathFromFilename(path)) ? Outcome::Done : Outcome::Failed;
}

Outcome RemoveFolder(StringView folder) {
    const bool done = !Files::FileExists(folder) || RunOrLog([&] { os::RemoveFolderTree(folder); });
    return done ? Outcome::Done : Outcome::Failed;
}

Outcome LeaveAlone(const SStep& step) {
    KorLog(LogWarning, u"The file \"%s\" is not the one that a file operation left there, and stays as it is.\n",
           step.entry.path);
    return Outcome::LeftAlone;
}

// Gives the file its former name, and notes what is there now, for the older steps of that place. Unless it replaces,
// the step is over when another file has taken the name meanwhile.
Outcome MoveBack(SStep& step, StandIns& standIns, bool replace = false) {
    const SFileJournalEntry& entry = step.entry;
    if (!RunOrLog([&] { Files::MoveFileW(entry.path, entry.formerPath, !replace); }))
        return !replace && Files::FileExists(entry.formerPath) ? Outcome::LeftAlone : Outcome::Failed;
    step.restored = MarkOf(entry.formerPath);
    if (step.restored) standIns[entry.formerPath] = {entry.mark, *step.restored};
    return Outcome::Done;
}

// Puts the kept version back in place of the new one, unless another file has taken that place. Until the new one is
// there, the kept name is a second name of the file.
Outcome PutBackKept(SStep& step, StandIns& standIns) {
    const auto replaced = MarkOf(step.entry.formerPath);
    if (replaced && IsSameFile(*replaced, MarkOf(step.entry.path).value_or(SMark{})))
        return RunOrLog([&] { Files::DeleteFileW(step.entry.path, true); }) ? Outcome::Done : Outcome::Failed;
    if (replaced && step.rewritten && !IsSameFile(*replaced, *step.rewritten)) return LeaveAlone(step);
    return MoveBack(step, standIns, true);
}

// Has `undo` undo the step, unless its file is gone or is no longer the one that it left.
template <class Undoing>
Outcome UndoIfItsFile(SStep& step, const StandIns& standIns, Undoing&& undo, bool unfinishedMove = false) {
    if (!Files::IsRegularFile(step.entry.path)) return Absent(step.entry.path);
    if (!unfinishedMove && !HoldsItsFile(step, standIns)) return LeaveAlone(step);
    return undo();
}

// A file that was moved goes back; a copy goes, as does a move between file systems that had not yet removed its
// source.
Outcome UndoArrival(SStep& step, StandIns& standIns) {
    const SFileJournalEntry& entry = step.entry;
    const bool unfinishedMove = Files::IsRegularFile(entry.path) && AreTwins(entry.path, entry.formerPath);
    const auto undo = [&] {
        if (!entry.formerPath.empty() && !unfinishedMove) return MoveBack(step, standIns);
        return RunOrLog([&] { Files::DeleteFileW(entry.path, true); }) ? Outcome::Done : Outcome::Failed;
    };
    return UndoIfItsFile(step, standIns, undo, unfinishedMove);
}

// Undoes a step, as far as it was taken.
Outcome Undo(SStep& step, StandIns& standIns) {
    switch (step.entry.kind) {
        case Kind::Arrival: return UndoArrival(step, standIns);
        case Kind::Hidden: return UndoIfItsFile(step, standIns, [&] { return MoveBack(step, standIns); });
        case Kind::Kept: return UndoIfItsFile(step, standIns, [&] { return PutBackKept(step, standIns); });
        case Kind::Staging: return RemoveFolder(step.entry.path);
        case Kind::Token:
        case Kind::Committed:
        case Kind::Made:
        case Kind::Cancelled:
        case Kind::Undone: break;
    }
    ThrowNotAStep(step.entry.kind);
}

void LogFailure(const SStep& step, StringView what) {
    KorLog(LogWarning,
           u"A file operation on \"%s\" (from \"%s\") could not be %s. It stays in the journal, and the next "
           u"transaction that writes the store tries again.\n",
           step.entry.path, step.entry.formerPath, what);
}

// Newest first. False when a step could not be undone. Each step that was, or that is over, is written down by
// `noteUndone`, because a replay must not undo it again: the name that it freed may have gone back to an older step's
// file meanwhile. Should the note fail, the replay finds that file is not the step's, and leaves it alone.
bool UndoAll(std::vector<SStep>& steps, const std::function<void(const SStep&)>& noteUndone) {
    StandIns standIns = StandInsOf(steps);
    std::set<String> notRestored;
    bool undone = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->undone) continue;
        const SFileJournalEntry& entry = step->entry;
        const bool foreign = notRestored.erase(entry.path) > 0 ||
                             (TraitsOf(entry.kind).undoReplaces && notRestored.contains(entry.formerPath));
        const Outcome outcome = foreign ? Outcome::Failed : Undo(*step, standIns);
        if (outcome == Outcome::Failed) {
            if (!foreign) LogFailure(*step, u"undone");
            notRestored.insert(entry.formerPath);
            undone = false;
        } else {
            RunOrLog([&] { noteUndone(*step); });
            step->undone = true;
        }
    }
    return undone;
}

// What the commit deletes for good: hidden files, kept versions and working copies, unless another file has taken
// the name since.
std::vector<const SStep*> LeftoversOf(const std::vector<SStep>& steps) {
    std::map<String, const SStep*> leftovers;
    for (const SStep& step : steps) {
        switch (step.entry.kind) {
            case Kind::Hidden:
            case Kind::Kept:
            case Kind::Staging: leftovers[step.entry.path] = &step; break;
            case Kind::Arrival: leftovers.erase(step.entry.path); break;
            case Kind::Token:
            case Kind::Committed:
            case Kind::Made:
            case Kind::Cancelled:
            case Kind::Undone: ThrowNotAStep(step.entry.kind);
        }
    }
    const auto values = std::views::values(leftovers);
    return {values.begin(), values.end()};
}

// Deletes the file that the commit no longer needs, unless another has taken its name.
Outcome FinishFile(const SStep& step) {
    const String& path = step.entry.path;
    if (!Files::IsRegularFile(path)) return Absent(path);
    if (!HoldsItsFile(step)) return LeaveAlone(step);
    return RunOrLog([&] { Files::DeleteFileW(path, true); }) ? Outcome::Done : Outcome::Failed;
}

// The lasting part of a step that committed.
Outcome Finish(const SStep& step) {
    switch (step.entry.kind) {
        case Kind::Arrival: return Outcome::Done;  // The file stays where it arrived.
        case Kind::Hidden:
        case Kind::Kept: return FinishFile(step);
        case Kind::Staging: return RemoveFolder(step.entry.path);
        case Kind::Token:
        case Kind::Committed:
        case Kind::Made:
        case Kind::Cancelled:
        case Kind::Undone: break;
    }
    ThrowNotAStep(step.entry.kind);
}

// The steps that the commit finishes. False when one failed.
bool FinishAll(const std::vector<SStep>& steps) {
    bool finished = true;
    for (const SStep* step : LeftoversOf(steps)) {
        if (Finish(*step) != Outcome::Failed) continue;
        LogFailure(*step, u"finished");
        finished = false;
    }
    return finished;
}

// The copies that a killed process had begun beside their targets, or beside the places that an undo moves files back
// to, which only ever get these names. Steps that are over count too: a process killed after it undid one may have
// left the copy of another.
void RemovePendingCopies(const std::vector<CVelJournalFile::SSegment>& segments) {
    std::set<String> folders;
    for (const auto& segment : segments) {
        for (const SStep& step : segment.steps) {
            if (!TraitsOf(step.entry.kind).mayLeaveCopies) continue;
            folders.insert(Files::GetPathFromFilename(step.entry.path));
            if (!step.entry.formerPath.empty()) folders.insert(Files::GetPathFromFilename(step.entry.formerPath));
        }
    }
    for (const String& folder : folders) {
        if (!Files::FileExists(folder)) continue;
        for (const String& name : os::ListFolder(folder).files)
            if (os::IsPendingFileName(name)) RunOrLog([&] { Files::DeleteFileW(folder + name, true); });
    }
}

std::int32_t StepCount(const std::vector<CVelJournalFile::SSegment>& segments) {
    std::size_t count = 0;
    for (const auto& segment : segments)
        count += std::ranges::count_if(segment.steps, [](const SStep& step) { return !step.undone; });
    return std::int32_t(count);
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
    m_journalFile.Open(path);
    m_committedToken = std::move(committedToken);
}
KOR_FRAME

// The analysis does not carry the lock into a lambda, so it cannot see that RunOrLog calls `operation` at once, with
// the lock still held.
template <class Operation>
bool CVelFileHandlerTransaction::RunOrLogHolding(Operation&& operation, std::source_location where) {
    return RunOrLog([&]() VEL_NO_THREAD_SAFETY_ANALYSIS { operation(); }, where);
}

void CVelFileHandlerTransaction::Recover() try {
    CKorLockHolder hold(m_lock);
    if (m_level > 0 && m_journalFile.IsOpen() && !m_journalFile.IsLocked() && m_journalFile.TryLock())
        RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { ReplayHoldingLock(); });
}
KOR_FRAME

// Should the replay fail, the lock goes, so that the next step written retries it first, and is not written after
// steps whose fate the file does not tell.
void CVelFileHandlerTransaction::ReplayHoldingLock() {
    try {
        ReplayLeftovers();
    } catch (...) {
        RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { m_journalFile.Release(); });
        throw;
    }
}

// The lock is held. Whatever the file holds is what a process that died, or a transaction that could not end its
// steps, left there. A transaction whose token the database holds is written down as committed before anything else,
// since the next transaction that commits with steps replaces that token.
void CVelFileHandlerTransaction::ReplayLeftovers() {
    CVelJournalFile::SContents contents = m_journalFile.Read();
    m_olderSteps = false;
    if (!contents.damage.empty()) return SetAside(contents.damage);
    if (std::ranges::all_of(contents.segments, [](const auto& segment) { return segment.steps.empty(); }))
        return m_journalFile.Truncate();

    const String committedToken = m_committedToken();
    for (CVelJournalFile::SSegment& segment : contents.segments) {
        if (segment.committed || segment.token != committedToken || segment.steps.empty()) continue;
        m_journalFile.Append({Kind::Committed, segment.token});
        segment.committed = true;
    }
    if (const std::int32_t count = StepCount(contents.segments); count > 0)
        KorLog(LogInfo, u"A transaction that did not end its file operations left %d of them, which are now %s.\n",
               count, contents.segments.back().committed ? u"finished" : u"undone");

    bool ended = true;
    for (auto segment = contents.segments.rbegin(); segment != contents.segments.rend() && ended; ++segment)
        ended = segment->committed
                    ? FinishAll(segment->steps)
                    : UndoAll(segment->steps, [&](const SStep& step) VEL_REQUIRES(m_lock) { NoteUndone(step); });
    RemovePendingCopies(contents.segments);
    m_olderSteps = !ended || !RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { m_journalFile.Truncate(); });
}

// No file is touched on account of a journal that cannot be read: it is kept for the user to look into.
void CVelFileHandlerTransaction::SetAside(StringView damage) {
    const String aside = m_journalFile.KeepAside();
    KorLog(LogError,
           u"The journal of file operations \"%s\" fails its checks (%s). No file was changed on its account; it is "
           u"kept as \"%s\".\n",
           m_journalFile.Path(), damage, aside);
    m_journalFile.Truncate();
}

void CVelFileHandlerTransaction::BeginTransaction() try {
    CKorLockHolder hold(m_lock);
    ++m_level;
}
KOR_FRAME

// A commit that cannot finish its steps writes down that it committed, so that whoever tries again finishes them.
void CVelFileHandlerTransaction::CommitTransaction() try {
    CKorLockHolder hold(m_lock);
    if (m_level == 0)
        throw KorError(ErrUndefinedError).With(u"Reason", u"a commit of file operations without a transaction");
    if (--m_level > 0) return;

    const bool finished = FinishAll(m_steps);
    if (!finished && !m_token.empty() && m_journalFile.IsLocked())
        RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { m_journalFile.Append({Kind::Committed, m_token}); });
    EndTransaction(finished);
}
KOR_FRAME

void CVelFileHandlerTransaction::AbortTransaction() try {
    CKorLockHolder hold(m_lock);
    const bool undone = UndoAll(m_steps, [&](const SStep& step) VEL_REQUIRES(m_lock) { NoteUndone(step); });
    for (const SStep& step : m_steps) {
        NoteChangeAt(step.entry.path);
        NoteChangeAt(step.entry.formerPath);
    }
    for (const String& folder : m_unsyncedFolders) RunOrLog([&] { Files::SyncToDisk(folder); });
    EndTransaction(undone);
}
KOR_FRAME

// What was done is done, and the file forgets it, unless it holds what an earlier transaction could not do. What could
// not be done, the next transaction tries once more, and the half-made copies that a failing disk may have left it
// removes too.
void CVelFileHandlerTransaction::EndTransaction(bool done) {
    const bool empty = done && !m_olderSteps;
    Reset();
    if (!m_journalFile.IsOpen()) return;
    RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { empty ? m_journalFile.Clear() : m_journalFile.Release(); });
}

bool CVelFileHandlerTransaction::SyncChanges() try {
    CKorLockHolder hold(m_lock);
    const std::set<String> folders = std::exchange(m_unsyncedFolders, {});
    for (const String& folder : folders) Files::SyncToDisk(folder);
    if (!m_token.empty()) m_journalFile.Sync();
    return !folders.empty();
}
KOR_FRAME

void CVelFileHandlerTransaction::CopyFileW(StringView source, StringView destination, bool failIfExists) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, failIfExists, ErrFailedToCopyFile)) return;
    Step({Kind::Arrival, CleanPath(destination), {}, ContentOf(source)},
         [&] { Files::CopyFileW(source, destination, failIfExists); });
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
    Step({Kind::Arrival, CleanPath(destination), CleanPath(source), MarkOf(source).value_or(SMark{})},
         [&] { Files::MoveFileW(source, destination, failIfExists); });
    RecordArrival(destination, source);
}
KOR_FRAME

void CVelFileHandlerTransaction::AdoptFile(StringView source, StringView destination) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, true, ErrFailedToMoveFile)) return;
    Step({Kind::Arrival, CleanPath(destination), {}, MarkOf(source).value_or(SMark{})},
         [&] { Files::MoveFileW(source, destination, true); });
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

// The kept version is the file itself, which the rewrite leaves under its `_Old_` name; nothing is kept, or copied,
// when the rewrite writes nothing.
bool CVelFileHandlerTransaction::RewriteFile(StringView path, const std::function<bool()>& rewrite) try {
    CKorLockHolder hold(m_lock);
    if (m_level == 0 || !IsOrdinaryFile(path)) return rewrite();
    const String file = CleanPath(os::ResolvedPath(path));  // What the rewrite changes: a link stays as it is.
    if (m_keptFiles.contains(file)) return rewrite();

    const String kept = FreeNameBeside(file, u"_Old_");
    WriteDown({Kind::Kept, kept, file, MarkOf(file).value_or(SMark{})});
    const os::KeepOnRewrite keep(file, kept);
    bool rewritten = false;
    try {
        rewritten = rewrite();
    } catch (...) {
        if (!keep.Kept()) RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { CancelNewestStep(); });
        throw;
    }
    if (!keep.Kept()) {  // Nothing to take back.
        CancelNewestStep();
        return rewritten;
    }
    m_keptFiles.insert(file);
    NoteChangeAt(kept);
    NoteIfMadeAnew(m_steps.back());
    NoteMade(m_steps.back(), file);
    return true;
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

// Inside a transaction the step is written down before it is taken, and forgotten again if it fails. A file whose
// identity the record could not tell beforehand, such as a copy, is noted once it is there.
template <class Operation>
void CVelFileHandlerTransaction::Step(SFileJournalEntry entry, Operation&& operation) {
    if (m_level == 0) return operation();
    WriteDown(std::move(entry));
    try {
        operation();
    } catch (...) {
        RunOrLogHolding([&]() VEL_REQUIRES(m_lock) { CancelNewestStep(); });
        throw;
    }
    if (TraitsOf(m_steps.back().entry.kind).namesAFile) NoteIfMadeAnew(m_steps.back());
}

void CVelFileHandlerTransaction::WriteDown(SFileJournalEntry entry) {
    const std::uint32_t number = WriteAhead(entry);
    m_steps.push_back({std::move(entry), number});
}

// Notes the file at the step's path unless the record already tells it.
void CVelFileHandlerTransaction::NoteIfMadeAnew(SStep& step) {
    const auto made = MarkOf(step.entry.path);
    if (made && !IsSameFile(*made, step.entry.mark)) NoteMade(step, step.entry.path);
}

// Notes the file that the step has left at the path, which is its own or, for a kept version, the former one.
void CVelFileHandlerTransaction::NoteMade(SStep& step, StringView path) {
    const auto made = MarkOf(path);
    if (!made) return;
    (path == step.entry.path ? step.made : step.rewritten) = made;
    if (m_journalFile.IsLocked()) m_journalFile.Append({Kind::Made, String(path), {}, *made, step.number});
}

// The newest step left nothing behind: it is forgotten, here and in the file.
void CVelFileHandlerTransaction::CancelNewestStep() {
    const std::uint32_t number = m_steps.back().number;
    m_steps.pop_back();
    if (m_journalFile.IsLocked()) m_journalFile.Append({Kind::Cancelled, {}, {}, {}, number});
}

// Returns the step's number in the file.
std::uint32_t CVelFileHandlerTransaction::WriteAhead(const SFileJournalEntry& entry) {
    if (!m_journalFile.IsOpen()) return 0;
    if (!m_journalFile.IsLocked()) {  // Another process may still be finishing its own steps.
        m_journalFile.Lock();
        ReplayHoldingLock();
    }
    if (m_token.empty()) {
        const String token = NewToken();
        m_journalFile.Append({Kind::Token, token});
        m_token = token;
    }
    return m_journalFile.Append(entry);
}

void CVelFileHandlerTransaction::NoteUndone(const SStep& step) {
    if (m_journalFile.IsLocked())
        m_journalFile.Append(
            {Kind::Undone, step.entry.path, step.entry.formerPath, step.restored.value_or(SMark{}), step.number});
}

void CVelFileHandlerTransaction::RecordArrival(StringView destination, StringView formerPath) {
    if (m_level > 0) {
        const String path = CleanPath(destination);
        m_hiddenFiles.erase(path);  // The name may have been a hidden file's. This one is not hidden.
    }
    NoteChangeAt(destination);
    NoteChangeAt(formerPath);
    Files::SetFileReadonly(destination, false);
    if (m_level == 0) SyncChanges();
}

String CVelFileHandlerTransaction::FreeNameBeside(const String& path, StringView prefix) {
    String name = Files::GetPathFromFilename(path) + String(prefix) + Files::GetFileExtension(path);
    Files::MakeFilenameUnique(name, MaxFilenameLength, m_freeNameNumbers[name]);
    return name;
}

void CVelFileHandlerTransaction::Hide(const String& path) {
    String hidden = FreeNameBeside(path, u"_Del_");
    Step({Kind::Hidden, hidden, path, MarkOf(path).value_or(SMark{})}, [&] { Files::MoveFileW(path, hidden, true); });
    m_hiddenFiles.erase(path);
    m_hiddenFiles.insert(std::move(hidden));
    NoteChangeAt(path);
}

void CVelFileHandlerTransaction::NoteChangeAt(StringView path) {
    if (!path.empty()) m_unsyncedFolders.insert(Files::GetPathFromFilename(path));
}

void CVelFileHandlerTransaction::Reset() {
    m_level = 0;
    m_steps.clear();
    m_unsyncedFolders.clear();
    m_hiddenFiles.clear();
    m_keptFiles.clear();
    m_freeNameNumbers.clear();
    m_token.clear();
    m_olderSteps = false;
}

}  // namespace vel
