#pragma once

#include "SafetySupport.h"

namespace vel::test {

using Lines = std::multiset<std::string>;

// All that a store holds. What differs between two runs of one change is masked: dates, and GUIDs other than those of
// FixedGuid.
struct Snapshot {
    explicit Snapshot(const StoreClient& store);

    Lines live;    // The items and links that the store answers, and every row of its database.
    Lines copies;  // The soft-deleted items and links that it answers.
    FileContents files;
};

String FixedGuid(int number);

// A line for each entry that only one side has; empty when they are equal.
std::string Difference(const Lines& expected, const Lines& actual);
std::string Difference(const FileContents& expected, const FileContents& actual);

}  // namespace vel::test
