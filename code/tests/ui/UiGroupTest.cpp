// Groups: the nine layouts, radio groups, the result of the items inside and the background claim.
#include "UiDocumentSupport.h"

#include "core/IniDocument.h"
#include "ui/UiButton.h"
#include "ui/UiGroup.h"

namespace {

// Checks groups at two levels. The layout table builds groups by hand and calls LayOut directly,
// with no document or frame, then compares each child's edge and size with worked values. The
// fixture tests load groups from text, send mouse events or change members, and run a frame before
// reading the result, because selection, hover and group result are brought up to date by the
// frame.
struct Child {
    float size;
    float stretch;
    bool hidden;
};

// A group of the size with children of the given widths (row layouts) or heights (columns).
struct LayoutRow {
    // Modes 1 to 4 run along the width and 5 to 8 along the height; 0 and 9 leave the children
    // where they are.
    int mode;
    float gap;
    float w, h;
    std::vector<Child> children;
    // Holds one entry for each child, hidden ones included, because the check walks both lists
    // with one index.
    std::vector<float> positions;   // left (rows) or bottom (columns) of each child
    std::vector<float> sizes;       // the sizes afterwards; empty: unchanged
};

TEST(UiGroupLayout, ModesInSinglePrecision) {
    // In mode 2 the first child ends at the right edge: 20 - 2 = 18, then 18 - 1 - 3 = 14. Mode 3
    // centres 2 + 1 + 4 = 7 in 20, so it starts at 6.5. Mode 4 shares 10 - 2 = 8 by stretch 1 to
    // 3, giving 2 and 6 whatever the old widths; with no stretch the spare 6 goes between the
    // children, so the second starts at 8. Mode 8 gives the stretching child 20 - 4 - 1 = 15.
    const LayoutRow rows[] = {
        {1, 1, 20, 10, {{2, 0, false}, {3, 0, false}, {4, 0, false}}, {0, 3, 7}, {}},
        {2, 1, 20, 10, {{2, 0, false}, {3, 0, false}}, {18, 14}, {}},
        // Centred as if the hidden child were not there; it keeps its position.
        {3, 1, 20, 10, {{2, 0, false}, {5, 0, true}, {4, 0, false}}, {6.5f, 0, 9.5f}, {}},
        {4, 2, 10, 10, {{1, 1, false}, {1, 3, false}}, {0, 4}, {2, 6}},
        {4, 0, 10, 10, {{2, 0, false}, {2, 0, false}}, {0, 8}, {2, 2}},
        {4, 3, 10, 10, {{2, 0, false}}, {0}, {2}},
        {5, 1, 10, 20, {{4, 0, false}, {3, 0, false}}, {16, 12}, {}},
        {6, 1, 10, 20, {{4, 0, false}, {3, 0, false}}, {0, 5}, {}},
        {7, 2, 10, 20, {{4, 0, false}, {2, 0, false}}, {10, 6}, {}},
        {8, 1, 10, 20, {{4, 0, false}, {0, 1, false}}, {16, 0}, {4, 15}},
        {9, 1, 10, 20, {{4, 0, false}}, {0}, {}},
        {0, 1, 10, 20, {{4, 0, false}}, {0}, {}},
    };
    for (const LayoutRow& row : rows) {
        UiGroup group;
        group.layout.SetValue(row.mode);
        group.layoutgap.SetValue(row.gap);
        // Chooses the axis for filling in sizes and for reading results. Modes 0 and 9 fall to the
        // vertical side, so their rows give heights and bottoms.
        bool horizontal = row.mode >= 1 && row.mode <= 4;
        for (const Child& c : row.children) {
            UiElement* e = new UiButton();
            (horizontal ? e->width : e->height).SetValue(c.size);
            e->stretch.SetValue(c.stretch);
            UiSetBool(e->hidden, c.hidden);
            UiElement::AppendChildren(&group, e);
        }
        group.LayOut(row.w, row.h);
        size_t i = 0;
        for (UiElement* e = group.firstChild; e; e = e->nextSibling, ++i) {
            double position = horizontal ? e->leftedge.Value() : e->bottomedge.Value();
            // The comparison is exact, so the expected numbers are ones a float holds without
            // rounding.
            EXPECT_EQ(position, row.positions[i]) << "mode " << row.mode << " child " << i;
            if (!row.sizes.empty()) {
                EXPECT_EQ(horizontal ? e->width.Value() : e->height.Value(), row.sizes[i]) << "mode " << row.mode;
            }
            // Children that were not placed, hidden ones or those in modes 0 and 9, are left out,
            // as their extent need not match the edge.
            if (!e->hidden.ToBool() && row.mode >= 1 && row.mode <= 8) {
                EXPECT_EQ(e->extents[horizontal ? 0 : 1].absolute, float(position)) << "the extent keeps the place";
            }
        }
    }
}

// The layout table belongs to a separate suite because it needs none of this document setup.
class UiGroupTest : public UiDocumentTest {};

TEST_F(UiGroupTest, IniKeysAndRadioSelection) {
    UiScriptResource* doc = Load("radio.ini",
                                 "[group]\nname = g\nid = 9\nwidth = 20\nheight = 10\nlayout = vertical-fill\n"
                                 "radiogroup = true\nmustselect = yes\nlayoutgap = 0.1\n"
                                 "[button]\nname = a\nparent = g\nid = 1\nhidden = 1\n"
                                 "[button]\nname = b\nparent = g\nid = 2\n"
                                 "[button]\nname = c\nparent = g\nid = 3\n"
                                 "[group]\nname = h\nlayout = sideways\nmustselect = 5\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    UiGroup* g = static_cast<UiGroup*>(Find(doc->root, "g"));
    EXPECT_EQ(g->layout.Value(), 8.0);
    EXPECT_EQ(g->radiogroup.Value(), 1.0);
    // The file says "yes" for g and 5 for h, and both end at 0, the starting state.
    EXPECT_EQ(g->mustselect.Value(), 0.0) << "neither false nor true keeps the state";
    // The gap is parsed in single precision and then widened, so it equals double(0.1f) and not
    // the double 0.1.
    EXPECT_EQ(g->layoutgap.Value(), double(0.1f));
    UiGroup* h = static_cast<UiGroup*>(Find(doc->root, "h"));
    EXPECT_EQ(h->layout.Value(), 0.0);
    EXPECT_EQ(h->mustselect.Value(), 0.0);

    // Set by hand because the file's "yes" left it off. Child a has id 1 but is hidden, so the
    // choice falls on b with id 2.
    g->mustselect.SetValue(1);
    Frame(doc->root);
    EXPECT_EQ(g->radiostate.Value(), 2.0) << "the first visible child with an id";
    UiButton* b = static_cast<UiButton*>(Find(doc->root, "b"));
    UiButton* c = static_cast<UiButton*>(Find(doc->root, "c"));
    EXPECT_TRUE(b->selected.ToBool());
    EXPECT_FALSE(c->selected.ToBool());
    UiSetBool(b->hidden, true);
    Frame(doc->root);
    EXPECT_EQ(g->radiostate.Value(), 3.0) << "hiding the selection moves it on";
    EXPECT_TRUE(c->selected.ToBool());
}

TEST_F(UiGroupTest, FilledGroupClaimsTheHoverAndHiddenGroupsReportNothing) {
    UiScriptResource* doc = Load("claim.ui",
                                 "UiGroup g is id := 256; fillcolor := UiColor(0.5); autosize := false\n"
                                 "  leftedge := 5; bottomedge := 5; width := 10; height := 10\n"
                                 "end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
    // The group covers 5 to 15 both ways, so (10, 10) lies inside it and (1, 1) outside.
    Event(kEvent_MouseMove, 0, 10, 10);
    Frame(doc->root);
    EXPECT_EQ(ui.hotId, kUiBackgroundClaim);
    Event(kEvent_MouseMove, 0, 1, 1);
    Frame(doc->root);
    EXPECT_EQ(ui.hotId, 0u);
    UiGroup* g = static_cast<UiGroup*>(Find(doc->root, "g"));
    UiSetBool(g->mousetracking, true);
    Event(kEvent_MouseMove, 0, 10, 10);
    Frame(doc->root);
    // 0x1FF is 511, which is the group's id 256 and the drag id 255 together.
    EXPECT_EQ(ui.hotId, 0x1FFu) << "tracking drops the claim and drags with id - 1 inside the group's frame";
    // A value other than 0 goes in first, so the 0 read below must come from the frame that met
    // the hidden group.
    g->groupresult.SetValue(5);
    UiSetBool(g->hidden, true);
    Frame(doc->root);
    EXPECT_EQ(g->groupresult.Value(), 0.0);
}

}  // namespace
