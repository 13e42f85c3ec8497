// The optimiser: the bottom-up walk and the eight passes that rewrite operator nodes in place.
#include "core/Array.h"
#include "core/NumberFormat.h"
#include "script/TyOperatorTable.h"
#include "script/TyTreeNode.h"

#include <cmath>

namespace {

// Simplifies a parse tree in place, children before parents, so each operator sees operands that
// are already rewritten. Optimize drives the walk and RunPasses applies the enabled passes to one
// node in a fixed order. The passes work by relinking the sibling chain of operands, and a node
// that becomes something else goes through Become. Flatten leaves the last operand in flatLast so
// that a parent can splice the chain without walking it; code that changes the chain must keep
// that field true or clear it.
bool IsConstant(const TyTreeNode* node) {
    return node && (node->kind == kTyNode_Bool || node->kind == kTyNode_Number);
}

// The cast is unchecked, so callers first establish that the node is a Bool or Number.
double ConstantValue(const TyTreeNode* node) { return static_cast<const TyConstantNode*>(node)->value; }

bool IsOperator(const TyTreeNode* node, int32_t op) {
    return node && node->kind == kTyNode_Operator && static_cast<const TyOperatorNode*>(node)->op == op;
}

const TyOperatorInfo* InfoOf(int32_t op) { return op >= 0 && op < kTyOp_Count ? &kTyOperatorTable[op] : nullptr; }

// The index alone does not identify a variable: argument 0 and local 0 share it and differ only in
// storage class.
bool SameSymbol(const TyTreeNode* a, const TyTreeNode* b) {
    if (!a || !b || a->kind != kTyNode_Symbol || b->kind != kTyNode_Symbol)
        return false;
    const TySymbolRef& x = static_cast<const TySymbolNode*>(a)->ref;
    const TySymbolRef& y = static_cast<const TySymbolNode*>(b)->ref;
    return x.index == y.index && x.level == y.level && x.storageClass == y.storageClass;
}

// Relies on eq to gt having consecutive ids, 19 to 24; "in", 25, has no inverse and stays outside.
bool IsComparison(int32_t op) { return op >= kTyOp_Eq && op <= kTyOp_Gt; }

// eq and neq, lt and geq, leq and gt swap.
int32_t InverseComparison(int32_t op) {
    // The default branch serves gt, so callers must check IsComparison first; any other id would
    // come back as leq.
    switch (op) {
    case kTyOp_Eq: return kTyOp_Neq;
    case kTyOp_Neq: return kTyOp_Eq;
    case kTyOp_Lt: return kTyOp_Geq;
    case kTyOp_Geq: return kTyOp_Lt;
    case kTyOp_Leq: return kTyOp_Gt;
    default: return kTyOp_Leq;
    }
}

// A number is true when it is not 0; NaN is true.
bool Truth(double x) { return x != 0; }

// Turns node into a constant or string node of the kind in place, keeping its discard flag: a
// statement folded to a constant must still leave no value behind. Returns the new node.
TyTreeNode* Become(TyTreeNode* node, int32_t kind) {
    uint8_t discard = node->discard;
    TyTreeNode* result = node->ChangeKind(kind);
    result->discard = discard;
    return result;
}

// Whole number test of the increment pass: k equals its rounding, halves away from zero.
bool IsWholeNumber(double k) { return k == std::round(k); }

}  // namespace

// Post-order with an explicit stack: lists nest their "seq" nodes to the left, one level per
// element, so the depth of a tree is not bounded by the grammar's nesting.
bool TyTreeNode::Optimize(int32_t passes) {
    // One frame per node on the path from the root to the current node, with the place where its
    // child list is to be resumed.
    struct Pending {
        TyTreeNode* node;
        TyTreeNode* nextChild;   // the child to descend into next; null once all were done
    };
    Array<Pending> pending;
    pending.Append(Pending{this, firstChild});
    while (pending.Count()) {
        Pending& top = pending[pending.Count() - 1];
        if (TyTreeNode* child = top.nextChild) {
            // The frame moves on before Append, because top refers into the array that Append
            // grows.
            top.nextChild = child->nextSibling;
            pending.Append(Pending{child, child->firstChild});
            continue;
        }
        TyTreeNode* node = top.node;
        // The frame is dropped before the passes run, since they may delete the operands or change
        // the node; node was copied out of it first.
        pending.RemoveLast(1);
        // A failing pass stops the walk at once; nodes rewritten so far stay rewritten.
        if (!node->RunPasses(passes))
            return false;
    }
    return true;
}

