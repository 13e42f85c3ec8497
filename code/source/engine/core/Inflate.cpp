// Inflate: raw DEFLATE decoding into one output block that the caller has sized in advance.
#include "core/Inflate.h"

#include "core/TextCursor.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

// On x86-64 the symbol loop is built a second time for processors with BMI2, chosen at run time:
// shifts by a register count (shlx, shrx) and bit extraction (bzhi) shorten the bit-buffer work
// that every symbol pays for, and the baseline build still runs on any x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AQUASIM_INFLATE_BMI2 1
#endif

namespace {

#ifdef AQUASIM_INFLATE_BMI2
// InflateAllowBmi2's setting; read once a block, so the relaxed load costs nothing to speak of.
std::atomic<bool> bmi2Allowed{true};
#endif

// A decoding-table entry is 32 bits:
//   bits 0-4    bits the entry consumes: code length plus extra bits (root bits for a link)
//   bits 8-11   code length alone, the shift that exposes the extra bits (index bits for a link)
//   bit  12     link to a sub-table at value, indexed by the next (bits 8-11) bits
//   bit  13     end of block
//   bit  14     not a plain length or distance: a link, the end of block or a pattern with no symbol
//   bit  15     literal byte
//   bits 16-31  value: the literal, the length or distance base, or the sub-table's first index
constexpr uint32_t kLink = 1u << 12;
constexpr uint32_t kEndOfBlock = 1u << 13;
constexpr uint32_t kExceptional = 1u << 14;
constexpr uint32_t kLiteral = 1u << 15;
constexpr uint32_t kNoSymbol = kExceptional;

constexpr uint32_t kLitRootBits = 10;
constexpr uint32_t kDistRootBits = 8;
constexpr uint32_t kCodeLenRootBits = 7;  // code-length codes are at most 7 bits: no sub-tables
constexpr uint32_t kMaxCodeLength = 15;

// Table capacities. A sub-table of b index bits holds the rest of a complete code whose longest
// code is b bits below the root, so it serves at least b + 1 symbols; the most entries come from
// sub-tables of the greatest depth: 288 / 6 x 32 below a 10-bit root, 32 / 8 x 128 below an 8-bit one.
constexpr uint32_t kLitCapacity = (1u << kLitRootBits) + 288 / 6 * 32;
constexpr uint32_t kDistCapacity = (1u << kDistRootBits) + 32 / 8 * 128;
constexpr uint32_t kCodeLenCapacity = 1u << kCodeLenRootBits;

// A turn of the fast loop refills at most twice (each reads 8 bytes and keeps at most 7) and
// writes at most two literals and one match of 258 bytes, whose word copy writes at least 48
// bytes and runs up to 15 past the match.
constexpr size_t kInputMargin = 32;
constexpr size_t kOutputMargin = 2 + 258 + 48;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Entry of a literal/length symbol before its code length is added in.
uint32_t LitLenSymbolEntry(uint32_t symbol) {
    if (symbol < 256)
        return kLiteral | symbol << 16;
    if (symbol == 256)
        return kExceptional | kEndOfBlock;
    if (symbol < 286)
        return uint32_t(kLengthBase[symbol - 257]) << 16 | kLengthExtra[symbol - 257];
    return kNoSymbol;  // 286 and 287 have codes in the fixed code but mean nothing
}

uint32_t DistSymbolEntry(uint32_t symbol) {
    if (symbol < 30)
        return uint32_t(kDistBase[symbol]) << 16 | kDistExtra[symbol];
    return kNoSymbol;  // 30 and 31 may be given lengths but mean nothing
}

uint32_t CodeLenSymbolEntry(uint32_t symbol) { return symbol << 16; }

uint32_t ReverseBits(uint32_t code, uint32_t length) {
    code = (code & 0x5555) << 1 | (code >> 1 & 0x5555);
    code = (code & 0x3333) << 2 | (code >> 2 & 0x3333);
    code = (code & 0x0F0F) << 4 | (code >> 4 & 0x0F0F);
    code = (code & 0x00FF) << 8 | (code >> 8 & 0x00FF);
    return code >> (16 - length);
}

// Builds a canonical decoding table from code lengths. An over-subscribed set is refused, and so is
// an incomplete one, except (when allowSparse) the empty code and a lone code of one bit, which
// RFC 1951 allows for a single distance; the patterns that such a code leaves free decode to no symbol.
bool BuildTable(uint32_t* table, uint32_t capacity, uint32_t rootBits, const uint8_t* lengths,
                uint32_t symbolCount, uint32_t (*symbolEntry)(uint32_t), bool allowSparse) {
    uint32_t counts[kMaxCodeLength + 1] = {};
    for (uint32_t s = 0; s < symbolCount; ++s)
        ++counts[lengths[s]];

    int32_t left = 1;  // code space not yet taken, in units of the current length
    uint32_t maxLength = 0;
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
        left = left * 2 - int32_t(counts[len]);
        if (left < 0)
            return false;
        if (counts[len])
            maxLength = len;
    }
    const uint32_t rootSize = 1u << rootBits;
    if (left > 0) {
        uint32_t used = symbolCount - counts[0];
        if (!allowSparse || !(used == 0 || (used == 1 && counts[1] == 1)))
            return false;
        for (uint32_t i = 0; i < rootSize; ++i)
            table[i] = kNoSymbol;
    }

