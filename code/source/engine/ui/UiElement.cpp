// UiElement: the base of every retained widget, at once a script value; UiColor, UiElementRef and
// the element domains.
#include "ui/UiElement.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/IniDocument.h"
#include "core/NumberFormat.h"
#include "core/NumberScan.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "script/DomContext.h"
#include "ui/UiGameServices.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

class UiElementDomain final : public DomDomainOf<UiElementDomain> {
public:
    static constexpr const char* kName = "DOM_UI_ELEMENT";
    static DomValue* Instance();
};

class UiElementRefDomain final : public DomDomainOf<UiElementRefDomain> {
public:
    static constexpr const char* kName = "DOM_UI_ELEMENT_REF";
    static DomValue* Instance();
};

// Calling it makes a colour from up to four numbers.
class UiColorDomain final : public DomDomainOf<UiColorDomain> {
public:
    static constexpr const char* kName = "DOM_UI_COLOR";
    static DomValue* Instance();
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

UiElementDomain sElementDomain;
UiElementRefDomain sElementRefDomain;
UiColorDomain sColorDomain;
UiCenterNative sCenter;

DomValue* UiElementDomain::Instance() { return &sElementDomain; }
DomValue* UiElementRefDomain::Instance() { return &sElementRefDomain; }
DomValue* UiColorDomain::Instance() { return &sColorDomain; }

double Arg(DomContext& context, uint32_t argc, uint32_t i) {
    return double(float(context.Argument(argc, i)->ToNumber()));
}

DomValue* UiColorDomain::Call(DomContext& context, uint32_t argc) {
    UiColor* color = context.NewHostValue<UiColor>();
    // The arguments are read in order (each may run a conversion) and stored through single
    // precision, as a colour's Set stores them.
    double c[4] = {0, 0, 0, 0};
    // One number fills all four channels, alpha included: 0.5 gives (0.5, 0.5, 0.5, 0.5). From two
    // numbers on, a missing blue is 0 and a missing alpha is 1, so (1, 0.5) gives (1, 0.5, 0, 1).
    // Arguments after the fourth are not read.
    if (argc == 1) {
        c[0] = c[1] = c[2] = c[3] = Arg(context, argc, 0);
    } else if (argc >= 2) {
        c[0] = Arg(context, argc, 0);
        c[1] = Arg(context, argc, 1);
        c[2] = argc >= 3 ? Arg(context, argc, 2) : 0;
        c[3] = argc >= 4 ? Arg(context, argc, 3) : 1;
    }
    // Without arguments the colour keeps the channels its constructor gave it.
    if (argc != 0)
        color->Set(Vec4{float(c[0]), float(c[1]), float(c[2]), float(c[3])});
    return color;
}

// The lengths are compared first, so memcmp stays inside both texts and a prefix such as "id" does
// not match "idx". The view needs no terminating zero.
bool SameName(const char* entry, StringView name) {
    size_t length = std::strlen(entry);
    return length == name.Length() && std::memcmp(entry, name.Chars(), length) == 0;
}

}  // namespace

// Domains are told apart by address: code all over the UI compares Domain() with these pointers
// before a static_cast, so each domain must stay a single object.
DomValue* const DOM_UI_ELEMENT = &sElementDomain;
DomValue* const DOM_UI_ELEMENT_REF = &sElementRefDomain;
DomValue* const DOM_UI_COLOR = &sColorDomain;

// ValueOf is taken before the domain test, so a value that stands for an element is followed to it
// first. Null and values of another domain give null, which callers must test. The result may be
// any widget; a caller that needs one kind checks typeCode as well.
UiElement* UiAsElement(DomValue* value) {
    if (!value)
        return nullptr;
    DomValue* v = value->ValueOf();
    return v && v->Domain() == DOM_UI_ELEMENT ? static_cast<UiElement*>(v) : nullptr;
}

// ---- UiColor ----