// The order lets one pass feed the next. For i = 1 + i, the commuted pass gives an add-assign of i
// and 1, which MakeIncrement then turns into an inc with count 1.
bool TyOperatorNode::RunPasses(int32_t passes) {
    TyTreeNode* node = this;
    if (passes & kTyPass_FoldConstants)
        node = static_cast<TyOperatorNode*>(node)->FoldConstants();
    // Folding may have left a constant or string here, on which the operator casts below would be
    // invalid.
    if (node->kind != kTyNode_Operator)
        return true;
    if (passes & kTyPass_Flatten)
        static_cast<TyOperatorNode*>(node)->Flatten();
    if (passes & kTyPass_InvertComparison)
        node = static_cast<TyOperatorNode*>(node)->InvertComparison();
    // Taken from node rather than this, because folding and inversion return the node to go on
    // with. The remaining passes change only op, count and operands, so self stays valid.
    TyOperatorNode* self = static_cast<TyOperatorNode*>(node);
    if (passes & kTyPass_HoistLeadingOperands)
        self->HoistLeadingOperands();
    if (passes & kTyPass_MakeCompoundAssignment)
        self->MakeCompoundAssignment();
    if (passes & kTyPass_MakeCompoundAssignmentCommuted)
        self->MakeCompoundAssignmentCommuted();
    if (passes & kTyPass_MergeCompoundOperands)
        self->MergeCompoundOperands();
    if (passes & kTyPass_MakeIncrement)
        self->MakeIncrement();
    return true;
}

// Runs before Flatten on the same node, so a binary operator still has just the operands p and q.
// Every early return happens before anything is modified and leaves the operator as it was.
TyTreeNode* TyOperatorNode::FoldConstants() {
    TyTreeNode* p = firstChild;
    if (!p)
        return this;
    TyTreeNode* q = p->nextSibling;
    int32_t resultKind;
    double value = 0;
    String text;
    if (IsConstant(p)) {
        double x = ConstantValue(p);
        // Arithmetic takes its kind from the first operand: true + 2 computes 3 as a Bool, which
        // is stored as 1 below.
        resultKind = p->kind;
        switch (op) {
        case kTyOp_Neg: value = -x; break;
        case kTyOp_Not: value = x == 0 ? 1.0 : 0.0; break;
        case kTyOp_Inc: value = x + 1; break;
        case kTyOp_Dec: value = x - 1; break;
        default: {
            // IsConstant also refuses a null q, so a missing second operand ends here.
            if (!IsConstant(q))
                return this;
            double y = ConstantValue(q);
            switch (op) {
            case kTyOp_AddAssign:
            case kTyOp_Add: value = y + x; break;
            case kTyOp_SubAssign:
            case kTyOp_Sub: value = x - y; break;
            case kTyOp_MulAssign:
            case kTyOp_Mul: value = y * x; break;
            case kTyOp_DivAssign:
            case kTyOp_Div: value = x / y; break;
            default:
                // Logical operators and comparisons give a Bool whatever the operand kinds, so 2
                // lt 3 becomes true.
                resultKind = kTyNode_Bool;
                switch (op) {
                case kTyOp_Or: value = Truth(x) || Truth(y); break;
                case kTyOp_Xor: value = Truth(x) != Truth(y); break;
                case kTyOp_And: value = Truth(x) && Truth(y); break;
                case kTyOp_Eq: value = x == y; break;
                case kTyOp_Neq: value = !(x == y); break;
                case kTyOp_Lt: value = x < y; break;
                case kTyOp_Geq: value = x >= y; break;
                case kTyOp_Leq: value = x <= y; break;
                case kTyOp_Gt: value = x > y; break;
                default: return this;
                }
            }
        }
        }
    } else if (p->kind == kTyNode_String && op == kTyOp_Cat && q) {
        // Only a string in first position starts a fold; "a" cat true gives "atrue", while a
        // constant followed by a string is left alone.
        resultKind = kTyNode_String;
        text = static_cast<const TyStringNode*>(p)->text;
        if (q->kind == kTyNode_Bool)
            text.AppendCString(Truth(ConstantValue(q)) ? "true" : "false");
        else if (q->kind == kTyNode_Number)
            text.AppendCString(FormatDouble(ConstantValue(q), 1, 17, 6, "-"));
        else if (q->kind == kTyNode_String)
            text.Append(static_cast<const TyStringNode*>(q)->text);
        else
            return this;
    } else {
        return this;
    }

    TyTreeNode* node = Become(this, resultKind);
    if (resultKind == kTyNode_String) {
        static_cast<TyStringNode*>(node)->text = text;
    } else {
        // Bool nodes hold exactly 0 or 1, whatever the arithmetic above produced.
        if (resultKind == kTyNode_Bool)
            value = Truth(value) ? 1.0 : 0.0;
        static_cast<TyConstantNode*>(node)->value = value;
    }
    // The operands go last, after their values and text have been copied out.
    DeleteChain(node->DetachChildren(-1));
    return node;
}

