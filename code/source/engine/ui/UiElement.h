// UiElement: the base of every retained widget, at once a script value; UiColor, UiElementRef and
// the element domains.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/MathTypes.h"
#include "core/String.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomResourceHandle.h"
#include "script/DomString.h"
#include "script/DomValues.h"

class GrTextureResource;
class IniDocument;
class UiElement;
class UiScriptRoot;
class UiSystem;

// Type codes fixed at construction; the template copies and the natives test them.
enum UiTypeCode : int32_t {
    kUiType_Element = 0,   // the base, and the document root
    kUiType_Group = 1,
    kUiType_Label = 2,
    kUiType_Image = 3,
    kUiType_Button = 4,
    kUiType_Spinner = 5,
    kUiType_Textedit = 6,
    kUiType_Placeholder = 7,
    kUiType_Scrollbar = 8,
    kUiType_Listbox = 9,
    kUiType_Dataview = 10,
    kUiType_Datagraph = 11,
    kUiType_Slider = 12,
    kUiType_Iconbar = 13,
    kUiType_InventoryIconbar = 14,
    kUiType_Textpage = 15
};

// Deepest element tree a document may build; deeper parents are refused so that evaluation,
// placement and painting, which follow the tree, stay within the stack.
const uint32_t kUiMaxTreeDepth = 200;

// The shared domains of elements, element references and colours.
extern DomValue* const DOM_UI_ELEMENT;
extern DomValue* const DOM_UI_ELEMENT_REF;
extern DomValue* const DOM_UI_COLOR;

// The element as a script value when the value (through ValueOf) is one, else null.
UiElement* UiAsElement(DomValue* value);

// A colour of four script numbers r, g, b, a (members 0 to 3).
class UiColor final : public DomValue {
public:
    UiColor() : r(0), g(0), b(0), a(0) {}
    UiColor(double r, double g, double b, double a) : r(r), g(g), b(b), a(a) {}
    UiColor(const UiColor& o) : DomValue(), r(o.r.Value()), g(o.g.Value()), b(o.b.Value()), a(o.a.Value()) {}
    UiColor& operator=(const UiColor& o) {
        Set(o.Get());
        return *this;
    }

    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    void Plus(DomValue* const* args, uint32_t count) override;       // per component, in place
    void Subtract(DomValue* const* args, uint32_t count) override;
    void Multiply(DomValue* const* args, uint32_t count) override;
    void Divide(DomValue* const* args, uint32_t count) override;
    // From a colour the four numbers; from any other value its number into all four.
    void Assign(DomValue* value) override;
    DomValue* Domain() const override;                               // DOM_UI_COLOR
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    int32_t MemberIndex(StringView name) const override;             // "r" 0 ... "a" 3
    uint32_t MemberCount() const override { return 4; }
    // "UiColor(r,g,b,a)" with six decimals each.
    String ToString() const override;
    uint32_t ByteSize() const override { return sizeof(UiColor); }

    // The four numbers in single precision, and setting them.
    Vec4 Get() const { return Vec4{float(r.Value()), float(g.Value()), float(b.Value()), float(a.Value())}; }
    void Set(const Vec4& c) {
        r.SetValue(c.x);
        g.SetValue(c.y);
        b.SetValue(c.z);
        a.SetValue(c.w);
    }
    // True when any channel is not 0.
    bool Any() const { return r.Value() != 0 || g.Value() != 0 || b.Value() != 0 || a.Value() != 0; }

    DomNumber r, g, b, a;

private:
    // Applies op to each component with each argument in turn.
    template <typename Op>
    void Combine(DomValue* const* args, uint32_t count, Op op);
};

// What a reference points through: the element while it lives, null once it is destroyed. The
// element holds one count and clears the target when it dies; references hold the others.
struct UiElementLife {
    std::atomic<uint32_t> count{1};
    UiElement* target;

