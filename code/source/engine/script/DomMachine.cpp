// The byte-code machine: DomContext::Execute with call records, frames, loop registers and the
// reclaiming of finished loop passes.
// GCC's manual advises against its global common-subexpression pass for code with computed goto;
// without it the dispatch loop runs measurably faster on the call benchmarks. Its straight-line
// vectoriser copies the registers into a call record with wide loads that span the instruction
// pointer stored just before: the processor cannot forward that store and stalls on every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-gcse", "no-tree-slp-vectorize")
#endif
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

// Threaded dispatch (one indirect jump per handler) where the compiler has label addresses;
// a switch elsewhere.
#if defined(__GNUC__) && !defined(AQUASIM_NO_COMPUTED_GOTO)
#define DOM_COMPUTED_GOTO 1
#else
#define DOM_COMPUTED_GOTO 0
#endif

namespace {

// The registers of the running function. While the dispatch loop runs, the instruction pointer
// and the loop registers live in its locals and are written here only around calls and returns.
struct Registers {
    DomCode* code;
    DomModule* module;          // globals and constants; null for code without a module
    uint32_t argc;
    uint32_t base;              // operand-stack count at entry: arguments below, locals from here
    uint32_t params;
    uint32_t locals;
    const uint8_t* start;
    const uint8_t* ip;
    const uint8_t* end;
    double r[4];                // loop counter, end, step, and r3, always 0
    uint32_t argumentBase;      // 0 when no variable argument list is open
    uint32_t loopBase;          // the loop marks below belong to callers
    bool mutate;
    bool framed;                // a frame mark was pushed: there are parameters or locals
};

// Where a loop's current pass began: the back jump that closes the loop and the arena then.
struct LoopMark {
    const uint8_t* at;
    DomFrameMark mark;
};

// Bytes a loop's passes may take before the machine looks for temporaries it can reclaim.
const uint32_t kReclaimBytes = 2048;
// Jumps back between two looks at the loop marks: any pass boundary serves, so a few passes'
// temporaries may wait for the next look.
const uint32_t kPassesPerCheck = 16;

int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

int32_t ReadInt32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

uint64_t ReadUInt64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// An index taken from a number: truncated toward zero, low 32 bits.
uint32_t IndexOf(double x) { return uint32_t(uint64_t(DomTruncate(x))); }

// Direction of a stepped loop: -1 when the sign bit of the step is set (-0.0 counts down).
bool CountsDown(double step) { return std::signbit(step); }

bool SteppedLoopGoesOn(double r0, double r1, double step) {
    return CountsDown(step) ? r0 >= r1 : r1 >= r0;
}

// Numbers are handled in place, without the virtual call; a false answer only costs the fast path.
// The class is asked through a reference: typeid of a dereferenced pointer tests it for null first.
inline bool IsClass(const DomValue& v, const std::type_info& type) { return &typeid(v) == &type; }
inline bool IsNumber(const DomValue* v) { return IsClass(*v, typeid(DomNumber)); }
inline DomNumber* AsNumber(DomValue* v) { return static_cast<DomNumber*>(v); }
inline bool IsVar(const DomValue* v) { return IsClass(*v, typeid(DomVar)); }
inline double NumberOf(DomValue* v) { return IsNumber(v) ? AsNumber(v)->Value() : v->ToNumber(); }
inline bool TruthOf(DomValue* v) {
    if (v == &gDomTrue)
        return true;
    if (v == &gDomFalse)
        return false;
    if (IsNumber(v))
        return !(AsNumber(v)->Value() == 0.0);
    return v->ToBool();
}

// The comparison opcode on two numbers as the machine makes it: 1 or 0, or -1 when op is not
// one of the six comparisons.
inline int NumberComparison(uint8_t op, double x, double y) {
    if (op == kDomOp_Lt)  // the usual test of a recursion's end
        return x < y;
    switch (op) {
        case kDomOp_Eq: return x == y;
        case kDomOp_Ne: return !(x == y);
        case kDomOp_Lt: return x < y;
        case kDomOp_Ge: return !(x < y);
        case kDomOp_Le: return x <= y;
        case kDomOp_Gt: return !(x <= y);
        default: return -1;
    }
}

// x combined with y by the one-argument add, sub, mul or div opcode op, as the number's own
// operation makes it (mul takes y times x); add, the usual one, is tried first.
inline double RegisterStep(uint8_t op, double x, double y) {
    if ((op & ~4) == kDomOp_Add + 1)
        return x + y;
    switch (op >> 3) {
        case kDomOp_Sub >> 3: return x - y;
        case kDomOp_Mul >> 3: return y * x;
        default: return x / y;
    }
}

// The call and return paths are inlined into the dispatch loop where the compiler allows.
#if defined(__GNUC__)
#define DOM_HOT inline __attribute__((always_inline))
#else
#define DOM_HOT inline
#endif

// Handlers of the dispatch loop; opcodes that differ only in operands they decode share one.
enum Handler : uint8_t {
    H_Invalid, H_Nop, H_Pop1, H_PopN, H_Dup, H_Xchg, H_Clone, H_Mutate, H_Dxcg,
    H_LdiSmall, H_LdiU8, H_LdiI16, H_LdiI32, H_LdiI64, H_LdiText, H_LdiArgc, H_LdiFloat, H_LdiDouble,
    H_Call, H_CallV, H_CallB, H_Ret, H_TCall, H_MCall, H_MCallV, H_Br, H_Jmp, H_Lpxit,
    H_LdGlobal, H_LdConst, H_LdLocal, H_LdArg, H_LdChain, H_LdcGlobal, H_LdcConst, H_LdcLocal, H_LdcArg,
    H_LdcChain, H_LdNil, H_LdFalse, H_LdTrue, H_LdMember, H_LdcR, H_LdcMember,
    H_Eq, H_Ne, H_Lt, H_Ge, H_Le, H_Gt, H_EqP, H_LtP, H_LeP,
    H_Dom, H_Sz, H_Val, H_DomP, H_SzP, H_ValP, H_LdInit, H_Cp, H_Mv, H_CpP, H_MvP,
    H_Idx, H_IdxR0, H_IdxP, H_IdxPR0, H_Argv, H_ArgvR0, H_ArgvP,
    H_Neg, H_Not, H_Inc, H_Dec, H_Add, H_Sub, H_Mul, H_Div, H_NAry,
    H_LoopCond, H_LoopR0, H_LoopRange, H_LoopStep, H_LpentR0, H_LpentRange, H_LpentStep,
    H_Count
};

struct HandlerTable {
    uint8_t of[256];
};

constexpr HandlerTable MakeHandlerTable() {
    HandlerTable t = {};
    for (int op = 0; op < 256; ++op)
        t.of[op] = H_Invalid;
    t.of[0] = t.of[127] = H_Nop;
    t.of[1] = H_Pop1;
    for (int op = 2; op <= 7; ++op)
        t.of[op] = H_PopN;
    t.of[8] = H_Dup;
    t.of[9] = H_Xchg;
    t.of[10] = H_Clone;
    t.of[11] = H_Mutate;
    for (int op = 12; op <= 15; ++op)
        t.of[op] = H_Dxcg;
    for (int op = 16; op <= 23; ++op)
        t.of[op] = H_LdiSmall;
    t.of[24] = H_LdiU8;
    t.of[25] = H_LdiI16;
    t.of[26] = H_LdiI32;
    t.of[27] = H_LdiI64;
    t.of[28] = H_LdiText;
    t.of[29] = H_LdiArgc;
    t.of[30] = H_LdiFloat;
    t.of[31] = H_LdiDouble;
    for (int op = 32; op <= 39; ++op)
        t.of[op] = H_Call;
    t.of[40] = H_CallV;
    t.of[41] = t.of[57] = H_CallB;
    t.of[42] = H_Ret;
    t.of[43] = H_TCall;
    for (int op = 48; op <= 55; ++op)
        t.of[op] = H_MCall;
    t.of[56] = H_MCallV;
    t.of[58] = H_Br;
    t.of[59] = H_Jmp;
    t.of[61] = t.of[62] = t.of[63] = H_Lpxit;
    t.of[64] = H_LdGlobal;
    t.of[66] = H_LdConst;
    t.of[68] = H_LdLocal;
    t.of[70] = H_LdArg;
    t.of[65] = t.of[67] = t.of[69] = t.of[71] = H_LdChain;
    t.of[80] = H_LdcGlobal;
    t.of[82] = H_LdcConst;
    t.of[84] = H_LdcLocal;
    t.of[86] = H_LdcArg;
    t.of[81] = t.of[83] = t.of[85] = t.of[87] = H_LdcChain;
    t.of[72] = H_LdNil;
    t.of[74] = H_LdFalse;
    t.of[75] = H_LdTrue;
    for (int op = 76; op <= 79; ++op)
        t.of[op] = H_LdMember;
    for (int op = 88; op <= 91; ++op)
        t.of[op] = H_LdcR;
    for (int op = 92; op <= 95; ++op)
        t.of[op] = H_LdcMember;
    t.of[96] = H_Eq;
    t.of[97] = H_Ne;
    t.of[98] = H_Lt;
    t.of[99] = H_Ge;
    t.of[112] = H_Le;
    t.of[113] = H_Gt;
    t.of[100] = t.of[101] = H_EqP;
    t.of[102] = t.of[103] = H_LtP;
    t.of[116] = t.of[117] = H_LeP;
    t.of[104] = H_Dom;
    t.of[105] = H_Sz;
    t.of[106] = t.of[110] = H_LdInit;
    t.of[107] = H_Val;
    t.of[108] = H_DomP;
    t.of[109] = H_SzP;
    t.of[111] = H_ValP;
    t.of[114] = H_Cp;
    t.of[115] = H_Mv;
    t.of[118] = H_CpP;
    t.of[119] = H_MvP;
    t.of[120] = H_Idx;
    t.of[121] = H_IdxR0;
    t.of[122] = H_Argv;
    t.of[123] = H_ArgvR0;
    t.of[124] = H_IdxP;
    t.of[125] = H_IdxPR0;
    t.of[126] = H_ArgvP;
    for (int op = 128; op < 160; ++op) {
        const Handler unary[4] = {H_Neg, H_Not, H_Inc, H_Dec};
        t.of[op] = unary[(op - 128) >> 3];
    }
    for (int op = 160; op < 240; ++op) {
        int family = (op - 160) >> 3;
        t.of[op] = family == 0 ? H_Add : family == 1 ? H_Sub : family == 2 ? H_Mul : family == 3 ? H_Div : H_NAry;
    }
    t.of[240] = t.of[244] = H_LoopCond;
    t.of[241] = t.of[245] = H_LoopR0;
    t.of[242] = t.of[246] = H_LoopRange;
    t.of[243] = t.of[247] = H_LoopStep;
    t.of[249] = t.of[253] = H_LpentR0;
    t.of[250] = t.of[254] = H_LpentRange;
    t.of[251] = t.of[255] = H_LpentStep;
    return t;
}

constexpr HandlerTable kHandlers = MakeHandlerTable();

class Machine {
public:
    explicit Machine(DomContext& owner)
        : context(owner), stack(owner.Stack()), records(owner.CallRecords()), recordBase(records.Count()),
          untakenRecord(recordBase), savesTouched(false), loopMarks() {
        f.r[3] = 0.0;  // read as a register by ldc r3, never written
    }
    // Most runs mark no loop: their list holds no memory and its release, a call out of line, is skipped.
    ~Machine() {
        if (loopMarks.Data())
            loopMarks.~Array();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    DomValue* Run(DomCode& code, uint32_t argc);

private:
    DomValue*& Top() { return stack[stack.Count() - 1]; }
    DomValue*& Below() { return stack[stack.Count() - 2]; }
    void Pop(uint32_t n) { stack.RemoveLast(n); }
    void Push(DomValue* value) { stack.Append(value); }

    // Prologue; false when the function returns at once (no bytes, or too few arguments).
    bool Enter(DomCode* code, uint32_t argc);
    // Return with a result (null for none). True when execution goes on in a caller of this run;
    // false when out holds the run's result.
    bool Leave(DomValue* result, DomValue*& out);
    // Moves a result of size bytes out of the frame being released into the caller's frame.
    DomValue* CarryOut(DomValue* result, uint32_t size);
    // call, callv, mcall, mcallv with n arguments (after the receiver for method calls). True when
    // execution goes on; false when out holds the run's result (a callee that returned at once
    // ended this run).
    bool CallValue(uint32_t n, bool method, DomValue*& out);
    // A jump back to at was taken: a pass of a loop is over. Its temporaries are reclaimed when no
    // operand-stack entry of the running function refers to them (locals made during the pass keep
    // theirs, and the next pass starts after them).
    // The operand stack runs from data to top.
    void PassEnded(const uint8_t* at, DomValue* const* data, DomValue* const* top) {
        uint32_t count = loopMarks.Count();
        if (count > f.loopBase && loopMarks[count - 1].at == at) {
            if (context.GrewSince(loopMarks[count - 1].mark, kReclaimBytes))
                Reclaim(loopMarks[count - 1].mark, data, top);
            return;
        }
        PassEndedSlow(at, data, top);
    }
    void PassEndedSlow(const uint8_t* at, DomValue* const* data, DomValue* const* top);
    void Reclaim(DomFrameMark& mark, DomValue* const* data, DomValue* const* top);
    // Forgets the loop marks of the running function.
    void DropLoopMarks() {
        if (loopMarks.Count() != f.loopBase)
            loopMarks.RemoveLast(loopMarks.Count() - f.loopBase);
    }

    // Argument k (0-based) of the running function; nil outside 0 to argc - 1.
    DomValue* Argument(int64_t k) {
        if (k < 0 || k >= int64_t(f.argc))
            return &gDomNil;
        return stack[f.base - f.argc + uint32_t(k)];
    }
    // Argument i and local i in the stack buffer data.
    DomValue* ArgumentIn(DomValue* const* data, uint32_t i) const {
        return i < f.argc ? data[f.base - f.argc + i] : &gDomNil;
    }
    DomValue* LocalIn(DomValue* const* data, uint32_t i) const {
        DomValue* value = data[f.base + i];
        return value ? value : &gDomNil;
    }
    // Local i; nil before its initialisation.
    DomValue* Local(uint32_t i) {
        DomValue* value = stack[f.base + i];
        return value ? value : &gDomNil;
    }
    DomValue* Global(uint32_t i) {
        if (!f.module)
            return &gDomNil;
        const Array<DomValue*>& members = f.module->Members();
        return i < members.Count() ? members[i] : &gDomNil;
    }
    DomValue* Constant(uint32_t i) {
        if (!f.module)
            return &gDomNil;
        const Array<DomValue*>& constants = f.module->Constants();
        return i < constants.Count() ? constants[i] : &gDomNil;
    }
    // Applies the member chain at ip to value; ip moves past it.
    DomValue* ApplyChain(DomValue* value, const uint8_t*& ip) {
        for (uint32_t entries = 0; entries < kDomMaxChainEntries; ++entries) {
            uint32_t index;
            bool last = DomReadChainEntry(ip, index);
            value = value->MemberAt(context, index);
            if (last)
                break;
        }
        return value;
    }
    // The value of an I-format load source (64 to 71 and 80 to 87) with its chain on odd opcodes.
    DomValue* LoadSource(uint8_t op, const uint8_t*& ip) {
        uint32_t i = DomReadIndex(ip);
        DomValue* value;
        switch (op & 6) {
            case 0: value = Global(i); break;
            case 2: value = Constant(i); break;
            case 4: value = Local(i); break;
            default: value = Argument(i); break;
        }
        return (op & 1) ? ApplyChain(value, ip) : value;
    }
    // The member of an I or F member access (12 to 15, 76 to 79, 92 to 95) of obj.
    DomValue* LoadMember(uint8_t op, DomValue* obj, const uint8_t*& ip) {
        DomValue* member;
        if (DomOpcodeFormat(op) == 'I') {
            member = obj->MemberAt(context, DomReadIndex(ip));
        } else {
            const char* name = reinterpret_cast<const char*>(ip);
            ip += std::strlen(name) + 1;
            member = obj->MemberByName(context, StringView(name), f.mutate);
            f.mutate = false;
        }
        if (!member)
            member = &gDomNil;
        return (op & 1) ? ApplyChain(member, ip) : member;
    }
    // A new number in the arena (not recorded).
    DomValue* NewNumber(double x) { return new (context.Allocate(sizeof(DomNumber))) DomNumber(x); }
    // The number constant of an "ld const" at p with a one-argument add, sub, mul or div (not the
    // popping forms) right behind it, both inside the code; null otherwise. arith gets the
    // arithmetic opcode, after the position behind it.
    DomNumber* ConstantOperand(const uint8_t* p, const uint8_t* end, uint8_t& arith, const uint8_t*& after) {
        if (end - p < 3 || *p != kDomOp_LdConst)
            return nullptr;
        ++p;
        uint32_t index = *p++;
        if (index & kDomIndexWideBit) {
            if (end - p < 2)
                return nullptr;
            index = uint32_t(*p++) * 64 + (index & 0x3F);
        }
        const uint8_t next = *p;
        if (next < kDomOp_Add || next >= kDomOp_Add + 32 || (next & 7) != 1)
            return nullptr;
        DomValue* constant = Constant(index);
        if (!IsNumber(constant))
            return nullptr;
        arith = next;
        after = p + 1;
        return AsNumber(constant);
    }
    // A copy of a value in the arena; numbers are not recorded.
    DomValue* NewClone(DomValue* value) {
        return IsNumber(value) ? NewNumber(AsNumber(value)->Value()) : context.NewClone(value);
    }
    // Takes the depths of the context's save stacks before this run first pushes or pops them.
    // Nothing else changes them while the run goes on (runs nested in it leave them as they found
    // them), so a run that never touches them has nothing to cut when it ends.
    void TouchSaves() {
        if (!savesTouched) {
            context.SaveStackDepths(entryDepths);
            savesTouched = true;
        }
        TakeRecordDepths();
    }
    // A call record gets the save-stack depths of its call only when they are about to change
    // (a push or pop here, or anything that may run another script on the context): until then
    // the depths now are the depths then, and most calls return without ever taking them.
    void TakeRecordDepths() {
        if (untakenRecord != records.Count())
            TakeRecordDepthsSlow();
    }
    void TakeRecordDepthsSlow() {
        for (uint32_t i = untakenRecord; i < records.Count(); ++i)
            context.SaveStackDepths(records[i].saveDepths);
        untakenRecord = records.Count();
    }
    // The caller's record at index k is being left: its save stacks are cut back to the depths of
    // the call, which only a record with depths taken can differ from.
    void CutToRecord(uint32_t k) {
        if (k < untakenRecord) {
            context.CutSaveStacks(records[k].saveDepths);
            untakenRecord = k;
        }
    }
    // The running function becomes a caller that goes on at ip: its registers are kept in a new
    // record, filled in place (a record built aside and copied in costs a second pass over it).
    DOM_HOT void PushCallRecord(const uint8_t* ip, const uint8_t* end) {
        records.Resize(records.Count() + 1);
        DomCallRecord& record = records.Last();
        record.code = f.code;
        record.ip = ip;
        record.codeEnd = end;
        record.r0 = f.r[0];
        record.r1 = f.r[1];
        record.r2 = f.r[2];
        record.argc = f.argc;
        record.stackBase = f.base;
        record.argumentBase = f.argumentBase;
        record.loopMarkDepth = f.loopBase;
        record.codeStart = f.start;
        record.locals = f.locals;
    }
    // Execution goes on in the caller of the last record: its registers come back and the record
    // is dropped.
    DOM_HOT void ResumeCaller() {
        const DomCallRecord& caller = records.Last();
        f.code = caller.code;
        f.module = caller.code->module;
        f.argc = caller.argc;
        f.base = caller.stackBase;
        const uint32_t params = caller.code->parameterCount;
        f.params = params;
        f.locals = caller.locals;
        f.framed = (params | caller.locals) != 0;
        f.start = caller.codeStart;
        f.ip = caller.ip;
        f.end = caller.codeEnd;
        f.argumentBase = caller.argumentBase;
        f.loopBase = caller.loopMarkDepth;
        f.r[0] = caller.r0;
        f.r[1] = caller.r1;
        f.r[2] = caller.r2;
        records.RemoveLast(1);
    }
    // Restores r2 when stepped, then r1 when ranged, then r0.
    void RestoreRegisters(uint32_t named) {
        TouchSaves();
        if (named >= 3)
            f.r[2] = context.PopRegister(2);
        if (named >= 2)
            f.r[1] = context.PopRegister(1);
        f.r[0] = context.PopRegister(0);
    }

    DomContext& context;
    Array<DomValue*>& stack;
    Array<DomCallRecord>& records;
    uint32_t recordBase;        // call records below belong to runs further out
    uint32_t untakenRecord;     // records from here up hold no save-stack depths yet
    bool savesTouched;          // entryDepths holds the depths this run found
    uint32_t entryDepths[4];
    union {
        Array<LoopMark> loopMarks;  // destroyed by ~Machine, only when it took memory
    };
    Registers f;
};

void Machine::PassEndedSlow(const uint8_t* at, DomValue* const* data, DomValue* const* top) {
    uint32_t i = loopMarks.Count();
    while (i > f.loopBase && loopMarks[i - 1].at != at)
        --i;
    if (i == f.loopBase) {  // the first pass of this loop is over: later passes start here
        LoopMark mark = {at, context.Mark()};
        loopMarks.Append(mark);
        return;
    }
    loopMarks.RemoveLast(loopMarks.Count() - i);  // loops that ran inside the pass have ended
    if (context.GrewSince(loopMarks[i - 1].mark, kReclaimBytes))
        Reclaim(loopMarks[i - 1].mark, data, top);
}

void Machine::Reclaim(DomFrameMark& mark, DomValue* const* data, DomValue* const* top) {
    // Only the running function's locals and temporaries can hold values made since the mark:
    // everything below them is older, and containers keep copies.
    for (DomValue* const* entry = data + f.base; entry < top; ++entry) {
        if (*entry && context.TakenSince(mark, *entry)) {
            mark = context.Mark();  // kept alive; the next passes start after it
            return;
        }
    }
    context.ReleaseTo(mark);
}

DOM_HOT bool Machine::Enter(DomCode* code, uint32_t argc) {
    f.code = code;
    f.module = code->module;
    f.argc = argc;
    // Tests below read these locals, not the fields just written: a wide load over two narrow
    // stores still in flight would stall the processor on every call.
    const uint32_t params = code->parameterCount;
    const uint32_t members = code->locals.Members().Count();
    const uint32_t locals = members > params ? members - params : 0;
    f.params = params;
    f.locals = locals;
    f.framed = (locals | params) != 0;
    f.base = stack.Count();
    if (locals)
        stack.AppendRepeated(locals, nullptr);
    if (f.framed)
        context.PushFrameMark();
    f.r[0] = f.r[1] = f.r[2] = 0.0;
    f.mutate = false;
    f.argumentBase = 0;
    f.loopBase = loopMarks.Count();
    // A closed entry of the module's code pool, read in place; anything else as the code says.
    // A function that is not entered is left at once, and its start and end are never read.
    uint32_t size;
    const uint8_t* start;
    const uint32_t index = uint32_t(code->functionIndex);  // -1 lies beyond every pool
    if (f.module && index < f.module->Code().EntryCount()) {
        const BlobPool& pool = f.module->Code();
        const uint32_t* span = pool.Spans().Data() + 2 * index;  // start, then length
        size = span[1];
        start = pool.Bytes().Data() + span[0];
    } else {
        start = code->CodeStart();
        size = code->CodeSize();
    }
    f.start = start;
    f.ip = start;
    f.end = start + size;
    return size != 0 && start && argc >= params;
}

DomValue* Machine::CarryOut(DomValue* result, uint32_t size) {
    if (IsNumber(result)) {
        double x = AsNumber(result)->Value();
        context.ReleaseFrame();
        return NewNumber(x);
    }
    void* scratch = size > kDomResultScratchSize ? DomHeapAllocate(size) : context.ResultScratch();
    DomValue* held = result->MoveInto(scratch);
    context.ReleaseFrame();
    DomValue* carried = &gDomNil;
    if (held) {
        carried = held->MoveInto(context.Allocate(size));
        context.RecordValue(carried);
        held->Destroy(0);
    }
    if (scratch != context.ResultScratch())
        DomHeapFree(scratch);
    return carried;
}

DOM_HOT bool Machine::Leave(DomValue* result, DomValue*& out) {
    DropLoopMarks();
    // Cut back to the base: the locals, and temporaries a return inside an expression left above them.
    Pop(stack.Count() - f.base);
    if (f.framed) {
        if (!result) {
            context.ReleaseAndPopFrame();
        } else {
            uint32_t size = IsNumber(result) ? uint32_t(sizeof(DomNumber)) : result->ByteSize();
            if (size != 0)  // a result that cannot be copied keeps the frame's values alive instead
                result = CarryOut(result, size);
            context.PopFrameMark();
        }
    }
    if (!result)
        result = &gDomNil;
    if (records.Count() == recordBase) {
        if (savesTouched)
            context.CutSaveStacks(entryDepths);
        out = result;
        return false;
    }
    stack[stack.Count() - f.argc - 1] = result;
    Pop(f.argc);
    CutToRecord(records.Count() - 1);
    ResumeCaller();
    return true;
}

DOM_HOT bool Machine::CallValue(uint32_t n, bool method, DomValue*& out) {
    uint32_t argc = method ? n + 1 : n;
    uint32_t calleeSlot = stack.Count() - argc - 1;
    DomValue* callee = stack[calleeSlot];
    bool isFunction = IsClass(*callee, typeid(DomFunction));
    if (!isFunction) {
        TakeRecordDepths();  // a value other than a plain function may run script on this context
        callee = callee->ValueOf();
        isFunction = callee->Domain() == DOM_FUNCTION;
    }
    if (isFunction) {
        PushCallRecord(f.ip, f.end);
        if (!Enter(&static_cast<DomFunction*>(callee)->code, argc))
            return Leave(nullptr, out);
        return true;
    }
    DomValue* result = method ? callee->CallMethod(context, argc) : callee->Call(context, argc);
    stack[calleeSlot] = result ? result : &gDomNil;
    Pop(argc);
    return true;
}

DomValue* Machine::Run(DomCode& code, uint32_t argc) {
    DomValue* out = nullptr;
    if (!Enter(&code, argc) && !Leave(nullptr, out))
        return out;

    // The instruction pointer and the code end, in locals; f holds them only around calls and returns.
    const uint8_t* ip = f.ip;
    const uint8_t* end = f.end;
    double* const r = f.r;
    uint8_t op = 0;
    uint32_t m = 0;
    uint32_t passesToCheck = 1;
    // The operand stack, in locals as well: its entries, one past the top, the end of its buffer.
    // The context's stack count is brought up to date before anything that may use the stack.
    DomValue** data;
    DomValue** sp;
    DomValue** limit;

#define STACK_OUT() stack.Resize(uint32_t(sp - data))
#define STACK_IN() (data = stack.Data(), sp = data + stack.Count(), limit = data + stack.Capacity())
#define StackCountNow() uint32_t(sp - data)
#define PUSH(value)                                 \
    do {                                            \
        DomValue* pushed_ = (value);                \
        if (sp == limit) {                          \
            STACK_OUT();                            \
            stack.Reserve(stack.Count() + 1);       \
            STACK_IN();                             \
        }                                           \
        *sp++ = pushed_;                            \
    } while (0)
#define POP(n)                                                          \
    do {                                                                \
        ptrdiff_t popped_ = ptrdiff_t(n);                               \
        sp = sp - data > popped_ ? sp - popped_ : data;                 \
    } while (0)
// A step that may use the context's operand stack.
#define WITH_STACK(step) (STACK_OUT(), TakeRecordDepths(), (step), STACK_IN())
#define SAVE_REGISTERS() (f.ip = ip, STACK_OUT())
#define LOAD_REGISTERS() (ip = f.ip, end = f.end, STACK_IN())
// A return or call that may switch functions: registers out, the step, registers back in.
#define SWITCHING(step)            \
    do {                           \
        SAVE_REGISTERS();          \
        if (!(step))               \
            return out;            \
        LOAD_REGISTERS();          \
    } while (0)
    STACK_IN();
#define COUNT() ((op & 3) ? uint32_t(op & 3) : uint32_t(*ip++))
// Jumps by the displacement after the opcode; a jump back ends a loop pass.
#define JUMP_BACK_OR_ON()                                   \
    do {                                                    \
        const uint8_t* from_ = ip - 1;                      \
        ip = from_ + ReadInt16(ip);                         \
        if (ip <= from_ && --passesToCheck == 0) {          \
            passesToCheck = kPassesPerCheck;                \
            PassEnded(from_, data, sp);                     \
        }                                                   \
    } while (0)
// Jumps forward by the displacement after the opcode.
#define JUMP_ON() (ip = ip - 1 + ReadInt16(ip))
// Argument(i) and Local(i) read through the loop's own copy of the stack's buffer.
#define ArgumentAt(i) ArgumentIn(data, (i))
#define LocalAt(i) LocalIn(data, (i))

#if DOM_COMPUTED_GOTO
#define HANDLER(name) L_##name:
#define NEXT()                                  \
    do {                                        \
        if (ip >= end)                          \
            goto L_OffEnd;                      \
        op = *ip++;                             \
        goto* direct[op];                       \
    } while (0)
// NEXT where ip is known to lie before the end (behind a jump back).
#define NEXT_INSIDE()                           \
    do {                                        \
        op = *ip++;                             \
        goto* direct[op];                       \
    } while (0)
    static void* const labels[H_Count] = {
        &&L_H_Invalid, &&L_H_Nop, &&L_H_Pop1, &&L_H_PopN, &&L_H_Dup, &&L_H_Xchg, &&L_H_Clone, &&L_H_Mutate,
        &&L_H_Dxcg, &&L_H_LdiSmall, &&L_H_LdiU8, &&L_H_LdiI16, &&L_H_LdiI32, &&L_H_LdiI64, &&L_H_LdiText,
        &&L_H_LdiArgc, &&L_H_LdiFloat, &&L_H_LdiDouble, &&L_H_Call, &&L_H_CallV, &&L_H_CallB, &&L_H_Ret,
        &&L_H_TCall, &&L_H_MCall, &&L_H_MCallV, &&L_H_Br, &&L_H_Jmp, &&L_H_Lpxit, &&L_H_LdGlobal,
        &&L_H_LdConst, &&L_H_LdLocal, &&L_H_LdArg, &&L_H_LdChain, &&L_H_LdcGlobal, &&L_H_LdcConst,
        &&L_H_LdcLocal, &&L_H_LdcArg, &&L_H_LdcChain, &&L_H_LdNil, &&L_H_LdFalse, &&L_H_LdTrue,
        &&L_H_LdMember, &&L_H_LdcR, &&L_H_LdcMember, &&L_H_Eq, &&L_H_Ne, &&L_H_Lt, &&L_H_Ge, &&L_H_Le,
        &&L_H_Gt, &&L_H_EqP, &&L_H_LtP, &&L_H_LeP, &&L_H_Dom, &&L_H_Sz, &&L_H_Val, &&L_H_DomP, &&L_H_SzP,
        &&L_H_ValP, &&L_H_LdInit, &&L_H_Cp, &&L_H_Mv, &&L_H_CpP, &&L_H_MvP, &&L_H_Idx, &&L_H_IdxR0,
        &&L_H_IdxP, &&L_H_IdxPR0, &&L_H_Argv, &&L_H_ArgvR0, &&L_H_ArgvP, &&L_H_Neg, &&L_H_Not, &&L_H_Inc,
        &&L_H_Dec, &&L_H_Add, &&L_H_Sub, &&L_H_Mul, &&L_H_Div, &&L_H_NAry, &&L_H_LoopCond, &&L_H_LoopR0,
        &&L_H_LoopRange, &&L_H_LoopStep, &&L_H_LpentR0, &&L_H_LpentRange, &&L_H_LpentStep};
    // Opcode to handler address in one step.
    struct DirectTable {
        void* at[256];
        explicit DirectTable(void* const* handlers) {
            for (int i = 0; i < 256; ++i)
                at[i] = handlers[kHandlers.of[i]];
        }
    };
    static const DirectTable directTable(labels);
    void* const* const direct = directTable.at;
    NEXT();
#else
#define HANDLER(name) case name:
#define NEXT() goto L_Dispatch
#define NEXT_INSIDE() goto L_Dispatch
L_Dispatch:
    if (ip >= end)
        goto L_OffEnd;
    op = *ip++;
    switch (Handler(kHandlers.of[op])) {
#endif

    HANDLER(H_Nop)
        NEXT();
    HANDLER(H_Pop1)
        POP(1);
        NEXT();
    HANDLER(H_PopN)
        POP(op);
        NEXT();
    HANDLER(H_Dup)
        PUSH(sp[-1]);
        NEXT();
    HANDLER(H_Xchg) {
        DomValue* top = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        NEXT();
    }
    HANDLER(H_Clone) {
        DomValue* top = sp[-1];
        POP(1);
        PUSH(NewClone(top));
        NEXT();
    }
    HANDLER(H_Mutate)
        f.mutate = true;
        NEXT();
    HANDLER(H_Dxcg) {  // the member goes below its object: a method call's layout
        DomValue* obj = sp[-1];
        DomValue* member;
        WITH_STACK(member = LoadMember(op, obj, ip));
        sp[-1] = member;
        PUSH(obj);
        NEXT();
    }
    HANDLER(H_LdiSmall)
        PUSH(NewNumber(double(op & 7)));
        NEXT();
    HANDLER(H_LdiU8)
        PUSH(NewNumber(double(*ip++)));
        NEXT();
    HANDLER(H_LdiI16)
        PUSH(NewNumber(double(ReadInt16(ip))));
        ip += 2;
        NEXT();
    HANDLER(H_LdiI32)
        PUSH(NewNumber(double(ReadInt32(ip))));
        ip += 4;
        NEXT();
    HANDLER(H_LdiI64)
        PUSH(NewNumber(double(int64_t(ReadUInt64(ip)))));
        ip += 8;
        NEXT();
    HANDLER(H_LdiText) {
        const char* text = reinterpret_cast<const char*>(ip);
        uint32_t length;
        WITH_STACK(length = context.PushString(StringView(text)));
        ip += length + 1;
        NEXT();
    }
    HANDLER(H_LdiArgc)
        PUSH(NewNumber(double(f.argc)));
        NEXT();
    HANDLER(H_LdiFloat) {
        uint32_t bits = uint32_t(ReadInt32(ip));
        float x;
        std::memcpy(&x, &bits, sizeof x);
        PUSH(NewNumber(double(x)));
        ip += 4;
        NEXT();
    }
    HANDLER(H_LdiDouble) {
        uint64_t bits = ReadUInt64(ip);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        PUSH(NewNumber(x));
        ip += 8;
        NEXT();
    }
    HANDLER(H_Call) {
        // A plain function whose code is a closed entry of its module's pool and that gets its
        // parameters is entered here, with the stack and registers kept in the loop's locals: the
        // steps of CallValue and Enter for that case. Every other callee goes through them.
        const uint32_t n = op & 7;
        DomValue* const callee = sp - data > ptrdiff_t(n) ? sp[-ptrdiff_t(n) - 1] : nullptr;
        if (callee && IsClass(*callee, typeid(DomFunction))) {
            DomCode* const code = &static_cast<DomFunction*>(callee)->code;
            DomModule* const module = code->module;
            const uint32_t index = uint32_t(code->functionIndex);  // -1 lies beyond every pool
            const uint32_t params = code->parameterCount;
            if (module && index < module->Code().EntryCount() && n >= params) {
                const BlobPool& pool = module->Code();
                const uint32_t* span = pool.Spans().Data() + 2 * index;  // start, then length
                const uint32_t size = span[1];
                if (size != 0) {
                    PushCallRecord(ip, end);
                    const uint32_t members = code->locals.Members().Count();
                    const uint32_t locals = members > params ? members - params : 0;
                    f.code = code;
                    f.module = module;
                    f.argc = n;
                    f.params = params;
                    f.locals = locals;
                    f.framed = (locals | params) != 0;
                    f.base = StackCountNow();
                    if (locals) {
                        if (uint32_t(limit - sp) < locals) {
                            STACK_OUT();
                            stack.Reserve(stack.Count() + locals);
                            STACK_IN();
                        }
                        for (uint32_t i = 0; i < locals; ++i)
                            *sp++ = nullptr;
                    }
                    if (f.framed)
                        context.PushFrameMark();
                    r[0] = r[1] = r[2] = 0.0;
                    f.mutate = false;
                    f.argumentBase = 0;
                    f.loopBase = loopMarks.Count();
                    ip = pool.Bytes().Data() + span[0];
                    f.start = ip;
                    end = ip + size;
                    f.end = end;
                    NEXT();
                }
            }
        }
        SWITCHING(CallValue(n, false, out));
        NEXT();
    }
    HANDLER(H_MCall)
        SWITCHING(CallValue(op & 7, true, out));
        NEXT();
    HANDLER(H_CallV)
    HANDLER(H_MCallV) {
        uint32_t n = StackCountNow() - f.argumentBase;
        TouchSaves();
        f.argumentBase = context.PopArgumentBase();
        SWITCHING(CallValue(n, op == kDomOp_MCallV, out));
        NEXT();
    }
    HANDLER(H_CallB)
        TouchSaves();
        context.PushArgumentBase(f.argumentBase);
        f.argumentBase = StackCountNow();
        NEXT();
    HANDLER(H_Ret)
    L_Return: {
        DomValue* result = sp[-1];
        POP(1);
        // A number returned to a caller in this run, from a stack that still holds the function's
        // arguments and callee: the steps of Leave for that case, in the loop's locals.
        const uint32_t callers = records.Count();
        if (callers != recordBase && IsNumber(result) && StackCountNow() >= f.base && f.base > f.argc &&
            (!f.framed || context.FrameCount() != 0)) {
            DropLoopMarks();
            if (f.framed) {
                const double x = AsNumber(result)->Value();
                context.ReleaseFrame();
                result = NewNumber(x);
                context.PopFrameMark();
            }
            const uint32_t slot = f.base - f.argc - 1;
            data[slot] = result;
            sp = data + slot + 1;
            CutToRecord(callers - 1);
            ResumeCaller();
            ip = f.ip;
            end = f.end;
            NEXT();
        }
        SWITCHING(Leave(result, out));
        NEXT();
    }
    HANDLER(H_TCall) {
        uint32_t first = f.base - f.argc;
        uint32_t from = StackCountNow() - f.params;
        for (uint32_t k = 0; k < f.params; ++k)
            data[first + k] = data[from + k];
        POP(f.params);
        DropLoopMarks();
        ip = f.start;
        r[0] = r[1] = r[2] = 0.0;
        f.mutate = false;
        f.argumentBase = 0;
        NEXT();
    }
    HANDLER(H_Br) {
        bool condition = TruthOf(sp[-1]);
        POP(1);
        if (!condition)
            JUMP_BACK_OR_ON();
        else
            ip += 2;
        NEXT();
    }
    HANDLER(H_Jmp)
        JUMP_BACK_OR_ON();
        NEXT();
    HANDLER(H_Lpxit)
        RestoreRegisters(uint32_t(op - kDomOp_LpxitR0 + 1));
        NEXT();
// A loaded number (or var holding one) that a loop register is combined into at once by a
// one-argument add, sub, mul or div, as s += i in a counted loop: the three steps in one, without
// the register's number that the operator would drop; the plain operator leaves the value pushed.
#define LOAD_WITH_REGISTER_STEP(value)                                                        \
    if (end - ip >= 2 && (ip[0] & ~3) == kDomOp_LdcR) {                                       \
        const uint8_t next = ip[1];                                                           \
        DomValue* t = (value);                                                                \
        if (next >= kDomOp_Add && next < kDomOp_Div + 8 && (next & 3) == 1 &&                 \
            (IsNumber(t) || (IsVar(t) && IsNumber(t = static_cast<DomVar*>(t)->Box())))) {    \
            const double x = AsNumber(t)->Value(), y = r[ip[0] & 3];                          \
            AsNumber(t)->SetValue(RegisterStep(next, x, y));                                  \
            ip += 2;                                                                          \
            if (!(next & 4))                                                                  \
                PUSH(value);                                                                  \
            NEXT();                                                                           \
        }                                                                                     \
    }
    HANDLER(H_LdGlobal) {
        DomValue* value = Global(DomReadIndex(ip));
        LOAD_WITH_REGISTER_STEP(value)
        PUSH(value);
        NEXT();
    }
    HANDLER(H_LdConst)
        PUSH(Constant(DomReadIndex(ip)));
        NEXT();
    HANDLER(H_LdLocal) {
        DomValue* value = LocalAt(DomReadIndex(ip));
        LOAD_WITH_REGISTER_STEP(value)
        PUSH(value);
        NEXT();
    }
#undef LOAD_WITH_REGISTER_STEP
    HANDLER(H_LdArg) {
        DomValue* value = ArgumentAt(DomReadIndex(ip));
        // A number argument compared with a number constant or small integer, as in n < 2: the
        // comparison is made here, without the operands on the stack, and a br right behind
        // takes the result at once.
        if (end - ip >= 2 && IsNumber(value)) {
            double y;
            const uint8_t* cmp = ip + 1;
            bool numberOperand = true;
            if ((*ip & ~7) == kDomOp_LdiSmall) {
                y = double(*ip & 7);
            } else if (*ip == kDomOp_LdConst && !(ip[1] & kDomIndexWideBit) && end - ip >= 3 &&
                       IsNumber(Constant(ip[1]))) {
                y = AsNumber(Constant(ip[1]))->Value();
                ++cmp;
            } else {
                numberOperand = false;
            }
            int result;
            if (numberOperand && (result = NumberComparison(*cmp, AsNumber(value)->Value(), y)) >= 0) {
                if (end - cmp >= 4 && cmp[1] == kDomOp_Br) {
                    ip = cmp + 2;
                    if (!result)
                        JUMP_BACK_OR_ON();
                    else
                        ip += 2;
                    NEXT();
                }
                ip = cmp + 1;
                PUSH(DomBoolValue(result != 0));
                NEXT();
            }
        }
        PUSH(value);
        // An argument combined with a constant: the constant's load goes along.
        if (end - ip >= 2 && *ip == kDomOp_LdConst && !(ip[1] & kDomIndexWideBit)) {
            PUSH(Constant(ip[1]));
            ip += 2;
        }
        NEXT();
    }
    HANDLER(H_LdChain) {
        DomValue* value;
        WITH_STACK(value = LoadSource(op, ip));
        PUSH(value);
        NEXT();
    }
    HANDLER(H_LdcGlobal)
        PUSH(NewClone(Global(DomReadIndex(ip))));
        NEXT();
    HANDLER(H_LdcConst)
        PUSH(NewClone(Constant(DomReadIndex(ip))));
        NEXT();
    HANDLER(H_LdcLocal)
        PUSH(NewClone(LocalAt(DomReadIndex(ip))));
        NEXT();
    HANDLER(H_LdcArg) {
        DomValue* value = ArgumentAt(DomReadIndex(ip));
        // A number argument returned as a copy: a framed return copies a number result out of
        // the frame anyway, so the argument goes as it is.
        if (ip < end && *ip == kDomOp_Ret && f.framed && IsNumber(value)) {
            ++ip;
            PUSH(value);
            goto L_Return;
        }
        // A copy of a number argument that a number constant is added to (or taken from, ...) at
        // once, as in f(n - 1): one step with the copy's result, two dispatches fewer.
        uint8_t arith;
        const uint8_t* after;
        DomNumber* constant;
        if (IsNumber(value) && (constant = ConstantOperand(ip, end, arith, after))) {
            const double x = AsNumber(value)->Value(), y = constant->Value();
            double result;
            switch ((arith - kDomOp_Add) >> 3) {
                case 0: result = x + y; break;
                case 1: result = x - y; break;
                case 2: result = y * x; break;
                default: result = x / y; break;
            }
            ip = after;
            PUSH(NewNumber(result));
            NEXT();
        }
        // A copy stepped at once, as in f(n - 1) written with dec: the stepped copy in one go.
        if (ip < end && IsNumber(value) && (*ip & 3) != 0 &&
            ((*ip & ~3) == kDomOp_Inc || (*ip & ~3) == kDomOp_Dec)) {
            const double x = AsNumber(value)->Value(), count = double(*ip & 3);
            PUSH(NewNumber((*ip & ~3) == kDomOp_Inc ? x + count : x - count));
            ++ip;
            NEXT();
        }
        PUSH(NewClone(value));
        NEXT();
    }
    HANDLER(H_LdcChain) {
        DomValue* value;
        WITH_STACK(value = LoadSource(op, ip));
        PUSH(NewClone(value));
        NEXT();
    }
    HANDLER(H_LdNil)
        PUSH(&gDomNil);
        NEXT();
    HANDLER(H_LdFalse)
        PUSH(&gDomFalse);
        NEXT();
    HANDLER(H_LdTrue)
        PUSH(&gDomTrue);
        NEXT();
    HANDLER(H_LdMember) {
        DomValue* member;
        WITH_STACK(member = LoadMember(op, sp[-1], ip));
        sp[-1] = member;
        NEXT();
    }
    HANDLER(H_LdcR) {
        const double y = r[op & 3];
        // A register combined at once into the number below it by a one-argument add, sub, mul or
        // div (s += i in a counted loop) goes as one step: the new number the ldc would push is
        // dropped by the operator right away, so it is not made. Anything else goes as the steps.
        if (ip < end && sp > data) {
            const uint8_t next = *ip;
            DomValue* t = sp[-1];
            if (next >= kDomOp_Add && next < kDomOp_Div + 8 && (next & 3) == 1 &&
                (IsNumber(t) || (IsVar(t) && IsNumber(t = static_cast<DomVar*>(t)->Box())))) {
                AsNumber(t)->SetValue(RegisterStep(next, AsNumber(t)->Value(), y));
                ++ip;
                if (next & 4)
                    --sp;
                NEXT();
            }
        }
        PUSH(NewNumber(y));
        NEXT();
    }
    HANDLER(H_LdcMember) {
        DomValue* member;
        WITH_STACK(member = LoadMember(op, sp[-1], ip));
        sp[-1] = NewClone(member);
        NEXT();
    }

// A comparison with a number on the left is made here; any other goes to the value. A br right
// behind takes the result at once.
#define COMPARE(numberTest, valueTest)                                                  \
    {                                                                                   \
        DomValue* a = sp[-2];                                                          \
        DomValue* b = sp[-1];                                                            \
        bool r;                                                                         \
        if (IsNumber(a)) {                                                              \
            double x = AsNumber(a)->Value(), y = NumberOf(b);                           \
            r = (numberTest);                                                           \
        } else {                                                                        \
            r = (valueTest);                                                            \
        }                                                                               \
        if (ip < end && *ip == kDomOp_Br) { /* the br that tests it, without the bool */ \
            POP(2);                                                                     \
            ++ip;                                                                       \
            if (!r)                                                                     \
                JUMP_BACK_OR_ON();                                                      \
            else                                                                        \
                ip += 2;                                                                \
            NEXT();                                                                     \
        }                                                                               \
        sp[-2] = DomBoolValue(r);                                                      \
        POP(1);                                                                         \
        NEXT();                                                                         \
    }
    HANDLER(H_Eq) COMPARE(x == y, a->Equals(b))
    HANDLER(H_Ne) COMPARE(!(x == y), !a->Equals(b))
    HANDLER(H_Lt) COMPARE(x < y, a->Less(b))
    HANDLER(H_Ge) COMPARE(!(x < y), !a->Less(b))
    HANDLER(H_Le) COMPARE(x <= y, a->LessEqual(b))
    HANDLER(H_Gt) COMPARE(!(x <= y), !a->LessEqual(b))
#undef COMPARE
    HANDLER(H_EqP)
        sp[-2]->Equals(sp[-1]);
        POP(2);
        NEXT();
    HANDLER(H_LtP)
        sp[-2]->Less(sp[-1]);
        POP(2);
        NEXT();
    HANDLER(H_LeP)
        sp[-2]->LessEqual(sp[-1]);
        POP(2);
        NEXT();
    HANDLER(H_Dom)
        sp[-1] = sp[-1]->Domain();
        NEXT();
    HANDLER(H_Sz)
        sp[-1] = NewNumber(double(sp[-1]->Size()));
        NEXT();
    HANDLER(H_Val)
        sp[-1] = sp[-1]->ValueOf();
        NEXT();
    HANDLER(H_DomP)
        sp[-1]->Domain();
        POP(1);
        NEXT();
    HANDLER(H_SzP)
        sp[-1]->Size();
        POP(1);
        NEXT();
    HANDLER(H_ValP)
        sp[-1]->ValueOf();
        POP(1);
        NEXT();
    HANDLER(H_LdInit) {
        uint32_t i = DomReadIndex(ip);
        DomValue* initial = f.code->locals.Members()[f.params + i];
        DomValue*& local = data[f.base + i];
        if (!local)
            local = context.NewClone(initial);
        else if (IsNumber(local) && IsNumber(initial))
            AsNumber(local)->SetValue(AsNumber(initial)->Value());
        else
            local->Assign(initial);
        if (op == kDomOp_LdInit)
            PUSH(data[f.base + i]);
        NEXT();
    }
    HANDLER(H_Cp)
    HANDLER(H_CpP) {
        DomValue* a = sp[-2];
        DomValue* b = sp[-1];
        if (IsNumber(a))
            AsNumber(a)->SetValue(NumberOf(b));
        else
            a->Assign(b);
        POP(op == kDomOp_Cp ? 1 : 2);
        NEXT();
    }
    HANDLER(H_Mv)
        sp[-2]->MoveAssign(sp[-1]);
        POP(1);
        NEXT();
    HANDLER(H_MvP)
        sp[-2]->MoveAssign(sp[-1]);
        POP(2);
        NEXT();
    HANDLER(H_Idx) {
        DomValue* element;
        WITH_STACK(element = sp[-2]->IndexByValue(context, sp[-1], f.mutate));
        sp[-2] = element;
        POP(1);
        f.mutate = false;
        NEXT();
    }
    HANDLER(H_IdxR0) {
        DomValue* element;
        WITH_STACK(element = sp[-1]->Index(context, IndexOf(r[0]), f.mutate));
        sp[-1] = element;
        f.mutate = false;
        NEXT();
    }
    HANDLER(H_IdxP)
        WITH_STACK(sp[-2]->IndexByValue(context, sp[-1], f.mutate));
        POP(2);
        f.mutate = false;
        NEXT();
    HANDLER(H_IdxPR0)
        WITH_STACK(sp[-1]->Index(context, IndexOf(r[0]), f.mutate));
        POP(1);
        f.mutate = false;
        NEXT();
    HANDLER(H_Argv)
        sp[-1] = Argument(DomTruncate(sp[-1]->ToNumber()) - 1);
        NEXT();
    HANDLER(H_ArgvR0)
        PUSH(Argument(DomTruncate(r[0]) - 1));
        NEXT();
    HANDLER(H_ArgvP)
        sp[-1]->ToNumber();
        POP(1);
        NEXT();
    HANDLER(H_Neg)
        m = COUNT();
        sp[-1]->Negate(m);
        if (op & 4)
            POP(1);
        NEXT();
    HANDLER(H_Not)
        m = COUNT();
        sp[-1]->Not(m);
        if (op & 4)
            POP(1);
        NEXT();
    HANDLER(H_Inc) {
        m = COUNT();
        DomValue* v = sp[-1];
        if (IsNumber(v))
            AsNumber(v)->SetValue(AsNumber(v)->Value() + double(m));
        else
            v->Increment(m);
        if (op & 4)
            POP(1);
        NEXT();
    }
    HANDLER(H_Dec) {
        m = COUNT();
        DomValue* v = sp[-1];
        if (IsNumber(v))
            AsNumber(v)->SetValue(AsNumber(v)->Value() - double(m));
        else
            v->Decrement(m);
        if (op & 4)
            POP(1);
        NEXT();
    }

// The four arithmetic families: a number target computes here, each argument read as the
// value's own operation reads it (the target itself may be one of the arguments).
#define ARITHMETIC(step, virtualCall)                                                   \
    {                                                                                   \
        if ((op & 3) == 1 && IsNumber(sp[-1])) {                                        \
            DomValue* t = sp[-2]; /* a number, or a var holding one, which it would ask */ \
            if (IsNumber(t) || (IsVar(t) && IsNumber(t = static_cast<DomVar*>(t)->Box()))) { \
                double x = AsNumber(t)->Value(), y = AsNumber(sp[-1])->Value();         \
                AsNumber(t)->SetValue(step);                                            \
                sp -= (op & 4) ? 2 : 1;                                                 \
                NEXT();                                                                 \
            }                                                                           \
        }                                                                               \
        m = COUNT();                                                                    \
        uint32_t first = StackCountNow() - m;                                             \
        DomValue* target = data[first - 1];                                             \
        DomValue* const* args = data + first;                                   \
        if (IsVar(target) && IsNumber(static_cast<DomVar*>(target)->Box()))             \
            target = static_cast<DomVar*>(target)->Box(); /* where the var sends it */  \
        if (IsNumber(target)) {                                                         \
            DomNumber* t = AsNumber(target);                                            \
            for (uint32_t i = 0; i < m; ++i) {                                          \
                double x = t->Value(), y = NumberOf(args[i]);                           \
                t->SetValue(step);                                                      \
            }                                                                           \
        } else {                                                                        \
            target->virtualCall(args, m);                                               \
        }                                                                               \
        POP((op & 4) ? m + 1 : m);                                                      \
        NEXT();                                                                         \
    }
    HANDLER(H_Add) ARITHMETIC(x + y, Plus)
    HANDLER(H_Sub) ARITHMETIC(x - y, Subtract)
    HANDLER(H_Mul) ARITHMETIC(y * x, Multiply)
    HANDLER(H_Div) ARITHMETIC(x / y, Divide)
#undef ARITHMETIC
    HANDLER(H_NAry) {
        m = COUNT();
        uint32_t first = StackCountNow() - m;
        DomValue* target = data[first - 1];
        DomValue* const* args = data + first;
        switch ((op - kDomOp_Add) >> 3) {
            case 4: target->StreamLeft(args, m); break;
            case 5: target->StreamRight(args, m); break;
            case 6: target->Or(args, m); break;
            case 7: target->Xor(args, m); break;
            case 8: target->And(args, m); break;
            default: target->Cat(args, m); break;
        }
        POP((op & 4) ? m + 1 : m);
        NEXT();
    }
    HANDLER(H_LoopCond) {
        bool goOn = TruthOf(sp[-1]);
        POP(1);
        if (!goOn) {
            ip += 2;
            NEXT();
        }
        if (op == kDomOp_LoopP)
            POP(1);
        JUMP_BACK_OR_ON();
        NEXT();
    }
// Closing a counted loop: on to the next pass, or past the displacement when it is over.
#define CLOSE_LOOP(goOn)                                          \
    {                                                             \
        if (!(goOn)) {                                            \
            ip += 2;                                              \
            NEXT();                                               \
        }                                                         \
        if (op & 4)                                               \
            POP(1);                                               \
        const uint8_t* from_ = ip - 1;                            \
        ip = from_ + ReadInt16(ip);                               \
        if (ip <= from_) { /* a pass is over; ip is before the end */ \
            if (--passesToCheck == 0) {                           \
                passesToCheck = kPassesPerCheck;                  \
                PassEnded(from_, data, sp);                       \
            }                                                     \
            NEXT_INSIDE();                                        \
        }                                                         \
        NEXT();                                                   \
    }
    HANDLER(H_LoopR0)
        r[0] -= 1.0;
        CLOSE_LOOP(r[0] >= 1.0)
    HANDLER(H_LoopRange)
        r[0] += 1.0;
        CLOSE_LOOP(r[1] >= r[0])
    HANDLER(H_LoopStep)
        r[0] += r[2];
        CLOSE_LOOP(SteppedLoopGoesOn(r[0], r[1], r[2]))
#undef CLOSE_LOOP
    HANDLER(H_LpentR0) {
        TouchSaves();
        context.PushRegister(0, r[0]);
        r[0] = NumberOf(sp[-1]);
        POP(1);
        if (r[0] >= 1.0) {
            ip += 2;
            NEXT();
        }
        RestoreRegisters(1);
        if (op == kDomOp_LppentR0)
            PUSH(&gDomNil);
        JUMP_ON();
        NEXT();
    }
    HANDLER(H_LpentRange) {
        TouchSaves();
        context.PushRegister(0, r[0]);
        context.PushRegister(1, r[1]);
        r[0] = NumberOf(sp[-1]);
        r[1] = NumberOf(sp[-2]);
        POP(2);
        if (r[1] >= r[0]) {
            ip += 2;
            NEXT();
        }
        RestoreRegisters(2);
        if (op == kDomOp_LppentRange)
            PUSH(&gDomNil);
        JUMP_ON();
        NEXT();
    }
    HANDLER(H_LpentStep) {
        TouchSaves();
        context.PushRegister(0, r[0]);
        context.PushRegister(1, r[1]);
        context.PushRegister(2, r[2]);
        r[0] = NumberOf(sp[-1]);
        r[1] = NumberOf(sp[-2]);
        r[2] = NumberOf(sp[-3]);
        POP(3);
        if (SteppedLoopGoesOn(r[0], r[1], r[2])) {
            ip += 2;
            NEXT();
        }
        RestoreRegisters(3);
        if (op == kDomOp_LppentStep)
            PUSH(&gDomNil);
        JUMP_ON();
        NEXT();
    }
    HANDLER(H_Invalid)  // the invalid opcodes end the function without a result
        SWITCHING(Leave(nullptr, out));
        NEXT();
#if !DOM_COMPUTED_GOTO
        default:
            SWITCHING(Leave(nullptr, out));
            NEXT();
    }
#endif
L_OffEnd:  // running off the end returns no result
    SWITCHING(Leave(nullptr, out));
    NEXT();

#undef STACK_OUT
#undef STACK_IN
#undef StackCountNow
#undef PUSH
#undef POP
#undef WITH_STACK
#undef SAVE_REGISTERS
#undef LOAD_REGISTERS
#undef SWITCHING
#undef COUNT
#undef JUMP_BACK_OR_ON
#undef JUMP_ON
#undef ArgumentAt
#undef LocalAt
#undef HANDLER
#undef NEXT
#undef NEXT_INSIDE
}

}  // namespace

DomValue* DomContext::Execute(DomCode& code, uint32_t argc) {
    Machine machine(*this);
    return machine.Run(code, argc);
}
