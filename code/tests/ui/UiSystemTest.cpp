// UiSystem, text styles and text layout on the recording device: frames, ids, input, keys,
// opacity, styled boxes, the theme, gamma encoding and the text block's layout.
#include "UiTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

#include "image/SrgbTransfer.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiSystem.h"
#include "ui/UiTextStyle.h"

namespace {

class UiSystemTest : public UiDeviceTest {
protected:
    void SetUp() override {
        UiDeviceTest::SetUp();
        canvasRef = new UiCanvas(device);
        canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(800, 600);
        ui.SetRefCount(int32_t(0x80000001u));
    }
    void TearDown() override {
        for (UiTextStyle& s : ui.textStyles)
            s.ClearFont();
        canvasRef.Reset();
        UiDeviceTest::TearDown();
    }
    uint32_t Vertices(int32_t layer = INT32_MIN) const {
        uint32_t n = 0;
        for (const UiBucket& b : Buckets(*canvas))
            if (layer == INT32_MIN || b.layer == layer)
                n += b.Count();
        return n;
    }
    void Event(int32_t type, int32_t key = 0, float x = 0, float y = 0) {
        WindowEvent e = {};
        e.type = type;
        e.key = key;
        e.x = x;
        e.y = y;
        ui.HandleEvent(e, 600);
    }

