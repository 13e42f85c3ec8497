// TyTreeNode: the parse-tree node of the script compiler, its kinds and its payload classes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/String.h"
#include "script/TySymbolRef.h"

class DomCode;
class DomValue;

// What a node stands for; the kind also chooses the node's class.
enum TyNodeKind : int32_t {
    kTyNode_Root = 0,
    kTyNode_FuncDef = 1,        // TyFunctionNode
    kTyNode_BeginEnd = 2,
    kTyNode_If = 3,
    kTyNode_While = 4,
    kTyNode_Repeat = 5,
    kTyNode_For = 6,
    kTyNode_Return = 7,
    kTyNode_Operator = 8,       // TyOperatorNode
    kTyNode_ArgList = 9,
    kTyNode_Call = 10,
    kTyNode_CallRecursive = 11,
    kTyNode_Argc = 12,
    kTyNode_Argv = 13,
    kTyNode_Nil = 14,
    kTyNode_Bool = 15,          // TyConstantNode
    kTyNode_Number = 16,        // TyConstantNode
    kTyNode_String = 17,        // TyStringNode
    kTyNode_Symbol = 18,        // TySymbolNode
    kTyNode_FindMember = 19,    // TyFindMemberNode
    kTyNode_Empty = 20,
    kTyNode_KindCount = 21
};

// Pass bits of TyTreeNode::Optimize, in the order the passes run on each operator node.
enum TyOptimizePass : int32_t {
    kTyPass_FoldConstants = 0x1,
    kTyPass_Flatten = 0x2,
    kTyPass_InvertComparison = 0x4,
    kTyPass_HoistLeadingOperands = 0x10000,
    kTyPass_MakeCompoundAssignment = 0x8,
    kTyPass_MakeCompoundAssignmentCommuted = 0x20000,
    kTyPass_MergeCompoundOperands = 0x10,
    kTyPass_MakeIncrement = 0x20,
    kTyPass_All = -1
};

// "root", "func def", ... "empty" for the 21 kinds; "---" for every other value.
const char* TyNodeKindName(int32_t kind);

// A first-child / next-sibling tree. Every node, whatever its class, lives in one slot of the
// 128-byte pool (new and delete go there). Deleting a node deletes its subtree and every sibling
// after it; the deletion walks iteratively, so neither long sibling chains (a long script) nor
// deep first-child chains (a long list, whose "seq" nodes nest to the left) use stack depth.
class TyTreeNode {
public:
    // Init(kind): no children or sibling, first line -1 (none), last line 0 (none), flags clear.
    explicit TyTreeNode(int32_t nodeKind);
    // Releases the payload and deletes the first child's and the next sibling's chains.
    virtual ~TyTreeNode();
    TyTreeNode(const TyTreeNode&) = delete;
    TyTreeNode& operator=(const TyTreeNode&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* slot);

    // A node of the class that the kind calls for, with a fresh payload.
    static TyTreeNode* Create(int32_t nodeKind);
    // Deletes the node, its subtree and every sibling after it; null is ignored.
    static void DeleteChain(TyTreeNode* node);

    // Releases the payload and deletes the first child's and next sibling's chains; with bit 0
    // of flags the node itself is deleted too (it must then come from new).
    void Destroy(uint32_t flags);

    // Replaces every reference equal to old (same index and storage class) by a copy of
    // replacement: the node's own (symbol and func-def nodes), then its subtree's.
    virtual void ReplaceSymbol(const TySymbolRef& old, const TySymbolRef& replacement);
    // True when this node alone is the loop register n (-1: any register).
    virtual bool UsesRegister(int32_t n) const;
    // True when evaluating the node changes nothing.
    virtual bool IsSideEffectFree() const;
    // False only when the two nodes can never stand for the same storage.
    virtual bool MayAlias(const TyTreeNode* other) const;
    // True for the loop kinds and the "seqgen" operator.
    virtual bool IsLoop() const;
    // Appends the class's detail text (operator name, value, quoted text, class and index).
    virtual void PrintDetail(String& out) const;
    // The optimiser's passes over this node; nodes without passes answer true.
    virtual bool RunPasses(int32_t passes);