// Lifts the operands of a same-operator child into this node: add(add(a, b), c) becomes add(a, b,
// c). Children were flattened earlier in the walk, so a merged chain normally needs no second
// look.
void TyOperatorNode::Flatten() {
    // Cleared first, so that an early return leaves no outdated tail for a parent to splice at.
    flatLast = nullptr;
    const TyOperatorInfo* info = InfoOf(op);
    if (!firstChild || !info || !info->flatten)
        return;
    if (info->arity == 1) {
        MergeUnary();
        return;
    }
    // link addresses the slot that holds the child, which makes replacing the first child and a
    // later sibling the same operation.
    TyTreeNode** link = &firstChild;
    TyTreeNode* last = nullptr;   // the child before *link
    while (TyTreeNode* child = *link) {
        if (IsOperator(child, op)) {
            TyOperatorNode* merged = static_cast<TyOperatorNode*>(child);
            // The merged node disappears, so its discard flag has to pass to the operands that
            // take its place.
            if (child->discard)
                for (TyTreeNode* c = child->firstChild; c; c = c->nextSibling)
                    c->discard = 1;
            TyTreeNode* mergedLast = merged->flatLast;
            // The remembered tail is used only while it still ends the chain; otherwise the slower
            // splice below does the work.
            if (mergedLast && merged->firstChild && !mergedLast->nextSibling) {
                // Its children are known: none is of this operator, and the last is at hand.
                *link = merged->firstChild;
                mergedLast->nextSibling = merged->nextSibling;
                // Both links are cleared before the delete, because the operands and siblings now
                // belong to this chain.
                merged->firstChild = merged->nextSibling = nullptr;
                delete merged;
                // Skips the operands just merged, which keeps a long left-nested list from being
                // walked again at each level.
                link = &mergedLast->nextSibling;
                last = mergedLast;
                if (!info->flattenAll)
                    break;   // its first child, examined next, would not be merged
                continue;
            }
            *link = child->ReplaceByChildren();   // the first spliced child is examined next
        } else if (info->flattenAll) {
            last = child;
            link = &child->nextSibling;
        } else {
            // For sub and div only the first position may merge: (a - b) - c equals a - b - c, but
            // a - (b - c) does not.
            break;
        }
    }
    // Merged nodes of the first position only: the few operands behind them finish the walk.
    if (*link) {
        last = *link;
        while (last->nextSibling)
            last = last->nextSibling;
    }
    if (last)
        flatLast = last;
}

// Repeated unary operators collapse into one node that counts them: inc with count 2 over inc with
// count 3 becomes inc with count 5.
void TyOperatorNode::MergeUnary() {
    TyTreeNode* p = firstChild;
    if (!IsOperator(p, op))
        return;
    count += static_cast<TyOperatorNode*>(p)->count;
    firstChild = p->ReplaceByChildren();
}

// Turns not (a lt b) into a geq b. Only an odd count of nots negates the result, so an even count
// is left alone.
TyTreeNode* TyOperatorNode::InvertComparison() {
    TyTreeNode* p = firstChild;
    if (op != kTyOp_Not || (count & 1) == 0 || !p || p->kind != kTyNode_Operator)
        return this;
    int32_t inner = static_cast<TyOperatorNode*>(p)->op;
    if (!IsComparison(inner))
        return this;
    TyTreeNode* node = Become(this, kTyNode_Operator);
    static_cast<TyOperatorNode*>(node)->op = InverseComparison(inner);
    node->firstChild = p->ReplaceByChildren();
    return node;
}

// Moves operands out of a nested sub or div so that more of them sit in one chain: add(sub(add(a,
// b, c), d), e) becomes add(a, b, sub(c, d), e). With 1, 2, 3, 4, 5 both forms give 7.
void TyOperatorNode::HoistLeadingOperands() {
    int32_t middle, inner;
    if (op == kTyOp_Add) {
        middle = kTyOp_Sub;
        inner = kTyOp_Add;
    } else if (op == kTyOp_Mul) {
        middle = kTyOp_Div;
        inner = kTyOp_Mul;
    } else {
        return;
    }
    TyTreeNode* p = firstChild;
    if (!IsOperator(p, middle) || !IsOperator(p->firstChild, inner))
        return;
    TyTreeNode* r = p->firstChild;
    if (!r->firstChild || !r->firstChild->nextSibling)  // r keeps its last operand in p's place
        return;
    TyTreeNode* leading = r->DetachAllButLast(-1);
    p->firstChild = r->ReplaceByChildren();
    PrependChildren(leading);
    // With flatLast cleared, a parent that merges this node takes the ReplaceByChildren path.
    flatLast = nullptr;
}

