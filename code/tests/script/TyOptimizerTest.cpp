// Optimiser: constant folding, flattening, inverted comparisons, regrouping, compound assignments and increments.
#include "TreeBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Optimises the tree under a root with the passes and returns the shape of what is left.
std::string Optimized(TyTreeNode* tree, int32_t passes = kTyPass_All) {
    // The tree hangs under a root because a pass may replace its top node. The result is therefore
    // read from root.firstChild; the pointer passed in may no longer be the top. The tree is
    // changed in place, so it serves for one call.
    TyTreeNode root(kTyNode_Root);
    root.PrependChildren(tree);
    EXPECT_TRUE(root.Optimize(passes));
    return Shape(root.firstChild);
}

// NaN is unequal to itself and fails ordered comparisons, which the folding rows below have to
// reproduce.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Functions and not shared nodes: a node has one sibling link, so "x := x + y" needs two separate
// nodes for global 0. In the shapes these four appear as g0 to g3.
TySymbolNode* X() { return Global(0); }
TySymbolNode* A() { return Global(1); }
TySymbolNode* B() { return Global(2); }
TySymbolNode* C() { return Global(3); }

}  // namespace

// Constants fold from the inside out. In "a" | 0.5 | true | "b" the innermost pair gives "a0.5",
// the next "a0.5true", the last "a0.5trueb". One operand that is not constant is enough to keep
// the operator.
TEST(TyOptimizer, FoldsConstants) {
    // Shapes read as operator[operands]. "**n" after the name is the node's count and "(D)" its
    // discard flag; g, l, a and m with a number are global, local, argument and member symbols.
    struct Case {
        const char* name;
        TyTreeNode* tree;
        const char* shape;
    } cases[] = {
        {"1 + 2 * 3", Op(kTyOp_Add, {Num(1), Op(kTyOp_Mul, {Num(2), Num(3)})}), "7"},
        {"\"a\" | 5", Op(kTyOp_Cat, {Str("a"), Num(5)}), "\"a5\""},
        {"\"a\" | 0.5 | true | \"b\"",
         Op(kTyOp_Cat, {Op(kTyOp_Cat, {Op(kTyOp_Cat, {Str("a"), Num(0.5)}), Bool(true)}), Str("b")}),
         "\"a0.5trueb\""},
        {"\"a\" | x stays", Op(kTyOp_Cat, {Str("a"), X()}), "cat[\"a\",g0]"},
        {"not 0", Op(kTyOp_Not, {Num(0)}), "1"},
        {"not 7", Op(kTyOp_Not, {Num(7)}), "0"},
        {"not NaN", Op(kTyOp_Not, {Num(kNaN)}), "0"},
        {"not false", Op(kTyOp_Not, {Bool(false)}), "true"},
        {"- 4", Op(kTyOp_Neg, {Num(4)}), "-4"},
        {"- true", Op(kTyOp_Neg, {Bool(true)}), "true"},
        {"inc 5", Op(kTyOp_Inc, {Num(5)}), "6"},
        {"dec 5", Op(kTyOp_Dec, {Num(5)}), "4"},
        {"true + 1: the left operand decides", Op(kTyOp_Add, {Bool(true), Num(1)}), "true"},
        {"1 + true", Op(kTyOp_Add, {Num(1), Bool(true)}), "2"},
        {"7 - 2", Op(kTyOp_Sub, {Num(7), Num(2)}), "5"},
        {"1 / 0", Op(kTyOp_Div, {Num(1), Num(0)}), "inf"},
        {"0 / 0", Op(kTyOp_Div, {Num(0), Num(0)}), "nan"},
        {"(0 / 0) = (0 / 0)", Op(kTyOp_Eq, {Op(kTyOp_Div, {Num(0), Num(0)}), Op(kTyOp_Div, {Num(0), Num(0)})}), "false"},
        {"(0 / 0) <> (0 / 0)", Op(kTyOp_Neq, {Op(kTyOp_Div, {Num(0), Num(0)}), Op(kTyOp_Div, {Num(0), Num(0)})}),
         "true"},
        {"2 < 3", Op(kTyOp_Lt, {Num(2), Num(3)}), "true"},
        {"2 >= 3", Op(kTyOp_Geq, {Num(2), Num(3)}), "false"},
        {"3 <= 3", Op(kTyOp_Leq, {Num(3), Num(3)}), "true"},
        {"NaN > 1", Op(kTyOp_Gt, {Num(kNaN), Num(1)}), "false"},
        {"0 or NaN", Op(kTyOp_Or, {Num(0), Num(kNaN)}), "true"},
        {"1 xor 2", Op(kTyOp_Xor, {Num(1), Num(2)}), "false"},
        {"1 and 0", Op(kTyOp_And, {Num(1), Num(0)}), "false"},
        {"1 + x stays", Op(kTyOp_Add, {Num(1), X()}), "add[1,g0]"},
        {"1 in 2 stays", Op(kTyOp_In, {Num(1), Num(2)}), "in[1,2]"},
        {"sizeof 3 stays", Op(kTyOp_SizeOf, {Num(3)}), "sizeof[3]"},
    };
    // Points the rows fix: the left operand decides the type of a sum, so true + 1 is the bool
    // true but 1 + true is the number 2. "not" keeps the type too: 0 gives 1, false gives true.
    // Division by zero is folded to inf or nan rather than left for the run. NaN counts as true in
    // "or" and "not". "in" and "sizeof" stay even with constant operands.
    for (const Case& c : cases)
        EXPECT_EQ(Optimized(c.tree), c.shape) << c.name;
}

