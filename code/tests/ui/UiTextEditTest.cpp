// The text edit and the scroll views driven frame by frame: focus, keys, the clipboard, the
// caret, navigation keys, visible items and their rectangles.
#include "UiBehaviourSupport.h"

#include <cstring>

namespace {

class UiTextEditTest : public UiBehaviourTest {
protected:
    // A field at (1, 1)-(11, 3): 200 x 40 pixels from (20, 20).
    int32_t Edit(uint32_t id = 7, bool keepFocus = false, int32_t alignment = kUiAlign_Left | kUiAlign_Top) {
        int32_t result = 0;
        Frame([&] {
            float rect[4] = {1, 1, 11, 3};
            result = ui.DoTextEdit(id, rect, buffer, alignment, caret, maximum, keepFocus);
        });
        return result;
    }
    // Focus by a click on the field's left end, then one frame so the field polls the keys.
    void Focus(bool keepFocus = false) {
        Events("m 1.1 2 d u");
        Edit(7, keepFocus);
        Edit(7, keepFocus);
        ASSERT_EQ(ui.focusId, 7u);
    }
    void Set(const char* text, int32_t max) {
        std::memset(buffer, 0, sizeof buffer);
        std::strcpy(buffer, text);
        maximum = max;
    }
    // The first caret line's two ends in window pixels (x, y0, y1), or false without one.
    bool CaretLine(float out[3]) const {
        for (const UiBucket& b : Buckets(*canvas)) {
            if (b.primitive != kUiPrimitive_Lines || b.Count() < 4)
                continue;
            out[0] = (float(b.V16(0).x) / 32767.0f + 1.0f) * 400.0f;
            out[1] = (float(b.V16(0).y) / 32767.0f + 1.0f) * 300.0f;
            out[2] = (float(b.V16(1).y) / 32767.0f + 1.0f) * 300.0f;
            return true;
        }
        return false;
    }