    UiSystem ui;
    SharedRef canvasRef;
    UiCanvas* canvas = nullptr;
};

TEST_F(UiSystemTest, ConstructorStylesAndTheme) {
    EXPECT_STREQ(ui.TypeName().Chars(), "UiSystem");
    EXPECT_EQ(ui.textStyles[0].size, 14.0f);
    EXPECT_EQ(ui.textStyles[1].size, 12.0f);
    EXPECT_EQ(ui.widgetStyles[0].fillColor.w, 0.8f);
    EXPECT_EQ(ui.widgetStyles[0].textColor.y, 0.9f);
    EXPECT_EQ(ui.uiScale, 20.0f);
    EXPECT_EQ(ui.keyRing.Capacity(), 4096u);
    // Selected boxes are four times brighter; hot text is desaturated by 1/6 and lifted by 0.3 x alpha.
    Vec4 fill = Mat4::TransformColor(ui.currentTheme.Get(1, 0), {0.1f, 0.2f, 0.3f, 0.5f});
    EXPECT_FLOAT_EQ(fill.x, 0.4f);
    EXPECT_FLOAT_EQ(fill.w, 0.5f);
    Vec4 text = Mat4::TransformColor(ui.currentTheme.Get(2, 1), {1, 0, 0, 0.5f});
    EXPECT_FLOAT_EQ(text.x, 1.0f - 2.0f / 6.0f + 0.15f);
    EXPECT_FLOAT_EQ(text.y, 1.0f / 6.0f + 0.15f);
    EXPECT_FLOAT_EQ(text.w, 0.5f);
    Vec4 grey = Mat4::TransformColor(ui.currentTheme.Get(6, 1), {0.5f, 0.5f, 0.5f, 1});
    EXPECT_FLOAT_EQ(grey.x, 0.6f);
    Vec4 same = Mat4::TransformColor(ui.currentTheme.Get(7, 1), {0.2f, 0.3f, 0.4f, 0.5f});
    EXPECT_EQ(same.y, 0.3f);
    UiTextStyle style;
    style.fillColor = {0.1f, 0.1f, 0.1f, 1};
    style.fillShadowColor = {0.1f, 0.1f, 0.1f, 1};
    UiTextStyle pressed = UiSystem::ApplyThemeToStyle(ui.currentTheme, 4, style);
    EXPECT_FLOAT_EQ(pressed.fillColor.x, 0.5f);
    EXPECT_EQ(pressed.fillShadowColor.x, 0.1f);
}

// The reference from the description of the encoding: a bit-level log2 and a polynomial exp2.
float ReferenceGamma(float x) {
    if (!(x > 0))
        return 0;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    float e = float(int32_t(bits >> 23) - 127);
    uint32_t mbits = (bits & 0x7FFFFF) | 0x3F800000;
    float m;
    std::memcpy(&m, &mbits, 4);
    m -= 1.0f;
    float log2 = e + ((0.3211f - 0.0821f * m) * (m * m) + (1.43872f - 0.67772f * m)) * m;
    float y = log2 / 2.2f;
    y = y < -127 ? -127 : y > 126 ? 126 : y;
    float n = std::nearbyint(y);
    float f = y - n;
    return std::ldexp((f * 0.69398f + 1.0f) + (f * f) * (f * 0.05199f + 0.241865f), int(n));
}

TEST(UiGamma, EncodingMatchesTheReferenceBitForBit) {
    const float samples[] = {1e-30f, 1e-6f, 0.001f, 0.0031f, 0.04f, 0.18f, 0.2f, 0.5f, 0.73f, 1.0f, 1.5f, 7.0f};
    for (float x : samples) {
        Vec4 c = GrDevice::GammaEncodeColor(nullptr, {x, x, x, 0.25f});
        EXPECT_EQ(c.x, ReferenceGamma(x)) << x;
        EXPECT_EQ(c.w, 0.25f);
    }
    for (uint32_t i = 1; i < 100000; i += 7) {
        float x = float(i) / 50000.0f;
        ASSERT_EQ(GrDevice::GammaEncodeColor(nullptr, {x, 0, 0, 1}).x, ReferenceGamma(x)) << x;
    }
    EXPECT_NEAR(GrDevice::GammaEncodeColor(nullptr, {0.5f, 0, 0, 1}).x, std::pow(0.5f, 1 / 2.2f), 2e-3f);
    Vec4 odd = GrDevice::GammaEncodeColor(nullptr, {-0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 2});
    EXPECT_EQ(odd.x, 0.0f);
    EXPECT_EQ(odd.y, 0.0f);
    EXPECT_EQ(odd.z, 0.0f);
    RecordingDevice srgb("GrDeviceGl3", kCaps_Shaders | kCaps_SrgbFramebuffer);
    srgb.SetRefCount(int32_t(0x80000001u));
    EXPECT_EQ(GrDevice::GammaEncodeColor(&srgb, {0.5f, 0.25f, 0.125f, 1}).y, 0.25f);
    GrDevice::SetMain(&srgb);
    EXPECT_EQ(GrDevice::GetMain(), &srgb);
    GrDevice::SetMain(nullptr);
}

TEST_F(UiSystemTest, FramesIdsAndOpacity) {
    ui.BeginFrame(canvas);
    float outer[4] = {5, 5, 35, 25}, inner[4] = {10, 10, 10, 10};
    ui.PushFrame(0x100, outer);
    ui.PushFrame(0x200, inner);
    EXPECT_EQ(ui.topFrame->size[0], 30.0f);
    EXPECT_EQ(ui.topFrame->size[1], 20.0f);
    EXPECT_EQ(ui.topFrame->offset[0], 15.0f);
    EXPECT_EQ(ui.topFrame->id, 0x300u);
    float r[4] = {1, 1, 2, 2};
    ui.ToScreenRect(r);
    EXPECT_EQ(r[0], 16 * 20.0f);
    // Ids: qualified by the frame; global ids as they are; a sibling's id reads 0.
    ui.SetHotItem(0x5, 3);
    EXPECT_EQ(ui.hotId, 0x305u);
    EXPECT_EQ(ui.GetHotItem(), 0x5u);
    ui.PopFrame();
    float sibling[4] = {0, 0, 1, 1};
    ui.PushFrame(0x400, sibling);
    EXPECT_EQ(ui.GetHotItem(), 0u);
    ui.SetHotItem(0xFFFF0000u, 0);
    EXPECT_EQ(ui.hotId, 0xFFFF0000u);
    EXPECT_EQ(ui.GetHotItem(), 0xFFFF0000u);
    ui.PopFrame();
    // Opacity: 0.5 pending inside a frame of 0.5 gives 0.25; popping leaves it pending.
    ui.pendingOpacity = 0.5f;
    float half[4] = {0, 0, 0, 0};
    ui.PushFrame(1, half);
    ui.pendingOpacity = 0.5f;
    ui.PushFrame(2, half);
    EXPECT_EQ(ui.topFrame->opacity, 0.25f);
    ui.pendingOpacity = 1.0f;
    float rect[4] = {0, 0, 1, 1};
    ui.FillRectGradient(rect, {1, 1, 1, 1}, {1, 1, 1, 1});
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].V16(0).a, Snorm(0.25f));
    ui.PopFrame();
    EXPECT_EQ(ui.pendingOpacity, 0.25f);
    ui.EndFrame();
    // The first frame of a zero rectangle keeps size 0.
    ui.BeginFrame(canvas);
    ui.PushFrame(1, half);
    EXPECT_EQ(ui.topFrame->size[0], 0.0f);
    ui.EndFrame();
}

