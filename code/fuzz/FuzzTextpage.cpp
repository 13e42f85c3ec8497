// Fuzz target for text pages and the inventory icon bar: the input is a text page's document
// (separators, style lines naming the labels of a style document, ".image" lines) painted at a
// few page sizes with the mouse over it, and the same bytes are the inventory database of an
// inventory bar with every filter on, placed and painted for a few frames, all on a recording
// device.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/RecordingDevice.h"
#include "FuzzFontFile.h"
#include "FuzzUiFrame.h"
#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiGameServices.h"
#include "ui/UiInventoryIconbar.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"
#include "ui/UiTextpage.h"

namespace {

const char kFontPath[] = "/fuzz/font.png";
const char kStylesPath[] = "/fuzz/styles.ini";
const char kInventoryPath[] = "/fuzz/inventory.json";
const char kStyles[] =
    "[label]\nname = Heading\nfontname = /fuzz/font.png\nfontsize = 2\n"
    "[label]\nname = Body\nfontname = /fuzz/font.png\nfontsize = 0.75\nfillcolor = 0.2, 0.2, 0.2, 1\n"
    "[label]\nname = Tiny\nfontname = /fuzz/font.png\nfontsize = 0.0001\n"
    "[label]\nname = Bare\n"
    "[group]\nname = Box\n";

// The font, the style document, the input as the inventory, and a small image at every path
// ending in ".bmp"; nothing else.
class InputFiles : public FuzzFontFile {
public:
    InputFiles(const uint8_t* data, size_t size) : FuzzFontFile(kFontPath), data(data), size(size) {}
    SharedRef Open(String path, uint32_t mode) override {
        if (mode != kOpenModeRead)
            return SharedRef();
        if (path.EqualsCString(kStylesPath))
            return Bytes(kStyles, std::strlen(kStyles));
        if (path.EqualsCString(kInventoryPath))
            return Bytes(data, size);
        if (path.Length() > 4 && std::memcmp(path.Data() + path.Length() - 4, ".bmp", 4) == 0)
            return Bytes(Bitmap().data(), Bitmap().size());
        return FuzzFontFile::Open(path, mode);
    }

private:
    static SharedRef Bytes(const void* bytes, size_t n) {
        void* block = std::malloc(n ? n : 1);
        if (n)
            std::memcpy(block, bytes, n);
        return SharedRef(new MemoryStream(block, uint32_t(n), true));
    }
    // A 4 x 2 grey 24-bit bitmap.
    static const std::string& Bitmap() {
        static const std::string bytes = [] {
            std::string b(54 + 12 * 2, '\x80');
            std::memset(&b[0], 0, 54);
            const uint32_t fields[][2] = {{2, 78}, {10, 54}, {14, 40}, {18, 4}, {22, 2}, {34, 24}};
            for (const auto& f : fields)
                for (int i = 0; i < 4; ++i)
                    b[f[0] + uint32_t(i)] = char((f[1] >> (8 * i)) & 0xFF);
            b[0] = 'B';
            b[1] = 'M';
            b[26] = 1;
            b[28] = 24;
            return b;
        }();
        return bytes;
    }
    const uint8_t* data;
    size_t size;
};

// The game as the inventory bar sees it: two prototypes, a profile with a level and quests, odd
// configuration values, a thumbnail for every prototype and a selected actor from the input.
class FuzzGame : public UiGameServices {
public:
    FuzzGame(GrTexture* thumbnail, int64_t selected) : thumbnail(thumbnail), selected(selected) {
        Parse(fish, "{\"category\": \"population\", \"subcategory\": \"fish\", \"info\": {\"name\": \"@fish\"}}");
        Parse(plant, "{\"category\": \"vegetation\", \"info\": {\"name\": \"@plant\"}, \"bioname\": \"Planta\"}");
        Parse(profile, "{\"level\": 3, \"quests\": {\"ongoing\": [1, \"2\", 3.5]}, "
                       "\"settings\": {\"display_bioname\": \"1\"}}");
    }
    DomValue* GameValue() override { return nullptr; }
    DomValue* ProcHandleDomain() override { return nullptr; }
    DomValue* Gettext() override { return nullptr; }
    String Translate(StringView key) override { return key.ToString(); }
    const JsonValue* FindPrototype(StringView pid) override {
        if (pid.Length() == 4 && std::memcmp(pid.Chars(), "fish", 4) == 0)
            return &fish;
        if (pid.Length() == 5 && std::memcmp(pid.Chars(), "plant", 5) == 0)
            return &plant;
        return nullptr;
    }
    const JsonValue* FindQuest(int64_t) override { return nullptr; }
    GrTexture* Thumbnail(StringView) override { return thumbnail; }
    const JsonValue* Profile() override { return &profile; }
    const char* ConfigValue(const char* key) override {
        if (std::strcmp(key, "ui:analyze_thresholds") == 0)
            return "nan, -inf, 1e40";
        if (std::strcmp(key, "ui:analyze_color_1") == 0)
            return "-1, 1e30, nan";
        return nullptr;
    }
    bool SelectedActor(int64_t& itemId) override {
        itemId = selected;
        return selected >= 0;
    }

private:
    static void Parse(JsonValue& out, const char* text) {
        String s(text);
        out.Parse(SharedRef(new MemoryStream(const_cast<char*>(s.Data()), s.Length(), false)));
    }
    GrTexture* thumbnail;
    int64_t selected;
    JsonValue fish, plant, profile;
};

void Event(UiSystem& ui, int32_t type, float x, float y, int32_t key = kKey_LeftButton) {
    WindowEvent e = {};
    e.type = type;
    e.key = key;
    e.x = x;
    e.y = 600.0f - y;
    ui.HandleEvent(e, 600.0f);
}

// The element set to the rectangle (UI units) and painted for one frame.
void Frame(FuzzUiFrame& session, UiElement& element, const float rect[4]) {
    element.leftedge.SetValue(rect[0]);
    element.bottomedge.SetValue(rect[1]);
    element.width.SetValue(rect[2] - rect[0]);
    element.height.SetValue(rect[3] - rect[1]);
    session.Paint(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 11))
        return 0;
    SharedRef files(new InputFiles(data, size));
    SharedRef device(new RecordingDevice);
    SetCurrentFsSystem(files.As<FsSystem>());
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    UiScriptResource::RegisterFinder();
    UiFontmap::RegisterFinder();
    {
        SharedRef font = UiFontmap::FindOrCreate(String(kFontPath), kResource_Create | kResource_Find);
        font.As<UiFontmap>()->Load();
        if (font.As<UiFontmap>()->State() != kState_LoadSuccess)
            std::abort();
        SharedRef styles = UiScriptResource::FindOrCreate(String(kStylesPath), kResource_Find | kResource_Create);
        styles.As<UiScriptResource>()->Load();
        FuzzUiFrame session(device.As<GrDevice>());
        UiSystem& ui = session.ui;
        const uint8_t first = size > 0 ? data[0] : 0;

        {
            UiTextpage page;
            SetFontmapByPath(page.fontname, kFontPath);
            page.fontsize.SetValue(0.5 + first % 4);
            page.textalign.SetValue(first % 40);
            UiSetBool(page.autosize, false);
            page.text.Text().AppendBytes(reinterpret_cast<const char*>(data), uint32_t(size));
            // A wide page, a small one that scrolls (pressed on its bar, then wheeled), a sliver
            // and an empty one.
            const float sizes[][4] = {{0, 0, 20, 25}, {1, 1, 4, 3}, {2, 2, 2.5f, 40}, {0, 0, 0, 0}};
            for (const auto& rect : sizes) {
                Event(ui, kEvent_MouseMove, rect[2] * 20.0f - 5.0f, rect[3] * 10.0f);
                Event(ui, kEvent_ButtonDown, rect[2] * 20.0f - 5.0f, rect[3] * 10.0f);
                Frame(session, page, rect);
                Event(ui, kEvent_ButtonUp, rect[2] * 20.0f - 5.0f, rect[3] * 5.0f);
                ui.AddWheel(0, first & 1 ? 3.0f : -3.0f, false);
            }
            Frame(session, page, sizes[1]);
        }

        {
            FuzzGame game(font.As<UiFontmap>()->GetTexture(), int64_t(first % 8) - 1);
            UiSetGameServices(&game);
            UiInventoryIconbar bar;
            SetFontmapByPath(bar.fontname, kFontPath);
            SetDbResourceByPath(bar.resource, kInventoryPath);
            bar.id.SetValue(100);
            bar.tankid.SetValue(int(first % 3) - 1);
            bar.questfilter.SetValue(first & 4 ? 1 : -1);
            for (DomBool* flag : {&bar.levelfilter, &bar.combine, &bar.trackselectedactor, &bar.autotoggle,
                                  &bar.draggingenable})
                UiSetBool(*flag, true);
            UiSetBool(bar.tiled, (first & 8) != 0);
            if (first & 16)
                bar.category.Text() = String("population");
            if (first & 32)
                bar.subcategory.Text() = String("fish");
            const float rect[4] = {0, 0, 20, 6};
            for (int frame = 0; frame < 3; ++frame) {
                Event(ui, frame == 1 ? kEvent_ButtonDown : frame == 2 ? kEvent_MouseMove : kEvent_ButtonUp,
                      30.0f + 40.0f * float(frame), 40.0f);
                Frame(session, bar, rect);
            }
            bar.unselectRequest = true;
            Frame(session, bar, rect);
            // The next input brings its own inventory.
            if (DbResource* inventory = bar.resource.Database())
                inventory->Unload();
            UiSetGameServices(nullptr);
        }
    }
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
