// UiScriptResource: a UI document (ini or script text) as a named resource, its root element
// UiScriptRoot, and the script handle value on documents.
#include "ui/UiScriptResource.h"

#include <new>
#include <utility>

#include "core/FsSystem.h"
#include "core/IniDocument.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "graphics/GrDevice.h"
#include "script/DomString.h"
#include "ui/UiButton.h"
#include "ui/UiDatagraph.h"
#include "ui/UiDataview.h"
#include "ui/UiGameServices.h"
#include "ui/UiGroup.h"
#include "ui/UiIconbar.h"
#include "ui/UiImage.h"
#include "ui/UiInventoryIconbar.h"
#include "ui/UiLabel.h"
#include "ui/UiPlaceholder.h"
#include "ui/UiScriptCompiler.h"
#include "ui/UiScrollbar.h"
#include "ui/UiSystem.h"

namespace {

// Calling it gives a handle, on the first argument's text when there is one.
class UiScriptHandleDomain final : public DomDomainOf<UiScriptHandleDomain> {
public:
    static constexpr const char* kName = "DOM_UI_SCRIPT_RESOURCE_HANDLE";
    static DomValue* Instance();
    DomValue* Call(DomContext& context, uint32_t argc) override {
        UiScriptResourceHandle* handle = context.NewHostValue<UiScriptResourceHandle>();
        // Without an argument the handle stays empty. With one, Assign sets the path and loads the
        // document at once.
        if (argc > 0)
            handle->Assign(context.Argument(argc, 0));
        return handle;
    }
};

// The single instance. Values are recognised by comparing the address of their domain, so there
// must be no second one.
UiScriptHandleDomain sHandleDomain;
DomValue* UiScriptHandleDomain::Instance() { return &sHandleDomain; }

struct UiConstant {
    const char* name;
    double value;
};

// Text alignments add 0 to 4 for left, right, centre, block and decimal to a vertical base: 9 top,
// 17 bottom, 25 middle, 33 fill. Centre at the top is 9 + 2 = 11. The names without a vertical
// part equal the middle ones.
const UiConstant kConstants[] = {
    {"TEXTALIGN_LEFT", 25}, {"TEXTALIGN_RIGHT", 26}, {"TEXTALIGN_CENTER", 27}, {"TEXTALIGN_BLOCK", 28},
    {"TEXTALIGN_DECIMAL", 29}, {"TEXTALIGN_LEFT_VERTICAL_MIDDLE", 25}, {"TEXTALIGN_RIGHT_VERTICAL_MIDDLE", 26},
    {"TEXTALIGN_CENTER_VERTICAL_MIDDLE", 27}, {"TEXTALIGN_BLOCK_VERTICAL_MIDDLE", 28},
    {"TEXTALIGN_DECIMAL_VERTICAL_MIDDLE", 29}, {"TEXTALIGN_LEFT_VERTICAL_TOP", 9},
    {"TEXTALIGN_RIGHT_VERTICAL_TOP", 10}, {"TEXTALIGN_CENTER_VERTICAL_TOP", 11}, {"TEXTALIGN_BLOCK_VERTICAL_TOP", 12},
    {"TEXTALIGN_DECIMAL_VERTICAL_TOP", 13}, {"TEXTALIGN_LEFT_VERTICAL_BOTTOM", 17},
    {"TEXTALIGN_RIGHT_VERTICAL_BOTTOM", 18}, {"TEXTALIGN_CENTER_VERTICAL_BOTTOM", 19},
    {"TEXTALIGN_BLOCK_VERTICAL_BOTTOM", 20}, {"TEXTALIGN_DECIMAL_VERTICAL_BOTTOM", 21},
    {"TEXTALIGN_LEFT_VERTICAL_FILL", 33}, {"TEXTALIGN_RIGHT_VERTICAL_FILL", 34},
    {"TEXTALIGN_CENTER_VERTICAL_FILL", 35}, {"TEXTALIGN_BLOCK_VERTICAL_FILL", 36},
    {"TEXTALIGN_DECIMAL_VERTICAL_FILL", 37}, {"MAPPING_LINEAR", 1}, {"MAPPING_LINEAR_INTEGER", 2},
    {"MAPPING_SQUARE", 3}, {"MAPPING_SQUARE_INTEGER", 4}, {"MAPPING_LOGARITHMIC", 5}, {"MAPPING_LOGZERO", 6},
    {"MAPPING_LOGZERO_INTEGER", 7}, {"MAPPING_CIRCULAR", 8}, {"LAYOUT_NONE", 0}, {"LAYOUT_HORIZONTAL_LEFT", 1},
    {"LAYOUT_HORIZONTAL_RIGHT", 2}, {"LAYOUT_HORIZONTAL_CENTER", 3}, {"LAYOUT_HORIZONTAL_FILL", 4},
    {"LAYOUT_VERTICAL_TOP", 5}, {"LAYOUT_VERTICAL_BOTTOM", 6}, {"LAYOUT_VERTICAL_CENTER", 7},
    {"LAYOUT_VERTICAL_FILL", 8},
};
static_assert(sizeof(kConstants) / sizeof(kConstants[0]) == 42, "42 document constants");

// The element of an ini section name, or null for names that make none.
UiElement* NewIniElement(const char* section) {
    // Ini files use short lower-case names and offer fewer elements than scripts: sliders,
    // spinners, text edits, text pages and toggle buttons can be made only by
    // UiScriptCompiler::NewElement.
    String name(section);
    if (name == "datagraph")
        return new UiDatagraph();
    if (name == "scrollbar")
        return new UiScrollbar();
    if (name == "group")
        return new UiGroup();
    if (name == "label")
        return new UiLabel();
    if (name == "button")
        return new UiButton();
    if (name == "image")
        return new UiImage();
    if (name == "placeholder")
        return new UiPlaceholder();
    if (name == "listbox")
        return new UiListbox();
    if (name == "dataview")
        return new UiDataview();
    if (name == "iconbar")
        return new UiIconbar();
    if (name == "inventoryiconbar")
        return new UiInventoryIconbar();
    return nullptr;
}

}  // namespace