    // Optimises the subtree bottom-up: every child (in order, each before its parent) and then the
    // node itself run the selected passes. False when a node answered false (none does).
    bool Optimize(int32_t passes);

    // Turns the node into a node of another kind in place: payload released, the new kind's class
    // with a fresh payload, lines reset, flags clear; children and sibling kept. Use the returned
    // pointer (the same address) from then on.
    TyTreeNode* ChangeKind(int32_t newKind);

    // Puts node and its sibling chain in front of the children; the line range widens by node's
    // own range. Null is ignored.
    void PrependChildren(TyTreeNode* node);
    // Puts node and its sibling chain after the children; the range widens by node's range and by
    // the former first child's.
    void AppendChildren(TyTreeNode* node);
    // Unlinks and returns the first child (its sibling link cleared), or null.
    TyTreeNode* DetachFirstChild();
    // Unlinks the first n children (-1 or 0: all) as a chain with its last link cleared.
    TyTreeNode* DetachChildren(int32_t n);
    // As DetachChildren but never the last child (-1 or 0: all but the last); a single child is
    // unlinked.
    TyTreeNode* DetachAllButLast(int32_t n);
    // For a node linked in a chain: its children spliced in its place (or its next sibling when it
    // has none) are returned for the caller to link, and the node alone is deleted.
    TyTreeNode* ReplaceByChildren();
    // True when no child has children.
    bool HasOnlyLeafChildren() const;
    // Follows at most n sibling links, never onto a node without a next sibling; n = -1 gives the
    // last-but-one node of the chain.
    TyTreeNode* StepSiblings(int32_t n);
    // False when a later child may alias the first (or the first is a fresh value or a constant
    // cannot be changed in place).
    bool FirstChildIsExclusive() const;
    // Appends one line per node of the subtree: "first:last |  ... kind detail (flags)".
    void Print(String& out, int32_t depth) const;
    // Widens the line range by [first, last] (unsigned minimum and maximum).
    void WidenLines(uint32_t first, uint32_t last);
    // Number of children.
    uint32_t ChildCount() const;
    // Child i (0-based), or null.
    TyTreeNode* ChildAt(uint32_t i) const;
    // The compile-time value of a domain expression: a domain or array domain, or null.
    static DomValue* EvaluateDomain(TyTreeNode* node);

    TyTreeNode* firstChild;
    TyTreeNode* nextSibling;
    uint32_t firstLine;   // 0xFFFFFFFF when none yet
    uint32_t lastLine;    // 0 when none yet
    int32_t kind;         // TyNodeKind
    uint8_t discard;      // D: the value is not used (a statement)
    uint8_t copy;         // C: the consumer needs a value of its own
    uint8_t fresh;        // R: the node leaves a fresh temporary
    uint8_t tail;         // T: the value is the function's result
    uint8_t ends;         // control does not continue after the node (not printed)
    uint8_t mutate;       // M: the value is changed in place

protected:
    // Drops the payload's resources, leaving an empty payload (Destroy without bit 0).
    virtual void ReleasePayload();
};

// An operator applied to its children, which stand in source order.
class TyOperatorNode : public TyTreeNode {
public:
    // Operator 39 (none yet) and count 0.
    TyOperatorNode();
    // An operator node of the operator with a count of 1, as the parser builds them.
    explicit TyOperatorNode(int32_t op);
    bool IsSideEffectFree() const override;
    bool MayAlias(const TyTreeNode* other) const override;
    bool IsLoop() const override;
    void PrintDetail(String& out) const override;
    // The selected passes, in their fixed order; a pass whose preconditions do not hold leaves the
    // node alone, and a node folded to a constant is left to no further pass. True.
    bool RunPasses(int32_t passes) override;

