// TyTreeNode: node lifecycle in the 128-byte pool, child-list surgery, the per-class answers, printing.
#include "script/TyTreeNode.h"

#include <new>

#include "core/Array.h"
#include "core/NumberFormat.h"
#include "core/PoolAllocator.h"
#include "script/TyOperatorTable.h"

namespace {

// Builds, relinks, deletes and prints the script compiler's parse trees, whose nodes each fill one
// fixed pool slot. The node kind picks the class, so ConstructByKind serves both new slots and
// nodes rebuilt in place by ChangeKind. The detach methods hand out chains with a cleared last
// link, ready for PrependChildren, AppendChildren or DeleteChain. Since the destructor follows
// both links, a node that is to go alone must have them cleared first. Deletion, symbol
// replacement and printing walk the tree without recursion.
const uint32_t kNodeSlot = 128;

// Indexed by kind, so the order must follow TyNodeKind: entry 8 is "operator" because
// kTyNode_Operator is 8.
const char* const kKindNames[kTyNode_KindCount] = {
    "root", "func def", "begin-end", "if-then-else", "while loop", "repeat loop", "for loop",
    "return", "operator", "arglist", "call", "call (recursive)", "argc", "argv", "nil", "bool",
    "number", "string", "symbol", "find member", "empty",
};

// Storage classes start at 1, so class n is entry n - 1: kTyStorage_Local, 4, is found at index 3.
const char* const kStorageNames[9] = {
    "undefined", "global", "const", "local", "arg", "this", "block", "register", "member",
};

bool IsFreshOperator(const TyTreeNode* node) {
    // The kind must be tested before the cast, since only operator nodes have an op field.
    if (node->kind != kTyNode_Operator)
        return false;
    int32_t op = static_cast<const TyOperatorNode*>(node)->op;
    // An operator node without an operator holds kTyOp_Count, one past the table, so the range
    // test must come before the lookup.
    return op >= 0 && op < kTyOp_Count && kTyOperatorTable[op].freshResult;
}

// Builds the class that a kind calls for in the given slot.
TyTreeNode* ConstructByKind(void* slot, int32_t nodeKind) {
    switch (nodeKind) {
    // The global placement form is spelled out because the operator new declared in TyTreeNode
    // hides it, and the slot is already allocated.
    case kTyNode_FuncDef: return ::new (slot) TyFunctionNode();
    case kTyNode_Operator: return ::new (slot) TyOperatorNode();
    case kTyNode_Bool:
    // Both kinds share one class, so the kind is passed on to tell them apart later.
    case kTyNode_Number: return ::new (slot) TyConstantNode(nodeKind, 0.0);
    case kTyNode_String: return ::new (slot) TyStringNode(String());
    case kTyNode_Symbol: return ::new (slot) TySymbolNode(kTyNode_Symbol);
    case kTyNode_FindMember: return ::new (slot) TyFindMemberNode(String());
    // Kinds without a payload of their own, such as root, call and argc, are plain base nodes.
    default: return ::new (slot) TyTreeNode(nodeKind);
    }
}

}  // namespace

// The slot size does not grow with the class, so a larger node would run into the neighbouring
// slot. A new node class needs its own assertion here; TySymbolNode and TyTreeNode are covered as
// bases of TyFunctionNode.
static_assert(sizeof(TyOperatorNode) <= kNodeSlot, "nodes fit the 128-byte pool");
static_assert(sizeof(TyConstantNode) <= kNodeSlot, "nodes fit the 128-byte pool");
static_assert(sizeof(TyStringNode) <= kNodeSlot, "nodes fit the 128-byte pool");
static_assert(sizeof(TyFindMemberNode) <= kNodeSlot, "nodes fit the 128-byte pool");
static_assert(sizeof(TyFunctionNode) <= kNodeSlot, "nodes fit the 128-byte pool");

const char* TyNodeKindName(int32_t kind) {
    return kind >= 0 && kind < kTyNode_KindCount ? kKindNames[kind] : "---";
}

const char* TyStorageClassName(int32_t storageClass) {
    return storageClass >= 1 && storageClass <= 9 ? kStorageNames[storageClass - 1] : "---";
}

