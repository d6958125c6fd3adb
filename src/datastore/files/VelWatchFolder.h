#pragma once

#include <vel/Item.h>
#include <vel/Text.h>

#include <span>
#include <vector>

struct IVelDataStore;

namespace vel {

struct CVelWatchFolder {
    // Whether files directly in `directory`, which is clean and ends with a separator, are watched. A watch folder that
    // does not exist matches nothing.
    bool IsWatchedPath(StringView directory) const;
    bool IsFilterMatch(StringView file) const;

    String Path;  // Ends with a separator.
    bool SubFolders = false;
    std::vector<String> Filters{};  // Extensions such as ".jpg", in lower case; none lets every file through.
};

class CVelWatchFolderHelpers {
public:
    CVelWatchFolderHelpers() = delete;

    // Asks the store's configuration object. A null store has none.
    static std::vector<CVelWatchFolder> GetWatchFolders(IVelDataStore* store);
    // From the items that the configuration object gives. Those without a folder are passed over.
    static std::vector<CVelWatchFolder> FromItems(const ItemList& items);

    static bool IsWatchedFile(std::span<const CVelWatchFolder> folders, StringView file);
};

}  // namespace vel