    // Folds an operator over constant operands (a bool or number first operand and, for binary
    // operators, a constant second one; a string first operand of "cat") into a constant node.
    // Returns the node, which may now be a constant node at the same address.
    TyTreeNode* FoldConstants();
    // Merges nested nodes of the same operator into this one (flag 4 in first position, flag 5 in
    // any position); a unary operator absorbs a nested one and adds its count.
    void Flatten();
    // Unary form of Flatten: not [not [x]] becomes not [x] with the counts summed.
    void MergeUnary();
    // not [cmp [a, b]] with an odd count becomes the inverse comparison [a, b]; returns the node.
    TyTreeNode* InvertComparison();
    // add [sub [add [a.., z], w], v] becomes add [a.., sub [z, w], v]; likewise mul, div, mul.
    void HoistLeadingOperands();
    // x := x op a .. becomes x op= a .. for add, sub, mul and div.
    void MakeCompoundAssignment();
    // x := a + x (or a * x) becomes x += a (x *= a), the other operands following.
    void MakeCompoundAssignmentCommuted();
    // x op= (a op2 b ..) becomes x op= a, b .. where applying them one by one is the same.
    void MergeCompoundOperands();
    // x += k and x -= k with a whole k, |k| < 256, become inc or dec with the count |k|.
    void MakeIncrement();

    int32_t op;      // index into the operator table, 0 to 38; 39 none
    int32_t count;   // how often a unary operator applies
    // The last child as Flatten left it, when no child that a merge would look at again is of
    // this operator: a parent of the same operator that merges this node splices the children
    // behind it without walking or looking at them again, so a long list whose nodes nest one per
    // element flattens in linear time. Null when unknown; cleared by every pass that may change
    // the children afterwards.
    TyTreeNode* flatLast = nullptr;
};

// A bool (0.0 or 1.0) or number constant.
class TyConstantNode : public TyTreeNode {
public:
    TyConstantNode(int32_t nodeKind, double x) : TyTreeNode(nodeKind), value(x) {}
    bool IsSideEffectFree() const override;
    bool MayAlias(const TyTreeNode* other) const override;
    void PrintDetail(String& out) const override;

    double value;
};

// A string constant.
class TyStringNode : public TyTreeNode {
public:
    explicit TyStringNode(const String& s) : TyTreeNode(kTyNode_String), text(s) {}
    bool IsSideEffectFree() const override;
    bool MayAlias(const TyTreeNode* other) const override;
    void PrintDetail(String& out) const override;

    String text;

protected:
    void ReleasePayload() override;
};

// A member looked up by name at run time.
class TyFindMemberNode : public TyTreeNode {
public:
    explicit TyFindMemberNode(const String& s) : TyTreeNode(kTyNode_FindMember), name(s) {}
    bool IsSideEffectFree() const override;
    bool MayAlias(const TyTreeNode* other) const override;
    void PrintDetail(String& out) const override;

    String name;

protected:
    void ReleasePayload() override;
};

// A resolved name.
class TySymbolNode : public TyTreeNode {
public:
    // A node of the kind with the symbol-node operations and a zero reference.
    explicit TySymbolNode(int32_t nodeKind) : TyTreeNode(nodeKind) {}
    bool UsesRegister(int32_t n) const override;
    bool IsSideEffectFree() const override;
    bool MayAlias(const TyTreeNode* other) const override;
    bool IsLoop() const override;
    void PrintDetail(String& out) const override;

    TySymbolRef ref;
};

// A function definition (named or lambda): the symbol of the function and its code.
class TyFunctionNode : public TySymbolNode {
public:
    // Init: kind 1, a zero reference, no code.
    TyFunctionNode() : TySymbolNode(kTyNode_FuncDef) {}
    bool IsSideEffectFree() const override;

    DomCode* code = nullptr;   // the defined function's code, not owned
};
