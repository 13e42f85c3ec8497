// TyCodeGen: emission of parse trees into byte code, with constant interning and the jump fix-up.
#include "script/TyCodeGen.h"

#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/TyOperatorTable.h"
#include "script/TyTreeNode.h"

#include <new>

// Turns parse trees into stack-machine byte code, one function at a time. Generate takes work
// items from the end of a list and sends each tree through Emit, which picks an emitter by node
// kind; emitters recurse into children and append bytes to the module. Parents set flags such as
// discard, copy, tail and mutate on a child before emitting it, and read fresh and ends
// afterwards. A lambda met on the way is queued as a further item, so function bodies do not
// interleave. Forward jumps are written empty and patched later, and constants are shared through
// two indexes.
const char* const kTyCodeGenInternalError = "Internal compiler error.\n";
const char* const kTyCodeGenSyntaxError = "Syntax error.\n";
const char* const kTyCodeGenUndefinedSymbol = "Undefined symbol.\n";

namespace {

// Most member-chain entries one instruction carries (the machine and the length rule read no more).
const uint32_t kChainLimit = kDomMaxChainEntries;
// Most entries one counted instruction takes.
const uint32_t kCountLimit = 255;

bool IsOperator(const TyTreeNode* node, int32_t op) {
    return node && node->kind == kTyNode_Operator && static_cast<const TyOperatorNode*>(node)->op == op;
}

bool IsSymbol(const TyTreeNode* node) { return node && node->kind == kTyNode_Symbol; }

const TySymbolRef& RefOf(const TyTreeNode* node) { return static_cast<const TySymbolNode*>(node)->ref; }

bool IsMemberSymbol(const TyTreeNode* node) {
    return IsSymbol(node) && RefOf(node).storageClass == kTyStorage_Member;
}

// A symbol whose compile-time value is of a domain whose values hold their data themselves: in-place
// changes of its members or elements need no mutate marker.
bool IsPlainValueSymbol(const TyTreeNode* node) {
    if (!IsSymbol(node) || !RefOf(node).value)
        return false;
    DomValue* domain = RefOf(node).value->Domain();
    return domain && !domain->IsReferenceDomain();
}

// Relies on the comparison operators standing next to each other in the enumeration, from kTyOp_Eq
// to kTyOp_Gt; an operator put between them would count as a comparison.
bool IsComparison(int32_t op) { return op >= kTyOp_Eq && op <= kTyOp_Gt; }

// Opcode of a counted n-ary operator, or 0.
uint8_t NaryOpcode(int32_t op) {
    // An assigning operator shares the opcode of its plain form. The difference lies in the first
    // operand, which EmitArithmetic copies or marks for change according to the operator table.
    switch (op) {
    case kTyOp_StreamLeft: return kDomOp_Stl;
    case kTyOp_StreamRight: return kDomOp_Str;
    case kTyOp_Cat:
    case kTyOp_CatAssign: return kDomOp_Cat;
    case kTyOp_Add:
    case kTyOp_AddAssign: return kDomOp_Add;
    case kTyOp_Sub:
    case kTyOp_SubAssign: return kDomOp_Sub;
    case kTyOp_Mul:
    case kTyOp_MulAssign: return kDomOp_Mul;
    case kTyOp_Div:
    case kTyOp_DivAssign: return kDomOp_Div;
    case kTyOp_Or: return kDomOp_Or;
    case kTyOp_Xor: return kDomOp_Xor;
    case kTyOp_And: return kDomOp_And;
    default: return 0;
    }
}

uint8_t ComparisonOpcode(int32_t op) {
    switch (op) {
    case kTyOp_Eq: return kDomOp_Eq;
    case kTyOp_Neq: return kDomOp_Ne;
    case kTyOp_Lt: return kDomOp_Lt;
    case kTyOp_Geq: return kDomOp_Ge;
    case kTyOp_Leq: return kDomOp_Le;
    // Any other operator falls here, so the caller must have passed IsComparison first;
    // EmitArithmetic rejects the rest before it asks.
    default: return kDomOp_Gt;
    }
}

// Opcode of a unary operator that repeats count times, or 0.
uint8_t RepeatedOpcode(int32_t op) {
    switch (op) {
    case kTyOp_Neg: return kDomOp_Neg;
    case kTyOp_Not: return kDomOp_Not;
    case kTyOp_Inc: return kDomOp_Inc;
    case kTyOp_Dec: return kDomOp_Dec;
    default: return 0;
    }
}

// Opcode of a unary query operator, or 0.
uint8_t QueryOpcode(int32_t op) {
    switch (op) {
    case kTyOp_DomainOf: return kDomOp_Dom;
    case kTyOp_SizeOf: return kDomOp_Sz;
    case kTyOp_ValueOf: return kDomOp_Val;
    default: return 0;
    }
}

// The kinds a for loop takes as a pass count.
bool IsCountRange(const TyTreeNode* range) {
    switch (range->kind) {
    case kTyNode_If:
    case kTyNode_Call:
    case kTyNode_CallRecursive:
    case kTyNode_Argc:
    case kTyNode_Number:
    case kTyNode_String:
    case kTyNode_Symbol:
    case kTyNode_FindMember: return true;
    case kTyNode_Operator: {
        int32_t op = static_cast<const TyOperatorNode*>(range)->op;
        return op != kTyOp_Range && op != kTyOp_Step;
    }
    default: return false;
    }
}

// Counts the depth of active emitters for as long as it lives.
class DepthGuard {
public:
    // Holds a reference to the generator's counter, so the destructor takes the level back on
    // every return path of Emit, early failures included.
    explicit DepthGuard(uint32_t& counter) : depth(counter) { ++depth; }
    ~DepthGuard() { --depth; }
    bool TooDeep() const { return depth > kTyMaxEmitDepth; }

private:
    uint32_t& depth;
};

}  // namespace

TyCodeGen::TyCodeGen()
    : module(nullptr), code(nullptr), constantPool(0), depth(0), indexedModule(nullptr), indexedCount(0),
      indexedFirst(nullptr), indexedLast(nullptr) {}

TyCodeGen::~TyCodeGen() {
    // Items can be left over when Generate ran without drain or was not called. Trees added by
    // AddFunction are marked as not owned and stay with the caller; lambda bodies are owned here.
    for (WorkItem& item : work)
        if (item.owned)
            TyTreeNode::DeleteChain(item.tree);
}

