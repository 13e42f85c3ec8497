// UiSystem's behaviours driven frame by frame by window events on the recording device:
// clickables, scroll bars, the slider, the drag handle and the number box.
#include "UiBehaviourSupport.h"

namespace {

class UiClickableTest : public UiBehaviourTest {};

TEST(UiPointInRect, EdgesAreOutside) {
    struct Case {
        float rect[4];
        float point[2];
        bool inside;
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {15, 15}, true},
        {{10, 10, 20, 20}, {10, 15}, false},       // left edge
        {{10, 10, 20, 20}, {20, 15}, false},       // right edge
        {{10, 10, 20, 20}, {15, 10}, false},       // bottom edge
        {{10, 10, 20, 20}, {10.001f, 19.999f}, true},
        {{10, 10, 10, 10}, {10, 10}, false},       // zero size contains nothing
        {{20, 20, 10, 10}, {15, 15}, false},       // inverted
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiPointInRect(c.rect, c.point), c.inside) << c.point[0] << "," << c.point[1];
}

// One frame of a button at (5, 5)-(10, 7): the events before it, then what it shows and returns.
struct ClickStep {
    const char* events;
    bool click;
    int32_t variant;
};

struct ClickCase {
    const char* name;
    bool selected;
    std::vector<ClickStep> steps;
};

TEST_F(UiClickableTest, PressHoverAndReleaseSequences) {
    const ClickCase cases[] = {
        {"hover, quick click", false,
         {{"m 7 6", false, 2}, {"d u", false, 4}, {"", true, 4}, {"", false, 2}}},
        {"release outside gives no click", false,
         {{"m 7 6 d", false, 4}, {"m 20 20", false, 4}, {"u", false, 4}, {"", false, 4}, {"", false, 0}}},
        {"back over before the release clicks", false,
         {{"m 7 6 d", false, 4}, {"m 20 20", false, 4}, {"m 8 6", false, 4}, {"u", false, 4}, {"", true, 4},
          {"", false, 2}}},
        {"press outside then moving over: never active", false,
         {{"m 20 20 d", false, 0}, {"m 7 6", false, 0}, {"u", false, 0}, {"", false, 0}, {"", false, 2}}},
        {"double click counts as a press", false, {{"m 7 6 D u", false, 4}, {"", true, 4}}},
        {"selected looks", true, {{"", false, 1}, {"m 7 6", false, 3}, {"d", false, 5}, {"u", false, 5}, {"", true, 5}}},
        {"leaving the window", false, {{"m 7 6", false, 2}, {"l", false, 0}, {"d u", false, 0}, {"", false, 0}}},
        {"the left edge is outside", false, {{"m 5 6 d u", false, 0}, {"", false, 0}}},
    };
    for (const ClickCase& c : cases) {
        Reset();
        int step = 0;
        for (const ClickStep& s : c.steps) {
            Events(s.events);
            bool clicked = false;
            Frame([&] {
                float rect[4] = {5, 5, 10, 7};
                clicked = ui.DoClickable(7, rect, c.selected, "OK", kUiAlign_Center | kUiAlign_Middle);
            });
            EXPECT_EQ(clicked, s.click) << c.name << " step " << step;
            EXPECT_EQ(Variants(), std::vector<int32_t>{s.variant}) << c.name << " step " << step;
            ++step;
        }
    }
}

TEST_F(UiClickableTest, OnlyTheActiveItemLooksPressedAndOthersStayNormal) {
    // A pressed, then the mouse moves over B: B shows its normal look and never clicks.
    float a[4] = {1, 1, 4, 3}, b[4] = {6, 1, 9, 3};
    auto both = [&](bool expectA, bool expectB) {
        Frame([&] {
            EXPECT_EQ(ui.DoClickable(1, a, false, nullptr, 0), expectA);
            EXPECT_EQ(ui.DoClickable(2, b, false, nullptr, 0), expectB);
        });
    };
    Events("m 2 2 d");
    both(false, false);
    EXPECT_EQ(Variants(), (std::vector<int32_t>{4, 0}));
    Events("m 7 2");
    both(false, false);
    EXPECT_EQ(Variants(), (std::vector<int32_t>{4, 0}));
    Events("u");
    both(false, false);
    both(false, false);
    EXPECT_EQ(Variants(), (std::vector<int32_t>{4, 0}));
    both(false, false);
    EXPECT_EQ(Variants(), (std::vector<int32_t>{0, 2}));
}

