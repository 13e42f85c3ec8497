// Inflate: block framing, the documented failures, sound Huffman tables, input through a cursor,
// and agreement with zlib and with a plain bit-at-a-time decoder.
#include "core/Inflate.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"

#include "DeflateWriter.h"
#include "PlainInflater.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef AQUASIM_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// What one decode gave: the returned byte count or -1, and the whole output block, including the
// part the decoder did not write.
struct Inflated {
    int32_t result;
    Bytes out;
};

Inflated Inflate(const Bytes& in, uint32_t outSize) {
    // The 0xCD fill makes output the decoder skipped stand out; in a zeroed block, missing zero
    // bytes would go unnoticed.
    Inflated r{0, Bytes(outSize, 0xCD)};
    r.result = InflateBuffer(r.out.data(), outSize, in.data(), uint32_t(in.size()));
    return r;
}

// The same data read through a cursor: the stream holds `before` junk bytes, the data and 300 more
// junk bytes, and the cursor starts on the data with a budget of exactly its size.
Inflated InflateThroughCursor(const Bytes& in, uint32_t outSize, uint32_t before = 5) {
    Bytes streamBytes(before, 0xA5);
    streamBytes.insert(streamBytes.end(), in.begin(), in.end());
    // With junk on both sides of the data, a decoder that starts at the wrong place or reads past
    // its budget gets bytes that are not part of the data, instead of running into the end of the
    // stream.
    streamBytes.insert(streamBytes.end(), 300, 0x5A);
    MemoryStream stream(streamBytes.data(), uint32_t(streamBytes.size()), false);
    TextCursor cursor;
    cursor.Open(&stream);
    cursor.SeekTo(before);
    Inflated r{0, Bytes(outSize, 0xCD)};
    r.result = InflateFromCursor(r.out.data(), outSize, cursor, uint32_t(in.size()));
    return r;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// xorshift64*, so every generated input is the same on every run.
struct Random {
    // Must start nonzero: from zero every shift and xor gives zero again, and the output would be
    // zero for good. A nonzero state stays nonzero, and the multiplier is odd, so a value from
    // Next() is itself a valid seed.
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // Gives 0 to n - 1, and n must not be 0. The remainder favours small values very slightly,
    // which does not matter for test data.
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

// A symbol stream as the decoder should see it: a literal, or a match of length and distance.
struct Op {
    int literal;  // -1 for a match
    uint32_t length;
    uint32_t distance;
};

// Plays one op on the expected output. A match copies byte by byte, so it may read bytes it has
// just appended: "ab" with distance 2 and length 3 becomes "ababa". The distance must lie between
// 1 and the bytes already there, or the start index wraps.
void Apply(Bytes& out, const Op& op) {
    if (op.literal >= 0) {
        out.push_back(uint8_t(op.literal));
        return;
    }
    size_t from = out.size() - op.distance;
    // Indexing from the start of the vector stays valid when push_back moves the storage, which a
    // saved pointer would not.
    for (uint32_t i = 0; i < op.length; ++i)
        out.push_back(out[from + i]);
}

// A final fixed-code block with the given body and, unless told otherwise, its end-of-block code.
Bytes FixedBlock(const std::function<void(DeflateWriter&, const DeflateCode&, const DeflateCode&)>& body,
                 bool endOfBlock = true) {
    DeflateCode lit = DeflateFixedLitLenCode();
    DeflateCode dist = DeflateFixedDistCode();
    DeflateWriter w;
    w.BlockHeader(true, 1);
    body(w, lit, dist);
    // Without symbol 256 the data stops inside the block, which lets a test check that a full
    // output block alone does not count as success.
    if (endOfBlock)
        w.Symbol(lit, 256);
    return w.Finish();
}

// The cast to uint8_t keeps characters above 127 from turning into huge symbol numbers. The text
// ends at its first zero byte, so literal 0 cannot be written this way.
void Literals(DeflateWriter& w, const DeflateCode& lit, const char* text) {
    for (const char* p = text; *p; ++p)
        w.Symbol(lit, uint8_t(*p));
}

// A final dynamic block over the given code lengths; the body writes the symbols.
Bytes DynamicBlock(const std::vector<uint8_t>& litLengths, const std::vector<uint8_t>& distLengths,
                   const std::function<void(DeflateWriter&, const DeflateCode&, const DeflateCode&)>& body) {
    // The lengths sent in the header are the same ones the writer's codes are built from, so both
    // sides agree on the bits of each symbol. Unlike FixedBlock, nothing is added after the body:
    // it has to write symbol 256 itself.
    DeflateWriter w;
    w.BlockHeader(true, 2);
    w.DynamicHeader(litLengths, distLengths);
    body(w, DeflateCode(litLengths), DeflateCode(distLengths));
    return w.Finish();
}

// Builds a length table in which the unnamed symbols have length 0, meaning no code. The default
// of 257 entries just reaches the end-of-block symbol 256; a test that uses length symbol 257
// passes 258. Each named symbol must be below the count, as the index is not checked.
std::vector<uint8_t> LitLengths(std::initializer_list<std::pair<uint32_t, uint8_t>> coded, uint32_t count = 257) {
    std::vector<uint8_t> lengths(count, 0);
    for (const auto& [symbol, length] : coded)
        lengths[symbol] = length;
    return lengths;
}

struct Case {
    const char* name;
    Bytes input;
    uint32_t outSize;
    // The number of bytes written, or -1 when the decoder must refuse the input. It may not exceed
    // outSize, because that many bytes of the block are compared.
    int32_t expected;
    Bytes output;  // the first `expected` bytes of the block on success
};

// Runs each case from memory and through a cursor.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (bool cursor : {false, true}) {
            Inflated r = cursor ? InflateThroughCursor(c.input, c.outSize) : Inflate(c.input, c.outSize);
            const char* how = cursor ? " (cursor)" : "";
            EXPECT_EQ(r.result, c.expected) << c.name << how;
            // The bytes are compared once the count is right, so a wrong count is reported once
            // and not followed by a confusing difference in contents. For refused input the
            // block's contents are left unchecked.
            if (c.expected >= 0 && r.result == c.expected) {
                EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + c.expected), c.output) << c.name << how;
            }
        }
    }
}