DomValue* const DOM_UI_SCRIPT_RESOURCE_HANDLE = &sHandleDomain;

// ---- UiScriptRoot ----

UiScriptRoot::UiScriptRoot() : UiElement(kUiType_Element) {}

// Needed although members are destroyed anyway: the elements have to go before the module and the
// code, which ResetDocument ensures.
UiScriptRoot::~UiScriptRoot() { ResetDocument(); }

// Elements are handed out wrapped in a UiElementRef owned by the context, so that a script holds a
// reference object and not the element itself. Other values pass through unchanged.
DomValue* UiScriptRoot::MemberAt(DomContext& context, uint32_t index) {
    DomValue* member = module.MemberAt(context, index);
    if (member->Domain() == DOM_UI_ELEMENT)
        return context.NewHostValue<UiElementRef>(static_cast<UiElement*>(member));
    return member;
}

void UiScriptRoot::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiElement>(*this, templ, kUiType_Element);
    UiElement::ReadIni(ini, section, templ);
}

// Empties the document before a rebuild, on unload and on destruction. It has to work on an
// already empty document: when a resource dies, its destructor calls this and the root's
// destructor calls it again.
void UiScriptRoot::ResetDocument() {
    UiSetBool(displaydelay, false);
    error.Clear();
    // The elements go first: the namespace only borrows them, their bodies point into the module.
    UiElement::Reset();
    module.Clear();
    documentCode.Reset();
    context.Clear();
}

// The returned slot is kept in the element because compiled calls to nested bodies address it by
// that index. The element's name must be set before.
void UiScriptRoot::DefineElement(UiElement* element) {
    element->namespaceIndex = int32_t(module.Define(element, element->name.Text()));
}

// The document's own names win; the other registered documents are searched only when the name is
// absent here. The first match ends the search whatever its kind, so a constant of that name gives
// null even if a later document has an element called so.
UiElement* UiScriptRoot::FindTemplate(StringView templateName) {
    DomValue* found = nullptr;
    int32_t index = module.MemberIndex(templateName);
    if (index >= 0) {
        found = module.Members()[uint32_t(index)];
    } else {
        // A counted snapshot: documents may load and leave the registry on other threads meanwhile.
        Array<SharedRef> documents = UiScriptResource::Registry().Snapshot();
        for (SharedRef& ref : documents) {
            // This document may be in the registry too; its names were already tried above.
            UiScriptRoot& other = ref.As<UiScriptResource>()->root;
            if (&other == this)
                continue;
            int32_t at = other.module.MemberIndex(templateName);
            if (at >= 0) {
                found = other.module.Members()[uint32_t(at)];
                break;
            }
        }
    }
    // A global of another kind that happens to carry the name is no template.
    return found && found->Domain() == DOM_UI_ELEMENT ? static_cast<UiElement*>(found) : nullptr;
}