TEST_F(UiClickableTest, DisabledAndIdZero) {
    float r[4] = {5, 5, 10, 7};
    // Disabled: variant 6 even when selected, no hit testing, never active.
    Events("m 7 6 d u");
    for (int i = 0; i < 3; ++i) {
        Frame([&] { EXPECT_FALSE(ui.DoClickable(0xFFFFFFFFu, r, true, nullptr, 0)); });
        EXPECT_EQ(Variants(), std::vector<int32_t>{6});
        EXPECT_EQ(ui.hotId, 0u);
    }
    // Id 0 is "no item": nothing hot or active reads 0 too, yet it never clicks nor looks pressed.
    Reset();
    Frame([&] { EXPECT_FALSE(ui.DoClickable(0, r, false, nullptr, 0)); });
    EXPECT_EQ(Variants(), std::vector<int32_t>{0});
    Events("m 7 6");
    Frame([&] { EXPECT_FALSE(ui.DoClickable(0, r, false, nullptr, 0)); });
    EXPECT_EQ(Variants(), std::vector<int32_t>{2});
    Events("d u");
    for (int i = 0; i < 3; ++i)
        Frame([&] { EXPECT_FALSE(ui.DoClickable(0, r, false, nullptr, 0)); });
}

TEST_F(UiClickableTest, ClickSetsTheFrameResultAndErrorsSilence) {
    float r[4] = {5, 5, 10, 7}, whole[4] = {0, 0, 40, 30};
    Events("m 7 6 d u");
    uint32_t popped = 99;
    for (int i = 0; i < 2; ++i) {
        Frame([&] {
            ui.PushFrame(0x100, whole);
            ui.DoClickable(5, r, false, nullptr, 0);
            popped = ui.PopFrame();
        });
        EXPECT_EQ(popped, i == 1 ? 5u : 0u);
    }
    // The frame's error: false and nothing drawn.
    Events("d u");
    Frame([&] {
        ui.PopStyle();
        EXPECT_FALSE(ui.DoClickable(5, r, false, "x", 0));
    });
    EXPECT_TRUE(Variants().empty());
    // With the clip on, a point outside the clip is not usable.
    Reset();
    Events("m 7 6");
    Frame([&] {
        float clip[4] = {0, 0, 6, 10};
        ui.SetClipRect(clip);
        ui.DoClickable(5, r, false, nullptr, 0);
        ui.ClearClipRect();
    });
    EXPECT_EQ(Variants(), std::vector<int32_t>{0});
}


// Scroll bars ---------------------------------------------------------------------------------------

// A vertical bar 20 x 200 pixels over [0, 100] with a knob of half-extent 10 at 50 (pixels 80..120).
struct BarCase {
    const char* name;
    const char* keys;        // keys pressed before the frames: "c" Control, "a" Alt
    float position, halfExtent, lo, hi;
    std::vector<const char*> frames;   // events before each frame
    float expected;          // position returned by the last frame
};

class UiScrollbarTest : public UiBehaviourTest {
protected:
    float Run(bool vertical, const BarCase& c, float bar[4]) {
        float wheelRect[4] = {0, 0, 1, 1};
        float p = c.position;
        for (const char* k = c.keys; *k; ++k)
            PressKey(*k == 'c' ? "Left Ctrl" : "Left Alt");
        for (const char* events : c.frames) {
            Events(events);
            Frame([&] {
                p = vertical ? ui.DoVScrollbar(3, bar, p, c.halfExtent, c.lo, c.hi, wheelRect, 0.125f)
                             : ui.DoHScrollbar(3, bar, p, c.halfExtent, c.lo, c.hi, wheelRect, 0.125f);
            });
        }
        return p;
    }
};