DomValue* UiColor::CloneInto(void* memory) const { return memory ? new (memory) UiColor(*this) : nullptr; }
// Moving is a plain copy, so the source colour stays intact and usable.
DomValue* UiColor::MoveInto(void* memory) { return memory ? new (memory) UiColor(*this) : nullptr; }
DomValue* UiColor::Domain() const { return DOM_UI_COLOR; }

// Folds the arguments into this colour from left to right, each working on the result of the one
// before. A colour argument is applied channel by channel; anything else is converted to a number
// once and applied to all four channels, alpha too. (0.2, 0.4, 0.6, 1) multiplied by 0.5 becomes
// (0.1, 0.2, 0.3, 0.5).
template <typename Op>
void UiColor::Combine(DomValue* const* args, uint32_t count, Op op) {
    for (uint32_t i = 0; i < count; ++i) {
        DomValue* v = args[i]->ValueOf();
        if (v->Domain() == DOM_UI_COLOR) {
            const UiColor* c = static_cast<const UiColor*>(v);
            r.SetValue(op(r.Value(), c->r.Value()));
            g.SetValue(op(g.Value(), c->g.Value()));
            b.SetValue(op(b.Value(), c->b.Value()));
            a.SetValue(op(a.Value(), c->a.Value()));
        } else {
            double x = v->ToNumber();
            r.SetValue(op(r.Value(), x));
            g.SetValue(op(g.Value(), x));
            b.SetValue(op(b.Value(), x));
            a.SetValue(op(a.Value(), x));
        }
    }
}

void UiColor::Plus(DomValue* const* args, uint32_t count) {
    Combine(args, count, [](double x, double y) { return x + y; });
}
void UiColor::Subtract(DomValue* const* args, uint32_t count) {
    Combine(args, count, [](double x, double y) { return x - y; });
}
void UiColor::Multiply(DomValue* const* args, uint32_t count) {
    Combine(args, count, [](double x, double y) { return x * y; });
}
void UiColor::Divide(DomValue* const* args, uint32_t count) {
    Combine(args, count, [](double x, double y) { return x / y; });
}

// Follows the same rule as the arithmetic: a colour is taken channel by channel, while any other
// value is converted once and written to all four channels, so assigning 1 also sets alpha to 1.
void UiColor::Assign(DomValue* value) {
    DomValue* v = value->ValueOf();
    if (v->Domain() == DOM_UI_COLOR) {
        const UiColor* c = static_cast<const UiColor*>(v);
        r.SetValue(c->r.Value());
        g.SetValue(c->g.Value());
        b.SetValue(c->b.Value());
        a.SetValue(c->a.Value());
        return;
    }
    double x = v->ToNumber();
    r.SetValue(x);
    g.SetValue(x);
    b.SetValue(x);
    a.SetValue(x);
}

DomValue* UiColor::MemberAt(DomContext&, uint32_t index) {
    switch (index) {
    case 0: return &r;
    case 1: return &g;
    case 2: return &b;
    case 3: return &a;
    default: return &gDomNil;
    }
}

// The numbers returned here must match the cases of MemberAt. The length test also keeps an empty
// name from having its first character read.
int32_t UiColor::MemberIndex(StringView name) const {
    if (name.Length() != 1)
        return -1;
    switch (name.Chars()[0]) {
    case 'r': return 0;
    case 'g': return 1;
    case 'b': return 2;
    case 'a': return 3;
    default: return -1;
    }
}

String UiColor::ToString() const {
    String out("UiColor(");
    const DomNumber* parts[4] = {&r, &g, &b, &a};
    for (int i = 0; i < 4; ++i) {
        if (i)
            out.AppendChar(',');
        out.AppendCString(FormatDouble(parts[i]->Value(), 1, 17, 6, "-"));
    }
    out.AppendChar(')');
    return out;
}

// ---- UiElementRef ----

UiElementRef::UiElementRef(UiElement* element) : life(nullptr) { Point(element); }

UiElementRef::~UiElementRef() {
    if (life)
        life->Release();
}