TEST_F(UiSystemTest, StackErrorsSilenceTheFrame) {
    ui.BeginFrame(canvas);
    float r[4] = {0, 0, 1, 1};
    for (int i = 0; i < 17; ++i)
        ui.PushFrame(1, r);
    EXPECT_EQ(ui.error, kUiError_Overflow);
    ui.FillRectGradient(r, {1, 0, 0, 1}, {1, 0, 0, 1});
    EXPECT_EQ(Vertices(), 0u);
    ui.PopStyle();            // an underflow later in the frame does not replace the first error
    EXPECT_EQ(ui.error, kUiError_Overflow);
    ui.EndFrame();
    ui.BeginFrame(canvas);
    EXPECT_EQ(ui.error, 0);
    ui.FillRectGradient(r, {1, 0, 0, 1}, {1, 0, 0, 1});
    EXPECT_EQ(Vertices(), 6u);
    // Styles: sixteen pushes overflow but still copy; pops below 0 underflow.
    for (int i = 0; i < 15; ++i)
        ui.PushStyle().size = float(i);
    EXPECT_EQ(ui.error, 0);
    ui.PushStyle();
    EXPECT_EQ(ui.error, kUiError_Overflow);
    EXPECT_EQ(ui.textStyleIndex, 15u);
    EXPECT_EQ(ui.TextStyle().size, 13.0f);
    ui.EndFrame();
    ui.BeginFrame(canvas);
    for (int i = 0; i < 16; ++i)
        ui.PopStyle();
    EXPECT_EQ(ui.error, kUiError_Underflow);
    ui.EndFrame();
}