TEST(Inflate, StoredBlocksAndFraming) {
    // In the first byte, bit 0 marks the final block and the next two bits give the type, so 0x01
    // is a final stored block and 0x07 a final block of type 3. The rest of that byte is padding.
    // LEN and its complement NLEN follow, low byte first: 03 00 goes with FC FF.
    RunCases({
        {"final empty stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, 0, {}},
        {"NLEN not the complement of LEN", {0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'}, 3, -1, {}},
        {"stored bytes fill the block exactly", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3, 3, Text("abc")},
        {"stored bytes one more than the block holds", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2, -1, {}},
        {"stored bytes cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, 8, -1, {}},
        {"stored lengths cut short", {0x01, 0x05, 0x00}, 8, -1, {}},
        {"two stored blocks", {0x00, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b', 0x01, 0x01, 0x00, 0xFE, 0xFF, 'c'}, 8, 3,
         Text("abc")},
        {"input ends after a block that is not final", {0x00, 0x00, 0x00, 0xFF, 0xFF}, 8, -1, {}},
        {"bytes after the final block are not read", {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xDE, 0xAD}, 8, 0, {}},
        {"reserved block type 3", {0x07, 0x00}, 8, -1, {}},
        {"empty input", {}, 8, -1, {}},
    });
    // Both pointers are null here, so the call has to fail on the sizes without touching memory.
    EXPECT_EQ(InflateBuffer(nullptr, 0, nullptr, 0), -1) << "no input at all";
}

TEST(Inflate, FixedCodeSymbols) {
    Bytes abc = FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode&) { Literals(w, lit, "abc"); });
    // Three literals, then length 5 at distance 3. The match is longer than its distance, so its
    // last two bytes come from bytes it wrote itself: "abc" grows to "abcabcab", 8 bytes, and a
    // block of 7 is one too small.
    Bytes repeat = FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
        Literals(w, lit, "abc");
        w.Length(lit, 5);
        w.Distance(dist, 3);
    });
    // One literal and two matches of the longest length: 1 + 258 + 258 = 517.
    Bytes x517(517, 0xFF);
    RunCases({
        {"literals fill the block exactly", abc, 3, 3, Text("abc")},
        {"one literal more than the block holds", abc, 2, -1, {}},
        {"an overlapping match repeats its pattern", repeat, 8, 8, Text("abcabcab")},
        {"a match that would pass the end of the block", repeat, 7, -1, {}},
        {"distance one repeats the last byte, 9-bit literal, length 258",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             // In the fixed code literals from 144 up take 9 bits and lower ones 8, so 0xFF covers
             // the longer form.
             w.Symbol(lit, 0xFF);
             w.Length(lit, 258);
             w.Distance(dist, 1);
             w.Length(lit, 258);
             w.Distance(dist, 1);
         }),
         600, 517, x517},
        {"the input ends inside the block though the block is full", FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode&) { Literals(w, lit, "abc"); }, false),
         3, -1, {}},
        {"length symbol 286",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "abc");
             // The fixed code has bit patterns for symbols 286 and 287, but the format gives them
             // no length. A usable distance and an end of block follow, so a decoder that took the
             // symbol for a length could go on to succeed; the expected -1 shows that the symbol
             // itself is refused.
             w.Symbol(lit, 286);
             w.Symbol(dist, 0);
         }),
         16, -1, {}},
        {"length symbol 287",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "abc");
             w.Symbol(lit, 287);
             w.Symbol(dist, 0);
         }),
         16, -1, {}},
        {"distance symbol 30",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "abc");
             w.Length(lit, 3);
             // Fixed distance codes are five bits wide, which leaves patterns for 30 and 31
             // although the format defines distances for 0 to 29 only.
             w.Symbol(dist, 30);
         }),
         16, -1, {}},
        {"distance symbol 31",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "abc");
             w.Length(lit, 3);
             w.Symbol(dist, 31);
         }),
         16, -1, {}},
    });
}

// A distance that reaches before the start of the output is corrupt data, not a request for zeros.
TEST(Inflate, DistanceBeforeTheStartFails) {
    // The last two rows mark the exact limit: after the two bytes "ab", distance 2 is the furthest
    // allowed and gives "ababa", while distance 3 must fail.
    RunCases({
        {"match at the very start, distance 3 length 5",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             w.Length(lit, 5);
             w.Distance(dist, 3);
         }),
         16, -1, {}},
        {"distance one beyond the bytes written",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "ab");
             w.Length(lit, 3);
             w.Distance(dist, 3);
         }),
         16, -1, {}},
        {"distance equal to the bytes written",
         FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
             Literals(w, lit, "ab");
             w.Length(lit, 3);
             w.Distance(dist, 2);
         }),
         16, 5, Text("ababa")},
    });
    // The same in the fast loop, with plenty of output room and input behind the match.
    Bytes far = FixedBlock([](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
        for (int i = 0; i < 100; ++i)
            w.Symbol(lit, 'a' + i % 26);
        w.Length(lit, 10);
        w.Distance(dist, 101);
        // Decoded in full this would be 100 + 10 + 100 = 210 bytes, far below the 4096 offered, so
        // neither a full block nor a lack of input can be the cause of the failure.
        for (int i = 0; i < 100; ++i)
            w.Symbol(lit, 'a');
    });
    EXPECT_EQ(Inflate(far, 4096).result, -1) << "distance 101 after 100 bytes, fast loop";
}