// Makes this reference share the life record of another element, or of none for null. The old
// record is released last.
void UiElementRef::Point(UiElement* element) {
    UiElementLife* next = nullptr;
    if (element) {
        // The element's own reference holds its life record.
        next = element->self.life;
        // Taken before the old record is released: when both are the same record and this is its
        // last holder, the reverse order would free it while it is still needed.
        next->AddRef();
    }
    if (life)
        life->Release();
    life = next;
}

DomValue* UiElementRef::CloneInto(void* memory) const { return memory ? new (memory) UiElementRef(*this) : nullptr; }
DomValue* UiElementRef::MoveInto(void* memory) { return memory ? new (memory) UiElementRef(*this) : nullptr; }
DomValue* UiElementRef::Domain() const { return DOM_UI_ELEMENT_REF; }

// A reference answers member lookups in its target's place. Once the target is gone, these three
// methods give nil, -1 and 0, so a script holding an old reference reads nil.
DomValue* UiElementRef::MemberAt(DomContext& context, uint32_t index) {
    UiElement* target = Target();
    return target ? target->MemberAt(context, index) : &gDomNil;
}

int32_t UiElementRef::MemberIndex(StringView name) const {
    UiElement* target = Target();
    return target ? target->MemberIndex(name) : -1;
}

uint32_t UiElementRef::MemberCount() const {
    UiElement* target = Target();
    return target ? target->MemberCount() : 0;
}

String UiElementRef::ToString() const { return String("UI_ELEMENT_REF"); }

// ---- UiElement ----

const UiMemberEntry UiElement::kMembers[UiElement::kMemberCount] = {
    {"__eval__", nullptr}, {"self", nullptr},       {"parent", nullptr},        {"autosize", nullptr},
    {"init", nullptr},     {"clicked", nullptr},    {"doubleclicked", nullptr}, {"hidden", nullptr},
    {"greyed", nullptr},   {"id", nullptr},         {"name", nullptr},          {"alpha", nullptr},
    {"priority", nullptr}, {"leftedge", nullptr},   {"bottomedge", nullptr},    {"width", nullptr},
    {"height", nullptr},   {"stretch", nullptr},    {"tutorialid", nullptr},    {"tutorialarrow", nullptr},
    {"fillcolor", nullptr}, {"fillgradient", nullptr}, {"fillshadow", nullptr}, {"linecolor", nullptr},
    {"styleimage", nullptr}, {"styleborder", nullptr}, {"center", &sCenter},
};

UiElement::UiElement(int32_t code) : tutorialarrow(String("&#x2b05;")), typeCode(code) {
    // The element's own reference carries the life record every other reference shares.
    self.life = new UiElementLife(this);
}

// Destroys the whole subtree and also every sibling that follows. To delete a single element out
// of a chain, its nextSibling must be cleared first, as DestroyChain does. Both links are cleared
// before the chains are destroyed, so nothing reaches them a second time.
UiElement::~UiElement() {
    UiElement* children = firstChild;
    UiElement* siblings = nextSibling;
    firstChild = nextSibling = nullptr;
    DestroyChain(children);
    DestroyChain(siblings);
    // Other references can keep the life record longer than the element, so its target has to be
    // cleared here. The record is still held at this point, because self is destroyed only after
    // this body ends.
    self.life->target = nullptr;
}

void UiElement::DestroyChain(UiElement* first) {
    // Children of each element are spliced in front of the rest, so no destructor below finds
    // anything left to destroy and the depth of the call stack stays one.
    UiElement* pending = first;
    // For A with children B and C, followed by D: A is taken off, the list becomes B, C, D, and A
    // is deleted with no links left. B is next, and its own children would go in front of C. Each
    // list of children is walked once to find its end, so the work grows linearly with the number
    // of elements.
    while (pending) {
        UiElement* e = pending;
        pending = e->nextSibling;
        e->nextSibling = nullptr;
        if (e->firstChild) {
            UiElement* last = e->firstChild;
            while (last->nextSibling)
                last = last->nextSibling;
            last->nextSibling = pending;
            pending = e->firstChild;
            e->firstChild = nullptr;
        }
        delete e;
    }
}

