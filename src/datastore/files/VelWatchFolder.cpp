#include "VelWatchFolder.h"

#include "KorException.h"
#include "KorFileUtilities.h"
#include "KorVariant.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {
namespace {

using Files = CKorFileUtilities;

// Its path is empty when the item names no folder.
CVelWatchFolder ReadWatchFolder(const Item& item) {
    CVelWatchFolder folder{item.Text(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS)};
    while (!folder.Path.empty() && os::IsSpace(folder.Path.back())) folder.Path.pop_back();
    Files::EnsurePathSeparatorAtEnd(folder.Path);

    const Variant subFolders = item.Value(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS);
    folder.SubFolders = subFolders.vt == VT_BOOL && subFolders.boolVal;
    const Variant filter = item.Value(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS);
    if (filter.vt == (VT_ARRAY | VT_BSTR)) folder.Filters = CKorVariant::VariantToStringVector(filter);
    return folder;
}

}  // namespace

bool CVelWatchFolder::IsWatchedPath(StringView directory) const try {
    const String folder = CleanPath(Path);
    return (SubFolders ? directory.starts_with(folder) : directory == folder) && Files::DirectoryExists(folder);
}
KOR_FRAME

bool CVelWatchFolder::IsFilterMatch(StringView file) const try {
    return Filters.empty() || std::ranges::count(Filters, os::ToLower(Files::GetFileExtension(file))) > 0;
}
KOR_FRAME

std::vector<CVelWatchFolder> CVelWatchFolderHelpers::GetWatchFolders(IVelDataStore* store) try {
    if (!store) return {};
    ComPtr<IVelDataStoreConfig> config;
    Check(store->get_Config(config.Put()));
    ComPtr<IVelEnum> items;
    Check(config->GetWatchFolders(items.Put()));
    return FromItems(ItemList(std::move(items)));
}
KOR_FRAME

std::vector<CVelWatchFolder> CVelWatchFolderHelpers::FromItems(const ItemList& items) try {
    std::vector<CVelWatchFolder> folders;
    for (const Item& item : items.Items()) {
        CVelWatchFolder folder = ReadWatchFolder(item);
        if (!folder.Path.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}
KOR_FRAME

bool CVelWatchFolderHelpers::IsWatchedFile(std::span<const CVelWatchFolder> folders, StringView file) try {
    const String path = CleanPath(file);
    if (folders.empty() || Files::IsDirectory(path)) return false;
    const String directory = Files::GetPathFromFilename(path);
    return std::ranges::any_of(folders, [&](const CVelWatchFolder& folder) {
        return folder.IsWatchedPath(directory) && folder.IsFilterMatch(path);
    });
}
KOR_FRAME

}  // namespace vel
