// The list of watch folders, kept below a store's registry key where outside watchers read it: one key for each folder,
// with the values "Path", "SubFolders" and "Filter".
#pragma once

#include <vel/Item.h>

#include "KorException.h"

namespace vel {

// Replaces the list by a watch-folder item or a collection of them; anything else empties it. An item that names no
// folder is passed over, and a folder that is not absolute is refused before anything changes. What the registry
// refuses does not keep the rest from being written, and is returned.
[[nodiscard]] CKorException WriteWatchFolders(StringView storeKey, IUnknown* itemOrEnum);

// A folder that cannot be read is logged and left out.
ItemList ReadWatchFolders(StringView storeKey);

}  // namespace vel