// Cloning an element gives a reference to it, not a second widget. The tree stays the only owner,
// and script copies share the life record.
DomValue* UiElement::CloneInto(void* memory) const {
    return memory ? new (memory) UiElementRef(const_cast<UiElement*>(this)) : nullptr;
}

DomValue* UiElement::Domain() const { return DOM_UI_ELEMENT; }

// The result is the position in the table plus first, the number of members the base classes
// already occupy. The data view passes 37, so "filter", entry 5 of its table, becomes index 42,
// the case its MemberValue answers. Names are case sensitive.
int32_t UiFindMember(const UiMemberEntry* table, uint32_t count, uint32_t first, StringView name) {
    for (uint32_t i = 0; i < count; ++i)
        if (SameName(table[i].name, name))
            return int32_t(first + i);
    return -1;
}

int32_t UiElement::MemberIndex(StringView name) const { return UiFindMember(kMembers, kMemberCount, 0, name); }

// Natives are answered straight from the base table, so "center" at index 26 needs no case in
// MemberValue. Any other index goes to the virtual MemberValue, where derived classes add their
// own members; an index nobody knows becomes nil.
DomValue* UiElement::MemberAt(DomContext&, uint32_t index) {
    if (index < kMemberCount && kMembers[index].native)
        return kMembers[index].native;
    DomValue* v = MemberValue(index);
    return v ? v : &gDomNil;
}

String UiElement::MemberName(uint32_t index) const {
    return index < kMemberCount ? String(kMembers[index].name) : String();
}

// The case numbers are the positions in kMembers and must move together with it. Derived classes
// number on from the end of this table with literal cases, so inserting a member here shifts all
// of theirs.
DomValue* UiElement::MemberValue(uint32_t index) {
    switch (index) {
    case 0: return &eval;
    case 1: return &self;
    case 2: return &parent;
    case 3: return &autosize;
    case 4: return &init;
    case 5: return &clicked;
    case 6: return &doubleclicked;
    case 7: return &hidden;
    case 8: return &greyed;
    case 9: return &id;
    case 10: return &name;
    case 11: return &alpha;
    case 12: return &priority;
    case 13: return &leftedge;
    case 14: return &bottomedge;
    case 15: return &width;
    case 16: return &height;
    case 17: return &stretch;
    case 18: return &tutorialid;
    case 19: return &tutorialarrow;
    case 20: return &fillcolor;
    case 21: return &fillgradient;
    case 22: return &fillshadow;
    case 23: return &linecolor;
    case 24: return &styleimage;
    case 25: return &styleborder;
    default: return nullptr;
    }
}

// Returns the element to an unattached state: children and following siblings are destroyed, and
// the body, parent and document are dropped. The other properties stay, and so does the life
// record, so existing references still find this element.
void UiElement::Reset() {
    UiElement* children = firstChild;
    UiElement* siblings = nextSibling;
    firstChild = nextSibling = nullptr;
    DestroyChain(children);
    DestroyChain(siblings);
    eval.Clear();
    parent.Point(nullptr);
    root = nullptr;
}

// A top element has depth 0. Counting stops at kUiMaxTreeDepth + 1, so a parent chain that loops
// still ends, and any result above the limit means too deep.
uint32_t UiElement::Depth() const {
    uint32_t depth = 0;
    for (UiElement* p = Parent(); p && depth <= kUiMaxTreeDepth; p = p->Parent())
        ++depth;
    return depth;
}

// Takes a whole sibling chain, not just one element, and hands its ownership to the parent, whose
// destructor will destroy it. The chain must not already hang in this list, or the list would
// become a loop.
void UiElement::AppendChildren(UiElement* parentElement, UiElement* first) {
    if (!parentElement || !first)
        return;
    // Pointing at the link instead of the element makes an empty child list work like any other:
    // the first free link is then firstChild itself.
    UiElement** tail = &parentElement->firstChild;
    while (*tail)
        tail = &(*tail)->nextSibling;
    *tail = first;
    for (UiElement* e = first; e; e = e->nextSibling)
        e->parent.Point(parentElement);
}

