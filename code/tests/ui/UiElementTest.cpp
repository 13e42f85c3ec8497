// Elements as script values: member tables, colours, references, evaluation under a parent, the
// ini keys of the base and the label, template copies and the background painting.
#include "UiDocumentSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/IniDocument.h"
#include "script/DomContext.h"
#include "ui/UiButton.h"
#include "ui/UiGroup.h"
#include "ui/UiImage.h"
#include "ui/UiLabel.h"
#include "ui/UiPlaceholder.h"

namespace {

// Kept in the unnamed namespace, so that this file's helper does not clash with one of the same
// name in another test file.
std::string Str(const String& s) { return std::string(s.Data(), s.Length()); }

TEST(UiElementValue, MemberTablesAndCounts) {
    UiElement element(kUiType_Element);
    UiGroup group;
    UiLabel label;
    UiImage image;
    UiButton button;
    UiPlaceholder placeholder;
    // An index of -1 means that the class has no such member. Names are matched with their case,
    // so "Text" is not "text".
    struct Row { UiElement* e; const char* member; int32_t index; };
    const Row rows[] = {
        {&element, "__eval__", 0}, {&element, "center", 26}, {&element, "styleborder", 25},
        {&element, "text", -1},    {&label, "center", 26},   {&label, "text", 27},
        {&label, "multiline", 33}, {&button, "selected", 34}, {&button, "tooltip", 37},
        {&button, "text", 27},     {&group, "layout", 27},   {&group, "radiostate", 31},
        {&group, "mousedy", 35},   {&image, "pid", 28},      {&placeholder, "resource", 27},
        {&label, "Text", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.e->MemberIndex(row.member), row.index) << row.member;
    // The base holds indices 0 to 26 and each class adds its own after those of its parent: the
    // label 7 (27 to 33), the button 4 more after the label's (34 to 37), the group 9, the image 3
    // and the placeholder 1. A member added to the base moves all the later indices.
    EXPECT_EQ(element.MemberCount(), 27u);
    EXPECT_EQ(placeholder.MemberCount(), 28u);
    EXPECT_EQ(image.MemberCount(), 30u);
    EXPECT_EQ(label.MemberCount(), 34u);
    EXPECT_EQ(group.MemberCount(), 36u);
    EXPECT_EQ(button.MemberCount(), 38u);
    // Every member has its name, and index and name agree.
    for (UiElement* e : {&element, static_cast<UiElement*>(&group), static_cast<UiElement*>(&button),
                         static_cast<UiElement*>(&image), static_cast<UiElement*>(&placeholder)})
        for (uint32_t i = 0; i < e->MemberCount(); ++i)
            EXPECT_EQ(e->MemberIndex(e->MemberName(i)), int32_t(i)) << i;
    DomContext context;
    // Index 26 is the native center, the last member of the base. An index past the end, such as
    // 40 in a label with 34 members, gives the nil value rather than a null pointer, so the result
    // can be used at once.
    EXPECT_EQ(label.MemberAt(context, 26)->ToString(), String("<builtin>"));
    EXPECT_EQ(label.MemberAt(context, 40)->Domain(), DOM_NIL);
    EXPECT_EQ(label.MemberAt(context, 30)->ToNumber(), 14.0);
    EXPECT_EQ(Str(label.MemberAt(context, 31)->ToString()), "UiColor(1,0.78,0.4,1)");
    EXPECT_EQ(label.Domain(), DOM_UI_ELEMENT);
    EXPECT_EQ(label.typeCode, kUiType_Label);
    EXPECT_EQ(button.typeCode, kUiType_Button);
}

TEST(UiElementValue, ColoursConstructComputeAndPrint) {
    DomContext context;
    // No argument gives zeros and a single one fills all four components. From two on, a missing
    // third component is 0 and a missing fourth is 1, and arguments after the fourth are ignored.
    struct Row { std::vector<double> args; const char* text; };
    const Row rows[] = {
        {{}, "UiColor(0,0,0,0)"},
        {{0.5}, "UiColor(0.5,0.5,0.5,0.5)"},
        {{1, 0}, "UiColor(1,0,0,1)"},
        {{1, 2, 3}, "UiColor(1,2,3,1)"},
        {{1, 2, 3, 4, 5}, "UiColor(1,2,3,4)"},
        {{0.1}, "UiColor(0.1,0.1,0.1,0.1)"},
    };
    // The arguments are pushed in order and their count is passed to the call. The caller takes
    // them off again, after reading the result.
    for (const Row& row : rows) {
        for (double x : row.args)
            context.PushNumber(x);
        DomValue* c = DOM_UI_COLOR->Call(context, uint32_t(row.args.size()));
        EXPECT_EQ(Str(c->ToString()), row.text);
        context.Pop(uint32_t(row.args.size()));
    }
    // Stored through single precision.
    context.PushNumber(0.1);
    // 0.1 has no exact single precision form, so the member read back is double(0.1f) and not 0.1.
    // The printed text, checked above, rounds the difference away.
    DomValue* tenth = DOM_UI_COLOR->Call(context, 1);
    EXPECT_EQ(tenth->MemberAt(context, 0)->ToNumber(), double(0.1f));
    context.Pop(1);

    UiColor c(1, 2, 3, 4);
    DomNumber one(1);
    DomValue* args[] = {&one};
    // The operators change the colour in place, so each step below starts from the result of the
    // one before. A number is applied to all four components: (1, 2, 3, 4) plus 1 is (2, 3, 4, 5).
    c.Plus(args, 1);
    EXPECT_EQ(Str(c.ToString()), "UiColor(2,3,4,5)");
    UiColor k(2, 0.5, -1, 0);
    DomValue* colours[] = {&k};
    // Two colours multiply component by component: 2 * 2, 3 * 0.5, 4 * -1 and 5 * 0.
    c.Multiply(colours, 1);
    EXPECT_EQ(Str(c.ToString()), "UiColor(4,1.5,-4,0)");
    DomNumber zero(0);
    DomValue* zeros[] = {&zero};
    // Division by zero is not caught but follows floating point rules: 4 / 0 and 1.5 / 0 are inf,
    // -4 / 0 is -inf and 0 / 0 is nan.
    c.Divide(zeros, 1);
    EXPECT_EQ(Str(c.ToString()), "UiColor(inf,inf,-inf,nan)");
    // Assigning a colour copies its components; assigning a number, as below, spreads it over all
    // four.
    c.Assign(&k);
    EXPECT_EQ(c.Get().y, 0.5f);
    c.Assign(&one);
    EXPECT_EQ(Str(c.ToString()), "UiColor(1,1,1,1)");
    // Scripts see the fourth component as "a"; the x of the C++ vector is not a member name.
    EXPECT_EQ(c.MemberIndex("a"), 3);
    EXPECT_EQ(c.MemberIndex("x"), -1);
    EXPECT_EQ(c.MemberAt(context, 4)->Domain(), DOM_NIL);
    // The colour is (1, 1, 1, 1) at this point, so it is false as a condition whatever its
    // components hold.
    EXPECT_FALSE(c.ToBool());
}

TEST(UiElementValue, ReferencesFollowTheElementAndOutliveIt) {
    DomContext context;
    // Raw storage for a value that CloneInto constructs in place, hence the alignment here and the
    // destructor called by hand at the end.
    alignas(16) unsigned char memory[sizeof(UiElementRef)];
    UiLabel* label = new UiLabel();
    label->width.SetValue(12);
    // Cloning an element does not copy it: the buffer receives a reference, through which members
    // are read from the label itself.
    DomValue* ref = label->CloneInto(memory);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Domain(), DOM_UI_ELEMENT_REF);
    EXPECT_EQ(ref->ToString(), String("UI_ELEMENT_REF"));
    EXPECT_EQ(ref->MemberByName(context, "width", false)->ToNumber(), 12.0);
    EXPECT_EQ(ref->MemberByName(context, "nothing", false)->Domain(), DOM_NIL);
    EXPECT_EQ(ref->MemberCount(), 34u);
    // An element refuses to be moved and returns null. The buffer still holds the live reference,
    // which the lines below go on using, so the refusal must not write to it.
    EXPECT_EQ(label->MoveInto(memory + 0), nullptr);
    EXPECT_EQ(label->self.Target(), label);
    // As a script value an element is false and is not even equal to itself.
    EXPECT_FALSE(label->ToBool());
    EXPECT_FALSE(label->Equals(label));
    // The element goes (its document reloaded): the reference has no target any more.
    delete label;
    // The reference does not own the label and notices that it is gone. Each query then answers as
    // if there were no members: -1, nil and 0.
    EXPECT_EQ(ref->MemberIndex("width"), -1);
    EXPECT_EQ(ref->MemberAt(context, 15)->Domain(), DOM_NIL);
    EXPECT_EQ(ref->MemberCount(), 0u);
    ref->~DomValue();
}

TEST(UiElementValue, LongSiblingListsAndDeepTreesAreDestroyedWithoutRecursion) {
    UiGroup* parent = new UiGroup();
    UiElement* chain = nullptr;
    // The list is built from its end by putting each label in front of the chain, so no step has
    // to walk it.
    for (int i = 0; i < 200000; ++i) {
        UiElement* e = new UiLabel();
        e->nextSibling = chain;
        chain = e;
    }
    // The whole chain is handed over in one call, and from then on the parent owns it.
    UiElement::AppendChildren(parent, chain);
    UiElement* deep = parent->firstChild;
    // Under one of the siblings hangs a chain of 5000 groups, each the only child of the one
    // above, so the tree is both very wide and very deep.
    for (int i = 0; i < 5000; ++i) {
        UiElement* child = new UiGroup();
        UiElement::AppendChildren(deep, child);
        deep = child;
    }
    // One delete frees every element built above. A destructor that called itself for each sibling
    // or child would need up to 200000 nested calls and run out of stack.
    delete parent;
}

TEST(UiElementValue, CenterNative) {
    DomContext context;
    // The parent lives on the stack and the child on the heap, because a parent deletes its
    // children when it is destroyed.
    UiGroup parent;
    parent.width.SetValue(40);
    parent.height.SetValue(20);
    UiLabel* child = new UiLabel();
    UiElement::AppendChildren(&parent, child);
    child->width.SetValue(10);
    child->height.SetValue(4);
    // The function is fetched from the child but works on the element passed to it, which is how
    // it can be tried on the parent further down. Called without an argument it returns nil.
    DomValue* center = child->MemberByName(context, "center", false);
    EXPECT_EQ(center->Call(context, 0)->Domain(), DOM_NIL);
    context.Push(&child->self);   // a reference is not an element: nothing happens
    center->Call(context, 1);
    context.Pop(1);
    EXPECT_EQ(child->leftedge.Value(), 0.0);
    context.Push(child);
    center->Call(context, 1);
    context.Pop(1);
    // Half of the room left on each axis: (40 - 10) / 2 = 15 across and (20 - 4) / 2 = 8 up.
    EXPECT_EQ(child->leftedge.Value(), 15.0);
    EXPECT_EQ(child->bottomedge.Value(), 8.0);
    context.Push(&parent);   // no parent: nothing
    center->Call(context, 1);
    context.Pop(1);
    EXPECT_EQ(parent.leftedge.Value(), 0.0);
}

TEST(UiElementValue, TransformBounds) {
    // A quarter turn with a shift: x' = 10 - y and y' = x. The rectangle is left 1, bottom 2,
    // right 3, top 5, so x' runs from 10 - 5 = 5 to 10 - 2 = 8 and y' from 1 to 3. The old bottom
    // becomes the new right edge, which is why the edges must be sorted after the transform.
    UiTransform t;
    t.m[0] = 0;
    t.m[1] = 1;
    t.m[2] = -1;
    t.m[3] = 0;
    t.tx = 10;
    float r[4] = {1, 2, 3, 5}, out[4];
    UiElement::TransformBounds(t, r, out);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 8.0f);
    EXPECT_EQ(out[3], 3.0f);
}

