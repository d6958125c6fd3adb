#pragma once

#include <algorithm>

namespace vel {

// What SQLite makes of a piece of a WHERE condition: how deep the tree of expressions is that it builds, and how many
// entries its parser holds at most while it reads the text. SQLite refuses a condition that goes past either limit, and
// neither can be raised at run time. An estimate, never below the truth.
struct SSqlShape {
    int Height = 0;
    int Stack = 0;

    // SQLite builds trees up to 1,000 deep, and the ON clause of each joined table (at most 64) adds a level above the
    // condition. Its parser holds 100 entries, of which the SELECT around the condition takes seven. A few of each are
    // kept in hand.
    static constexpr int MostHeight = 1000 - 64 - 6;
    static constexpr int MostStack = 100 - 7 - 3;

    bool FitsSqlite() const { return Height <= MostHeight && Stack <= MostStack; }
};

inline SSqlShape Deepest(SSqlShape first, SSqlShape second) {
    return {std::max(first.Height, second.Height), std::max(first.Stack, second.Stack)};
}

// "(inner)": the bracket waits on the stack.
inline SSqlShape Bracketed(SSqlShape inner) {
    return {inner.Height, inner.Stack + 1};
}

// "left AND right", or with any other operator: the left side is one entry by then, and the operator another.
inline SSqlShape Joined(SSqlShape left, SSqlShape right) {
    return {std::max(left.Height, right.Height) + 1, std::max(left.Stack, right.Stack + 2)};
}

// A comparison, an IN list or a link's condition, and what it holds nested: "(Item.Size = (...))" or
// "(link_1.Relation = 'x' AND (...))". Its own parts take three levels and seven entries at most, and three entries
// wait before its nested part.
inline SSqlShape Around(SSqlShape nested) {
    return {std::max(3, nested.Height + 2), std::max(7, nested.Stack + 3)};
}

}  // namespace vel