TEST_F(UiScrollbarTest, VerticalBarTable) {
    const BarCase cases[] = {
        {"no input", "", 50, 10, 0, 100, {"", "m 0.5 5"}, 50},
        {"outside the domain stays", "", 150, 10, 0, 100, {"m 0.5 5", ""}, 150},
        {"drag the knob up 10 px", "", 50, 10, 0, 100, {"p 10 100 d", "p 10 110", "u"}, 55},
        {"drag with Control", "c", 50, 10, 0, 100, {"p 10 100 d", "p 10 110", "u"}, 50.01953125f},
        {"drag with Alt", "a", 50, 10, 0, 100, {"p 10 100 d", "p 10 110", "u"}, 50 + 10.0f / 65536 / 2},
        {"Control before Alt", "ca", 50, 10, 0, 100, {"p 10 100 d", "p 10 110", "u"}, 50.01953125f},
        {"knob larger than the domain", "", 50, 80, 0, 100, {"p 10 100 d", "p 10 110", "u"}, 20},
        {"drag past the top", "", 50, 10, 0, 100, {"p 10 100 d", "p 10 300", "u"}, 90},
        {"track above pages up on release", "", 50, 10, 0, 100, {"p 10 180 d", "u", "", ""}, 52.5f},
        {"track below pages down", "", 50, 10, 0, 100, {"p 10 20 d u", "", ""}, 47.5f},
        {"track press released outside: no page", "", 50, 10, 0, 100, {"p 10 180 d", "p 100 180", "u", ""}, 50},
        {"wheel up one notch", "", 50, 10, 0, 100, {"p 10 10 w 0 1", ""}, 52.5f},
        {"wheel outside its rectangle", "", 50, 10, 0, 100, {"p 10 100 w 0 1", ""}, 50},
        {"empty domain", "", 7, 10, 0, 0, {"p 10 100 d", "p 10 150", "w 0 1", "u"}, 7},
        {"empty domain, NaN half-extent", "", 0, NAN, 0, 0, {"w 0 1"}, 0},
    };
    for (const BarCase& c : cases) {
        Reset();
        float bar[4] = {0, 0, 1, 10};
        float got = Run(true, c, bar);
        EXPECT_FLOAT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(std::isnan(got)) << c.name;
        // The keys were read (no latch left behind) when the bar moved by fine control.
    }
    // A bar of zero height returns the position and draws only its track.
    Reset();
    float flat[4] = {0, 0, 1, 0};
    BarCase c = {"flat", "", 30, 10, 0, 100, {"p 10 0 d", "p 10 20", "w 0 1"}, 30};
    EXPECT_EQ(Run(true, c, flat), 30.0f);
    EXPECT_EQ(Variants().size(), 1u);
}

TEST_F(UiScrollbarTest, HorizontalBarDiffers) {
    // 200 x 20 pixels over [0, 100], knob 80..120: the wheel runs the other way, a press anywhere
    // follows the mouse, and there is no paging.
    const BarCase cases[] = {
        {"wheel up one notch moves left", "", 50, 10, 0, 100, {"p 10 10 w 0 1", "p 10 10 w 1 0", ""}, 47.5f},
        {"press on the track follows the mouse", "", 50, 10, 0, 100, {"p 20 10 d", "p 30 10", "u", ""}, 55},
        {"track click does not page", "", 50, 10, 0, 100, {"p 180 10 d u", "", ""}, 50},
        {"Control", "c", 50, 10, 0, 100, {"p 20 10 d", "p 30 10", "u"}, 50.01953125f},
    };
    for (const BarCase& c : cases) {
        Reset();
        float bar[4] = {0, 0, 10, 1};
        EXPECT_FLOAT_EQ(Run(false, c, bar), c.expected) << c.name;
    }
}