TEST(Inflate, DynamicHeaders) {
    const std::vector<uint8_t> plain = DeflateWriter::PlainCodeLenLengths();
    // Writes a header from its raw fields, with no body after it. The field values are offsets:
    // hlit 0 means 257 literal/length lengths and hdist 0 means one distance length. Each pair in
    // the sequence is a code-length symbol and the value of its extra bits.
    auto header = [&](uint32_t hlit, uint32_t hdist, const std::vector<std::pair<uint32_t, uint32_t>>& sequence,
                      const std::vector<uint8_t>& codeLen) {
        DeflateWriter w;
        w.BlockHeader(true, 2);
        w.RawDynamicHeader(hlit, hdist, codeLen, sequence);
        return w.Finish();
    };
    // 'a' one bit, end of block and length symbol 257 two bits; HLIT 2 gives symbol 258 a zero length,
    // and a run of three zeros crosses into the distance lengths; distance 3 has a lone one-bit code.
    std::vector<std::pair<uint32_t, uint32_t>> crossing = {{18, 97 - 11}, {1, 0},  {18, 127}, {18, 9},
                                                           {2, 0},        {2, 0},  {17, 0},   {1, 0}};
    DeflateWriter w;
    w.BlockHeader(true, 2);
    // Counts are 257 + 2 = 259 and 1 + 2 = 3, so 262 lengths are due. The sequence gives 97 zeros,
    // the 1 for 'a', 138 and 20 zeros up to symbol 255, two lengths of 2, three zeros and a 1: 97
    // + 1 + 138 + 20 + 2 + 3 + 1 = 262. The three zeros cover symbol 258 and distance symbols 0
    // and 1.
    w.RawDynamicHeader(2, 2, plain, crossing);
    {
        // The same lengths again, written out by hand, since the body has to be coded with exactly
        // what the sequence above spells. They form a complete code: 1/2 + 1/4 + 1/4 = 1.
        std::vector<uint8_t> lit(259, 0);
        lit['a'] = 1;
        lit[256] = 2;
        lit[257] = 2;
        DeflateCode litCode(lit);
        DeflateCode distCode({0, 0, 1});
        Literals(w, litCode, "aaa");
        w.Length(litCode, 3);
        // Distance 3 is distance symbol 2, the one symbol with a code. It copies "aaa" once more,
        // for 6 bytes in all.
        w.Distance(distCode, 3);
        w.Symbol(litCode, 256);
    }
    // Four bits give 16 patterns, too few for 19 codes.
    std::vector<uint8_t> overfull(19, 4);
    std::vector<uint8_t> incomplete = plain;
    // Taking the codes of two symbols away while the other lengths stay leaves bit patterns that
    // belong to no symbol. The sequence used with this set needs neither of the two, so the set
    // itself has to be refused.
    incomplete[12] = 0;
    incomplete[13] = 0;
    // With hlit and hdist 0, 258 lengths are due. Symbol 18 stands for 11 plus its extra value in
    // zeros, so 127 gives 138, and a single such run falls short of the 258. In the repeat case
    // 138 + 117 + 1 = 256 lengths are in place, and the shortest repeat adds three, ending at 259.
    RunCases({
        {"a run crosses from literal/length into distance lengths", w.Finish(), 16, 6, Text("aaaaaa")},
        {"HLIT 30", header(30, 0, {{18, 127}, {18, 127}, {18, 27}, {1, 0}}, plain), 16, -1, {}},
        {"HLIT 31", header(31, 0, {{18, 127}, {18, 127}, {18, 28}, {1, 0}}, plain), 16, -1, {}},
        {"repeat of the previous length with none before it", header(0, 0, {{16, 0}, {18, 127}}, plain), 16, -1, {}},
        {"a zero run passing the end of the lengths", header(0, 0, {{18, 127}, {18, 127}, {1, 0}, {17, 0}}, plain), 16,
         -1, {}},
        {"a repeat passing the end of the lengths", header(0, 0, {{18, 127}, {18, 106}, {1, 0}, {16, 0}}, plain), 16, -1,
         {}},
        {"lengths cut short", header(0, 0, {{18, 127}}, plain), 16, -1, {}},
        {"over-subscribed code-length code", header(0, 0, {{1, 0}}, overfull), 16, -1, {}},
        {"incomplete code-length code", header(0, 0, {{1, 0}}, incomplete), 16, -1, {}},
    });
}

// Code-length sets that are not a prefix code are refused up front; the single distance code of one
// bit that RFC 1951 allows (and the empty distance code) still decode.
TEST(Inflate, CodeLengthSetsMustFormACode) {
    auto literalsOnly = [](DeflateWriter& w, const DeflateCode& lit, const DeflateCode&) {
        Literals(w, lit, "ab");
        w.Symbol(lit, 256);
    };
    // "ab", then three bytes from distance 1, gives "abbbb". Distance 1 is distance symbol 0, so
    // the distance lengths passed with this body need a code for that symbol.
    auto oneMatch = [](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
        Literals(w, lit, "ab");
        w.Length(lit, 3);
        w.Distance(dist, 1);
        w.Symbol(lit, 256);
    };
    auto endOnly = [](DeflateWriter& w, const DeflateCode& lit, const DeflateCode&) { w.Symbol(lit, 256); };
    // Leaves the input ending right after the header.
    auto nothing = [](DeflateWriter&, const DeflateCode&, const DeflateCode&) {};
    // A set of lengths is complete when the sum of 1/2^length is exactly 1. Three one-bit codes
    // give 3/2 and are over-subscribed; three two-bit codes give 3/4 and are incomplete. The rows
    // about distance codes add symbol 257 to get four two-bit codes, a sum of 1, so the
    // literal/length code is sound and the distance code alone decides the result.
    RunCases({
        {"over-subscribed literal/length code", DynamicBlock(LitLengths({{'a', 1}, {'b', 1}, {256, 1}}), {1}, literalsOnly),
         16, -1, {}},
        {"incomplete literal/length code", DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 2}}), {1}, literalsOnly), 16,
         -1, {}},
        {"over-subscribed distance code",
         DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {1, 1, 1}, oneMatch), 16, -1, {}},
        {"incomplete distance code of two codes",
         DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {2, 2}, oneMatch), 16, -1, {}},
        {"lone distance code of one bit",
         DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {1}, oneMatch), 16, 5, Text("abbbb")},
        {"lone distance code of one bit, not the first symbol",
         DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {0, 0, 0, 0, 1},
                      [](DeflateWriter& w, const DeflateCode& lit, const DeflateCode& dist) {
                          // Six literals are needed because distance 6 then reaches exactly the
                          // first byte.
                          Literals(w, lit, "ababab");
                          w.Length(lit, 3);
                          w.Distance(dist, 6);  // symbol 4: 5 plus one extra bit
                          w.Symbol(lit, 256);
                      }),
         16, 9, Text("ababababa")},
        {"empty distance code with literals only",
         DynamicBlock(LitLengths({{'a', 2}, {'b', 2}, {256, 1}}), {0}, literalsOnly), 16, 2, Text("ab")},
        {"lone literal/length code of one bit, the end of block", DynamicBlock(LitLengths({{256, 1}}), {0}, endOnly), 16,
         0, {}},
        {"empty literal/length code", DynamicBlock(LitLengths({}), {0}, nothing), 16, -1, {}},
    });
}

