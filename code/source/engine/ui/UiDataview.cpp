// UiDataview: a list box whose lines are built every frame from a JSON array (a database file or a
// script item), filtered, looked up in the game's databases, formatted and passed through a script
// function; it hands the selected row and a copy of its record to scripts.
#include "ui/UiDataview.h"

#include <algorithm>
#include <cstdint>

#include "core/IniDocument.h"
#include "script/DomContext.h"
#include "ui/UiGameServices.h"
#include "ui/UiScriptResource.h"

namespace {

UiSelectRowNative sSelectRow;
UiUnselectNative sUnselect;

const UiMemberEntry kDataviewMembers[] = {
    {"selectrow", &sSelectRow}, {"unselect", &sUnselect}, {"selectedrow", nullptr}, {"selecteditem", nullptr},
    {"format", nullptr},        {"filter", nullptr},      {"path", nullptr},        {"resource", nullptr},
    {"data", nullptr},          {"indexmode", nullptr},   {"linefunc", nullptr},
};
const uint32_t kOwnCount = sizeof(kDataviewMembers) / sizeof(kDataviewMembers[0]);
static_assert(UiListbox::kMemberCount + kOwnCount == UiDataview::kMemberCount, "data view members");

int32_t IndexModeOf(const String& text) {
    if (text.EqualsCString("prototypes"))
        return kUiIndex_Prototypes;
    if (text.EqualsCString("quests"))
        return kUiIndex_Quests;
    return kUiIndex_Records;
}

// The data view a native's first argument is, or null.
UiDataview* DataviewArgument(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return nullptr;
    UiElement* e = UiAsElement(context.Argument(argc, 0));
    return e && e->typeCode == kUiType_Dataview ? static_cast<UiDataview*>(e) : nullptr;
}

}  // namespace

UiDataview::UiDataview() : UiListbox(kUiType_Dataview) {}

int32_t UiDataview::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kDataviewMembers, kOwnCount, UiListbox::kMemberCount, name);
    return index >= 0 ? index : UiListbox::MemberIndex(name);
}

String UiDataview::MemberName(uint32_t index) const {
    if (index >= UiListbox::kMemberCount && index < kMemberCount)
        return String(kDataviewMembers[index - UiListbox::kMemberCount].name);
    return UiListbox::MemberName(index);
}

DomValue* UiDataview::MemberValue(uint32_t index) {
    switch (index) {
    case 37: return &sSelectRow;
    case 38: return &sUnselect;
    case 39: return &selectedrow;
    case 40: return &selecteditem;
    case 41: return &format;
    case 42: return &filter;
    case 43: return &path;
    case 44: return &resource;
    case 45: return &data;
    case 46: return &indexmode;
    case 47: return &linefunc;
    default: return UiListbox::MemberValue(index);
    }
}

void UiDataview::CopyFrom(const UiDataview& from) {
    UiListbox::CopyFrom(from);
    selectedrow.SetValue(from.selectedrow.Value());
    selecteditem.CopyAssign(from.selecteditem);
    format.Text() = from.format.Text();
    filter.Text() = from.filter.Text();
    path.Text() = from.path.Text();
    resource.SetPath(from.resource.ToString(), kResource_Find | kResource_Create);
    data.CopyAssign(from.data);
    indexmode.Text() = from.indexmode.Text();
    // A function runs code of its own document's module, which another document may free on reload.
    if (from.root == root)
        linefunc.Assign(from.linefunc.Box());
    rowEntries = from.rowEntries;
    rowSource = from.rowSource;
}

void UiDataview::ApplyTemplate(UiElement* templ) {
    if (!UiCopyFromTemplate<UiDataview>(*this, templ, kUiType_Dataview))
        UiListbox::ApplyTemplate(templ);
}

void UiDataview::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiDataview>(*this, templ, kUiType_Dataview);
    UiListbox::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "line-height"))
        lineheight.SetValue(StringView(v).ToFloat());
    if (const char* v = ini.GetValue(section, "resource"))
        SetDbResourceByPath(resource, v);
    if (const char* v = ini.GetValue(section, "format"))
        format.Text() = String(v);
}

void UiDataview::Place(const UiTransform& transform, const float area[4], float opacity) {
    UiLabel::Place(transform, area, opacity);
    BuildRows();
}

const JsonValue* UiDataview::SourceArray(const Source& source) const {
    const JsonValue* top = nullptr;
    if (DbResource* database = source.database.As<DbResource>()) {
        if (database->State() == kState_LoadSuccess)
            top = &database->Document();
    } else if (source.fromData) {
        top = &data.Json();
    }
    if (top && !source.path.IsEmpty())
        top = top->Find(source.path);
    return top && top->IsArray() ? top : nullptr;
}

const JsonValue* UiDataview::RecordOf(const JsonValue* entry, int32_t mode) {
    if (mode == kUiIndex_Records)
        return entry;
    UiGameServices* services = UiGetGameServices();
    if (!services)
        return nullptr;
    if (mode == kUiIndex_Prototypes) {
        String pid;
        if (!JsonValue::ToString(entry->Get("pid"), pid))
            return nullptr;
        return services->FindPrototype(pid);
    }
    int32_t id = 0;
    if (!JsonValue::GetInt(entry, id))
        return nullptr;
    return services->FindQuest(id);
}