void TyCodeGen::AddFunction(DomCode& target, TyTreeNode* tree, uint8_t pool) {
    work.Append(WorkItem{&target, tree, pool, 0});
}

bool TyCodeGen::Generate(DomModule* target, bool drain) {
    errors.Clear();
    module = target;
    code = nullptr;
    IndexConstants();
    bool result = true;
    while (work.Count()) {
        // The item is copied and removed before emission, because EmitLambda appends to the same
        // list while the tree is being walked.
        WorkItem item = work.Last();
        work.RemoveLast(1);
        // With drain set, the loop goes on after a failure only to empty the list: no more code is
        // emitted, but owned trees are still deleted.
        if (result) {
            if (!module || !item.target || !item.tree) {
                result = Fail(kTyCodeGenInternalError);
            } else {
                code = item.target;
                constantPool = item.constantPool;
                depth = 0;
                module->BeginFunction(*code);
                bool ok = Emit(item.tree, false);
                if (!ok)
                    code->TruncateCode(0);   // a half-made function would run unpatched jumps
                // A failed function is cut to nothing before it is closed, and jumps are fixed
                // only after closing, so EndFunction sees either complete code or none.
                module->EndFunction();
                if (ok)
                    code->FixJumps();
                result = ok;
            }
        }
        if (item.owned)
            TyTreeNode::DeleteChain(item.tree);
        if (!drain)
            break;
    }
    code = nullptr;
    // Constants interned during this run are already in the two indexes, so the mark moves to the
    // new end of the table and the next run does not read them again.
    NoteIndexedConstants();
    return result;
}

bool TyCodeGen::IndexStillHolds() const {
    if (!module || module != indexedModule)
        return false;
    const Array<DomValue*>& constants = module->Constants();
    // Compares only the ends of the indexed stretch: the table may have grown, but its first and
    // last indexed entries must be the same objects. With nothing indexed yet, the same module is
    // enough.
    return indexedCount == 0 || (constants.Count() >= indexedCount && constants[0] == indexedFirst &&
                                 constants[indexedCount - 1] == indexedLast);
}

void TyCodeGen::IndexConstants() {
    uint32_t from = indexedCount;
    if (!IndexStillHolds()) {
        // A generator used for another module (or after the module's constants were replaced)
        // must not find the constants it indexed before.
        numberIndex.Clear();
        stringIndex.Clear();
        from = 0;
    }
    if (module) {
        const Array<DomValue*>& constants = module->Constants();
        // Reads just the constants added since the last run. With 10 indexed and 14 present it
        // visits 10 to 13; after a reset it starts at 0.
        for (uint32_t i = from; i < constants.Count(); ++i) {
            DomValue* constant = constants[i];
            DomValue* domain = constant->Domain();
            if (domain == DOM_NUMBER)
                numberIndex.FindOrInsert(constant->ToNumber(), i);
            else if (domain == DOM_STRING)
                stringIndex.FindOrInsert(constant->ToString(), int32_t(i));
        }
    }
    NoteIndexedConstants();
}

void TyCodeGen::NoteIndexedConstants() {
    indexedModule = module;
    indexedCount = module ? module->Constants().Count() : 0;
    indexedFirst = indexedCount ? module->Constants()[0] : nullptr;
    indexedLast = indexedCount ? module->Constants()[indexedCount - 1] : nullptr;
}

bool TyCodeGen::Fail(const char* message) {
    errors = message;
    return false;
}

// Positions count from the start of the function being emitted, not from the start of the module's
// code.
uint32_t TyCodeGen::Here() const { return module->PendingCodeSize(); }

uint32_t TyCodeGen::EmitJump(uint8_t opcode) {
    // The position is that of the opcode, not of its operand, and the whole instruction takes 3
    // bytes; the loop emitters remove exactly 3 bytes when they take an entry jump back.
    uint32_t position = Here();
    module->EmitOpcode(opcode);
    module->Emit16(0);
    return position;
}

bool TyCodeGen::PatchJump(uint32_t position, uint32_t target) {
    // Distances run from the jump's opcode to the target and must fit a signed 16-bit field. A
    // jump at 40 to target 10 gives -30, stored low byte first as E2 FF.
    int64_t displacement = int64_t(target) - int64_t(position);
    if (displacement < -32768 || displacement > 32767)
        return Fail(kTyCodeGenInternalError);
    Array<uint8_t>& bytes = module->Code().Bytes();
    // The byte array can also hold functions emitted before this one. With 120 bytes in all and 20
    // of them in this function, the function starts at 100, so the operand of a jump at position 5
    // lies at 106.
    uint32_t at = bytes.Count() - Here() + position + 1;
    bytes[at] = uint8_t(uint16_t(displacement) & 0xFF);
    bytes[at + 1] = uint8_t(uint16_t(displacement) >> 8);
    return true;
}

bool TyCodeGen::EmitJumpBack(uint8_t opcode, uint32_t target) {
    return PatchJump(EmitJump(opcode), target);
}

bool TyCodeGen::Index(uint32_t index) {
    return module->EmitIndex(index) || Fail(kTyCodeGenInternalError);
}

void TyCodeGen::EmitCounted(uint8_t base, uint32_t m, bool pop) {
    while (m > kCountLimit) {   // the same target again: only the last instruction may pop it
        module->EmitOpcode(base);
        module->EmitOpcode(uint8_t(kCountLimit));
        m -= kCountLimit;
    }
    uint8_t popBit = pop ? 4 : 0;
    // Counts 1 to 3 are part of the opcode, others follow in a byte, and 4 is added for the pop
    // form. A popping count of 2 is the single byte base + 6; a popping count of 300 becomes base,
    // 255, base + 4, 45.
    if (m >= 1 && m <= 3) {
        module->EmitOpcode(uint8_t(base + m + popBit));
    } else {  // a count of 0 is written too, so that a pop form still pops
        module->EmitOpcode(uint8_t(base + popBit));
        module->EmitOpcode(uint8_t(m));
    }
}

