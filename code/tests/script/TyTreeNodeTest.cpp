// Parse trees: node lifecycle and deletion, kind changes, child surgery, class answers and printing.
#include "CompilerTestUtil.h"
#include "core/PoolAllocator.h"
#include "script/TyOperatorTable.h"
#include "script/TyTreeNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Both ends of the range get the same line because a new node starts with an empty range, and
// parents widen theirs from the nodes linked into them. The caller owns the node until it links it
// under a parent.
TyTreeNode* Leaf(int32_t kind, uint32_t line) {
    TyTreeNode* n = TyTreeNode::Create(kind);
    n->firstLine = n->lastLine = line;
    return n;
}

// The line range stays as the constructor left it, so tests that check lines must set it
// themselves. Passing a level lets a test build two symbols that differ in nothing else.
TySymbolNode* Symbol(int32_t storageClass, int32_t index, int32_t level = 0) {
    TySymbolNode* n = new TySymbolNode(kTyNode_Symbol);
    n->ref.storageClass = storageClass;
    n->ref.index = index;
    n->ref.level = level;
    return n;
}

// A parent of the given kind over children given first to last.
TyTreeNode* Over(TyTreeNode* parent, std::initializer_list<TyTreeNode*> children) {
    // Appending one node at a time keeps the list order, so the first entry ends up as firstChild.
    // Calls can be nested because the parent is returned, with inner trees complete before they
    // are linked.
    for (TyTreeNode* c : children)
        parent->AppendChildren(c);
    return parent;
}

std::string Printed(const TyTreeNode* node) {
    String out;
    node->Print(out, 0);
    return Std(out);
}

std::string Detail(const TyTreeNode* node) {
    String out;
    node->PrintDetail(out);
    return Std(out);
}

}  // namespace

// Probes both edges of each name table. Kinds run up to 20, so 21 and -1 fall back to "---";
// storage classes have names from 1 to 9, so 0 gives "---" as well as 10.
TEST(TyTreeNode, KindAndStorageNames) {
    EXPECT_STREQ(TyNodeKindName(0), "root");
    EXPECT_STREQ(TyNodeKindName(11), "call (recursive)");
    EXPECT_STREQ(TyNodeKindName(19), "find member");
    EXPECT_STREQ(TyNodeKindName(20), "empty");
    EXPECT_STREQ(TyNodeKindName(21), "---");
    EXPECT_STREQ(TyNodeKindName(-1), "---");
    EXPECT_STREQ(TyStorageClassName(0), "---");
    EXPECT_STREQ(TyStorageClassName(1), "undefined");
    EXPECT_STREQ(TyStorageClassName(5), "arg");
    EXPECT_STREQ(TyStorageClassName(9), "member");
    EXPECT_STREQ(TyStorageClassName(10), "---");
}

TEST(TyTreeNode, PrintsOneLinePerNodeWithRangesDepthAndFlags) {
    // The root lives on the stack while its children come from the heap, which is why the test
    // ends with Destroy(0) and not with delete.
    TyTreeNode root(kTyNode_Root);
    TyOperatorNode* assign = new TyOperatorNode(kTyOp_Assign);
    assign->firstLine = assign->lastLine = 1;
    assign->discard = 1;
    TySymbolNode* x = Symbol(kTyStorage_Global, 0);
    // Lines are set before linking, since a parent's range is widened at the moment a child is
    // added. The root never gets a line of its own, yet prints 0001:0001 taken from the
    // assignment.
    x->firstLine = x->lastLine = 1;
    TyConstantNode* one = new TyConstantNode(kTyNode_Number, 1.0);
    one->firstLine = one->lastLine = 1;
    Over(assign, {x, one});
    root.PrependChildren(assign);
    // The blank after "root" is the separator before an empty detail text. In the same way "nil
    // (CRDTM)" below has two blanks, one on each side of the missing detail.
    EXPECT_EQ(Printed(&root),
              "0001:0001 root \n"
              "0001:0001 |  operator assign (D)\n"
              "0001:0001 |  |  symbol global:0\n"
              "0001:0001 |  |  number 1\n");

    // Flag letters come in the order C R D T M; the "ends" flag is not printed. A node without
    // lines prints -1 through the four-character limit of the line format.
    TyTreeNode* n = TyTreeNode::Create(kTyNode_Nil);
    n->mutate = n->tail = n->discard = n->fresh = n->copy = n->ends = 1;
    EXPECT_EQ(Printed(n), "4295:0000 nil  (CRDTM)\n");
    // With "ends" still set, the remaining letters close up to RDM, so a cleared flag leaves no
    // gap.
    n->copy = n->tail = 0;
    EXPECT_EQ(Printed(n), "4295:0000 nil  (RDM)\n");
    delete n;
    // Destroy(0) frees the children but leaves the node itself alone, so the stack object can
    // still be read on the next line.
    root.Destroy(0);
    EXPECT_EQ(root.firstChild, nullptr);
}

