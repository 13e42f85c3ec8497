// Byte code: the 256-opcode table (format, mnemonic, operand text), operand decoding and the listing.
#pragma once
#include "core/String.h"

#include <cstdint>

// Instructions are one opcode byte and the operand bytes its format letter calls for; multi-byte
// operands are little-endian and nothing is aligned. Format letters:
//   X none; N value = opcode & 7; R register = opcode & 3; P none;
//   A count = opcode & 3, or a count byte when that is 0; 1 unsigned byte; 2 signed 16-bit;
//   4 signed 32-bit; 8 signed 64-bit; f float; d double; J signed 16-bit jump displacement,
//   added to the position of the jump's own opcode; S NUL-terminated text;
//   F NUL-terminated member name; I index; Q index; - invalid opcode.
// Odd opcodes of formats I and F carry a member chain after their primary operand.
enum DomOpcode : uint8_t {
    kDomOp_Nop = 0,
    kDomOp_Pop = 1,               // pop N is opcode N, for N from 2 to 7
    kDomOp_Dup = 8,
    kDomOp_Xchg = 9,
    kDomOp_Clone = 10,
    kDomOp_Mutate = 11,
    kDomOp_DxcgMember = 12,
    kDomOp_DxcgMemberChain = 13,
    kDomOp_DxcgFind = 14,
    kDomOp_DxcgFindChain = 15,
    kDomOp_LdiSmall = 16,         // + value, 0 to 7
    kDomOp_LdiU8 = 24,
    kDomOp_LdiI16 = 25,
    kDomOp_LdiI32 = 26,
    kDomOp_LdiI64 = 27,
    kDomOp_LdiText = 28,
    kDomOp_LdiArgc = 29,
    kDomOp_LdiFloat = 30,
    kDomOp_LdiDouble = 31,
    kDomOp_Call = 32,             // + argument count, 0 to 7
    kDomOp_CallV = 40,
    kDomOp_CallB = 41,
    kDomOp_Ret = 42,
    kDomOp_TCall = 43,
    kDomOp_MCall = 48,            // + argument count after the receiver, 0 to 7
    kDomOp_MCallV = 56,
    kDomOp_MCallB = 57,
    kDomOp_Br = 58,
    kDomOp_Jmp = 59,
    kDomOp_LpxitR0 = 61,
    kDomOp_LpxitR1 = 62,
    kDomOp_LpxitR2 = 63,
    kDomOp_LdGlobal = 64,         // + 1 for the chain form, likewise for the other I and F loads
    kDomOp_LdConst = 66,
    kDomOp_LdLocal = 68,
    kDomOp_LdArg = 70,
    kDomOp_LdNil = 72,
    kDomOp_LdFalse = 74,
    kDomOp_LdTrue = 75,
    kDomOp_LdMember = 76,
    kDomOp_LdFind = 78,
    kDomOp_LdcGlobal = 80,
    kDomOp_LdcConst = 82,
    kDomOp_LdcLocal = 84,
    kDomOp_LdcArg = 86,
    kDomOp_LdcR = 88,             // + register, 0 to 3
    kDomOp_LdcMember = 92,
    kDomOp_LdcFind = 94,
    kDomOp_Eq = 96,
    kDomOp_Ne = 97,
    kDomOp_Lt = 98,
    kDomOp_Ge = 99,
    kDomOp_EqP = 100,
    kDomOp_NeP = 101,
    kDomOp_LtP = 102,
    kDomOp_GeP = 103,
    kDomOp_Dom = 104,
    kDomOp_Sz = 105,
    kDomOp_LdInit = 106,
    kDomOp_Val = 107,
    kDomOp_DomP = 108,
    kDomOp_SzP = 109,
    kDomOp_LdInitP = 110,
    kDomOp_ValP = 111,
    kDomOp_Le = 112,
    kDomOp_Gt = 113,
    kDomOp_Cp = 114,
    kDomOp_Mv = 115,
    kDomOp_LeP = 116,
    kDomOp_GtP = 117,
    kDomOp_CpP = 118,
    kDomOp_MvP = 119,
    kDomOp_Idx = 120,
    kDomOp_IdxR0 = 121,
    kDomOp_Argv = 122,
    kDomOp_ArgvR0 = 123,
    kDomOp_IdxP = 124,
    kDomOp_IdxPR0 = 125,
    kDomOp_ArgvP = 126,
    kDomOp_Esc = 127,
    kDomOp_Neg = 128,             // unary and n-ary families: + count 1 to 3, or + 0 and a count byte
    kDomOp_NegP = 132,
    kDomOp_Not = 136,
    kDomOp_NotP = 140,
    kDomOp_Inc = 144,
    kDomOp_IncP = 148,
    kDomOp_Dec = 152,
    kDomOp_DecP = 156,
    kDomOp_Add = 160,
    kDomOp_AddP = 164,
    kDomOp_Sub = 168,
    kDomOp_SubP = 172,
    kDomOp_Mul = 176,
    kDomOp_MulP = 180,
    kDomOp_Div = 184,
    kDomOp_DivP = 188,
    kDomOp_Stl = 192,
    kDomOp_StlP = 196,
    kDomOp_Str = 200,
    kDomOp_StrP = 204,
    kDomOp_Or = 208,
    kDomOp_OrP = 212,
    kDomOp_Xor = 216,
    kDomOp_XorP = 220,
    kDomOp_And = 224,
    kDomOp_AndP = 228,
    kDomOp_Cat = 232,
    kDomOp_CatP = 236,
    kDomOp_Loop = 240,
    kDomOp_LoopR0 = 241,
    kDomOp_LoopRange = 242,
    kDomOp_LoopStep = 243,
    kDomOp_LoopP = 244,
    kDomOp_LoopPR0 = 245,
    kDomOp_LoopPRange = 246,
    kDomOp_LoopPStep = 247,
    kDomOp_LpentR0 = 249,
    kDomOp_LpentRange = 250,
    kDomOp_LpentStep = 251,
    kDomOp_LppentR0 = 253,
    kDomOp_LppentRange = 254,
    kDomOp_LppentStep = 255
};