TEST_F(UiSystemTest, ButtonsFocusAndCursor) {
    // A press and release between two frames: held for exactly one frame.
    Event(kEvent_MouseMove, 0, 10, 100);
    EXPECT_EQ(ui.mousePosition[1], 500.0f);
    EXPECT_TRUE(ui.mouseMoved);
    Event(kEvent_ButtonDown, kKey_LeftButton);
    Event(kEvent_ButtonUp, kKey_LeftButton);
    ui.BeginFrame(canvas);
    EXPECT_TRUE(ui.primaryHeld);
    EXPECT_EQ(ui.primaryClicks, 1u);
    ui.EndFrame();
    EXPECT_FALSE(ui.mouseMoved);
    ui.BeginFrame(canvas);
    EXPECT_FALSE(ui.primaryHeld);
    ui.EndFrame();
    EXPECT_EQ(ui.primaryClicks, 0u);
    // Held over no item: active 0xFFFFFFFF; the focus goes at the next BeginFrame.
    ui.focusId = 77;
    Event(kEvent_DoubleClick, kKey_LeftButton);
    ui.BeginFrame(canvas);
    EXPECT_EQ(ui.focusId, 0u);
    EXPECT_EQ(ui.defocusedId, 77u);
    EXPECT_EQ(ui.primaryClicks, 2u);
    ui.SetHotItem(9, kCursor_Hand);
    ui.EndFrame();
    EXPECT_EQ(ui.activeId, 0xFFFFFFFFu);
    EXPECT_EQ(ui.hotCursor, kCursor_Hand);   // what EndFrame hands to SysSetCursor
    Event(kEvent_ButtonUp, kKey_LeftButton);
    ui.BeginFrame(canvas);
    ui.EndFrame();
    ui.BeginFrame(canvas);
    ui.EndFrame();
    EXPECT_EQ(ui.activeId, 0u);
    // Secondary button, leave, focus lost, wheel.
    Event(kEvent_ButtonDown, kKey_RightButton);
    EXPECT_TRUE(ui.secondaryHeld);
    Event(kEvent_MouseLeave);
    EXPECT_FALSE(ui.mouseInside);
    ui.focusId = 5;
    Event(kEvent_FocusLost);
    EXPECT_EQ(ui.defocusedId, 5u);
    EXPECT_EQ(ui.focusId, 0u);
    WindowEvent wheel = {};
    wheel.type = kEvent_Wheel;
    wheel.wheelY = 2;
    ui.HandleEvent(wheel, 600);
    ui.AddScroll(1, 0, true);
    EXPECT_EQ(ui.wheel[0][1], 2.0f);
    EXPECT_EQ(ui.wheel[3][0], -1.0f);
    ui.BeginFrame(canvas);
    ui.EndFrame();
    EXPECT_EQ(ui.wheel[0][1], 0.0f);
    // A claim on a lower layer does not take the hot role.
    ui.BeginFrame(canvas);
    ui.SetLayer(4);
    ui.SetHotItem(1, 0);
    ui.SetLayer(2);
    ui.SetHotItem(2, 0);
    EXPECT_EQ(ui.GetHotItem(), 1u);
    ui.SetLayer(4);
    ui.SetHotItem(3, 0);
    EXPECT_EQ(ui.GetHotItem(), 3u);
    ui.EndFrame();
}

// A click is judged where the button went down and up, also when the pointer moves on before
// slow frames have seen the release (the events of a whole frame arrive together). A press that
// frames have seen is followed by the pointer at once, so a drag away still cancels the click.
// Every click of a slow frame counts, in order, each where it was pressed: a frame sees one change
// of the button, the presses after it wait for the following frames.
TEST_F(UiSystemTest, ClicksStayWhereTheButtonChanged) {
    const float button[4] = {0, 0, 5, 5};   // UI units: pixels 0 to 100 at scale 20
    const struct {
        // m: move onto the button, a: move away, d: press, D: the press of a double click,
        // u: release, f: frame
        const char* steps;
        const char* clicks;   // the click count of each click the button reported, in order
    } rows[] = {
        {"mdfuff", "1"},                  // the plain click
        {"mdfuaff", "1"},                 // released, then away before the frame
        {"mduaff", "1"},                  // pressed and released within one frame, then away
        {"mdfufaf", "1"},                 // away between the frame still holding and the one that releases
        {"mdfafuff", ""},                 // dragged away while held: released elsewhere
        {"adfmuff", ""},                  // pressed beside it
        {"mdudufffff", "11"},             // two clicks within one frame
        {"mduDuffff", "12"},              // a double click within one frame
        {"mduDuduDuffffffffff", "1212"},  // two double clicks within one frame
        {"mdfuDfufff", "12"},             // the second press before a frame saw the first release
        {"mduaDuffff", "1"},              // the second press beside it
        {"mduaDumduffffff", "11"},        // beside it, then back on it, within one frame
    };
    for (const auto& row : rows) {
        std::string clicks;
        for (const char* c = row.steps; *c; ++c) {
            switch (*c) {
            case 'm': Event(kEvent_MouseMove, 0, 50, 550); break;
            case 'a': Event(kEvent_MouseMove, 0, 400, 300); break;
            case 'd': Event(kEvent_ButtonDown, kKey_LeftButton, 0, 0); break;
            case 'D': Event(kEvent_DoubleClick, kKey_LeftButton, 0, 0); break;
            case 'u': Event(kEvent_ButtonUp, kKey_LeftButton, 0, 0); break;
            default:
                ui.BeginFrame(canvas);
                if (ui.DoClickable(5, button, false, nullptr, 0))
                    clicks += std::to_string(ui.primaryClicks);
                ui.EndFrame();
                break;
            }
        }
        EXPECT_EQ(clicks, row.clicks) << row.steps;
        ui.BeginFrame(canvas);
        ui.EndFrame();
        EXPECT_FALSE(ui.primaryHeld) << row.steps << ": every change seen";
        const std::string steps = row.steps;
        const bool away = steps.find_last_of("am") == steps.rfind('a');
        EXPECT_EQ(ui.mousePosition[0], away ? 400.0f : 50.0f) << row.steps << ": the pointer where it went";
    }
}