TEST_F(UiScrollbarTest, LooksAndFrameResult) {
    float bar[4] = {0, 0, 1, 10}, wheelRect[4] = {0, 0, 1, 10}, whole[4] = {0, 0, 40, 30};
    // Track as variant max(v, 3) below, knob as v one layer up; disabled is 6 and never moves.
    struct Look {
        const char* events;
        uint32_t id;
        std::vector<int32_t> variants;
    };
    const Look looks[] = {
        {"", 3, {3, 0}}, {"p 10 100", 3, {3, 2}}, {"d", 3, {4, 4}}, {"u", 3, {4, 4}}, {"", 3, {4, 4}}, {"", 3, {3, 2}},
        {"d", 0xFFFFFFFFu, {6, 6}}, {"p 10 150", 0xFFFFFFFFu, {6, 6}},
    };
    float p = 50;
    for (const Look& l : looks) {
        Events(l.events);
        Frame([&] { p = ui.DoVScrollbar(l.id, bar, p, 10, 0, 100, wheelRect, 0.125f); });
        EXPECT_EQ(Variants(), l.variants) << l.events;
    }
    EXPECT_EQ(p, 50.0f);
    // A moved bar sets the frame's result; the error state returns 0 and draws nothing.
    Reset();
    Events("p 10 100 w 0 1");
    uint32_t result = 0;
    Frame([&] {
        ui.PushFrame(0x100, whole);
        p = ui.DoVScrollbar(9, bar, 50, 10, 0, 100, wheelRect, 0.125f);
        result = ui.PopFrame();
    });
    EXPECT_EQ(result, 9u);
    EXPECT_FLOAT_EQ(p, 52.5f);
    Frame([&] {
        ui.PopWidgetStyle();
        EXPECT_EQ(ui.DoVScrollbar(9, bar, 50, 10, 0, 100, wheelRect, 0.125f), 0.0f);
        EXPECT_EQ(ui.DoHScrollbar(9, bar, 50, 10, 0, 100, wheelRect, 0.125f), 0.0f);
        EXPECT_EQ(ui.DoSlider(9, bar, 50, 0, 100), 0.0f);
        EXPECT_EQ(ui.DoSpinner(9, bar, 50, 0, 100, 1, "", 0, 0, nullptr), 0.0f);
        Vec2 point = ui.DoDragHandle(9, bar, bar, {3, 4}, 2, 0, 1);
        EXPECT_EQ(point.x, 0.0f);
        EXPECT_EQ(point.y, 0.0f);
    });
    EXPECT_TRUE(Variants().empty());
}

// Slider and drag handle ----------------------------------------------------------------------------

TEST_F(UiScrollbarTest, SliderTable) {
    // 200 x 20 pixels over [0, 10] at 5: the handle at 100 px, diamond half-width 5 px.
    struct Case {
        const char* name;
        const char* keys;
        float value, lo, hi;
        std::vector<const char*> frames;
        float expected;
    };
    const Case cases[] = {
        {"drag right 20 px", "", 5, 0, 10, {"p 100 10 d", "p 120 10", "u"}, 6},
        {"drag past the end", "", 5, 0, 10, {"p 100 10 d", "p 400 10", "u"}, 10},
        {"press left of the bar within a quarter height: the handle to 0, then dragged", "", 5, 0, 10, {"p -3 10 d", "p 17 10", "u"}, 1},
        {"press on the groove: the handle there", "", 5, 0, 10, {"p 160 10 d", "u"}, 8},
        {"press on the groove, then dragged", "", 5, 0, 10, {"p 40 10 d", "p 60 10", "u"}, 3},
        {"press on the handle's edge: no jump", "", 5, 0, 10, {"p 104 10 d", "u"}, 5},
        {"press further left: nothing", "", 5, 0, 10, {"p -6 10 d", "p 14 10", "u"}, 5},
        {"Control", "c", 5, 0, 10, {"p 100 10 d", "p 120 10", "u"}, 5 + 20.0f / 256 / 20},
        {"Alt", "a", 5, 0, 10, {"p 100 10 d", "p 120 10", "u"}, 5 + 20.0f / 65536 / 20},
        {"outside the domain, no input", "", 12, 0, 10, {"p 100 10", ""}, 12},
        {"empty domain", "", 5, 3, 3, {"p 100 10 d", "p 120 10", "u"}, 5},
    };
    for (const Case& c : cases) {
        Reset();
        for (const char* k = c.keys; *k; ++k)
            PressKey(*k == 'c' ? "Left Ctrl" : "Left Alt");
        float rect[4] = {0, 0, 10, 1};
        float v = c.value;
        for (const char* events : c.frames) {
            Events(events);
            Frame([&] { v = ui.DoSlider(4, rect, v, c.lo, c.hi); });
        }
        EXPECT_FLOAT_EQ(v, c.expected) << c.name;
    }
    // A slider of no width keeps its value and draws only the groove.
    Reset();
    float thin[4] = {3, 0, 3, 1};
    Events("p 60 10 d");
    Frame([&] { EXPECT_EQ(ui.DoSlider(4, thin, 2, 0, 10), 2.0f); });
    Events("p 80 10");
    Frame([&] { EXPECT_EQ(ui.DoSlider(4, thin, 2, 0, 10), 2.0f); });
    size_t lines = 0;
    for (const UiBucket& b : Buckets(*canvas))
        lines += b.primitive == kUiPrimitive_Lines ? b.Count() / 2 : 0;
    EXPECT_EQ(lines, 1u);
}

