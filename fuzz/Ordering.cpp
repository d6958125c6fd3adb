// The input is an ordering.
#include "SampleStore.h"

#include "os/Locale.h"

#include <algorithm>

namespace vel::test {
namespace {

// Asks the same question with and without the ordering and compares the two answers as sets, so
// the sequence itself goes unchecked. A refused ordering ends the check early.
void CheckOrdering(StringView itemType, StringView query, StringView ordering) {
    const auto ordered = Ask(itemType, query, ordering);
    if (!ordered) return;
    // The question must be one the store accepts without an ordering, because this answer is
    // dereferenced untested.
    const std::set<String> all = GuidsOf(*Ask(itemType, query));
    const std::set<String> kept = GuidsOf(*ordered);
    Require(std::ranges::includes(all, kept), "an ordering adds no item");
    Require(kept == all || os::ToLower(ordering).find(u"limit") != String::npos, "only a limit drops items");
}

}  // namespace

void FuzzText(StringView text) {
    const auto config = SampleStore().Config().As<IVelDataStoreConfig2>();
    // The parity of the length picks the setting, so an input replays the same way.
    Check(config->put_NullValuesInLast(ToVariantBool(text.size() % 2)));

    CheckOrdering(u"Image", {}, text);
    CheckOrdering(u"Poster", {}, text);
    CheckOrdering(u"Album!", u"links to Image as i rel \"cover\"", text);
    Ask(u"Image.Width, count(Image.GUID)", {}, text);
}

}  // namespace vel::test