// A null defaultParent marks the outermost call, the only one that empties the document. Nested
// sections call this again with their element as the parent and add to the same tree and
// namespace.
void UiScriptRoot::BuildFromIni(const IniDocument& ini, UiElement* defaultParent) {
    if (!defaultParent)
        ResetDocument();
    for (uint32_t i = 0; i < ini.SectionCount(); ++i) {
        const IniSection& section = ini.Section(i);
        UiElement* element = NewIniElement(section.name);
        // Sections with an unknown name are skipped together with the sections nested in them.
        if (!element)
            continue;
        element->root = this;
        UiElement* parentElement = defaultParent ? defaultParent : this;
        // Only elements already defined can be named, so a parent has to come earlier in the file.
        // An unknown name, or one that is no element, hangs the section at the root and not at
        // defaultParent.
        if (const char* parentName = ini.GetValue(i, "parent")) {
            int32_t at = module.MemberIndex(parentName);
            UiElement* named = at >= 0 ? UiAsElement(module.Members()[uint32_t(at)]) : nullptr;
            parentElement = named ? named : this;
        }
        // Chains of parents deeper than the tree may grow hang at the top instead.
        if (parentElement->Depth() + 1 >= kUiMaxTreeDepth)
            parentElement = this;
        UiElement::AppendChildren(parentElement, element);
        UiElement* templ = nullptr;
        if (const char* templateName = ini.GetValue(i, "template"))
            templ = FindTemplate(templateName);
        // Runs after the element is linked to its parent and the template is found; keys of the
        // section override what the template gives.
        element->ReadIni(ini, i, templ);
        if (section.nested)
            BuildFromIni(*section.nested, element);
        // Comes after ReadIni because the name it registers is read there. Nested sections are
        // therefore defined before the element that contains them.
        DefineElement(element);
    }
}

// Fills the namespace first and parses afterwards, so that the document's text can refer to the
// standard names, the game values, the constants and the root's own members. On failure the error
// text is kept for Paint to show.
bool UiScriptRoot::CompileUi(SharedRef stream) {
    ResetDocument();
    DomNamespace::DefineStandardNames(module);
    UiGameServices* services = UiGetGameServices();
    module.Define(services ? services->GameValue() : nullptr, "game");
    module.Define(services ? services->ProcHandleDomain() : nullptr, "ProcResourceHandle");
    module.Define(services ? services->Gettext() : nullptr, "gettext");
    module.Define(DOM_UI_COLOR, "UiColor");
    module.Define(DOM_UI_SCRIPT_RESOURCE_HANDLE, "UiScriptResourceHandle");
    for (const UiConstant& constant : kConstants) {
        // A temporary on the stack: DefineMove takes its content over, where Define would only
        // borrow the address.
        DomNumber value(constant.value);
        module.DefineMove(&value, constant.name);
    }
    // Makes the root's own members globals of the document. The qualified call matters: this class
    // overrides MemberAt to index the module, which is just being filled here.
    for (uint32_t i = 0; i < kMemberCount; ++i)
        module.Define(UiElement::MemberAt(context, i), kMembers[i].name);
    module.Define(&displaydelay, "displaydelay");
    // Lives until the function returns, so the parser hooks stay registered for the whole
    // compilation.
    UiScriptCompiler compiler(*this);
    bool ok = compiler.CompileDocument(std::move(stream));
    if (!ok) {
        error = compiler.errors;
        if (!error.IsEmpty())
            LogMessage(kLogError, error);
    }
    return ok;
}

