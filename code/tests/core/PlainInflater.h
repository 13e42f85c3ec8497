// PlainInflater: a slow, bit-at-a-time raw DEFLATE decoder with the same results as InflateBuffer,
// the yardstick for the table-driven decoder's fast paths.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

// Decodes one call's worth of data the obvious way: one bit per step, codes found by walking the
// canonical code length by length. It answers what InflateBuffer answers: the byte count, or -1 for
// an invalid block type, a bad stored length, more than 286 literal/length codes, a bad run, a set
// of code lengths that is not a prefix code (bar the empty code and a lone one-bit code for literals,
// lengths and distances), a pattern with no symbol, symbols 286, 287 and distances 30, 31, a
// distance before the start of the output, output that does not fit, and input that ends early.
class PlainInflater {
public:
    PlainInflater(uint8_t* out, uint32_t outSize, const uint8_t* in, uint32_t inSize)
        : out(out), outSize(outSize), in(in), inSize(inSize) {}

    // Decodes up to the final block; the number of bytes written, or -1.
    int32_t Run() {
        for (;;) {
            uint32_t final, type;
            if (!Bits(1, final) || !Bits(2, type))
                return -1;
            bool ok = type == 0 ? Stored() : type == 1 ? Fixed() : type == 2 ? Dynamic() : false;
            if (!ok)
                return -1;
            if (final)
                return int32_t(written);
        }
    }

private:
    // A canonical code: how many codes of each length, and the symbols in code order.
    struct Code {
        uint16_t counts[16] = {};
        std::vector<uint16_t> symbols;
    };

    uint8_t* out;
    uint32_t outSize;
    uint32_t written = 0;
    const uint8_t* in;
    uint32_t inSize;
    uint64_t bitPos = 0;

    bool Bits(uint32_t n, uint32_t& value) {
        value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (bitPos >= uint64_t(inSize) * 8)
                return false;
            value |= uint32_t(in[bitPos >> 3] >> (bitPos & 7) & 1) << i;
            ++bitPos;
        }
        return true;
    }

    bool Stored() {
        bitPos = (bitPos + 7) & ~uint64_t(7);
        uint32_t length, complement;
        if (!Bits(16, length) || !Bits(16, complement) || complement != (~length & 0xFFFF))
            return false;
        if (length > outSize - written || bitPos / 8 + length > inSize)
            return false;
        std::memcpy(out + written, in + bitPos / 8, length);
        written += length;
        bitPos += uint64_t(length) * 8;
        return true;
    }

    // Builds the code; `sparse` lets through the empty code and a lone code of one bit.
    static bool Make(Code& code, const uint8_t* lengths, uint32_t count, bool sparse) {
        for (uint32_t s = 0; s < count; ++s)
            ++code.counts[lengths[s]];
        int32_t left = 1;
        for (uint32_t len = 1; len <= 15; ++len) {
            left = left * 2 - code.counts[len];
            if (left < 0)
                return false;
        }
        uint32_t used = count - code.counts[0];
        if (left > 0 && !(sparse && (used == 0 || (used == 1 && code.counts[1] == 1))))
            return false;
        for (uint32_t len = 1; len <= 15; ++len)
            for (uint32_t s = 0; s < count; ++s)
                if (lengths[s] == len)
                    code.symbols.push_back(uint16_t(s));
        return true;
    }

    // Reads one symbol, most significant code bit first; false at the end of the input or on a
    // pattern that is no code.
    bool Decode(const Code& code, uint32_t& symbol) {
        uint32_t value = 0, first = 0, index = 0;
        for (uint32_t len = 1; len <= 15; ++len) {
            uint32_t bit;
            if (!Bits(1, bit))
                return false;
            value |= bit;
            if (value - first < code.counts[len]) {
                symbol = code.symbols[index + value - first];
                return true;
            }
            index += code.counts[len];
            first = (first + code.counts[len]) << 1;
            value <<= 1;
        }
        return false;
    }

    bool Symbols(const Code& lit, const Code& dist) {
        static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            uint32_t symbol;
            if (!Decode(lit, symbol))
                return false;
            if (symbol < 256) {
                if (written == outSize)
                    return false;
                out[written++] = uint8_t(symbol);
                continue;
            }
            if (symbol == 256)
                return true;
            if (symbol > 285)
                return false;
            uint32_t extra, distSymbol, distExtra;
            if (!Bits(kLengthExtra[symbol - 257], extra) || !Decode(dist, distSymbol) || distSymbol > 29 ||
                !Bits(kDistExtra[distSymbol], distExtra))
                return false;
            uint32_t length = kLengthBase[symbol - 257] + extra;
            uint32_t distance = kDistBase[distSymbol] + distExtra;
            if (length > outSize - written || distance > written)
                return false;
            for (uint32_t i = 0; i < length; ++i, ++written)
                out[written] = out[written - distance];
        }
    }

    bool Fixed() {
        uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        Code lit, dist;
        Make(lit, lengths, 288, false);
        Make(dist, lengths + 288, 32, false);
        return Symbols(lit, dist);
    }

    bool Dynamic() {
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint32_t litCount, distCount, codeLenCount;
        if (!Bits(5, litCount) || !Bits(5, distCount) || !Bits(4, codeLenCount))
            return false;
        litCount += 257;
        distCount += 1;
        codeLenCount += 4;
        if (litCount > 286)
            return false;
        uint8_t codeLenLengths[19] = {};
        for (uint32_t i = 0; i < codeLenCount; ++i) {
            uint32_t length;
            if (!Bits(3, length))
                return false;
            codeLenLengths[kOrder[i]] = uint8_t(length);
        }
        Code codeLen;
        if (!Make(codeLen, codeLenLengths, 19, false))
            return false;
        uint8_t lengths[286 + 32];
        uint32_t n = 0;
        while (n < litCount + distCount) {
            uint32_t symbol, repeat;
            if (!Decode(codeLen, symbol))
                return false;
            if (symbol < 16) {
                lengths[n++] = uint8_t(symbol);
                continue;
            }
            uint8_t value = 0;
            if (symbol == 16) {
                if (n == 0 || !Bits(2, repeat))
                    return false;
                repeat += 3;
                value = lengths[n - 1];
            } else if (symbol == 17) {
                if (!Bits(3, repeat))
                    return false;
                repeat += 3;
            } else {
                if (!Bits(7, repeat))
                    return false;
                repeat += 11;
            }
            if (repeat > litCount + distCount - n)
                return false;
            std::memset(lengths + n, value, repeat);
            n += repeat;
        }
        Code lit, dist;
        return Make(lit, lengths, litCount, true) && Make(dist, lengths + litCount, distCount, true) &&
               Symbols(lit, dist);
    }
};
