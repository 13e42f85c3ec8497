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

}  // namespace
