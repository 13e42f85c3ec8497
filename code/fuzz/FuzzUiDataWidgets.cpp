// Fuzz target for the data widgets: the input is split at NUL bytes into a JSON document (read as
// a database file and, through the JSON reader, as a script item) and member texts (path, filter,
// format, index mode, list lines with colour prefixes, graph ranges and margins), then fed to two
// data views (one with a line function), a list box and a data graph over the document, placed and
// painted for a few frames on a recording device with
// mouse input, Enter and the natives selectrow and unselect. Prototypes and quests are looked up
// in the document itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "FuzzFontFile.h"
#include "FuzzUiFrame.h"
#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "platform/WindowEvent.h"
#include "script/DomValues.h"
#include "ui/UiCanvas.h"
#include "script/DomDbItem.h"
#include "ui/UiDatagraph.h"
#include "ui/UiDataview.h"
#include "ui/UiFontmap.h"
#include "ui/UiGameServices.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

const char kFontPath[] = "/fuzz/font.png";
const char kDocumentPath[] = "/fuzz/views.ui";
const char kDatabasePath[] = "/fuzz/db.json";

// The document every input shares; the input sets the members.
const char kDocument[] =
    "def decorate(t, r) return t | \"/\" | r end\n"
    "UiDataview v is autosize := false; leftedge := 1; bottomedge := 1; width := 18; height := 12; "
    "fontname := \"/fuzz/font.png\" end\n"
    "UiDataview w is autosize := false; leftedge := 20; bottomedge := 1; width := 12; height := 6; "
    "linefunc := decorate; fontname := \"/fuzz/font.png\" end\n"
    "UiListbox l is autosize := false; leftedge := 20; bottomedge := 8; width := 12; height := 10; "
    "fontname := \"/fuzz/font.png\" end\n"
    "UiDatagraph g is autosize := false; leftedge := 1; bottomedge := 14; width := 18; height := 12; "
    "axiscolor := UiColor(1); linecolor := UiColor(1, 0, 0, 1) end\n";

// Serves the font, the document and the input's JSON bytes; every other path is missing.
class InputFiles : public FsSystem {
public:
    explicit InputFiles(const std::string& json) : json(json), font(new FuzzFontFile(kFontPath)) {}
    SharedRef Open(String path, uint32_t mode) override {
        if (mode != kOpenModeRead)
            return SharedRef();
        if (path.EqualsCString(kFontPath))
            return font.As<FsSystem>()->Open(path, mode);
        const std::string* bytes = path.EqualsCString(kDocumentPath) ? &document
                                   : path.EqualsCString(kDatabasePath) ? &json
                                                                       : nullptr;
        if (!bytes)
            return SharedRef();
        void* block = std::malloc(bytes->size() ? bytes->size() : 1);
        std::memcpy(block, bytes->data(), bytes->size());
        return SharedRef(new MemoryStream(block, uint32_t(bytes->size()), true));
    }

private:
    std::string json;
    std::string document = kDocument;
    SharedRef font;
};

// Prototypes are the members of the document's "prototypes" object, quests the items of its
// "quests" array by their "id".
class DocumentLookups : public UiGameServices {
public:
    explicit DocumentLookups(const JsonValue& document) : document(document) {}
    DomValue* GameValue() override { return nullptr; }
    DomValue* ProcHandleDomain() override { return nullptr; }
    DomValue* Gettext() override { return nullptr; }
    String Translate(StringView key) override { return key.ToString(); }
    const JsonValue* FindPrototype(StringView pid) override {
        const JsonValue* prototypes = document.FindMember("prototypes");
        return prototypes ? prototypes->FindMember(pid) : nullptr;
    }
    const JsonValue* FindQuest(int64_t id) override {
        const JsonValue* quests = document.FindMember("quests");
        for (uint32_t i = 0; quests && i < quests->ElementCount(); ++i) {
            int32_t questId = 0;
            if (JsonValue::GetInt(quests->GetElement(i)->Find("id"), questId) && questId == id)
                return quests->GetElement(i);
        }
        return nullptr;
    }
    GrTexture* Thumbnail(StringView) override { return nullptr; }
    const JsonValue* Profile() override { return nullptr; }
    const char* ConfigValue(const char*) override { return nullptr; }
    bool SelectedActor(int64_t&) override { return false; }

private:
    const JsonValue& document;
};

// The input's fields, split at NUL bytes; missing fields are empty.
std::vector<std::string> Fields(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(char(data[i]));
    }
    fields.resize(std::max<size_t>(fields.size(), 9));
    return fields;
}

UiElement* Element(UiScriptRoot& root, const char* name) {
    int32_t index = root.module.MemberIndex(name);
    return index >= 0 ? UiAsElement(root.module.Members()[uint32_t(index)]) : nullptr;
}

