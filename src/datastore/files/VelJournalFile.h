#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vel {

namespace os {
class File;
}

// The journal's file: the file beside a store's database that holds what the journal of file operations has done,
// each step written before it is taken, and kept until every step is finished or undone. A process holds its lock while
// it writes the file or acts on what it holds, so a file whose lock is free and that holds steps was left by a process
// that died, or by one that could not finish them.
//
// The file begins with a header that names its format. Each record follows as its length, a CRC32C of its content, and
// that content. A record cut short at the end stands for a step that was never taken; anything else that fails these
// checks makes the file damaged, and nothing in it is to be acted on.
//
// Only the process that writes the database may write it. Failures throw.
class CVelJournalFile {
public:
    enum class Kind : std::uint8_t {
        Token = 'T',      // Path: what the database holds once the transaction of the steps that follow has committed.
        Committed = 'D',  // Path: the token of a transaction that committed, whose steps are to be finished.
        Arrival = 'A',    // A file came to Path, from FormerPath when that is not empty.
        Hidden = 'H',     // The file at FormerPath was renamed to Path, to be deleted at the commit.
        Kept = 'K',       // The version of FormerPath that the transaction found is kept at Path.
        Staging = 'S',    // A folder of working copies, which no transaction outlasts.
        Made = 'M',       // The file at Path, which step Step made, is the one that Mark describes.
        Cancelled = 'C',  // Step Step failed and left nothing behind.
        Undone = 'U'      // Step Step has been undone, or left alone for good, and must not be undone again. Mark:
                          // the file that the undo put at the step's FormerPath, where it knows.
    };
    // Tells one file from another, as far as it is known: the node is 0 where only the size and write time are.
    struct SMark {
        std::uint64_t device = 0;
        std::uint64_t node = 0;
        std::uint64_t size = 0;
        std::int64_t written = 0;  // Milliseconds since 1970.

        bool operator==(const SMark&) const = default;
    };
    // One entry of the journal, a step, a token or a note, which the file holds as one record.
    struct SFileJournalEntry {
        Kind kind;
        String path{};
        String formerPath{};
        SMark mark{};            // Of a step: the file that it leaves at Path, as far as that is known beforehand.
        std::uint32_t step = 0;  // Of a note: the number of the step that it speaks of, counted from 0 in the file.
    };
    // A step, with what its notes have said of it.
    struct SStep {
        SFileJournalEntry entry;
        std::uint32_t number = 0;
        std::optional<SMark> made{};       // The file that it left at its path.
        std::optional<SMark> rewritten{};  // Of a kept version: the new content at the former path.
        std::optional<SMark> restored{};   // Of a step that was undone: the file that it put back at the former path.
        bool undone = false;
    };
    // The steps of one transaction.
    struct SSegment {
        String token{};
        bool committed = false;  // Whatever the database holds.
        std::vector<SStep> steps{};
    };
    struct SContents {
        std::vector<SSegment> segments;
        String damage;                  // Why the file fails its checks; empty when it passes them.
        std::uint64_t wholeLength = 0;  // Up to the end of the last whole record.
        std::uint32_t stepCount = 0;
    };

    // The file, as it was read; no file is touched.
    static SContents Parse(std::span<const std::uint8_t> bytes);

    CVelJournalFile();
    CVelJournalFile(const CVelJournalFile&) = delete;
    CVelJournalFile& operator=(const CVelJournalFile&) = delete;
    ~CVelJournalFile();

    // The file is created when it is first locked.
    void Open(StringView path);
    void Close();
    bool IsOpen() const { return !m_path.empty(); }
    const String& Path() const { return m_path; }

    // Waits while another holds the lock.
    void Lock();
    // False when another holds it, or when there is no file.
    bool TryLock();
    bool IsLocked() const { return m_locked; }

    // What the file holds. The next record is appended after the last whole one.
    SContents Read();
    // Returns the number of the record among the steps, if it is one. A record that cannot be written whole is cut off
    // again before anything else is written; until that succeeds, nothing is.
    std::uint32_t Append(const SFileJournalEntry& entry);
    // Has the records reach the disk, so that a power cut does not forget them.
    void Sync();
    // Empties the file; the lock stays.
    void Truncate();
    // Empties the file, and releases the lock, even when it cannot empty the file.
    void Clear();
    // Releases the lock, and leaves the file as it is.
    void Release();
    // Copies the file to a free name beside it, on the disk, and returns that name.
    String KeepAside();

private:
    bool OpenFile(bool create);
    void CutBack();

    String m_path;
    std::unique_ptr<os::File> m_file;
    bool m_locked = false;
    bool m_written = false;           // Since it was last synced or emptied.
    std::uint64_t m_wholeLength = 0;  // What the file holds of whole records.
    std::uint32_t m_stepCount = 0;
};

}  // namespace vel
