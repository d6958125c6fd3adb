// The small store that the fuzz targets work on.
#pragma once

#include "Fuzz.h"
#include "StoreClient.h"

#include <set>

namespace vel::test {

inline constexpr LONG QuietStoreFlags = EVelDataStoreInitFlags_DisableGlobalEvents |
                                        EVelDataStoreInitFlags_DisableRegistration |
                                        EVelDataStoreInitFlags_DisableFileWatching;

// Adds three images, a track, two albums and the links between them, some with properties that no schema defines.
void AddSampleItems(const StoreClient& store);

// A store with those items, and with the aspect Review and the flattened type Poster. It is made on first use.
const StoreClient& SampleStore();

// The answer of the sample store, or nothing when it refuses. Either way the store must stay exactly as it was.
std::optional<ItemList> Ask(StringView itemType, StringView query = {}, StringView ordering = {});

// The GUIDs of the items, of which none may come twice.
std::set<String> GuidsOf(const ItemList& items);

}  // namespace vel::test