    explicit UiElementLife(UiElement* element) : target(element) {}
    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// A non-owning reference to an element. It never dangles: once its element is destroyed (its
// document reloaded or freed) it behaves as a reference without target.
class UiElementRef final : public DomValue {
public:
    UiElementRef() : life(nullptr) {}
    explicit UiElementRef(UiElement* element);
    UiElementRef(const UiElementRef& o) : DomValue(), life(o.life) {
        if (life)
            life->AddRef();
    }
    ~UiElementRef() override;

    DomValue* CloneInto(void* memory) const override;
    DomValue* MoveInto(void* memory) override;
    DomValue* Domain() const override;                               // DOM_UI_ELEMENT_REF
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    int32_t MemberIndex(StringView name) const override;
    uint32_t MemberCount() const override;
    String ToString() const override;                                // "UI_ELEMENT_REF"
    uint32_t ByteSize() const override { return sizeof(UiElementRef); }

    // The element referred to, or null.
    UiElement* Target() const { return life ? life->target : nullptr; }
    // Points the reference at the element (null: no target).
    void Point(UiElement* element);

private:
    friend class UiElement;
    UiElementLife* life;
};

// Sets a script bool.
inline void UiSetBool(DomBool& target, bool value) { target.Assign(DomBoolValue(value)); }

// One entry of a class's member table: the member's name and, for natives, the function object.
struct UiMemberEntry {
    const char* name;
    DomValue* native;
};

// A 2D affine transform: columns (m0, m1), (m2, m3), then the translation.
struct UiTransform {
    float m[4] = {1, 0, 0, 1};
    float tx = 0, ty = 0;

    // (x, y) mapped.
    void Apply(float x, float y, float& ox, float& oy) const {
        ox = m[0] * x + m[2] * y + tx;
        oy = m[1] * x + m[3] * y + ty;
    }
    // This transform followed by a translation to (x, y) in its own coordinates.
    UiTransform MovedTo(float x, float y) const {
        UiTransform t = *this;
        t.tx = tx + m[0] * x + m[2] * y;
        t.ty = ty + m[1] * x + m[3] * y;
        return t;
    }
};

// An extent: relative x parent size + absolute.
struct UiExtent {
    float relative, absolute;
};

// The base of every widget. Script members are values embedded in the element; the class's member
// table names them (27 here; classes number theirs after their bases'). Each element owns its
// first child and its next sibling; references and the parent link do not own.
class UiElement : public DomValue {
public:
    // The initial values of every member, with the type code given.
    explicit UiElement(int32_t typeCode);
    // Destroys the subtree and every following sibling (without deep recursion over siblings),
    // clears the body and the links, and lets references know the element is gone.
    ~UiElement() override;

    // Script value operations.
    void Clear() override { Reset(); }
    DomValue* CloneInto(void* memory) const override;   // a UiElementRef to this element
    DomValue* MoveInto(void*) override { return nullptr; }
    DomValue* Domain() const override;                  // DOM_UI_ELEMENT
    DomValue* Call(DomContext& context, uint32_t) override { return Evaluate(context); }
    // Linear search of the member tables, most derived first.
    int32_t MemberIndex(StringView name) const override;
    // The entry's native, else the member value; nil out of range.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }
    uint32_t ByteSize() const override { return sizeof(UiElementRef); }

    // The four widget operations.
    // Reads the element's keys of one ini section after the template copy.
    virtual void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ);
    // Copies the state of a template of an accepted class; the base accepts none.
    virtual void ApplyTemplate(UiElement* templ);
    // Draws the element (the base draws nothing).
    virtual void Paint(UiSystem& ui);
    // Placed rectangle, opacity and tutorial target for this frame (every class starts with it).
    virtual void Place(const UiTransform& transform, const float area[4], float opacity);

    // Destroys children and following siblings, clears the body, the parent and the root.
    void Reset();
    // Runs the compiled body inside a frame on the element's rectangle; an element already being
    // evaluated is not entered again. Returns nil.
    DomValue* Evaluate(DomContext& context);
    // Appends the chain starting at first to parent's children.
    static void AppendChildren(UiElement* parent, UiElement* first);
    // The bounding box of the rectangle's four corners under the transform.
    static void TransformBounds(const UiTransform& transform, const float rect[4], float out[4]);
    // The base Place, then the placed rectangle through the transform and the opacity under the
    // parent's: the whole Place of an element without children.
    void PlaceBox(const UiTransform& transform, const float area[4], float opacity);
    // The background, shadow and outline; returns the layer to restore afterwards.
    int32_t PaintBackground(UiSystem& ui);
    // Destroys an element chain linked by next sibling, deepest first, without recursion.
    static void DestroyChain(UiElement* first);