// The starting lines form an empty range, so the first WidenLines call replaces both ends:
// widening by 5 to 9 gives exactly 5 to 9.
TyTreeNode::TyTreeNode(int32_t nodeKind)
    : firstChild(nullptr), nextSibling(nullptr), firstLine(0xFFFFFFFFu), lastLine(0), kind(nodeKind),
      discard(0), copy(0), fresh(0), tail(0), ends(0), mutate(0) {}

// Siblings after the node go too, so unlink a node that sits in a chain before deleting it.
TyTreeNode::~TyTreeNode() {
    TyTreeNode* child = firstChild;
    TyTreeNode* sibling = nextSibling;
    firstChild = nextSibling = nullptr;
    DeleteChain(child);
    DeleteChain(sibling);
}

void* TyTreeNode::operator new(size_t size) {
    (void)size;  // every class fits the slot (asserted above)
    return PoolAllocateSlot(kNodeSlot);
}

void TyTreeNode::operator delete(void* slot) {
    PoolFreeSlot(slot, kNodeSlot);
}

// The slot comes from the same pool as operator new uses, so delete works on the result as on any
// other node.
TyTreeNode* TyTreeNode::Create(int32_t nodeKind) {
    return ConstructByKind(PoolAllocateSlot(kNodeSlot), nodeKind);
}

// Seen as a binary tree (first child on the left, next sibling on the right): a node with a first
// child is rotated so that the child takes its place and it becomes the child's right spine;
// a node without one is deleted and the walk goes on to its sibling. Every node is visited a
// bounded number of times and no stack is used.
void TyTreeNode::DeleteChain(TyTreeNode* node) {
    while (node) {
        if (TyTreeNode* child = node->firstChild) {
            // For A with children B and C, B moves in front of A while A keeps C. B is deleted, C
            // then moves in front of A in the same way, and A goes last, before its own sibling.
            node->firstChild = child->nextSibling;
            child->nextSibling = node;
            node = child;
        } else {
            TyTreeNode* next = node->nextSibling;
            // Both links are null by now, so the destructor finds nothing to follow and deletions
            // do not nest.
            node->nextSibling = nullptr;
            delete node;
            node = next;
        }
    }
}

void TyTreeNode::Destroy(uint32_t flags) {
    if (flags & 1) {
        // The destructor deletes both chains and the payload, so nothing else is needed on this
        // path.
        delete this;
        return;
    }
    TyTreeNode* child = firstChild;
    TyTreeNode* sibling = nextSibling;
    firstChild = nextSibling = nullptr;
    DeleteChain(child);
    DeleteChain(sibling);
    // The object stays constructed, with its kind, line range and flags as they were.
    ReleasePayload();
}

void TyTreeNode::ReleasePayload() {}

TyTreeNode* TyTreeNode::ChangeKind(int32_t newKind) {
    TyTreeNode* child = firstChild;
    TyTreeNode* sibling = nextSibling;
    // The links are cleared first because the destructor call below would otherwise delete the
    // children and siblings that are to be kept.
    firstChild = nextSibling = nullptr;
    void* slot = this;
    // Only the object ends here; the slot stays allocated and is filled again at once, so a
    // parent's or sibling's link to this address remains valid.
    this->~TyTreeNode();
    TyTreeNode* node = ConstructByKind(slot, newKind);
    node->firstChild = child;
    node->nextSibling = sibling;
    return node;
}

// An empty range (0xFFFFFFFF to 0) changes nothing, since neither test can pass.
void TyTreeNode::WidenLines(uint32_t first, uint32_t last) {
    if (first < firstLine)
        firstLine = first;
    if (last > lastLine)
        lastLine = last;
}

void TyTreeNode::PrependChildren(TyTreeNode* node) {
    if (!node)
        return;
    WidenLines(node->firstLine, node->lastLine);
    TyTreeNode* last = node;
    while (last->nextSibling)
        last = last->nextSibling;
    // With no children yet the old head is null, which simply ends the chain.
    last->nextSibling = firstChild;
    firstChild = node;
}

void TyTreeNode::AppendChildren(TyTreeNode* node) {
    if (!node)
        return;
    WidenLines(node->firstLine, node->lastLine);
    if (!firstChild) {
        firstChild = node;
        return;
    }
    // Children linked by setting firstChild directly have not widened the range, so the head's
    // lines are taken in here.
    WidenLines(firstChild->firstLine, firstChild->lastLine);
    // The walk covers all present children, so appending many nodes one at a time costs quadratic
    // time; append them as one chain where possible.
    TyTreeNode* last = firstChild;
    while (last->nextSibling)
        last = last->nextSibling;
    last->nextSibling = node;
}