// Complete codes with 13- to 15-bit codes for literals, lengths and distances, reaching back across a
// stored block to the longest distances.
TEST(Inflate, LongCodesDecode) {
    // Literal/length: a chain of lengths 2..15,15 plus 241 codes of 9 bits and 30 of 10 bits.
    const uint32_t chain[15] = {'e', 257, 'x', 258, 259, ' ', 260, 261, 262, 263, 264, 'A', 285, 'z', 284};
    std::vector<uint8_t> lit(286, 0);
    // The chain uses up half of the code space: 1/4 + 1/8 and so on down to 1/2^15, with the last
    // length used twice to close the sum at 1/2. Its order decides who gets the long codes: 'A'
    // has 13 bits, symbol 285 has 14, and 'z' and 284 have 15.
    for (int i = 0; i < 15; ++i)
        lit[chain[i]] = uint8_t(i < 14 ? i + 2 : 15);
    // The other half goes to the remaining 271 symbols: 241/512 + 30/1024 = 1/2. Together with the
    // chain the code is complete, as the decoder demands.
    int nines = 241;
    for (uint32_t s = 0; s < 286; ++s)
        if (!lit[s])
            lit[s] = nines-- > 0 ? 9 : 10;
    // Distance: 0-10 four bits, 11-16 five bits, 17-29 a chain of 4..15,15.
    std::vector<uint8_t> dist(30);
    // Also complete: 11/16 + 6/32 = 7/8, and the chain from symbol 17 on adds the last 1/8. The
    // furthest distances, symbols 28 and 29, get the 15-bit codes.
    for (uint32_t s = 0; s < 30; ++s)
        dist[s] = uint8_t(s <= 10 ? 4 : s <= 16 ? 5 : s <= 28 ? s - 13 : 15);

    Random rng{77};
    // Longer than 32768, the greatest distance, so each match has enough bytes behind it from the
    // start. Random contents make a copy from a wrong distance show up.
    Bytes prefix(40000);
    for (uint8_t& b : prefix)
        b = uint8_t(rng.Next());
    Bytes expected = prefix;
    std::vector<Op> ops;
    for (const char* p = "zAzexez "; *p; ++p)
        ops.push_back({*p, 0, 0});
    for (uint32_t d = 0; d < 30; ++d) {
        // Length 258 has its own symbol 285, and 227 is the lowest length of symbol 284, so the
        // long length codes are used with each distance symbol. For the last one, 29, the
        // distances run from 24577 to 24577 + 8192 - 1 = 32768.
        ops.push_back({-1, 258, kDeflateDistBase[d]});                                        // smallest distance
        ops.push_back({-1, 227, kDeflateDistBase[d] + (1u << kDeflateDistExtra[d]) - 1});  // largest
        ops.push_back({'z', 0, 0});
    }
    DeflateWriter w;
    w.Stored(false, prefix);
    w.BlockHeader(true, 2);
    w.DynamicHeader(lit, dist);
    DeflateCode litCode(lit), distCode(dist);
    for (const Op& op : ops) {
        // The expected output grows from the same op that is written, so the two cannot drift
        // apart.
        Apply(expected, op);
        if (op.literal >= 0) {
            w.Symbol(litCode, uint32_t(op.literal));
        } else {
            w.Length(litCode, op.length);
            w.Distance(distCode, op.distance);
        }
    }
    w.Symbol(litCode, 256);
    Inflated r = Inflate(w.Finish(), uint32_t(expected.size()));
    ASSERT_EQ(r.result, int32_t(expected.size()));
    EXPECT_TRUE(r.out == expected);
}

// Lengths of a random complete code over `used` of the symbols, always including `required`.
std::vector<uint8_t> RandomCompleteLengths(Random& rng, uint32_t symbolCount, uint32_t used,
                                           const std::vector<uint32_t>& required) {
    // Starts from two one-bit codes, which are complete. Splitting a code of length d into two of
    // length d + 1 leaves the sum of 1/2^length at 1, so the set is complete after each step. At
    // least two symbols must be used, no more than exist, and no fewer than are required.
    std::vector<uint8_t> depths = {1, 1};
    while (depths.size() < used) {
        // Split a random leaf; half the time the deepest that may still grow, for long codes.
        size_t pick = rng.Below(uint32_t(depths.size()));
        if (rng.Below(2)) {
            // Moves to a longer code that can still grow, or to any that can if the random pick is
            // already at 15, the longest length the format allows.
            for (size_t i = 0; i < depths.size(); ++i)
                if (depths[i] < 15 && (depths[pick] >= 15 || depths[i] > depths[pick]))
                    pick = i;
        }
        // A pick at the limit is dropped and another drawn. This ends, since at most 286 codes are
        // wanted and 15 bits have room for 32768.
        if (depths[pick] >= 15)
            continue;
        ++depths[pick];
        depths.push_back(depths[pick]);
    }
    std::vector<uint32_t> symbols(symbolCount);
    for (uint32_t s = 0; s < symbolCount; ++s)
        symbols[s] = s;
    // Shuffles the symbols, so which of them get codes, and of what length, is random as well.
    for (uint32_t s = symbolCount; s-- > 1;)
        std::swap(symbols[s], symbols[rng.Below(s + 1)]);
    // Lengths go to the first `used` places, so moving the required symbols to the front makes
    // sure they get one. They must differ from each other, or a later swap would move an earlier
    // one away.
    for (size_t i = 0; i < required.size(); ++i)
        std::swap(*std::find(symbols.begin(), symbols.end(), required[i]), symbols[i]);
    std::vector<uint8_t> lengths(symbolCount, 0);
    for (uint32_t i = 0; i < used; ++i)
        lengths[symbols[i]] = depths[i];
    return lengths;
}

