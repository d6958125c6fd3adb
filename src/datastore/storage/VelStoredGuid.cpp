/*
 * Turns GUIDs into the braced, lower-case text that rows are keyed by, and joins keys made by
 * `keyOf` into comma-separated lists of SQL literals.
 */
#include "VelStoredGuid.h"

#include "KorDatabase.h"
#include "com/Guid.h"
#include "os/Locale.h"

namespace vel {

String StoredGuid(StringView guid) {
    constexpr std::size_t BareLength = 36;
    String text = os::ToLower(guid);
    if (text.size() == BareLength && text.front() != u'{') return u'{' + text + u'}';
    return text;
}

String StoredGuid(const GUID& guid) {
    return LowerGuidText(guid);
}

std::vector<String> SQLKeyLists(std::span<const String> guids, String (*keyOf)(StringView guid)) {
    constexpr std::size_t MaxKeysPerList = 10'000;  // Under a million characters, the least that engines allow.
    std::vector<String> lists;
    for (std::size_t i = 0; i < guids.size(); ++i) {
        // 25,000 GUIDs give three lists, of 10,000, 10,000 and 5,000 keys; no GUIDs give no list.
        if (i % MaxKeysPerList == 0) {
            lists.emplace_back();
        } else {
            lists.back() += u',';
        }
        CKorDatabase::AppendSQLText(lists.back(), keyOf(guids[i]));
    }
    return lists;
}

}  // namespace vel
