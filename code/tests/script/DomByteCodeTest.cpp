// Byte code: opcode table, instruction lengths and operands, and the listing layout.
#include "script/DomByteCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies by pointer and length, so the comparison covers exactly the bytes the listing appended.
// The code size is passed along too, which is what lets the truncated cases stop at the end of the
// vector.
std::string ListingOf(const std::vector<uint8_t>& code) {
    String out;
    AppendByteCodeListing(out, code.data(), uint32_t(code.size()));
    return std::string(out.Data(), out.Length());
}

}  // namespace

TEST(DomByteCode, OpcodeTableRows) {
    // One expected table row: the format letter that selects how operands are encoded, the
    // mnemonic, and the fixed text printed before the operand.
    struct Row {
        uint8_t op;
        char format;
        const char* mnemonic;
        const char* text;
    };
    const Row rows[] = {
        {0, 'X', "nop", ""},        {1, 'X', "pop", ""},          {7, 'N', "pop", ""},
        {13, 'I', "dxcg", "member:"}, {15, 'F', "dxcg", "find:"}, {23, 'N', "ldi", ""},
        {28, 'S', "ldi", ""},       {29, 'X', "ldi", "argc"},     {31, 'd', "ldi", ""},
        {39, 'N', "call", ""},      {43, 'X', "tcall", ""},       {55, 'N', "mcall", ""},
        {58, 'J', "br", ""},        {63, 'X', "lpxit", "r0,r1,r2"}, {67, 'I', "ld", "const:"},
        {72, 'X', "ld", "nil"},     {79, 'F', "ld", "find:"},     {91, 'R', "ldc", "r"},
        {94, 'F', "ldc", "find:"},  {106, 'Q', "ldinit", "local:"}, {110, 'Q', "ldinitp", "local:"},
        {117, 'P', "gtp", ""},      {125, 'P', "idxp", "r0"},     {127, 'P', "esc", ""},
        {131, 'A', "neg", ""},      {199, 'A', "stlp", ""},       {239, 'A', "catp", ""},
        {243, 'J', "loop", "r0..r1 step r2 "}, {245, 'J', "loopp", "r0 "}, {251, 'J', "lpent", "r2,r1,r0 "},
        {254, 'J', "lppent", "r1,r0 "},
    };
    // The opcode is cast to int in the messages because a uint8_t would be streamed as a
    // character.
    for (const Row& row : rows) {
        EXPECT_EQ(DomOpcodeFormat(row.op), row.format) << "opcode " << int(row.op);
        EXPECT_STREQ(DomOpcodeMnemonic(row.op), row.mnemonic) << "opcode " << int(row.op);
        EXPECT_STREQ(DomOpcodeOperandText(row.op), row.text) << "opcode " << int(row.op);
    }
    // Format '-' and mnemonic "---" have to mark the same opcodes. Counting them as well pins how
    // many values are unassigned, so giving one of them a meaning requires changing the 8 below.
    int invalid = 0;
    // The counter is an int since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int op = 0; op < 256; ++op) {
        bool isInvalid = DomOpcodeFormat(uint8_t(op)) == '-';
        EXPECT_EQ(isInvalid, std::string(DomOpcodeMnemonic(uint8_t(op))) == "---") << "opcode " << op;
        invalid += isInvalid;
    }
    EXPECT_EQ(invalid, 8);
    // The total of 14 and the check of each listed opcode work together: if exactly 14 opcodes
    // have a chain and these 14 do, no other one does.
    const uint8_t chained[] = {13, 15, 65, 67, 69, 71, 77, 79, 81, 83, 85, 87, 93, 95};
    int chains = 0;
    for (int op = 0; op < 256; ++op)
        chains += DomOpcodeHasChain(uint8_t(op));
    EXPECT_EQ(chains, 14);
    for (uint8_t op : chained)
        EXPECT_TRUE(DomOpcodeHasChain(op)) << "opcode " << int(op);
}