// Each extent is a share of the parent's size plus a fixed part: a relative 0.5 and an absolute
// -10 in a parent 400 wide give 190. Edges are offsets inside the parent, so its own position is
// not added. The parent's size must be up to date first; without a parent the values stay as they
// are.
void UiElement::ApplyExtents() {
    UiElement* p = Parent();
    if (!p)
        return;
    double pw = p->width.Value(), ph = p->height.Value();
    leftedge.SetValue(double(extents[0].relative) * pw + double(extents[0].absolute));
    bottomedge.SetValue(double(extents[1].relative) * ph + double(extents[1].absolute));
    width.SetValue(double(extents[2].relative) * pw + double(extents[2].absolute));
    height.SetValue(double(extents[3].relative) * ph + double(extents[3].absolute));
}

// Runs the element's script body inside a UI frame covering its rectangle. The body's own result
// is dropped and the answer is always nil.
DomValue* UiElement::Evaluate(DomContext& context) {
    if (evaluating)
        return &gDomNil;   // a body that calls itself, directly or through others
    evaluating = true;
    // Place clears init, so without autosize a script may move or resize the element afterwards
    // and keep that change. With autosize the extents win again on each evaluation. This comes
    // before the rectangle is built, which reads the values set here.
    if (Parent() && (init.ToBool() || autosize.ToBool()))
        ApplyExtents();
    UiSystem* ui = UiSystem::Get();
    float rect[4] = {float(leftedge.Value()), float(bottomedge.Value()),
                     float(leftedge.Value() + width.Value()), float(bottomedge.Value() + height.Value())};
    if (ui)
        ui->PushFrame(0, rect);
    if (eval.code.CodeSize() != 0) {
        // The element itself is the body's only argument.
        context.Push(this);
        eval.Call(context, 1);
        context.Pop(1);
    }
    if (ui)
        ui->PopFrame();
    evaluating = false;
    return &gDomNil;
}

namespace {

// fmin and fmax as the C library answers them (a NaN yields the other operand; of two equal
// values the second), written out so that they inline: every element's placement runs them.
inline float MinOf(float a, float b) { return b != b ? a : a != a ? b : a < b ? a : b; }
inline float MaxOf(float a, float b) { return b != b ? a : a != a ? b : a > b ? a : b; }

}  // namespace

// All four corners are transformed because a rotation can make any of them the extreme one. A
// quarter turn taking (x, y) to (-y, x) turns the rectangle 0, 0, 2, 1 into -1, 0, 0, 2. The
// output is written after the last read of rect, so both may be the same array.
void UiElement::TransformBounds(const UiTransform& t, const float rect[4], float out[4]) {
    float xs[4], ys[4];
    t.Apply(rect[0], rect[1], xs[0], ys[0]);
    t.Apply(rect[2], rect[1], xs[1], ys[1]);
    t.Apply(rect[0], rect[3], xs[2], ys[2]);
    t.Apply(rect[2], rect[3], xs[3], ys[3]);
    float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        x0 = MinOf(x0, xs[i]);
        x1 = MaxOf(x1, xs[i]);
        y0 = MinOf(y0, ys[i]);
        y1 = MaxOf(y1, ys[i]);
    }
    out[0] = x0;
    out[1] = y0;
    out[2] = x1;
    out[3] = y1;
}

// ---- Properties ----