String UiDataview::CallLineFunction(DomContext& context, DomValue* function, const String& line,
                                    const JsonValue& record) {
    const uint32_t depth = context.StackCount();
    const DomFrameMark mark = context.Mark();
    context.PushString(line);
    context.Push(context.NewDbItem(record));
    DomValue* result = function->Call(context, 2);
    String text = result ? result->ToString() : String();
    // The two arguments, and whatever a failed call left above them.
    context.Pop(context.StackCount() - depth);
    context.ReleaseTo(mark);
    return text;
}

void UiDataview::BuildRows() {
    Source source;
    if (DbResource* database = resource.Database()) {
        if (database->State() == kState_Unloaded)
            database->Load();
        // Held for the whole build: a line function may point the handle elsewhere.
        source.database = SharedRef(database);
    } else {
        source.fromData = true;
    }
    source.path = path.Text();
    source.mode = IndexModeOf(indexmode.Text());
    const JsonValue* array = SourceArray(source);
    if (!array)
        return;   // the lines of the previous frame stay
    rowSource = source;
    uint32_t length = array->ElementCount();
    lines.Resize(length);
    rowEntries.Resize(length);
    if (length == 0)
        return;

    // The members are read once: a line function may change them while the rows are built.
    const String filterText = filter.Text();
    String key = filterText, value = filterText;
    const uint32_t equals = StringView(filterText).FindChar('=');
    if (equals != kStringNotFound) {
        key = filterText.Substring(0, equals);
        value = filterText.Substring(equals + 1, filterText.Length() - equals - 1);
    }
    const bool filtered = !key.IsEmpty() && !value.IsEmpty();
    const String formatPath = format.Text();

    DomValue* function = linefunc.Box()->ValueOf();
    const bool callable = function->Domain() == DOM_FUNCTION || function->Domain() == DOM_BUILTIN;
    DomContext* context = nullptr;
    DomFrameMark buildMark{};
    DomContext ownContext;   // elements outside a document have no context of their own
    if (callable) {
        context = root ? &root->context : &ownContext;
        buildMark = context->Mark();
        // Called through a copy: the call may assign linefunc, which frees the function it held.
        function = context->NewClone(function);
    }

    uint32_t n = 0;
    String text;
    for (uint32_t i = 0; i < length; ++i) {
        const JsonValue* entry = array->GetElement(i);
        if (filtered) {
            const JsonValue* v = entry->Find(key);
            if (!v || !JsonValue::ToString(v, text) || !text.Equals(value))
                continue;
        }
        const JsonValue* record = RecordOf(entry, source.mode);
        if (!record)
            continue;
        const JsonValue* shown = formatPath.IsEmpty() ? record : record->Find(formatPath);
        if (!shown)
            continue;
        String line;
        JsonValue::ToString(shown, line);
        if (callable)
            line = CallLineFunction(*context, function, line, *record);
        lines[n] = line;   // n <= i < the length at the start
        rowEntries[n] = i;
        ++n;
        if (callable) {
            // The call may have changed, reloaded or dropped the source: nothing read before it
            // is used after it, and the length only ever shrinks.
            array = SourceArray(source);
            if (!array)
                break;
            length = std::min(length, array->ElementCount());
        }
    }
    lines.Resize(n);
    rowEntries.Resize(n);
    if (context)
        context->ReleaseTo(buildMark);
}

const JsonValue* UiDataview::RowRecord(uint32_t row) const {
    if (row >= rowEntries.Count())
        return nullptr;
    const JsonValue* array = SourceArray(rowSource);
    if (!array || rowEntries[row] >= array->ElementCount())
        return nullptr;
    return RecordOf(array->GetElement(rowEntries[row]), rowSource.mode);
}

void UiDataview::Paint(UiSystem& ui) {
    UiListbox::Paint(ui);
    if (hidden.ToBool() || !clicked.ToBool())
        return;
    const int32_t selection = view.selection;
    selectedrow.SetValue(selection == -1 ? 0.0 : double(selection) + 1.0);
    const JsonValue* record = selection >= 0 ? RowRecord(uint32_t(selection)) : nullptr;
    if (record)
        selecteditem.AssignJson(*record);
    else
        selecteditem.Clear();
}

// ---- Natives ----

DomValue* UiSelectRowNative::Call(DomContext& context, uint32_t argc) {
    UiDataview* view = argc >= 2 ? DataviewArgument(context, argc) : nullptr;
    if (!view)
        return &gDomNil;
    const double row = context.Argument(argc, 1)->ToNumber();
    view->selectedrow.SetValue(row);
    // A number that names no 32-bit row selects nothing.
    const int64_t index = DomTruncate(row) - 1;
    view->view.selection = index >= INT32_MIN && index <= INT32_MAX ? int32_t(index) : -1;
    return &gDomNil;
}

DomValue* UiUnselectNative::Call(DomContext& context, uint32_t argc) {
    if (UiDataview* view = DataviewArgument(context, argc))
        view->unselectRequested = true;
    return &gDomNil;
}