TyTreeNode* TyTreeNode::DetachFirstChild() {
    TyTreeNode* node = firstChild;
    if (node) {
        firstChild = node->nextSibling;
        node->nextSibling = nullptr;
    }
    return node;
}

TyTreeNode* TyTreeNode::DetachChildren(int32_t n) {
    TyTreeNode* chain = firstChild;
    if (!chain)
        return nullptr;
    if (n <= 0) {
        firstChild = nullptr;
        return chain;
    }
    TyTreeNode* last = chain;
    // The count starts at 1 because last already stands on the first child: n = 2 on A, B, C stops
    // at B and leaves C. A larger n than there are children takes them all.
    for (int32_t i = 1; i < n && last->nextSibling; ++i)
        last = last->nextSibling;
    firstChild = last->nextSibling;
    last->nextSibling = nullptr;
    return chain;
}

TyTreeNode* TyTreeNode::DetachAllButLast(int32_t n) {
    TyTreeNode* chain = firstChild;
    if (!chain)
        return nullptr;
    // Handled apart because the loop below looks two links ahead and needs a second child.
    if (!chain->nextSibling) {  // a single child
        firstChild = nullptr;
        return chain;
    }
    TyTreeNode* last = chain;
    // Zero or less becomes the largest count, so only the end of the list stops the walk.
    uint32_t limit = n <= 0 ? 0xFFFFFFFFu : uint32_t(n);
    // Stops while one child is still ahead: on A, B, C with n = 5 it ends at B, and C stays as the
    // only child.
    for (uint32_t i = 1; i < limit && last->nextSibling->nextSibling; ++i)
        last = last->nextSibling;
    firstChild = last->nextSibling;
    last->nextSibling = nullptr;
    return chain;
}

TyTreeNode* TyTreeNode::ReplaceByChildren() {
    TyTreeNode* result;
    if (firstChild) {
        result = firstChild;
        TyTreeNode* last = firstChild;
        while (last->nextSibling)
            last = last->nextSibling;
        // A node with children A and B and next sibling N yields A, B, N.
        last->nextSibling = nextSibling;
    } else {
        result = nextSibling;
    }
    // Without this the delete would take the spliced chain along. The link that led to this node
    // still has to be set to the result by the caller.
    firstChild = nextSibling = nullptr;
    delete this;
    return result;
}

bool TyTreeNode::HasOnlyLeafChildren() const {
    for (const TyTreeNode* c = firstChild; c; c = c->nextSibling)
        if (c->firstChild)
            return false;
    return true;
}

TyTreeNode* TyTreeNode::StepSiblings(int32_t n) {
    TyTreeNode* node = this;
    // As unsigned, -1 is too large to run out, so the links decide: from A in A, B, C, D the walk
    // ends at C. A node with no sibling returns itself.
    for (uint32_t i = uint32_t(n); i > 0 && node->nextSibling && node->nextSibling->nextSibling; --i)
        node = node->nextSibling;
    return node;
}

bool TyTreeNode::FirstChildIsExclusive() const {
    const TyTreeNode* first = firstChild;
    if (!first)
        return true;
    if (IsFreshOperator(first) || first->kind == kTyNode_Argc || first->kind == kTyNode_Bool ||
        first->kind == kTyNode_Number || first->kind == kTyNode_String)
        return false;
    for (const TyTreeNode* c = first->nextSibling; c; c = c->nextSibling)
        if (c->MayAlias(first))
            return false;
    return true;
}

uint32_t TyTreeNode::ChildCount() const {
    uint32_t n = 0;
    for (const TyTreeNode* c = firstChild; c; c = c->nextSibling)
        ++n;
    return n;
}

// Each call walks from the first child, so looping over an index is quadratic; following
// nextSibling is not. An index past the end runs out of children and gives null.
TyTreeNode* TyTreeNode::ChildAt(uint32_t i) const {
    TyTreeNode* c = firstChild;
    while (c && i--)
        c = c->nextSibling;
    return c;
}

