// Fuzz target for the JSON reader; what it reads goes through the writer, the reader again, and the
// value operations (copy on write, merge, hash, sort, paths).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"

namespace {

// Parses bytes through a stream over exactly those bytes, so a read past them is caught.
bool ParseBytes(JsonValue& value, const uint8_t* data, size_t size, bool whole = false) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef stream(new MemoryStream(block, static_cast<uint32_t>(size), true));
    return whole ? value.ParseWhole(std::move(stream)) : value.Parse(std::move(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonValue value;
    bool parsed = ParseBytes(value, data, size);

    // A whole text is one the lenient reading takes too, as the same value.
    JsonValue whole;
    if (ParseBytes(whole, data, size, true) && (!parsed || whole.Hash() != value.Hash() || whole.Type() != value.Type()))
        std::abort();

    // Whatever was read, complete or partial, can be written, and the writer's text reads back, whole.
    for (bool pretty : {true, false}) {
        GrowableMemoryStream text;
        value.Write(text, 0, "id", pretty);
        JsonValue again;
        if (!ParseBytes(again, text.Bytes().Data(), text.Size(), true))
            std::abort();
        if (again.Type() != value.Type())
            std::abort();
    }

    // Copies, writes through paths, merges and sorts must leave the original intact.
    JsonValue copy = value;
    uint32_t hash = value.Hash("id");
    copy.Merge(value);
    copy.GetOrAddObject("a.b");
    copy.SetIntAt("id", 1);
    JsonValue list;
    list.SetArray();
    list.Append(value);
    list.Append(copy);
    list.Append(*value.Get("[0]"));
    list.SortArray("id");
    // A missing path answers the shared nil, which belongs to every later lookup: write only into
    // a value the list holds.
    JsonValue* inner = list.GetMutable("[0][1]");
    if (inner != &gJsonSharedNil)
        inner->Merge(value);
    else if (list.Find("[0][1]"))
        std::abort();
    if (value.Hash("id") != hash)
        std::abort();
    String out;
    JsonValue::ToString(&value, out, true);
    (void)parsed;
    return 0;
}