    // Symbols in canonical order: by code length, then by symbol.
    uint16_t offsets[kMaxCodeLength + 2] = {};
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len)
        offsets[len + 1] = uint16_t(offsets[len] + counts[len]);
    uint16_t sorted[288];
    for (uint32_t s = 0; s < symbolCount; ++s)
        if (lengths[s])
            sorted[offsets[lengths[s]]++] = uint16_t(s);
    const uint32_t used = symbolCount - counts[0];

    uint32_t code = 0;
    uint32_t codeLength = used ? lengths[sorted[0]] : 0;
    uint32_t next = rootSize;       // first free entry after the root table
    uint32_t subPrefix = rootSize;  // root index of the open sub-table; rootSize when none is open
    uint32_t subStart = 0;
    uint32_t subBits = 0;
    for (uint32_t i = 0; i < used; ++i) {
        uint32_t symbol = sorted[i];
        uint32_t len = lengths[symbol];
        code <<= len - codeLength;
        codeLength = len;
        uint32_t reversed = ReverseBits(code, len);
        uint32_t entry = symbolEntry(symbol);
        if (len <= rootBits) {
            entry += len << 8 | len;
            for (uint32_t j = reversed; j < rootSize; j += 1u << len)
                table[j] = entry;
        } else {
            uint32_t prefix = reversed & (rootSize - 1);
            if (prefix != subPrefix) {
                // Size the sub-table to the deepest code under this prefix; the remaining symbols
                // of each length, this one included, fill the prefix's space in canonical order.
                subBits = len - rootBits;
                int32_t room = 1 << subBits;
                while (subBits + rootBits < maxLength) {
                    room -= int32_t(counts[subBits + rootBits]);
                    if (room <= 0)
                        break;
                    ++subBits;
                    room <<= 1;
                }
                subStart = next;
                next += 1u << subBits;
                if (next > capacity)  // cannot happen for a complete code; kept as a guard
                    return false;
                subPrefix = prefix;
                table[prefix] = kExceptional | kLink | subStart << 16 | subBits << 8 | rootBits;
            }
            uint32_t subLength = len - rootBits;
            entry += subLength << 8 | subLength;
            for (uint32_t j = reversed >> rootBits; j < (1u << subBits); j += 1u << subLength)
                table[subStart + j] = entry;
        }
        --counts[len];
        ++code;
    }
    return true;
}

// The fixed codes of RFC 1951, built once; their longest codes fit the root tables.
struct FixedTables {
    uint32_t lit[1u << kLitRootBits];
    uint32_t dist[1u << kDistRootBits];
    FixedTables() {
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        BuildTable(lit, 1u << kLitRootBits, kLitRootBits, lengths, 288, LitLenSymbolEntry, false);
        std::memset(lengths, 5, 32);
        BuildTable(dist, 1u << kDistRootBits, kDistRootBits, lengths, 32, DistSymbolEntry, false);
    }
};