// A statement that folds away must still leave no value: the folded node keeps flag D.
TEST(TyOptimizer, FoldedStatementKeepsDiscard) {
    EXPECT_EQ(Optimized(Discarded(Op(kTyOp_Add, {Num(1), Num(2)}))), "3(D)");
    // Here the discarded "not" disappears into the comparison, so the flag has to move over to the
    // new geq node.
    EXPECT_EQ(Optimized(Discarded(Op(kTyOp_Not, {Op(kTyOp_Lt, {A(), B()})}))), "geq**0(D)[g1,g2]");
}

// Sub merges a first operand of its own kind, because (u - v) - w is u - v - w, while u - (v - w)
// is not: with 9, 5 and 2 these are 2 and 6. Add and mul merge in both positions.
TEST(TyOptimizer, Flattens) {
    // Stacked unary operators merge into one node whose count tells how often to apply it: "inc
    // inc inc x" becomes inc**3. Sizeof does not stack, and a comparison inside another stays,
    // since its result is a bool that the outer one compares.
    struct Case {
        const char* name;
        TyTreeNode* tree;
        const char* shape;
    } cases[] = {
        {"(u - v) - w", Op(kTyOp_Sub, {Op(kTyOp_Sub, {A(), B()}), C()}), "sub[g1,g2,g3]"},
        {"u - (v - w) stays", Op(kTyOp_Sub, {A(), Op(kTyOp_Sub, {B(), C()})}), "sub[g1,sub[g2,g3]]"},
        {"u + (v + w)", Op(kTyOp_Add, {A(), Op(kTyOp_Add, {B(), C()})}), "add[g1,g2,g3]"},
        {"(u + v) + w", Op(kTyOp_Add, {Op(kTyOp_Add, {A(), B()}), C()}), "add[g1,g2,g3]"},
        {"(a * b) * (c * x)", Op(kTyOp_Mul, {Op(kTyOp_Mul, {A(), B()}), Op(kTyOp_Mul, {C(), X()})}),
         "mul[g1,g2,g3,g0]"},
        {"f(u, v, w) arguments", Op(kTyOp_Seq, {Op(kTyOp_Seq, {A(), B()}), C()}), "seq[g1,g2,g3]"},
        {"p.q.r", Op(kTyOp_Member, {Op(kTyOp_Member, {A(), Member(1)}), Member(2)}), "member[g1,m1,m2]"},
        {"a[i][j]", Op(kTyOp_Index, {Op(kTyOp_Index, {A(), B()}), C()}), "index[g1,g2,g3]"},
        {"neg neg x", Op(kTyOp_Neg, {Op(kTyOp_Neg, {X()})}), "neg**2[g0]"},
        {"inc inc inc x", Op(kTyOp_Inc, {Op(kTyOp_Inc, {Op(kTyOp_Inc, {X()})})}), "inc**3[g0]"},
        {"sizeof sizeof x stays", Op(kTyOp_SizeOf, {Op(kTyOp_SizeOf, {X()})}), "sizeof[sizeof[g0]]"},
        {"a < b < c stays", Op(kTyOp_Lt, {Op(kTyOp_Lt, {A(), B()}), C()}), "lt[lt[g1,g2],g3]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Optimized(c.tree), c.shape) << c.name;
}

// Operands of a merged node that carried D carry it afterwards; the merged-into node's own flags
// are unchanged.
TEST(TyOptimizer, FlattenPassesDiscardToMergedOperands) {
    // The flag belonged to the inner seq, which goes away, so it lands on g1 and g2, but not on
    // g3, which was an operand of the outer one.
    EXPECT_EQ(Optimized(Op(kTyOp_Seq, {Discarded(Op(kTyOp_Seq, {A(), B()})), C()})), "seq[g1(D),g2(D),g3]");
    // In the opposite case the flag is on the node that survives, and the operands get none.
    EXPECT_EQ(Optimized(Discarded(Op(kTyOp_Seq, {Op(kTyOp_Seq, {A(), B()}), C()}))), "seq(D)[g1,g2,g3]");
}

// The negation vanishes and the comparison takes the opposite operator. The new node has the count
// 0, which shows in the shapes as **0.
TEST(TyOptimizer, InvertsNegatedComparisons) {
    // In "not not (a < b)" the inner negation first gives geq, and the outer one turns that into
    // lt; the count stays 0. "in" has no opposite operator, so its negation remains.
    struct Case {
        const char* name;
        TyTreeNode* tree;
        const char* shape;
    } cases[] = {
        {"not (a < b)", Op(kTyOp_Not, {Op(kTyOp_Lt, {A(), B()})}), "geq**0[g1,g2]"},
        {"not not (a < b)", Op(kTyOp_Not, {Op(kTyOp_Not, {Op(kTyOp_Lt, {A(), B()})})}), "lt**0[g1,g2]"},
        {"not (a = b)", Op(kTyOp_Not, {Op(kTyOp_Eq, {A(), B()})}), "neq**0[g1,g2]"},
        {"not (a <> b)", Op(kTyOp_Not, {Op(kTyOp_Neq, {A(), B()})}), "eq**0[g1,g2]"},
        {"not (a >= b)", Op(kTyOp_Not, {Op(kTyOp_Geq, {A(), B()})}), "lt**0[g1,g2]"},
        {"not (a <= b)", Op(kTyOp_Not, {Op(kTyOp_Leq, {A(), B()})}), "gt**0[g1,g2]"},
        {"not (a > b)", Op(kTyOp_Not, {Op(kTyOp_Gt, {A(), B()})}), "leq**0[g1,g2]"},
        {"not (a in b) stays", Op(kTyOp_Not, {Op(kTyOp_In, {A(), B()})}), "not[in[g1,g2]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Optimized(c.tree), c.shape) << c.name;

    // An even count keeps the negation.
    TyOperatorNode* twice = static_cast<TyOperatorNode*>(Op(kTyOp_Not, {Op(kTyOp_Lt, {A(), B()})}));
    // The count is set by hand to stand for two negations in one node, the form that flattening
    // gives to "not not".
    twice->count = 2;
    EXPECT_EQ(Optimized(twice), "not**2[lt[g1,g2]]");
}

// The leading operand of the inner add moves out to the outer one: (a + b - c) + x becomes a + (b
// - c) + x. With 10, 5, 3 and 2 both give 14.
TEST(TyOptimizer, HoistsLeadingOperands) {
    // (a + z - w) + v and (a * z / w) * v.
    EXPECT_EQ(Optimized(Op(kTyOp_Add, {Op(kTyOp_Sub, {Op(kTyOp_Add, {A(), B()}), C()}), X()})),
              "add[g1,sub[g2,g3],g0]");
    // The same with products: (a * b / c) * x becomes a * (b / c) * x. With 12, 6, 3 and 2 both
    // give 48.
    EXPECT_EQ(Optimized(Op(kTyOp_Mul, {Op(kTyOp_Div, {Op(kTyOp_Mul, {A(), B()}), C()}), X()})),
              "mul[g1,div[g2,g3],g0]");
    // Only the add-sub-add and mul-div-mul patterns move.
    EXPECT_EQ(Optimized(Op(kTyOp_Add, {Op(kTyOp_Div, {Op(kTyOp_Add, {A(), B()}), C()}), X()})),
              "add[div[add[g1,g2],g3],g0]");
}

// Several passes work together here. "x := x + y + z" is first flattened to one add of three
// operands, then the leading x is dropped and the assignment becomes add-assign. "x := x + 1" goes
// one step further, from add-assign with 1 to inc.
TEST(TyOptimizer, FormsCompoundAssignmentsAndIncrements) {
    // For add and mul the target may also be the last operand, as the order does not matter: "x :=
    // 2 * x" is mul-assign. For sub, div and cat it must be the first. The target is matched by
    // storage class as well as index, so local 0 and argument 0 are different symbols.
    struct Case {
        const char* name;
        TyTreeNode* tree;
        const char* shape;
    } cases[] = {
        {"x := x + y + z", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {Op(kTyOp_Add, {X(), A()}), B()})}),
         "add-assign[g0,g1,g2]"},
        {"x := x - y", Op(kTyOp_Assign, {X(), Op(kTyOp_Sub, {X(), A()})}), "sub-assign[g0,g1]"},
        {"x := x / y", Op(kTyOp_Assign, {X(), Op(kTyOp_Div, {X(), A()})}), "div-assign[g0,g1]"},
        {"x := 1 - x stays", Op(kTyOp_Assign, {X(), Op(kTyOp_Sub, {Num(1), X()})}), "assign[g0,sub[1,g0]]"},
        {"x := 2 * x", Op(kTyOp_Assign, {X(), Op(kTyOp_Mul, {Num(2), X()})}), "mul-assign[g0,2]"},
        {"x := a + x", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {A(), X()})}), "add-assign[g0,g1]"},
        {"x := a * b * x", Op(kTyOp_Assign, {X(), Op(kTyOp_Mul, {Op(kTyOp_Mul, {A(), B()}), X()})}),
         "mul-assign[g0,g1,g2]"},
        {"x := a | x stays", Op(kTyOp_Assign, {X(), Op(kTyOp_Cat, {A(), X()})}), "assign[g0,cat[g1,g0]]"},
        {"x := y + 1 stays", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {A(), Num(1)})}), "assign[g0,add[g1,1]]"},
        {"local x := local x + 1", Op(kTyOp_Assign, {Local(0), Op(kTyOp_Add, {Local(0), Num(1)})}), "inc[l0]"},
        {"local x := arg x + 1 stays", Op(kTyOp_Assign, {Local(0), Op(kTyOp_Add, {Arg(0), Num(1)})}),
         "assign[l0,add[a0,1]]"},
        {"x -= a + b", Op(kTyOp_SubAssign, {X(), Op(kTyOp_Add, {A(), B()})}), "sub-assign[g0,g1,g2]"},
        {"x /= a * b", Op(kTyOp_DivAssign, {X(), Op(kTyOp_Mul, {A(), B()})}), "div-assign[g0,g1,g2]"},
        {"x |= a | b", Op(kTyOp_CatAssign, {X(), Op(kTyOp_Cat, {A(), B()})}), "cat-assign[g0,g1,g2]"},
        {"x -= a - b stays", Op(kTyOp_SubAssign, {X(), Op(kTyOp_Sub, {A(), B()})}), "sub-assign[g0,sub[g1,g2]]"},
        {"x := x + 1", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(1)})}), "inc[g0]"},
        {"x += 0", Op(kTyOp_AddAssign, {X(), Num(0)}), "inc**0[g0]"},
        {"x -= -3", Op(kTyOp_SubAssign, {X(), Num(-3)}), "inc**3[g0]"},
        {"x -= 4", Op(kTyOp_SubAssign, {X(), Num(4)}), "dec**4[g0]"},
        {"x += -255", Op(kTyOp_AddAssign, {X(), Num(-255)}), "dec**255[g0]"},
        {"x += 256 stays", Op(kTyOp_AddAssign, {X(), Num(256)}), "add-assign[g0,256]"},
        {"x := x + 300", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(300)})}), "add-assign[g0,300]"},
        {"x := x + 2.5", Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(2.5)})}), "add-assign[g0,2.5]"},
        {"x += NaN stays", Op(kTyOp_AddAssign, {X(), Num(kNaN)}), "add-assign[g0,nan]"},
        {"x *= 2 stays", Op(kTyOp_MulAssign, {X(), Num(2)}), "mul-assign[g0,2]"},
    };
    // The right side of a compound assignment merges where the meaning allows it: x - (a + b) is x
    // - a - b, but "x -= a - b" stays. A whole number up to 255 in size becomes a count, and the
    // sign picks the operator: "x -= -3" is inc**3, "x += -255" is dec**255. 256, 2.5 and NaN stay
    // as operands of add-assign.
    for (const Case& c : cases)
        EXPECT_EQ(Optimized(c.tree), c.shape) << c.name;
}