TEST(TyTreeNode, PrintDetailsByClass) {
    // NaN compares unequal to zero, so a bool constant holding it prints "true" just like 1.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TyOperatorNode neg(kTyOp_Neg);
    TyConstantNode t(kTyNode_Bool, 1.0), f(kTyNode_Bool, 0.0), bn(kTyNode_Bool, nan);
    TyConstantNode num(kTyNode_Number, -2.5), third(kTyNode_Number, 1.0 / 3.0);
    TyStringNode str(String("a\"b"));
    TyFindMemberNode fm(String("width"));
    TySymbolNode sym(kTyNode_Symbol);
    sym.ref.storageClass = kTyStorage_Local;
    sym.ref.index = 3;
    TyFunctionNode fn;
    fn.ref.storageClass = kTyStorage_Global;
    fn.ref.index = 7;
    struct Row { const TyTreeNode* node; const char* text; };
    // Strings are quoted but not escaped, so a"b keeps its inner quote as it is. Numbers print
    // with six significant digits, which turns 1/3 into 0.333333.
    const Row rows[] = {
        {&neg, "neg"}, {&t, "true"}, {&f, "false"}, {&bn, "true"}, {&num, "-2.5"}, {&third, "0.333333"},
        {&str, "\"a\"b\""}, {&fm, "\"width\""}, {&sym, "local:3"}, {&fn, "global:7"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Detail(row.node), row.text) << TyNodeKindName(row.node->kind);
    // Counts of 1 and below add nothing to the operator name; the "**" suffix appears for the
    // count of 3 tried next.
    for (int32_t count : {-1, 0, 1}) {
        neg.count = count;
        EXPECT_EQ(Detail(&neg), "neg") << "count " << count;
    }
    neg.count = 3;
    EXPECT_EQ(Detail(&neg), "neg** 3");
    // A new symbol has storage class 0, whose name is "---", and index 0.
    TySymbolNode fresh(kTyNode_Symbol);
    EXPECT_EQ(Detail(&fresh), "---:0");
}

TEST(TyTreeNode, DeletingTheFirstChildDeletesEveryChild) {
    // The pool is shared by the whole program, so the test compares against a starting count
    // instead of expecting absolute numbers.
    uint32_t live = gPool128.LiveCount();
    TyTreeNode* parent = TyTreeNode::Create(kTyNode_BeginEnd);
    Over(parent, {Leaf(kTyNode_Nil, 1), Over(Leaf(kTyNode_Return, 2), {Leaf(kTyNode_Argc, 2)}), Leaf(kTyNode_Nil, 3)});
    // Five nodes: the parent, its three children and the Argc below the Return.
    EXPECT_EQ(gPool128.LiveCount(), live + 5);
    // Passing -1 detaches the whole child list, and the caller then owns it. DeleteChain follows
    // siblings and descends into subtrees, so four nodes go and just the parent stays live.
    TyTreeNode::DeleteChain(parent->DetachChildren(-1));
    EXPECT_EQ(parent->firstChild, nullptr);
    EXPECT_EQ(gPool128.LiveCount(), live + 1);
    delete parent;
    EXPECT_EQ(gPool128.LiveCount(), live);
}

// A long script is a long sibling chain; a long list literal nests "seq" nodes to the left.
TEST(TyTreeNode, LongChainsDeleteWithoutDeepRecursion) {
    uint32_t live = gPool128.LiveCount();
    const int n = 200000;
    TyTreeNode* block = TyTreeNode::Create(kTyNode_BeginEnd);
    TyTreeNode* last = nullptr;
    // The leaves are linked by hand through a tail pointer, which keeps the cost of each step
    // constant however long the chain grows.
    for (int i = 0; i < n; ++i) {
        TyTreeNode* leaf = Leaf(kTyNode_Nil, 1);
        if (last)
            last->nextSibling = leaf;
        else
            block->firstChild = leaf;
        last = leaf;
    }
    // Each round makes the tree so far the first child of a new operator and adds a number as
    // second child, giving a first-child path 200000 levels deep.
    TyTreeNode* seq = Leaf(kTyNode_Number, 1);
    for (int i = 0; i < n; ++i)
        seq = Over(new TyOperatorNode(kTyOp_Seq), {seq, Leaf(kTyNode_Number, 1)});
    // Hanging the deep tree beside the block lets one call meet both shapes. Destroy(1) also frees
    // the node it is called on and its siblings: 1 + 200000 + 400001 = 600002 nodes.
    block->nextSibling = seq;
    block->Destroy(1);
    EXPECT_EQ(gPool128.LiveCount(), live);
}

TEST(TyTreeNode, ChangeKindKeepsLinksAndReleasesThePayload) {
    TyStringNode* s = new TyStringNode(String("a text longer than fifteen characters"));
    s->firstLine = s->lastLine = 4;
    s->discard = 1;
    s->AppendChildren(Leaf(kTyNode_Nil, 4));
    TyTreeNode* sibling = Leaf(kTyNode_Nil, 5);
    s->nextSibling = sibling;
    TyTreeNode* child = s->firstChild;
    // Work continues through the returned pointer, because the static type of s no longer fits the
    // node once its kind has changed.
    TyTreeNode* node = s->ChangeKind(kTyNode_Operator);
    ASSERT_EQ(node->kind, kTyNode_Operator);
    EXPECT_EQ(static_cast<TyOperatorNode*>(node)->op, 39);
    EXPECT_EQ(static_cast<TyOperatorNode*>(node)->count, 0);
    EXPECT_EQ(node->firstChild, child);
    EXPECT_EQ(node->nextSibling, sibling);
    EXPECT_EQ(node->firstLine, 0xFFFFFFFFu);
    EXPECT_EQ(node->lastLine, 0u);
    EXPECT_EQ(node->discard, 0);
    EXPECT_EQ(Detail(node), "---");

    node = node->ChangeKind(kTyNode_FuncDef);
    EXPECT_EQ(static_cast<TyFunctionNode*>(node)->code, nullptr);
    EXPECT_EQ(static_cast<TyFunctionNode*>(node)->ref.storageClass, 0);
    node = node->ChangeKind(kTyNode_Call);
    EXPECT_EQ(Detail(node), "");
    // The link is cut before the sibling is deleted, so the node never points at freed memory when
    // its own turn comes.
    node->nextSibling = nullptr;
    delete sibling;
    delete node;
}

TEST(TyTreeNode, ChildSurgery) {
    // Prepend widens by the node alone; append also by the former first child.
    TyTreeNode p(kTyNode_BeginEnd);
    TyTreeNode* a = Leaf(kTyNode_Nil, 5);
    a->nextSibling = Leaf(kTyNode_Nil, 9);
    p.PrependChildren(a);
    EXPECT_EQ(p.firstLine, 5u);
    EXPECT_EQ(p.lastLine, 5u);
    p.AppendChildren(Leaf(kTyNode_Nil, 7));
    EXPECT_EQ(p.lastLine, 7u);
    p.PrependChildren(nullptr);
    EXPECT_EQ(p.ChildCount(), 3u);

    // The detached node loses its sibling link, so deleting it cannot touch the children that stay
    // behind.
    TyTreeNode* first = p.DetachFirstChild();
    EXPECT_EQ(first->nextSibling, nullptr);
    EXPECT_EQ(p.ChildCount(), 2u);
    delete first;

    for (int i = 0; i < 3; ++i)
        p.AppendChildren(Leaf(kTyNode_Argc, 10 + i));
    ASSERT_EQ(p.ChildCount(), 5u);
    TyTreeNode* two = p.DetachChildren(2);
    EXPECT_EQ(two->nextSibling->nextSibling, nullptr);
    EXPECT_EQ(p.ChildCount(), 3u);
    TyTreeNode::DeleteChain(two);
    TyTreeNode* allButLast = p.DetachAllButLast(-1);
    EXPECT_EQ(p.ChildCount(), 1u);
    EXPECT_EQ(p.firstChild->firstLine, 12u);
    EXPECT_NE(allButLast->nextSibling, nullptr);
    EXPECT_EQ(allButLast->nextSibling->nextSibling, nullptr);
    TyTreeNode::DeleteChain(allButLast);
    TyTreeNode* single = p.DetachAllButLast(-1);
    EXPECT_EQ(single->firstLine, 12u) << "a single child is unlinked";
    EXPECT_EQ(p.firstChild, nullptr);
    delete single;
    EXPECT_EQ(p.DetachChildren(0), nullptr);

    // StepSiblings never lands on the last node of the chain.
    TyTreeNode* chain = Leaf(kTyNode_Nil, 1);
    chain->nextSibling = Leaf(kTyNode_Nil, 2);
    chain->nextSibling->nextSibling = Leaf(kTyNode_Nil, 3);
    EXPECT_EQ(chain->StepSiblings(0), chain);
    EXPECT_EQ(chain->StepSiblings(1)->firstLine, 2u);
    EXPECT_EQ(chain->StepSiblings(2)->firstLine, 2u);
    EXPECT_EQ(chain->StepSiblings(-1)->firstLine, 2u);
    // Starting on the last node there is no step to take, so the start itself comes back.
    EXPECT_EQ(chain->nextSibling->nextSibling->StepSiblings(-1)->firstLine, 3u);

    // ReplaceByChildren splices the children in and hands back the first.
    TyTreeNode* holder = Over(Leaf(kTyNode_BeginEnd, 20), {Leaf(kTyNode_Nil, 21), Leaf(kTyNode_Nil, 22)});
    holder->nextSibling = chain;
    TyTreeNode* spliced = holder->ReplaceByChildren();
    EXPECT_EQ(spliced->firstLine, 21u);
    // The chain now reads 21, 22, 1, 2, 3: the holder's sibling follows its last child.
    EXPECT_EQ(spliced->nextSibling->nextSibling, chain);
    TyTreeNode* leafOnly = Leaf(kTyNode_Nil, 30);
    leafOnly->nextSibling = spliced;
    // With no children to splice in, the result is simply the next sibling.
    EXPECT_EQ(leafOnly->ReplaceByChildren(), spliced);
    TyTreeNode::DeleteChain(spliced);

    TyTreeNode q(kTyNode_BeginEnd);
    // A node without children passes too; it takes a grandchild, as under the Return below, to
    // make the answer false.
    EXPECT_TRUE(q.HasOnlyLeafChildren());
    q.AppendChildren(Leaf(kTyNode_Nil, 1));
    EXPECT_TRUE(q.HasOnlyLeafChildren());
    q.AppendChildren(Over(Leaf(kTyNode_Return, 1), {Leaf(kTyNode_Nil, 1)}));
    EXPECT_FALSE(q.HasOnlyLeafChildren());
}

TEST(TyTreeNode, ClassAnswers) {
    TyTreeNode argc(kTyNode_Argc), call(kTyNode_Call), whileLoop(kTyNode_While);
    TyOperatorNode move(kTyOp_Move), add(kTyOp_Add), seqgen(kTyOp_SeqGen);
    TyConstantNode num(kTyNode_Number, 1);
    TyStringNode str(String("s"));
    TySymbolNode* x = Symbol(kTyStorage_Global, 1);
    TySymbolNode* y = Symbol(kTyStorage_Global, 2);
    TySymbolNode* x2 = Symbol(kTyStorage_Global, 1);
    TySymbolNode* xl = Symbol(kTyStorage_Global, 1, -1);
    TyFunctionNode fn;

    EXPECT_TRUE(argc.IsSideEffectFree());
    EXPECT_FALSE(call.IsSideEffectFree());
    EXPECT_FALSE(argc.MayAlias(&num));
    EXPECT_TRUE(call.MayAlias(&num));
    // The kind of operator matters here: a move shares nothing with the symbol, while an addition
    // is assumed to.
    EXPECT_FALSE(move.MayAlias(x));
    EXPECT_TRUE(add.MayAlias(x));
    EXPECT_FALSE(num.MayAlias(x));
    EXPECT_FALSE(str.MayAlias(x));
    EXPECT_FALSE(x->MayAlias(y));
    EXPECT_TRUE(x->MayAlias(x2));
    EXPECT_FALSE(x->MayAlias(xl)) << "levels differ";
    EXPECT_TRUE(x->MayAlias(&fn));
    EXPECT_TRUE(x->MayAlias(&add));
    EXPECT_FALSE(fn.IsSideEffectFree());
    EXPECT_TRUE(whileLoop.IsLoop());
    EXPECT_TRUE(seqgen.IsLoop());
    EXPECT_FALSE(add.IsLoop());
    EXPECT_FALSE(call.IsLoop());

    TySymbolNode r(kTyNode_Symbol);
    r.ref.storageClass = kTyStorage_Register;
    // Register -1 asks for any register, while other numbers must equal the index, which is 0
    // here. A symbol of another storage class fails even the -1 query.
    EXPECT_TRUE(r.UsesRegister(-1));
    EXPECT_TRUE(r.UsesRegister(0));
    EXPECT_FALSE(r.UsesRegister(1));
    EXPECT_FALSE(x->UsesRegister(-1));

    // An operator is side-effect free when it changes nothing and all its operands are.
    TyOperatorNode* sum = static_cast<TyOperatorNode*>(Over(new TyOperatorNode(kTyOp_Add), {x, y}));
    EXPECT_TRUE(sum->IsSideEffectFree());
    // The sum is harmless by itself, but the call beside it spoils the product, so the check has
    // to look at each operand.
    TyOperatorNode* outer = static_cast<TyOperatorNode*>(Over(new TyOperatorNode(kTyOp_Mul), {sum, TyTreeNode::Create(kTyNode_Call)}));
    EXPECT_FALSE(outer->IsSideEffectFree());
    // Here both operands are harmless and the assignment itself is what changes something.
    TyOperatorNode* assign = static_cast<TyOperatorNode*>(Over(new TyOperatorNode(kTyOp_Assign), {x2, TyTreeNode::Create(kTyNode_Argc)}));
    EXPECT_FALSE(assign->IsSideEffectFree());
    delete outer;
    delete assign;
    delete xl;

    // Find-member nodes alias by object and name.
    TyFindMemberNode* a = new TyFindMemberNode(String("w"));
    TyFindMemberNode* b = new TyFindMemberNode(String("h"));
    // With no object to compare, the answer stays on the cautious side even though the names
    // differ.
    EXPECT_TRUE(a->MayAlias(b)) << "without objects";
    a->AppendChildren(Symbol(kTyStorage_Global, 1));
    b->AppendChildren(Symbol(kTyStorage_Global, 1));
    EXPECT_FALSE(a->MayAlias(b)) << "same object, other name";
    TyFindMemberNode* c = new TyFindMemberNode(String("w"));
    c->AppendChildren(Symbol(kTyStorage_Global, 1));
    EXPECT_TRUE(a->MayAlias(c));
    TyFindMemberNode* d = new TyFindMemberNode(String("w"));
    d->AppendChildren(Symbol(kTyStorage_Global, 2));
    EXPECT_FALSE(a->MayAlias(d)) << "other object";
    EXPECT_TRUE(a->MayAlias(x));
    delete a; delete b; delete c; delete d;
}

TEST(TyTreeNode, FirstChildIsExclusive) {
    struct Row { const char* name; TyTreeNode* node; bool exclusive; };
    // The first child must be a symbol for a true result, unless there are no children. A later
    // operand naming the same symbol makes it false; another symbol or a constant does not.
    const Row rows[] = {
        {"no children", TyTreeNode::Create(kTyNode_Operator), true},
        {"fresh first", Over(new TyOperatorNode(kTyOp_AddAssign), {new TyOperatorNode(kTyOp_Move), Symbol(2, 1)}), false},
        {"number first", Over(new TyOperatorNode(kTyOp_AddAssign), {TyTreeNode::Create(kTyNode_Number), Symbol(2, 1)}), false},
        {"argc first", Over(new TyOperatorNode(kTyOp_AddAssign), {TyTreeNode::Create(kTyNode_Argc)}), false},
        {"other symbol", Over(new TyOperatorNode(kTyOp_AddAssign), {Symbol(2, 1), Symbol(2, 2)}), true},
        {"same symbol", Over(new TyOperatorNode(kTyOp_AddAssign), {Symbol(2, 1), Symbol(2, 1)}), false},
        {"constant later", Over(new TyOperatorNode(kTyOp_AddAssign), {Symbol(2, 1), TyTreeNode::Create(kTyNode_Number)}), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.node->FirstChildIsExclusive(), row.exclusive) << row.name;
        delete row.node;
    }
}

TEST(TyTreeNode, ReplaceSymbolMatchesIndexAndClass) {
    TySymbolRef old;
    old.storageClass = kTyStorage_Local;
    old.index = 0;
    TySymbolRef reg;
    reg.storageClass = kTyStorage_Register;
    reg.index = 0;
    // The local appears once directly under the loop and once inside the addition, so the
    // replacement has to reach nested levels. The argument shares index 0 and must survive because
    // its storage class differs.
    TyTreeNode* loop = Over(TyTreeNode::Create(kTyNode_For),
                            {Over(new TyOperatorNode(kTyOp_Add), {Symbol(kTyStorage_Local, 0, -1), Symbol(kTyStorage_Arg, 0)}),
                             Symbol(kTyStorage_Local, 0)});
    loop->ReplaceSymbol(old, reg);
    EXPECT_TRUE(loop->firstChild->firstChild->UsesRegister(0)) << "level is not compared";
    EXPECT_FALSE(loop->firstChild->firstChild->nextSibling->UsesRegister(-1)) << "other class";
    EXPECT_TRUE(loop->firstChild->nextSibling->UsesRegister(0));
    delete loop;
}