    // The parent element, or null.
    UiElement* Parent() const { return parent.Target(); }
    // Number of parents above the element.
    uint32_t Depth() const;
    // The extents into the four numbers from the parent's size.
    void ApplyExtents();
    // True when the element's tutorial id is the game's current one.
    bool IsTutorialTarget() const;

    static constexpr uint32_t kMemberCount = 27;

    UiElement* firstChild = nullptr;
    UiElement* nextSibling = nullptr;
    DomFunction eval;                 // __eval__
    UiElementRef self;
    UiElementRef parent;
    DomBool init{true};
    DomBool clicked{false};
    DomBool doubleclicked{false};
    DomBool autosize{true};
    DomBool hidden{false};
    DomBool greyed{false};
    DomNumber id{0};
    DomString name;
    DomNumber alpha{1.0};
    DomNumber priority{0};
    DomNumber leftedge{0};
    DomNumber bottomedge{0};
    DomNumber width{0};
    DomNumber height{0};
    DomNumber stretch{0};
    DomNumber tutorialid{0};
    DomString tutorialarrow;
    UiColor fillcolor;
    UiColor fillgradient;
    UiColor fillshadow;
    UiColor linecolor;
    DomResourceHandle<GrTextureResource> styleimage;
    DomNumber styleborder{0};
    UiExtent extents[4] = {{0, 0}, {0, 0}, {1, 0}, {1, 0}};
    float placed[4] = {0, 0, 0, 0};
    float placedOpacity = 1;
    UiScriptRoot* root = nullptr;
    int32_t namespaceIndex = 0;
    const int32_t typeCode;

    // What a template copy keeps of the element: links, parent, name, document and index.
    struct Identity {
        UiElement* firstChild;
        UiElement* nextSibling;
        UiElement* parent;
        String name;
        UiScriptRoot* root;
        int32_t namespaceIndex;
    };
    Identity SaveIdentity() const;
    void RestoreIdentity(const Identity& kept);
    // Copies every member of the base from another element (a class's copy assignment calls its
    // base's first); the body only when both belong to one document.
    void CopyFrom(const UiElement& from);

protected:
    // The member value at an index of this class level or below, or null.
    virtual DomValue* MemberValue(uint32_t index);
    // The base's own table.
    static const UiMemberEntry kMembers[kMemberCount];

    // Set while the body runs (guards recursion through calls of the element).
    bool evaluating = false;

    friend class UiScriptRoot;
};

// The typed template copy of class C: acts only when the template's type code is code and the
// template is another element; the element keeps its identity.
template <typename C>
bool UiCopyFromTemplate(C& element, UiElement* templ, int32_t code) {
    if (!templ || templ == &element || templ->typeCode != code)
        return false;
    UiElement::Identity kept = element.SaveIdentity();
    element.C::CopyFrom(static_cast<const C&>(*templ));
    element.RestoreIdentity(kept);
    return true;
}

// Member lookup helpers for derived classes: search the own table, else the base's.
int32_t UiFindMember(const UiMemberEntry* table, uint32_t count, uint32_t first, StringView name);

// Reads a number key through single precision; an absent key rounds the current value.
void UiReadNumberKey(const IniDocument& ini, uint32_t section, const char* key, DomNumber& target);
// Reads a colour "r, g, b, a"; all four must be read for the colour to change. Returns whether the
// key was read.
bool UiReadColorKey(const IniDocument& ini, uint32_t section, const char* key, UiColor& target);
// A colour gamma-encoded with the main device.
void UiGammaEncode(UiColor& color);

// The native "center"(element).
class UiCenterNative final : public DomBuiltinOf<UiCenterNative> {
public:
    constexpr UiCenterNative() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