TEST(TyOptimizer, PassSelection) {
    // Flags 0 change nothing.
    EXPECT_EQ(Optimized(Op(kTyOp_Add, {Num(1), Op(kTyOp_Mul, {Num(2), Num(3)})}), 0), "add[1,mul[2,3]]");
    // With no pass selected, an assignment that would become inc is left as it was built.
    EXPECT_EQ(Optimized(Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(1)})}), 0), "assign[g0,add[g0,1]]");
    // One pass alone.
    EXPECT_EQ(Optimized(Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(1)})}), kTyPass_FoldConstants),
              "assign[g0,add[g0,1]]");
    // Forming the increment is a separate pass, so the result stops at add-assign.
    EXPECT_EQ(Optimized(Op(kTyOp_Assign, {X(), Op(kTyOp_Add, {X(), Num(1)})}), kTyPass_MakeCompoundAssignment),
              "add-assign[g0,1]");
    // Folding alone leaves the nesting in place, as there is no constant to fold.
    EXPECT_EQ(Optimized(Op(kTyOp_Add, {Op(kTyOp_Add, {A(), B()}), C()}), kTyPass_FoldConstants), "add[add[g1,g2],g3]");
    // MergeCompoundOperands flattens its operand whatever the flags.
    EXPECT_EQ(Optimized(Op(kTyOp_AddAssign, {X(), Op(kTyOp_Add, {Op(kTyOp_Add, {A(), B()}), C()})}),
                        kTyPass_MergeCompoundOperands),
              "add-assign[g0,g1,g2,g3]");
}