const FixedTables& GetFixedTables() {
    static const FixedTables tables;  // immutable after its thread-safe construction
    return tables;
}

struct DynamicTables {
    uint32_t lit[kLitCapacity];
    uint32_t dist[kDistCapacity];
    uint32_t codeLen[kCodeLenCapacity];
};

inline uint64_t Load64LittleEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Copies kSize (8 or 16) bytes that may overlap: all are read before any is written.
template <size_t kSize>
inline void CopyWord(uint8_t* to, const uint8_t* from) {
    uint8_t word[kSize];
    std::memcpy(word, from, kSize);
    std::memcpy(to, word, kSize);
}

inline void Copy8(uint8_t* to, const uint8_t* from) { CopyWord<8>(to, from); }

// Copies a match of a distance of at least kSize from `from` to [to, end) a word at a time, running
// up to kSize - 1 bytes past the end: kFirst words go out unconditionally, as most matches are
// short, and a loop takes the rest.
template <size_t kSize, size_t kFirst>
inline void CopyFarMatch(uint8_t* to, const uint8_t* from, const uint8_t* end) {
    for (size_t i = 0; i < kFirst; ++i)
        CopyWord<kSize>(to + i * kSize, from + i * kSize);
    to += kFirst * kSize;
    from += kFirst * kSize;
    while (to < end) {
        CopyWord<kSize>(to, from);
        to += kSize;
        from += kSize;
    }
}

inline uint64_t LowBits(uint64_t bits, uint32_t n) { return bits & ((uint64_t(1) << n) - 1); }

// Extra-bit value of a length or distance entry, read above its code. Entries consume at most 28
// bits, so the low 32 bits of the buffer hold them all. With BMI2 the mask is one bzhi; without,
// a table lookup is cheaper than building the mask with shifts.
template <bool kBmi2>
inline uint32_t ExtraValue(uint64_t bits, uint32_t entry) {
    if (kBmi2)
        return uint32_t(LowBits(bits, entry & 0x1F)) >> (entry >> 8 & 0xF);
    static constexpr uint32_t kMasks[32] = {
        0x0,       0x1,       0x3,       0x7,       0xF,       0x1F,       0x3F,       0x7F,
        0xFF,      0x1FF,     0x3FF,     0x7FF,     0xFFF,     0x1FFF,     0x3FFF,     0x7FFF,
        0xFFFF,    0x1FFFF,   0x3FFFF,   0x7FFFF,   0xFFFFF,   0x1FFFFF,   0x3FFFFF,   0x7FFFFF,
        0xFFFFFF,  0x1FFFFFF, 0x3FFFFFF, 0x7FFFFFF, 0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF};
    return (uint32_t(bits) & kMasks[entry & 0x1F]) >> (entry >> 8 & 0xF);
}

// Input held wholly in memory: nothing arrives later.
struct MemorySource {
    void TopUp(const uint8_t*&, const uint8_t*&) {}
    uint32_t ReadDirect(uint8_t*, uint32_t) { return 0; }
};

// Input read through a copy of a cursor in chunks, up to a byte budget or the end of the stream.
class CursorSource {
public:
    CursorSource(const TextCursor& start, uint32_t budget) : cursor(start), left(start.AtEnd() ? 0 : budget) {}

    // Keeps the unread bytes [in, inEnd), moved to the front of the chunk, and reads more behind them.
    void TopUp(const uint8_t*& in, const uint8_t*& inEnd) {
        if (left == 0)
            return;
        size_t keep = size_t(inEnd - in);
        if (keep)
            std::memmove(chunk, in, keep);
        uint32_t got = Read(chunk + keep, uint32_t(sizeof chunk - keep));
        in = chunk;
        inEnd = chunk + keep + got;
    }