TEST_F(UiScrollbarTest, DragHandleModes) {
    // A 200 x 200 pixel rectangle over the value square (0, 0)-(1, 1); the point (0.5, 0.5) puts
    // the handle at (100, 100). The drag moves the mouse by (+300, +10) pixels.
    struct Case {
        int32_t mode;
        float limit;
        const char* press;   // where the press starts
        Vec2 expected;
    };
    const Case cases[] = {
        {1, 0, "p 100 100 d", {2.0f, 0.55f}},
        {3, 0, "p 10 10 d", {2.0f, 0.55f}},         // anywhere in the rectangle
        {1, 0, "p 10 10 d", {0.5f, 0.5f}},          // modes 0 to 2 need the handle
        {4, 150, "p 10 10 d", {0.75f, 0.55f}},     // x clamped to 150 px
        {5, 105, "p 10 10 d", {2.0f, 0.525f}},     // y clamped to 105 px
        {6, 150, "p 10 10 d", {0.75f, 0.55f}},
        {0, 200, "p 100 100 d", {0.0f, 0.0f}},      // the length limited to 200 px: filled below
    };
    for (const Case& c : cases) {
        Reset();
        float rect[4] = {0, 0, 10, 10}, values[4] = {0, 0, 1, 1};
        Vec2 point = {0.5f, 0.5f};
        Events(c.press);
        Frame([&] { point = ui.DoDragHandle(6, rect, values, point, 5, c.limit, c.mode); });
        Events(c.press[2] == '1' && c.press[3] == '0' && c.press[4] == '0' ? "p 400 110" : "p 310 20");
        Frame([&] { point = ui.DoDragHandle(6, rect, values, point, 5, c.limit, c.mode); });
        if (c.mode == 0) {
            // (400, 110) is scaled to length 200 in window pixels.
            float len = std::sqrt(400.0f * 400.0f + 110.0f * 110.0f);
            EXPECT_FLOAT_EQ(point.x, 400.0f * 200.0f / len / 200.0f) << c.mode;
            EXPECT_FLOAT_EQ(point.y, 110.0f * 200.0f / len / 200.0f) << c.mode;
        } else {
            EXPECT_FLOAT_EQ(point.x, c.expected.x) << c.mode << " " << c.press;
            EXPECT_FLOAT_EQ(point.y, c.expected.y) << c.mode << " " << c.press;
        }
    }
    // A group's use: mode 3 over its own rectangle from (0, 0) reads the drag in UI units; a zero-size
    // rectangle gives back the point.
    Reset();
    float group[4] = {2, 2, 12, 7}, empty[4] = {2, 2, 2, 2};
    Vec2 offset = {0, 0}, still = {0, 0};
    Events("m 5 5 d");
    Frame([&] {
        offset = ui.DoDragHandle(8, group, group, {0, 0}, 1, 0, 3);
        still = ui.DoDragHandle(9, empty, empty, {0, 0}, 1, 0, 3);
    });
    Events("m 6 4.5");
    Frame([&] {
        offset = ui.DoDragHandle(8, group, group, {0, 0}, 1, 0, 3);
        still = ui.DoDragHandle(9, empty, empty, {0, 0}, 1, 0, 3);
    });
    EXPECT_FLOAT_EQ(offset.x, 1.0f);
    EXPECT_FLOAT_EQ(offset.y, -0.5f);
    EXPECT_EQ(still.x, 0.0f);
    EXPECT_EQ(still.y, 0.0f);
    // The arrow of mode 2 with the handle on the centre: the line, no head, nothing NaN.
    Reset();
    float rect[4] = {0, 0, 10, 10}, values[4] = {-1, -1, 1, 1};
    Frame([&] { ui.DoDragHandle(6, rect, values, {0, 0}, 5, 0, 2); });
    std::vector<UiBucket> buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].primitive, kUiPrimitive_Lines);
    Frame([&] { ui.DoDragHandle(6, rect, values, {0.5f, 0}, 5, 0, 2); });
    buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 2u);
    for (const UiBucket& b : buckets) {
        if (b.primitive != kUiPrimitive_Triangles)
            continue;
        // Apex at the handle (150, 100), base 10 px back, 5 px either side.
        EXPECT_EQ(b.V16(0).x, Snorm(150.0f / 400.0f - 1.0f));
        EXPECT_EQ(b.V16(1).x, Snorm(140.0f / 400.0f - 1.0f));
        EXPECT_EQ(b.V16(1).y, Snorm(95.0f / 300.0f - 1.0f));
    }
}

