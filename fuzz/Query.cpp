// The input is a query, and also the content of a string literal in one.
#include "SampleStore.h"

#include <algorithm>

namespace vel::test {
namespace {

// Narrowing a query splits its answer: each item falls on one side of the new condition.
void CheckPartition(StringView itemType, StringView query, const std::set<String>& whole) {
    const auto small = Ask(itemType, Format(u"(%s) and Item.Size < 250", query));
    const auto large = Ask(itemType, Format(u"Item.Size >= 250 and (%s)", query));
    if (!small || !large) return;  // A blank query, or one at the limit of nesting.
    small->Append(*large);
    Require(GuidsOf(*small) == whole, "two complementary conditions split an answer");
}

void CheckQuery(StringView query) {
    const auto items = Ask(u"Item!", query);
    if (items) CheckPartition(u"Item!", query, GuidsOf(*items));

    // The flattened type reads the same values from other columns.
    const auto images = Ask(u"Image!", query);
    const auto posters = Ask(u"Poster!", query);
    if (!images || !posters) return;
    static const String poster = Ask(u"Poster!")->At(0).Guid();
    Require(GuidsOf(*images).contains(poster) == GuidsOf(*posters).contains(poster),
            "an item meets a condition whichever of its types is asked for");
}

void CheckEscapedLiteral(StringView text) {
    Bstr escaped;
    Check(SampleStore().Tools()->QueryStringEscape(Bstr(text).Get(), escaped.Put()));
    const auto found = Ask(u"Item!", Format(u"Item.Title = \"%s\"", escaped.View()));
    if (std::string bytes; !ToUtf8(text, bytes)) {
        Require(!found, "a literal with half of a surrogate pair is refused");
        return;
    }
    Require(found.has_value(), "every text can be a literal");

    static const std::vector<String> titles = TitlesOf(Ask(u"Item!")->Items());
    Require(TitlesOf(found->Items()) == std::vector(std::ranges::count(titles, text), String(text)),
            "a string literal matches its own text and no other");
}

}  // namespace

void FuzzText(StringView text) {
    CheckQuery(text);
    CheckEscapedLiteral(text);
}

}  // namespace vel::test
