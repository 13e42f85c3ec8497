// Fuzz target: both XML lexer instances over the same bytes must agree token by token (kind, text
// positions, line, state), and no call may leave position and state as the call before it left
// them (except at the end), so the lexer always moves on; then the scene factory on the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "core/TextCursor.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/XmlLexer.h"

namespace {

// A cursor's offset into the input; the end cursor sits at the input's size.
uint32_t Offset(const TextCursor& c, uint32_t size) {
    return c.AtEnd() ? size : c.position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const uint32_t n = uint32_t(size);
    SharedRef bytes = StreamOf(data, size);
    const char* begin = reinterpret_cast<const char*>(bytes.As<MemoryStream>()->Data());
    const char* end = begin + n;
    XmlLexer<CharRange> memory(begin, &end);

    SharedRef stream = StreamOf(data, size);
    TextCursor cursor;
    cursor.Open(stream.As<Stream>());
    TextCursor endCursor = TextCursor::End();
    XmlLexer<TextCursor> buffered(cursor, &endCursor);

    uint32_t previousOffset = 0, previousState = kScan_Start;
    for (uint32_t call = 0; call < 4 * n + 8; ++call) {
        memory.Next();
        buffered.Next();
        uint32_t offset = uint32_t(memory.cursor - begin);
        if (memory.kind != buffered.kind || memory.line != buffered.line || memory.state != buffered.state ||
            offset != Offset(buffered.cursor, n) ||
            uint32_t(memory.textBegin - begin) != Offset(buffered.textBegin, n) ||
            uint32_t(memory.textEnd - begin) != Offset(buffered.textEnd, n) || memory.textBegin > memory.textEnd ||
            memory.textEnd > end || offset > n)
            std::abort();
        if (memory.AtEnd())
            break;
        if (call > 0 && offset == previousOffset && memory.state == previousState)
            std::abort();  // a call that changed nothing would repeat forever
        previousOffset = offset;
        previousState = memory.state;
        if (call == 4 * n + 7)
            std::abort();  // every call consumes or changes state, so the end comes within this bound
    }

    SharedRef probe = StreamOf(data, size);
    DtScenedata* scene = DtScenedata::CreateFromStream(probe);
    delete scene;
    return 0;
}
