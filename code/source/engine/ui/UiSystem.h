// UiSystem: the immediate-mode UI context: frames, styles, layers, clipping, input roles, the key
// queue, and the draws of boxes, images, lines and text through the frame's canvas.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathTypes.h"
#include "core/RingBuffer.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "core/UiColorTransforms.h"
#include "ui/UiScrollState.h"
#include "ui/UiTextStyle.h"

struct WindowEvent;
class GrTexture;
class UiCanvas;

// One open frame: a translated, faded sub-rectangle with its own id space.
struct UiFrame {
    uint32_t id;
    uint32_t result;           // id of the item activated inside it, 0 none
    float offset[2];           // UI units from the window's corner
    float size[2];
    float opacity;
};

const uint32_t kUiStackDepth = 16;
const uint32_t kUiGlobalIds = 0xFFFF0000u;   // ids from here up are never qualified
const uint32_t kUiKeyRingBytes = 4096;
const uint32_t kUiCharacterTag = 0xC0DE0000u; // typed characters travel as code | tag

// Whether the point lies strictly inside the rectangle (x0, y0, x1, y1): points on an edge and
// every point of a zero-size rectangle are outside.
bool UiPointInRect(const float rect[4], const float point[2]);

// Mapping curves of the number box.
const int32_t kUiMapping_Linear = 1;
const int32_t kUiMapping_LinearInteger = 2;
const int32_t kUiMapping_Square = 3;
const int32_t kUiMapping_SquareInteger = 4;
const int32_t kUiMapping_Logarithmic = 5;
const int32_t kUiMapping_LogZero = 6;
const int32_t kUiMapping_LogZeroInteger = 7;
const int32_t kUiMapping_Circular = 8;
// Size of the unit buffer a '#' number box format writes into.
const size_t kUiUnitBufferBytes = 32;

// The value with an SI prefix: digits significant decimals in all (fewer as the integer part
// grows), a blank and the prefix letter (" &micro;" for micro), then the unit; fixed mode writes
// no prefix. " &mdash; " for 0 and for values beyond the prefixes.
void FormatSiNumber(std::string& out, float value, int32_t digits, const char* unit, size_t unitLength,
                    bool automatic);
// The number alone into out (1 to 3 decimals), the prefix and unit into unit buffer (at most
// unitBytes - 1 characters and a NUL); " &mdash; " and the bare unit for 0, negative and NaN values.
void FormatSiNumberSplit(std::string& out, float value, const char* unit, size_t unitLength, char* unitBuffer,
                         size_t unitBytes);

// The text a number box shows for the value by its format text (first character: none, '@' or
// '$' and a digit, '#', '~' and NUL-separated entries, a digit, or any other), at most 255
// characters; a '#' format writes the prefixed unit into unitBuffer (kUiUnitBufferBytes) if given.
void FormatNumberBoxText(std::string& out, float value, const char* format, size_t formatLength,
                         char* unitBuffer);

// Stack errors; the first of a frame stays and silences its drawing.
const int32_t kUiError_Overflow = 1;
const int32_t kUiError_Underflow = 2;

// What a text field asks of UiSystem::DoTextEdit beyond the buffer's bytes, and what it learns.
struct UiTextEditOptions {
    int32_t letterLimit = -1;       // most characters (a reference or a UTF-8 sequence is one); -1 none
    bool refuseUndrawable = false;  // characters the font has no glyph for are not inserted
    bool entered = false;           // out: Return was typed this frame
    bool escaped = false;           // out: Escape was typed this frame
};

class UiSystem : public SharedObj {
public:
    // Default styles (text and widget style 0 with the UI's colours), the built-in theme, an empty
    // frame stack, a 4096-byte key ring, UI scale 20.
    UiSystem();
    // Releases the tooltip, all style references, the key ring and the canvas.
    ~UiSystem() override;

    // "UiSystem".
    StringView TypeName() const override;

    // The one instance the program draws with (set by its creator), or null.
    static UiSystem* Get();
    static void Set(UiSystem* system);

    // Frames.
    void PushFrame(uint32_t id, const float rect[4]);
    uint32_t PopFrame();
    // rect (frame-relative UI units) into window pixels, in place; returns rect.
    float* ToScreenRect(float rect[4]) const;