    // Reads up to n bytes straight into the output: the rest of a stored block.
    uint32_t ReadDirect(uint8_t* to, uint32_t n) { return Read(to, n); }

private:
    TextCursor cursor;
    uint32_t left;  // bytes the budget still allows; 0 once the stream has ended
    uint8_t chunk[4096];

    uint32_t Read(uint8_t* to, uint32_t n) {
        uint32_t want = n < left ? n : left;
        if (want == 0)
            return 0;
        uint32_t got = cursor.ReadBytes(to, want, true);
        left = got < want ? 0 : left - got;
        return got;
    }
};

// One decoding call. The bit buffer holds `count` valid bits, least significant first; any bits above
// them are copies of the bytes at `in` and are overwritten with the same values by the next refill.
template <class Source>
class Inflater {
public:
    Inflater(uint8_t* out, uint32_t outSize, const uint8_t* in, const uint8_t* inEnd, Source& source)
        : outStart(out), out(out), outEnd(out + outSize), in(in), inEnd(inEnd), source(source) {}

    // Decodes blocks up to the final one; the number of bytes written, or -1.
    int32_t Run() {
        std::unique_ptr<DynamicTables> dynamic;
        for (;;) {
            Refill();
            if (count < 3)
                return -1;
            uint32_t header = uint32_t(bits) & 7;
            Drop(3);
            bool ok;
            switch (header >> 1) {
            case 0:
                ok = StoredBlock();
                break;
            case 1:
                ok = HuffmanBlock(GetFixedTables().lit, GetFixedTables().dist);
                break;
            case 2:
                if (!dynamic) {
                    dynamic.reset(new (std::nothrow) DynamicTables);
                    if (!dynamic)
                        return -1;
                }
                ok = DynamicHeader(*dynamic) && HuffmanBlock(dynamic->lit, dynamic->dist);
                break;
            default:
                ok = false;
                break;
            }
            if (!ok)
                return -1;
            if (header & 1)
                return int32_t(out - outStart);
        }
    }

private:
    uint8_t* const outStart;
    uint8_t* out;
    uint8_t* const outEnd;
    const uint8_t* in;
    const uint8_t* inEnd;
    Source& source;
    uint64_t bits = 0;
    uint32_t count = 0;

    // Fills the bit buffer to more than 56 bits, or with all the input that is left.
    void Refill() {
        if (size_t(inEnd - in) < kInputMargin)
            source.TopUp(in, inEnd);
        if (inEnd - in >= 8) {
            bits |= Load64LittleEndian(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56 && in != inEnd) {
                bits |= uint64_t(*in++) << count;
                count += 8;
            }
        }
    }

    void Drop(uint32_t n) {
        bits >>= n;
        count -= n;
    }

    // Takes n <= 32 bits; false when the input ends first.
    bool ReadBits(uint32_t n, uint32_t& value) {
        if (count < n)
            Refill();
        if (count < n)
            return false;
        value = uint32_t(LowBits(bits, n));
        Drop(n);
        return true;
    }

    bool StoredBlock() {
        Drop(count & 7);
        uint32_t lengths;
        if (!ReadBits(32, lengths))
            return false;
        uint32_t length = lengths & 0xFFFF;
        if ((lengths >> 16) != (~length & 0xFFFF))
            return false;
        if (length > size_t(outEnd - out))
            return false;
        for (; length && count; --length) {  // count is a multiple of 8 here
            *out++ = uint8_t(bits);
            Drop(8);
        }
        if (!length)
            return true;
        bits = 0;  // the bytes at `in` are about to be taken past the bit buffer
        size_t inHand = size_t(inEnd - in) < length ? size_t(inEnd - in) : length;
        if (inHand) {
            std::memcpy(out, in, inHand);
            out += inHand;
            in += inHand;
            length -= uint32_t(inHand);
        }
        if (!length)
            return true;
        uint32_t got = source.ReadDirect(out, length);
        out += got;
        return got == length;
    }

