/*
 * Turns the rows of the query guide whose first cell opens with a back quote into tests: the first
 * three cells go to Answer, and the result must equal the fourth.
 */
#include "QueryFixture.h"

namespace vel::test {
namespace {

using QueryGuide = QueryFixture;

// The cells of a Markdown table's row, without their blanks and back quotes.
std::vector<std::string> Cells(StringView row) {
    std::vector<std::string> cells;
    for (const String& cell : CKorStringHelper::TokenizeString(row, u"|"))
        cells.push_back(ToUtf8(CKorStringHelper::Replace(CKorStringHelper::Trim(cell), u"`", u"")));
    return cells;
}

TEST_F(QueryGuide, EveryExampleGivesItsAnswer) {
    int examples = 0;
    for (const String& line : CKorStringHelper::TokenizeString(FromUtf8(ReadFile(FromUtf8(QUERY_GUIDE))), u"\n")) {
        if (!line.starts_with(u"| `")) continue;
        const std::vector<std::string> cells = Cells(line);
        // Stops before cells[3] would be read from a shorter row. A pipe inside a cell ends here
        // too, as Cells splits at it.
        ASSERT_EQ(cells.size(), 4u) << ToUtf8(line);
        EXPECT_EQ(Answer(cells[0], cells[1], cells[2]), cells[3]) << ToUtf8(line);
        ++examples;
    }
    // A guide without a matching row would otherwise pass with nothing tested.
    EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace vel::test