// Calls a native member of the element with the element and, when given, a number.
void CallNative(DomContext& context, UiElement* e, const char* member, const double* number) {
    DomValue* native = e->MemberAt(context, uint32_t(e->MemberIndex(member)));
    DomNumber n(number ? *number : 0);
    context.Push(e);
    context.Push(&n);
    native->Call(context, number ? 2 : 1);
    context.Pop(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::vector<std::string> fields = Fields(data, size);
    // Field 0: the settings (mouse points, flags, row numbers); 1: the JSON; 2 to 5: path,
    // filter, format, index mode; 6: list lines, one a line; 7: the second view's path; 8: the
    // graph's numbers (ymin, ymax, yrangemin, npoints and the four margins, blank-separated).
    const std::string& settings = fields[0];
    auto setting = [&](size_t i) { return i < settings.size() ? uint8_t(settings[i]) : uint8_t(0); };

    SharedRef files(new InputFiles(fields[1]));
    SharedRef device(new RecordingDevice);
    SetCurrentFsSystem(files.As<FsSystem>());
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    UiScriptResource::RegisterFinder();
    UiFontmap::RegisterFinder();
    {
        JsonValue json;
        void* block = std::malloc(fields[1].size() ? fields[1].size() : 1);
        std::memcpy(block, fields[1].data(), fields[1].size());
        json.Parse(SharedRef(new MemoryStream(block, uint32_t(fields[1].size()), true)));
        DocumentLookups lookups(json);
        UiSetGameServices(&lookups);

        FuzzUiFrame session(device.As<GrDevice>());
        UiSystem& ui = session.ui;
        SharedRef document = UiScriptResource::FindOrCreate(String(kDocumentPath), kResource_Find | kResource_Create);
        UiScriptResource* resource = document.As<UiScriptResource>();
        resource->Load();
        UiScriptRoot& root = resource->root;
        UiDataview* v = static_cast<UiDataview*>(Element(root, "v"));
        UiDataview* w = static_cast<UiDataview*>(Element(root, "w"));
        UiListbox* l = static_cast<UiListbox*>(Element(root, "l"));
        UiDatagraph* g = static_cast<UiDatagraph*>(Element(root, "g"));
        if (!v || !w || !l || !g)
            std::abort();

        SetDbResourceByPath(v->resource, kDatabasePath);
        w->data.AssignJson(json);
        for (UiDataview* view : {v, w}) {
            view->filter.Text() = String(fields[3].c_str());
            view->format.Text() = String(fields[4].c_str());
            view->indexmode.Text() = String(fields[5].c_str());
        }
        v->path.Text() = String(fields[2].c_str());
        w->path.Text() = String(fields[7].c_str());
        size_t start = 0;
        const std::string& text = fields[6];
        while (start <= text.size() && l->lines.Count() < 4096) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            l->lines.Append(String(text.data() + start, uint32_t(end - start)));
            start = end + 1;
        }
        // The graph plots the document itself (one series, several, or nothing for other shapes),
        // its labels in the system's text style.
        DomDbItem item(json);
        g->data.Assign(&item);
        DomNumber* numbers[] = {&g->ymin, &g->ymax, &g->yrangemin, &g->npoints,
                                &g->marginleft, &g->marginbottom, &g->marginright, &g->margintop};
        const std::string& graphText = fields[8];
        size_t at = 0;
        for (DomNumber* n : numbers) {
            size_t from = graphText.find_first_not_of(' ', at);
            if (from == std::string::npos)
                break;
            at = std::min(graphText.find(' ', from), graphText.size());
            n->SetValue(double(StringView(graphText.substr(from, at - from).c_str()).ToFloat()));
        }
        ui.textStyles[0].SetFont(UiFontmap::FindOrCreate(String(kFontPath), kResource_Find | kResource_Create));
        ui.textStyles[0].size = 12;
        const uint8_t flags = setting(0);
        UiSetBool(l->mustselect, flags & 1);
        UiSetBool(v->mustselect, flags & 2);
        UiSetBool(l->multiline, flags & 4);
        UiSetBool(w->greyed, flags & 8);
        UiSetBool(g->logarithmic, flags & 64);

        DomContext context;
        for (int frame = 0; frame < 6; ++frame) {
            WindowEvent e = {};
            e.type = frame % 3 == 1 ? kEvent_ButtonDown : (frame % 3 == 2 ? kEvent_ButtonUp : kEvent_MouseMove);
            e.key = kKey_LeftButton;
            e.x = float(setting(1 + frame)) * 3;
            e.y = float(setting(7 + frame)) * 2.4f;
            ui.HandleEvent(e, 600);
            if (flags & 16)
                ui.QueueKey(true, kUiCharacterTag | 13u);
            if (frame == 3 && (flags & 32)) {
                double row = double(int8_t(setting(13)));
                CallNative(context, v, "selectrow", &row);
                CallNative(context, w, "unselect", nullptr);
            }
            session.Paint(root);
            if (v->lines.Count() != v->rowEntries.Count() || w->lines.Count() != w->rowEntries.Count())
                std::abort();
        }
        UiSetGameServices(nullptr);
    }
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