// Works in three steps: the root takes the size of the area, the bodies run, then the children are
// placed. The order matters because bodies may read the root's size and change the extents the
// children are placed by.
void UiScriptRoot::Place(const UiTransform& transform, const float area[4], float opacity) {
    if (placing)
        return;   // a document that shows itself through placeholders
    placing = true;
    // An area of 100, 50, 740, 530 gives a left edge of 100, a bottom edge of 50, a width of 640
    // and a height of 480. The script-visible members are set to the same numbers for the bodies.
    extents[0] = UiExtent{0, area[0]};
    extents[1] = UiExtent{0, area[1]};
    extents[2] = UiExtent{0, area[2] - area[0]};
    extents[3] = UiExtent{0, area[3] - area[1]};
    leftedge.SetValue(extents[0].absolute);
    bottomedge.SetValue(extents[1].absolute);
    width.SetValue(extents[2].absolute);
    height.SetValue(extents[3].absolute);
    // No body runs in a document with an error. The rectangle is stored as transformed bounds,
    // since Paint draws the error box from it directly.
    if (!error.IsEmpty()) {
        UiElement::Place(transform, area, opacity);
        float box[4];
        TransformBounds(transform, placed, box);
        for (int i = 0; i < 4; ++i)
            placed[i] = box[i];
        everPlaced = true;
        // Each way out past the guard has to clear the flag, or the document would never be placed
        // again.
        placing = false;
        return;
    }
    UiSystem* ui = UiSystem::Get();
    float frame[4];
    TransformBounds(transform, area, frame);
    // The bodies run inside a frame covering the document's area; without a UI system they still
    // run, only without the frame.
    if (ui)
        ui->PushFrame(0, frame);
    // Only direct children are evaluated: nested bodies are called from their parent's code, and
    // running them here would do it twice. Elements without code, such as those from ini files,
    // are skipped.
    for (UiElement* e = firstChild; e; e = e->nextSibling)
        if (e->eval.code.CodeSize() != 0)
            e->Evaluate(context);
    if (ui)
        ui->PopFrame();
    // The bodies' temporaries die with the frame; members hold copies.
    context.ReleaseFrame();
    float childOpacity = float(alpha.Value()) * opacity;
    // A separate loop, so that all bodies have run before the first child is placed. Transform and
    // area go on unchanged; an alpha of 0.5 under an opacity of 0.8 gives the children 0.4.
    for (UiElement* e = firstChild; e; e = e->nextSibling)
        e->Place(transform, area, childOpacity);
    placing = false;
}

void UiScriptRoot::Paint(UiSystem& ui) {
    // Stops the recursion when a document shows itself through a placeholder.
    if (painting)
        return;
    // Skips a single paint and clears itself, so a script has to set it again for another delay.
    if (displaydelay.ToBool()) {
        UiSetBool(displaydelay, false);
        return;
    }
    painting = true;
    if (error.IsEmpty()) {
        for (UiElement* e = firstChild; e; e = e->nextSibling)
            e->Paint(ui);
    } else if (everPlaced) {
        // A document never placed has no rectangle to show its error in.
        UiTextStyle& style = ui.PushStyle();
        style.textColor = Vec4{1.0f, 0.1f, 0.1f, 1.0f};
        style.fillColor = Vec4{0.1f, 0, 0, 1.0f};
        String text = name.Text();
        text.AppendChar('\n');
        text += error;
        ui.DrawText(placed, text.CStr(), 27);
        ui.PopStyle();
        // Raises the frame lines one layer above the text box; the matching decrement follows the
        // last line.
        ui.IncrementLayer();
        Vec4 edge{1, 0, 0, 0}, diagonal{0.2f, 0, 0, 0};
        // The corners go round the rectangle in order, so a to c and b to d are its diagonals.
        Vec2 a{placed[0], placed[1]}, b{placed[2], placed[1]}, c{placed[2], placed[3]}, d{placed[0], placed[3]};
        ui.DrawLine(a, b, edge, false);
        ui.DrawLine(b, c, edge, false);
        ui.DrawLine(c, d, edge, false);
        ui.DrawLine(d, a, edge, false);
        ui.DrawLine(a, c, diagonal, false);
        ui.DrawLine(b, d, diagonal, false);
        ui.DecrementLayer();
    }
    painting = false;
}

// ---- UiScriptResource ----

UiScriptResource::UiScriptResource(String path) : FileResource(std::move(path)) {}

UiScriptResource::~UiScriptResource() {
    Orphan();
    // Done here, while the resource is still whole: the root's own destructor runs only after this
    // body.
    root.ResetDocument();
    Registry().Remove(name, this);
}

StringView UiScriptResource::TypeName() const { return "UiScriptResource"; }

