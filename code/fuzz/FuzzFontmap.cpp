// Fuzz target for bitmap fonts: bytes as a font file, read as a bare glyph table and loaded as a
// font resource through a memory file system on the recording device; then a fixed text and the
// bytes themselves are measured, bounded, caret-placed, hit-tested and built into glyph quads.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/RecordingDevice.h"
#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"
#include "ui/UiFontTable.h"
#include "ui/UiFontmap.h"

namespace {

const char kFontPath[] = "/fuzz/font.png";

// One file, the input, at kFontPath.
class OneFile : public FsSystem {
public:
    OneFile(const uint8_t* data, size_t size) : bytes(data), count(size) {}
    SharedRef Open(String path, uint32_t mode) override {
        if (mode != kOpenModeRead || !path.EqualsCString(kFontPath))
            return SharedRef();
        void* block = std::malloc(count ? count : 1);
        if (count)
            std::memcpy(block, bytes, count);
        return SharedRef(new MemoryStream(block, static_cast<uint32_t>(count), true));
    }

private:
    const uint8_t* bytes;
    size_t count;
};

// Runs every text operation of the table on the text; aborts on vertex counts no text can give.
void Exercise(const UiFontTable& table, const UiPen& pen, const char* text, size_t length) {
    table.MeasureWidth(text, length);
    float bounds[4];
    table.MeasureBounds(text, length, bounds);
    table.GetCaretX(text, length, length / 2);
    table.HitTest(text, length, 0.5f);
    uint32_t count = table.BuildGlyphVertices(pen, text, length);
    if (count > 12 * length || (!table.IsLoaded() && count != 0))
        std::abort();
    const UiVertex16* v = UiFontTable::GetGlyphVertices();
    int64_t sum = 0;
    for (uint32_t k = 0; k < count; ++k)
        sum += v[k].x + v[k].t;
    if (sum == INT64_MIN)
        std::abort();
}

void ExerciseTexts(const UiFontTable& table, const UiPen& pen, const uint8_t* data, size_t size) {
    const char* fixed = "Ag &amp; &#x41;&#65;\n\xC3\xA4 &sup1;";
    Exercise(table, pen, fixed, std::strlen(fixed));
    Exercise(table, pen, size ? reinterpret_cast<const char*>(data) : "", size);
}

}  // namespace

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
    ExerciseTexts(table, UiPen(), data, size);

    // The same bytes as a font resource.
    SharedRef files(new OneFile(data, size));
    SharedRef device(new RecordingDevice);
    SetCurrentFsSystem(files.As<FsSystem>());
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef font = UiFontmap::FindOrCreate(String(kFontPath), kResource_Create | kResource_Find);
        UiFontmap* fontmap = font.As<UiFontmap>();
        fontmap->Reload();   // the load without its log lines
        const bool fontLoaded = fontmap->State() == kState_LoadSuccess;
        const GrTexture* texture = fontmap->GetTexture();
        // A loaded font has a one-channel texture and a table the bytes hold; a failed one neither.
        if (fontLoaded != (texture != nullptr) || fontLoaded != fontmap->table.IsLoaded())
            std::abort();
        if (fontLoaded && (LayoutChannelCount(texture->pixel_layout) != 1 ||
                           fontmap->table.Glyphs().size() * 64 > size))
            std::abort();
        fontmap->pen.a = fontmap->pen.d = 0.05f;
        ExerciseTexts(fontmap->table, fontmap->pen, data, size);
    }
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
