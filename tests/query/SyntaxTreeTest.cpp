/*
 * Checks who owns the nodes of a syntax tree, how nodes may be moved and replaced, and in what
 * order visitors walk them. The tests parse a short text, cut a subtree out of it, edit that
 * through handles, and compare the printed result or a recorded trace. A node has one parent at
 * most, and a handle keeps its own node alive but not the parent.
 */
#include "SyntaxText.h"
#include "VelQueryParser.h"

namespace vel::test {
namespace {

using namespace VelQueryLang;

// The node of a text such as "a in (1, 2)" or "a = 1", cut loose from the tree above it.
Node Comparison(StringView text) {
    return VelParseQuery(text).getChild(Start::Expression).getChild(ACollateComparisonitemExpr::Comparison);
}

// The text decides the kind of node: "1.5" gives a double expression, "9" a long one.
Node Literal(const String& text) {
    return Comparison(u"a = " + text).getChild(ABinopExpr::Right);
}

// Returns an empty string if the action does not throw, so a missing refusal fails the comparison.
template <class Action>
std::string RefusalOf(Action action) try {
    action();
    return {};
} catch (const Exception& error) {
    return ToUtf8(error.getMessage());
}

// Writes "(" and ")" around each node that is no token, and each token's text.
template <class Walker>
struct Recorder : Walker {
    void defaultIn(Node) override { trace += "("; }
    void defaultOut(Node) override { trace += ")"; }
    void defaultCase(Node token) override { trace += ToUtf8(token.getText()); }

    std::string trace;
};

TEST(SyntaxTree, AHandleKeepsItsNodeWhenTheTreeGoes) {
    Node in = Comparison(u"a in (1, 2)");
    const Node property = in.getChild(AValueinExpr::Property);
    const Node first = *in.getChildList(AValueinExpr::Values).begin();
    EXPECT_EQ(property.getParent(), in);
    EXPECT_EQ(first.getParent(), in);

    in = {};
    // The handle just cleared was the last one to the parent. Its children must then report no
    // parent instead of pointing at a node that is gone.
    EXPECT_FALSE(property.getParent());
    EXPECT_FALSE(first.getParent());
    EXPECT_EQ(property.toString() + first.toString(), u"a 1 ");
}

TEST(SyntaxTree, PlacingANodeTakesItFromWhereItWas) {
    const Node in = Comparison(u"a in (1, 2, 3)");
    const Node equal = Comparison(u"b = 4");
    NodeList& values = in.getChildList(AValueinExpr::Values);
    const Node one = *values.begin(), three = *values.rbegin();

    // The literal moves over and leaves "b =" without a right side. Adding a null node next
    // changes nothing.
    values.add(equal.getChild(ABinopExpr::Right));
    values.add({});
    EXPECT_EQ(in.toString() + equal.toString(), u"a 1 2 3 4 b ");
    // The index counts the list as it is before the move: in 1 2 3 4, index 3 is the place before
    // 4, so taking out 1 first still gives 2 3 1 4.
    values.insert(3, one);
    EXPECT_EQ(in.toString(), u"a 2 3 1 4 ");
    EXPECT_FALSE(values.replace(one, one));
    // Three leaves its old place and takes that of one, so the list gets shorter: 2 3 1 4 becomes
    // 2 3 4.
    EXPECT_TRUE(values.replace(one, three));
    EXPECT_EQ(in.toString(), u"a 2 3 4 ");
    EXPECT_FALSE(one.getParent());

    equal.setChild(ABinopExpr::Right, three);
    // Setting the same child again must not detach it, and removing a node that is no child does
    // nothing.
    equal.setChild(ABinopExpr::Right, three);
    equal.removeChild(one);
    EXPECT_EQ(in.toString() + equal.toString(), u"a 2 4 b 3 ");
    EXPECT_EQ(three.getParent(), equal);
    three.replaceBy({});
    EXPECT_EQ(TreeText(equal), "Binop(Property(b) EqBinop -)");
}

// A token gives way only to a token of its own type, and a production only to one of its family.
// The refused calls leave the tree as it was, which the last comparison confirms.
TEST(SyntaxTree, OnlyANodeThatFitsCanReplaceAnother) {
    const Node equal = Comparison(u"a = 1");
    const Node number = equal.getChild(ABinopExpr::Right), token = number.getChild(ALongExpr::Literal);
    const Node op = equal.getChild(ABinopExpr::Operator);

    EXPECT_EQ(RefusalOf([&] { token.replaceBy(Literal(u"1.5").getChild(ADoubleExpr::Literal)); }),
              "replaceBy: trying to replace a token of different type, must be 'TLongLiteral', 'TDoubleLiteral' given");
    EXPECT_EQ(RefusalOf([&] { op.replaceBy(token); }),
              "replaceBy: trying to replace a production with token, must be 'PBinop', 'TLongLiteral' given");
    EXPECT_EQ(RefusalOf([&] { op.replaceBy(number); }),
              "replaceBy: in this context given node must be of type 'PBinop', 'PExpr' given");
    EXPECT_THAT(RefusalOf([&] { equal.removeChild({}); }), ::testing::StartsWith("_GenericNode::removeChild: null"));
    EXPECT_THAT(RefusalOf([&] { equal.replaceChild({}, op); }),
                ::testing::StartsWith("_GenericNode::replaceChild: null"));

    op.replaceBy(Node::create(Language::kinds[ALtBinop::typeId]));
    EXPECT_EQ(TreeText(equal), "Binop(Property(a) LtBinop Long(1))");
}

TEST(SyntaxTree, ACloneSharesNothing) {
    const Node in = Comparison(u"\n a in (1, 2)");
    const Node copy = in.clone();
    in.getChildList(AValueinExpr::Values).clear();

    EXPECT_EQ(TreeText(copy), "Valuein(Property(a) [Long(1) Long(2)])");
    EXPECT_EQ(copy.getChildList(AValueinExpr::Values).begin()->getParent(), copy);
    const Node name = copy.getChild(AValueinExpr::Property).getChild(APropertyExpr::Name);
    EXPECT_EQ(std::pair(name.getLine(), name.getPos()), std::pair(2, 2));
}

TEST(Visitors, WalkForwardsAndBackwards) {
    const Node tree = VelParseQuery(u"a in (1, 2, 3)");
    Recorder<DepthFirstAdapter> forwards;
    Recorder<ReversedDepthFirstAdapter> backwards;
    tree.apply(forwards);
    tree.apply(backwards);

    EXPECT_EQ(forwards.trace, "((((a)(1)(2)(3))))");
    EXPECT_EQ(backwards.trace, "((((3)(2)(1)(a))))");
}

TEST(Visitors, VisitAListAsItWasWhenItsWalkBegan) {
    struct Emptier : Recorder<DepthFirstAdapter> {
        // This replaces defaultIn for numbers, hence no "(" before them in the trace. At 1 the
        // whole list is swapped for 9, so 2 and 3 have no parent when their turn comes, and the
        // check skips them. They are still visited, and 9 is not.
        void inALongExpr(Node node) override {
            if (const Node in = node.getParent()) in.getChildList(AValueinExpr::Values).assign({Literal(u"9")});
        }
    } emptier;
    const Node in = Comparison(u"a in (1, 2, 3)");
    in.apply(emptier);

    EXPECT_EQ(emptier.trace, "((a)1)2)3))");
    EXPECT_EQ(in.toString(), u"a 9 ");
}

}  // namespace
}  // namespace vel::test