// Random complete codes, shallow and deep, and random symbol streams over them decode exactly.
TEST(Inflate, RandomCompleteCodesDecode) {
    Random rng{2024};
    for (int trial = 0; trial < 150; ++trial) {
        uint32_t litCount = 257 + rng.Below(30);
        uint32_t firstLiteral = rng.Below(256);
        // From 3 up to litCount symbols. Symbol 256 and one literal are forced in, so the block
        // can be ended and the list of literals is never empty; length symbols may be missing
        // altogether.
        uint32_t litUsed = 3 + rng.Below(litCount - 2);
        std::vector<uint8_t> lit = RandomCompleteLengths(rng, litCount, litUsed, {256, firstLiteral});
        uint32_t distCount = 2 + rng.Below(29);
        std::vector<uint8_t> dist = RandomCompleteLengths(rng, distCount, 2 + rng.Below(distCount - 1), {});
        std::vector<uint32_t> literals, lengthSymbols, distSymbols;
        for (uint32_t s = 0; s < litCount; ++s) {
            if (lit[s] && s < 256)
                literals.push_back(s);
            else if (lit[s] && s > 256)
                lengthSymbols.push_back(s);
        }
        for (uint32_t s = 0; s < distCount; ++s)
            if (dist[s])
                distSymbols.push_back(s);

        DeflateWriter w;
        w.BlockHeader(true, 2);
        w.DynamicHeader(lit, dist);
        DeflateCode litCode(lit), distCode(dist);
        Bytes expected;
        for (int i = 0; i < 1500; ++i) {
            uint32_t d = distSymbols[rng.Below(uint32_t(distSymbols.size()))];
            // Writes a literal when no length symbol has a code, when even the smallest distance
            // of the chosen symbol reaches before the start, and otherwise one time in three. The
            // output starts empty and the smallest distance is 1, so the first op is always a
            // literal.
            if (lengthSymbols.empty() || kDeflateDistBase[d] > expected.size() || rng.Below(3) == 0) {
                uint32_t s = literals[rng.Below(uint32_t(literals.size()))];
                Apply(expected, {int(s), 0, 0});
                w.Symbol(litCode, s);
                continue;
            }
            uint32_t l = lengthSymbols[rng.Below(uint32_t(lengthSymbols.size()))] - 257;
            uint32_t lengthExtra = rng.Below(1u << kDeflateLengthExtra[l]);
            uint32_t distExtra = rng.Below(1u << kDeflateDistExtra[d]);
            // The distance is cut to the bytes written so far. The base is known to fit, so the
            // new extra value lies between 0 and the one drawn: with 5 bytes written, symbol 4
            // (base 5) and extra 1 would mean 6, and becomes distance 5 with extra 0.
            uint32_t distance = std::min<uint32_t>(kDeflateDistBase[d] + distExtra, uint32_t(expected.size()));
            distExtra = distance - kDeflateDistBase[d];
            Apply(expected, {-1, kDeflateLengthBase[l] + lengthExtra, distance});
            // A match is length symbol, length extra bits, distance symbol, distance extra bits,
            // in this order. Writing the parts singly also allows length 258 in the form of symbol
            // 284 with extra 31 (227 + 31).
            w.Symbol(litCode, 257 + l);
            w.Bits(lengthExtra, kDeflateLengthExtra[l]);
            w.Symbol(distCode, d);
            w.Bits(distExtra, kDeflateDistExtra[d]);
        }
        w.Symbol(litCode, 256);
        Inflated r = Inflate(w.Finish(), uint32_t(expected.size()));
        ASSERT_EQ(r.result, int32_t(expected.size())) << "trial " << trial;
        ASSERT_TRUE(r.out == expected) << "trial " << trial;
    }
}

TEST(InflateFromCursor, BudgetStreamEndAndCallerCursor) {
    // Stored blocks longer than the decoder's input chunk, then a fixed block that reaches back.
    Random rng{5};
    Bytes first(9000), second(70);
    for (uint8_t& b : first)
        b = uint8_t(rng.Next());
    for (uint8_t& b : second)
        b = uint8_t(rng.Next());
    DeflateWriter w;
    w.Stored(false, first);
    w.Stored(false, second);
    w.BlockHeader(true, 1);
    DeflateCode lit = DeflateFixedLitLenCode(), dist = DeflateFixedDistCode();
    w.Length(lit, 100);
    // 9000 + 70 = 9070 reaches back to the very first output byte, so the match repeats the first
    // 100 bytes of the first block.
    w.Distance(dist, 9070);
    w.Symbol(lit, 256);
    Bytes packed = w.Finish();
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), first.begin(), first.begin() + 100);

    Bytes streamBytes(3, 0xEE);
    streamBytes.insert(streamBytes.end(), packed.begin(), packed.end());
    MemoryStream stream(streamBytes.data(), uint32_t(streamBytes.size()), false);
    TextCursor cursor;
    cursor.Open(&stream);
    cursor.SeekTo(3);
    // A full copy taken before the calls, to compare with afterwards.
    const TextCursor before = cursor;
    const uint32_t size = uint32_t(packed.size());
    Bytes out(expected.size());
    struct Row {
        const char* name;
        uint32_t budget;
        int32_t expected;
    };
    // A budget larger than the stream is fine, because the final block ends before the data does.
    // The smaller budgets fail although the stream holds all the bytes.
    const Row rows[] = {
        {"budget of exactly the data", size, int32_t(expected.size())},
        {"budget beyond the end of the stream", size + 1000, int32_t(expected.size())},
        {"budget one byte short", size - 1, -1},
        {"budget ends inside the first stored block", 4000, -1},
        {"no budget", 0, -1},
    };
    for (const Row& row : rows) {
        // Clears what the row before decoded; its correct output could otherwise pass for this
        // row's.
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(InflateFromCursor(out.data(), uint32_t(out.size()), cursor, row.budget), row.expected) << row.name;
        if (row.expected >= 0) {
            EXPECT_TRUE(out == expected) << row.name;
        }
    }
    EXPECT_EQ(cursor.position, before.position) << "the caller's cursor stays where it was";
    EXPECT_EQ(cursor.windowLength, before.windowLength);
    EXPECT_EQ(std::memcmp(cursor.window, before.window, TextCursor::kWindowSize), 0);

    // The opposite of the short budgets: the budget covers all the data, but the stream lacks the
    // last byte.
    MemoryStream cutStream(streamBytes.data(), uint32_t(streamBytes.size() - 1), false);
    TextCursor onCut;
    onCut.Open(&cutStream);
    onCut.SeekTo(3);
    EXPECT_EQ(InflateFromCursor(out.data(), uint32_t(out.size()), onCut, size), -1)
        << "the stream ends before the final block";
    EXPECT_EQ(InflateFromCursor(out.data(), uint32_t(out.size()), TextCursor::End(), size), -1) << "end cursor";
}