    char buffer[256] = {};
    int32_t caret = 0;
    int32_t maximum = 16;
};

TEST_F(UiTextEditTest, KeysTable) {
    UseMonoFont(20);
    struct Case {
        const char* name;
        const char* text;
        int32_t maximum;
        int32_t caret;        // placed after the focusing click
        const char* keys;
        const char* expected;
        int32_t expectedCaret;
        int32_t result;
    };
    const Case cases[] = {
        {"typing", "", 10, 0, "t abc", "abc", 3, 1},
        {"typing in the middle", "ad", 10, 1, "t bc", "abcd", 3, 1},
        {"backspace at 0", "ab", 10, 0, "c 8", "ab", 0, 0},
        {"delete at the end", "ab", 10, 2, "k 51", "ab", 2, 0},
        {"backspace and delete", "abcd", 10, 2, "c 8 k 51", "ad", 1, 1},
        {"full: nothing inserted", "abcd", 4, 4, "t e", "abcd", 4, 0},
        {"one byte left", "abcd", 5, 4, "t ef", "abcde", 5, 1},
        {"a reference that does not fit", "abcd", 10, 4, "c 9786", "abcd", 4, 0},
        {"a reference that fits", "abc", 10, 3, "c 9786", "abc&#9786;", 10, 1},
        {"128 to 255 as references", "", 10, 0, "c 228", "&#228;", 6, 1},
        {"backspace takes a whole reference", "a&#228;", 10, 7, "c 8", "a", 1, 1},
        {"delete takes a whole reference", "&#228;b", 10, 0, "k 51", "b", 0, 1},
        {"left and right step over a reference", "a&#228;b", 10, 1, "k 124 k 124 k 123", "a&#228;b", 7, 0},
        {"left over a UTF-8 sequence", "a\xC3\xA4", 10, 3, "k 123 c 8", "\xC3\xA4", 0, 1},
        {"a caret inside a reference moves to its start", "a&#228;", 10, 4, "c 8", "&#228;", 0, 1},
        {"a caret beyond the text", "ab", 10, 99, "c 8", "a", 1, 1},
        {"a lone surrogate is dropped", "", 10, 0, "c 55357 t a c 56832", "a", 1, 1},
        {"a typed pair is one character", "", 20, 0, "c 55357 c 56832", "&#128512;", 9, 1},
        {"other control codes are dropped", "x", 10, 1, "c 1 c 27 c 0 k 999", "x", 1, 0},
        {"enter commits", "x", 10, 1, "c 13", "x", 1, -1},
        {"enter then typing", "x", 10, 1, "c 10 t y", "xy", 2, 1},
        {"line start", "ab cd", 10, 4, "k 193", "ab cd", 0, 0},
        {"line end", "ab cd", 10, 1, "k 194", "ab cd", 5, 0},
    };
    for (const Case& c : cases) {
        Reset();
        UseMonoFont(20);
        Set(c.text, c.maximum);
        Focus(true);
        caret = c.caret;
        Events(c.keys);
        EXPECT_EQ(Edit(7, true), c.result) << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.name;
        EXPECT_EQ(caret, c.expectedCaret) << c.name;
    }
}

TEST_F(UiTextEditTest, FocusEnterAndPressOutside) {
    UseMonoFont(20);
    Set("ab", 10);
    // Unfocused: no caret, no keys read (they are dropped at the next frame).
    Edit();
    float line[3];
    EXPECT_FALSE(CaretLine(line));
    EXPECT_FALSE(ui.QueueKey(true, kUiCharacterTag | 'x'));
    // Enter without keep-focus: -1 and the focus goes.
    Focus(false);
    EXPECT_TRUE(CaretLine(line));
    Events("c 13");
    EXPECT_EQ(Edit(), -1);
    EXPECT_EQ(ui.focusId, 0u);
    // With keep-focus: -1 and the focus stays.
    Focus(true);
    Events("c 13");
    EXPECT_EQ(Edit(7, true), -1);
    EXPECT_EQ(ui.focusId, 7u);
    // A press outside the focused field: -1 in that same frame, then 0.
    Events("m 30 20 d");
    EXPECT_EQ(Edit(7, true), -1);
    EXPECT_EQ(ui.focusId, 0u);
    Events("u");
    EXPECT_EQ(Edit(7, true), 0);
    Edit(7, true);
    // Window focus lost: the field has no focus afterwards.
    Focus(true);
    Events("f");
    Edit(7, true);
    EXPECT_EQ(ui.focusId, 0u);
    // Id 0 never takes the focus nor reads keys; a disabled field neither.
    Reset();
    UseMonoFont(20);
    Set("ab", 10);
    for (uint32_t id : {0u, 0xFFFFFFFFu}) {
        Events("m 1.1 2 d u");
        Edit(id);
        Edit(id);
        Events("t zz");
        EXPECT_EQ(Edit(id), 0);
        EXPECT_STREQ(buffer, "ab");
        EXPECT_FALSE(CaretLine(line));
    }
}

TEST_F(UiTextEditTest, EmptyFieldCaretAndClick) {
    UiFontmap* font = UseMonoFont(20);
    const float a = font->GetAscent() * 20, d = font->GetDescent() * 20;
    struct Case {
        int32_t alignment;
        float x, y;   // the caret's baseline point relative to the field's corner
    };
    const Case cases[] = {
        {kUiAlign_Left | kUiAlign_Top, 0, 40 - a},
        {kUiAlign_Left | kUiAlign_Bottom, 0, -d},
        {kUiAlign_Right | kUiAlign_Middle, 200, (40 - a - d) / 2},
        {kUiAlign_Center | kUiAlign_Fill, 100, 40 - a},
    };
    for (const Case& c : cases) {
        Set("", 10);
        Events("m 1.1 2 d u");
        Edit(7, false, c.alignment);
        Edit(7, false, c.alignment);
        float line[3];
        ASSERT_TRUE(CaretLine(line)) << c.alignment;
        // Two pixels wide: the first line at x + 1; from the ascent down to the descent.
        EXPECT_NEAR(line[0], 20 + c.x + 1, 0.05f) << c.alignment;
        EXPECT_NEAR(line[1], 20 + c.y + a, 0.05f) << c.alignment;
        EXPECT_NEAR(line[2], 20 + c.y + d, 0.05f) << c.alignment;
    }
    // A click past the end of the text puts the caret at the end; at the start, at 0.
    Set("abc", 10);
    caret = 0;
    Events("m 10 2 d u");
    Edit();
    Edit();
    EXPECT_EQ(caret, 3);
    Events("m 1.15 2 d u");
    Edit();
    EXPECT_EQ(caret, 0);
}

// A field with options: its limit counts characters as the player sees them (a reference or a
// UTF-8 sequence is one), it refuses what its font cannot draw, and it tells Return and Escape
// apart from a press elsewhere; the buffer's bytes still bound the text.
TEST_F(UiTextEditTest, OptionsCountLettersRefuseUndrawableAndReportReturnAndEscape) {
    struct Case {
        const char* name;
        const char* text;
        int32_t letters;    // the option's limit
        int32_t maximum;    // the buffer's bytes
        const char* keys;
        const char* expected;
        bool entered, escaped;
    };
    const Case cases[] = {
        {"four umlauts in a name of eight letters", "", 8, 100, "c 228 c 246 c 252 c 223 t abcd", "&#228;&#246;&#252;&#223;abcd", false, false},
        {"the ninth letter is refused", "&#228;bcdefg", 8, 100, "t hi", "&#228;bcdefgh", false, false},
        {"a UTF-8 sequence is one letter", "\xC3\xA4" "b", 3, 100, "t cd", "\xC3\xA4" "bc", false, false},
        {"the buffer's bytes still bound the text", "abc", 8, 8, "c 228", "abc", false, false},
        {"a letter the font has no glyph for is refused", "a", 8, 100, "c 1046 c 20013 t b", "ab", false, false},
        {"the blank is always taken", "a", 8, 100, "c 32", "a ", false, false},
        {"return", "ab", 8, 100, "c 13", "ab", true, false},
        {"escape", "ab", 8, 100, "c 27", "ab", false, true},
    };
    for (const Case& c : cases) {
        Reset();
        UseMonoFont(20);
        Set(c.text, c.maximum);
        Focus(true);
        caret = 99;
        Events(c.keys);
        UiTextEditOptions options;
        options.letterLimit = c.letters;
        options.refuseUndrawable = true;
        Frame([&] {
            float rect[4] = {1, 1, 11, 3};
            ui.DoTextEdit(7, rect, buffer, kUiAlign_Left | kUiAlign_Top, caret, maximum, true, &options);
        });
        EXPECT_STREQ(buffer, c.expected) << c.name;
        EXPECT_EQ(options.entered, c.entered) << c.name;
        EXPECT_EQ(options.escaped, c.escaped) << c.name;
    }
    // Without options every character goes in (as a reference) and the limit counts bytes.
    Reset();
    UseMonoFont(20);
    Set("", 100);
    Focus(true);
    Events("c 1046");
    Edit(7, true);
    EXPECT_STREQ(buffer, "&#1046;");
}

// A caret on a light field takes the field's text colour; on a dark one it is white.
TEST_F(UiTextEditTest, CaretShowsOnALightField) {
    UseMonoFont(20);
    Set("ab", 10);
    for (bool light : {false, true}) {
        ui.textStyles[0].fillColor = light ? Vec4{0.9f, 0.95f, 1.0f, 1.0f} : Vec4{0.05f, 0.05f, 0.1f, 1.0f};
        ui.textStyles[0].textColor = {0.1f, 0.2f, 0.3f, 0.0f};
        Focus(true);
        bool found = false;
        for (const UiBucket& b : Buckets(*canvas)) {
            if (b.primitive != kUiPrimitive_Lines || b.Count() < 4)
                continue;
            found = true;
            const UiVertex16 v = b.V16(0);
            if (light) {
                EXPECT_LT(v.r, 32767 / 2) << "dark ink on the light field";
                EXPECT_GT(v.a, 32767 / 2) << "opaque whatever the text's alpha";
            } else {
                EXPECT_GT(v.r, 32767 / 2) << "white on the dark field";
            }
        }
        EXPECT_TRUE(found) << light;
    }
}

TEST_F(UiTextEditTest, UpAndDownMoveBetweenLines) {
    UseMonoFont(20);
    // Two words that do not fit one line of 200 pixels.
    Set("aaaaaaaaaa bbbbbbbbbb", 40);
    Focus();
    caret = 2;
    Events("k 125");
    Edit();
    EXPECT_GE(caret, 11);
    EXPECT_LE(caret, 14);
    Events("k 126");
    Edit();
    EXPECT_LE(caret, 3);
    // Up on the first line and down on the last change nothing.
    caret = 2;
    Events("k 126");
    Edit();
    EXPECT_EQ(caret, 2);
    caret = 15;
    Events("k 125");
    Edit();
    EXPECT_EQ(caret, 15);
}

TEST_F(UiTextEditTest, PasteFromTheClipboard) {
    UseMonoFont(20);
    Platform();
    struct Case {
        const char* name;
        const char* clipboard;
        int32_t maximum;
        const char* expected;
        int32_t result;
        bool focused;      // after the frame
    };
    const Case cases[] = {
        {"plain", "xyz", 20, "xyz", 1, true},
        {"two lines", "one\ntwo", 20, "onetwo", 1, false},
        {"ends with a line break", "one\n", 20, "one", -1, false},
        {"a pasted Ctrl+V does not paste again", "\x16", 20, "", 0, true},
        {"a pair beyond the basic plane is one reference", "\xF0\x9F\x98\x80", 20, "&#128512;", 1, true},
        {"characters 128 to 255", "\xC3\xA4", 20, "&#228;", 1, true},
        {"too long: cut at the maximum", "abcdefgh", 5, "abcde", 1, true},
        {"empty clipboard", "", 20, "", 0, true},
    };
    for (const Case& c : cases) {
        Reset();
        UseMonoFont(20);
        Set("", c.maximum);
        Focus();
        SysTestSetClipboardText(c.clipboard);
        Events("c 22");
        EXPECT_EQ(Edit(), c.result) << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.name;
        EXPECT_EQ(ui.focusId == 7u, c.focused) << c.name;
    }
}

// Scroll views --------------------------------------------------------------------------------------

class UiScrollViewTest : public UiBehaviourTest {
protected:
    // A list view at (0, 0)-(10, 4) of count lines, each a clickable with id line + 1.
    uint32_t List(UiScrollState& state, int32_t count, float contentWidth = 0, bool takeFocus = true,
                  bool* enter = nullptr) {
        uint32_t used = 0;
        Frame([&] {
            float rect[4] = {0, 0, 10, 4};
            bool e = ui.BeginScrollView(state, rect, count, contentWidth, 0x10000);
            if (enter)
                *enter = e;
            for (int32_t i = std::max(state.firstVisible, 0); i <= state.lastVisible && i < count; ++i) {
                float line[4];
                state.LineRect(i, line);
                ui.DoClickable(uint32_t(i + 1), line, i == state.selection, nullptr, 0);
            }
            used = ui.EndScrollView(state, takeFocus);
        });
        return used;
    }
};

TEST_F(UiScrollViewTest, TenLinesInFourUnits) {
    UiScrollState state = {};
    state.selection = 3;
    state.position = 1e36f;
    List(state, 10);
    EXPECT_EQ(state.halfExtent, 2.0f);
    EXPECT_EQ(state.position, 8.0f);
    // Line 0 fills the top unit; lines -1 to 4 are drawn at the edges.
    float line[4];
    state.LineRect(0, line);
    EXPECT_EQ(line[1], 3.0f);
    EXPECT_EQ(line[3], 4.0f);
    EXPECT_EQ(line[2] - line[0], 9.0f);
    EXPECT_EQ(state.firstVisible, -1);
    EXPECT_EQ(state.lastVisible, 4);
    // Hovering a line gives the view the keyboard; its next frame polls the keys.
    Events("m 2 3.5");
    List(state, 10);
    EXPECT_EQ(ui.GetFocusItem(), 0x10001u);
    List(state, 10);
    Events("k 125");
    List(state, 10);
    EXPECT_EQ(state.selection, 4);
    EXPECT_EQ(state.position, 7.0f);
    // The table of keys from selection 4 at position 7.
    struct Key {
        const char* keys;
        int32_t selection;
        float position;
        bool enter;
    };
    const Key keys[] = {
        {"k 126", 3, 7, false}, {"k 126 k 126 k 126", 0, 8, false}, {"k 126", 0, 8, false},
        {"k 121", 0, 6, false}, {"k 121 k 121 k 121", 0, 2, false}, {"k 116", 0, 4, false},
        {"k 193", 0, 8, false}, {"k 194", 0, 2, false}, {"c 13 t x k 51", 0, 2, true},
    };
    for (const Key& k : keys) {
        Events(k.keys);
        bool enter = false;
        List(state, 10, 0, true, &enter);
        EXPECT_EQ(state.selection, k.selection) << k.keys;
        EXPECT_EQ(state.position, k.position) << k.keys;
        EXPECT_EQ(enter, k.enter) << k.keys;
    }
    // A click on a line is the view's result.
    Events("m 2 1.5 d u");
    List(state, 10);
    EXPECT_EQ(List(state, 10), 9u);
}

TEST_F(UiScrollViewTest, NoSelectionReadsNoKeysAndEmptyViews) {
    UiScrollState state = {};
    state.selection = -1;
    state.position = 5;
    Events("m 2 2");
    List(state, 10);
    List(state, 10);
    EXPECT_FALSE(ui.keyCapture);
    EXPECT_FALSE(ui.QueueKey(true, 125));
    List(state, 10);
    EXPECT_EQ(state.position, 5.0f);
    // No lines: nothing becomes NaN, nothing is visible below 0.
    UiScrollState none = {};
    Events("w 0 3 d");
    List(none, 0);
    EXPECT_EQ(none.position, 0.0f);
    EXPECT_EQ(none.halfExtent, 0.0f);
    EXPECT_EQ(none.firstVisible, -1);
    EXPECT_EQ(none.lastVisible, 4);
}

TEST_F(UiScrollViewTest, WideContentAddsTheHorizontalBar) {
    UiScrollState state = {};
    state.position = 1e36f;
    List(state, 10, 30);
    // The vertical bar and the lines start one unit up; the clip starts there too.
    EXPECT_EQ(state.halfExtent, 1.5f);
    EXPECT_EQ(state.hHalfExtent, 4.5f);
    EXPECT_EQ(state.hPosition, 4.5f);
    EXPECT_EQ(ui.clipOn, false);
    Frame([&] {
        float rect[4] = {0, 0, 10, 4};
        ui.BeginScrollView(state, rect, 10, 30, 0x10000);
        EXPECT_EQ(ui.clipRect[1], 20.0f);
        EXPECT_EQ(ui.clipRect[2], 180.0f);
        ui.EndScrollView(state, false);
    });
    // Two tracks and two knobs.
    EXPECT_EQ(Variants().size(), 4u);
    float line[4];
    state.LineRect(0, line);
    EXPECT_EQ(line[3], 4.0f);
    // The horizontal wheel moves the content.
    Events("m 2 2 w 1 0");
    List(state, 10, 30);
    EXPECT_FLOAT_EQ(state.hPosition, 4.5f);
    Events("w -1 0");
    List(state, 10, 30);
    EXPECT_FLOAT_EQ(state.hPosition, 4.5f + 9 * 0.125f);
    state.LineRect(0, line);
    EXPECT_FLOAT_EQ(line[0], -9 * 0.125f);
}

TEST_F(UiScrollViewTest, IconRowAndGrid) {
    // 5 icons of 3 with gaps of 1 are 19 units wide; a 10-unit view has half-extent 5.
    UiScrollState row = {};
    row.itemSize = 3;
    row.itemGap = 1;
    float rect[4] = {0, 0, 10, 4};
    EXPECT_FALSE(UiSystem::BeginIconRowView(nullptr, row, rect, 5));
    EXPECT_EQ(row.hHalfExtent, 5.0f);
    EXPECT_EQ(row.hPosition, 5.0f);
    EXPECT_EQ(row.firstVisible, 0);
    EXPECT_EQ(row.lastVisible, 2);
    row.hPosition = 100;
    UiSystem::BeginIconRowView(nullptr, row, rect, 5);
    EXPECT_EQ(row.hPosition, 14.0f);
    EXPECT_EQ(row.firstVisible, 2);
    EXPECT_EQ(row.lastVisible, 5);
    // No icons: first -1, last the icons that would fit; icons without size show none.
    UiSystem::BeginIconRowView(nullptr, row, rect, 0);
    EXPECT_EQ(row.firstVisible, -1);
    EXPECT_EQ(row.lastVisible, 3);
    UiScrollState flat = {};
    UiSystem::BeginIconRowView(nullptr, flat, rect, 4);
    EXPECT_GT(flat.firstVisible, flat.lastVisible);
    EXPECT_FALSE(std::isnan(flat.hPosition));
    // With the system: the row's keys move the selection; page keys are read and do nothing.
    row.selection = 1;
    auto rowFrame = [&](bool* enter) {
        Frame([&] {
            bool e = UiSystem::BeginIconRowView(&ui, row, rect, 5);
            if (enter)
                *enter = e;
            float icon[4] = {0, 1, 3, 4};
            ui.DoClickable(1, icon, false, nullptr, 0);
            ui.EndScrollView(row, true);
        });
    };
    Events("m 1 2");
    rowFrame(nullptr);
    rowFrame(nullptr);
    Events("k 124 k 124 k 116 k 193");
    rowFrame(nullptr);
    EXPECT_EQ(row.selection, 3);
    EXPECT_EQ(row.hPosition, 5.0f);
    bool enter = false;
    Events("k 123 c 13");
    rowFrame(&enter);
    EXPECT_EQ(row.selection, 2);
    EXPECT_TRUE(enter);
    // The row draws its bar only when there is something to scroll: two icons fit the view, and
    // a bar would be a bare strip under them.
    for (int32_t count : {5, 2}) {
        Frame([&] {
            UiSystem::BeginIconRowView(&ui, row, rect, count);
            ui.EndScrollView(row, false);
        });
        size_t fills = 0;
        for (const UiBucket& b : Buckets(*canvas))
            fills += b.primitive != kUiPrimitive_Lines ? b.Count() : 0;
        EXPECT_EQ(fills > 0, count == 5) << count << " icons";
    }

    // A grid of 10 icons of 3 with gaps of 1 in a view 9 wide (8 for icons): 2 columns, 5 rows.
    UiScrollState grid = {};
    grid.itemSize = 3;
    grid.itemGap = 1;
    grid.position = 1e36f;
    float gridRect[4] = {0, 0, 9, 8};
    EXPECT_FALSE(UiSystem::BeginIconGridView(nullptr, grid, gridRect, 10));
    EXPECT_EQ(grid.halfExtent, 4.0f);
    EXPECT_EQ(grid.position, 15.0f);
    EXPECT_EQ(grid.firstVisible, 0);
    EXPECT_EQ(grid.lastVisible, 6);
    float item[4];
    ASSERT_TRUE(grid.GridItemRect(3, item));
    EXPECT_EQ(item[0], 4.0f);
    EXPECT_EQ(item[1], 1.0f);
    EXPECT_EQ(item[3], 4.0f);
    // No columns: no rectangle and no division.
    UiScrollState thin = {};
    thin.itemSize = 3;
    thin.itemGap = 1;
    float thinRect[4] = {0, 0, 1, 8};
    UiSystem::BeginIconGridView(nullptr, thin, thinRect, 10);
    EXPECT_FALSE(thin.GridItemRect(3, item));
    UiScrollState zero = {};
    UiSystem::BeginIconGridView(nullptr, zero, gridRect, 10);
    EXPECT_FALSE(zero.GridItemRect(0, item));
    EXPECT_GT(zero.firstVisible, zero.lastVisible - 1);
    // With the system the grid draws its bar and clips beside it.
    Frame([&] {
        UiSystem::BeginIconGridView(&ui, grid, gridRect, 10);
        EXPECT_EQ(ui.clipRect[2], 160.0f);
        ui.EndScrollView(grid, false);
    });
    EXPECT_EQ(Variants().size(), 2u);
}

}  // namespace
