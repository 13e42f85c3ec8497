// Sliders, spinners, scroll bars and text edits on documents the tests write, driven by synthetic
// mouse, wheel and key input: their values, one-frame outputs, greyed looks, limits and the types
// and members the documents create.
#include "UiBehaviourSupport.h"
#include "UiDocumentSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/IniDocument.h"
#include "ui/UiDatagraph.h"
#include "ui/UiScrollbar.h"
#include "ui/UiSlider.h"
#include "ui/UiSpinner.h"
#include "ui/UiTextedit.h"

namespace {

class UiValueWidgetTest : public UiDocumentTest {
protected:
    void TearDown() override {
        if (platform) {
            ReleaseKeys();
            SysIsKeyDown(kKey_Control);
            SysIsKeyDown(kKey_Alt);
            SysUnregisterWindowClass();
        }
        UiDocumentTest::TearDown();
    }
    // The one element e of a document "<declaration> e is <body> end".
    template <typename T>
    T* Widget(const std::string& declaration, const std::string& body) {
        doc = Load("widget" + std::to_string(++serial) + ".ui", declaration + " e is " + body + " end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        return static_cast<T*>(Find(doc->root, "e"));
    }
    // A press of the key that SysIsKeyDown reports at its next query (on Windows, where the
    // keyboard's state is the system's, until ReleaseKeys).
    void PressKey(const char* name) {
        if (!platform) {
            ASSERT_GT(SysRegisterWindowClass(), 0);
            platform = true;
        }
        keys.Press(name);
    }
    // Releases every key PressKey pressed, so that none stays down for the next case.
    void ReleaseKeys() { keys.ReleaseAll(); }
    void Wheel(float notches) {
        WindowEvent e = {};
        e.type = kEvent_Wheel;
        e.wheelY = notches;
        ui.HandleEvent(e, 600);
    }
    void Type(const std::string& text) {
        for (char c : text)
            ui.QueueKey(true, kUiCharacterTag | uint32_t(static_cast<unsigned char>(c)));
    }
    void Frame() { UiDocumentTest::Frame(doc->root); }

    UiScriptResource* doc = nullptr;
    int serial = 0;
    bool platform = false;
    HeldTestKeys keys;
};

const char kBox[] = "id := 4; autosize := false; leftedge := 2; bottomedge := 2; width := 10; height := 2";

// One frame of a drag: the input before it and what the slider shows after it.
struct SliderStep {
    const char* input;   // "m x" moves to (x, 3), "d" presses, "u" releases, "" nothing
    float x;
    double value;
    bool changed, clicked;
};

TEST_F(UiValueWidgetTest, SliderDraggedToTheMiddle) {
    const SliderStep steps[] = {
        {"m", 2, 0, false, false},      {"d", 0, 0, false, false},     {"m", 4.5f, 0.25, true, false},
        {"m", 7, 0.5, true, false},     {"", 0, 0.5, false, false},    {"u", 0, 0.5, false, false},
        // A press lasts the frame its events came in: the release shows in the next frame.
        {"", 0, 0.5, false, true},      {"", 0, 0.5, false, false},    {"m", 9, 0.5, false, false},
    };
    UiSlider* s = Widget<UiSlider>("UiSlider", kBox);
    ASSERT_NE(s, nullptr);
    int frame = 0;
    for (const SliderStep& step : steps) {
        SCOPED_TRACE(testing::Message() << "frame " << frame++ << " " << step.input);
        std::string input = step.input;
        if (input == "m")
            Event(kEvent_MouseMove, 0, step.x, 3);
        else if (input == "d")
            Event(kEvent_ButtonDown, kKey_LeftButton, ui.mousePosition[0] / 20, 3);
        else if (input == "u")
            Event(kEvent_ButtonUp, kKey_LeftButton, ui.mousePosition[0] / 20, 3);
        Frame();
        EXPECT_DOUBLE_EQ(s->value.Value(), step.value);
        EXPECT_EQ(s->changed.ToBool(), step.changed);
        EXPECT_EQ(s->clicked.ToBool(), step.clicked);
    }
}

TEST_F(UiValueWidgetTest, GreyedSliderDrawsTheDisabledLookAndKeepsItsValue) {
    UiSlider* s = Widget<UiSlider>("UiSlider", std::string(kBox) + "; greyed := true");
    s->value.SetValue(0.25);
    Event(kEvent_MouseMove, 0, 4.5f, 3);
    Frame();
    Event(kEvent_ButtonDown, kKey_LeftButton, 4.5f, 3);
    Frame();
    Event(kEvent_MouseMove, 0, 9, 3);
    Frame();
    Event(kEvent_ButtonUp, kKey_LeftButton, 9, 3);
    Frame();
    canvas->Submit(nullptr);
    Frame();
    EXPECT_EQ(s->value.Value(), 0.25);
    EXPECT_FALSE(s->changed.ToBool());
    EXPECT_FALSE(s->clicked.ToBool());
    // The handle's four lines in the disabled variant's colour, the groove in the plain text colour.
    Vec4 disabled = Mat4::TransformColor(ui.currentTheme.Get(6, 1), ui.WidgetStyle().textColor);
    int handle = 0;
    for (const UiBucket& b : Buckets(*canvas))
        for (uint32_t i = 0; b.primitive == kUiPrimitive_Lines && i < b.Count(); ++i)
            handle += b.V16(i).r == Snorm(disabled.x) && b.V16(i).a == Snorm(disabled.w) &&
                      Snorm(disabled.x) != Snorm(ui.TextStyle().textColor.x);
    EXPECT_EQ(handle, 8);
}

TEST_F(UiValueWidgetTest, SliderWithIdZeroNeverReportsAClick) {
    UiSlider* s = Widget<UiSlider>("UiSlider", "autosize := false; width := 10; height := 2");
    Frame();
    EXPECT_FALSE(s->clicked.ToBool()) << "no active item is not this slider's release";
}

TEST_F(UiValueWidgetTest, AFrameInTheErrorStateLeavesTheValues) {
    // The behaviours answer 0 without looking at their input while the frame has an error.
    UiSlider* s = Widget<UiSlider>("UiSlider", kBox);
    s->value.SetValue(0.7);
    UiSpinner n;
    n.value.SetValue(3);
    n.mapping.SetValue(1);
    n.max.SetValue(10);
    UiScrollbar bar;
    bar.knobDomain = 10;
    bar.knobPosition = 5;
    ui.BeginFrame(canvas);
    ui.error = kUiError_Overflow;
    s->Paint(ui);
    n.Paint(ui);
    bar.Paint(ui);
    ui.EndFrame();
    EXPECT_EQ(s->value.Value(), 0.7);
    EXPECT_FALSE(s->changed.ToBool());
    EXPECT_EQ(n.value.Value(), 3.0);
    EXPECT_FALSE(n.changed.ToBool());
    EXPECT_EQ(bar.knobPosition, 5.0f);
}

struct SpinnerCase {
    const char* name;
    double mapping;
    bool control;
    double expected;
};

TEST_F(UiValueWidgetTest, SpinnerWheelNotchesAndMappings) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SpinnerCase cases[] = {
        {"linear: 1000 / 256 a notch", 1, false, 503.90625},
        {"linear with Control", 1, true, 500 + 3.90625 / 256},
        {"linear integer: a whole step", 2, false, 504},
        // Not curve 2 although its low 32 bits say 2: unlimited and unrounded.
        {"2^32 + 2", 4294967298.0, false, 503.90625},
        {"not a number", nan, false, 503.90625},
        {"negative", -7, false, 503.90625},
    };
    for (const SpinnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        UiSpinner* n = Widget<UiSpinner>("UiSpinner", std::string(kBox) + "; text := \"3\"");
        n->mapping.SetValue(c.mapping);
        n->max.SetValue(1000);
        n->value.SetValue(500);
        Event(kEvent_MouseMove, 0, 5, 3);
        Frame();
        EXPECT_FALSE(n->changed.ToBool());
        if (c.control)
            PressKey("Left Ctrl");
        Wheel(1);
        Frame();
        EXPECT_DOUBLE_EQ(n->value.Value(), c.expected);
        EXPECT_TRUE(n->changed.ToBool());
        Frame();
        EXPECT_FALSE(n->changed.ToBool()) << "one frame only";
        EXPECT_DOUBLE_EQ(n->value.Value(), c.expected);
        ReleaseKeys();
    }
}

TEST_F(UiValueWidgetTest, GreyedSpinnerIgnoresTheWheel) {
    UiSpinner* n = Widget<UiSpinner>("UiSpinner", std::string(kBox) + "; greyed := true; mapping := 1; max := 10");
    n->value.SetValue(5);
    Event(kEvent_MouseMove, 0, 5, 3);
    Wheel(3);
    Frame();
    EXPECT_EQ(n->value.Value(), 5.0);
    EXPECT_FALSE(n->changed.ToBool());
}

// A scroll bar of an ini document: (0, 0) to (1, 10), 200 pixels over the domain.
struct BarCase {
    const char* name;
    const char* keys;            // extra ini lines
    std::vector<const char*> input;   // per frame: "w" one notch over the bar, "W" one beside it,
                                      // "d y" press at height y, "m y" move, "u" release
    float expected;
};

TEST_F(UiValueWidgetTest, ScrollBarKnobNumbersTable) {
    const char kBar[] = "[scrollbar]\nname = e\nid = 9\nwidth = 1\nheight = 10\n";
    const BarCase cases[] = {
        // Knob 20 long (40 pixels): a notch moves it by 40 x 0.125 = 5 pixels, 2.5 units.
        {"wheel over the bar", "knob-domain = 100\nknob-extents = 20\nknob-position = 50\n", {"w"}, 52.5f},
        {"wheel beside the bar", "knob-domain = 100\nknob-extents = 20\nknob-position = 50\n", {"W"}, 50},
        // The knob spans 80..120 pixels (4 to 6 units up the bar): dragged 1 unit (20 pixels) up.
        {"knob dragged", "knob-domain = 100\nknob-extents = 20\nknob-position = 50\n",
         {"m 5", "d 5", "m 6", "u"}, 60},
        // Dragged far: the knob stays within half its length of the ends.
        {"knob dragged past the top", "knob-domain = 100\nknob-extents = 20\nknob-position = 50\n",
         {"m 5", "d 5", "m 20", "u"}, 90},
        // A position outside the domain stands until the bar moves.
        {"outside, left alone", "knob-domain = 100\nknob-extents = 20\nknob-position = 150\n", {""}, 150},
        {"outside, wheeled", "knob-domain = 100\nknob-extents = 20\nknob-position = 150\n", {"w"}, 90},
        // Without a domain the bar has no knob and keeps the position, whatever the input.
        {"no domain", "knob-position = 3\n", {"w", "m 5", "d 5", "m 6", "u"}, 3},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "bar" + std::to_string(++serial) + ".ini";
        doc = Load(name, std::string(kBar) + c.keys);
        ASSERT_EQ(doc->State(), kState_LoadSuccess);
        UiScrollbar* bar = static_cast<UiScrollbar*>(Find(doc->root, "e"));
        ASSERT_NE(bar, nullptr);
        Event(kEvent_MouseMove, 0, 10, 20);
        Frame();
        for (const char* step : c.input) {
            std::string op = step;
            if (op == "w" || op == "W") {
                Event(kEvent_MouseMove, 0, op == "w" ? 0.5f : 3.0f, 5);
                Wheel(1);
            } else if (op[0] == 'm') {
                Event(kEvent_MouseMove, 0, 0.5f, std::stof(op.substr(2)));
            } else if (op[0] == 'd') {
                Event(kEvent_ButtonDown, kKey_LeftButton, 0.5f, std::stof(op.substr(2)));
            } else if (op == "u") {
                Event(kEvent_ButtonUp, kKey_LeftButton, ui.mousePosition[0] / 20, ui.mousePosition[1] / 20);
            }
            Frame();
        }
        EXPECT_FLOAT_EQ(bar->knobPosition, c.expected);
    }
}

TEST_F(UiValueWidgetTest, TextEditTypingEnterAndClickingElsewhere) {
    UiTextedit* t = Widget<UiTextedit>("UiTextedit", std::string(kBox) + "; maxlength := 5");
    // A press in the field gives it the keyboard; keys queue once it polls.
    Event(kEvent_MouseMove, 0, 5, 3);
    Event(kEvent_ButtonDown, kKey_LeftButton, 5, 3);
    Frame();
    Event(kEvent_ButtonUp, kKey_LeftButton, 5, 3);
    Frame();
    Type("ab");
    Frame();
    EXPECT_EQ(t->text.Text(), String("ab")) << "stored in the frame it is typed";
    EXPECT_FALSE(t->clicked.ToBool());
    Type("cdefg");
    Frame();
    EXPECT_EQ(t->text.Text(), String("abcde")) << "five characters at most";
    Type("\r");
    Frame();
    EXPECT_TRUE(t->clicked.ToBool()) << "Enter";
    EXPECT_EQ(t->text.Text(), String("abcde"));
    Frame();
    EXPECT_FALSE(t->clicked.ToBool());
    Type("x");
    Frame();
    EXPECT_EQ(t->text.Text(), String("abcde")) << "Enter took the keyboard away";

    // Focus again, then a click elsewhere commits.
    Event(kEvent_ButtonDown, kKey_LeftButton, 5, 3);
    Frame();
    Event(kEvent_ButtonUp, kKey_LeftButton, 5, 3);
    Frame();
    Frame();
    EXPECT_FALSE(t->clicked.ToBool());
    Event(kEvent_MouseMove, 0, 30, 20);
    Event(kEvent_ButtonDown, kKey_LeftButton, 30, 20);
    Frame();
    EXPECT_TRUE(t->clicked.ToBool()) << "the focus was taken away";
    Event(kEvent_ButtonUp, kKey_LeftButton, 30, 20);
    Frame();
    EXPECT_FALSE(t->clicked.ToBool());
}

// A field with autofocus takes the keyboard without a click while nothing else holds it; its
// limit counts the characters seen, and Return and Escape show for one frame each.
TEST_F(UiValueWidgetTest, TextEditAutofocusLettersReturnAndEscape) {
    UiTextedit* t = Widget<UiTextedit>("UiTextedit", std::string(kBox) + "; maxlength := 5; autofocus := true");
    Frame();
    Type("\xE4\xF6\xFC\xDF" "ab");
    Frame();
    EXPECT_EQ(t->text.Text(), String("&#228;&#246;&#252;&#223;a")) << "five characters, four of them references";
    Type("\r");
    Frame();
    EXPECT_TRUE(t->entered.ToBool());
    EXPECT_TRUE(t->clicked.ToBool());
    EXPECT_FALSE(t->escaped.ToBool());
    Frame();
    EXPECT_FALSE(t->entered.ToBool()) << "one frame only";
    Type("\x1B");
    Frame();
    EXPECT_TRUE(t->escaped.ToBool()) << "Return gave the focus up, autofocus took it back";
    EXPECT_FALSE(t->entered.ToBool());
    Frame();
    EXPECT_FALSE(t->escaped.ToBool());
    // A press elsewhere commits but is neither Return nor Escape.
    Event(kEvent_MouseMove, 0, 30, 20);
    Event(kEvent_ButtonDown, kKey_LeftButton, 30, 20);
    Frame();
    EXPECT_TRUE(t->clicked.ToBool());
    EXPECT_FALSE(t->entered.ToBool());
    Event(kEvent_ButtonUp, kKey_LeftButton, 30, 20);
    Frame();
}

TEST_F(UiValueWidgetTest, TextLongerThanTheBufferIsShownWholeAndNotChanged) {
    UiTextedit* t = Widget<UiTextedit>("UiTextedit", kBox);
    std::string longText(1500, 'q');
    longText += "end";
    t->text.Text() = String(longText.c_str());
    Event(kEvent_MouseMove, 0, 5, 3);
    Event(kEvent_ButtonDown, kKey_LeftButton, 5, 3);
    Frame();
    Event(kEvent_ButtonUp, kKey_LeftButton, 5, 3);
    Frame();
    t->caret = int32_t(longText.size());
    Type("x\b\b\b");
    Frame();
    EXPECT_EQ(std::string(t->text.Text().CStr()), longText);
    Type("\r");
    Frame();
    EXPECT_TRUE(t->clicked.ToBool());
    EXPECT_EQ(std::string(t->text.Text().CStr()), longText);

    // 1023 bytes still fit the buffer and can be shortened.
    t->text.Text() = String(std::string(1023, 'q').c_str());
    Event(kEvent_ButtonDown, kKey_LeftButton, 5, 3);
    Frame();
    Event(kEvent_ButtonUp, kKey_LeftButton, 5, 3);
    Frame();
    t->caret = 1023;
    Type("\b");
    Frame();
    EXPECT_EQ(t->text.Text().Length(), 1022u);
}

TEST_F(UiValueWidgetTest, TextEditLimits) {
    struct Case {
        double maxlength;
        int32_t limit;
    } cases[] = {
        {64, 64}, {5, 5}, {5.9, 5}, {0, 0}, {1022, 1022}, {1023, 1023}, {1e9, 1023}, {-1, 1023}, {-1e300, 1023},
        // Not the low 32 bits (5) of the integer.
        {4294967301.0, 1023},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    UiTextedit t;
    EXPECT_EQ(t.Limit(), 64) << "the default";
    for (const Case& c : cases) {
        t.maxlength.SetValue(c.maxlength);
        EXPECT_EQ(t.Limit(), c.limit) << c.maxlength;
    }
}

TEST_F(UiValueWidgetTest, DocumentsCreateTheWidgetsWithTheirMembers) {
    struct Case {
        const char* type;
        int32_t code;
        uint32_t members;
        const char* lastMember;
    } cases[] = {
        {"UiSlider", kUiType_Slider, 31, "max"},          {"UiSpinner", kUiType_Spinner, 39, "mapping"},
        {"UiScrollbar", kUiType_Scrollbar, 27, "center"}, {"UiTextedit", kUiType_Textedit, 38, "autofocus"},
        {"UiDatagraph", kUiType_Datagraph, 39, "yrangemin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        UiElement* e = Widget<UiElement>(c.type, "");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->typeCode, c.code);
        EXPECT_EQ(e->MemberCount(), c.members);
        EXPECT_EQ(e->MemberIndex(c.lastMember), int32_t(c.members - 1));
    }
    // Spinners and text edits take label templates; a slider takes none but a slider.
    UiLabel label;
    label.text.Text() = String("%");
    label.fontsize.SetValue(3);
    UiSpinner spinner;
    spinner.ApplyTemplate(&label);
    EXPECT_EQ(spinner.text.Text(), String("%"));
    UiTextedit edit;
    edit.ApplyTemplate(&label);
    EXPECT_EQ(edit.fontsize.Value(), 3.0);
    UiSlider slider, other;
    other.max.SetValue(8);
    slider.ApplyTemplate(&label);
    EXPECT_EQ(slider.max.Value(), 1.0);
    slider.ApplyTemplate(&other);
    EXPECT_EQ(slider.max.Value(), 8.0);
    UiDatagraph graph, source;
    source.yrangemin.SetValue(2);
    graph.ApplyTemplate(&label);
    EXPECT_EQ(graph.yrangemin.Value(), 0.0);
    graph.ApplyTemplate(&source);
    EXPECT_EQ(graph.yrangemin.Value(), 2.0);

    // Ini documents make scroll bars and graphs; sliders exist in .ui documents only.
    doc = Load("kinds.ini", "[scrollbar]\nname = a\n[datagraph]\nname = b\n[slider]\nname = c\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    EXPECT_EQ(Find(doc->root, "a")->typeCode, kUiType_Scrollbar);
    EXPECT_EQ(Find(doc->root, "b")->typeCode, kUiType_Datagraph);
    EXPECT_EQ(Find(doc->root, "c"), nullptr);
}

TEST_F(UiValueWidgetTest, SliderIniKeysThroughSinglePrecision) {
    const char text[] = "[slider]\nvalue = 0.1\nmin = -2\n[slider]\nmax = abc\n";
    IniDocument ini;
    ASSERT_EQ(ini.Parse(text, uint32_t(sizeof(text) - 1), false), 0);
    UiSlider s;
    s.max.SetValue(0.3);
    s.ReadIni(ini, 0, nullptr);
    EXPECT_EQ(s.value.Value(), double(0.1f));
    EXPECT_EQ(s.min.Value(), -2.0);
    EXPECT_EQ(s.max.Value(), 0.3) << "a missing key leaves the member";
    s.ReadIni(ini, 1, nullptr);
    EXPECT_EQ(s.max.Value(), 0.0) << "no number reads as 0";
    EXPECT_EQ(s.value.Value(), double(0.1f));
}

TEST_F(UiValueWidgetTest, TextEditTemplateGivesMaxlengthAndCaret) {
    doc = Load("edit.ui", "UiTextedit a is end\nUiTextedit b with a is end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    UiTextedit* a = static_cast<UiTextedit*>(Find(doc->root, "a"));
    UiTextedit* b = static_cast<UiTextedit*>(Find(doc->root, "b"));
    a->maxlength.SetValue(9);
    a->caret = 4;
    b->ApplyTemplate(a);
    EXPECT_EQ(b->maxlength.Value(), 9.0);
    EXPECT_EQ(b->caret, 4);
    EXPECT_EQ(b->name.Text(), String("b")) << "the element keeps its identity";
}

}  // namespace