    // Style stacks; Push returns the new top entry for editing.
    UiTextStyle& PushStyle();
    // A copy of style pushed, without first copying the entry below it.
    UiTextStyle& PushStyle(const UiTextStyle& style);
    void PopStyle();
    UiTextStyle& PushWidgetStyle();
    void PopWidgetStyle();
    UiTextStyle& TextStyle() { return textStyles[textStyleIndex]; }
    UiTextStyle& WidgetStyle() { return widgetStyles[widgetStyleIndex]; }
    // Drops the font of every text and widget style, so that no font outlives the file system
    // that served it.
    void ClearFonts();

    // Layers of the canvas (0 and no effect without a frame's canvas).
    int32_t GetLayer() const;
    void SetLayer(int32_t layer);
    void IncrementLayer();
    void DecrementLayer();

    // Clipping in frame-relative UI units.
    void SetClipRect(const float rect[4]);
    void ClearClipRect();

    // Input roles.
    void SetHotItem(uint32_t id, int32_t cursor);
    uint32_t GetHotItem() const { return Relative(hotId); }
    uint32_t GetActiveItem() const { return Relative(activeId); }
    uint32_t GetSecondaryActiveItem() const { return Relative(secondaryActiveId); }
    uint32_t GetFocusItem() const { return Relative(focusId); }
    // An id qualified by the current frame.
    uint32_t Qualify(uint32_t id) const;
    // A stored id relative to the current frame (0 when it belongs to no open frame of it).
    uint32_t Relative(uint32_t stored) const;
    void SetTooltip(const String& text) { tooltip = text; }

    // Keys: queued only while a text field polls them.
    bool QueueKey(bool enabled, uint32_t code);
    uint32_t PopKey();

    // Draws (frame-relative UI units, colours scaled by the effective opacity; nothing while the
    // frame has an error or no canvas).
    void FillRectGradient(const float rect[4], const Vec4& bottom, const Vec4& top);
    void DrawImage(const float rect[4], GrTexture* texture, const Vec4& bottom, const Vec4& top, float border);
    void DrawLine(const Vec2& p0, const Vec2& p1, const Vec4& color, bool arrow);
    void DrawRectOutline(const float rect[4], const Vec4& color);
    void DrawText(const float rect[4], const char* text, int32_t alignment);
    // Wrapped, aligned text with the top text style.
    void DrawTextBlock(const float rect[4], const char* text, int32_t alignment);
    // A themed widget box (rect in window pixels); variants 8 and up use the top text style.
    void DrawWidget(int32_t variant, const float rect[4], const char* text, int32_t alignment);
    // A copy of the style with box colours through the variant's box matrix, text through its text one.
    static UiTextStyle ApplyThemeToStyle(const UiColorTransforms& theme, int32_t variant, const UiTextStyle& style);
    // Shadow (layer - 1), fill, outline (layer + 1), then text with its shadow (layer + 1) in the
    // window-pixel box; the layer ends as it began.
    void DrawStyledBox(const char* text, size_t length, const UiTextStyle& style, float x, float y, float w,
                       float h, float padding, int32_t alignment);
    // The effective opacity: pending x top frame, within 0..1.
    float EffectiveOpacity() const;

    // Frame bracket.
    void BeginFrame(UiCanvas* frameCanvas);
    void EndFrame();

    // Wheel sums: (x, y) into pair 0 (AddWheel) or 1 (AddScroll), and negated when invert into 2 or 3.
    void AddWheel(float x, float y, bool invert);
    void AddScroll(float x, float y, bool invert);
    // The window's input: mouse moves, buttons, leave, focus loss and wheel (y is flipped by the
    // client height, so positions are bottom-left based); other events change nothing. A frame
    // sees at most one change of each button: a press that would hide a change no frame has seen
    // yet waits, with the pointer events after it, and EndFrame lets them in, in order, as the
    // frames see each change (so every click of a slow frame counts, each where it happened).
    void HandleEvent(const WindowEvent& event, float windowHeight);

