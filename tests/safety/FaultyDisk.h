// Makes the disk fail under the built modules and under SQLite, by standing in for functions of the C library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vel::test {

// What happens at the chosen step.
enum class Fault {
    None,
    Once,      // That step fails, and no other.
    DiskFull,  // From it on nothing can be written, synced or created, except on the card. Renames and unlinks work.
    DiskGone,  // It fails, and so does every later one, even those that would undo something.
    Kill,      // The process gets SIGKILL.
    Occupy,    // The first rename from that step on finds a file at its target, as if another process had put it there.
};

// A call that changes a file or folder.
struct DiskStep {
    std::string call;  // "write", "truncate", "sync", "create", "rename", "link" or "unlink".
    std::string path;
    std::string target{};  // The new name that a rename or a link gives.
    bool failed = false;
};

inline bool IsInDatabase(const DiskStep& step) {
    return step.path.find("/DataBase") != std::string::npos;
}

// A database transaction is final when its journal is gone.
inline bool IsCommit(const DiskStep& step) {
    return step.call == "unlink" && IsInDatabase(step);
}

// While it lives, it numbers from 0 the steps that this thread takes within the scratch and temporary folders.
//
// The scratch folder "card" acts as another file system, and one whose rename cannot refuse to replace.
class FaultyDisk {
public:
    explicit FaultyDisk(Fault fault = Fault::None, std::size_t at = 0);
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;
    ~FaultyDisk();

    const std::vector<DiskStep>& Steps() const { return m_steps; }

    // For the replaced functions. Takes a step, and returns its errno; 0 to let it happen.
    int Take(DiskStep step);
    bool IsOnCard(const std::string& path) const { return path.starts_with(m_scratch + "/card"); }

private:
    int ErrorFor(const DiskStep& step, std::size_t number);

    const Fault m_fault;
    const std::size_t m_at;
    const std::string m_scratch;
    const std::string m_temporary;
    std::vector<DiskStep> m_steps;
    bool m_occupied = false;
};

// For the rest of the process. Only a power cut would show the difference. A sync still counts, and can fail.
void SkipSyncs();

}  // namespace vel::test