// Clicks beyond what the wait holds merge, as all did before any waited: a flood between two
// frames leaves no backlog that frames work through for minutes, and the next click is a click.
TEST_F(UiSystemTest, AFloodOfClicksBetweenTwoFramesLeavesNoBacklog) {
    const float button[4] = {0, 0, 5, 5};
    Event(kEvent_MouseMove, 0, 50, 550);
    for (int i = 0; i < 1000; ++i) {
        Event(kEvent_ButtonDown, kKey_LeftButton);
        Event(kEvent_ButtonUp, kKey_LeftButton);
    }
    auto frame = [&] {
        ui.BeginFrame(canvas);
        const bool clicked = ui.DoClickable(5, button, false, nullptr, 0);
        ui.EndFrame();
        return clicked;
    };
    int clicks = 0;
    for (int i = 0; i < 200; ++i)
        clicks += frame() ? 1 : 0;
    EXPECT_GT(clicks, 1) << "the clicks that waited";
    EXPECT_LT(clicks, 100) << "the rest merged";
    EXPECT_FALSE(ui.primaryHeld);
    EXPECT_FALSE(frame()) << "nothing left to take";
    Event(kEvent_ButtonDown, kKey_LeftButton);
    Event(kEvent_ButtonUp, kKey_LeftButton);
    EXPECT_FALSE(frame());
    EXPECT_TRUE(frame()) << "the next click";
}

TEST_F(UiSystemTest, KeysQueueOnlyWhilePolled) {
    ui.BeginFrame(canvas);
    EXPECT_FALSE(ui.QueueKey(true, 65));   // no text field polled in the previous frame
    EXPECT_EQ(ui.PopKey(), 0u);
    ui.EndFrame();
    EXPECT_TRUE(ui.QueueKey(true, 65 | kUiCharacterTag));
    EXPECT_FALSE(ui.QueueKey(false, 66));
    ui.BeginFrame(canvas);                 // polled last frame: the key stays
    EXPECT_EQ(ui.PopKey(), 65u | kUiCharacterTag);
    EXPECT_EQ(ui.PopKey(), 0u);
    ui.EndFrame();
    uint32_t queued = 0;
    while (ui.QueueKey(true, queued))
        queued++;
    EXPECT_EQ(queued, 1024u);
    ui.BeginFrame(canvas);                 // polled: kept
    EXPECT_EQ(ui.keyRing.BufferedCount(), 4096u);
    ui.EndFrame();
    ui.BeginFrame(canvas);                 // not polled in the previous frame: emptied
    EXPECT_EQ(ui.keyRing.BufferedCount(), 0u);
    ui.EndFrame();
}

