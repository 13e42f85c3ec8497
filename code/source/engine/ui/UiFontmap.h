// UiFontmap: a bitmap font resource: the glyph image as a texture and the glyph table behind it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Resource.h"
#include "ui/UiFontTable.h"

class GrTexture;

// Named by the font file's virtual path: an image file with one channel and the glyph table
// appended. Loads on the calling thread's file system and current device, never reloads live.
// The text operations answer 0, empty bounds or no vertices while the font is not loaded.
class UiFontmap : public Resource {
public:
    // An unloaded font; only the registry makes them.
    explicit UiFontmap(String name);
    // Orphans the font, frees its data and leaves the registry.
    ~UiFontmap() override;

    // "UiFontmap".
    StringView TypeName() const override;
    // Makes the one-channel glyph image a texture (grey as red on a device without grey
    // textures, always linear) and reads the glyph table; both must succeed.
    bool DoLoad() override;
    // Frees the glyph table and releases the texture.
    void DoUnload() override;
    // False: fonts are not reloaded live.
    bool NeedsUpdate() override;

    // Header values in em units; 0 when not loaded.
    float GetAscent() const { return table.GetAscent(); }
    float GetDescent() const { return table.GetDescent(); }
    float GetLineHeight() const { return table.GetLineHeight(); }
    // The glyph texture; null when not loaded.
    GrTexture* GetTexture() const;
    // Space advance, else glyph advance, else 0 (em units); 0 when not loaded.
    float GetAdvance(uint32_t codePoint) const { return table.GetAdvance(codePoint); }
    // Advance sum of the text's first line (em units).
    float MeasureWidth(const char* text, size_t length = SIZE_MAX) const { return table.MeasureWidth(text, length); }
    // (x0, y0, x1, y1) of the text's lines in em units; (F, F, -F, -F) when empty or not loaded.
    void MeasureBounds(const char* text, size_t length, float bounds[4]) const {
        table.MeasureBounds(text, length, bounds);
    }
    // Caret x before the character whose last byte is at index.
    float GetCaretX(const char* text, size_t length, size_t index) const {
        return table.GetCaretX(text, length, index);
    }
    // Offset of the last byte of the first glyph whose box holds x; -1 when none.
    int64_t HitTest(const char* text, size_t length, float x) const { return table.HitTest(text, length, x); }
    // Glyph quads of the text from pen into the shared vertex array; the vertex count.
    uint32_t BuildGlyphVertices(const char* text, size_t length = SIZE_MAX) const {
        return table.BuildGlyphVertices(pen, text, length);
    }
    // The shared vertices of the last text run of any font.
    static const UiVertex16* GetGlyphVertices() { return UiFontTable::GetGlyphVertices(); }

    // The registered font of the path (kResource_Find) or a new unloaded one (kResource_Create);
    // null for the empty path. The path is consumed.
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of fonts.
    static ResourceRegistry<UiFontmap>& Registry();
    // Makes this registry the one lower layers reach under "UiFontmap" (script font handles);
    // called at start-up.
    static bool RegisterFinder();

    UiPen pen;                 // set by the canvas before glyphs are built
    UiFontTable table;
    SharedRef texture;         // the GrTexture of the glyph image; null when not loaded
};