// Rewrites x = x - y as sub-assign(x, y). The target must be a plain symbol that is also the first
// operand on the right.
void TyOperatorNode::MakeCompoundAssignment() {
    if (op != kTyOp_Assign)
        return;
    TyTreeNode* p = firstChild;
    if (!p || p->kind != kTyNode_Symbol)
        return;
    TyTreeNode* q = p->nextSibling;
    if (!q || q->kind != kTyNode_Operator)
        return;
    int32_t qop = static_cast<TyOperatorNode*>(q)->op;
    if (qop < kTyOp_Add || qop > kTyOp_Div || !SameSymbol(q->firstChild, p))
        return;
    // Works because add to div (27 to 30) and their assign forms (9 to 12) are in the same order:
    // div gives 9 + 3 = 12.
    op = kTyOp_AddAssign + (qop - kTyOp_Add);
    firstChild = q->ReplaceByChildren();
    // Unlinked first so that DeleteChain removes the old target alone; the x from q's operands is
    // now the target.
    p->nextSibling = nullptr;
    DeleteChain(p);
}

void TyOperatorNode::MakeCompoundAssignmentCommuted() {
    if (op != kTyOp_Assign)
        return;
    TyTreeNode* p = firstChild;
    if (!p || p->kind != kTyNode_Symbol)
        return;
    TyTreeNode* q = p->nextSibling;
    if (!q || q->kind != kTyNode_Operator || !q->firstChild)
        return;
    // The search starts at the second operand, since a match in first position belongs to the
    // previous pass.
    TyTreeNode** link = &q->firstChild->nextSibling;
    while (*link && !SameSymbol(*link, p))
        link = &(*link)->nextSibling;
    TyTreeNode* match = *link;
    if (!match)
        return;
    int32_t qop = static_cast<TyOperatorNode*>(q)->op;
    // Only add and mul allow the operand to move to the front; x = a - x has no compound form.
    if (qop != kTyOp_Add && qop != kTyOp_Mul)
        return;
    op = qop == kTyOp_Add ? kTyOp_AddAssign : kTyOp_MulAssign;
    *link = match->nextSibling;
    // The matching symbol becomes the first operand and the others keep their order: (a, x, b)
    // turns into (x, a, b).
    match->nextSibling = q->firstChild;
    q->firstChild = match;
    firstChild = q->ReplaceByChildren();
    p->nextSibling = nullptr;
    DeleteChain(p);
}

void TyOperatorNode::MergeCompoundOperands() {
    TyTreeNode* p = firstChild;
    TyTreeNode* q = p ? p->nextSibling : nullptr;
    if (!q || q->kind != kTyNode_Operator)
        return;
    int32_t qop = static_cast<TyOperatorNode*>(q)->op;
    // Sub-assign merges an add and div-assign merges a mul: 10 - (2 + 3) equals 10 - 2 - 3, and 24
    // / (2 * 3) equals 24 / 2 / 3.
    bool merges = (op == kTyOp_CatAssign && qop == kTyOp_Cat) || (op == kTyOp_AddAssign && qop == kTyOp_Add) ||
                  (op == kTyOp_SubAssign && qop == kTyOp_Add) || (op == kTyOp_MulAssign && qop == kTyOp_Mul) ||
                  (op == kTyOp_DivAssign && qop == kTyOp_Mul);
    if (!merges)
        return;
    // Called directly, so nested operands are merged even when the Flatten pass is not enabled.
    static_cast<TyOperatorNode*>(q)->Flatten();
    p->nextSibling = q->ReplaceByChildren();
}

// Turns x += 3 into inc with count 3 and x -= -2 into inc with count 2. The amount must be the
// only operand after the target.
void TyOperatorNode::MakeIncrement() {
    if (op != kTyOp_AddAssign && op != kTyOp_SubAssign)
        return;
    TyTreeNode* p = firstChild;
    TyTreeNode* q = p ? p->nextSibling : nullptr;
    if (!q || q->kind != kTyNode_Number || q->nextSibling)
        return;
    double k = ConstantValue(q);
    // Limits the count to 255 and also turns away infinity, which passes the whole number test.
    if (!IsWholeNumber(k) || !(std::fabs(k) < 256))
        return;
    bool up = op == kTyOp_AddAssign ? !(k < 0) : k < 0;
    op = up ? kTyOp_Inc : kTyOp_Dec;
    count = int32_t(std::fabs(k));
    p->nextSibling = nullptr;
    DeleteChain(q);
}