    // Edits the caller's NUL-terminated text in place (room for maximum + 1 bytes): a press gives
    // the field the keyboard focus and places the caret; while focused it reads the queued keys
    // (typing, Backspace, Delete, arrows, line start and end, Ctrl+V pastes the clipboard) and
    // draws a caret. Characters from 128 up are stored as "&#code;" references; the caret never
    // splits one. Returns 1 when the text changed, -1 when committed (Enter, or the focus was
    // taken away this frame), else 0; the caret index is read and written back.
    // With options: a limit in letters as the player sees them besides the one in bytes, refusal
    // of characters the field's font cannot draw, and which of Return and Escape was typed.
    int32_t DoTextEdit(uint32_t id, const float rect[4], char* text, int32_t alignment, int32_t& caret,
                       int32_t maximum, bool keepFocus, UiTextEditOptions* options = nullptr);
    // Gives the item id of the current frame the keyboard focus (a text field reads the keys from
    // this frame on).
    void TakeFocus(uint32_t id) { focusId = Qualify(id); }
    // True while any item of any frame holds the keyboard focus.
    bool AnyFocus() const { return focusId != 0; }
    // Opens a list view of count one-unit lines in rect (a frame of id frameId), runs its bars
    // (a horizontal one when contentWidth exceeds the width) and navigation keys, computes the
    // visible lines and clips to them; true when Enter was typed while the view had the keyboard.
    bool BeginScrollView(UiScrollState& state, const float rect[4], int32_t count, float contentWidth,
                         uint32_t frameId);
    // A row of count icons (state's item size and gap) with a horizontal bar; without a system it
    // only lays out (first and last visible). True when Enter was typed (false without a system).
    static bool BeginIconRowView(UiSystem* ui, UiScrollState& state, const float rect[4], int32_t count);
    // A grid of count icons with a vertical bar; without a system it only lays out. Always false.
    static bool BeginIconGridView(UiSystem* ui, UiScrollState& state, const float rect[4], int32_t count);
    // Closes a view opened with a system: with takeFocus, a hovered item of the view takes the
    // keyboard. Returns the id of the item activated inside the view, 0 none.
    uint32_t EndScrollView(UiScrollState& state, bool takeFocus);

    // Behaviours: each is called once a frame per item; it hit-tests the mouse, claims the hot and
    // active roles, applies this frame's input to the value it is given, draws itself and returns
    // the new value. Rectangles are frame-relative UI units; id -1 (0xFFFFFFFF) is disabled.
    // While the frame has an error they return at once (false, 0 or (0, 0)) and draw nothing.

    // True in the frame the primary button is found released over the item it was pressed on
    // (never for id 0); draws the themed box with the text.
    bool DoClickable(uint32_t id, const float rect[4], bool selected, const char* text, int32_t alignment);
    // Scroll bars: position is the knob's centre in [lo, hi], halfExtent the knob's half size in
    // the same units; the wheel over wheelRect moves the knob by step knob lengths a notch
    // (Control finer by 256, else Alt by 65536). The vertical bar drags on its knob and pages on a
    // track click; the horizontal one follows the mouse from a press anywhere on it.
    float DoVScrollbar(uint32_t id, const float bar[4], float position, float halfExtent, float lo, float hi,
                       const float wheelRect[4], float step);
    float DoHScrollbar(uint32_t id, const float bar[4], float position, float halfExtent, float lo, float hi,
                       const float wheelRect[4], float step);
    // A horizontal slider over [lo, hi] dragged by its diamond handle (Control and Alt finer).
    float DoSlider(uint32_t id, const float rect[4], float value, float lo, float hi);
    // Moves a point of valueRect by dragging a square handle of half size halfSize pixels (modes
    // 0 to 2 hit the handle, 3 to 6 the whole rectangle; 4 to 6 clamp x, y or both to +-limit
    // pixels; 0 to 2 limit the length to limit); modes 1 and 2 draw a box or an arrow.
    Vec2 DoDragHandle(uint32_t id, const float rect[4], const float valueRect[4], Vec2 point, float halfSize,
                      float limit, int32_t mode);
    // A number box dragged vertically or wheeled along 256 steps of a mapping curve
    // (kUiMapping_*), showing the value through the format text (at most 255 characters).
    // unitBuffer (may be null, kUiUnitBufferBytes long) receives the prefixed unit of a '#' format.
    float DoSpinner(uint32_t id, const float rect[4], float value, float lo, float hi, int32_t mapping,
                    const char* format, size_t formatLength, int32_t alignment, char* unitBuffer);