// The bounds agree bit for bit with corners folded through std::fmin and std::fmax, also where a
// corner is NaN or infinite or the edges are zeros of either sign.
TEST(UiElementValue, TransformBoundsMatchTheLibraryMinAndMax) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The edges need not be in order: the second row's top of -5 lies below its bottom of 2, and
    // the result must still come out as minimum and maximum.
    struct Row {
        float m[4], tx, ty;
        float rect[4];
    } rows[] = {
        {{1, 0, 0, 1}, 0, 0, {1, 2, 3, 5}},
        {{2, 0, 0, 0.5f}, -3, 4, {-1, 2, 3, -5}},
        {{0, 1, -1, 0}, 10, 0, {1, 2, 3, 5}},
        {{0.7f, 0.7f, -0.7f, 0.7f}, 1, 1, {0, 0, 4, 2}},
        {{1, 0, 0, 1}, 0, 0, {-0.0f, 0.0f, 0.0f, -0.0f}},
        {{-1, 0, 0, -1}, 0, 0, {0.0f, -0.0f, -0.0f, 0.0f}},
        {{1, 0, 0, 1}, 0, 0, {nan, 2, 3, nan}},
        {{1, 0, 0, 1}, 0, 0, {1, nan, nan, 5}},
        {{nan, 0, 0, 1}, 0, 0, {1, 2, 3, 5}},
        {{1, 0, 0, 1}, 0, 0, {-inf, 2, inf, 5}},
        {{0, 1, 1, 0}, 0, 0, {-inf, 2, inf, 5}},
    };
    for (const Row& row : rows) {
        UiTransform t;
        std::memcpy(t.m, row.m, sizeof t.m);
        t.tx = row.tx;
        t.ty = row.ty;
        float xs[4], ys[4];
        // All four corners are transformed, since under a rotation any of them can be the
        // outermost.
        t.Apply(row.rect[0], row.rect[1], xs[0], ys[0]);
        t.Apply(row.rect[2], row.rect[1], xs[1], ys[1]);
        t.Apply(row.rect[0], row.rect[3], xs[2], ys[2]);
        t.Apply(row.rect[2], row.rect[3], xs[3], ys[3]);
        // The fold starts from the first corner. Since fmin and fmax return the other operand when
        // one is NaN, a NaN corner drops out as soon as a number meets it, and an edge is NaN only
        // if all four corners are.
        float want[4] = {xs[0], ys[0], xs[0], ys[0]};
        for (int i = 1; i < 4; ++i) {
            want[0] = std::fmin(want[0], xs[i]);
            want[1] = std::fmin(want[1], ys[i]);
            want[2] = std::fmax(want[2], xs[i]);
            want[3] = std::fmax(want[3], ys[i]);
        }
        float out[4];
        UiElement::TransformBounds(t, row.rect, out);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << (&row - rows) << " edge " << i);
            // NaNs can differ in their bits, so they are only required to be NaN. Everything else
            // is compared by its bytes, because == would take -0 and +0 for equal.
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(out[i]));
            else
                EXPECT_EQ(std::memcmp(&out[i], &want[i], sizeof(float)), 0) << out[i] << " vs " << want[i];
        }
    }
}

