// The operator table: precedence, arity, stage flags and name of every script operator.
#pragma once
#include <cstdint>

// Operator indices as carried by operator nodes of a parse tree; kTyOp_Count means "none yet".
enum TyOperatorId : int32_t {
    kTyOp_Paren = 0,        // marker of an opened parenthesis, bracket or call
    kTyOp_Seq = 1,
    kTyOp_SeqGen = 2,
    kTyOp_Range = 3,
    kTyOp_Step = 4,
    kTyOp_StreamLeft = 5,
    kTyOp_StreamRight = 6,
    kTyOp_Assign = 7,
    kTyOp_CatAssign = 8,
    kTyOp_AddAssign = 9,
    kTyOp_SubAssign = 10,
    kTyOp_MulAssign = 11,
    kTyOp_DivAssign = 12,
    kTyOp_MapsTo = 13,
    kTyOp_Move = 14,
    kTyOp_DomainOf = 15,
    kTyOp_Or = 16,
    kTyOp_Xor = 17,
    kTyOp_And = 18,
    kTyOp_Eq = 19,
    kTyOp_Neq = 20,
    kTyOp_Lt = 21,
    kTyOp_Geq = 22,
    kTyOp_Leq = 23,
    kTyOp_Gt = 24,
    kTyOp_In = 25,
    kTyOp_Cat = 26,
    kTyOp_Add = 27,
    kTyOp_Sub = 28,
    kTyOp_Mul = 29,
    kTyOp_Div = 30,
    kTyOp_Neg = 31,
    kTyOp_Not = 32,
    kTyOp_Inc = 33,
    kTyOp_Dec = 34,
    kTyOp_SizeOf = 35,
    kTyOp_ValueOf = 36,
    kTyOp_Member = 37,
    kTyOp_Index = 38,
    kTyOp_Count = 39
};

// One row of the operator table; the five flag bytes are read by the later compiler stages.
struct TyOperatorInfo {
    int32_t precedence;   // |precedence| is the binding strength; negative binds to the right
    int32_t arity;        // operands taken by one reduction
    uint8_t copyFirst;    // flag 1: works on a copy of its first operand
    uint8_t freshResult;  // flag 2: the result is a fresh value, never an alias
    uint8_t sideEffect;   // flag 3: changes its first operand in place
    uint8_t flatten;      // flag 4: merges a node of the same operator in first position
    uint8_t flattenAll;   // flag 5: merges a node of the same operator in any position
    const char* name;
};

// The 39 rows, indexed by TyOperatorId.
extern const TyOperatorInfo kTyOperatorTable[kTyOp_Count];

// Name of an operator for ids 0 to 38; "---" for every other id.
const char* TyOperatorName(int32_t id);
