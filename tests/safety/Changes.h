// The changes whose every step the failure sweep makes fail.
#pragma once

#include "StoreClient.h"

#include <span>

namespace vel::test {

// Gives a new store its items, soft-deleted ones among them, and writes the files that the changes take in.
void Furnish(const StoreClient& store);

// One transaction on a furnished store. It writes no file itself, and may be tried again after it has failed.
struct Change {
    const char* name;
    void (*make)(const StoreClient&);
    LONG initFlags = 0;
};

std::span<const Change> AllChanges();

// Soft-deletes and restores an item of the type that one change adds to the schema, which fails or loses a value
// unless both stores know that type.
void ExpectExtensionUsable(const StoreClient& store);

}  // namespace vel::test