namespace {

// The result tells whether the key exists, not whether it was a number. A missing key leaves the
// target alone, while text that is no integer sets it to false.
bool ReadIntKey(const IniDocument& ini, uint32_t section, const char* key, DomBool& target) {
    const char* v = ini.GetValue(section, key);
    if (!v)
        return false;
    int32_t value = 0;
    const char* cursor = v;
    bool ok = ScanInt(value, cursor, v + std::strlen(v));
    UiSetBool(target, ok && value != 0);
    return true;
}

void ReadTextKey(const IniDocument& ini, uint32_t section, const char* key, DomString& target) {
    if (const char* v = ini.GetValue(section, key))
        target.Text() = String(v);
}

void ReadExtentKey(const IniDocument& ini, uint32_t section, const char* key, UiExtent& target) {
    const char* v = ini.GetValue(section, key);
    if (!v)
        return;
    DimensionScanner scanner;
    const char* cursor = v;
    // Text that does not parse leaves both parts as they were, so a value copied from a template
    // survives.
    if (ParseUiExtent(scanner, cursor, v + std::strlen(v))) {
        target.relative = scanner.relative;
        target.absolute = scanner.absolute;
    }
}

}  // namespace

// Both branches end in single precision: even without the key, the current value is rounded to a
// float.
void UiReadNumberKey(const IniDocument& ini, uint32_t section, const char* key, DomNumber& target) {
    const char* v = ini.GetValue(section, key);
    target.SetValue(v ? double(StringView(v).ToFloat()) : double(float(target.Value())));
}

bool UiReadColorKey(const IniDocument& ini, uint32_t section, const char* key, UiColor& target) {
    const char* v = ini.GetValue(section, key);
    if (!v)
        return false;
    float c[4];
    // All four numbers are required; with fewer the colour is unchanged, yet the result is still
    // true because the key exists. Blanks after a comma are optional, but a comma must follow its
    // number directly.
    if (std::sscanf(v, "%f, %f, %f, %f", &c[0], &c[1], &c[2], &c[3]) == 4)
        target.Set(Vec4{c[0], c[1], c[2], c[3]});
    return true;
}

void UiGammaEncode(UiColor& color) { color.Set(GrDevice::GammaEncodeColor(GrDevice::GetMain(), color.Get())); }

// Most missing keys keep the current value, which is why derived classes copy their template first
// and then read the section over it.
void UiElement::ReadIni(const IniDocument& ini, uint32_t section, UiElement*) {
    ReadIntKey(ini, section, "hidden", hidden);
    ReadIntKey(ini, section, "greyed", greyed);
    UiReadNumberKey(ini, section, "id", id);
    ReadTextKey(ini, section, "name", name);
    UiReadNumberKey(ini, section, "alpha", alpha);
    UiReadNumberKey(ini, section, "priority", priority);
    ReadExtentKey(ini, section, "leftedge", extents[0]);
    ReadExtentKey(ini, section, "bottomedge", extents[1]);
    ReadExtentKey(ini, section, "width", extents[2]);
    ReadExtentKey(ini, section, "height", extents[3]);
    // The parent's size is not used here, so only the absolute part counts for now: 0.5 of the
    // parent plus 20 starts as 20. ApplyExtents adds the relative part later.
    width.SetValue(extents[2].absolute);
    height.SetValue(extents[3].absolute);
    UiReadNumberKey(ini, section, "stretch", stretch);
    UiReadNumberKey(ini, section, "tutorialid", tutorialid);
    ReadTextKey(ini, section, "tutorialarrow", tutorialarrow);
    UiReadColorKey(ini, section, "fillcolor", fillcolor);
    UiReadColorKey(ini, section, "fillgradient", fillgradient);
    UiReadColorKey(ini, section, "fillshadow", fillshadow);
    UiReadColorKey(ini, section, "linecolor", linecolor);
    UiGammaEncode(linecolor);
    const char* image = ini.GetValue(section, "styleimage");
    String path = image ? String(image) : styleimage.ToString();
    SetTextureByPath(styleimage, path.CStr());
    UiReadNumberKey(ini, section, "styleborder", styleborder);
}

void UiElement::ApplyTemplate(UiElement*) {}

// Saves what ties an element to its place in the tree, for RestoreIdentity to put back after the
// element has been overwritten. The links are plain pointers, so the elements they name must
// survive between the two calls.
UiElement::Identity UiElement::SaveIdentity() const {
    return Identity{firstChild, nextSibling, Parent(), name.Text(), root, namespaceIndex};
}