// Right-nested assignments and left-nested lists make trees as deep as they are long; the walk
// uses no native recursion.
TEST(TyOptimizer, DeepTrees) {
    // The chain is built from the inside out, each step making the previous tree the right operand
    // of a new assignment, 100000 levels down.
    const int kDepth = 100000;
    TyTreeNode* chain = Num(1);
    for (int i = 0; i < kDepth; ++i)
        chain = Op(kTyOp_Assign, {X(), chain});
    TyTreeNode root(kTyNode_Root);
    root.PrependChildren(chain);
    EXPECT_TRUE(root.Optimize(kTyPass_All));
    // Looking at the top node is enough here: the point is that Optimize returns from a tree of
    // this depth.
    EXPECT_EQ(root.firstChild->kind, kTyNode_Operator);

    // Each step adds one operand on the right and pushes the older ones a level down on the left.
    // After merging, a single seq must hold all 3000 symbols.
    const int kLength = 3000;
    TyTreeNode* list = Global(0);
    for (int i = 1; i < kLength; ++i)
        list = Op(kTyOp_Seq, {list, Global(i)});
    TyTreeNode listRoot(kTyNode_Root);
    listRoot.PrependChildren(list);
    EXPECT_TRUE(listRoot.Optimize(kTyPass_All));
    EXPECT_EQ(listRoot.firstChild->ChildCount(), uint32_t(kLength));
}

