// UiScriptResource: a UI document (ini or script text) as a named resource, its root element
// UiScriptRoot, and the script handle value on documents.
#pragma once
#include <cstdint>

#include "core/Resource.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomResourceHandle.h"
#include "ui/UiElement.h"

class IniDocument;

// Largest document read; longer files are read up to this size.
const uint32_t kUiDocumentLimit = 16777216;

extern DomValue* const DOM_UI_SCRIPT_RESOURCE_HANDLE;

// The root of one document's tree: its namespace and compiled code, the last compile error and
// the context its bodies run in every frame. Member access is that of the document's namespace.
class UiScriptRoot final : public UiElement {
public:
    UiScriptRoot();
    ~UiScriptRoot() override;

    // Reset.
    void Clear() override { ResetDocument(); }
    int32_t MemberIndex(StringView name) const override { return module.MemberIndex(name); }
    // A member of the namespace; an element comes as a new reference made in the context.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    String MemberName(uint32_t index) const override { return module.MemberName(index); }
    uint32_t MemberCount() const override { return module.MemberCount(); }

    // Base keys after a copy from another root.
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    // Runs the top bodies in a frame on the area, then places the top elements by the transform;
    // with an error only the root is placed. A root already being placed is not entered again.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The top elements, or the red error box; nothing once after displaydelay was set.
    void Paint(UiSystem& ui) override;

    // Empties everything: error, module, code, context and elements.
    void ResetDocument();
    // Builds the elements of an ini document (from outside: defaultParent null, the root cleared).
    void BuildFromIni(const IniDocument& ini, UiElement* defaultParent);
    // Compiles a .ui document; false with the error text set and logged.
    bool CompileUi(SharedRef stream);
    // Defines an element in the namespace under its name and records the index.
    void DefineElement(UiElement* element);
    // The template of that name: this document's namespace first, then every registered
    // document's; null when the first value found is no element.
    UiElement* FindTemplate(StringView templateName);

    String error;
    DomModule module;
    DomCode documentCode;
    DomContext context;
    DomBool displaydelay{false};

private:
    bool placing = false;
    bool painting = false;
    bool everPlaced = false;   // a placement gave the root a rectangle
};

// One document file: ".ini"/".INI" or ".ui"/".UI", loaded on the calling thread's file system and
// device, reloaded when its file changes. The root is embedded.
class UiScriptResource final : public FileResource {
public:
    explicit UiScriptResource(String path);
    ~UiScriptResource() override;

    StringView TypeName() const override;
    bool DoLoad() override;
    void DoUnload() override;

    // The registered document of the path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    static ResourceRegistry<UiScriptResource>& Registry();
    // Makes the registry the one script handles reach under "UiScriptResource".
    static bool RegisterFinder();

    UiScriptRoot root;
};

// A script handle on a document: members reach the document's globals and elements, its value is
// the root of a loaded document.
class UiScriptResourceHandle final : public DomResourceHandle<UiScriptResource> {
public:
    UiScriptResourceHandle() {}
    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    // Points at the value's text and loads.
    void Assign(DomValue* value) override;
    void MoveAssign(DomValue* value) override { Assign(value); }
    DomValue* Domain() const override;                   // DOM_UI_SCRIPT_RESOURCE_HANDLE
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override;
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    // The root of a loaded document, else nil.
    DomValue* ValueOf() override;
    uint32_t ByteSize() const override { return sizeof(UiScriptResourceHandle); }

    // The document, or null.
    UiScriptResource* Document() const { return resource.As<UiScriptResource>(); }
};