    bool DynamicHeader(DynamicTables& tables) {
        uint32_t header;
        if (!ReadBits(14, header))
            return false;
        uint32_t litCount = (header & 0x1F) + 257;
        uint32_t distCount = (header >> 5 & 0x1F) + 1;
        uint32_t codeLenCount = (header >> 10) + 4;
        if (litCount > 286)
            return false;

        uint8_t codeLenLengths[19] = {};
        for (uint32_t i = 0; i < codeLenCount; ++i) {
            uint32_t length;
            if (!ReadBits(3, length))
                return false;
            codeLenLengths[kCodeLenOrder[i]] = uint8_t(length);
        }
        if (!BuildTable(tables.codeLen, kCodeLenCapacity, kCodeLenRootBits, codeLenLengths, 19, CodeLenSymbolEntry,
                        false))
            return false;

        // Literal/length and distance lengths form one sequence: a run may cross from one into the other.
        const uint32_t total = litCount + distCount;
        uint8_t lengths[286 + 32];
        uint32_t n = 0;
        while (n < total) {
            if (count < kCodeLenRootBits + 7)
                Refill();
            uint32_t entry = tables.codeLen[bits & ((1u << kCodeLenRootBits) - 1)];
            if ((entry & 0x1F) > count)
                return false;
            Drop(entry & 0x1F);
            uint32_t symbol = entry >> 16;
            if (symbol < 16) {
                lengths[n++] = uint8_t(symbol);
                continue;
            }
            uint32_t repeat;
            uint8_t value = 0;
            if (symbol == 16) {
                if (n == 0 || !ReadBits(2, repeat))
                    return false;
                repeat += 3;
                value = lengths[n - 1];
            } else if (symbol == 17) {
                if (!ReadBits(3, repeat))
                    return false;
                repeat += 3;
            } else {
                if (!ReadBits(7, repeat))
                    return false;
                repeat += 11;
            }
            if (repeat > total - n)
                return false;
            std::memset(lengths + n, value, repeat);
            n += repeat;
        }
        return BuildTable(tables.lit, kLitCapacity, kLitRootBits, lengths, litCount, LitLenSymbolEntry, true) &&
               BuildTable(tables.dist, kDistCapacity, kDistRootBits, lengths + litCount, distCount, DistSymbolEntry, true);
    }

    // Decodes one block's symbols up to its end-of-block code, with the BMI2 build where the processor has it.
    bool HuffmanBlock(const uint32_t* lit, const uint32_t* dist) {
#ifdef AQUASIM_INFLATE_BMI2
        static const bool hasBmi2 = __builtin_cpu_supports("bmi2");
        if (hasBmi2 && bmi2Allowed.load(std::memory_order_relaxed))
            return SymbolsBmi2(lit, dist);
#endif
        return Symbols<false>(lit, dist);
    }

#ifdef AQUASIM_INFLATE_BMI2
    // Symbols<true> with everything it calls compiled for BMI2.
    __attribute__((target("bmi2"), flatten)) bool SymbolsBmi2(const uint32_t* lit, const uint32_t* dist) {
        return Symbols<true>(lit, dist);
    }
#endif

