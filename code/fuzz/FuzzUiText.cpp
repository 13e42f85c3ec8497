// Fuzz target for UI text: arbitrary text with arbitrary alignments, box sizes and font sizes laid
// out and drawn as a text block and a styled box through the UI system on the recording device,
// and hit-tested at points taken from the input. The font is made in memory once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "FuzzFontFile.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"
#include "ui/UiTextStyle.h"

namespace {

const char kFontPath[] = "/fuzz/ui.png";

// Consumes one byte through both references, so successive calls read successive bytes. The byte
// is signed: 0xF0 at scale 0.5 gives -16 * 0.5 = -8. Once the input is used up, it gives 0 and
// leaves the pointer alone.
float Take(const uint8_t*& data, size_t& size, float scale) {
    if (size == 0)
        return 0.0f;
    int8_t v = int8_t(*data++);
    size--;
    return float(v) * scale;
}

}  // namespace

// Input layout: two alignment bytes, five signed bytes for sizes and hit point, then the text. Ten
// bytes thus leave three characters, and shorter inputs fall back to zeros and an empty text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    SharedRef files(new FuzzFontFile(kFontPath));
    SharedRef device(new RecordingDevice);
    SetCurrentFsSystem(files.As<FsSystem>());
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef font = UiFontmap::FindOrCreate(String(kFontPath), kResource_Create | kResource_Find);
        font.As<UiFontmap>()->Reload();
        if (font.As<UiFontmap>()->State() != kState_LoadSuccess)
            std::abort();
        int32_t blockAlign = size > 0 ? data[0] : 0;
        int32_t boxAlign = size > 1 ? data[1] : 0;
        const uint8_t* p = data + (size > 2 ? 2 : size);
        size_t left = size > 2 ? size - 2 : 0;
        // Initialisers run left to right, which fixes the byte order. Width spans -128 to 127,
        // height and font size -64 to 63.5, so zero and negative sizes reach the layout too.
        float width = Take(p, left, 1.0f), height = Take(p, left, 0.5f), fontSize = Take(p, left, 0.5f);
        float hx = Take(p, left, 2.0f), hy = Take(p, left, 1.0f);
        std::vector<char> text(p, p + left);
        // The terminator bounds the calls that get only a pointer; DrawStyledBox gets the length
        // without it. The input may also hold NULs of its own.
        text.push_back(0);

        SharedRef canvasRef(new UiCanvas(device.As<GrDevice>()));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        UiSystem ui;
        ui.SetRefCount(int32_t(0x80000001u));
        ui.BeginFrame(canvas);
        UiTextStyle& style = ui.PushStyle();
        style.SetFont(SharedRef(font));
        style.size = fontSize;
        style.fillColor = {0.2f, 0.2f, 0.2f, 1};
        style.fillShadowColor = {0, 0, 0, 0.5f};
        style.outlineColor = {1, 1, 1, 1};
        float rect[4] = {0, 0, width / 20.0f, height / 20.0f};
        ui.DrawTextBlock(rect, text.data(), blockAlign);
        ui.DrawStyledBox(text.data(), text.size() - 1, style, 10, 10, width, height, 2.0f, boxAlign);
        ui.DrawText(rect, text.data(), boxAlign);

        UiTextLayout layout;
        // Tokenize takes a writable pointer, so it gets a copy.
        std::vector<char> scratch(text);
        layout.Tokenize(scratch.data());
        layout.MeasureWords(fontSize, font.As<UiFontmap>());
        layout.BreakLines(width, 0.2f * fontSize);
        layout.PlaceHorizontally(width, 0.2f * fontSize, blockAlign);
        layout.PlaceVertically(height, fontSize, font.As<UiFontmap>(), blockAlign);
        // Even empty text must give a line. Its size here is 1, counting the terminator, so it may
        // hold at most one word.
        if (layout.lineCount == 0 || layout.wordCount > text.size())
            std::abort();
        int64_t hit = layout.HitTest(font.As<UiFontmap>(), fontSize, hx, hy);
        // The size is cast to signed because -1 is an accepted result; compared as unsigned it
        // would exceed every size and abort.
        if (hit < -1 || hit > int64_t(text.size()))
            std::abort();
        ui.PopStyle();
        ui.EndFrame();
    }
    // The block above has ended, so the canvas, UI system and local font reference went while
    // device and file system were still current. Both are unset before their owners are released
    // on return.
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