// Gives these tests a suite name of their own while they share the document tests' canvas, ui and
// game.
class UiElementKeys : public UiDocumentTest {};

// Each row: an ini section for one element and what it must give.
TEST_F(UiElementKeys, BaseAndLabelKeys) {
    IniDocument ini;
    std::string text =
        "[label]\nname = a\nwidth = 50% + 4\nleftedge = abc\nalpha = abc\nhidden = true\nfillcolor = 1, 0, 0\n"
        "textalign = left\nid = 7.5\n"
        "[label]\nname = b\nhidden = 1\nleftedge = 12\nfillcolor = 1, 0.5, 0, 1\npriority = 3\ngreyed = x\n"
        "textalign = nothing\nheight = 100%\n";
    ASSERT_EQ(ini.Parse(text.data(), uint32_t(text.size()), false), kIniOk);
    UiLabel a, b;
    // Set beforehand so that it shows whether the unreadable leftedge leaves the extent alone or
    // resets it.
    a.extents[0] = UiExtent{0, 3};
    a.ReadIni(ini, 0, nullptr);
    b.ReadIni(ini, 1, nullptr);
    EXPECT_EQ(a.name.Text(), String("a"));
    // An extent is a share of the parent plus a fixed part, so "50% + 4" is stored as 0.5 and 4.
    // Of the four extents, 0 is the left edge, 2 the width and 3 the height.
    EXPECT_EQ(a.extents[2].relative, 0.5f);
    EXPECT_EQ(a.extents[2].absolute, 4.0f);
    EXPECT_EQ(a.width.Value(), 4.0) << "the absolute part right after reading";
    EXPECT_EQ(a.height.Value(), 0.0);
    EXPECT_EQ(a.extents[0].absolute, 3.0f) << "abc keeps the extent";
    // Unlike an extent, a plain number is overwritten by text that is none: the default alpha of 1
    // becomes 0.
    EXPECT_EQ(a.alpha.Value(), 0.0) << "abc is the number 0";
    EXPECT_FALSE(a.hidden.ToBool()) << "true has no digits";
    EXPECT_FALSE(a.fillcolor.Any()) << "three numbers change nothing";
    // The word left is stored as the number 25, while a word that is no alignment, as in the
    // second section, gives 27.
    EXPECT_EQ(a.textalign.Value(), 25.0);
    EXPECT_EQ(a.id.Value(), 7.5);
    EXPECT_TRUE(b.hidden.ToBool());
    EXPECT_FALSE(b.greyed.ToBool());
    EXPECT_EQ(b.extents[0].absolute, 12.0f);
    EXPECT_EQ(b.fillcolor.Get().y, 0.5f) << "fill colours are not gamma-encoded";
    EXPECT_EQ(b.priority.Value(), 3.0);
    EXPECT_EQ(b.textalign.Value(), 27.0);
    EXPECT_EQ(b.extents[3].relative, 1.0f);
    // Text and shadow colours are encoded again when absent: 0.78 ^ (1 / 2.2).
    EXPECT_NEAR(b.textcolor.Get().y, std::pow(0.78, 1 / 2.2), 2e-3);
    EXPECT_EQ(b.textshadow.Get().w, 1.0f);

    // Evaluation under a 30 x 20 parent: 50% + 4 gives 19.
    UiGroup parent;
    parent.width.SetValue(30);
    parent.height.SetValue(20);
    UiLabel* child = new UiLabel();
    UiElement::AppendChildren(&parent, child);
    // The same section is read again, this time into a label that has a parent to take its share
    // from.
    child->ReadIni(ini, 0, nullptr);
    DomContext context;
    // Only now does the relative part count: 0.5 * 30 + 4 = 19 replaces the 4 left by reading.
    child->Evaluate(context);
    EXPECT_EQ(child->width.Value(), 19.0);
}

