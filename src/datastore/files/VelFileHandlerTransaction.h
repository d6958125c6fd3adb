#pragma once

#include "KorLock.h"

#include <vel/Text.h>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

namespace vel {

// The journal of file operations. Each is carried out at once; inside a transaction the journal also remembers how to
// undo it, and a deleted file is only renamed ("_Del_.jpg") until the commit. It lives in memory only.
//
// It touches nothing but regular files (and links to them) at absolute paths. Any thread may call it.
class CVelFileHandlerTransaction {
public:
    // Undoes what is still recorded.
    ~CVelFileHandlerTransaction();

    // Transactions nest; an abort ends all levels. When a step of a commit or an abort fails, that is logged and the
    // other steps are still made. An abort never replaces a file that has appeared meanwhile.
    void BeginTransaction();
    void CommitTransaction();
    void AbortTransaction();

    // Has the names that the transaction has changed so far written to the disk, one folder at a time. False when there
    // were none. Rows that name these files must not commit before it has succeeded.
    bool SyncChanges();

    // The file arrives writable. Nothing happens when both paths name one file.
    void CopyFileW(StringView source, StringView destination, bool failIfExists);
    void MoveFileW(StringView source, StringView destination, bool failIfExists);
    // A move that is undone like a copy, for a source whose folder will not outlast the transaction.
    void AdoptFile(StringView source, StringView destination);
    // Does nothing for a missing file, a folder, a relative path or a URL.
    void DeleteFileW(StringView path);

    // Whether this is the name that a deleted file bears until the commit.
    bool IsHidden(StringView path);
    // Whether the journal would touch the file.
    static bool IsOrdinaryFile(StringView path);

private:
    // How to undo one operation. The paths are clean.
    struct SFileJournalEntry {
        String Path;
        String FormerPath;  // Where the file moves back to; empty when it is to be deleted.
    };

    bool PrepareTransfer(StringView source, StringView destination, bool failIfExists);
    void RecordArrival(StringView destination, StringView formerPath);
    void Hide(const String& path);
    void NoteChangeAt(StringView path);
    void Reset();

    CKorCOMLock m_lock;
    std::int32_t m_level = 0;
    std::vector<SFileJournalEntry> m_undoList;
    std::set<String> m_unsyncedFolders;
    std::set<String> m_hiddenFiles;  // What the commit deletes.
    std::unordered_map<String, std::int32_t>
        m_hiddenNumber;  // By hidden name: where the search for a free one resumes.
};

}  // namespace vel