    // Decodes one block's symbols up to its end-of-block code. A fast loop runs while the input and
    // output have room for a whole symbol without checks; a checked loop decodes the rest.
    template <bool kBmi2>
    bool Symbols(const uint32_t* lit, const uint32_t* dist) {
        constexpr uint32_t kLitMask = (1u << kLitRootBits) - 1;
        constexpr uint32_t kDistMask = (1u << kDistRootBits) - 1;
        // Working copies in locals, so that the loops keep them in registers.
        uint64_t bits = this->bits;
        // Only the low byte of `count` is the bit count: consuming subtracts whole entries, whose
        // low byte is the number of bits, and leaves borrows in the upper bytes unread.
        uint32_t count = this->count;
        const uint8_t* in = this->in;
        const uint8_t* inEnd = this->inEnd;
        uint8_t* out = this->out;
        uint8_t* const outStart = this->outStart;
        uint8_t* const outEnd = this->outEnd;
        bool result = false;

        auto consume = [&](uint32_t entry) {
            bits >>= uint8_t(entry);
            count -= entry;
        };
        auto refillFast = [&] {  // needs 8 readable bytes at in; leaves 56 to 63 bits
            bits |= Load64LittleEndian(in) << uint8_t(count);
            in += (63u - uint8_t(count)) >> 3;
            count |= 56;
        };
        auto refillChecked = [&] {
            if (size_t(inEnd - in) < kInputMargin)
                source.TopUp(in, inEnd);
            count = uint8_t(count);
            if (inEnd - in >= 8) {
                refillFast();
            } else {
                while (count <= 56 && in != inEnd) {
                    bits |= uint64_t(*in++) << count;
                    count += 8;
                }
            }
        };

        for (;;) {
            if (size_t(inEnd - in) < kInputMargin)
                source.TopUp(in, inEnd);
            if (size_t(inEnd - in) >= kInputMargin && size_t(outEnd - out) >= kOutputMargin) {
                // The loop's bounds as addresses: two comparisons a turn instead of two subtractions too.
                const uintptr_t inLimit = uintptr_t(inEnd) - kInputMargin;
                const uintptr_t outLimit = uintptr_t(outEnd) - kOutputMargin;
                // Each turn starts with 56 or more bits at hand and the next entry looked up, so
                // the lookup overlaps the work before it. A lookup reads bits already at hand and
                // the refill comes after it, so the table load does not wait for the refill.
                // Root-table literals take at most 10 bits and a length at most 20: after two
                // literals and a length 16 bits are left for the distance lookup (8), after three
                // literals 26 for the next literal/length lookup (10). The refill after the
                // distance lookup covers the distance (at most 28 bits) and leaves the 10 that
                // the next lookup takes before its own refill.
                refillFast();
                uint32_t entry = lit[bits & kLitMask];
                do {
                    if (entry & kLiteral) {
                        consume(entry);
                        uint8_t first = uint8_t(entry >> 16);
                        entry = lit[bits & kLitMask];
                        *out++ = first;
                        if (entry & kLiteral) {
                            consume(entry);
                            uint8_t second = uint8_t(entry >> 16);
                            entry = lit[bits & kLitMask];
                            *out++ = second;
                            if (entry & kLiteral) {
                                consume(entry);
                                uint8_t third = uint8_t(entry >> 16);
                                entry = lit[bits & kLitMask];
                                refillFast();
                                *out++ = third;
                                continue;
                            }
                        }
                    }
                    if (entry & kExceptional) {
                        if (entry & kLink) {
                            consume(entry);
                            entry = lit[(entry >> 16) + LowBits(bits, entry >> 8 & 0xF)];
                            if (entry & kLiteral) {
                                consume(entry);
                                uint8_t byte = uint8_t(entry >> 16);
                                entry = lit[bits & kLitMask];
                                refillFast();
                                *out++ = byte;
                                continue;
                            }
                        }
                        if (entry & kExceptional) {
                            if (entry & kEndOfBlock) {
                                consume(entry);
                                result = true;
                            }
                            goto done;
                        }
                    }
                    uint32_t length = (entry >> 16) + ExtraValue<kBmi2>(bits, entry);
                    consume(entry);

                    entry = dist[bits & kDistMask];
                    refillFast();
                    if (entry & kExceptional) {
                        if (!(entry & kLink))
                            goto done;
                        consume(entry);
                        entry = dist[(entry >> 16) + LowBits(bits, entry >> 8 & 0xF)];
                        if (entry & kExceptional)
                            goto done;
                    }
                    uint32_t distance = (entry >> 16) + ExtraValue<kBmi2>(bits, entry);
                    consume(entry);
                    if (distance > size_t(out - outStart))  // a reference before the start of the output
                        goto done;
                    entry = lit[bits & kLitMask];
                    refillFast();

                    // Most matches are short: a few whole words go out unconditionally and a loop
                    // takes the rest. Words may overlap the bytes being written: each is read before
                    // it is stored, and the pointers move on by no more than the distance.
                    const uint8_t* from = out - distance;
                    uint8_t* to = out;
                    out += length;
                    if (distance >= 16) {
                        CopyFarMatch<16, 3>(to, from, out);
                    } else if (distance >= 8) {
                        CopyFarMatch<8, 5>(to, from, out);
                    } else if (distance == 1) {
                        uint64_t pattern = 0x0101010101010101ull * *from;
                        std::memcpy(to, &pattern, 8);
                        std::memcpy(to + 8, &pattern, 8);
                        std::memcpy(to + 16, &pattern, 8);
                        std::memcpy(to + 24, &pattern, 8);
                        to += 32;
                        while (to < out) {
                            std::memcpy(to, &pattern, 8);
                            to += 8;
                        }
                    } else {
                        Copy8(to, from);
                        Copy8(to + distance, from + distance);
                        to += 2 * distance;
                        from += 2 * distance;
                        while (to < out) {
                            Copy8(to, from);
                            to += distance;
                            from += distance;
                        }
                    }
                } while (uintptr_t(in) <= inLimit && uintptr_t(out) <= outLimit);
            }

            // One symbol with every check.
            refillChecked();
            uint32_t entry = lit[bits & kLitMask];
            if (entry & kLink) {
                if ((entry & 0x1F) > uint8_t(count))
                    goto done;
                consume(entry);
                entry = lit[(entry >> 16) + LowBits(bits, entry >> 8 & 0xF)];
            }
            if ((entry & 0x1F) > uint8_t(count))  // the code or its extra bits lie past the end of the input
                goto done;
            if (entry & kLiteral) {
                if (out == outEnd)
                    goto done;
                consume(entry);
                *out++ = uint8_t(entry >> 16);
                continue;
            }
            if (entry & kExceptional) {
                if (entry & kEndOfBlock) {
                    consume(entry);
                    result = true;
                }
                goto done;
            }
            uint32_t length = (entry >> 16) + ExtraValue<kBmi2>(bits, entry);
            consume(entry);

            refillChecked();
            entry = dist[bits & kDistMask];
            if (entry & kLink) {
                if ((entry & 0x1F) > uint8_t(count))
                    goto done;
                consume(entry);
                entry = dist[(entry >> 16) + LowBits(bits, entry >> 8 & 0xF)];
            }
            if ((entry & kExceptional) || (entry & 0x1F) > uint8_t(count))
                goto done;
            uint32_t distance = (entry >> 16) + ExtraValue<kBmi2>(bits, entry);
            consume(entry);
            if (length > size_t(outEnd - out) || distance > size_t(out - outStart))
                goto done;
            const uint8_t* from = out - distance;
            for (uint32_t i = 0; i < length; ++i)
                out[i] = from[i];
            out += length;
        }

    done:
        this->bits = bits;
        this->count = uint8_t(count);
        this->in = in;
        this->inEnd = inEnd;
        this->out = out;
        return result;
    }
};

}  // namespace

int32_t InflateBuffer(uint8_t* out, uint32_t outSize, const uint8_t* in, uint32_t inSize) {
    if (outSize > 0x7FFFFFFF)  // the count must stay a non-negative result
        outSize = 0x7FFFFFFF;
    MemorySource source;
    Inflater<MemorySource> inflater(out, outSize, in, in + inSize, source);
    return inflater.Run();
}

int32_t InflateFromCursor(uint8_t* out, uint32_t outSize, const TextCursor& cursor, uint32_t inSize) {
    if (outSize > 0x7FFFFFFF)
        outSize = 0x7FFFFFFF;
    std::unique_ptr<CursorSource> source(new (std::nothrow) CursorSource(cursor, inSize));
    if (!source)
        return -1;
    Inflater<CursorSource> inflater(out, outSize, nullptr, nullptr, *source);
    return inflater.Run();
}

void InflateAllowBmi2(bool allowed) {
#ifdef AQUASIM_INFLATE_BMI2
    bmi2Allowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}