bool UiScriptResource::DoLoad() {
    // Without a file system or a current graphics device loading fails before the root is touched.
    SharedRef fs = GetCurrentFsSystem();
    if (!fs || !GrDevice::GetCurrent())
        return false;
    SharedRef file = OpenWatchedSource();
    if (!file)
        return false;
    MemoryStream* window = ReadStreamWindow(std::move(file), kUiDocumentLimit);
    // Holds the stream for each return below, until the script branch hands it on to CompileUi.
    SharedRef stream(window);
    if (!window)
        return false;
    String extension;
    // Looks for the last dot and keeps it in the extension: "menu.main.ui" gives ".ui". The
    // counter stays one above the index, so the unsigned value never passes below 0. A name
    // without a dot leaves the extension empty and fails to load.
    for (uint32_t i = name.Length(); i > 0; --i) {
        if (name.Data()[i - 1] == '.') {
            extension = name.Substring(i - 1, uint32_t(-1));
            break;
        }
    }
    // Only all-lower and all-upper spellings count; ".Ini" is not recognised.
    if (extension == ".ini" || extension == ".INI") {
        IniDocument ini;
        // Parsed completely before BuildFromIni resets the root, so a syntax error leaves the root
        // as it was.
        if (ini.Parse(reinterpret_cast<const char*>(window->Data()), window->Size(), false) != kIniOk)
            return false;
        root.BuildFromIni(ini, nullptr);
        return true;
    }
    if (extension == ".ui" || extension == ".UI") {
        if (!root.CompileUi(std::move(stream)))
            return false;
        root.name.Text() = name;
        return true;
    }
    return false;
}

void UiScriptResource::DoUnload() { root.ResetDocument(); }

SharedRef UiScriptResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<UiScriptResource>& UiScriptResource::Registry() {
    // Never destroyed: documents held by globals may leave it during the program's exit.
    static ResourceRegistry<UiScriptResource>* registry = new ResourceRegistry<UiScriptResource>;
    return *registry;
}

// Ties the type name to FindOrCreate, so that documents can be found by type name and path.
bool UiScriptResource::RegisterFinder() {
    return RegisterResourceFinder("UiScriptResource", &UiScriptResource::FindOrCreate);
}

// ---- UiScriptResourceHandle ----

DomValue* UiScriptResourceHandle::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    // Built in the caller's memory; the copy refers to the same document and does not load it
    // again.
    UiScriptResourceHandle* copy = new (memory) UiScriptResourceHandle();
    copy->resource = resource;
    return copy;
}

// Like CloneInto, but hands the reference over to the new handle instead of sharing it.
DomValue* UiScriptResourceHandle::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    UiScriptResourceHandle* moved = new (memory) UiScriptResourceHandle();
    moved->resource = std::move(resource);
    return moved;
}

// Takes the path from a string's text or from the text form of another value. The document is
// loaded right away, unlike a placeholder's, which waits for the first placement.
void UiScriptResourceHandle::Assign(DomValue* value) {
    DomValue* v = value->ValueOf();
    String path = v->Domain() == DOM_STRING ? static_cast<DomString*>(v)->Text() : v->ToString();
    SetPath(std::move(path), kResource_Create | kResource_Find);
    if (UiScriptResource* document = Document())
        document->Load();
}

DomValue* UiScriptResourceHandle::Domain() const { return DOM_UI_SCRIPT_RESOURCE_HANDLE; }

// This and the three lookups below search the document's global names, so a script reaches an
// element as a member of the handle. A handle without a document gives nil. The load state is not
// tested.
DomValue* UiScriptResourceHandle::IndexByValue(DomContext& context, DomValue* key, bool mutate) {
    UiScriptResource* document = Document();
    return document ? document->root.module.IndexByValue(context, key, mutate) : &gDomNil;
}

DomValue* UiScriptResourceHandle::Index(DomContext& context, uint32_t index, bool mutate) {
    UiScriptResource* document = Document();
    return document ? document->root.module.Index(context, index, mutate) : &gDomNil;
}

DomValue* UiScriptResourceHandle::MemberByName(DomContext& context, StringView name, bool mutate) {
    UiScriptResource* document = Document();
    return document ? document->root.module.MemberByName(context, name, mutate) : &gDomNil;
}

DomValue* UiScriptResourceHandle::MemberAt(DomContext& context, uint32_t index) {
    UiScriptResource* document = Document();
    return document ? document->root.module.MemberAt(context, index) : &gDomNil;
}

// Gives the root only after a successful load and nil otherwise, so a document that failed or is
// not loaded yet reads as nil.
DomValue* UiScriptResourceHandle::ValueOf() {
    UiScriptResource* document = Document();
    if (document && document->State() == kState_LoadSuccess)
        return &document->root;
    return &gDomNil;
}
