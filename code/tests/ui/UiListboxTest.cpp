// List boxes and data views in documents the tests write: members and ini keys, the colour prefix,
// selection by mouse and keyboard, rows built from JSON databases and script items with filters,
// formats, game lookups and line functions, and the natives selectrow and unselect.
#include "UiDocumentSupport.h"

#include <cmath>

#include "core/MemoryStream.h"
#include "ui/UiDataview.h"
#include "ui/UiListbox.h"

namespace {

// Copies by length, so a zero byte inside the text does not cut a comparison short.
std::string Str(const String& s) { return std::string(s.Data(), s.Length()); }

// Nothing here frees the block: the stream gets it with true as its last argument, where streams
// over borrowed memory pass false. The spare byte keeps the allocation above zero bytes for an
// empty text. A failed parse is recorded as a test failure, and the value is still returned.
JsonValue ParseJson(const std::string& text) {
    void* block = std::malloc(text.size() + 1);
    std::memcpy(block, text.data(), text.size());
    JsonValue value;
    EXPECT_TRUE(value.Parse(SharedRef(new MemoryStream(block, uint32_t(text.size()), true)))) << text;
    return value;
}

// The expected texts below show the form this gives: members in alphabetical order whatever order
// the source has, spaces inside the braces, and a bare string without quotes.
std::string JsonText(const JsonValue& value) {
    String text;
    JsonValue::ToString(&value, text);
    return Str(text);
}

// View loads a new document and leaves it in doc; ClickLine and the tests then draw doc, so they
// act on the view built last. A pointer from an earlier View call belongs to an earlier document.
class UiListboxTest : public UiDocumentTest {
protected:
    // A document with the declarations before a view v at (2, 2)-(12, 7) with the body given:
    // five lines are visible, line i (from the top) spans y 6 - i to 7 - i, x 2 to 11.
    template <typename C>
    C* View(const std::string& type, const std::string& body, const std::string& before = "",
            const std::string& after = "") {
        // The counter gives each document its own path (view0.ui, view1.ui), so a test that loops
        // over rows does not load the same name twice. The text in before stands ahead of v, and
        // the text in after follows its end, so statements there can name v.
        doc = Load("view" + std::to_string(documentCount++) + ".ui",
                   before + type + " v is autosize := false; leftedge := 2; bottomedge := 2; width := 10; height := 5; " +
                       body + " end\n" + after);
        // EXPECT is needed here because ASSERT can't be used in a function that returns a value.
        // The cast below is unchecked, so C must be the class that the type string declares.
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
        return static_cast<C*>(Find(doc->root, "v"));
    }
    // Lines are appended once the document has loaded and before its first frame, so the first
    // Frame of a test already sees them.
    UiListbox* List(const std::vector<std::string>& lines, const std::string& body = "") {
        UiListbox* list = View<UiListbox>("UiListbox", body);
        for (const std::string& line : lines)
            list->lines.Append(String(line.c_str()));
        return list;
    }
    // Press and release over line i; the click shows in the last frame.
    void ClickLine(int i) {
        float y = 6.5f - float(i);
        Event(kEvent_MouseMove, 0, 4, y);
        // Each event gets a frame of its own, so that the move, the press and the release are seen
        // one after another and not merged into one frame.
        Frame(doc->root);
        Event(kEvent_ButtonDown, kKey_LeftButton, 4, y);
        Frame(doc->root);
        Event(kEvent_ButtonUp, kKey_LeftButton, 4, y);
        Frame(doc->root);
        Frame(doc->root);
    }
    std::vector<std::string> Lines(const UiListbox* list) {
        std::vector<std::string> out;
        for (const String& line : list->lines)
            out.push_back(Str(line));
        return out;
    }
    // Gives the text of the record that selecteditem holds. For a cleared selection the tests ask
    // IsNil on the item instead.
    std::string Selected(UiDataview* view) { return JsonText(view->selecteditem.Json()); }

