// The byte-code machine: DomContext::Execute with call records, frames and loop registers.
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomValues.h"

#include <cmath>
#include <cstring>

namespace {

// The registers of the running function.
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
    bool mutate;
};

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

class Machine {
public:
    explicit Machine(DomContext& owner)
        : context(owner), stack(owner.Stack()), records(owner.CallRecords()), recordBase(records.Count()) {
        owner.SaveStackDepths(entryDepths);
    }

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

    // Argument k (0-based) of the running function; nil outside 0 to argc - 1.
    DomValue* Argument(int64_t k) {
        if (k < 0 || k >= int64_t(f.argc))
            return &gDomNil;
        return stack[f.base - f.argc + uint32_t(k)];
    }
    // Local i; nil before its initialisation.
    DomValue* Local(uint32_t i) {
        DomValue* value = stack[f.base + i];
        return value ? value : &gDomNil;
    }
    DomValue* Global(uint32_t i) {
        const Array<DomValue*>& members = f.module->Members();
        return i < members.Count() ? members[i] : &gDomNil;
    }
    DomValue* Constant(uint32_t i) {
        const Array<DomValue*>& constants = f.module->Constants();
        return i < constants.Count() ? constants[i] : &gDomNil;
    }
    // Applies the member chain at ip to value; ip moves past it.
    DomValue* ApplyChain(DomValue* value) {
        for (uint32_t entries = 0; entries < kDomMaxChainEntries; ++entries) {
            uint32_t index;
            bool last = DomReadChainEntry(f.ip, index);
            value = value->MemberAt(context, index);
            if (last)
                break;
        }
        return value;
    }
    // The value of an I-format load source (64 to 71 and 80 to 87) with its chain on odd opcodes.
    DomValue* LoadSource(uint8_t op) {
        uint32_t i = DomReadIndex(f.ip);
        DomValue* value;
        switch (op & 6) {
            case 0: value = f.module ? Global(i) : &gDomNil; break;
            case 2: value = f.module ? Constant(i) : &gDomNil; break;
            case 4: value = Local(i); break;
            default: value = Argument(i); break;
        }
        return (op & 1) ? ApplyChain(value) : value;
    }
    // The member of an I or F member access (12 to 15, 76 to 79, 92 to 95) of obj.
    DomValue* LoadMember(uint8_t op, DomValue* obj) {
        DomValue* member;
        if (DomOpcodeFormat(op) == 'I') {
            member = obj->MemberAt(context, DomReadIndex(f.ip));
        } else {
            const char* name = reinterpret_cast<const char*>(f.ip);
            f.ip += std::strlen(name) + 1;
            member = obj->MemberByName(context, StringView(name), f.mutate);
            f.mutate = false;
        }
        if (!member)
            member = &gDomNil;
        return (op & 1) ? ApplyChain(member) : member;
    }
    // Count of an A-format instruction whose opcode byte was just read.
    uint32_t Count(uint8_t op) { return (op & 3) ? (op & 3) : *f.ip++; }
    // Jump to the opcode position at plus the displacement read at ip.
    void JumpFrom(const uint8_t* at) { f.ip = at + ReadInt16(f.ip); }
    // Pushes a new number in the arena (not recorded).
    DomValue* NewNumber(double x) { return new (context.Allocate(sizeof(DomNumber))) DomNumber(x); }
    // Restores r2 when stepped, then r1 when ranged, then r0.
    void RestoreRegisters(uint32_t named) {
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
    uint32_t entryDepths[4];
    Registers f;
};

bool Machine::Enter(DomCode* code, uint32_t argc) {
    f.code = code;
    f.module = code->module;
    f.argc = argc;
    f.params = code->parameterCount;
    uint32_t members = code->locals.MemberCount();
    f.locals = members > f.params ? members - f.params : 0;
    f.base = stack.Count();
    if (f.locals)
        stack.AppendRepeated(f.locals, nullptr);
    if (f.locals || f.params)
        context.PushFrameMark();
    f.r[0] = f.r[1] = f.r[2] = f.r[3] = 0.0;
    f.mutate = false;
    f.argumentBase = 0;
    f.start = code->CodeStart();
    uint32_t size = code->CodeSize();
    f.ip = f.start;
    f.end = f.start ? f.start + size : nullptr;
    return f.start && size != 0 && argc >= f.params;
}

DomValue* Machine::CarryOut(DomValue* result, uint32_t size) {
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

bool Machine::Leave(DomValue* result, DomValue*& out) {
    // Cut back to the base: the locals, and temporaries a return inside an expression left above them.
    Pop(stack.Count() - f.base);
    if (f.locals || f.params) {
        if (!result) {
            context.ReleaseFrame();
        } else {
            uint32_t size = result->ByteSize();
            if (size != 0)  // a result that cannot be copied keeps the frame's values alive instead
                result = CarryOut(result, size);
        }
        context.PopFrameMark();
    }
    if (!result)
        result = &gDomNil;
    if (records.Count() == recordBase) {
        context.CutSaveStacks(entryDepths);
        out = result;
        return false;
    }
    const DomCallRecord caller = records.Last();
    records.RemoveLast(1);
    stack[stack.Count() - f.argc - 1] = result;
    Pop(f.argc);
    context.CutSaveStacks(caller.saveDepths);
    f.code = caller.code;
    f.module = caller.code->module;
    f.argc = caller.argc;
    f.base = caller.stackBase;
    f.params = caller.code->parameterCount;
    uint32_t members = caller.code->locals.MemberCount();
    f.locals = members > f.params ? members - f.params : 0;
    f.start = caller.code->CodeStart();
    f.ip = caller.ip;
    f.end = caller.codeEnd;
    f.argumentBase = caller.argumentBase;
    f.r[0] = caller.r0;
    f.r[1] = caller.r1;
    f.r[2] = caller.r2;
    f.r[3] = 0.0;
    return true;
}

bool Machine::CallValue(uint32_t n, bool method, DomValue*& out) {
    uint32_t argc = method ? n + 1 : n;
    uint32_t calleeSlot = stack.Count() - argc - 1;
    DomValue* callee = stack[calleeSlot]->ValueOf();
    if (callee->Domain() == DOM_FUNCTION) {
        DomCallRecord record;
        record.code = f.code;
        record.argc = f.argc;
        record.stackBase = f.base;
        record.ip = f.ip;
        record.codeEnd = f.end;
        record.argumentBase = f.argumentBase;
        record.r0 = f.r[0];
        record.r1 = f.r[1];
        record.r2 = f.r[2];
        context.SaveStackDepths(record.saveDepths);
        records.Append(record);
        if (!Enter(&static_cast<DomFunction*>(callee)->code, argc))
            return Leave(nullptr, out);
        return true;
    }
    DomValue* result = method ? callee->CallMethod(context, argc) : callee->Call(context, argc);
    stack[calleeSlot] = result ? result : &gDomNil;
    Pop(argc);
    return true;
}

// Families of opcodes that differ only in their low bits.
#define CASE2(op) case (op): case (op) + 1
#define CASE4(op) CASE2(op): CASE2((op) + 2)
#define CASE8(op) CASE4(op): CASE4((op) + 4)

DomValue* Machine::Run(DomCode& code, uint32_t argc) {
    DomValue* out = nullptr;
    if (!Enter(&code, argc) && !Leave(nullptr, out))
        return out;
    for (;;) {
        if (f.ip >= f.end) {  // running off the end returns no result
            if (!Leave(nullptr, out))
                return out;
            continue;
        }
        const uint8_t* at = f.ip;
        uint8_t op = *f.ip++;
        switch (op) {
            case kDomOp_Nop:
            case kDomOp_Esc:
                break;
            case kDomOp_Pop:
                Pop(1);
                break;
            case 2: case 3: case 4: case 5: case 6: case 7:
                Pop(op);
                break;
            case kDomOp_Dup:
                Push(Top());
                break;
            case kDomOp_Xchg: {
                DomValue* top = Top();
                Top() = Below();
                Below() = top;
                break;
            }
            case kDomOp_Clone: {
                DomValue* top = Top();
                Pop(1);
                context.PushClone(top);
                break;
            }
            case kDomOp_Mutate:
                f.mutate = true;
                break;
            CASE4(kDomOp_DxcgMember): {  // the member goes below its object: a method call's layout
                DomValue* obj = Top();
                Top() = LoadMember(op, obj);
                Push(obj);
                break;
            }
            CASE8(kDomOp_LdiSmall):
                context.PushNumber(double(op & 7));
                break;
            case kDomOp_LdiU8:
                context.PushNumber(double(*f.ip++));
                break;
            case kDomOp_LdiI16:
                context.PushNumber(double(ReadInt16(f.ip)));
                f.ip += 2;
                break;
            case kDomOp_LdiI32:
                context.PushNumber(double(ReadInt32(f.ip)));
                f.ip += 4;
                break;
            case kDomOp_LdiI64:
                context.PushNumber(double(int64_t(ReadUInt64(f.ip))));
                f.ip += 8;
                break;
            case kDomOp_LdiText: {
                const char* text = reinterpret_cast<const char*>(f.ip);
                f.ip += context.PushString(StringView(text)) + 1;
                break;
            }
            case kDomOp_LdiArgc:
                context.PushNumber(double(f.argc));
                break;
            case kDomOp_LdiFloat: {
                uint32_t bits = uint32_t(ReadInt32(f.ip));
                float x;
                std::memcpy(&x, &bits, sizeof x);
                context.PushNumber(double(x));
                f.ip += 4;
                break;
            }
            case kDomOp_LdiDouble: {
                uint64_t bits = ReadUInt64(f.ip);
                double x;
                std::memcpy(&x, &bits, sizeof x);
                context.PushNumber(x);
                f.ip += 8;
                break;
            }
            CASE8(kDomOp_Call):
                if (!CallValue(op & 7, false, out))
                    return out;
                break;
            CASE8(kDomOp_MCall):
                if (!CallValue(op & 7, true, out))
                    return out;
                break;
            case kDomOp_CallV:
            case kDomOp_MCallV: {
                uint32_t n = stack.Count() - f.argumentBase;
                f.argumentBase = context.PopArgumentBase();
                if (!CallValue(n, op == kDomOp_MCallV, out))
                    return out;
                break;
            }
            case kDomOp_CallB:
            case kDomOp_MCallB:
                context.PushArgumentBase(f.argumentBase);
                f.argumentBase = stack.Count();
                break;
            case kDomOp_Ret: {
                DomValue* result = Top();
                Pop(1);
                if (!Leave(result, out))
                    return out;
                break;
            }
            case kDomOp_TCall: {
                uint32_t first = f.base - f.argc;
                uint32_t from = stack.Count() - f.params;
                for (uint32_t k = 0; k < f.params; ++k)
                    stack[first + k] = stack[from + k];
                Pop(f.params);
                f.ip = f.start;
                f.r[0] = f.r[1] = f.r[2] = f.r[3] = 0.0;
                f.mutate = false;
                f.argumentBase = 0;
                break;
            }
            case kDomOp_Br: {
                bool condition = Top()->ToBool();
                Pop(1);
                if (!condition)
                    JumpFrom(at);
                else
                    f.ip += 2;
                break;
            }
            case kDomOp_Jmp:
                JumpFrom(at);
                break;
            case kDomOp_LpxitR0:
            case kDomOp_LpxitR1:
            case kDomOp_LpxitR2:
                RestoreRegisters(uint32_t(op - kDomOp_LpxitR0 + 1));
                break;
            CASE8(kDomOp_LdGlobal):
                Push(LoadSource(op));
                break;
            CASE8(kDomOp_LdcGlobal):
                context.PushClone(LoadSource(op));
                break;
            case kDomOp_LdNil:
                Push(&gDomNil);
                break;
            case kDomOp_LdFalse:
                Push(&gDomFalse);
                break;
            case kDomOp_LdTrue:
                Push(&gDomTrue);
                break;
            CASE4(kDomOp_LdMember):
                Top() = LoadMember(op, Top());
                break;
            CASE4(kDomOp_LdcR):
                context.PushNumber(f.r[op & 3]);
                break;
            CASE4(kDomOp_LdcMember):
                Top() = context.NewClone(LoadMember(op, Top()));
                break;
            case kDomOp_Eq:
            case kDomOp_Ne:
            case kDomOp_Lt:
            case kDomOp_Ge:
            case kDomOp_Le:
            case kDomOp_Gt: {
                DomValue* a = Below();
                DomValue* b = Top();
                bool r;
                switch (op) {
                    case kDomOp_Eq: r = a->Equals(b); break;
                    case kDomOp_Ne: r = !a->Equals(b); break;
                    case kDomOp_Lt: r = a->Less(b); break;
                    case kDomOp_Ge: r = !a->Less(b); break;
                    case kDomOp_Le: r = a->LessEqual(b); break;
                    default: r = !a->LessEqual(b); break;
                }
                Below() = DomBoolValue(r);
                Pop(1);
                break;
            }
            case kDomOp_EqP:
            case kDomOp_NeP:
                Below()->Equals(Top());
                Pop(2);
                break;
            case kDomOp_LtP:
            case kDomOp_GeP:
                Below()->Less(Top());
                Pop(2);
                break;
            case kDomOp_LeP:
            case kDomOp_GtP:
                Below()->LessEqual(Top());
                Pop(2);
                break;
            case kDomOp_Dom:
                Top() = Top()->Domain();
                break;
            case kDomOp_Sz:
                Top() = NewNumber(double(Top()->Size()));
                break;
            case kDomOp_Val:
                Top() = Top()->ValueOf();
                break;
            case kDomOp_DomP:
                Top()->Domain();
                Pop(1);
                break;
            case kDomOp_SzP:
                Top()->Size();
                Pop(1);
                break;
            case kDomOp_ValP:
                Top()->ValueOf();
                Pop(1);
                break;
            case kDomOp_LdInit:
            case kDomOp_LdInitP: {
                uint32_t i = DomReadIndex(f.ip);
                DomValue* initial = f.code->locals.Members()[f.params + i];
                DomValue*& local = stack[f.base + i];
                if (!local)
                    local = context.NewClone(initial);
                else
                    local->Assign(initial);
                if (op == kDomOp_LdInit)
                    Push(stack[f.base + i]);
                break;
            }
            case kDomOp_Cp:
                Below()->Assign(Top());
                Pop(1);
                break;
            case kDomOp_Mv:
                Below()->MoveAssign(Top());
                Pop(1);
                break;
            case kDomOp_CpP:
                Below()->Assign(Top());
                Pop(2);
                break;
            case kDomOp_MvP:
                Below()->MoveAssign(Top());
                Pop(2);
                break;
            case kDomOp_Idx:
                Below() = Below()->IndexByValue(context, Top(), f.mutate);
                Pop(1);
                f.mutate = false;
                break;
            case kDomOp_IdxR0:
                Top() = Top()->Index(context, IndexOf(f.r[0]), f.mutate);
                f.mutate = false;
                break;
            case kDomOp_IdxP:
                Below()->IndexByValue(context, Top(), f.mutate);
                Pop(2);
                f.mutate = false;
                break;
            case kDomOp_IdxPR0:
                Top()->Index(context, IndexOf(f.r[0]), f.mutate);
                Pop(1);
                f.mutate = false;
                break;
            case kDomOp_Argv:
                Top() = Argument(DomTruncate(Top()->ToNumber()) - 1);
                break;
            case kDomOp_ArgvR0:
                Push(Argument(DomTruncate(f.r[0]) - 1));
                break;
            case kDomOp_ArgvP:
                Top()->ToNumber();
                Pop(1);
                break;
            CASE4(kDomOp_Neg):
                Top()->Negate(Count(op));
                break;
            CASE4(kDomOp_NegP):
                Top()->Negate(Count(op));
                Pop(1);
                break;
            CASE4(kDomOp_Not):
                Top()->Not(Count(op));
                break;
            CASE4(kDomOp_NotP):
                Top()->Not(Count(op));
                Pop(1);
                break;
            CASE4(kDomOp_Inc):
                Top()->Increment(Count(op));
                break;
            CASE4(kDomOp_IncP):
                Top()->Increment(Count(op));
                Pop(1);
                break;
            CASE4(kDomOp_Dec):
                Top()->Decrement(Count(op));
                break;
            CASE4(kDomOp_DecP):
                Top()->Decrement(Count(op));
                Pop(1);
                break;
            CASE8(kDomOp_Add): CASE8(kDomOp_Sub): CASE8(kDomOp_Mul): CASE8(kDomOp_Div):
            CASE8(kDomOp_Stl): CASE8(kDomOp_Str): CASE8(kDomOp_Or): CASE8(kDomOp_Xor):
            CASE8(kDomOp_And): CASE8(kDomOp_Cat): {
                uint32_t m = Count(op);
                uint32_t first = stack.Count() - m;
                DomValue* target = stack[first - 1];
                DomValue* const* args = stack.Data() + first;
                switch ((op - kDomOp_Add) >> 3) {
                    case 0: target->Plus(args, m); break;
                    case 1: target->Subtract(args, m); break;
                    case 2: target->Multiply(args, m); break;
                    case 3: target->Divide(args, m); break;
                    case 4: target->StreamLeft(args, m); break;
                    case 5: target->StreamRight(args, m); break;
                    case 6: target->Or(args, m); break;
                    case 7: target->Xor(args, m); break;
                    case 8: target->And(args, m); break;
                    default: target->Cat(args, m); break;
                }
                Pop((op & 4) ? m + 1 : m);
                break;
            }
            case kDomOp_Loop:
            case kDomOp_LoopP: {
                bool goOn = Top()->ToBool();
                Pop(1);
                if (!goOn) {
                    f.ip += 2;
                    break;
                }
                if (op == kDomOp_LoopP)
                    Pop(1);
                JumpFrom(at);
                break;
            }
            case kDomOp_LoopR0:
            case kDomOp_LoopPR0:
            case kDomOp_LoopRange:
            case kDomOp_LoopPRange:
            case kDomOp_LoopStep:
            case kDomOp_LoopPStep: {
                bool goOn;
                switch (op & 3) {
                    case 1:
                        f.r[0] -= 1.0;
                        goOn = f.r[0] >= 1.0;
                        break;
                    case 2:
                        f.r[0] += 1.0;
                        goOn = f.r[1] >= f.r[0];
                        break;
                    default:
                        f.r[0] += f.r[2];
                        goOn = SteppedLoopGoesOn(f.r[0], f.r[1], f.r[2]);
                        break;
                }
                if (!goOn) {
                    f.ip += 2;
                    break;
                }
                if (op & 4)
                    Pop(1);
                JumpFrom(at);
                break;
            }
            case kDomOp_LpentR0:
            case kDomOp_LppentR0: {
                context.PushRegister(0, f.r[0]);
                f.r[0] = Top()->ToNumber();
                Pop(1);
                if (f.r[0] >= 1.0) {
                    f.ip += 2;
                    break;
                }
                RestoreRegisters(1);
                if (op == kDomOp_LppentR0)
                    Push(&gDomNil);
                JumpFrom(at);
                break;
            }
            case kDomOp_LpentRange:
            case kDomOp_LppentRange: {
                context.PushRegister(0, f.r[0]);
                context.PushRegister(1, f.r[1]);
                f.r[0] = Top()->ToNumber();
                f.r[1] = Below()->ToNumber();
                Pop(2);
                if (f.r[1] >= f.r[0]) {
                    f.ip += 2;
                    break;
                }
                RestoreRegisters(2);
                if (op == kDomOp_LppentRange)
                    Push(&gDomNil);
                JumpFrom(at);
                break;
            }
            case kDomOp_LpentStep:
            case kDomOp_LppentStep: {
                context.PushRegister(0, f.r[0]);
                context.PushRegister(1, f.r[1]);
                context.PushRegister(2, f.r[2]);
                f.r[0] = Top()->ToNumber();
                f.r[1] = Below()->ToNumber();
                f.r[2] = stack[stack.Count() - 3]->ToNumber();
                Pop(3);
                if (SteppedLoopGoesOn(f.r[0], f.r[1], f.r[2])) {
                    f.ip += 2;
                    break;
                }
                RestoreRegisters(3);
                if (op == kDomOp_LppentStep)
                    Push(&gDomNil);
                JumpFrom(at);
                break;
            }
            default:  // the invalid opcodes end the function without a result
                if (!Leave(nullptr, out))
                    return out;
                break;
        }
    }
}

#undef CASE2
#undef CASE4
#undef CASE8

}  // namespace

DomValue* DomContext::Execute(DomCode& code, uint32_t argc) {
    Machine machine(*this);
    return machine.Run(code, argc);
}
