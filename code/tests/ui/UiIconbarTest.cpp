// Icon bars with synthetic input (clicks, double clicks, drags, right clicks, requests) and the
// inventory icon bar over inventories the tests write: filters, stacking, names, stress dots, the
// selected actor and the selection outputs.
#include "UiDocumentSupport.h"

#include <cmath>

#include "core/DbResource.h"
#include "core/MemoryStream.h"
#include "image/SrgbTransfer.h"
#include "ui/UiIconbar.h"
#include "ui/UiInventoryIconbar.h"

namespace {

// Drives icon bars through whole frames: a helper loads a bar from a short script, events are sent
// at known icon positions, and the bar's members are read after the frames that follow. The bar
// helpers store their document in doc, and the click helpers run frames on doc, so they act on the
// bar loaded last. Inventory bars also read the JSON file written for them and the game double's
// profile, prototypes, config and selected actor, which tests therefore set before the frame that
// should see them. This geometry puts the bar at the origin, which the icon positions rely on.
const char kBarGeometry[] = "id := 100; autosize := false; leftedge := 0; bottomedge := 0; width := 40; height := 5; ";

class UiIconbarTest : public UiDocumentTest {
protected:
    void SetUp() override {
        UiDocumentTest::SetUp();
        ASSERT_TRUE(UiFontmap::RegisterFinder());
        game.thumbnailPid = "*";
        // The font's texture serves as every thumbnail, which lets ThumbnailBuckets recognise
        // icons by comparing texture pointers.
        game.thumbnail = Font()->GetTexture();
        // The names are translation keys, so a bar that shows "Guppy" has gone through Translate.
        // Only the fish has a bioname and a subcategory.
        game.prototypes["fish"] = Json("{\"category\": \"population\", \"subcategory\": \"fish\", "
                                       "\"info\": {\"name\": \"@guppy\"}, \"bioname\": \"Poecilia\"}");
        game.prototypes["plant"] = Json("{\"category\": \"vegetation\", \"info\": {\"name\": \"@fern\"}}");
        game.translations["@guppy"] = "Guppy";
        game.translations["@fern"] = "Fern";
    }
    static JsonValue Json(const std::string& text) {
        JsonValue v;
        // The stream reads the bytes of text in place; parsing finishes before this method
        // returns, so they live long enough. A failed parse is reported but does not stop the
        // test.
        EXPECT_TRUE(v.Parse(SharedRef(new MemoryStream(const_cast<char*>(text.data()), uint32_t(text.size()), false))));
        return v;
    }
    // A plain icon bar with n icons showing the font's texture; icon i lies at (4i, 1)-(4i+3, 4).
    UiIconbar* PlainBar(int n, const std::string& extra = "") {
        // The counter gives each bar its own file name, bar1.ui and then bar2.ui, so one test can
        // load several without one path standing for two texts.
        doc = Load("bar" + std::to_string(++documentCount) + ".ui", "UiIconbar b is " + std::string(kBarGeometry) + extra + " end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        UiIconbar* bar = static_cast<UiIconbar*>(Find(doc->root, "b"));
        // The resize comes first because the loop writes icons and counts by index.
        bar->ResizeIcons(size_t(n));
        for (int i = 0; i < n; ++i) {
            bar->icons[size_t(i)] = SharedRef(Font()->GetTexture());
            bar->counts[size_t(i)] = 1;
        }
        return bar;
    }
    // An inventory bar over the items (a JSON array) with the members given.
    UiInventoryIconbar* InventoryBar(const std::string& items, const std::string& extra = "") {
        std::string file = "inv" + std::to_string(++documentCount);
        // The data must exist before the document loads, as the script names it by path, such as
        // /doc/inv1.json.
        Write(file + ".json", items);
        doc = Load(file + ".ui", "UiInventoryIconbar b is " + std::string(kBarGeometry) + "resource := \"/doc/" + file +
                                     ".json\"; " +
                                 extra + " end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        UiInventoryIconbar* bar = static_cast<UiInventoryIconbar*>(Find(doc->root, "b"));
        // This first frame fills entries, counts and names from the inventory, so callers can
        // check them at once.
        Frame(doc->root);
        return bar;
    }
    // The middle of icon i of a row.
    static float X(int i) { return 4.0f * float(i) + 1.5f; }
    // Press and release over icon i; the click shows in the frame after the release's.
    void Click(int i, int32_t button = kKey_LeftButton) {
        // The move gets a frame of its own so that the icon is already under the pointer when the
        // button goes down.
        Event(kEvent_MouseMove, 0, X(i), 2.5f);
        Frame(doc->root);
        Event(kEvent_ButtonDown, button, X(i), 2.5f);
        Frame(doc->root);
        Event(kEvent_ButtonUp, button, X(i), 2.5f);
        Frame(doc->root);
        Frame(doc->root);
    }
    // The second press arrives as a double-click event in place of a button-down. Two ordinary
    // clicks would select the icon and then clear it again.
    void DoubleClick(int i) {
        Click(i);
        Event(kEvent_DoubleClick, kKey_LeftButton, X(i), 2.5f);
        Frame(doc->root);
        Event(kEvent_ButtonUp, kKey_LeftButton, X(i), 2.5f);
        Frame(doc->root);
        Frame(doc->root);
    }
    // Texture buckets of the thumbnail drawn grey or in colour.
    int ThumbnailBuckets(bool grey) {
        int n = 0;
        for (const UiBucket& b : Buckets(*canvas))
            if (b.state && b.state->greyscale == grey && b.state->texture.Get() == Font()->GetTexture())
                ++n;
        return n;
    }
    // A mouse move to window pixels (x, y from the bottom).
    void MoveToPixels(float x, float y) {
        WindowEvent e = {};
        e.type = kEvent_MouseMove;
        e.x = x;
        // Window events measure y from the top of a 600-pixel window, so 50 from the bottom
        // becomes 550.
        e.y = 600 - y;
        ui.HandleEvent(e, 600);
    }
    UiScriptResource* doc = nullptr;
    int documentCount = 0;
};

TEST_F(UiIconbarTest, MembersAndIniKeys) {
    UiIconbar* bar = PlainBar(0);
    // The plain bar's members take indices 0 to 40 and the inventory bar's own 13 follow as 41 to
    // 53. A member added to the plain bar moves all of those.
    EXPECT_EQ(bar->MemberCount(), 41u);
    EXPECT_EQ(bar->MemberIndex("iconsize"), 34);
    EXPECT_EQ(bar->MemberIndex("rightclicked"), 40);
    UiInventoryIconbar inventory;
    EXPECT_EQ(inventory.MemberCount(), 54u);
    EXPECT_EQ(inventory.MemberIndex("selectedrow"), 41);
    EXPECT_EQ(inventory.MemberIndex("reselect"), 53);
    EXPECT_EQ(inventory.MemberName(52), String("unselect"));
    DomContext context;
    EXPECT_EQ(inventory.MemberAt(context, 52)->ToString(), String("<builtin>"));

    // The templates form a chain: style gives its text to row, and row gives its icon size to inv.
    // Each section follows the one it copies from, and the name is not inherited.
    UiScriptResource* ini = Load("bars.ini",
                                 "[label]\nname = style\ntext = hello\n"
                                 "[iconbar]\nname = row\ntemplate = style\nicon-size = 2.5\nknob-position = 7\n"
                                 "selected-line = 3\n"
                                 "[inventoryiconbar]\nname = inv\ntemplate = row\n");
    ASSERT_EQ(ini->State(), kState_LoadSuccess);
    UiIconbar* row = static_cast<UiIconbar*>(Find(ini->root, "row"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->typeCode, kUiType_Iconbar);
    EXPECT_EQ(row->text.Text(), String("hello")) << "label template";
    EXPECT_EQ(row->iconsize.Value(), 2.5);
    EXPECT_EQ(row->state.hPosition, 7.0f);
    EXPECT_EQ(row->state.selection, 3);
    UiInventoryIconbar* inv = static_cast<UiInventoryIconbar*>(Find(ini->root, "inv"));
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->typeCode, kUiType_InventoryIconbar);
    EXPECT_EQ(inv->iconsize.Value(), 2.5) << "icon-bar template";
    EXPECT_EQ(inv->name.Text(), String("inv"));
}

TEST_F(UiIconbarTest, ClickSelectsClickAgainClearsDoubleClickKeeps) {
    UiIconbar* bar = PlainBar(3);
    Click(1);
    EXPECT_TRUE(bar->clicked.ToBool());
    EXPECT_EQ(bar->state.selection, 1);
    Click(1);
    EXPECT_TRUE(bar->clicked.ToBool());
    EXPECT_EQ(bar->state.selection, -1) << "a second click clears";
    // Icon 2 was not selected before, so the click inside the helper selects it and the double
    // click that follows must not toggle it off.
    DoubleClick(2);
    EXPECT_EQ(bar->state.selection, 2) << "the double click keeps it selected";
    EXPECT_TRUE(bar->doubleclicked.ToBool());
    EXPECT_EQ(ui.tooltip, String()) << "no names, no tooltip";
    // The pointer still rests on icon 2, so the next frame has its name to show.
    bar->names = {String("a"), String("b"), String("c")};
    Frame(doc->root);
    EXPECT_EQ(ui.tooltip, String("c"));
    Frame(doc->root);
    EXPECT_FALSE(bar->clicked.ToBool());
}

TEST_F(UiIconbarTest, DragStartsBeyondTwoPixelsWithoutAClick) {
    struct Case {
        float pixels;
        bool drags;
    };
    // Two pixels is still a click and three is a drag, so the distance must exceed 2.
    for (Case c : {Case{2.0f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.pixels);
        // Each case gets a fresh bar, so no selection or drag is carried over from the one before.
        UiIconbar* bar = PlainBar(3, "draggingenable := true;");
        Event(kEvent_MouseMove, 0, X(0), 2.5f);
        Frame(doc->root);
        Event(kEvent_ButtonDown, kKey_LeftButton, X(0), 2.5f);
        Frame(doc->root);
        EXPECT_EQ(ui.activeCursor, 10);
        // One unit is 20 pixels here, so the press at (1.5, 2.5) is pixel (30, 50). Even the
        // 3-pixel move is only 0.15 units and stays on icon 0.
        MoveToPixels(X(0) * 20.0f + c.pixels, 50.0f);
        Frame(doc->root);
        EXPECT_EQ(bar->dragged.ToBool(), c.drags);
        EXPECT_EQ(bar->dragging.ToBool(), c.drags);
        Frame(doc->root);
        EXPECT_FALSE(bar->dragged.ToBool()) << "one frame";
        EXPECT_EQ(bar->dragging.ToBool(), c.drags) << "until the release";
        // The bar's id is 100 and the icon is number 0, which gives 100; -1 means that nothing is
        // being dragged.
        EXPECT_EQ(bar->draggedIcon, c.drags ? 100 : -1);
        Event(kEvent_ButtonUp, kKey_LeftButton);
        Frame(doc->root);
        Frame(doc->root);
        EXPECT_EQ(bar->clicked.ToBool(), !c.drags) << "a drag produces no click";
        EXPECT_FALSE(bar->dragging.ToBool());
        EXPECT_EQ(bar->state.selection, 0) << "selected by the drag start or the click";
        EXPECT_EQ(bar->draggedIcon, -1);
    }
}

TEST_F(UiIconbarTest, RightClickNeedsASelection) {
    UiIconbar* bar = PlainBar(3);
    std::vector<bool> seen;
    auto rightClick = [&](int i) {
        bool any = false;
        Event(kEvent_MouseMove, 0, X(i), 2.5f);
        Frame(doc->root);
        Event(kEvent_ButtonDown, kKey_RightButton, X(i), 2.5f);
        Frame(doc->root);
        Frame(doc->root);
        Event(kEvent_ButtonUp, kKey_RightButton, X(i), 2.5f);
        // The flag may rise in any of the three frames after the release, so it is gathered over
        // them and the exact frame is left open.
        for (int f = 0; f < 3; ++f) {
            Frame(doc->root);
            any = any || bar->rightclicked.ToBool();
        }
        return any;
    };
    EXPECT_FALSE(rightClick(1)) << "no selection";
    Click(0);
    ASSERT_EQ(bar->state.selection, 0);
    // The selection only has to exist: icon 0 is selected while icon 1 takes the right click.
    EXPECT_TRUE(rightClick(1)) << "another icon is selected";
    EXPECT_EQ(bar->state.selection, 0) << "a right click does not select";
}

TEST_F(UiIconbarTest, RequestsAndGreyedBar) {
    UiInventoryIconbar* bar = InventoryBar("[{\"id\": 1, \"pid\": \"fish\"}, {\"id\": 2, \"pid\": \"plant\"}]",
                                           "autotoggle := true;");
    Click(1);
    // Rows count from 1 in this output, so icon 1 gives 2 and 0 is left to mean no selection.
    ASSERT_EQ(bar->selectedrow.Value(), 2.0);
    DomContext context;
    DomValue* native = bar->MemberAt(context, uint32_t(bar->MemberIndex("reselect")));
    // The native expects the element as its one argument on the context's stack, and the caller
    // takes it off again afterwards.
    context.Push(bar);
    native->Call(context, 1);
    context.Pop(1);
    Frame(doc->root);
    // Unlike a second click on the same icon, which clears it, the request reports a click and
    // leaves row 2 selected.
    EXPECT_TRUE(bar->clicked.ToBool()) << "reselect clicks again";
    EXPECT_EQ(bar->selectedrow.Value(), 2.0);
    native = bar->MemberAt(context, uint32_t(bar->MemberIndex("unselect")));
    context.Push(&bar->self);   // a reference is not the element: nothing
    native->Call(context, 1);
    context.Pop(1);
    // The call only sets this flag and the next frame acts on it, so the flag is checked before
    // any frame runs.
    EXPECT_FALSE(bar->unselectRequest);
    context.Push(bar);
    native->Call(context, 1);
    context.Pop(1);
    Frame(doc->root);
    EXPECT_TRUE(bar->clicked.ToBool());
    EXPECT_EQ(bar->state.selection, -1);
    EXPECT_EQ(bar->selectedrow.Value(), 0.0);
    EXPECT_TRUE(bar->selecteditem.Json().IsNil());

    UiSetBool(bar->greyed, true);
    Click(0);
    EXPECT_FALSE(bar->clicked.ToBool()) << "a greyed bar does not react";
}

TEST_F(UiIconbarTest, LocationFilterByTank) {
    const std::string items =
        "[{\"id\": 1, \"pid\": \"fish\", \"location\": \"container\"}, {\"id\": 2, \"pid\": \"fish\"},"
        " {\"id\": 3, \"pid\": \"fish\", \"location\": \"tank\", \"tank\": 2},"
        " {\"id\": 4, \"pid\": \"fish\", \"location\": \"tank\"}]";
    struct Case {
        int tank;
        std::vector<uint32_t> entries;
    };
    // Tank 0 shows items in the container or without a location, and -1 shows everything. Tank 2
    // finds only item 3; item 4 is in a tank but names none, so it appears just under -1. A tank
    // with no items gives an empty bar.
    for (const Case& c : {Case{0, {0, 1}}, Case{-1, {0, 1, 2, 3}}, Case{2, {2}}, Case{5, {}}}) {
        SCOPED_TRACE(c.tank);
        UiInventoryIconbar* bar = InventoryBar(items, "tankid := " + std::to_string(c.tank) + ";");
        // The entries are positions in the inventory array, counted from 0, and not item ids.
        EXPECT_EQ(bar->entries, c.entries);
        EXPECT_EQ(bar->IconCount(), int32_t(c.entries.size()));
    }
}

TEST_F(UiIconbarTest, CategoryQuestAndLevelFilters) {
    game.profile = Json("{\"level\": 3, \"quests\": {\"ongoing\": [7, 9]}}");
    // Item 4 has a pid without a prototype, so it fails every category test but passes when no
    // category is asked for.
    const std::string items =
        "[{\"id\": 1, \"pid\": \"fish\", \"level\": 5}, {\"id\": 2, \"pid\": \"plant\", \"quest\": 7},"
        " {\"id\": 3, \"pid\": \"fish\", \"quest\": 8}, {\"id\": 4, \"pid\": \"nothing\", \"quest\": 0}]";
    struct Case {
        std::string members;
        std::vector<uint32_t> entries;
    };
    // An absent quest and quest 0 differ: row 0 has none and passes both 1 and -1, while row 3
    // with quest 0 passes 1 but not -1. Quest 7 is ongoing in the profile and 8 is not, so rows 1
    // and 2 change places between the two settings.
    const Case cases[] = {
        {"category := \"population\";", {0, 2}},
        {"subcategory := \"fish\";", {0, 2}},
        {"category := \"vegetation\";", {1}},
        {"questfilter := 1;", {0, 1, 3}},  // no quest, ongoing ones, quest 0
        {"questfilter := -1;", {0, 2}},    // no quest, quests not ongoing
        {"questfilter := 0;", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        UiInventoryIconbar* bar = InventoryBar(items, "tankid := -1; " + c.members);
        EXPECT_EQ(bar->entries, c.entries);
    }
    // Item 1 (level 5) over a profile at level 3: locked, grey with the lock, still clickable.
    UiInventoryIconbar* bar = InventoryBar(items, "tankid := -1; levelfilter := true;");
    ASSERT_EQ(bar->IconCount(), 4);
    // The lock is a flag kept in the same number as the stack count, so code that reads a count
    // must allow for it. Items without a level stay unlocked.
    EXPECT_EQ(bar->counts[0], kUiIconLocked | 1u);
    EXPECT_EQ(bar->counts[1], 1u);
    EXPECT_GT(ThumbnailBuckets(true), 0) << "the locked icon is drawn grey";
    EXPECT_GT(ThumbnailBuckets(false), 0) << "the others in colour";
    Click(0);
    EXPECT_EQ(bar->selectedrow.Value(), 1.0);
    EXPECT_EQ(JsonValue::GetDoubleOr(bar->selecteditem.Json().Find("id"), 0), 1);
    // The profile is still at level 3, so only the missing levelfilter can explain the lost lock.
    bar = InventoryBar(items, "tankid := -1;");
    EXPECT_EQ(bar->counts[0], 1u) << "no lock without the level filter";
}

TEST_F(UiIconbarTest, CombineStacksEqualItemsOnlyAndTracksTheSelectedActor) {
    // Two items differing only in "id" stack; one more differs in its values.
    const std::string items =
        "[{\"id\": 11, \"pid\": \"fish\", \"sex\": \"male\"}, {\"id\": 12, \"pid\": \"fish\", \"sex\": \"male\"},"
        " {\"id\": 13, \"pid\": \"plant\"}]";
    // Set before the bar is made, because InventoryBar already runs the frame that looks up the
    // actor.
    game.selectedItem = 12;
    UiInventoryIconbar* bar = InventoryBar(items, "tankid := -1; combine := true; trackselectedactor := true; "
                                                  "autotoggle := true;");
    ASSERT_EQ(bar->IconCount(), 2);
    EXPECT_EQ(bar->counts[0], 2u) << "drawn as the text 2";
    EXPECT_EQ(bar->counts[1], 1u);
    // A stack is known by its first row, so rows 0 and 1 become entry 0 and the plant in row 2
    // becomes icon 1.
    EXPECT_EQ(bar->entries, (std::vector<uint32_t>{0, 2}));
    // Item 12 sits in row 1, which has no icon of its own, so the search has to look inside
    // stacks.
    EXPECT_EQ(bar->state.selection, 0) << "the actor of the second item selects the stack";
    game.selectedItem = 13;
    Frame(doc->root);
    EXPECT_EQ(bar->state.selection, 1);
    game.selectedItem = -1;
    Frame(doc->root);
    EXPECT_EQ(bar->state.selection, -1) << "no actor selected";

    // Two different items whose hashes (values in member order, "id" left out) are equal stay apart.
    JsonValue first = Json("{\"id\": 1, \"pid\": \"fish\", \"colour\": \"red\"}");
    std::string key;
    // Tries the names k0 to k999 for the member holding "red" and keeps the first one whose item
    // hashes like the first item.
    for (int i = 0; i < 1000 && key.empty(); ++i) {
        std::string candidate = "k" + std::to_string(i);
        JsonValue second = Json("{\"id\": 2, \"pid\": \"fish\", \"" + candidate + "\": \"red\"}");
        if (second.Hash("id") == first.Hash("id"))
            key = candidate;
    }
    // Without such a name the check below would prove nothing about equal hashes, so the test
    // stops here.
    ASSERT_FALSE(key.empty()) << "a fixture of two different items with one hash";
    bar = InventoryBar("[{\"id\": 1, \"pid\": \"fish\", \"colour\": \"red\"}, {\"id\": 2, \"pid\": \"fish\", \"" + key +
                           "\": \"red\"}]",
                       "tankid := -1; combine := true;");
    EXPECT_EQ(bar->IconCount(), 2) << "equal hashes of different items do not stack";
}

TEST_F(UiIconbarTest, NamesMarksAndStressColours) {
    // The four stress values each fall into a different default band, so items 1 to 4 show colours
    // 0 to 3 in turn. Item 5 has no stress at all.
    const std::string items =
        "[{\"id\": 1, \"pid\": \"fish\", \"sex\": \"female\", \"stress\": 0.1},"
        " {\"id\": 2, \"pid\": \"fish\", \"sex\": \"male\", \"stress\": 0.3},"
        " {\"id\": 3, \"pid\": \"plant\", \"sex\": \"female\", \"stress\": 0.6},"
        " {\"id\": 4, \"pid\": \"fish\", \"name\": \"Bob\", \"stress\": 0.9}, {\"id\": 5, \"pid\": \"plant\"}]";
    UiInventoryIconbar* bar = InventoryBar(items, "tankid := -1;");
    ASSERT_EQ(bar->IconCount(), 5);
    // The mark is added as a character entity after the translated name, and the text is compared
    // in that form.
    EXPECT_EQ(bar->names[0], String("Guppy (&#x2640;)"));
    EXPECT_EQ(bar->names[1], String("Guppy (&#x2642;)"));
    EXPECT_EQ(bar->names[2], String("Fern")) << "marks only for the population";
    EXPECT_EQ(bar->names[3], String("Bob")) << "the item's own name";
    const float defaults[4][3] = {{0.3f, 0.8f, 0.1f}, {0.8f, 0.7f, 0.1f}, {0.9f, 0.3f, 0.03f}, {1.0f, 0.1f, 0.01f}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The colour of icon k's dot is stored in linear light, so each default channel is
        // converted before comparing; w is 1 where a dot is drawn.
        const Vec4& c = bar->corners[size_t(k)];
        EXPECT_EQ(c.x, UiSrgbChannelToLinear(defaults[k][0]));
        EXPECT_EQ(c.y, UiSrgbChannelToLinear(defaults[k][1]));
        EXPECT_EQ(c.z, UiSrgbChannelToLinear(defaults[k][2]));
        EXPECT_EQ(c.w, 1.0f);
    }
    EXPECT_EQ(bar->corners[4].w, 0.0f) << "no stress, no dot";
    // The linear step: the larger of the straight part and the fast power, 0 from -0.055 down.
    EXPECT_EQ(UiSrgbChannelToLinear(0.0f), FastPow(0.055f / 1.055f, 2.4f));
    EXPECT_EQ(UiSrgbChannelToLinear(0.03f), FastPow((0.03f + 0.055f) / 1.055f, 2.4f));
    // At -0.055 the base of the power is exactly 0, which is where the curve meets its floor.
    EXPECT_EQ(UiSrgbChannelToLinear(-0.055f), 0.0f);
    EXPECT_EQ(UiSrgbChannelToLinear(-1.0f), 0.0f) << "no power of a negative base";
    EXPECT_EQ(UiSrgbChannelToLinear(0.8f), FastPow((0.8f + 0.055f) / 1.055f, 2.4f));
    // The checks above compare with FastPow itself; this one bounds its distance from the exact
    // power to 0.001.
    EXPECT_LT(std::fabs(UiSrgbChannelToLinear(0.8f) - std::pow(0.855 / 1.055, 2.4)), 1e-3);

    // Configured thresholds and colours; a value without three numbers keeps its default.
    game.config["ui:analyze_thresholds"] = "0.05, 0.2, 0.95";
    game.config["ui:analyze_color_3"] = "0, 0, 1";
    game.config["ui:analyze_color_0"] = "1, 1";
    game.profile = Json("{\"settings\": {\"display_bioname\": 1}}");
    // The same bar picks up the new config and profile in one frame, without being loaded again.
    Frame(doc->root);
    EXPECT_EQ(bar->corners[0].x, UiSrgbChannelToLinear(0.8f)) << "0.1 is now below the second threshold";
    EXPECT_EQ(bar->corners[3].x, UiSrgbChannelToLinear(0.9f)) << "0.9 below the third";
    EXPECT_EQ(bar->names[0], String("Poecilia (&#x2640;)")) << "the bioname by the profile's setting";
}

TEST_F(UiIconbarTest, SelectionLastsOneFrameWithoutAutotoggle) {
    UiInventoryIconbar* bar = InventoryBar("[{\"id\": 1, \"pid\": \"fish\"}, {\"id\": 2, \"pid\": \"plant\"}]");
    Click(1);
    EXPECT_EQ(bar->selectedrow.Value(), 2.0);
    EXPECT_EQ(JsonValue::GetDoubleOr(bar->selecteditem.Json().Find("id"), 0), 2);
    // Without autotoggle the highlight drops by itself, while the selected row and item stay for
    // scripts to read.
    EXPECT_EQ(bar->state.selection, -1) << "not drawn as selected in the next frame";
    Frame(doc->root);
    EXPECT_EQ(bar->selectedrow.Value(), 2.0) << "the outputs stay";

    // The inventory shrinks between placement and paint: the copy checks the index.
    Click(1);
    EXPECT_EQ(bar->selectedrow.Value(), 2.0);
    DbResource* database = bar->resource.Database();
    ASSERT_NE(database, nullptr);
    // Put back by hand, since the highlight was already cleared after the click.
    bar->state.selection = 1;
    // The later row goes first: removing row 0 first would move the other row down to 0 and leave
    // nothing at index 1.
    database->Document().RemoveElement(1);
    database->Document().RemoveElement(0);
    UiSetBool(bar->autotoggle, true);
    // The request makes Paint copy the selected item again, now with index 1 into an empty array.
    bar->reselectRequest = true;
    // Paint is called on its own between BeginFrame and EndFrame, so the bar works from the rows
    // it found before the removal.
    ui.BeginFrame(canvas);
    bar->Paint(ui);
    ui.EndFrame();
    // An index past the end gives the same outputs as no selection, row 0 and a nil item.
    EXPECT_EQ(bar->selectedrow.Value(), 0.0);
    EXPECT_TRUE(bar->selecteditem.Json().IsNil());

    // A hidden inventory bar clears nothing.
    UiSetBool(bar->hidden, true);
    // Raised by hand: a visible bar drops this flag after one frame, so finding it still set shows
    // that painting a hidden bar leaves the outputs alone.
    bar->dragged.Assign(DomBoolValue(true));
    ui.BeginFrame(canvas);
    bar->Paint(ui);
    ui.EndFrame();
    EXPECT_TRUE(bar->dragged.ToBool());
}

}  // namespace