TEST_F(UiSystemTest, StyledBoxLayersAndDecimalSplit) {
    UiFontmap* font = Font();
    ui.BeginFrame(canvas);
    ui.SetLayer(10);
    UiTextStyle style;
    style.SetFont(SharedRef(font));
    style.size = 20;
    style.fillShadowColor = {0, 0, 0, 0.5f};
    style.fillColor = {0.5f, 0.5f, 0.5f, 1};
    style.gradientColor = {0.1f, 0, 0, 0};
    style.outlineColor = {1, 1, 1, 1};
    ui.DrawStyledBox("12", 2, style, 100, 100, 200, 40, 2, kUiAlign_Center | kUiAlign_Middle);
    EXPECT_EQ(ui.GetLayer(), 10);
    EXPECT_EQ(Vertices(9), 6u);              // shadow
    EXPECT_EQ(Vertices(10), 6u);             // fill
    EXPECT_EQ(Vertices(11), 9u + 24u);       // outline (8 + point) and text with shadow
    for (const UiBucket& b : Buckets(*canvas))
        if (b.layer == 10) {
            EXPECT_EQ(b.V16(0).r, Snorm(0.4f));
            EXPECT_EQ(b.V16(2).r, Snorm(0.6f));
        }

    // Decimal alignment: the split point's glyphs left and right of the middle less half the
    // point's width in em.
    float point[4];
    font->MeasureBounds(".", 1, point);
    float v = 100.0f - (point[2] - point[0]) / 2.0f;
    const struct {
        const char* text;
        size_t leftGlyphs;
    } cases[] = {{"12.50", 2}, {"12ab", 2}, {"1a2b", 3}, {"AB", 2}, {"", 0}};
    for (const auto& c : cases) {
        SharedRef fresh(new UiCanvas(device));
        UiCanvas* local = fresh.As<UiCanvas>();
        local->SetViewport(800, 600);
        ui.canvas = local;
        UiTextStyle plain;
        plain.SetFont(SharedRef(font));
        plain.size = 20;
        plain.textShadowColor = {0, 0, 0, 0};
        bool noPoint = std::string(c.text).find('.') == std::string::npos;
        ui.DrawStyledBox(c.text, std::strlen(c.text), plain, 0, 0, 200, 40, 2, kUiAlign_Decimal | kUiAlign_Middle);
        EXPECT_EQ(local->GetLayer(), 0);
        uint32_t left = 0, right = 0;
        float splitX = noPoint ? 100.0f : v;
        for (const UiBucket& b : Buckets(*local))
            for (uint32_t i = 0; i < b.Count(); i += 6) {
                float x0 = 1e9f, x1 = -1e9f;
                for (uint32_t k = 0; k < 6; ++k) {
                    float x = local->ToWindow(b.V16(i + k).x / 32767.0f, 0).x;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
                if (x1 <= splitX + 1.5f)
                    left++;
                else if (x0 >= splitX - 1.5f)
                    right++;
            }
        EXPECT_EQ(left, 2 * c.leftGlyphs) << c.text;   // each glyph and its shadow
        EXPECT_EQ(left + right, 2 * std::strlen(c.text)) << c.text;
        ui.canvas = canvas;
    }
    ui.EndFrame();
}

TEST_F(UiSystemTest, DrawTextNeedsALoadedFontAndWidgetsTakeTheTheme) {
    ui.BeginFrame(canvas);
    float rect[4] = {1, 1, 10, 3};
    ui.DrawText(rect, "12", kUiAlign_Left);
    EXPECT_EQ(Vertices(), 0u);
    ui.TextStyle().SetFont(SharedRef(Font()));
    ui.DrawText(rect, "12", kUiAlign_Left | kUiAlign_Top);
    EXPECT_EQ(Vertices(1), 24u);
    canvas->buckets.Reset();
    float pixels[4] = {0, 0, 100, 20};
    ui.DrawWidget(1, pixels, nullptr, 0);     // selected: fill x 4
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].V16(0).g, Snorm(0.08f));
    EXPECT_EQ(buckets[0].V16(0).a, Snorm(0.8f));
    EXPECT_EQ(buckets[0].V16(0).r, Snorm(0.04f));
    ui.EndFrame();
}