#ifdef AQUASIM_HAVE_ZLIB

Bytes TextInput(size_t size, uint64_t seed) {
    static const char* const kWords[] = {"the", "tank", "water", "fish", "plant", "filter", "heater", "of", "and",
                                         "a", "temperature", "oxygen", "carbon", "dioxide", "nitrate", "light",
                                         "grows", "swims", "slowly", "in", "gravel", "bubbles", "rise", "to", "surface"};
    Random rng{seed};
    Bytes text;
    // The loop runs past the size by up to a word and its separator, and the resize cuts that off.
    while (text.size() < size) {
        const char* word = kWords[rng.Below(sizeof kWords / sizeof *kWords)];
        text.insert(text.end(), word, word + std::strlen(word));
        uint32_t r = rng.Below(20);
        text.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
    }
    text.resize(size);
    return text;
}

// Bytes with next to no repetition, which compress badly.
Bytes RandomInput(size_t size, uint64_t seed) {
    Random rng{seed};
    Bytes data(size);
    for (uint8_t& b : data)
        b = uint8_t(rng.Next());
    return data;
}

// Runs of one byte, short periods, random stretches and copies from far back.
Bytes PatternInput(size_t size, uint64_t seed) {
    Random rng{seed};
    Bytes data;
    while (data.size() < size) {
        uint32_t n = 1 + rng.Below(300);
        switch (rng.Below(4)) {
        case 0:
            data.insert(data.end(), n, uint8_t(rng.Next()));
            break;
        case 1: {
            uint32_t period = 2 + rng.Below(6);
            // A unit of 2 to 7 bytes repeated over n bytes, so matches with a distance shorter
            // than their length are likely.
            Bytes unit = RandomInput(period, rng.Next());
            for (uint32_t i = 0; i < n; ++i)
                data.push_back(unit[i % period]);
            break;
        }
        case 2: {
            Bytes noise = RandomInput(rng.Below(20), rng.Next());
            data.insert(data.end(), noise.begin(), noise.end());
            break;
        }
        default:
            // The copy starts 20000 to 31999 bytes back, inside the 32768-byte window of deflate,
            // and n is at most 300, so it does not overlap itself. With 40000 bytes or fewer
            // nothing is added and the loop draws again; the limit also keeps the subtraction from
            // wrapping.
            if (data.size() > 40000) {
                size_t from = data.size() - 20000 - rng.Below(12000);
                for (uint32_t i = 0; i < n; ++i)
                    data.push_back(data[from + i]);
            }
            break;
        }
    }
    data.resize(size);
    return data;
}