TEST(DomByteCode, InstructionLengths) {
    // Both lengths are in bytes and include the opcode. They differ just for opcodes with a member
    // chain, where the shorter one stops after the first operand.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t withChain;
        uint32_t withoutChain;
    };
    // An index byte with bit 0x40 set takes one more byte, and bit 0x80 ends a chain. So {65, 3,
    // 0x42, 0x01, 0x81} is the opcode, index 3, a two-byte entry and a last one-byte entry: 5
    // bytes with the chain, 2 without. Text operands count their NUL, which makes the empty text 2
    // bytes long.
    const Case cases[] = {
        {"nop", {0x00}, 1, 1},
        {"ldi byte", {24, 5}, 2, 2},
        {"ldi 16-bit", {25, 0xff, 0xff}, 3, 3},
        {"ldi 32-bit", {26, 1, 2, 3, 4}, 5, 5},
        {"ldi 64-bit", {27, 0, 0, 0, 0, 0, 0, 0, 0}, 9, 9},
        {"ldi text", {28, 'a', 'b', 0}, 4, 4},
        {"ldi empty text", {28, 0}, 2, 2},
        {"ldi float", {30, 0, 0, 0x80, 0x3f}, 5, 5},
        {"jmp", {59, 5, 0}, 3, 3},
        {"add with count byte", {160, 9}, 2, 2},
        {"add 1", {161}, 1, 1},
        {"ld global short index", {64, 5}, 2, 2},
        {"ld global wide index", {64, 0x45, 1}, 3, 3},
        {"ld global chain", {65, 3, 0x02, 0x85}, 4, 2},
        {"ld global wide chain entry", {65, 3, 0x42, 0x01, 0x81}, 5, 2},
        {"ld find chain", {79, 'a', 'b', 0, 0x80}, 5, 4},
        {"ld find", {78, 'x', 0}, 3, 3},
        {"ldinit wide", {106, 0x41, 2}, 3, 3},
        {"invalid", {44}, 1, 1},
        {"lppent", {255, 0xfd, 0xff}, 3, 3},
    };
    // InstructionLength gets no buffer size, so each row must hold a complete instruction.
    for (const Case& c : cases) {
        EXPECT_EQ(InstructionLength(c.bytes.data(), true), c.withChain) << c.name;
        EXPECT_EQ(InstructionLength(c.bytes.data(), false), c.withoutChain) << c.name;
    }
    // A chain without a last entry is read for at most 32 entries.
    std::vector<uint8_t> endless(64, 0x01);
    // Opcode 65 with index 0 leaves 62 entries of 0x01, none with the end bit 0x80. Reading gives
    // up after 32 of them, at byte 34, well inside the 64-byte vector.
    endless[0] = 65;
    endless[1] = 0;
    EXPECT_EQ(InstructionLength(endless.data(), true), 2u + 32u);
}