void UiElement::RestoreIdentity(const Identity& kept) {
    firstChild = kept.firstChild;
    nextSibling = kept.nextSibling;
    parent.Point(kept.parent);
    name.Text() = kept.name;
    root = kept.root;
    namespaceIndex = kept.namespaceIndex;
}

// Copies look and state but not identity: self, parent, links, name, root and namespaceIndex stay.
// Self in particular must remain, since it holds this element's own life record. The placed
// rectangle and opacity come along too, so a copy starts with the source's last placement.
void UiElement::CopyFrom(const UiElement& from) {
    // A body runs code of its own document's module: another document may free it on reload.
    if (from.root == root) {
        eval.name = from.eval.name;
        eval.code = from.eval.code;
    }
    UiSetBool(init, from.init.ToBool());
    UiSetBool(clicked, from.clicked.ToBool());
    UiSetBool(doubleclicked, from.doubleclicked.ToBool());
    UiSetBool(autosize, from.autosize.ToBool());
    UiSetBool(hidden, from.hidden.ToBool());
    UiSetBool(greyed, from.greyed.ToBool());
    id.SetValue(from.id.Value());
    alpha.SetValue(from.alpha.Value());
    priority.SetValue(from.priority.Value());
    leftedge.SetValue(from.leftedge.Value());
    bottomedge.SetValue(from.bottomedge.Value());
    width.SetValue(from.width.Value());
    height.SetValue(from.height.Value());
    stretch.SetValue(from.stretch.Value());
    tutorialid.SetValue(from.tutorialid.Value());
    tutorialarrow.Text() = from.tutorialarrow.Text();
    fillcolor = from.fillcolor;
    fillgradient = from.fillgradient;
    fillshadow = from.fillshadow;
    linecolor = from.linecolor;
    styleimage.SetPath(from.styleimage.ToString(), kResource_Find | kResource_Create);
    styleborder.SetValue(from.styleborder.Value());
    for (int i = 0; i < 4; ++i) {
        extents[i] = from.extents[i];
        placed[i] = from.placed[i];
    }
    placedOpacity = from.placedOpacity;
}

// ---- Placement and painting ----

bool UiElement::IsTutorialTarget() const {
    // An id of 0 means the element takes no part. Otherwise it is compared with the value Place
    // publishes when the game asks for this id, so the highlight depends on an earlier placement.
    double t = tutorialid.Value();
    return t != 0 && t == UiGameNumber("tutorialelementid");
}

void UiElement::PlaceBox(const UiTransform& transform, const float area[4], float opacity) {
    // The qualified call runs the base version even for a derived class, so an override of Place
    // can use PlaceBox without calling itself. It fills placed with the untransformed rectangle,
    // which is then replaced by its transformed bounds.
    UiElement::Place(transform, area, opacity);
    float r[4] = {placed[0], placed[1], placed[2], placed[3]};
    TransformBounds(transform, r, placed);
    // Opacity multiplies down the tree: alpha 0.5 under a parent opacity of 0.5 gives 0.25.
    placedOpacity = float(alpha.Value()) * opacity;
}

void UiElement::Place(const UiTransform& transform, const float*, float) {
    placed[0] = float(leftedge.Value());
    placed[1] = float(bottomedge.Value());
    placed[2] = float(leftedge.Value() + width.Value());
    placed[3] = float(bottomedge.Value() + height.Value());
    // Flags last until the next placement: scripts evaluated before it can still see a click, and
    // clearing init ends the initial sizing from the extents.
    UiSetBool(init, false);
    UiSetBool(clicked, false);
    UiSetBool(doubleclicked, false);
    double t = tutorialid.Value();
    if (t != 0 && t == UiGameNumber("tutorialid")) {
        float box[4];
        // The game receives the transformed bounds, as a corner plus width and height, while
        // placed itself stays untransformed here.
        TransformBounds(transform, placed, box);
        DomNumber n(t);
        UiGameAssign("tutorialelementid", &n);
        DomNumber x(box[0]), y(box[1]), w(box[2] - box[0]), h(box[3] - box[1]);
        UiGameAssign("tutorialelementrectx", &x);
        UiGameAssign("tutorialelementrecty", &y);
        UiGameAssign("tutorialelementrectw", &w);
        UiGameAssign("tutorialelementrecth", &h);
        UiGameAssign("tutorialelementarrow", &tutorialarrow);
    }
}