// The subtree is walked with an explicit stack; the node's own siblings are not visited.
void TyTreeNode::ReplaceSymbol(const TySymbolRef& old, const TySymbolRef& replacement) {
    Array<TyTreeNode*> pending;
    pending.Append(this);
    while (pending.Count()) {
        TyTreeNode* node = pending[pending.Count() - 1];
        pending.RemoveLast(1);
        // TyFunctionNode derives from TySymbolNode, so the cast holds for both kinds.
        if (node->kind == kTyNode_Symbol || node->kind == kTyNode_FuncDef) {
            TySymbolRef& ref = static_cast<TySymbolNode*>(node)->ref;
            // Level, value and the declaration mark are not compared, yet a match overwrites them
            // too, because the whole reference is copied.
            if (ref.index == old.index && ref.storageClass == old.storageClass)
                ref = replacement;
        }
        for (TyTreeNode* c = node->firstChild; c; c = c->nextSibling)
            pending.Append(c);
    }
}

bool TyTreeNode::UsesRegister(int32_t) const { return false; }
// Among the kinds without a class of their own only argc counts as free of effects; all others,
// nil included, are assumed to change something.
bool TyTreeNode::IsSideEffectFree() const { return kind == kTyNode_Argc; }
// The cautious answer is true: a call or an argv node may stand for the same storage as anything
// else.
bool TyTreeNode::MayAlias(const TyTreeNode*) const { return kind != kTyNode_Argc; }
bool TyTreeNode::IsLoop() const {
    return kind == kTyNode_While || kind == kTyNode_Repeat || kind == kTyNode_For;
}
void TyTreeNode::PrintDetail(String&) const {}
bool TyTreeNode::RunPasses(int32_t) { return true; }

void TyTreeNode::Print(String& out, int32_t depth) const {
    // The depth travels with each entry because there is no call stack to carry it.
    struct Pending {
        const TyTreeNode* node;
        int32_t depth;
    };
    Array<Pending> pending;
    pending.Append(Pending{this, depth});
    while (pending.Count()) {
        Pending item = pending[pending.Count() - 1];
        pending.RemoveLast(1);
        const TyTreeNode* node = item.node;
        out.AppendCString(FormatUInt(node->firstLine, 1, -4));
        out.AppendChar(':');
        out.AppendCString(FormatUInt(node->lastLine, 1, -4));
        out.AppendChar(' ');
        for (int32_t i = 0; i < item.depth; ++i)
            out.AppendCString("|  ");
        out.AppendCString(TyNodeKindName(node->kind));
        out.AppendChar(' ');
        node->PrintDetail(out);
        if (node->copy || node->fresh || node->discard || node->tail || node->mutate) {
            out.AppendCString(" (");
            if (node->copy) out.AppendChar('C');
            if (node->fresh) out.AppendChar('R');
            if (node->discard) out.AppendChar('D');
            if (node->tail) out.AppendChar('T');
            if (node->mutate) out.AppendChar('M');
            out.AppendChar(')');
        }
        out.AppendChar('\n');
        // Siblings of a visited child come after its subtree; the start node's siblings are not printed.
        if (node != this && node->nextSibling)
            pending.Append(Pending{node->nextSibling, item.depth});
        // Pushed last and so popped next. For a root with children A and C, where A holds B, C
        // waits beneath B and the lines come out as root, A, B, C.
        if (node->firstChild)
            pending.Append(Pending{node->firstChild, item.depth + 1});
    }
}

// kTyOp_Count fails every range test on op in this file, so such a node counts as neither fresh
// nor changing anything by itself.
TyOperatorNode::TyOperatorNode() : TyTreeNode(kTyNode_Operator), op(kTyOp_Count), count(0) {}

TyOperatorNode::TyOperatorNode(int32_t opIndex) : TyTreeNode(kTyNode_Operator), op(opIndex), count(1) {}

// Descends through operator nodes only; every other node answers for its own subtree.
bool TyOperatorNode::IsSideEffectFree() const {
    Array<const TyTreeNode*> pending;
    pending.Append(this);
    while (pending.Count()) {
        const TyTreeNode* node = pending[pending.Count() - 1];
        pending.RemoveLast(1);
        if (node->kind != kTyNode_Operator) {
            if (!node->IsSideEffectFree())
                return false;
            continue;
        }
        int32_t opIndex = static_cast<const TyOperatorNode*>(node)->op;
        // An operator marked in the table settles the answer at once; otherwise the children
        // decide, so a single call among the operands makes the whole expression impure.
        if (opIndex >= 0 && opIndex < kTyOp_Count && kTyOperatorTable[opIndex].sideEffect)
            return false;
        for (const TyTreeNode* c = node->firstChild; c; c = c->nextSibling)
            pending.Append(c);
    }
    return true;
}