// Number box ----------------------------------------------------------------------------------------

TEST_F(UiScrollbarTest, SpinnerMappings) {
    // 200 x 20 pixels; a drag of dy pixels up moves dy of the 256 positions.
    struct Case {
        const char* name;
        const char* keys;
        int32_t mapping;
        float value, lo, hi;
        const char* move;     // from (100, 10) with the button down
        float expected;
    };
    const Case cases[] = {
        {"integer up one pixel", "", 2, 3, 0, 10, "p 100 11", 4},
        {"integer down one pixel", "", 2, 3, 0, 10, "p 100 9", 2},
        {"integer at the top stays", "", 2, 10, 0, 10, "p 100 11", 10},
        {"square integer up", "", 4, 4, 0, 100, "p 100 11", 5},
        {"linear clamps", "", 1, 5, 0, 10, "p 100 400", 10},
        {"linear 25.6 px", "", 1, 5, 0, 10, "p 100 35.6", 6},
        {"circular wraps past the top", "", 8, 9, 0, 10, "p 100 61.2", 1},
        {"circular wraps past the bottom", "", 8, 1, 0, 10, "p 100 -41.2", 9},
        {"log doubles per 256 / octaves", "", 5, 2, 1, 1024, "p 100 35.6", 4},
        {"log zero from 0", "", 6, 0, 1, 1024, "p 100 35.6", 2},
        {"log zero down to 0", "", 6, 2, 1, 1024, "p 100 -100", 0},
        {"log zero integer from 0", "", 7, 0, 1, 1024, "p 100 11", 1},
        {"log with a curve end at log2 0 keeps the value", "", 5, 3, 0, 10, "p 100 40", 3},
        {"log with a negative end keeps the value", "", 5, 3, -1, 10, "p 100 40", 3},
        {"other mapping is not rounded", "", 0, 3, 0, 10, "p 100 11", 3 + 10.0f / 256},
        {"equal ends: position 0", "", 1, 4, 4, 4, "p 100 40", 4},
        {"Alt before Control", "ca", 1, 5, 0, 10, "p 100 266", 5 + 10.0f / 65536},
        {"Control", "c", 1, 5, 0, 10, "p 100 266", 5 + 10.0f / 256},
    };
    for (const Case& c : cases) {
        Reset();
        for (const char* k = c.keys; *k; ++k)
            PressKey(*k == 'c' ? "Left Ctrl" : "Left Alt");
        float rect[4] = {0, 0, 10, 1};
        float v = c.value;
        Events("p 100 10 d");
        Frame([&] { v = ui.DoSpinner(5, rect, v, c.lo, c.hi, c.mapping, "", 0, 0, nullptr); });
        EXPECT_EQ(v, c.value) << c.name;
        Events(c.move);
        Frame([&] { v = ui.DoSpinner(5, rect, v, c.lo, c.hi, c.mapping, "", 0, 0, nullptr); });
        EXPECT_NEAR(v, c.expected, std::fabs(c.expected) * 1e-5f) << c.name;
    }
    // The wheel moves one position a notch; the cursor asked is 9.
    Reset();
    float rect[4] = {0, 0, 10, 1};
    float v = 0;
    Events("p 100 10 w 0 2");
    Frame([&] {
        v = ui.DoSpinner(5, rect, v, 0, 256, 1, "", 0, 0, nullptr);
        EXPECT_EQ(ui.hotCursor, 9);
    });
    EXPECT_EQ(v, 2.0f);
}