// Merging keeps the order and the operands whatever the shape: operands of the same operator in
// any position (seq), in first position only (sub), discarded inner nodes, and lists long enough
// that merging them one level at a time from the start again would not finish.
TEST(TyOptimizer, FlatteningLongAndMixedChains) {
    // Seq takes in operands of its own kind at the first and the second position, and the
    // left-to-right order survives: g1, then g2 and g3, then g0 and g1.
    EXPECT_EQ(Optimized(Op(kTyOp_Seq, {Op(kTyOp_Seq, {A(), Op(kTyOp_Seq, {B(), C()})}), Op(kTyOp_Seq, {X(), A()})})),
              "seq[g1,g2,g3,g0,g1]");
    EXPECT_EQ(Optimized(Op(kTyOp_Sub, {Op(kTyOp_Sub, {Op(kTyOp_Sub, {A(), B()}), C()}), X()})),
              "sub[g1,g2,g3,g0]");
    // The inner sub stands second, so it stays whole, while the levels around it still merge: a -
    // (b - c) - x.
    EXPECT_EQ(Optimized(Op(kTyOp_Sub, {Op(kTyOp_Sub, {A(), Op(kTyOp_Sub, {B(), C()})}), X()})),
              "sub[g1,sub[g2,g3],g0]");
    // The flag reaches g1 and g2 through two levels of merging, without spilling over to g3 or g0.
    EXPECT_EQ(Optimized(Op(kTyOp_Seq, {Op(kTyOp_Seq, {Discarded(Op(kTyOp_Seq, {A(), B()})), C()}), X()})),
              "seq[g1(D),g2(D),g3,g0]");

    // One operator for each way of merging: seq in every position, sub in the first position
    // alone.
    for (int32_t op : {kTyOp_Seq, kTyOp_Sub}) {
        const int kLength = 100000;
        TyTreeNode* list = Global(0);
        // The index runs through 0 to 49 again and again, so an operand that is lost or out of
        // place shifts the pattern and is found below.
        for (int i = 1; i < kLength; ++i)
            list = Op(op, {list, Global(i % 50)});
        TyTreeNode root(kTyNode_Root);
        root.PrependChildren(list);
        ASSERT_TRUE(root.Optimize(kTyPass_Flatten));
        // Asserted before the walk, because the walk stops at the last child and would not notice
        // operands missing at the end.
        ASSERT_EQ(root.firstChild->ChildCount(), uint32_t(kLength));
        int i = 0;
        for (TyTreeNode* child = root.firstChild->firstChild; child; child = child->nextSibling, ++i)
            ASSERT_EQ(static_cast<TySymbolNode*>(child)->ref.index, i % 50) << i;
    }
}