// Layout -----------------------------------------------------------------------------------------

class UiTextLayoutTest : public UiDeviceTest {
protected:
    void Layout(const char* text, float width, float height, int32_t alignment, float size = 10.0f) {
        scratch.assign(text, text + std::strlen(text) + 1);
        layout.Tokenize(scratch.data());
        layout.MeasureWords(size, Font());
        layout.BreakLines(width, 0.2f * size);
        layout.PlaceHorizontally(width, 0.2f * size, alignment);
        layout.PlaceVertically(height, size, Font(), alignment);
    }
    std::vector<char> scratch;
    UiTextLayout layout;
};

TEST_F(UiTextLayoutTest, WordsLinesAndParagraphs) {
    Layout("12\n\n\n34", 1000, 100, kUiAlign_Left | kUiAlign_Top);
    ASSERT_EQ(layout.wordCount, 2u);
    EXPECT_EQ(layout.words[0].lineBreaks, 3u);
    ASSERT_EQ(layout.lineCount, 4u);
    EXPECT_TRUE(layout.lines[0].paragraphEnd);
    EXPECT_EQ(layout.lines[1].wordCount, 0u);
    EXPECT_EQ(layout.lines[2].wordCount, 0u);
    EXPECT_EQ(layout.words[1].line, 3u);
    EXPECT_EQ(layout.words[1].offset, 5u);
    EXPECT_STREQ(layout.words[0].text, "12");
    // Leading white space gives an empty first word carrying the line feed.
    Layout("\n12", 1000, 100, kUiAlign_Left);
    ASSERT_EQ(layout.wordCount, 2u);
    EXPECT_EQ(layout.words[0].length, 0u);
    EXPECT_EQ(layout.words[0].lineBreaks, 1u);
    // A word wider than the block: an empty first line, then the word.
    Layout("123456789", 5, 100, kUiAlign_Left);
    ASSERT_EQ(layout.lineCount, 2u);
    EXPECT_EQ(layout.lines[0].wordCount, 0u);
    EXPECT_EQ(layout.words[0].line, 1u);
}

TEST_F(UiTextLayoutTest, HorizontalAndVerticalPlacement) {
    float w12 = Font()->MeasureWidth("12") * 10.0f, w3 = Font()->MeasureWidth("3") * 10.0f;
    Layout("12 3", 100, 50, kUiAlign_Right | kUiAlign_Top);
    ASSERT_EQ(layout.lineCount, 1u);
    // The line ends one space before the right edge.
    EXPECT_FLOAT_EQ(layout.words[1].x + w3, 100.0f - 2.0f);
    float a = Font()->GetAscent() * 10.0f;
    EXPECT_FLOAT_EQ(layout.words[0].y, 50.0f - a);
    // Block: the last line of a paragraph keeps the plain space; a full line spreads.
    Layout("12 3 12\n12", 2 * w12 + w3 + 4.5f, 50, kUiAlign_Block | kUiAlign_Top);
    ASSERT_EQ(layout.lineCount, 2u);
    EXPECT_FLOAT_EQ(layout.words[1].x, w12 + 2.0f);
    Layout("12 3 12 3", w12 * 2 + w3 + 4.5f, 50, kUiAlign_Block);
    ASSERT_EQ(layout.lineCount, 2u);
    EXPECT_FLOAT_EQ(layout.words[2].x + w12, w12 * 2 + w3 + 4.5f);
    // One word in block alignment stays at 0.
    Layout("12", 100, 50, kUiAlign_Block);
    EXPECT_EQ(layout.words[0].x, 0.0f);
    // Alignment 0: glued, baselines at 0.
    Layout("12 3\n12", 100, 50, 0);
    EXPECT_EQ(layout.words[1].x, w12);
    EXPECT_EQ(layout.words[2].y, 0.0f);
    // Fill with one line steps by the line height, not NaN.
    Layout("12", 100, 50, kUiAlign_Fill);
    EXPECT_TRUE(std::isfinite(layout.words[0].y));
    EXPECT_FLOAT_EQ(layout.words[0].y, 50.0f - a);
    Layout("12\n3", 100, 50, kUiAlign_Middle);
    EXPECT_FLOAT_EQ(layout.words[0].y - layout.words[1].y, Font()->GetLineHeight() * 10.0f);
}