bool TyCodeGen::EmitPath(uint8_t base, uint32_t primary, const Array<uint32_t>& entries, uint32_t& last) {
    uint32_t next = 0;
    for (;;) {
        // Each instruction takes a primary index and up to kChainLimit entries. If one entry more
        // than the limit is given, the first load takes the full limit and the last entry becomes
        // the primary of a member load without a chain.
        uint32_t take = entries.Count() - next;
        if (take > kChainLimit)
            take = kChainLimit;
        // Overwritten on every round, so the caller gets the position of the final load, the one a
        // copy has to be made from.
        last = Here();
        // The low bit of a load opcode says that a chain follows; it stays clear for an empty one,
        // since there would be no last entry to mark.
        module->EmitOpcode(uint8_t(take ? base | 1 : base));
        if (!Index(primary))
            return false;
        for (uint32_t i = 0; i < take; ++i)
            if (!module->EmitChainEntry(entries[next + i], i + 1 == take))
                return Fail(kTyCodeGenInternalError);
        next += take;
        if (next == entries.Count())
            return true;
        // The rest continues as member loads from the value the chain reached.
        base = kDomOp_LdMember;
        primary = entries[next++];
    }
}

bool TyCodeGen::CheckLocal(int32_t index) {
    // The namespace counts parameters as members, but locals are numbered apart from them. With 5
    // members and 2 parameters the valid indexes are 0 to 2; with no more members than parameters
    // none is valid.
    uint32_t members = code->locals.MemberCount();
    uint32_t locals = members > code->parameterCount ? members - code->parameterCount : 0;
    // A lambda's body reading a local of the function around it would read outside its own frame.
    return (index >= 0 && uint32_t(index) < locals) || Fail(kTyCodeGenInternalError);
}

// Dispatches on the node kind. With collect set, a loop leaves the value of each pass on the stack
// for a call with a variable argument count; without it a loop leaves at most one value.
bool TyCodeGen::Emit(TyTreeNode* node, bool collect) {
    DepthGuard guard(depth);
    if (guard.TooDeep() || !node)
        return Fail(kTyCodeGenInternalError);
    switch (node->kind) {
    case kTyNode_Root:
        node->tail = 1;
        return EmitSequence(node, collect);
    case kTyNode_BeginEnd: return EmitSequence(node, collect);
    case kTyNode_FuncDef: return EmitLambda(node);
    case kTyNode_If: return EmitIf(node, collect);
    case kTyNode_While: return EmitWhile(node, collect);
    case kTyNode_Repeat: return EmitRepeat(node, collect);
    case kTyNode_For: {
        TyTreeNode* range = node->firstChild;
        if (!range || !range->nextSibling)
            return Fail(kTyCodeGenInternalError);
        return EmitFor(node, range, range->nextSibling, collect);
    }
    case kTyNode_Return: return EmitReturn(node);
    case kTyNode_Operator: return EmitOperator(node, collect);
    case kTyNode_Call:
    case kTyNode_CallRecursive: return EmitCall(node);
    case kTyNode_Argc:
        if (!node->discard) {
            module->EmitOpcode(kDomOp_LdiArgc);
            node->fresh = 1;
        }
        return true;
    case kTyNode_Nil:
        if (!node->discard) {
            module->EmitOpcode(kDomOp_LdNil);
            node->fresh = 1;
        }
        return true;
    case kTyNode_Bool:
        if (node->discard)
            return true;
        module->EmitOpcode(static_cast<TyConstantNode*>(node)->value != 0 ? kDomOp_LdTrue : kDomOp_LdFalse);
        if (node->copy) {
            module->EmitOpcode(kDomOp_Clone);
            node->fresh = 1;
        }
        return true;
    case kTyNode_Number: return EmitNumber(node);
    case kTyNode_String: return EmitString(node);
    case kTyNode_Symbol: return EmitSymbol(node);
    default: return Fail(kTyCodeGenInternalError);   // arglist, argv, find member and empty only as parts
    }
}

bool TyCodeGen::EmitSequence(TyTreeNode* node, bool collect) {
    for (TyTreeNode* child = node->firstChild; child; child = child->nextSibling) {
        // The parent's wishes are handed down before the child is emitted, since an emitter reads
        // its flags as it runs. A discarded child gets no copy mark, because several emitters
        // reject the two together.
        if (node->discard)
            child->discard = 1;
        if (!child->discard && node->copy)
            child->copy = 1;
        if (!child->nextSibling && node->tail)
            child->tail = 1;
        if (!Emit(child, collect))
            return false;
        // A child that ends has already returned or restarted the function, so the siblings after
        // it could not run and get no code.
        if (child->ends) {
            node->ends = 1;
            break;
        }
    }
    return true;
}

bool TyCodeGen::EmitLambda(TyTreeNode* node) {
    TyFunctionNode* function = static_cast<TyFunctionNode*>(node);
    DomCode* target = function->code;
    // The first detached child is the body unless another child follows; then it was the parameter
    // list. No child at all leaves both null.
    TyTreeNode* body = node->DetachFirstChild();
    TyTreeNode* parameters = nullptr;
    if (node->firstChild) {
        parameters = body;
        body = node->DetachFirstChild();
    }
    const char* failure = nullptr;
    if (!target || node->firstChild || (body && body->copy))
        failure = kTyCodeGenInternalError;
    if (!failure && parameters) {
        // One symbol, or a list of symbols.
        bool wellFormed = IsSymbol(parameters);
        if (IsOperator(parameters, kTyOp_Seq) && parameters->firstChild) {
            wellFormed = true;
            for (TyTreeNode* p = parameters->firstChild; p; p = p->nextSibling)
                wellFormed = wellFormed && IsSymbol(p);
        }
        if (!wellFormed)
            failure = kTyCodeGenSyntaxError;
    }
    // Both chains have been cut out of the tree, so the owner of the tree can no longer free them
    // and they are deleted here.
    if (failure) {
        TyTreeNode::DeleteChain(parameters);
        TyTreeNode::DeleteChain(body);
        return Fail(failure);
    }
    if (parameters) {
        TyTreeNode* first = IsSymbol(parameters) ? parameters : parameters->firstChild;
        int32_t k = 0;
        for (TyTreeNode* p = first; p; p = p == parameters ? nullptr : p->nextSibling, ++k) {
            TySymbolRef argument;
            argument.storageClass = kTyStorage_Arg;
            argument.index = k;
            argument.level = -1;
            // Each parameter symbol in the body becomes argument k, counted from 0 in list order:
            // for a list of x and y, y turns into argument 1. This must happen before the
            // parameter nodes are deleted, as they hold the references to search for.
            if (body)
                body->ReplaceSymbol(RefOf(p), argument);
            target->locals.DefineCopy(&gDomNil, StringView(""));   // unnamed: the names died with the parse
        }
        // Set now and not when the body is emitted, because calls to this function that are
        // emitted before its body already read the count.
        target->parameterCount = target->locals.MemberCount();
        TyTreeNode::DeleteChain(parameters);
    }
    if (body)   // a definition without a body leaves an empty function, which returns nil
        work.Append(WorkItem{target, body, 1, 1});

    // The definition now loads the function value.
    TySymbolRef ref = function->ref;
    uint32_t firstLine = node->firstLine, lastLine = node->lastLine;
    // ChangeKind turns the node into a symbol, so the reference, the line range and the flags are
    // read first and put back on the result; EmitSymbol depends on the flags.
    uint8_t flags[6] = {node->discard, node->copy, node->fresh, node->tail, node->ends, node->mutate};
    TyTreeNode* symbol = node->ChangeKind(kTyNode_Symbol);
    static_cast<TySymbolNode*>(symbol)->ref = ref;
    symbol->firstLine = firstLine;
    symbol->lastLine = lastLine;
    symbol->discard = flags[0];
    symbol->copy = flags[1];
    symbol->fresh = flags[2];
    symbol->tail = flags[3];
    symbol->ends = flags[4];
    symbol->mutate = flags[5];
    return EmitSymbol(symbol);
}