// A fresh result is a new value and shares storage with nothing; any other operator may hand back
// one of its operands, so it is taken to alias.
bool TyOperatorNode::MayAlias(const TyTreeNode*) const { return !IsFreshOperator(this); }

bool TyOperatorNode::IsLoop() const { return op == kTyOp_SeqGen; }

void TyOperatorNode::PrintDetail(String& out) const {
    out.AppendCString(TyOperatorName(op));
    // Counts of -1, 0 and 1 are left out, so an operator applied once prints just its name.
    if (count != -1 && count != 0 && count != 1) {
        out.AppendCString("** ");
        out.AppendCString(FormatUInt(uint32_t(count), 1, 10));
    }
}

bool TyConstantNode::IsSideEffectFree() const { return true; }
// The answer depends on which node is asked: a number denies aliasing a call, but the call asked
// about the number says true. FirstChildIsExclusive therefore rules out constants before it
// compares.
bool TyConstantNode::MayAlias(const TyTreeNode*) const { return false; }

void TyConstantNode::PrintDetail(String& out) const {
    if (kind == kTyNode_Bool)
        out.AppendCString(value != 0 ? "true" : "false");  // NaN is not 0
    else
        out.AppendCString(FormatDouble(value, 1, 17, 6, "-"));
}

bool TyStringNode::IsSideEffectFree() const { return true; }
bool TyStringNode::MayAlias(const TyTreeNode*) const { return false; }

void TyStringNode::PrintDetail(String& out) const {
    out.AppendChar('"');
    out.Append(text);
    out.AppendChar('"');
}

// Runs when Destroy keeps the node; on deletion the String member's own destructor does this work.
void TyStringNode::ReleasePayload() { text.Clear(); }

bool TyFindMemberNode::IsSideEffectFree() const { return true; }

// Two lookups alias when their objects may and the names are equal; lookups without object
// nodes (the front end builds them so) are taken to alias.
bool TyFindMemberNode::MayAlias(const TyTreeNode* other) const {
    if (other->kind != kTyNode_FindMember)
        return true;
    const TyFindMemberNode* peer = static_cast<const TyFindMemberNode*>(other);
    if (!firstChild || !peer->firstChild)
        return true;
    // Lookups on lookups descend through their objects one level at a time. Two members of the
    // same object with different names do not alias.
    return firstChild->MayAlias(peer->firstChild) && name.Equals(peer->name);
}

void TyFindMemberNode::PrintDetail(String& out) const {
    out.AppendChar('"');
    out.Append(name);
    out.AppendChar('"');
}

void TyFindMemberNode::ReleasePayload() { name.Clear(); }

bool TySymbolNode::UsesRegister(int32_t n) const {
    // The storage class must be tested as well, because indexes restart in each class: local 0 is
    // not register 0.
    return ref.storageClass == kTyStorage_Register && (n == -1 || ref.index == n);
}

bool TySymbolNode::IsSideEffectFree() const { return true; }

bool TySymbolNode::MayAlias(const TyTreeNode* other) const {
    if (other->kind != kTyNode_Symbol)
        return true;
    const TySymbolRef& o = static_cast<const TySymbolNode*>(other)->ref;
    // Arg 2 and local 2 differ by class alone. Level counts here, unlike in ReplaceSymbol, and the
    // compile-time value does not.
    return o.index == ref.index && o.level == ref.level && o.storageClass == ref.storageClass;
}

bool TySymbolNode::IsLoop() const { return false; }

void TySymbolNode::PrintDetail(String& out) const {
    out.AppendCString(TyStorageClassName(ref.storageClass));
    out.AppendChar(':');
    out.AppendCString(FormatUInt(uint32_t(ref.index), 1, 10));
}

// Overrides the symbol node's true, so an operator with a function definition among its operands
// is not treated as free of side effects.
bool TyFunctionNode::IsSideEffectFree() const { return false; }
