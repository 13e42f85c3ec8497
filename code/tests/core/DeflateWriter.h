// Test helper: writes raw DEFLATE streams bit by bit, so tests can state exact blocks and codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

constexpr uint16_t kDeflateLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kDeflateLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDeflateDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDeflateDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kDeflateCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A prefix code given by its lengths, with the canonical codes of RFC 1951 section 3.2.2.
struct DeflateCode {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;

    explicit DeflateCode(std::vector<uint8_t> lens) : lengths(std::move(lens)), codes(lengths.size()) {
        uint32_t counts[16] = {};
        for (uint8_t l : lengths)
            ++counts[l];
        counts[0] = 0;
        uint32_t next[16] = {};
        uint32_t code = 0;
        for (int bits = 1; bits < 16; ++bits) {
            code = (code + counts[bits - 1]) << 1;
            next[bits] = code;
        }
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s])
                codes[s] = next[lengths[s]]++;
    }
};

inline DeflateCode DeflateFixedLitLenCode() {
    std::vector<uint8_t> lengths(288, 8);
    for (int s = 144; s < 256; ++s)
        lengths[s] = 9;
    for (int s = 256; s < 280; ++s)
        lengths[s] = 7;
    return DeflateCode(lengths);
}

inline DeflateCode DeflateFixedDistCode() { return DeflateCode(std::vector<uint8_t>(32, 5)); }

class DeflateWriter {
public:
    // Appends n bits of value, least significant first.
    void Bits(uint32_t value, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (bitCount % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (bitCount % 8));
            ++bitCount;
        }
    }

    // Appends a symbol's code, most significant bit first as RFC 1951 packs Huffman codes.
    void Symbol(const DeflateCode& code, uint32_t symbol) {
        for (uint32_t i = code.lengths[symbol]; i-- > 0;)
            Bits((code.codes[symbol] >> i) & 1, 1);
    }

    void BlockHeader(bool final, uint32_t type) {
        Bits(final ? 1 : 0, 1);
        Bits(type, 2);
    }

    void AlignToByte() { bitCount = (bitCount + 7) / 8 * 8; }

    void Stored(bool final, const std::vector<uint8_t>& data) {
        BlockHeader(final, 0);
        AlignToByte();
        Bits(uint32_t(data.size()), 16);
        Bits(~uint32_t(data.size()) & 0xFFFF, 16);
        for (uint8_t b : data)
            Bits(b, 8);
    }

    // A match length by its symbol and extra bits; 258 takes symbol 285.
    void Length(const DeflateCode& lit, uint32_t length) {
        int i = 28;
        while (kDeflateLengthBase[i] > length)
            --i;
        Symbol(lit, 257 + uint32_t(i));
        Bits(length - kDeflateLengthBase[i], kDeflateLengthExtra[i]);
    }

    void Distance(const DeflateCode& dist, uint32_t distance) {
        int i = 29;
        while (kDeflateDistBase[i] > distance)
            --i;
        Symbol(dist, uint32_t(i));
        Bits(distance - kDeflateDistBase[i], kDeflateDistExtra[i]);
    }

    // Dynamic block header with the code-length symbols given as they are (symbol, extra-bit value).
    void RawDynamicHeader(uint32_t hlit, uint32_t hdist, const std::vector<uint8_t>& codeLenLengths,
                          const std::vector<std::pair<uint32_t, uint32_t>>& sequence) {
        Bits(hlit, 5);
        Bits(hdist, 5);
        Bits(15, 4);  // all 19 code-length code lengths
        for (uint8_t s : kDeflateCodeLenOrder)
            Bits(codeLenLengths[s], 3);
        DeflateCode codeLen(codeLenLengths);
        for (const auto& [symbol, extra] : sequence) {
            Symbol(codeLen, symbol);
            if (symbol == 16)
                Bits(extra, 2);
            else if (symbol == 17)
                Bits(extra, 3);
            else if (symbol == 18)
                Bits(extra, 7);
        }
    }

    // A complete code-length code: 0-12 take four bits, 13-18 five.
    static std::vector<uint8_t> PlainCodeLenLengths() {
        std::vector<uint8_t> lengths(19, 4);
        for (int s = 13; s < 19; ++s)
            lengths[s] = 5;
        return lengths;
    }

    // Dynamic block header that sends every length as a symbol of its own.
    void DynamicHeader(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
        std::vector<std::pair<uint32_t, uint32_t>> sequence;
        for (uint8_t l : lit)
            sequence.push_back({l, 0});
        for (uint8_t l : dist)
            sequence.push_back({l, 0});
        RawDynamicHeader(uint32_t(lit.size() - 257), uint32_t(dist.size() - 1), PlainCodeLenLengths(), sequence);
    }

    std::vector<uint8_t> Finish() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;
};
