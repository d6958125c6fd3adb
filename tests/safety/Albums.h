// A workload for writers in other processes. Each album, with its two photos, passes through stages, one transaction
// each. An album's name and stage tell exactly what the store must hold of it.
#pragma once

#include "SafetySupport.h"

namespace vel::test {

enum Stage { Unborn, FilesWritten, Added, Sorted, Trashed, Restored, Deleted };

// Albums differ in this, so that every stage has some that stay in it.
Stage LastStage(int albumNumber);

// Takes the album from the stage before. When the store reports an error, it may be called again.
void Advance(const StoreClient& store, StringView album, Stage stage);

// What a store and the scratch folder hold at one moment.
class Census {
public:
    explicit Census(const StoreClient& store);

    // Whether the live store holds exactly what it should of an album in this stage.
    bool IsIn(const String& album, Stage stage) const;
    // That, and the same of the deleted-items store and of each file.
    void ExpectIntact(const String& album, Stage stage) const;
    // For an album whose writer was killed: files may lie elsewhere, but no item is both live and deleted.
    void ExpectNothingLost(const String& album, Stage stage) const;

    std::size_t FileCount() const { return m_files.size(); }

private:
    using ByAlbum = std::map<String, std::vector<Item>>;

    ByAlbum m_live, m_copies;
    FileContents m_files;
    std::set<std::string> m_contents;
};

}  // namespace vel::test