bool TyCodeGen::EmitIf(TyTreeNode* node, bool collect) {
    TyTreeNode* condition = node->firstChild;
    TyTreeNode* thenPart = condition ? condition->nextSibling : nullptr;
    if (!thenPart || condition->copy || condition->discard)
        return Fail(kTyCodeGenInternalError);
    TyTreeNode* elsePart = thenPart->nextSibling;
    if (!Emit(condition, false))
        return false;
    // A false condition takes this jump to the else part, or past the then part if there is none.
    uint32_t branch = EmitJump(kDomOp_Br);
    thenPart->copy |= node->copy;
    thenPart->discard |= node->discard;
    thenPart->tail |= node->tail;
    if (!Emit(thenPart, collect))
        return false;
    if (elsePart) {
        // A then part that ends in a return or tail call does not reach the else part, so the jump
        // over it is left out.
        bool skipElse = !thenPart->ends;
        uint32_t jump = skipElse ? EmitJump(kDomOp_Jmp) : 0;
        if (!PatchJump(branch, Here()))
            return false;
        elsePart->copy |= node->copy;
        elsePart->discard |= node->discard;
        elsePart->tail |= node->tail;
        if (!Emit(elsePart, collect))
            return false;
        if (skipElse && !PatchJump(jump, Here()))
            return false;
    } else if (!PatchJump(branch, Here())) {
        return false;
    }
    if (node->copy && !node->discard)
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitWhile(TyTreeNode* node, bool collect) {
    TyTreeNode* condition = node->firstChild;
    TyTreeNode* body = condition ? condition->nextSibling : nullptr;
    if (!body || (node->copy && node->discard))
        return Fail(kTyCodeGenInternalError);
    body->copy |= node->copy;
    body->discard |= node->discard;
    if (condition->copy || condition->discard)
        return Fail(kTyCodeGenInternalError);
    if (collect || body->discard) {
        // The condition stands at the bottom and the entry jump leads straight to it, so it is
        // emitted once and tested before the first pass.
        uint32_t entry = EmitJump(kDomOp_Jmp);
        uint32_t top = Here();
        if (!Emit(body, false))
            return false;
        uint32_t test = Here();
        if (!Emit(condition, false))
            return false;
        if (Here() == top) {   // nothing to run: the entry jump goes again
            module->RemoveLastBytes(3);
            return true;
        }
        return PatchJump(entry, test) && EmitJumpBack(kDomOp_Loop, top);
    }
    // The last pass's value is wanted: it stays when the condition fails, and a loop that never
    // runs leaves nil, as a counted loop does.
    if (!Emit(condition, false))
        return false;
    // Here the condition is emitted twice, before the loop and at its end, and the LoopP jump
    // repeats the body. A failed first test goes to the nil load; a loop that ran jumps over it,
    // so both ways leave one value.
    uint32_t exit = EmitJump(kDomOp_Br);
    uint32_t top = Here();
    if (!Emit(body, false) || !Emit(condition, false) || !EmitJumpBack(kDomOp_LoopP, top))
        return false;
    uint32_t done = EmitJump(kDomOp_Jmp);
    if (!PatchJump(exit, Here()))
        return false;
    module->EmitOpcode(kDomOp_LdNil);
    return PatchJump(done, Here());
}

bool TyCodeGen::EmitRepeat(TyTreeNode* node, bool collect) {
    TyTreeNode* body = node->firstChild;
    TyTreeNode* condition = body ? body->nextSibling : nullptr;
    if (!condition || (node->copy && node->discard))
        return Fail(kTyCodeGenInternalError);
    body->copy |= node->copy;
    body->discard |= node->discard;
    if (condition->copy || condition->discard)
        return Fail(kTyCodeGenInternalError);
    bool plain = collect || body->discard;
    // The body precedes the test, so it runs at least once and no entry jump or nil value is
    // needed.
    uint32_t top = Here();
    if (!Emit(body, false) || !Emit(condition, false))
        return false;
    if (plain && Here() == top)
        return true;
    return EmitJumpBack(plain ? kDomOp_Loop : kDomOp_LoopP, top);
}

bool TyCodeGen::EmitFor(TyTreeNode* node, TyTreeNode* range, TyTreeNode* body, bool collect) {
    if (node->copy && node->discard)
        return Fail(kTyCodeGenInternalError);
    body->copy |= node->copy;
    body->discard |= node->discard;
    if (range->copy || range->discard)
        return Fail(kTyCodeGenInternalError);
    // Plain loops keep no value of their own: either the passes are discarded or all their values
    // stay for a collecting call. Otherwise the P forms keep the value of the last pass.
    bool plain = collect || body->discard;

    // The values the entry instruction takes, in the order they are pushed.
    TyTreeNode* values[3];
    uint32_t count;
    uint8_t enter, close, leave;
    if (IsCountRange(range)) {
        // A literal count below 1, such as 0 or 0.5, is settled here: neither the range nor the
        // body is emitted, and a wanted value is nil.
        if (range->kind == kTyNode_Number && static_cast<TyConstantNode*>(range)->value < 1) {
            if (!plain)
                module->EmitOpcode(kDomOp_LdNil);   // the value of a loop that never runs
            return true;
        }
        values[0] = range;
        count = 1;
        enter = plain ? kDomOp_LpentR0 : kDomOp_LppentR0;
        close = plain ? kDomOp_LoopR0 : kDomOp_LoopPR0;
        leave = kDomOp_LpxitR0;
    } else if (IsOperator(range, kTyOp_Range) || IsOperator(range, kTyOp_Step)) {
        TyTreeNode* span = range;
        TyTreeNode* step = nullptr;
        if (IsOperator(range, kTyOp_Step)) {
            span = range->firstChild;
            if (!IsOperator(span, kTyOp_Range))
                return Fail(kTyCodeGenSyntaxError);
            step = span->nextSibling;
        }
        TyTreeNode* start = span->firstChild;
        TyTreeNode* end = start ? start->nextSibling : nullptr;
        if (!end || (range != span && !step) || start->kind != kTyNode_Operator)
            return Fail(kTyCodeGenInternalError);
        if (IsOperator(start, kTyOp_Eq) || IsOperator(start, kTyOp_In)) {   // for i = a..b, for i in a..b
            TyTreeNode* variable = start->firstChild;
            if (!IsSymbol(variable))
                return Fail(kTyCodeGenSyntaxError);
            if (!variable->nextSibling)
                return Fail(kTyCodeGenInternalError);
            TySymbolRef counter;
            counter.storageClass = kTyStorage_Register;
            counter.index = 0;
            counter.level = -1;
            // Uses of the loop variable in the body are rewritten to register 0 before the body is
            // emitted, and the start expression moves on to the value after the variable.
            body->ReplaceSymbol(RefOf(variable), counter);
            start = variable->nextSibling;
        }
        // Pushed as step, end, start, or as end, start without a step. The entry instruction takes
        // them in this order, and the count also tells how many values to pop when the body is
        // empty.
        count = 0;
        if (step)
            values[count++] = step;
        values[count++] = end;
        values[count++] = start;
        enter = step ? (plain ? kDomOp_LpentStep : kDomOp_LppentStep)
                     : (plain ? kDomOp_LpentRange : kDomOp_LppentRange);
        close = step ? (plain ? kDomOp_LoopStep : kDomOp_LoopPStep)
                     : (plain ? kDomOp_LoopRange : kDomOp_LoopPRange);
        leave = step ? kDomOp_LpxitR2 : kDomOp_LpxitR1;
    } else {
        errors.Clear();   // such a range fails without a message
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (values[i]->copy || values[i]->discard)
            return Fail(kTyCodeGenInternalError);

    // Kept so that a loop with an empty body and a range free of side effects can be cut back to
    // nothing.
    uint32_t loopStart = Here();
    for (uint32_t i = 0; i < count; ++i)
        if (!Emit(values[i], false))
            return false;
    uint32_t entry = EmitJump(enter);
    uint32_t top = Here();
    if (!Emit(body, false))
        return false;
    if (Here() == top) {   // an empty body: only the range's side effects remain
        bool pure = true;
        for (uint32_t i = 0; i < count; ++i)
            pure = pure && values[i]->IsSideEffectFree();
        if (pure) {
            code->TruncateCode(loopStart);
        } else {
            // The range values have been evaluated and are still on the stack, so the 3-byte entry
            // jump gives way to a plain pop of count values.
            module->RemoveLastBytes(3);
            module->EmitOpcode(uint8_t(count));   // pop 1, 2 or 3
        }
        if (!plain)
            module->EmitOpcode(kDomOp_LdNil);
        return true;
    }
    if (!EmitJumpBack(close, top))
        return false;
    module->EmitOpcode(leave);
    // The entry jump leads past the leave instruction. With the entry at 10, the body from 13 and
    // the closing jump at 30, leave stands at 33, the entry distance is 24 and the closing
    // distance is -17.
    return PatchJump(entry, Here());
}

bool TyCodeGen::EmitReturn(TyTreeNode* node) {
    TyTreeNode* operand = node->firstChild;
    if (node->copy || !operand || operand->discard)
        return Fail(kTyCodeGenInternalError);
    // The result outlives the frame, so it must be a value of its own; the tail mark lets a local
    // be handed over without a clone and a recursive call restart the function.
    operand->copy = 1;
    operand->tail = 1;
    if (!Emit(operand, false))
        return false;
    if (!operand->ends)
        module->EmitOpcode(kDomOp_Ret);
    node->ends = 1;
    return true;
}

bool TyCodeGen::EmitOperator(TyTreeNode* node, bool collect) {
    switch (static_cast<TyOperatorNode*>(node)->op) {
    case kTyOp_Move:
        if (!node->firstChild || node->firstChild->nextSibling)
            return Fail(kTyCodeGenInternalError);
        // Marking the operand fresh before it is emitted keeps EmitSymbol from copying it, and the
        // mark on this node makes an assignment choose the move form.
        node->fresh = 1;
        node->firstChild->fresh = 1;
        return EmitSequence(node, collect);
    case kTyOp_Seq: return EmitSequence(node, collect);
    case kTyOp_SeqGen: {
        TyTreeNode* body = node->firstChild;
        if (!body || !body->nextSibling)
            return Fail(kTyCodeGenInternalError);
        return EmitFor(node, body->nextSibling, body, collect);
    }
    case kTyOp_Assign: return EmitAssign(node);
    case kTyOp_Member: return EmitMember(node);
    case kTyOp_Index: return EmitIndexOperator(node);
    default: return EmitArithmetic(node);
    }
}

bool TyCodeGen::EmitAssign(TyTreeNode* node) {
    TyTreeNode* target = node->firstChild;
    TyTreeNode* source = target ? target->nextSibling : nullptr;
    if (!source || (node->copy && node->discard))
        return Fail(kTyCodeGenInternalError);
    target->mutate = 1;
    if (!Emit(target, false) || !Emit(source, false))
        return false;
    // A fresh source has no other user and can be moved from; any other is copied so that it keeps
    // its value. The P forms also drop the target when the result is not wanted.
    if (source->fresh)
        module->EmitOpcode(node->discard ? kDomOp_MvP : kDomOp_Mv);
    else
        module->EmitOpcode(node->discard ? kDomOp_CpP : kDomOp_Cp);
    // What remains is the assigned target itself, so a caller that asked for its own value gets a
    // clone. The check at the top has excluded a discarded result.
    if (node->copy && !target->fresh)
        module->EmitOpcode(kDomOp_Clone);
    if (target->fresh || node->copy)
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitMember(TyTreeNode* node) {
    TyTreeNode* object = node->firstChild;
    TyTreeNode* member = object ? object->nextSibling : nullptr;
    if (!member)
        return Fail(kTyCodeGenInternalError);
    if (node->discard)
        return true;
    Array<uint32_t> entries;   // static members folded into one chain
    uint32_t last = 0;         // position of the last load, which a copy patches
    bool loaded = false;
    if (IsSymbol(object) && RefOf(object).storageClass != kTyStorage_Register) {
        const TySymbolRef& ref = RefOf(object);
        uint8_t base;
        uint32_t primary = uint32_t(ref.index);
        switch (ref.storageClass) {
        case kTyStorage_Undefined: return Fail(kTyCodeGenUndefinedSymbol);
        case kTyStorage_Global: base = kDomOp_LdGlobal; break;
        case kTyStorage_Const: base = kDomOp_LdConst; break;
        case kTyStorage_Local:
            if (!CheckLocal(ref.index))
                return false;
            base = kDomOp_LdLocal;
            break;
        case kTyStorage_Arg: base = kDomOp_LdArg; break;
        case kTyStorage_This:   // the receiver's member: arg 0 with a chain entry
            base = kDomOp_LdArg;
            primary = 0;
            entries.Append(uint32_t(ref.index));
            break;
        default: return Fail(kTyCodeGenInternalError);
        }
        // Consecutive static members go into one load. For a.b.c with a as local 2, b as member 4
        // and c as member 1, a single local load is written with primary 2 and entries 4 and 1.
        for (; IsMemberSymbol(member); member = member->nextSibling)
            entries.Append(uint32_t(RefOf(member).index));
        if (!EmitPath(base, primary, entries, last))
            return false;
        loaded = true;
    } else {
        if (!Emit(object, false))
            return false;
        if (IsMemberSymbol(member)) {
            uint32_t primary = uint32_t(RefOf(member).index);
            for (member = member->nextSibling; IsMemberSymbol(member); member = member->nextSibling)
                entries.Append(uint32_t(RefOf(member).index));
            if (!EmitPath(kDomOp_LdMember, primary, entries, last))
                return false;
            loaded = true;
        }
    }
    // Members found by name at run time; after one, the front end finds every further one so too.
    for (; member; member = member->nextSibling) {
        if (member->kind != kTyNode_FindMember)
            return Fail(kTyCodeGenInternalError);
        if (!member->nextSibling && node->mutate && !IsPlainValueSymbol(object))
            module->EmitOpcode(kDomOp_Mutate);
        last = Here();
        module->EmitOpcode(kDomOp_LdFind);
        module->EmitText(static_cast<TyFindMemberNode*>(member)->name);
        loaded = true;
    }
    if (node->copy) {
        // Turning the final load into its copying form saves a separate clone; when the patch is
        // refused, the clone is written instead.
        if (!loaded || !code->PatchLoadToCopy(last, true))
            module->EmitOpcode(kDomOp_Clone);
        node->fresh = 1;
    }
    return true;
}

bool TyCodeGen::EmitIndexOperator(TyTreeNode* node) {
    TyTreeNode* object = node->firstChild;
    if (!object || !object->nextSibling)
        return Fail(kTyCodeGenInternalError);
    bool fromArguments = object->kind == kTyNode_Argv;
    if (!fromArguments && !Emit(object, false))
        return false;
    TyTreeNode* before = object;
    for (TyTreeNode* index = object->nextSibling; index; before = index, index = index->nextSibling) {
        bool lastIndex = !index->nextSibling;
        bool pop = lastIndex && node->discard;
        // argv takes the first index only; further ones index the argument found.
        bool argv = fromArguments && before == object;
        uint8_t plainForm = argv ? (pop ? kDomOp_ArgvP : kDomOp_Argv) : (pop ? kDomOp_IdxP : kDomOp_Idx);
        // With the index in register 0 nothing is pushed for it, so the register forms read it
        // themselves. A discarded argv access by register has put nothing on the stack and becomes
        // a Nop.
        uint8_t registerForm = argv ? (pop ? kDomOp_Nop : kDomOp_ArgvR0) : (pop ? kDomOp_IdxPR0 : kDomOp_IdxR0);
        bool counter = index->UsesRegister(0);
        if (!counter && !Emit(index, false))
            return false;
        if (lastIndex && node->mutate && !argv && !IsPlainValueSymbol(before))
            module->EmitOpcode(kDomOp_Mutate);
        module->EmitOpcode(counter ? registerForm : plainForm);
    }
    if (node->copy && !node->discard)
        module->EmitOpcode(kDomOp_Clone);
    if (node->copy)
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitArithmetic(TyTreeNode* node) {
    TyOperatorNode* operation = static_cast<TyOperatorNode*>(node);
    int32_t op = operation->op;
    TyTreeNode* first = node->firstChild;
    if (!first || op < 0 || op >= kTyOp_Count)
        return Fail(kTyCodeGenInternalError);
    uint8_t nary = NaryOpcode(op);
    uint8_t repeated = RepeatedOpcode(op);
    uint8_t query = QueryOpcode(op);
    uint32_t operands = node->ChildCount();
    bool unary = repeated || query;
    if ((!nary && !unary && !IsComparison(op)) || (unary && operands != 1) || (IsComparison(op) && operands != 2))
        return Fail(kTyCodeGenInternalError);   // "()", "mapsto", "range", "step", "in" and wrong counts

    const TyOperatorInfo& info = kTyOperatorTable[op];
    if (info.copyFirst)
        first->copy = 1;
    if (info.sideEffect) {
        first->mutate = 1;
        // A literal loads a module constant that every use of the same text shares (and true and
        // false are shared values): changed in place, it would change them all, so the operator
        // changes a copy of it.
        if (first->kind == kTyNode_Bool || first->kind == kTyNode_Number || first->kind == kTyNode_String)
            first->copy = 1;
    }
    // The tail mark lets a local be taken over instead of copied. It goes down only if all
    // operands are leaves, and a first operand that is changed in place gets it only when
    // FirstChildIsExclusive allows.
    if (node->tail && node->HasOnlyLeafChildren()) {
        bool firstShared = first->mutate && !node->FirstChildIsExclusive();
        for (TyTreeNode* c = first; c; c = c->nextSibling)
            if (c != first || !firstShared)
                c->tail = 1;
    }
    bool pop = node->discard;
    if (nary) {
        // More than 255 operands are applied in runs of 255 to the same target, which stays.
        if (!Emit(first, false))
            return false;
        uint32_t pending = 0;
        for (TyTreeNode* c = first->nextSibling; c; c = c->nextSibling) {
            // The run is flushed only when another operand follows, so the pop is left to the
            // final instruction. 301 operands give 300 after the first, written as a run of 255
            // and then one of 45.
            if (pending == kCountLimit) {
                EmitCounted(nary, pending, false);
                pending = 0;
            }
            if (!Emit(c, false))
                return false;
            ++pending;
        }
        EmitCounted(nary, pending, pop);
    } else {
        for (TyTreeNode* c = first; c; c = c->nextSibling)
            if (!Emit(c, false))
                return false;
        if (repeated)
            EmitCounted(repeated, uint32_t(operation->count < 0 ? 0 : operation->count), pop);
        else if (query)
            module->EmitOpcode(uint8_t(query + (pop ? 4 : 0)));
        else
            module->EmitOpcode(uint8_t(ComparisonOpcode(op) + (pop ? 4 : 0)));
    }
    // An operator that works in place leaves its first operand as the result, so that operand's
    // freshness carries over. A comparison does not pass it on.
    if (info.freshResult || (!IsComparison(op) && first->fresh))
        node->fresh = 1;
    if (node->copy && !node->discard && !node->fresh)
        module->EmitOpcode(kDomOp_Clone);
    if (node->copy)
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitCall(TyTreeNode* node) {
    TyTreeNode* callee = node->firstChild;
    if (!callee)
        return Fail(kTyCodeGenInternalError);
    TyTreeNode* arguments = callee->nextSibling;

    // The callee: a plain value, a method of the element being compiled ("this"), or a member
    // function of a receiver.
    enum { kPlain, kThisMethod, kMemberMethod } form = kPlain;
    DomValue* known = nullptr;
    TyTreeNode* method = nullptr;   // the member that names the method of a receiver
    if (IsSymbol(callee)) {
        known = RefOf(callee).value;
        if (RefOf(callee).storageClass == kTyStorage_This) {
            if (callee->copy)
                return Fail(kTyCodeGenInternalError);
            form = kThisMethod;
        }
    } else if (IsOperator(callee, kTyOp_Member) && callee->firstChild && callee->firstChild->nextSibling) {
        method = callee->firstChild;
        while (method->nextSibling)
            method = method->nextSibling;
        if (!callee->firstChild->copy && !method->copy) {
            form = kMemberMethod;
            if (IsSymbol(method))
                known = RefOf(method).value;
        }
    }
    bool isMethod = form != kPlain;
    DomFunction* function = known && known->Domain() == DOM_FUNCTION ? static_cast<DomFunction*>(known) : nullptr;
    uint32_t parameters = function ? function->code.parameterCount : 0;

    // The arguments: one node, or the children of a list.
    bool isList = IsOperator(arguments, kTyOp_Seq);
    TyTreeNode* firstArgument = isList ? arguments->firstChild : arguments;
    uint32_t argumentCount = 0;
    bool loops = arguments && arguments->IsLoop();
    for (TyTreeNode* a = firstArgument; a; a = isList ? a->nextSibling : nullptr) {
        ++argumentCount;
        loops = loops || a->IsLoop();
    }
    // The call opcode has room for 0 to 7 values. A loop leaves an unknown number, which forces
    // the variable form; a known function with 3 parameters called with 10 plain arguments stays
    // with the short form, as 7 are dropped.
    bool variable = loops || (function ? parameters : argumentCount) > 7;

    // Each argument's copy and discard, and how many values are pushed: the call instruction
    // carries that number, whatever the callee's parameter count.
    uint32_t pushed = 0;
    if (!variable) {
        uint32_t j = 0;
        for (TyTreeNode* a = firstArgument; a; a = isList ? a->nextSibling : nullptr, ++j) {
            if (function && j >= parameters) {
                a->discard = 1;   // surplus arguments are evaluated and dropped
            } else if (!a->discard) {
                // A known callee says how it uses each parameter: one that it does not reference,
                // or that it takes as a move parameter, needs no copy here. An unknown callee gets
                // copies.
                uint32_t flags = function ? function->code.locals.Flags()[j] : 0;
                if (!function || ((flags & DomNamespace::kReferenced) && !(flags & DomNamespace::kMoveParameter)))
                    a->copy = 1;
            }
            if (!a->discard)
                ++pushed;
        }
    }
    // A recursive call in tail position restarts the function in place; that needs exactly the
    // function's own parameters on the stack (a call from a lambda inside it is an ordinary call).
    bool tailCall = node->kind == kTyNode_CallRecursive && node->tail && !node->discard && !variable &&
                    !isMethod && function && &function->code == code && pushed == parameters;

    // A tail call needs no callee on the stack, since it runs the code that is already active.
    if (!tailCall) {
        switch (form) {
        case kPlain:
            if (!Emit(callee, false))
                return false;
            break;
        case kThisMethod:   // the method (the receiver's member), then the receiver (arg 0)
            // The order, method first and receiver above it, is the layout DomVar::CallMethod
            // reads from the stack.
            module->EmitOpcode(kDomOp_LdArg + 1);
            module->EmitOpcode(0);
            if (!module->EmitChainEntry(uint32_t(RefOf(callee).index), true))
                return Fail(kTyCodeGenInternalError);
            module->EmitOpcode(kDomOp_LdArg);
            module->EmitOpcode(0);
            break;
        case kMemberMethod: {
            // The receiver is the access without its last member; the method goes below it.
            bool single = callee->firstChild->nextSibling == method;
            TyTreeNode* receiver = callee->firstChild;
            if (!single) {
                TyTreeNode* beforeLast = callee->firstChild;
                while (beforeLast->nextSibling != method)
                    beforeLast = beforeLast->nextSibling;
                // For a.b.m the chain is cut before m, the rest a.b is emitted as the receiver,
                // and m is linked again before the result is tested, so a failure leaves the tree
                // whole for deletion.
                beforeLast->nextSibling = nullptr;
                bool ok = Emit(callee, false);
                beforeLast->nextSibling = method;
                if (!ok)
                    return false;
            } else if (!Emit(receiver, false)) {
                return false;
            }
            if (IsMemberSymbol(method)) {
                module->EmitOpcode(kDomOp_DxcgMember);
                if (!Index(uint32_t(RefOf(method).index)))
                    return false;
            } else if (method->kind == kTyNode_FindMember) {
                module->EmitOpcode(kDomOp_DxcgFind);
                module->EmitText(static_cast<TyFindMemberNode*>(method)->name);
            } else {
                return Fail(kTyCodeGenInternalError);
            }
            break;
        }
        }
    }

    if (variable) {
        // The opening and closing instructions stand around the arguments in place of a count.
        // Emitting with collect set lets a loop contribute one argument per pass.
        module->EmitOpcode(isMethod ? kDomOp_MCallB : kDomOp_CallB);
        for (TyTreeNode* a = firstArgument; a; a = isList ? a->nextSibling : nullptr) {
            if (!a->discard)
                a->copy = 1;
            if (!Emit(a, true))
                return false;
        }
        module->EmitOpcode(isMethod ? kDomOp_MCallV : kDomOp_CallV);
    } else {
        // One value per argument: loops and lists inside an argument leave at most one.
        for (TyTreeNode* a = firstArgument; a; a = isList ? a->nextSibling : nullptr)
            if (!Emit(a, false))
                return false;
        if (tailCall)
            module->EmitOpcode(kDomOp_TCall);
        else
            module->EmitOpcode(uint8_t((isMethod ? kDomOp_MCall : kDomOp_Call) + pushed));
    }

    // An unwanted result is dropped by an instruction of its own. A tail call marks the node as
    // ended, so EmitReturn writes no Ret after it.
    if (node->discard)
        module->EmitOpcode(kDomOp_Pop);
    else if (tailCall)
        node->ends = 1;
    else
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitSymbol(TyTreeNode* node) {
    const TySymbolRef& ref = RefOf(node);
    int32_t storage = ref.storageClass;
    if (storage == kTyStorage_Undefined)
        return Fail(kTyCodeGenUndefinedSymbol);
    // The last use of a local, which dies with the frame, may take it over. An argument may not:
    // a method's receiver and a host's arguments are passed in place, and taking one over would
    // empty the caller's value (a method returning its receiver emptied the whole module).
    if (storage == kTyStorage_Local && node->tail)
        node->fresh = 1;
    // A declaration runs even when its value is discarded, since the load also initialises the
    // slot; other discarded symbols write nothing.
    if (storage == kTyStorage_Local && ref.declaration) {   // initialised where it is declared
        if (!CheckLocal(ref.index))
            return false;
        module->EmitOpcode(node->discard ? kDomOp_LdInitP : kDomOp_LdInit);
        if (!Index(uint32_t(ref.index)))
            return false;
        if (node->copy && !node->fresh && !node->discard) {
            module->EmitOpcode(kDomOp_Clone);
            node->fresh = 1;
        }
        return true;
    }
    if (node->discard)
        return true;
    bool copying = node->copy && !node->fresh;
    // The copying form of a load lies 0x10 above the plain one, so a copy needs no clone
    // instruction.
    uint8_t copyBit = copying ? 0x10 : 0;
    switch (storage) {
    case kTyStorage_Global: module->EmitOpcode(kDomOp_LdGlobal | copyBit); break;
    case kTyStorage_Const: module->EmitOpcode(kDomOp_LdConst | copyBit); break;
    case kTyStorage_Local:
        if (!CheckLocal(ref.index))
            return false;
        module->EmitOpcode(kDomOp_LdLocal | copyBit);
        break;
    case kTyStorage_Arg: module->EmitOpcode(kDomOp_LdArg | copyBit); break;
    case kTyStorage_This:   // the receiver's member
        // A member of the receiver is a load of argument 0 with a one-entry chain, hence the low
        // bit and the index 0.
        module->EmitOpcode(uint8_t((kDomOp_LdArg + 1) | copyBit));
        module->EmitOpcode(0);
        if (!module->EmitChainEntry(uint32_t(ref.index), true))
            return Fail(kTyCodeGenInternalError);
        if (copying)
            node->fresh = 1;
        return true;
    case kTyStorage_Register:
        module->EmitOpcode(kDomOp_LdcR);
        node->fresh = 1;
        return true;
    default: return Fail(kTyCodeGenInternalError);
    }
    if (!Index(uint32_t(ref.index)))
        return false;
    if (copying)
        node->fresh = 1;
    return true;
}

bool TyCodeGen::EmitNumber(TyTreeNode* node) {
    if (node->discard)
        return true;
    double x = static_cast<TyConstantNode*>(node)->value;
    // Written into the code, the number is a new value at each run and may be changed. Taken from
    // the table it is shared with other uses, so fresh stays unset and a user that changes it has
    // to copy.
    if (node->copy || !constantPool) {
        module->EmitNumber(x);
        node->fresh = 1;
        return true;
    }
    module->EmitOpcode(kDomOp_LdConst);
    return Index(InternNumber(x));
}

bool TyCodeGen::EmitString(TyTreeNode* node) {
    if (node->discard)
        return true;
    const String& text = static_cast<TyStringNode*>(node)->text;
    if (node->copy || !constantPool) {
        module->EmitOpcode(kDomOp_LdiText);
        module->EmitText(text);
        node->fresh = 1;
        return true;
    }
    module->EmitOpcode(kDomOp_LdConst);
    return Index(InternString(text));
}

uint32_t TyCodeGen::InternNumber(double x) {
    // The index spans the whole module, so 3.5 used in two functions that take the constant table
    // gives one constant, and both loads carry the same number.
    if (uint32_t* index = numberIndex.FindValue(x))
        return *index;
    DomValue* constant = new (DomHeapAllocate(sizeof(DomNumber))) DomNumber(x);
    uint32_t index = module->AddConstant(constant);
    numberIndex.InsertOrAssign(x, index);
    return index;
}

uint32_t TyCodeGen::InternString(const String& text) {
    // A miss is told by a null pointer, so position 0 is a valid hit.
    if (int32_t* index = stringIndex.FindValue(text))
        return uint32_t(*index);
    DomValue* constant = new (DomHeapAllocate(sizeof(DomString))) DomString(text);
    uint32_t index = module->AddConstant(constant);
    stringIndex.InsertOrAssign(text, int32_t(index));
    return index;
}