Bytes ZlibDeflate(const Bytes& data, int level, int windowBits, int memLevel = 8, int strategy = Z_DEFAULT_STRATEGY,
                  size_t flushEvery = 0, int flush = Z_NO_FLUSH) {
    z_stream s{};
    // Negative window bits ask zlib for raw deflate data with no header or checksum around it, the
    // form the decoder under test reads.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -windowBits, memLevel, strategy), Z_OK);
    // The 16 extra bytes per flush leave room for the markers and block ends that flushing adds:
    // 40000 bytes flushed every 1000 get 640 more. The loop never enlarges the buffer, so it has
    // to be big enough from the start.
    Bytes out(deflateBound(&s, uLong(data.size())) + 64 + (flushEvery ? data.size() / flushEvery * 16 : 0));
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    size_t at = 0;
    for (;;) {
        // Without flushEvery the first pass takes all the data and finishes, and the flush
        // argument has no effect. Empty data also finishes on the first pass, as 0 bytes are
        // already the whole size.
        size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        s.next_in = const_cast<uint8_t*>(data.data()) + at;
        s.avail_in = uInt(n);
        at += n;
        bool last = at == data.size();
        int rc = deflate(&s, last ? Z_FINISH : flush);
        if (last) {
            EXPECT_EQ(rc, Z_STREAM_END);
            break;
        }
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct ZlibInflated {
    bool ok;
    Bytes out;
    std::string message;
};

// Decodes raw data in a single call. `ok` requires that the stream's end is reached within the
// capacity, so a stream that is damaged, cut short or too long for the block counts as refused.
ZlibInflated ZlibInflate(const Bytes& in, size_t capacity) {
    z_stream s{};
    inflateInit2(&s, -15);
    Bytes out(capacity);
    s.next_in = const_cast<uint8_t*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    int rc = inflate(&s, Z_FINISH);
    out.resize(s.total_out);
    // zlib leaves msg null when it has nothing to report, and a std::string must not be built from
    // null.
    ZlibInflated r{rc == Z_STREAM_END, out, s.msg ? s.msg : ""};
    inflateEnd(&s);
    return r;
}

// Decodes exactly, from memory and through a cursor; a block one byte short and input cut short fail.
void ExpectRoundTrip(const Bytes& data, const Bytes& packed, const std::string& name) {
    Inflated r = Inflate(packed, uint32_t(data.size()));
    // A failed ASSERT leaves this helper but not the test that called it, so the remaining inputs
    // still run.
    ASSERT_EQ(r.result, int32_t(data.size())) << name;
    ASSERT_TRUE(r.out == data) << name;
    Inflated c = InflateThroughCursor(packed, uint32_t(data.size()));
    ASSERT_EQ(c.result, int32_t(data.size())) << name << ", cursor";
    ASSERT_TRUE(c.out == data) << name << ", cursor";
    // The result must count the bytes decoded, not the size of the block.
    EXPECT_EQ(Inflate(packed, uint32_t(data.size() + 100)).result, int32_t(data.size())) << name << ", larger block";
    // For empty data, size() - 1 would wrap to a huge block.
    if (!data.empty()) {
        EXPECT_EQ(Inflate(packed, uint32_t(data.size() - 1)).result, -1) << name << ", block one byte short";
    }
    // Even empty data packs to a final block, so packed is not empty and size() - 1 is a real cut.
    // The last byte holds at least one bit of the stream, so losing it must be noticed.
    for (size_t cut : {size_t(0), packed.size() / 3, packed.size() / 2, packed.size() - 1}) {
        Bytes truncated(packed.begin(), packed.begin() + long(cut));
        EXPECT_EQ(Inflate(truncated, uint32_t(data.size())).result, -1) << name << ", input cut to " << cut;
    }
}

TEST(InflateZlib, LevelsAndWindowSizes) {
    struct Input {
        const char* name;
        Bytes data;
    };
    // The three large inputs are longer than 32768 bytes, so even the largest window, 15 bits,
    // slides over them; a 9-bit window is 512 bytes. Level 0 stores the data uncompressed.
    const Input inputs[] = {{"text", TextInput(48000, 1)}, {"random", RandomInput(40000, 2)},
                            {"patterns", PatternInput(60000, 3)}, {"tiny", Text("a")}, {"empty", {}}};
    for (const Input& input : inputs)
        for (int level = 0; level <= 9; ++level)
            for (int window : {9, 12, 15})
                ExpectRoundTrip(input.data, ZlibDeflate(input.data, level, window),
                                std::string(input.name) + " level " + std::to_string(level) + " window " +
                                    std::to_string(window));
}

TEST(InflateZlib, StrategiesMemoryLevelsAndFlushes) {
    Bytes text = TextInput(40000, 4);
    Bytes patterns = PatternInput(40000, 5);
    struct Setting {
        const char* name;
        int memLevel, strategy;
        size_t flushEvery;
        int flush;
    };
    // The flush kind matters only where flushEvery is not 0. Flushing ends blocks early, so the
    // decoder meets many short blocks, and matches may reach back across block limits except after
    // a full flush, which makes zlib forget the earlier data.
    const Setting settings[] = {
        {"filtered", 8, Z_FILTERED, 0, Z_NO_FLUSH},      {"Huffman only", 8, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH},
        {"run lengths", 8, Z_RLE, 0, Z_NO_FLUSH},        {"fixed codes", 8, Z_FIXED, 0, Z_NO_FLUSH},
        {"memory level 1", 1, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
        {"memory level 9", 9, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
        {"sync flushes", 8, Z_DEFAULT_STRATEGY, 1000, Z_SYNC_FLUSH},
        {"full flushes", 8, Z_DEFAULT_STRATEGY, 3000, Z_FULL_FLUSH},
        {"partial flushes", 8, Z_DEFAULT_STRATEGY, 777, Z_PARTIAL_FLUSH},
        {"block flushes", 8, Z_DEFAULT_STRATEGY, 500, Z_BLOCK},
    };
    for (const Setting& s : settings)
        for (int level : {1, 6, 9}) {
            std::string name = std::string(s.name) + " level " + std::to_string(level);
            ExpectRoundTrip(text, ZlibDeflate(text, level, 15, s.memLevel, s.strategy, s.flushEvery, s.flush),
                            "text " + name);
            ExpectRoundTrip(patterns, ZlibDeflate(patterns, level, 15, s.memLevel, s.strategy, s.flushEvery, s.flush),
                            "patterns " + name);
        }
}

TEST(InflateZlib, EveryShorterInputFails) {
    Bytes data = TextInput(2000, 6);
    for (int level : {0, 1, 9}) {
        Bytes packed = ZlibDeflate(data, level, 15);
        MemoryStream stream(packed.data(), uint32_t(packed.size()), false);
        TextCursor cursor;
        cursor.Open(&stream);
        // Each cut from no bytes at all to one byte short, so the input ends once at every byte
        // position of the stream.
        for (size_t cut = 0; cut < packed.size(); ++cut) {
            ASSERT_EQ(Inflate(Bytes(packed.begin(), packed.begin() + long(cut)), uint32_t(data.size())).result, -1)
                << "level " << level << ", input cut to " << cut;
            // The whole stream is there: only the budget stops the cursor.
            Bytes out(data.size());
            // The cursor is opened once per level and used for each cut, which relies on the
            // decoder leaving the caller's cursor unmoved.
            ASSERT_EQ(InflateFromCursor(out.data(), uint32_t(out.size()), cursor, uint32_t(cut)), -1)
                << "level " << level << ", cursor budget " << cut;
        }
    }
}

// Damaged streams: whatever zlib accepts decodes to the same bytes, whatever it refuses fails, except
// the 31st and 32nd distance codes, which zlib refuses to be given lengths and this decoder accepts.
TEST(InflateZlib, DamagedStreamsAgree) {
    Random rng{99};
    const Bytes sources[] = {TextInput(6000, 7), PatternInput(6000, 8)};
    int zlibAccepted = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const Bytes& data = sources[trial % 2];
        Bytes packed = ZlibDeflate(data, 1 + trial % 9, 15, 8, trial % 7 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        for (uint32_t flips = 1 + rng.Below(3); flips > 0; --flips) {
            // The upper limit is itself random, from 64 up to the packed size, so early bytes are
            // hit more often than late ones. That is where the first block's code lengths are.
            size_t at = rng.Below(uint32_t(std::min<size_t>(packed.size(), 64 + rng.Below(uint32_t(packed.size())))));
            packed[at] ^= uint8_t(1u << rng.Below(8));
        }
        // Damage can make a stream decode to more bytes than before. Every third trial gives no
        // spare room, so such growth must be refused by both decoders; the others leave 512 bytes
        // for it. Both get the same capacity, or their answers could not be compared.
        size_t capacity = data.size() + (trial % 3 == 0 ? 0 : 512);
        ZlibInflated z = ZlibInflate(packed, capacity);
        Inflated r = Inflate(packed, uint32_t(capacity));
        if (z.ok) {
            ++zlibAccepted;
            ASSERT_EQ(r.result, int32_t(z.out.size())) << "trial " << trial;
            ASSERT_TRUE(Bytes(r.out.begin(), r.out.begin() + r.result) == z.out) << "trial " << trial;
        } else if (z.message != "too many length or distance symbols") {
            ASSERT_EQ(r.result, -1) << "trial " << trial << ", zlib: " << z.message;
        }
    }
    EXPECT_GT(zlibAccepted, 30) << "some damaged streams must still decode, or the comparison shows little";
}

// Expects the same answer as the plain decoder from memory and through a cursor, and on success the
// same bytes; on failure the block's contents are not compared, as callers discard them.
void ExpectLikePlain(const Bytes& in, uint32_t outSize, const std::string& name, int32_t& plain) {
    Bytes plainOut(outSize);
    // The plain decoder's answer goes out through a reference, because a function that uses ASSERT
    // has to return void.
    plain = PlainInflater(plainOut.data(), outSize, in.data(), uint32_t(in.size())).Run();
    for (bool cursor : {false, true}) {
        Inflated r = cursor ? InflateThroughCursor(in, outSize) : Inflate(in, outSize);
        ASSERT_EQ(r.result, plain) << name << (cursor ? " (cursor)" : "");
        // A result of 0 is a success with no bytes to compare.
        if (plain > 0) {
            ASSERT_TRUE(std::equal(plainOut.begin(), plainOut.begin() + plain, r.out.begin()))
                << name << (cursor ? " (cursor)" : "");
        }
    }
}

// Turns the BMI2 symbol loop off for its lifetime, so the loop every x86-64 runs decodes.
struct WithoutBmi2 {
    // The switch is shared by the whole program. The destructor turns the loop back on even when a
    // failed ASSERT leaves the test early. It sets true and not the earlier value, so two of these
    // must not overlap.
    WithoutBmi2() { InflateAllowBmi2(false); }
    ~WithoutBmi2() { InflateAllowBmi2(true); }
};

// Whole, cut, damaged and spliced streams of every kind of block, into blocks of the exact size,
// too small and larger: the fast paths answer as the plain decoder does.
void ExpectTrialsLikePlain() {
    Random rng{2024};
    const Bytes sources[] = {TextInput(20000, 21), PatternInput(30000, 22), RandomInput(3000, 23),
                             PatternInput(70000, 24)};
    int plainAccepted = 0, plainRefused = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Bytes& data = sources[trial % 4];
        static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY, Z_FILTERED};
        // The divisors differ so that levels 0 to 9, windows of 9 to 15 bits, sources and
        // strategies meet in many combinations. The strategy moves on after four trials, once each
        // source has had it. Every eleventh trial flushes each 1000 bytes; the others pass 0,
        // which leaves Z_FULL_FLUSH unused.
        Bytes packed = ZlibDeflate(data, trial % 10, 9 + trial % 7, 8, kStrategies[trial / 4 % 5],
                                   trial % 11 == 0 ? 1000 : 0, Z_FULL_FLUSH);
        std::string name = "trial " + std::to_string(trial);
        switch (rng.Below(6)) {
        case 0:  // whole
            break;
        case 1:  // cut anywhere
            // Below() stays under the size, so at least one byte is lost and possibly all of them.
            packed.resize(rng.Below(uint32_t(packed.size())));
            break;
        case 2:  // a few bits flipped, often early where the code lengths are
            for (uint32_t flips = 1 + rng.Below(3); flips > 0; --flips) {
                size_t at = rng.Below(uint32_t(std::min<size_t>(packed.size(), 64 + rng.Below(uint32_t(packed.size())))));
                packed[at] ^= uint8_t(1u << rng.Below(8));
            }
            break;
        case 3:  // a run of random bytes
            // The run stops at the end of the data, so one that starts near the end is shorter
            // than n.
            for (uint32_t n = 1 + rng.Below(16), at = rng.Below(uint32_t(packed.size())); n > 0 && at < packed.size();
                 --n, ++at)
                packed[at] = uint8_t(rng.Next());
            break;
        case 4: {  // the tail of another stream after a cut
            Bytes other = ZlibDeflate(sources[(trial + 1) % 4], 6, 15);
            packed.resize(rng.Below(uint32_t(packed.size())));
            packed.insert(packed.end(), other.begin() + rng.Below(uint32_t(other.size())), other.end());
            break;
        }
        default:  // random bytes throughout
            packed = RandomInput(1 + rng.Below(2000), rng.Next());
            break;
        }
        uint32_t outSize = uint32_t(data.size());
        switch (rng.Below(4)) {
        case 0:
            // Takes off 1 to 300 bytes; the smallest source has 3000, so this cannot wrap.
            outSize -= 1 + rng.Below(300);
            break;
        case 1:
            outSize += rng.Below(1000);
            break;
        case 2:
            // Any size from 0 to one byte less than the data.
            outSize = rng.Below(outSize);
            break;
        default:
            break;
        }
        int32_t plain = 0;
        // The ASSERTs inside return from the helper alone; this wrapper stops the trials at the
        // first difference. It also keeps the count below from using a trial that failed.
        ASSERT_NO_FATAL_FAILURE(ExpectLikePlain(packed, outSize, name, plain));
        (plain >= 0 ? plainAccepted : plainRefused)++;
    }
    EXPECT_GT(plainAccepted, 200) << "the comparison must see many streams decode";
    EXPECT_GT(plainRefused, 200) << "and many fail";
}

TEST(InflateZlib, AgreesWithThePlainDecoder) { ExpectTrialsLikePlain(); }

// The same trials through the symbol loop built without BMI2, which a processor that has BMI2
// never takes otherwise.
TEST(InflateZlib, LoopWithoutBmi2AgreesWithThePlainDecoder) {
    // Must be a named object that lives to the end of the test: a temporary would be destroyed at
    // once and turn the BMI2 loop back on before the trials.
    WithoutBmi2 baseline;
    ExpectTrialsLikePlain();
}

#endif  // AQUASIM_HAVE_ZLIB

}  // namespace