TEST(DomByteCode, InstructionOperands) {
    // The operand comes back as a raw uint32_t. Signs are applied later by the listing, which
    // prints the same bytes 25, 0xff, 0xff as -1 where this test expects 65535.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t operand;
    };
    // A wide index keeps its low six bits in the first byte and the rest in the second: 0x45 gives
    // 5, the 2 after it adds 2 * 64, together 133. A text instruction has no numeric operand and
    // gives 0.
    const Case cases[] = {
        {"byte", {24, 200}, 200},
        {"16-bit read unsigned", {25, 0xff, 0xff}, 65535},
        {"jump read unsigned", {58, 0xf8, 0xff}, 65528},
        {"32-bit", {26, 0xff, 0xff, 0xff, 0xff}, 0xffffffffu},
        {"count in opcode", {162}, 2},
        {"count byte", {160, 9}, 9},
        {"register", {90}, 2},
        {"N value", {35}, 3},
        {"wide index", {68, 0x45, 0x02}, 2 * 64 + 5},
        {"short index", {106, 7}, 7},
        {"text", {28, 'a', 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstructionOperand(c.bytes.data()), c.operand) << c.name;
}

TEST(DomByteCode, ListingLines) {
    // A listing line is a four-digit hex offset, the instruction bytes, then the mnemonic padded
    // to 8 characters at column 24, then the operand. The padding stays even without an operand,
    // so the expected strings end in spaces.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* listing;
    };
    // Sixteen one-byte nops put the jump at offset 16. Its operand 0xfff8 is -8 as a signed 16-bit
    // value, counted from the start of the jump itself: 16 - 8 = 8, shown as 0008.
    std::vector<uint8_t> backward(16, 0);
    backward.insert(backward.end(), {59, 0xf8, 0xff});
    std::string backwardListing;
    for (int i = 0; i < 16; ++i) {
        // A formatted line has 33 characters plus the NUL, so 64 bytes are enough.
        char line[64];
        std::snprintf(line, sizeof line, "%04x  00                nop     \n", i);
        backwardListing += line;
    }
    backwardListing += "0010  3b f8 ff          jmp     --> 0008 (-8)\n";
    // The last row stores the pointer from backwardListing.c_str(), so that string must be
    // finished before this array is built and stay unchanged until the loop ends. Instructions too
    // long for the byte column, such as the 9-byte ldi forms, move the mnemonic to a second line.
    const Case cases[] = {
        {"ldi 42", {25, 0x2a, 0x00}, "0000  19 2a 00          ldi     42\n"},
        {"ldi -1", {25, 0xff, 0xff}, "0000  19 ff ff          ldi     -1\n"},
        {"forward jump", {59, 5, 0}, "0000  3b 05 00          jmp     --> 0005 (+5)\n"},
        {"text of 8 characters", {28, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0},
         "0000  1c 61 62 63 64... ldi     abcdefgh\n"},
        {"text of 3 characters", {28, 'a', 'b', 'c', 0}, "0000  1c 61 62 63 00    ldi     abc\n"},
        {"add count 1", {161}, "0000  a1                add     \n"},
        {"add count 2", {162}, "0000  a2                add     ** 2\n"},
        {"add count byte 9", {160, 9}, "0000  a0 09             add     ** 9\n"},
        {"global with chain", {65, 3, 0x02, 0x85}, "0000  41 03 02 85       ld      global:3.2.5\n"},
        {"find with chain", {79, 'x', 0, 0x80}, "0000  4f 78 00 80       ld      find:x.0\n"},
        {"wide local", {84, 0x41, 0x02}, "0000  54 41 02          ldc     local:129\n"},
        {"register copy", {89}, "0000  59                ldc     r1\n"},
        {"pop 3 and call 2", {3, 34}, "0000  03                pop     3\n0001  22                call    2\n"},
        {"argc", {29}, "0000  1d                ldi     argc\n"},
        {"32-bit", {26, 0xfe, 0xff, 0xff, 0xff}, "0000  1a fe ff ff ff    ldi     -2\n"},
        {"64-bit shows no operand", {27, 1, 0, 0, 0, 0, 0, 0, 0},
         "0000  1b 01 00 00 00 00 00 00 00 \n                        ldi     \n"},
        {"float", {30, 0x00, 0x00, 0xc0, 0xbf}, "0000  1e 00 00 c0 bf    ldi     -1.5\n"},
        {"double wraps", {31, 0, 0, 0, 0, 0, 0, 0x04, 0x40},
         "0000  1f 00 00 00 00 00 00 04 40 \n                        ldi     2.5\n"},
        {"counted loop", {249, 5, 0}, "0000  f9 05 00          lpent   r0 --> 0005 (+5)\n"},
        {"stepped loop back", {0, 243, 0xff, 0xff},
         "0000  00                nop     \n0001  f3 ff ff          loop    r0..r1 step r2 --> 0000 (-1)\n"},
        {"lpxit", {63}, "0000  3f                lpxit   r0,r1,r2\n"},
        {"invalid", {73}, "0000  49                ---     \n"},
        {"index by register", {121}, "0000  79                idx     r0\n"},
        {"backward jump", backward, backwardListing.c_str()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingOf(c.code), c.listing) << c.name;
}

TEST(DomByteCode, ListingCutsLongInstructions) {
    // A member chain of 20 entries: 22 bytes, of which bytes 0 to 16 are shown.
    std::vector<uint8_t> chain = {65, 1};
    // Values 0 to 18 have neither bit 0x40 nor 0x80, so each is a one-byte entry with another one
    // following.
    for (int i = 0; i < 19; ++i)
        chain.push_back(uint8_t(i));
    // The end bit makes 19 the last entry; without it the chain would run past the vector.
    chain.push_back(0x80 | 19);
    std::string expected = "0000  41 01 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e...\n"
                           "                        ld      global:1";
    // The cut applies to the hex bytes alone: the operand still names all 20 entries.
    for (int i = 0; i < 20; ++i)
        expected += "." + std::to_string(i);
    expected += "\n";
    EXPECT_EQ(ListingOf(chain), expected);

    // A find name of 5 characters: the opcode and four name bytes, then "...".
    EXPECT_EQ(ListingOf({78, 'w', 'i', 'd', 't', 'h', 0}), "0000  4e 77 69 64 74... ld      find:width\n");
    // Exactly five bytes of a text instruction show no "...".
    EXPECT_EQ(ListingOf({28, 'a', 'b', 'c', 0}), "0000  1c 61 62 63 00    ldi     abc\n");
}

TEST(DomByteCode, ListingOfTruncatedCodeStaysInside) {
    // The text lacks its NUL and the jump its second byte: bytes shown, no operand read.
    EXPECT_EQ(ListingOf({28, 'a', 'b'}), "0000  1c 61 62          ldi     \n");
    // The complete nop before the cut jump is listed as usual, and the jump keeps its own offset
    // 0001.
    EXPECT_EQ(ListingOf({0, 59, 5}), "0000  00                nop     \n0001  3b 05             jmp     \n");
    // The chain has no entry with bit 0x80 before the code ends, so even index 3 is left out and
    // just the fixed text "global:" remains.
    EXPECT_EQ(ListingOf({65, 3, 0x02}), "0000  41 03 02          ld      global:\n");
    EXPECT_EQ(ListingOf({}), "");
}