    // Set by each View call. ClickLine needs it, so a test must build a view before it clicks.
    UiScriptResource* doc = nullptr;
    int documentCount = 0;
};

TEST_F(UiListboxTest, MembersDefaultsAndNatives) {
    UiDataview* v = View<UiDataview>("UiDataview", "");
    // An index of -1 means that the name must not be found. The row selectrows differs from a real
    // member by one trailing letter, so a lookup that compares only the start of a name would fail
    // here.
    struct Row { const char* name; int32_t index; };
    const Row rows[] = {
        {"text", 27},       {"multiline", 35},  {"lineheight", 34}, {"mustselect", 36}, {"selectrow", 37},
        {"unselect", 38},   {"selectedrow", 39}, {"selecteditem", 40}, {"format", 41}, {"filter", 42},
        {"path", 43},       {"resource", 44},   {"data", 45},       {"indexmode", 46},  {"linefunc", 47},
        {"center", 26},     {"selectrows", -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(v->MemberIndex(row.name), row.index) << row.name;
        // MemberName takes an unsigned index, and -1 would turn into a huge one, so the way back
        // from index to name is tried for real members only.
        if (row.index >= 0) {
            EXPECT_EQ(Str(v->MemberName(uint32_t(row.index))), row.name);
        }
    }
    // The highest index in the table is 47, so the count is 48. The list box has 37 members, 0 to
    // 36, and the data view's own begin right after them with selectrow at 37.
    EXPECT_EQ(v->MemberCount(), 48u);
    UiListbox list;
    EXPECT_EQ(list.MemberCount(), 37u);
    EXPECT_EQ(list.MemberIndex("multiline"), 35) << "the list box's member hides the label's";
    EXPECT_EQ(list.MemberIndex("selectrow"), -1);
    EXPECT_EQ(list.typeCode, kUiType_Listbox);
    EXPECT_EQ(v->typeCode, kUiType_Dataview);
    EXPECT_EQ(list.Selection(), -1);
    EXPECT_EQ(list.view.position, 1e36f);
    EXPECT_EQ(list.lineheight.Value(), 1.0);
    DomContext context;
    EXPECT_EQ(Str(v->MemberAt(context, 37)->ToString()), "<builtin>");
    EXPECT_EQ(v->MemberAt(context, 38)->Domain(), DOM_BUILTIN);
}

// The sections stand in the order they build on each other: view takes from base, and copy takes
// from view, which also hands on what it got. The last section asks for a template of a kind that
// does not fit.
TEST_F(UiListboxTest, IniKeysAndTemplates) {
    UiScriptResource* page = Load("lists.ini",
                                  "[listbox]\nname = base\nline-height = 2.5\nknob-position = 3\nselected-line = 2\n"
                                  "text = hello\n"
                                  "[dataview]\nname = view\ntemplate = base\nresource = /doc/db.json\nformat = name\n"
                                  "[dataview]\nname = copy\ntemplate = view\nline-height = 0.5\n"
                                  "[listbox]\nname = odd\nselected-line = -1\nknob-position = x\n"
                                  "[button]\nname = b\ntemplate = base\n");
    ASSERT_EQ(page->State(), kState_LoadSuccess);
    UiListbox* base = static_cast<UiListbox*>(Find(page->root, "base"));
    EXPECT_EQ(base->lineheight.Value(), 2.5);
    EXPECT_EQ(base->view.position, 3.0f);
    EXPECT_EQ(base->Selection(), 2);
    UiDataview* view = static_cast<UiDataview*>(Find(page->root, "view"));
    EXPECT_EQ(Str(view->text.Text()), "hello") << "a data view takes a list box template";
    EXPECT_EQ(view->Selection(), 2);
    EXPECT_EQ(Str(view->resource.ToString()), "/doc/db.json");
    EXPECT_EQ(Str(view->format.Text()), "name");
    UiDataview* copy = static_cast<UiDataview*>(Find(page->root, "copy"));
    EXPECT_EQ(Str(copy->resource.ToString()), "/doc/db.json") << "the data view template's members";
    // The section's own key wins over the template, which carries 2.5 from base.
    EXPECT_EQ(copy->lineheight.Value(), 0.5);
    EXPECT_EQ(Str(copy->name.Text()), "copy");
    UiListbox* odd = static_cast<UiListbox*>(Find(page->root, "odd"));
    EXPECT_EQ(odd->Selection(), 0) << "no digit first: 0";
    EXPECT_EQ(odd->view.position, 0.0f);
    EXPECT_EQ(Str(static_cast<UiLabel*>(Find(page->root, "b"))->text.Text()), "") << "a button takes no list box";
}

TEST_F(UiListboxTest, ColourPrefixes) {
    // The text is what must remain to be drawn once the prefix is cut off.
    struct Row { const char* line; bool colored; Vec4 color; const char* text; };
    // The word @color is cut off even when no complete bracket follows, so "@colorAlarm" leaves
    // "Alarm" without a colour. A missing letter or a leading space leaves the line whole. Inside
    // the bracket, numbers are parted by white space; what can't be read stays 0, so "1,0,0,1"
    // gives 1 0 0 0, with alpha 0.
    const Row rows[] = {
        {"@color(1 0 0 1)Alarm", true, {1, 0, 0, 1}, "Alarm"},
        {"@color (1,0,0,1) Alarm", true, {1, 0, 0, 0}, " Alarm"},   // only the first number is read
        {"@color(\t.5 \v2e-1\f-0 +3)x", true, {0.5f, 0.2f, -0.0f, 3}, "x"},
        {"@color(x y)z", true, {0, 0, 0, 0}, "z"},
        {"@color(1 0 0 1)", true, {1, 0, 0, 1}, ""},
        {"@color(1 0 0 1", false, {0, 0, 0, 0}, "(1 0 0 1"},
        {"@colorAlarm", false, {0, 0, 0, 0}, "Alarm"},
        {"@color", false, {0, 0, 0, 0}, ""},
        {"@colo(1 0 0 1)x", false, {0, 0, 0, 0}, "@colo(1 0 0 1)x"},
        {" @color(1 0 0 1)x", false, {0, 0, 0, 0}, " @color(1 0 0 1)x"},
        {"@color)(1 1 1 1", false, {0, 0, 0, 0}, ")(1 1 1 1"},
    };
    for (const Row& row : rows) {
        uint32_t length = uint32_t(std::strlen(row.line));
        UiLinePrefix p = UiParseLinePrefix(row.line, length);
        EXPECT_EQ(p.colored, row.colored) << row.line;
        // textStart is an offset into the line. Comparing everything from there to the end also
        // catches a prefix that is cut one character too short or too long.
        EXPECT_EQ(std::string(row.line + p.textStart, length - p.textStart), row.text) << row.line;
        // In rows without a colour the zeros are fillers, so they are not compared. The comparison
        // is by value, so the sign of the -0 in the table is not tested.
        if (row.colored) {
            EXPECT_EQ(p.color.x, row.color.x) << row.line;
            EXPECT_EQ(p.color.y, row.color.y) << row.line;
            EXPECT_EQ(p.color.z, row.color.z) << row.line;
            EXPECT_EQ(p.color.w, row.color.w) << row.line;
        }
    }
}

TEST_F(UiListboxTest, ColouredLinesDrawTheirTextInTheColourTimesTheOpacity) {
    ASSERT_TRUE(UiFontmap::RegisterFinder());
    // The commas in the second line are deliberate: only the first number is read, so its colour
    // is 1 0 0 0 and its glyphs are drawn with alpha 0. The zero shadow colour has no red or blue,
    // so shadow vertices match none of the three counts below.
    UiListbox* list = List({"@color(1 0 0 1)Alarm", "@color(1,0,0,1)Quiet", "Plain"},
                           "fontname := \"/libkrt/fonts/micr.png\"; alpha := 0.5; textshadow := UiColor(0)");
    // An identity theme, so the drawn text colour is the style's.
    for (int32_t variant = 0; variant < 8; ++variant)
        for (int32_t part = 0; part < 2; ++part)
            ui.currentTheme.Get(variant, part).SetScaledIdentity(1.0f);
    // Plain has no prefix and must fall back to this blue, while the two prefixed lines must
    // ignore it.
    list->textcolor.Set(Vec4{0, 0, 1, 1});
    // Empties the canvas so that the counts cover a single frame.
    canvas->buckets.Reset();
    Frame(doc->root);
    int red = 0, invisible = 0, blue = 0;
    for (const UiBucket& b : Buckets(*canvas)) {
        // Only textured vertices can be glyphs; plain boxes have no texture and are skipped.
        if (b.stride != 16 || b.state->texture == nullptr)
            continue;
        for (uint32_t i = 0; i < b.Count(); ++i) {
            UiVertex16 v = b.V16(i);
            // A comparison adds 0 or 1. The opacity of 0.5 scales all four channels, so red 1 0 0
            // 1 arrives as 0.5 0 0 0.5, and Quiet's 1 0 0 0 as 0.5 0 0 0. That alpha is what tells
            // the first two counts apart.
            red += v.r == Snorm(0.5f) && v.g == 0 && v.b == 0 && v.a == Snorm(0.5f);
            invisible += v.r == Snorm(0.5f) && v.g == 0 && v.b == 0 && v.a == 0;
            blue += v.r == 0 && v.g == 0 && v.b == Snorm(0.5f) && v.a == Snorm(0.5f);
        }
    }
    // Five glyphs each: Alarm in red at half opacity, Quiet with alpha 0, Plain in the label's blue.
    EXPECT_EQ(red, 5 * 6);
    EXPECT_EQ(invisible, 5 * 6);
    EXPECT_EQ(blue, 5 * 6);
    EXPECT_EQ(ui.textStyleIndex, 0u) << "styles popped";
    EXPECT_EQ(ui.widgetStyleIndex, 0u);
}

TEST_F(UiListboxTest, ClicksSelectAndClear) {
    struct Row {
        const char* body;
        int firstClick, secondClick;
        int afterFirst, afterSecond;   // selections
        bool clickedFirst, clickedSecond;
    };
    // Selections count from 0, and -1 means none. Each row starts with a fresh view, so its second
    // click acts on what its own first click left.
    const Row rows[] = {
        {"", 1, 1, 1, -1, true, true},                      // a second click clears
        {"mustselect := true", 1, 1, 1, 1, true, true},      // line 0 first; a second click keeps line 1
        {"", 1, 2, 1, 2, true, true},
        {"", 3, 4, -1, -1, false, false},                    // an empty line, a prefix-only line
        {"", 5, 6, -1, -1, false, false},                    // lines past the end
        {"greyed := true", 1, 0, -1, -1, false, false},
        {"multiline := true", 1, 0, -1, -1, false, false},   // wrapped lines cannot be selected
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        UiListbox* list = List({"zero", "one", "two", "", "@color(1 1 1 1)"}, row.body);
        Frame(doc->root);
        if (std::string(row.body) == "mustselect := true") {
            EXPECT_EQ(list->Selection(), 0) << "an empty selection becomes line 0";
            EXPECT_TRUE(list->clicked.ToBool());
        }
        ClickLine(row.firstClick);
        EXPECT_EQ(list->Selection(), row.afterFirst);
        EXPECT_EQ(list->clicked.ToBool(), row.clickedFirst);
        ClickLine(row.secondClick);
        EXPECT_EQ(list->Selection(), row.afterSecond);
        EXPECT_EQ(list->clicked.ToBool(), row.clickedSecond);
        // ClickLine ends on the frame that shows the click, so one more frame is needed to see the
        // flag drop.
        Frame(doc->root);
        EXPECT_FALSE(list->clicked.ToBool()) << "one frame only";
    }
}

TEST_F(UiListboxTest, MustselectWithoutLinesSelectsNothing) {
    UiListbox* list = List({}, "mustselect := true");
    Frame(doc->root);
    EXPECT_EQ(list->Selection(), -1);
    EXPECT_FALSE(list->clicked.ToBool());
    list->lines.Append(String("now"));
    Frame(doc->root);
    EXPECT_EQ(list->Selection(), 0);
    EXPECT_TRUE(list->clicked.ToBool());
}

TEST_F(UiListboxTest, EnterWithTheFocusSetsClickedAgain) {
    for (bool must : {false, true}) {
        UiListbox* list = List({"zero", "one", "two"}, must ? "mustselect := true" : "");
        ClickLine(1);
        ASSERT_EQ(list->Selection(), 1);
        Frame(doc->root);   // hovering gave the list the keyboard; it reads keys from now on
        // Enter is queued as a character, code 13 with the character tag, while Down below is
        // queued as a plain key code.
        ASSERT_TRUE(ui.QueueKey(true, kUiCharacterTag | 13u));
        Frame(doc->root);
        EXPECT_TRUE(list->clicked.ToBool()) << must;
        EXPECT_EQ(list->Selection(), must ? 1 : -1) << "Enter acts as a click on the selected line";
        // Down moves the selection without a click.
        list->view.selection = 0;
        Frame(doc->root);
        ASSERT_TRUE(ui.QueueKey(true, uint32_t(kKey_Down)));
        Frame(doc->root);
        EXPECT_EQ(list->Selection(), 1);
        EXPECT_FALSE(list->clicked.ToBool());
    }
}

TEST_F(UiListboxTest, TallViewsVisitABoundedNumberOfLines) {
    // At a line height of 1 this view spans about a hundred million lines. The fill colour makes
    // each visited line draw a box, which lets the test count the visits.
    UiListbox* list = View<UiListbox>("UiListbox", "height := 100000000; fillcolor := UiColor(1)");
    list->lines.Append(String("only"));
    canvas->buckets.Reset();
    Frame(doc->root);
    // Widened to 64 bits before the subtraction, so that the difference can't overflow.
    EXPECT_GT(int64_t(list->view.lastVisible) - list->view.firstVisible, int64_t(kUiListMaxVisitedLines));
    uint32_t boxes = 0;
    for (const UiBucket& b : Buckets(*canvas))
        if (b.stride == 16 && b.primitive == kUiPrimitive_Triangles)
            boxes += b.Count() / 6;
    // Only one line has text, yet the boxes reach the limit: lines past the end are visited and
    // filled too, and the limit alone stops the loop.
    EXPECT_GE(boxes, uint32_t(kUiListMaxVisitedLines));
    EXPECT_LE(boxes, uint32_t(kUiListMaxVisitedLines) + 8) << "one box per visited line and the bar's";
}

// ---- Data views ----

TEST_F(UiListboxTest, RowsFromDatabasesWithPathsFiltersAndFormats) {
    Write("db.json",
          "{ shop: { items: [ {name: \"A\", category: \"fish\", size: 2}, {name: \"B\", category: \"plant\"},"
          " {name: \"C\", category: \"fish\", size: 3.5}, {name: \"D\", fish: \"fish\"}, {name: \"E\"},"
          " \"text entry\", 7 ] } }");
    struct Row { const char* body; std::vector<std::string> lines; };
    // An entry gives a row only if it has the format member: size keeps A with 2 and C with 3.5,
    // and name drops the bare text and number at the end. A filter with an empty key or an empty
    // value filters nothing. "size=2" shows that a number is matched against the filter's text.
    // Without a format, the row is the whole entry as JSON.
    const Row rows[] = {
        {"path := \"shop.items\"; format := \"name\"", {"A", "B", "C", "D", "E"}},
        {"path := \"shop.items\"; format := \"name\"; filter := \"category=fish\"", {"A", "C"}},
        {"path := \"shop.items\"; format := \"name\"; filter := \"fish\"", {"D"}},
        {"path := \"shop.items\"; format := \"name\"; filter := \"=fish\"", {"A", "B", "C", "D", "E"}},
        {"path := \"shop.items\"; format := \"name\"; filter := \"category=\"", {"A", "B", "C", "D", "E"}},
        {"path := \"shop.items\"; format := \"size\"", {"2", "3.5"}},
        {"path := \"shop.items[5]\"", {}},   // no array: nothing built
        {"path := \"shop.items\"; filter := \"size=2\"; format := \"category\"", {"fish"}},
        {"path := \"shop.items\"; filter := \"category=fish\"",
         {"{ \"category\": \"fish\", \"name\": \"A\", \"size\": 2 }", "{ \"category\": \"fish\", \"name\": \"C\", \"size\": 3.5 }"}},
        {"path := \"shop.missing\"", {}},
    };
    for (const Row& row : rows) {
        UiDataview* v = View<UiDataview>("UiDataview", std::string("resource := \"/doc/db.json\"; ") + row.body);
        Frame(doc->root);
        EXPECT_EQ(Lines(v), row.lines) << row.body;
        // The two arrays run side by side: the entry for line i stands at index i, so a dropped
        // entry must be missing from both.
        EXPECT_EQ(v->rowEntries.Count(), v->lines.Count());
    }
    // Without a path the root is no array: nothing is built.
    UiDataview* v = View<UiDataview>("UiDataview", "resource := \"/doc/db.json\"");
    // A line put in by hand shows the difference between leaving the lines alone and clearing
    // them.
    v->lines.Append(String("kept"));
    Frame(doc->root);
    EXPECT_EQ(Lines(v), std::vector<std::string>{"kept"}) << "a source that is no array leaves the lines";
}

TEST_F(UiListboxTest, EntriesRowsAndSelectedRecordsFromItemsAndGameLookups) {
    game.prototypes["guppy"] = ParseJson("{name: \"Guppy\", price: 3}");
    // This prototype has no name, so it is found by the lookup and then dropped by the format
    // name.
    game.prototypes["tetra"] = ParseJson("{price: 2}");
    game.quests[3] = ParseJson("{id: 3, title: \"First tank\"}");
    struct Row {
        const char* mode;
        const char* data;
        const char* format;
        std::vector<std::string> lines;
        std::string selected;   // the record after clicking line 0
    };
    // In quests mode an entry is a quest number: "3" and 3.9 both lead to quest 3, while 99, -1
    // and an object give no row. In prototypes mode the entry's pid is looked up, so the bare text
    // "guppy" gives none. The selected record is the one looked up, not the entry in data.
    const Row rows[] = {
        {"quests", "[3, 99]", "title", {"First tank"}, "{ \"id\": 3, \"title\": \"First tank\" }"},
        {"quests", "[\"3\", 3.9, {id: 3}, -1]", "title", {"First tank", "First tank"}, "{ \"id\": 3, \"title\": \"First tank\" }"},
        {"prototypes", "[{pid: \"guppy\"}, {pid: \"none\"}, {pid: \"tetra\"}, \"guppy\"]", "name", {"Guppy"},
         "{ \"name\": \"Guppy\", \"price\": 3 }"},
        {"Prototypes", "[{pid: \"guppy\"}]", "pid", {"guppy"}, "{ \"pid\": \"guppy\" }"},   // exact names only
        {"", "[\"a\", \"b\"]", "", {"a", "b"}, "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode + std::string(" ") + row.data);
        UiDataview* v = View<UiDataview>("UiDataview", std::string("indexmode := \"") + row.mode + "\"; format := \"" +
                                                           row.format + "\"");
        v->data.AssignJson(ParseJson(row.data));
        Frame(doc->root);
        EXPECT_EQ(Lines(v), row.lines);
        ClickLine(0);
        EXPECT_EQ(v->selectedrow.Value(), 1.0);
        EXPECT_EQ(Selected(v), row.selected);
        ClickLine(0);
        EXPECT_EQ(v->selectedrow.Value(), 0.0) << "cleared by the second click";
        EXPECT_TRUE(v->selecteditem.Json().IsNil());
    }
}

TEST_F(UiListboxTest, LineFunctionsFormatEveryRowInTheDocumentsContext) {
    UiDataview* v = View<UiDataview>(
        "UiDataview", "format := \"size\"",
        "number calls := 0\n"
        "def decorate(t, r) calls := calls + 1; return \"[\" | t | \"/\" | r.size | \"]\" end\n",
        "v.linefunc := decorate\n");
    // The last entry has no size, so it is dropped before the line function would be called for
    // it.
    v->data.AssignJson(ParseJson("[{size: 1}, {size: 2}, {size: 3}, {name: 4}]"));
    Frame(doc->root);
    EXPECT_EQ(Lines(v), (std::vector<std::string>{"[1/1]", "[2/2]", "[3/3]"}));
    // Rows are built again in each frame, so this second frame brings the counter from 3 to 6.
    Frame(doc->root);
    DomContext context;
    DomValue* calls = doc->root.module.MemberAt(context, uint32_t(doc->root.module.MemberIndex("calls")));
    EXPECT_EQ(calls->ToNumber(), 6.0) << "once per kept row and frame";
    EXPECT_EQ(doc->root.context.ValueCount(), 0u) << "the calls' temporaries are released";
    // A line function that is no function is ignored; a result of another kind becomes text.
    DomNumber five(5);
    v->linefunc.Assign(&five);
    Frame(doc->root);
    EXPECT_EQ(Lines(v), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(UiListboxTest, LineFunctionsThatChangeTheSourceWhileRowsAreBuilt) {
    struct Row { const char* function; const char* body; const char* data; std::vector<std::string> lines; };
    // The first row, traced: index 0 reads 1 and removes it, leaving 2 to 6; index 1 reads 3 and 2
    // goes; index 2 reads 5 and 3 goes. Three entries remain, so index 3 is past the end and the
    // lines are 1, 3, 5. The text is taken before the call, which is why the removed entry still
    // shows.
    const Row rows[] = {
        // Each call removes the first entry: the length is read afresh, entries are read again.
        {"def f(t, r) v.resource.removeat(0); return t end", "resource := \"/doc/shrink.json\"; format := \"n\"",
         "", {"1", "3", "5"}},
        // Each call appends an entry: only the entries there at the start are visited.
        {"def f(t, r) v.data.items := v.data.items | 9; return t end", "path := \"items\"", "{items: [1, 2]}",
         {"1", "2"}},
        // The call replaces the item the rows come from: the rows end there.
        {"def f(t, r) v.data := 0; return t end", "path := \"items\"", "{items: [1, 2]}", {"1"}},
        // The call replaces the function itself and the members read at the start.
        {"def f(t, r) v.linefunc := 0; v.format := \"x\"; v.path := \"y\"; return t | \"!\" end",
         "path := \"items\"", "{items: [1, 2]}", {"1!", "2!"}},
        // The call points the view at another database: the rows still come from the first.
        {"def f(t, r) v.resource := \"/doc/other.json\"; return t end",
         "resource := \"/doc/shrink.json\"; format := \"n\"", "", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        Write("shrink.json", "[{n: 1}, {n: 2}, {n: 3}, {n: 4}, {n: 5}, {n: 6}]");
        // Find without Create gives a database only if one is already held, and otherwise an empty
        // reference. Unloading it matters because an earlier row has removed entries from the copy
        // in memory, which would hide the file just written.
        SharedRef database = DbResource::FindOrCreate(String("/doc/shrink.json"), kResource_Find);
        if (database)
            database.As<DbResource>()->Unload();   // the file as written for this row
        // The function is defined after v because its body names v, and it is assigned last, once
        // both exist.
        UiDataview* v = View<UiDataview>("UiDataview", row.body, "", std::string(row.function) + "\nv.linefunc := f\n");
        if (*row.data)
            v->data.AssignJson(ParseJson(row.data));
        Frame(doc->root);
        EXPECT_EQ(Lines(v), row.lines);
        EXPECT_EQ(v->rowEntries.Count(), v->lines.Count());
    }
}

TEST_F(UiListboxTest, SelectedRecordsAreReadAgainByIndex) {
    UiDataview* v = View<UiDataview>("UiDataview", "format := \"n\"");
    v->data.AssignJson(ParseJson("[{n: 1}, {n: 2}, {n: 3}]"));
    Frame(doc->root);
    ClickLine(2);
    EXPECT_EQ(Selected(v), "{ \"n\": 3 }");
    // The source shrinks after the rows were built and before they are painted.
    v->data.AssignJson(ParseJson("[{n: 7}]"));
    // A row keeps the index of its entry, not a copy, so row 0 now shows the new data. Row 2 still
    // exists, but its index is past the end of the one entry left; row 99 was never built. Both
    // give null, which callers must check.
    EXPECT_EQ(JsonText(*v->RowRecord(0)), "{ \"n\": 7 }") << "read again by index";
    EXPECT_EQ(v->RowRecord(2), nullptr);
    EXPECT_EQ(v->RowRecord(99), nullptr);
    // Paint is called directly, since a whole Frame would first rebuild the rows from the shorter
    // source and the stale row would be gone.
    ui.BeginFrame(canvas);
    UiSetBool(v->clicked, true);
    v->Paint(ui);
    ui.EndFrame();
    EXPECT_EQ(v->selectedrow.Value(), 3.0);
    EXPECT_TRUE(v->selecteditem.Json().IsNil()) << "the row's entry is gone";
}

TEST_F(UiListboxTest, SelectrowAndUnselect) {
    // The call runs while the document loads, before data has any entries. The row is taken
    // without a check against the lines, and it is still selected once the rows are built.
    UiDataview* v = View<UiDataview>("UiDataview", "format := \"n\"", "",
                                     "v.selectrow(2)\n");
    v->data.AssignJson(ParseJson("[{n: 1}, {n: 2}, {n: 3}]"));
    EXPECT_EQ(v->selectedrow.Value(), 2.0) << "called as a method of the view by the top level";
    EXPECT_EQ(v->Selection(), 1);
    Frame(doc->root);
    EXPECT_EQ(v->Selection(), 1);
    EXPECT_FALSE(v->clicked.ToBool());
    EXPECT_TRUE(v->selecteditem.Json().IsNil()) << "selectrow leaves the item";
    ClickLine(0);
    EXPECT_EQ(Selected(v), "{ \"n\": 1 }");

    // Arguments: (view, row) as numbers of every kind.
    DomContext context;
    DomValue* selectrow = v->MemberByName(context, "selectrow", false);
    DomValue* unselect = v->MemberByName(context, "unselect", false);
    struct Row { double row; int32_t selection; };
    // The selection is the row less 1 with the fraction dropped: 3.9 gives 2 and -2.5 gives -3.
    // NaN and results too large for 32 bits give -1. The row 2147483648 just fits, as taking 1
    // away leaves the largest 32-bit value, so the subtraction must not be done in 32 bits.
    const Row rows[] = {
        {3, 2}, {3.9, 2}, {0, -1}, {-2.5, -3}, {std::nan(""), -1}, {1e12, -1}, {-1e12, -1}, {2147483648.0, 2147483647},
        {1e300, -1},
    };
    for (const Row& row : rows) {
        DomNumber n(row.row);
        // The view goes first and the row second, and the count tells the native how many to read.
        // The caller takes them off the stack again afterwards.
        context.Push(v);
        context.Push(&n);
        selectrow->Call(context, 2);
        context.Pop(2);
        EXPECT_EQ(v->Selection(), row.selection) << row.row;
        // selectedrow keeps the number as it was given, even where the selection became -1. NaN is
        // unequal to itself, so it needs the second test.
        EXPECT_TRUE(v->selectedrow.Value() == row.row || (row.row != row.row && v->selectedrow.Value() != v->selectedrow.Value()));
    }
    // Fewer arguments, a reference, a list box: nothing.
    v->view.selection = 0;
    DomNumber two(2);
    context.Push(v);
    selectrow->Call(context, 1);
    context.Pop(1);
    context.Push(&v->self);
    context.Push(&two);
    selectrow->Call(context, 2);
    context.Pop(2);
    UiListbox list;
    context.Push(&list);
    context.Push(&two);
    selectrow->Call(context, 2);
    unselect->Call(context, 1);
    context.Pop(2);
    EXPECT_FALSE(list.unselectRequested);
    EXPECT_EQ(v->Selection(), 0);

    // Unselect clears at the next paint, with a click.
    ClickLine(1);
    EXPECT_EQ(Selected(v), "{ \"n\": 2 }");
    context.Push(v);
    unselect->Call(context, 1);
    context.Pop(1);
    EXPECT_EQ(v->Selection(), 1) << "only at the next paint";
    Frame(doc->root);
    EXPECT_EQ(v->Selection(), -1);
    EXPECT_TRUE(v->clicked.ToBool());
    EXPECT_EQ(v->selectedrow.Value(), 0.0);
    EXPECT_TRUE(v->selecteditem.Json().IsNil());
    // The click that unselect causes lasts one frame, like a click by mouse.
    Frame(doc->root);
    EXPECT_FALSE(v->clicked.ToBool());
}

}  // namespace