    SharedRef canvas;
    int32_t error = 0;
    uint32_t hotId = 0;
    int32_t hotLayer = 0;
    uint32_t activeId = 0;
    uint32_t secondaryActiveId = 0;
    uint32_t focusId = 0;
    uint32_t defocusedId = 0;
    bool mouseInside = false;
    bool primaryHeld = false;
    bool primaryLatest = false;
    bool secondaryHeld = false;
    bool secondaryLatest = false;
    uint32_t primaryClicks = 0;
    uint32_t secondaryClicks = 0;
    float mousePosition[2] = {0, 0};
    float wheel[4][2] = {};
    float dragAnchor[2] = {0, 0};
    bool dragFlag = false;
    float pendingOpacity = 1.0f;
    bool clipOn = false;
    float clipRect[4] = {0, 0, 0, 0};
    bool keyCapture = false;
    RingBuffer keyRing;
    UiFrame frames[kUiStackDepth];
    UiFrame* topFrame = nullptr;
    UiTextStyle textStyles[kUiStackDepth];
    uint32_t textStyleIndex = 0;
    UiTextStyle widgetStyles[kUiStackDepth];
    uint32_t widgetStyleIndex = 0;
    float uiScale = 20.0f;
    UiColorTransforms currentTheme;
    int32_t hotCursor = 0;
    int32_t activeCursor = 0;
    String tooltip;
    bool mouseMoved = false;

private:
    void MoveMouse(float x, float y);

    // A pointer event as it arrived: type, button and position (UI pixels, y up).
    struct PointerEvent {
        int32_t type;
        int32_t key;
        float x, y;
    };
    static const uint32_t kHeldEventCount = 64;
    // Applies a move, button change or leave to the state the next frame reads.
    void ApplyPointer(const PointerEvent& event);
    // Whether applying the event now would hide a button change from the frames.
    bool MustWait(const PointerEvent& event) const;
    // Lets the waiting events in, in order, up to the first that must still wait (all with force).
    void ReleaseHeldEvents(bool force);
    // What the last frame read of each button's latch.
    bool primarySeen = false;
    bool secondarySeen = false;
    // Pointer events waiting for the frames (a ring, oldest at heldFirst; runs of moves kept as
    // their last); when full, all are let in at once, as before there was a wait.
    PointerEvent heldEvents[kHeldEventCount] = {};
    uint32_t heldFirst = 0;
    uint32_t heldCount = 0;

    // Pointer moves that arrive after a button change wait until the frames have seen the
    // change (a release shows a frame after the press it ends): a click is judged where the
    // button went down and up, not where the pointer went on to while slow frames were drawn.
    bool holdMoves = false;
    bool movePending = false;
    float pendingPosition[2] = {0, 0};

    UiCanvas* Canvas() const;
    bool CanDraw() const { return error == 0 && canvas; }
    void SetError(int32_t code) {
        if (error == 0)
            error = code;
    }
    void DrawBoxPart(const UiTextStyle& style, GrTexture* image, const float rect[4], const Vec4& bottom,
                     const Vec4& top);

    // Whether the mouse is inside the window, in the window-pixel rectangle and in the clip.
    bool MouseUsable(const float screenRect[4]) const;
    // The press part of the common hover rule: the item becomes active when the button is held
    // and it is the hot item; dragging items also take the drag anchor.
    void PressItem(uint32_t id, int32_t cursor, bool anchor);

    // Both scroll bars: the axis is y for the vertical bar, x for the horizontal one.
    float DoScrollbar(bool vertical, uint32_t id, const float bar[4], float position, float halfExtent, float lo,
                      float hi, const float wheelRect[4], float step);
    // The drag and wheel factor: 1, 1/256 with Control or 1/65536 with Alt (Alt read first when
    // altFirst).
    static float FineControl(bool altFirst);
    // Whether the item (not 0, not disabled) is the active one.
    bool IsActive(uint32_t id) const { return id != 0 && id != 0xFFFFFFFFu && GetActiveItem() == id; }
    void SetResult(uint32_t id) {
        if (topFrame)
            topFrame->result = id;
    }

    // The text edit's layout of text into the field R (window pixels) and its caret position.
    struct EditCaret {
        float x, y;
        int32_t line;      // -1 without words
    };
    void LayoutEdit(const char* text, size_t length, const float r[4], int32_t alignment);
    EditCaret PlaceCaret(size_t caret, const float r[4], int32_t alignment) const;
    // The caret index of a point relative to the field's corner, at most length.
    size_t EditHit(float x, float y, size_t length) const;
    // The view's navigation keys (list when grid is false).
    bool ReadViewKeys(UiScrollState& state, bool list);

    // Kept between text blocks so a steady frame allocates nothing.
    std::vector<char> scratch;
    std::string numberText;
    UiTextLayout layout;
};
