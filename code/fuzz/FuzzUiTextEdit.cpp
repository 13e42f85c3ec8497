// Fuzz target for the text edit and the number box: the input's bytes become a field (maximum
// length, caret, alignment, starting text), a clipboard text and frames of key codes, typed
// characters, pastes and mouse presses fed to DoTextEdit, then format texts, values and
// mappings for DoSpinner, all on a recording device. The text never outgrows its buffer, the
// caret stays inside the text and every pass ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "../tests/support/ScratchFolder.h"
#include "FuzzFontFile.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"
#include "ui/UiTextStyle.h"

namespace {

const char kFontPath[] = "/fuzz/edit.png";

// Reads input bytes; past the end everything reads 0.
struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (left == 0)
            return 0;
        left--;
        return *p++;
    }
    uint16_t Unit() { return uint16_t(Byte() | (Byte() << 8)); }
    float Float() {
        uint32_t bits = uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

// The clipboard lives in the platform's video system (SDL's offscreen driver), started once.
bool StartVideo() {
    UseOffscreenVideo();
    return SysRegisterWindowClass() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14))
        return 0;
    static const bool video = StartVideo();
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
        Reader in{data, size};
        int32_t maximum = in.Byte();
        int32_t caret = int8_t(in.Byte()) * 3;
        int32_t alignment = in.Byte();
        uint8_t flags = in.Byte();
        float width = float(in.Byte()) / 8.0f, height = float(in.Byte()) / 16.0f;
        // The clipboard's text (UTF-8 as the desktop gives it).
        std::string clip;
        for (uint8_t n = in.Byte(); n > 0 && in.left > 0; --n) {
            char c = char(in.Byte());
            if (c != 0)
                clip.push_back(c);
        }
        if (video)
            SysTestSetClipboardText(clip.c_str());
        // The starting text; the buffer holds the longer of it and the maximum, and a NUL.
        char buffer[520] = {};
        size_t start = 0;
        for (uint8_t n = in.Byte(); n > 0 && in.left > 0; --n) {
            char c = char(in.Byte());
            if (c != 0)
                buffer[start++] = c;
        }
        const size_t bound = std::max(start, size_t(maximum));

        SharedRef canvasRef(new UiCanvas(device.As<GrDevice>()));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        UiSystem ui;
        ui.SetRefCount(int32_t(0x80000001u));
        ui.textStyles[0].SetFont(SharedRef(font));
        ui.textStyles[0].size = 10.0f + float(flags >> 4);
        const uint32_t id = (flags & 2) ? 0x21u : (flags & 4) ? 0xFFFFFFFFu : 0u;
        const uint32_t fieldId = id == 0 ? 0x21u : id;
        ui.focusId = fieldId;
        ui.keyCapture = true;
        float rect[4] = {1, 1, 1 + width, 1 + height};
        for (int frame = 0; frame < 32 && in.left > 0; ++frame) {
            for (uint8_t ops = in.Byte() % 16; ops > 0; --ops) {
                uint8_t op = in.Byte();
                switch (op % 8) {
                case 0: ui.QueueKey(true, in.Byte()); break;                       // engine key code
                case 1: ui.QueueKey(true, kUiCharacterTag | in.Unit()); break;      // typed character
                case 2: ui.QueueKey(true, kUiCharacterTag | 22u); break;            // Ctrl+V
                case 3: ui.QueueKey(true, kUiCharacterTag | uint32_t(32 + op % 95)); break;
                case 4: ui.QueueKey(true, kUiCharacterTag | 8u); break;
                case 5: {
                    WindowEvent e = {};
                    e.type = kEvent_MouseMove;
                    e.x = float(in.Byte()) * 2.0f;
                    e.y = 600.0f - float(in.Byte()) * 2.0f;
                    ui.HandleEvent(e, 600.0f);
                    break;
                }
                case 6: {
                    WindowEvent e = {};
                    e.type = (op & 8) ? kEvent_ButtonUp : kEvent_ButtonDown;
                    e.key = kKey_LeftButton;
                    ui.HandleEvent(e, 600.0f);
                    break;
                }
                default: ui.QueueKey(true, uint32_t(op) << 8 | in.Byte()); break;
                }
            }
            canvas->buckets.Reset();
            ui.BeginFrame(canvas);
            int32_t result = ui.DoTextEdit(id, rect, buffer, alignment, caret, maximum, (flags & 1) != 0);
            ui.EndFrame();
            size_t n = std::strlen(buffer);
            if (n > bound || caret < 0 || size_t(caret) > n || result < -1 || result > 1)
                std::abort();
            if (frame == 0 && id == 0)
                ui.focusId = fieldId;   // id 0 never takes the focus; the others keep reading
        }

        // Number boxes: a format text, a value, bounds and a mapping per round.
        for (int round = 0; round < 8 && in.left > 0; ++round) {
            std::string format;
            for (uint8_t n = in.Byte() % 40; n > 0 && in.left > 0; --n)
                format.push_back(char(in.Byte()));
            float value = in.Float(), lo = in.Float(), hi = in.Float();
            int32_t mapping = in.Byte() % 10;
            char unit[kUiUnitBufferBytes];
            std::string shown;
            FormatNumberBoxText(shown, value, format.data(), format.size(), unit);
            if (shown.size() > 255 || std::strlen(unit) >= kUiUnitBufferBytes)
                std::abort();
            WindowEvent move = {};
            move.type = kEvent_MouseMove;
            move.x = 100.0f + float(int8_t(in.Byte()));
            move.y = 590.0f;
            ui.HandleEvent(move, 600.0f);
            ui.AddWheel(0, float(int8_t(in.Byte())) / 4.0f, false);
            canvas->buckets.Reset();
            ui.BeginFrame(canvas);
            float box[4] = {0, 0, 10, 1};
            ui.DoSpinner(0x22, box, value, lo, hi, mapping, format.data(), format.size(), alignment, unit);
            ui.EndFrame();
        }
        for (UiTextStyle& s : ui.textStyles)
            s.ClearFont();
    }
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