TEST_F(UiElementKeys, EvaluationFollowsTheExtentsWhileAutosized) {
    UiGroup parent;
    parent.width.SetValue(40);
    parent.height.SetValue(20);
    UiLabel* child = new UiLabel();
    UiElement::AppendChildren(&parent, child);
    // A new label has no size until it is evaluated; its default extents then make it fill the
    // parent.
    EXPECT_EQ(child->width.Value(), 0.0);
    DomContext context;
    child->Evaluate(context);
    EXPECT_EQ(child->width.Value(), 40.0);
    EXPECT_EQ(child->height.Value(), 20.0);
    float transform_area[4] = {0, 0, 40, 20};
    child->Place(UiTransform(), transform_area, 1);
    // The first placement clears init, which scripts can read to tell an element's first frame
    // from the later ones.
    EXPECT_FALSE(child->init.ToBool());
    child->leftedge.SetValue(5);
    child->Evaluate(context);
    EXPECT_EQ(child->leftedge.Value(), 0.0) << "autosize recomputes";
    // The same assignment as before, now with autosize off, so that the two results differ by that
    // flag alone.
    UiSetBool(child->autosize, false);
    child->leftedge.SetValue(5);
    child->Evaluate(context);
    EXPECT_EQ(child->leftedge.Value(), 5.0) << "without autosize the script's value stays";
}