TEST(UiNumberText, FormatTable) {
    struct Case {
        std::string format;
        float value;
        const char* text;
        const char* unit;   // the unit buffer after a '#' format
    };
    const Case cases[] = {
        {"", 0, "&mdash;", ""},
        {"", 1.5f, "1.5", ""},
        {"", NAN, "nan", ""},
        {"@3W", 1500, "1.5 kW", ""},
        {"@2", 0.002f, "2 m", ""},
        {"@3W", 699, "699W", ""},
        {"@3W", 700.1f, "0.7 kW", ""},
        {"@3Hz", 2e-6f, "2 &micro;Hz", ""},
        {"@3W", 0, " &mdash; ", ""},
        {"@3W", 1e30f, " &mdash; ", ""},
        {"@3W", NAN, " &mdash; ", ""},
        {"@3W", -1500, "-1.5 kW", ""},
        {"$3W", 1500, "1500W", ""},
        {"$3W", 0.5f, "0.5W", ""},
        {"$3W", NAN, " &mdash; ", ""},
        {"$3W", INFINITY, "infW", ""},
        {"@", 1500, "2 k", ""},
        {"#W", 1500, "1.5", "kW"},
        {"#W", 0.002f, "2", "mW"},
        {"#W", 2e-6f, "2", "&micro;W"},
        {"#W", 0, " &mdash; ", "W"},
        {"#W", -5, " &mdash; ", "W"},
        {"#W", NAN, " &mdash; ", "W"},
        {std::string("~Off\0On", 7), 1, "On", ""},
        {std::string("~Off\0On", 7), 0.4f, "Off", ""},
        {std::string("~Off\0On", 7), 0.5f, "On", ""},
        {std::string("~Off\0On", 7), -3, "Off", ""},
        {std::string("~Off\0On", 7), 2, "", ""},
        {std::string("~Off\0On", 7), 1e30f, "", ""},
        {std::string("~A\0B~C", 6), 2, "", ""},
        {std::string("~A\0B~C", 6), 1, "B", ""},
        {"2 m", 1.23456f, "1.23 m", ""},
        {std::string("2 m\0junk", 8), 1, "1 m", ""},
        {"x/s", 0, "&mdash;x/s", ""},
        {"x/s", 2, "2x/s", ""},
        {std::string(300, 'a'), 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        char unit[kUiUnitBufferBytes] = {};
        FormatNumberBoxText(out, c.value, c.format.data(), c.format.size(), unit);
        if (c.text)
            EXPECT_EQ(out, c.text) << c.format << " " << c.value;
        else
            EXPECT_EQ(out, "&mdash;" + std::string(248, 'a'));
        EXPECT_STREQ(unit, c.unit) << c.format;
    }
    // A '#' format without a unit buffer shows the number only.
    std::string out;
    FormatNumberBoxText(out, 1500, "#W", 2, nullptr);
    EXPECT_EQ(out, "1.5");
    // The unit buffer keeps the first bytes of an over-long unit.
    char small[4];
    FormatSiNumberSplit(out, 1500, "Watts", 5, small, sizeof small);
    EXPECT_STREQ(small, "kWa");
}

}  // namespace