TEST_F(UiTextLayoutTest, HitsAndManyWords) {
    Layout("12 34\n56", 1000, 100, kUiAlign_Left | kUiAlign_Top);
    const UiTextWord& last = layout.words[2];
    // Below every line: the last line; above every line: 0.
    EXPECT_EQ(layout.HitTest(Font(), 10, last.x + last.width * 0.25f, -50), 6);
    EXPECT_EQ(layout.HitTest(Font(), 10, 0, 1000), 0);
    // Right of the first line's last word: the offset before the next line's first word.
    const UiTextWord& second = layout.words[1];
    EXPECT_EQ(layout.HitTest(Font(), 10, 900, second.y + 0.1f), 5);
    // Past the end of the last line: -1.
    EXPECT_EQ(layout.HitTest(Font(), 10, 900, last.y + 0.1f), -1);
    // Between the words: the space before the second.
    EXPECT_EQ(layout.HitTest(Font(), 10, second.x - 0.5f, second.y + 0.1f), 2);
    // More than 1024 words: nothing dropped, and the second layout of the same text allocates nothing.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "1 ";
    Layout(many.c_str(), 1, 100, kUiAlign_Left | kUiAlign_Top);
    EXPECT_EQ(layout.wordCount, 3000u);
    const UiTextWord* before = layout.words.data();
    Layout(many.c_str(), 1, 100, kUiAlign_Left | kUiAlign_Top);
    EXPECT_EQ(layout.words.data(), before);
    EXPECT_GT(layout.lineCount, 1024u);
}

TEST_F(UiSystemTest, TextBlockDrawsTheBoxThenEveryWord) {
    ui.BeginFrame(canvas);
    UiTextStyle& style = ui.PushStyle();
    style.SetFont(SharedRef(Font()));
    style.size = 10;
    style.fillColor = {0.2f, 0.2f, 0.2f, 1};
    float rect[4] = {0, 0, 10, 5};
    ui.DrawTextBlock(rect, "12 34\n56", kUiAlign_Left | kUiAlign_Top);
    EXPECT_EQ(Vertices(0), 6u);                    // the box
    EXPECT_EQ(Vertices(1), 2u * 6u * 6u);          // six glyphs, each with its shadow
    ui.PopStyle();
    ui.EndFrame();
}

TEST(UiTextStyle, DefaultsCopiesAndFonts) {
    UiTextStyle a;
    EXPECT_EQ(a.size, 12.0f);
    EXPECT_EQ(a.textColor.y, 0.78f);
    EXPECT_EQ(a.textShadowColor.w, 1.0f);
    EXPECT_FALSE(a.font);
    SharedRef font(UiFontmap::FindOrCreate(String("/x/f.png"), kResource_Find | kResource_Create));
    a.SetFont(SharedRef(font));
    EXPECT_EQ(font.Get()->RefCount(), 2);
    UiTextStyle b;
    b.InitCopy(a);
    EXPECT_EQ(font.Get()->RefCount(), 3);
    b.ClearFont();
    EXPECT_EQ(font.Get()->RefCount(), 2);
    b.Assign(a);
    b.Assign(b);
    EXPECT_EQ(font.Get()->RefCount(), 3);
    EXPECT_EQ(b.Font(), font.As<UiFontmap>());
}

}  // namespace