TEST_F(UiElementKeys, TemplatesCopyByAcceptedClassAndKeepIdentity) {
    UiLabel* label = new UiLabel();
    label->text.Text() = String("hello");
    label->fontsize.SetValue(20);
    label->textcolor.Set(Vec4{0, 1, 0, 1});
    label->name.Text() = String("tmpl");
    UiImage image;
    image.alpha.SetValue(0.25);
    UiGroup parent;
    // The template gets a parent so that a copied parent pointer would show up in the button,
    // which must stay without one.
    UiElement::AppendChildren(&parent, label);

    UiButton button;
    // The button's own values are set before the template is applied, so that the checks below can
    // tell what was kept from what was copied.
    button.name.Text() = String("mine");
    UiSetBool(button.selected, true);
    button.holdtime.SetValue(2);
    button.tooltip.Text() = String("tip");
    button.ApplyTemplate(label);
    EXPECT_EQ(button.text.Text(), String("hello"));
    EXPECT_EQ(button.fontsize.Value(), 20.0);
    EXPECT_EQ(button.textcolor.Get().y, 1.0f);
    EXPECT_EQ(button.name.Text(), String("mine"));
    EXPECT_EQ(button.Parent(), nullptr);
    EXPECT_EQ(button.self.Target(), &button);
    // A label has no selected, holdtime or tooltip, so these stay as the button had them.
    EXPECT_TRUE(button.selected.ToBool());
    EXPECT_EQ(button.holdtime.Value(), 2.0);
    EXPECT_EQ(button.tooltip.Text(), String("tip"));

    UiButton plain;
    // The image's alpha of 0.25 would show if anything were copied; the button keeps the default
    // 1.
    plain.ApplyTemplate(&image);   // not accepted
    EXPECT_EQ(plain.alpha.Value(), 1.0);
    UiLabel other;
    // Acceptance goes one way: a button takes a label's state, but a label takes nothing from a
    // button, although the button has all of a label's members.
    other.ApplyTemplate(&button);   // a label accepts only labels
    EXPECT_TRUE(other.text.Text().IsEmpty());
    UiElement base(kUiType_Element);
    base.ApplyTemplate(label);
    EXPECT_EQ(base.alpha.Value(), 1.0);
    label->ApplyTemplate(label);   // onto itself: ignored
    EXPECT_EQ(label->Parent(), &parent);
}

