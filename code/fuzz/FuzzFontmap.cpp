// Fuzz target for the font glyph table: bytes as a font file, then the same bytes as text measured,
// hit-tested and built into glyph quads; a loaded table keeps its counts within bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "ui/UiFontTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef stream(new MemoryStream(block, static_cast<uint32_t>(size), true));
    UiFontTable table;
    bool loaded = table.Read(*stream.As<MemoryStream>());
    if (loaded && (table.Glyphs().size() >= kUiFontMaxGlyphs || table.Glyphs().size() * 64 > size))
        std::abort();
    const char* texts[] = {"Ag &amp; &#x41;&#65;\n\xC3\xA4 &sup1;", reinterpret_cast<const char*>(data)};
    size_t lengths[] = {std::strlen(texts[0]), size};
    for (int i = 0; i < 2; ++i) {
        const char* text = size || i == 0 ? texts[i] : "";
        size_t length = size || i == 0 ? lengths[i] : 0;
        table.MeasureWidth(text, length);
        float bounds[4];
        table.MeasureBounds(text, length, bounds);
        table.GetCaretX(text, length, length / 2);
        table.HitTest(text, length, 0.5f);
        UiPen pen;
        uint32_t count = table.BuildGlyphVertices(pen, text, length);
        if (count > 12 * length || (!loaded && count != 0))
            std::abort();
        const UiVertex16* v = UiFontTable::GetGlyphVertices();
        int64_t sum = 0;
        for (uint32_t k = 0; k < count; ++k)
            sum += v[k].x + v[k].t;
        if (sum == INT64_MIN)
            std::abort();
    }
    return 0;
}