// Largest index the one- and two-byte index and chain encodings carry.
const uint32_t kDomMaxEncodedIndex = 4095;
// Bit of an index's or chain entry's first byte that announces a second byte.
const uint8_t kDomIndexWideBit = 0x40;
// Bit of a chain entry's first byte that marks the last entry of the chain.
const uint8_t kDomChainLastBit = 0x80;
// Most chain entries the length rule and the machine read.
const uint32_t kDomMaxChainEntries = 32;

// Format letter of an opcode (one of "XNRPA1248fdJSFIQ-").
char DomOpcodeFormat(uint8_t opcode);
// Mnemonic of an opcode; "---" for the invalid ones.
const char* DomOpcodeMnemonic(uint8_t opcode);
// Operand text printed before the operand ("global:", "r0 " ...); empty for most opcodes.
const char* DomOpcodeOperandText(uint8_t opcode);
// True for the opcodes that carry a member chain (odd opcodes of formats I and F).
bool DomOpcodeHasChain(uint8_t opcode);

// Length in bytes of the instruction at ip by its format; with chain set, the member chain of an
// odd I or F opcode counts too (at most 32 entries are read).
uint32_t InstructionLength(const uint8_t* ip, bool chain);
// The operand as a number: format 1 the byte; 2 and J the 16-bit value read unsigned; 4 the 32-bit
// value; A the count; R opcode & 3; N opcode & 7; I and Q the index; 0 for other formats.
uint32_t InstructionOperand(const uint8_t* ip);

// Reads an index (formats I and Q) at p: one byte below 64, or b1 x 64 + (b0 & 0x3F). Returns the
// index; p advances past it.
inline uint32_t DomReadIndex(const uint8_t*& p) {
    uint32_t b0 = *p++;
    if (!(b0 & kDomIndexWideBit))
        return b0;
    return uint32_t(*p++) * 64 + (b0 & 0x3F);
}
// Reads one member-chain entry at p into index; returns true when it was the last entry.
inline bool DomReadChainEntry(const uint8_t*& p, uint32_t& index) {
    uint32_t e0 = *p++;
    index = (e0 & kDomIndexWideBit) ? uint32_t(*p++) * 64 + (e0 & 0x3F) : (e0 & 0x3F);
    return (e0 & kDomChainLastBit) != 0;
}

// Appends one text line per instruction of the size bytes at code (offset, bytes, mnemonic,
// operand text and operand in their columns). Instructions that would run past the end are
// listed with the bytes that are there.
void AppendByteCodeListing(String& out, const uint8_t* code, uint32_t size);