TEST_F(UiElementKeys, BackgroundPaintsByItsColours) {
    // A plain fill is two triangles, 6 vertices, and the shadow and line of the last row add 15
    // more. The layer moves up to 1 only when something was painted.
    struct Row { Vec4 fill, gradient, shadow, line; uint32_t vertices; int32_t layerAfter; };
    const Row rows[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {{0, 0, 0, 0}, {0, 0, 0, 0.2f}, {0, 0, 0, 0}, {0, 0, 0, 0}, 6, 1},   // the gradient alone fills
        {{0.5f, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}, 6 + 6 + 9, 1},
    };
    for (const Row& row : rows) {
        UiGroup g;
        g.fillcolor.Set(row.fill);
        g.fillgradient.Set(row.gradient);
        g.fillshadow.Set(row.shadow);
        g.linecolor.Set(row.line);
        g.width.SetValue(10);
        g.height.SetValue(5);
        float area[4] = {0, 0, 40, 30};
        // The group must have its rectangle before it can paint its background.
        g.Place(UiTransform(), area, 1);
        // Clears away what the row before painted, so that the count below belongs to this row
        // alone.
        canvas->Submit(nullptr);
        ui.BeginFrame(canvas);
        ui.PushFrame(0, area);
        // The value returned is the layer the background started on, while the current layer has
        // moved on, so that what is painted next comes above it.
        int32_t layer = g.PaintBackground(ui);
        EXPECT_EQ(ui.GetLayer(), row.layerAfter);
        EXPECT_EQ(layer, 0);
        // What is painted can be spread over several buckets, so their counts are added up.
        uint32_t n = 0;
        for (const UiBucket& b : Buckets(*canvas))
            n += b.Count();
        EXPECT_EQ(n, row.vertices);
        ui.EndFrame();
    }
}

TEST_F(UiElementKeys, TutorialTargetPublishesItsRectangleAndGetsAWhiteOutline) {
    // The game names the wanted tutorial id. Only the first label carries it; the second has 8 and
    // must neither publish anything nor get an outline.
    game.Set("tutorialid", 7);
    UiGroup parent;
    UiLabel* a = new UiLabel();
    UiLabel* b = new UiLabel();
    UiElement::AppendChildren(&parent, a);
    UiElement::AppendChildren(&parent, b);
    a->tutorialid.SetValue(7);
    a->leftedge.SetValue(2);
    a->bottomedge.SetValue(3);
    a->width.SetValue(4);
    a->height.SetValue(5);
    b->tutorialid.SetValue(8);
    // A shift of 100 shows that the published rectangle includes the transform: 100 + 2 = 102
    // across, while y stays 3.
    UiTransform moved;
    moved.tx = 100;
    float area[4] = {0, 0, 40, 30};
    a->Place(moved, area, 1);
    b->Place(moved, area, 1);
    // Read after both labels were placed, so the second one has not overwritten the first one's
    // values.
    EXPECT_EQ(game.Member("tutorialelementid")->ToNumber(), 7.0);
    EXPECT_EQ(game.Member("tutorialelementrectx")->ToNumber(), 102.0);
    EXPECT_EQ(game.Member("tutorialelementrecty")->ToNumber(), 3.0);
    EXPECT_EQ(game.Member("tutorialelementrectw")->ToNumber(), 4.0);
    EXPECT_EQ(game.Member("tutorialelementrecth")->ToNumber(), 5.0);
    // The arrow is published as the text of a character reference, not as the character itself.
    EXPECT_EQ(game.Member("tutorialelementarrow")->ToString(), String("&#x2b05;"));
    a->Place(moved, area, 1);   // the style is rebuilt once the game names the target
    EXPECT_EQ(a->style.outlineColor.x, 1.0f);
    EXPECT_EQ(a->style.outlineColor.w, 1.0f);
    EXPECT_EQ(b->style.outlineColor.w, 0.0f);
}

}  // namespace
