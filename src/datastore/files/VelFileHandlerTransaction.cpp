#include "VelFileHandlerTransaction.h"

#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "KorLog.h"

#include <utility>

namespace vel {
namespace {

using Files = CKorFileUtilities;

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

}  // namespace

CVelFileHandlerTransaction::~CVelFileHandlerTransaction() {
    try {
        AbortTransaction();
    }
    KOR_CLEANUP_FRAME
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

    m_undoList.clear();
    for (const String& path : m_hiddenFiles) Attempt([&] { Files::DeleteFileW(path, true); });
    Reset();
}
KOR_FRAME

void CVelFileHandlerTransaction::AbortTransaction() try {
    CKorLockHolder hold(m_lock);

    // Where a file could not return, whatever lies there is not the file that the older entries speak of.
    std::set<String> notRestored;
    for (auto entry = m_undoList.rbegin(); entry != m_undoList.rend(); ++entry) {
        const bool undone = !notRestored.erase(entry->Path) && Attempt([&] {
            if (entry->FormerPath.empty()) return Files::DeleteFileW(entry->Path, true);
            Files::MoveFileW(entry->Path, entry->FormerPath, true);
        });
        if (!undone) notRestored.insert(entry->FormerPath);
        NoteChangeAt(entry->Path);
        NoteChangeAt(entry->FormerPath);
    }
    for (const String& folder : m_unsyncedFolders) Attempt([&] { Files::SyncToDisk(folder); });
    Reset();
}
KOR_FRAME

bool CVelFileHandlerTransaction::SyncChanges() try {
    CKorLockHolder hold(m_lock);
    const std::set<String> folders = std::exchange(m_unsyncedFolders, {});
    for (const String& folder : folders) Files::SyncToDisk(folder);
    return !folders.empty();
}
KOR_FRAME

void CVelFileHandlerTransaction::CopyFileW(StringView source, StringView destination, bool failIfExists) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, failIfExists)) return;
    Files::CopyFileW(source, destination, failIfExists);
    RecordArrival(destination, {});
}
KOR_FRAME

void CVelFileHandlerTransaction::MoveFileW(StringView source, StringView destination, bool failIfExists) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, failIfExists)) return;
    if (Files::IsLink(source)) {  // In another folder, a link may lead nowhere.
        CopyFileW(source, destination, failIfExists);
        DeleteFileW(source);
        return;
    }
    Files::MoveFileW(source, destination, failIfExists);
    RecordArrival(destination, source);
}
KOR_FRAME

void CVelFileHandlerTransaction::AdoptFile(StringView source, StringView destination) try {
    CKorLockHolder hold(m_lock);
    if (!PrepareTransfer(source, destination, true)) return;
    Files::MoveFileW(source, destination, true);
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

bool CVelFileHandlerTransaction::IsHidden(StringView path) {
    CKorLockHolder hold(m_lock);
    return m_hiddenFiles.contains(CleanPath(path));
}

bool CVelFileHandlerTransaction::IsOrdinaryFile(StringView path) {
    return IsNativePath(path) && Files::IsRegularFile(path);
}

// False when there is nothing to do.
bool CVelFileHandlerTransaction::PrepareTransfer(StringView source, StringView destination, bool failIfExists) {
    Files::CheckFileExists(source);
    if (!IsOrdinaryFile(source) || Files::IsRelativePath(destination))
        throw KorError(ErrInvalidFunctionParameter).With(u"SrcFile", source).With(u"DstFile", destination);
    if (Files::IsSameFile(source, destination)) return false;
    if (!failIfExists && m_level > 0) DeleteFileW(destination);  // So that an abort can bring it back.
    return true;
}

// The entry comes before anything else that can fail.
void CVelFileHandlerTransaction::RecordArrival(StringView destination, StringView formerPath) {
    if (m_level > 0) {
        const auto& entry = m_undoList.emplace_back(SFileJournalEntry{CleanPath(destination), CleanPath(formerPath)});
        m_hiddenFiles.erase(entry.Path);  // The name may have been a hidden file's. The commit must spare this one.
    }
    NoteChangeAt(destination);
    NoteChangeAt(formerPath);
    Files::SetFileReadonly(destination, false);
    if (m_level == 0) SyncChanges();
}

void CVelFileHandlerTransaction::Hide(const String& path) {
    String hidden = Files::GetPathFromFilename(path) + u"_Del_" + Files::GetFileExtension(path);
    Files::MakeFilenameUnique(hidden, MaxFilenameLength, m_hiddenNumber[hidden]);
    Files::MoveFileW(path, hidden, true);
    m_undoList.push_back({hidden, path});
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
    m_hiddenNumber.clear();
}

}  // namespace vel
