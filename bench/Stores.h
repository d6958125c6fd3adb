// The images and the stores that the benchmarks work on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "StoreClient.h"

namespace vel::bench {

inline constexpr char DatabaseFile[] = "DataBase/VelDataStore.db3";

// Has the file or folder, by its name, reach the disk.
void SyncToDisk(const std::filesystem::path& path);

// A small media file grown to so many bytes, where its readers skip what it gains: after the end of a JPEG's picture,
// or within a film's media data, which must be its last box. It is on the disk when they return.
void WriteLargePhoto(const std::filesystem::path& path, const std::string& jpeg, std::int64_t size);
void WriteLargeFilm(const std::filesystem::path& path, const std::string& mp4, std::int64_t size);

// A new, empty temporary folder that is removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& Path() const { return m_path; }
    // Writes out what is still in memory, so that no timed commit has to.
    void Flush() const;

private:
    std::filesystem::path m_path;
};

// A store of so many images, of its own to change. All copies of one size hold the same items.
class StoreCopy : public ScratchFolder {
public:
    explicit StoreCopy(std::int64_t images);

    test::StoreClient Open(LONG flags = 0) const { return test::StoreClient(Path().u16string(), flags); }
};

// Each has twelve properties, and no file.
ItemList NewImages(std::int64_t count);

// So many of a store's images, from all over it.
std::vector<Item> SomeImages(const test::StoreClient& client, std::int64_t count);

// Throws unless the work had the expected outcome: the time of any other means nothing.
void ExpectCount(std::int64_t count, std::int64_t expected);

}  // namespace vel::bench
