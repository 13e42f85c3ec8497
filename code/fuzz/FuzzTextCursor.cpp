// Fuzz target: the text cursor and its primitives over arbitrary bytes. The first bytes choose
// the operations, the rest is the stream; cursor invariants are checked after every step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/CharPrimitives.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"

namespace {

// An empty window accepts any position. Otherwise the position must lie inside the window: with
// windowStart 100 and windowLength 10, 100 to 109 pass and 110 aborts.
void Check(const TextCursor& c) {
    if (c.windowLength > TextCursor::kWindowSize)
        std::abort();
    if (c.windowLength && (c.position < c.windowStart || c.position - c.windowStart >= c.windowLength))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The operation bytes are not part of the stream: a 40-byte input gives 32 operations and 8
    // bytes of text, and one of 32 bytes or fewer leaves the stream empty.
    size_t programSize = size < 32 ? size : 32;
    const uint8_t* program = data;
    uint8_t* text = static_cast<uint8_t*>(std::malloc(size - programSize + 1));
    if (size > programSize)
        std::memcpy(text, data + programSize, size - programSize);
    MemoryStream* stream = new MemoryStream(text, uint32_t(size - programSize), true);
    SharedRef keep(stream);

    ParseContext context;
    TextCursor end = TextCursor::End();
    TextCursor c;
    c.Open(stream);
    Check(c);
    uint8_t bytes[300];
    // A seek can go backwards, so reaching the end is not guaranteed; the cap of 64 rounds ends
    // such a run. A short program repeats: with 5 bytes, round 7 uses byte 2.
    for (int round = 0; round < 64 && !c.AtEnd(); ++round) {
        uint8_t op = programSize ? program[round % programSize] : 0;
        TextCursor saved = c;
        switch (op % 12) {
        case 0: SkipWhitespace(context, c, end); break;
        case 1: MatchWhitespace(context, c, end); break;
        case 2: SkipRestOfLine(context, c, end); break;
        case 3: MatchLineEnd(context, c, end); break;
        case 4: SkipBlanks(context, c, end); break;
        case 5:
            // Each matcher runs only if the ones before it failed; the plain advance keeps the
            // round from standing still.
            if (!MatchCharLowercase(context, c, end) && !MatchCharQuote(context, c, end) &&
                !MatchKeySeparator(context, c, end))
                c.Advance();
            break;
        case 6: c.ReadUInt32BigEndian(); c.ReadUInt16(); break;
        // The count is at most 255, so it fits the buffer. Op 7 asks for 7 bytes with the flag
        // off, op 19 for 19 with it on.
        case 7: c.ReadBytes(bytes, op % sizeof bytes, (op & 16) != 0); break;
        // Distances run from 56 (op 8) to 1736 (op 248), so short streams are overshot.
        case 8: c = c.AdvancedBy(op * 7u); break;
        case 9: c.SeekTo(op); break;
        case 10: c = saved.AdvancedBy(1); break;
        // Only remainder 11 lands here. The range form works on raw pointers and leaves the cursor
        // alone, hence the separate advance.
        default: {
            const char* p = reinterpret_cast<const char*>(stream->Data());
            SkipWhitespaceRange(context, p, p + stream->Size());
            c.Advance();
            break;
        }
        }
        Check(c);
        if (TextCursor::Less(c, saved) && !saved.AtEnd() && op % 12 != 9)
            std::abort();  // every rule but a seek only moves forward
    }
    return 0;
}
