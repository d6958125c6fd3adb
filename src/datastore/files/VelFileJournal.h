#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vel {

namespace os {
class File;
}

// The file beside a store's database that holds what the transaction under way has done to files, each step written
// before it is taken. A process holds its lock while it writes the file or acts on what it holds, so a journal whose
// lock is free and that holds steps was left by a process that died.
//
// Only the process that writes the database may write it. Failures throw.
class CVelFileJournal {
public:
    enum class Kind : std::uint8_t {
        Token = 'T',      // Path: what the database holds once this transaction has committed.
        Arrival = 'A',    // A file came to Path, from FormerPath when that is not empty.
        Hidden = 'H',     // The file at FormerPath was renamed to Path, to be deleted at the commit.
        Kept = 'K',       // The version of FormerPath that the transaction found is copied to Path.
        Staging = 'S',    // A folder of working copies, which no transaction outlasts.
        Cancelled = 'C',  // The step before this one failed and left nothing behind.
        Undone = 'U'      // The newest step with these paths has been undone, and must not be undone again.
    };
    struct SRecord {
        Kind kind;
        String path;
        String formerPath{};
    };

    CVelFileJournal();
    CVelFileJournal(const CVelFileJournal&) = delete;
    CVelFileJournal& operator=(const CVelFileJournal&) = delete;
    ~CVelFileJournal();

    // The file is created when it is first locked.
    void Open(StringView path);
    void Close();
    bool IsOpen() const { return !m_path.empty(); }

    // Waits while another holds the lock.
    void Lock();
    // False when another holds it, or when there is no file.
    bool TryLock();
    bool IsLocked() const { return m_locked; }

    // What the file holds, without the steps that were cancelled or undone, and without the records that say so. A
    // record cut short stands for a step that was never taken.
    std::vector<SRecord> Read();
    void Append(const SRecord& record);
    // Has the records reach the disk, so that a power cut does not forget them.
    void Sync();
    // Empties the file; the lock stays.
    void Truncate();
    // Empties the file, and releases the lock, even when it cannot empty the file.
    void Clear();
    // Releases the lock, and leaves the file as it is.
    void Release();

private:
    bool OpenFile(bool create);

    String m_path;
    std::unique_ptr<os::File> m_file;
    bool m_locked = false;
    bool m_written = false;  // Since it was last emptied.
};

}  // namespace vel