void UiElement::Paint(UiSystem&) {}

namespace {

Vec4 Scaled(const UiColor& c, float p) {
    Vec4 v = c.Get();
    return Vec4{v.x * p, v.y * p, v.z * p, v.w * p};
}

bool AnyChannel(const Vec4& v) { return v.x != 0 || v.y != 0 || v.z != 0 || v.w != 0; }

// Gives null until the texture has loaded successfully, so PaintBackground draws plain fills in
// the meantime.
GrTexture* LoadedTexture(const DomResourceHandle<GrTextureResource>& handle) {
    Resource* r = handle.Get();
    if (!r || r->State() != kState_LoadSuccess)
        return nullptr;
    return static_cast<GrTextureResource*>(r)->texture.As<GrTexture>();
}

}  // namespace

// Draws the shadow, then the fill, then the outline. It leaves the UI on a changed layer and
// returns the one it found, so the caller can restore it once its own content is drawn.
int32_t UiElement::PaintBackground(UiSystem& ui) {
    int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    float p = placedOpacity;
    Vec4 f = Scaled(fillcolor, p), g = Scaled(fillgradient, p), s = Scaled(fillshadow, p), o = Scaled(linecolor, p);
    // The tutorial target gets a full white outline whatever its own line colour or opacity.
    if (IsTutorialTarget())
        o = Vec4{1, 1, 1, 1};
    GrTexture* image = LoadedTexture(styleimage);
    float border = float(styleborder.Value());
    if (AnyChannel(s)) {
        // The shadow is the same rectangle moved by half a unit in x and by minus half a unit in
        // y.
        float r[4] = {placed[0] + 0.5f, placed[1] - 0.5f, placed[2] + 0.5f, placed[3] - 0.5f};
        if (image)
            ui.DrawImage(r, image, s, s, border);
        else
            ui.FillRectGradient(r, s, s);
    }
    // The two ends of the gradient are f - g and f + g, so f + |g| is the larger value of a
    // channel. The fill is drawn when that is positive for at least one channel: f = 0 with g =
    // -0.5 still shows, with 0.5 at the bottom.
    if (std::fabs(g.x) + f.x > 0 || std::fabs(g.y) + f.y > 0 || std::fabs(g.z) + f.z > 0 ||
        std::fabs(g.w) + f.w > 0) {
        Vec4 bottom{f.x - g.x, f.y - g.y, f.z - g.z, f.w - g.w};
        Vec4 top{f.x + g.x, f.y + g.y, f.z + g.z, f.w + g.w};
        if (image)
            ui.DrawImage(placed, image, bottom, top, border);
        else
            ui.FillRectGradient(placed, bottom, top);
        // Puts the outline, and whatever the caller draws next, above the fill. With no fill the
        // layer stays.
        ui.IncrementLayer();
    }
    if (AnyChannel(o))
        ui.DrawRectOutline(placed, o);
    return layer;
}

// ---- Natives ----

DomValue* UiCenterNative::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* v = context.Argument(argc, 0)->ValueOf();
    if (v->Domain() != DOM_UI_ELEMENT)
        return &gDomNil;
    UiElement* e = static_cast<UiElement*>(v);
    if (UiElement* p = e->Parent()) {
        // Edges are relative to the parent, so half the leftover size centres the element: 100
        // wide in 400 gives 150, and a wider child gets a negative edge. With autosize set, the
        // next Evaluate replaces these values from the extents.
        e->leftedge.SetValue((p->width.Value() - e->width.Value()) * 0.5);
        e->bottomedge.SetValue((p->height.Value() - e->height.Value()) * 0.5);
    }
    return &gDomNil;
}
