// UiSystem: frames, styles, input roles, keys and the styled draws.
#include "ui/UiSystem.h"

#include <atomic>
#include <cstring>

#include "graphics/GrTexture.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"

namespace {

// Set stores with release order and Get loads with acquire order, so a thread that gets the
// pointer also sees the writes made before it was set.
std::atomic<UiSystem*> sInstance{nullptr};

// Scales colour and alpha alike, so fading by opacity dims all four components: {1, 0.5, 0, 1} at
// 0.5 becomes {0.5, 0.25, 0, 0.5}.
Vec4 Scale(const Vec4& c, float o) { return {c.x * o, c.y * o, c.z * o, c.w * o}; }

bool IsZero(const Vec4& c) { return c.x == 0.0f && c.y == 0.0f && c.z == 0.0f && c.w == 0.0f; }

// Multiplies the colour channels by k and keeps alpha, whose diagonal entry goes back to 1.
// Without that, a brighter variant would also turn more opaque.
Mat4 Diagonal(float k) {
    Mat4 m;
    m.SetScaledIdentity(k);
    m.At(3, 3) = 1.0f;
    return m;
}

Mat4 Desaturate(float w, float offset) {
    Mat4 m;
    m.SetScaledIdentity(1.0f);
    Mat4::ApplyColorMix(m, w, w, w, w, w, w);
    Mat4::ApplyColorOffset(m, {offset, offset, offset, 1.0f});
    return m;
}

const float kFullUv[4] = {0, 0, 1, 1};

}  // namespace

// Fills only the bottom slot of both style stacks, since a push assigns the slot above before
// handing it out. In the theme, second index 0 is the box's matrix and 1 the text's, as
// ApplyThemeToStyle reads them; pairs not named here keep what the theme's own construction gave
// them.
UiSystem::UiSystem() {
    textStyles[0].size = 14.0f;
    textStyles[0].textColor = {1.0f, 0.78f, 0.4f, 1.0f};
    textStyles[0].textShadowColor = {0, 0, 0, 1.0f};
    widgetStyles[0].size = 14.0f;
    widgetStyles[0].fillColor = {0.01f, 0.02f, 0.015f, 0.8f};
    widgetStyles[0].textColor = {0.05f, 0.9f, 0.3f, 0.8f};
    widgetStyles[0].textShadowColor = {0, 0, 0, 1.0f};
    Mat4 hotText = Desaturate(1.0f / 6.0f, 0.3f);
    currentTheme.Get(1, 0) = Diagonal(4.0f);
    currentTheme.Get(2, 1) = hotText;
    currentTheme.Get(3, 0) = Diagonal(4.0f);
    currentTheme.Get(3, 1) = hotText;
    currentTheme.Get(4, 0) = Diagonal(5.0f);
    currentTheme.Get(4, 1) = hotText;
    currentTheme.Get(5, 0) = Diagonal(5.0f);
    currentTheme.Get(5, 1) = hotText;
    currentTheme.Get(6, 1) = Desaturate(1.0f / 3.0f, 0.1f);
    keyRing.Init(kUiKeyRingBytes);
    std::memset(frames, 0, sizeof frames);
}

// The global pointer is cleared only while it still names this object, so destroying an older
// system doesn't unset a newer one.
UiSystem::~UiSystem() {
    if (sInstance.load() == this)
        sInstance.store(nullptr);
    canvas.Reset();
}

StringView UiSystem::TypeName() const { return "UiSystem"; }

// Walks the whole arrays rather than stopping at the current index, because PopWidgetStyle leaves
// the font of a popped slot in place.
void UiSystem::ClearFonts() {
    for (UiTextStyle& style : textStyles)
        style.ClearFont();
    for (UiTextStyle& style : widgetStyles)
        style.ClearFont();
}

UiSystem* UiSystem::Get() { return sInstance.load(std::memory_order_acquire); }

void UiSystem::Set(UiSystem* system) { sInstance.store(system, std::memory_order_release); }

UiCanvas* UiSystem::Canvas() const { return canvas.As<UiCanvas>(); }

// Frames --------------------------------------------------------------------------------------------

void UiSystem::PushFrame(uint32_t id, const float rect[4]) {
    // A full stack records the error and leaves the top frame and the pending opacity untouched.
    if (topFrame && topFrame == &frames[kUiStackDepth - 1]) {
        SetError(kUiError_Overflow);
        return;
    }
    UiFrame* parent = topFrame;
    UiFrame* frame = parent ? parent + 1 : &frames[0];
    // Ids add up down the stack, while Qualify joins with OR and Relative masks. The two agree as
    // long as a child uses bits its parent leaves clear: 0x20 inside 0x100 gives 0x120.
    frame->id = parent ? id + parent->id : id;
    frame->offset[0] = (parent ? parent->offset[0] : 0.0f) + rect[0];
    frame->offset[1] = (parent ? parent->offset[1] : 0.0f) + rect[1];
    float width = rect[2] - rect[0], height = rect[3] - rect[1];
    // A zero width or height means "as the parent": a rectangle from 10 to 10 in a 300 wide frame
    // gets width 300 but still moves the offset by 10. Without a parent it stays zero.
    frame->size[0] = width == 0.0f && parent ? parent->size[0] : width;
    frame->size[1] = height == 0.0f && parent ? parent->size[1] : height;
    frame->result = 0;
    // The pending opacity is used up by this frame: 0.5 inside a parent of 0.8 gives 0.4, and the
    // reset to 1 keeps draws inside from applying the 0.5 twice.
    frame->opacity = parent ? pendingOpacity * parent->opacity : pendingOpacity;
    pendingOpacity = 1.0f;
    topFrame = frame;
}

uint32_t UiSystem::PopFrame() {
    if (!topFrame)
        return 0;
    UiFrame* popped = topFrame;
    pendingOpacity = popped->opacity;
    UiFrame* parent = popped == &frames[0] ? nullptr : popped - 1;
    topFrame = parent;
    // A non-zero result climbs one level with the popped frame's id joined in, so the outer frame
    // can tell which child it came from. The caller gets the result without that id.
    if (popped->result != 0 && parent)
        parent->result = popped->result | popped->id;
    return popped->result;
}

// Changes the array in place and returns it, so callers pass a copy and can use the call as an
// argument. The offset is added before scaling: x 5 in a frame at 10 with scale 2 becomes 30.
float* UiSystem::ToScreenRect(float rect[4]) const {
    if (topFrame) {
        rect[0] += topFrame->offset[0];
        rect[1] += topFrame->offset[1];
        rect[2] += topFrame->offset[0];
        rect[3] += topFrame->offset[1];
    }
    for (int i = 0; i < 4; ++i)
        rect[i] *= uiScale;
    return rect;
}

// Styles --------------------------------------------------------------------------------------------

UiTextStyle& UiSystem::PushStyle() {
    // At full depth the index stays, and the top slot is overwritten with the one below, so the
    // caller still receives a usable reference next to the recorded error.
    if (textStyleIndex < kUiStackDepth - 1)
        textStyleIndex++;
    else
        SetError(kUiError_Overflow);
    textStyles[textStyleIndex].Assign(textStyles[textStyleIndex - 1]);
    return textStyles[textStyleIndex];
}

UiTextStyle& UiSystem::PushStyle(const UiTextStyle& style) {
    if (textStyleIndex < kUiStackDepth - 1)
        textStyleIndex++;
    else
        SetError(kUiError_Overflow);
    textStyles[textStyleIndex].Assign(style);
    return textStyles[textStyleIndex];
}

void UiSystem::PopStyle() {
    // Slot 0 is the base style and can't be popped, which also keeps the index from wrapping below
    // zero.
    if (textStyleIndex == 0) {
        SetError(kUiError_Underflow);
        return;
    }
    textStyles[textStyleIndex].ClearFont();
    textStyleIndex--;
}

UiTextStyle& UiSystem::PushWidgetStyle() {
    if (widgetStyleIndex < kUiStackDepth - 1)
        widgetStyleIndex++;
    else
        SetError(kUiError_Overflow);
    widgetStyles[widgetStyleIndex].Assign(widgetStyles[widgetStyleIndex - 1]);
    return widgetStyles[widgetStyleIndex];
}

// Unlike PopStyle, this leaves the popped slot's font alone; ClearFonts reaches it there.
void UiSystem::PopWidgetStyle() {
    if (widgetStyleIndex == 0) {
        SetError(kUiError_Underflow);
        return;
    }
    widgetStyleIndex--;
}

// Layers and clipping -------------------------------------------------------------------------------

int32_t UiSystem::GetLayer() const { return canvas ? Canvas()->GetLayer() : 0; }

// The canvas is held only between BeginFrame and EndFrame. Outside them layer changes do nothing
// and GetLayer answers 0.
void UiSystem::SetLayer(int32_t layer) {
    if (canvas)
        Canvas()->SetLayer(layer);
}

void UiSystem::IncrementLayer() {
    if (canvas)
        Canvas()->IncrementLayer();
}

void UiSystem::DecrementLayer() {
    if (canvas)
        Canvas()->DecrementLayer();
}

void UiSystem::SetClipRect(const float rect[4]) {
    clipOn = true;
    // The same offset and scale as ToScreenRect, written to the member so the caller's rectangle
    // stays unchanged. It is recorded even when there is no canvas to receive the scissor.
    float ox = topFrame ? topFrame->offset[0] : 0.0f, oy = topFrame ? topFrame->offset[1] : 0.0f;
    clipRect[0] = (rect[0] + ox) * uiScale;
    clipRect[1] = (rect[1] + oy) * uiScale;
    clipRect[2] = (rect[2] + ox) * uiScale;
    clipRect[3] = (rect[3] + oy) * uiScale;
    if (canvas)
        Canvas()->SetScissor(clipRect);
}

void UiSystem::ClearClipRect() {
    clipOn = false;
    if (canvas)
        Canvas()->ClearScissor();
}

// Input roles and keys ------------------------------------------------------------------------------

uint32_t UiSystem::Qualify(uint32_t id) const {
    if (!topFrame || id == 0 || id >= kUiGlobalIds)
        return id;
    return id | topFrame->id;
}

uint32_t UiSystem::Relative(uint32_t stored) const {
    if (!topFrame || stored >= kUiGlobalIds)
        return stored;
    uint32_t frameId = topFrame->id;
    // Undoes Qualify for the current frame: stored 0x121 in frame 0x120 reads as 1. An id lacking
    // any of the frame's bits belongs elsewhere and reads as 0, no item.
    return (stored & frameId) == frameId ? stored & ~frameId : 0;
}

void UiSystem::SetHotItem(uint32_t id, int32_t cursor) {
    int32_t layer = GetLayer();
    // The highest layer wins, and on equal layers the later call does, matching what is drawn on
    // top. Testing hotId first lets the first claim of a frame through even on a negative layer,
    // as hotLayer starts at 0.
    if (hotId != 0 && layer < hotLayer)
        return;
    hotId = Qualify(id);
    hotLayer = layer;
    hotCursor = cursor;
}

bool UiSystem::QueueKey(bool enabled, uint32_t code) {
    // Four free bytes are required up front so that a code is stored whole or refused; half a code
    // would shift the reads after it.
    if (!keyCapture || !enabled || keyRing.FreeCount() < 4)
        return false;
    keyRing.Write(&code, 4);
    return true;
}

uint32_t UiSystem::PopKey() {
    // Asking for a key is what switches capture on. BeginFrame switches it off again and empties
    // the ring if nobody asked during the last frame, so a reader has to call this in each frame
    // to keep receiving keys. The answer 0 means no key.
    keyCapture = true;
    if (keyRing.BufferedCount() < 4)
        return 0;
    uint32_t code = 0;
    keyRing.Read(&code, 4);
    return code;
}

void UiSystem::AddWheel(float x, float y, bool invert) {
    wheel[0][0] += x;
    wheel[0][1] += y;
    // Rows 0 and 1 collect wheel and scroll as given, rows 2 and 3 the same with the inversion
    // applied. Movements add up until EndFrame clears them.
    wheel[2][0] += invert ? -x : x;
    wheel[2][1] += invert ? -y : y;
}

void UiSystem::AddScroll(float x, float y, bool invert) {
    wheel[1][0] += x;
    wheel[1][1] += y;
    wheel[3][0] += invert ? -x : x;
    wheel[3][1] += invert ? -y : y;
}

void UiSystem::MoveMouse(float x, float y) {
    if (x != mousePosition[0] || y != mousePosition[1])
        mouseMoved = true;
    mousePosition[0] = x;
    mousePosition[1] = y;
}

// Tells whether a press has to stay queued. After a press and release within one frame, held is
// true and latest false; a second press now would set latest again, and the release between the
// two would not be seen.
bool UiSystem::MustWait(const PointerEvent& event) const {
    if (event.type != kEvent_ButtonDown && event.type != kEvent_DoubleClick)
        return false;   // a release of a held button shows a frame later on its own
    bool held, latest, seen;
    if (event.key == kKey_LeftButton) {
        held = primaryHeld;
        latest = primaryLatest;
        seen = primarySeen;
    } else if (event.key == kKey_RightButton) {
        held = secondaryHeld;
        latest = secondaryLatest;
        seen = secondarySeen;
    } else {
        return false;
    }
    // A release waits behind the press the next frame shows, or the next frame shows a release
    // after one that saw the button held: a press now would make both frames see it held.
    return (held && !latest) || (!held && seen);
}

void UiSystem::ApplyPointer(const PointerEvent& event) {
    switch (event.type) {
    case kEvent_MouseMove:
        mouseInside = true;
        // Once a button has changed, later moves are parked, so the frame that sees the click
        // finds the pointer where the click happened and not where it went afterwards.
        if (holdMoves) {
            pendingPosition[0] = event.x;
            pendingPosition[1] = event.y;
            movePending = true;
        } else {
            MoveMouse(event.x, event.y);
        }
        break;
    case kEvent_ButtonDown:
    case kEvent_DoubleClick:
    case kEvent_ButtonUp: {
        bool down = event.type != kEvent_ButtonUp;
        uint32_t atLeast = event.type == kEvent_DoubleClick ? 2 : 1;
        // held is what the frame sees and latches a press, while latest is the button's real
        // state. A press and release before one frame leave held true and latest false; EndFrame
        // then copies latest over, and the release shows a frame later.
        bool* held = nullptr;
        bool* latest = nullptr;
        uint32_t* clicks = nullptr;
        if (event.key == kKey_LeftButton) {
            held = &primaryHeld;
            latest = &primaryLatest;
            clicks = &primaryClicks;
        } else if (event.key == kKey_RightButton) {
            held = &secondaryHeld;
            latest = &secondaryLatest;
            clicks = &secondaryClicks;
        } else {
            break;
        }
        // A second change in the same frame acts where the pointer is by then.
        if (movePending) {
            movePending = false;
            MoveMouse(pendingPosition[0], pendingPosition[1]);
        }
        holdMoves = true;
        *held = *held || down;
        *latest = down;
        // The count is only raised here: a plain press or a release after a double click leaves it
        // at 2. EndFrame resets it after a frame that saw the button up.
        if (*clicks < atLeast)
            *clicks = atLeast;
        break;
    }
    case kEvent_MouseLeave:
        mouseInside = false;
        break;
    default:
        break;
    }
}

void UiSystem::ReleaseHeldEvents(bool force) {
    // Stops at the first event that has to wait, even if later ones could go, because the order of
    // presses, moves and releases must hold. Force empties the queue regardless.
    while (heldCount > 0 && (force || !MustWait(heldEvents[heldFirst]))) {
        const PointerEvent event = heldEvents[heldFirst];
        heldFirst = (heldFirst + 1) % kHeldEventCount;
        --heldCount;
        ApplyPointer(event);
    }
}

void UiSystem::HandleEvent(const WindowEvent& event, float windowHeight) {
    switch (event.type) {
    case kEvent_MouseMove:
    case kEvent_ButtonDown:
    case kEvent_DoubleClick:
    case kEvent_ButtonUp:
    case kEvent_MouseLeave: {
        // Window y runs down from the top and the interface's y runs up, so y 20 in a window 720
        // high becomes 700.
        const PointerEvent pointer = {event.type, event.key, event.x, windowHeight - event.y};
        // Behind a waiting change: only where the pointer ends matters of a run of moves.
        PointerEvent& newest = heldEvents[(heldFirst + heldCount + kHeldEventCount - 1) % kHeldEventCount];
        // The count is tested as well because newest points at a stale slot when the queue is
        // empty.
        if (heldCount > 0 && pointer.type == kEvent_MouseMove && newest.type == kEvent_MouseMove) {
            newest = pointer;
            break;
        }
        if (heldCount == kHeldEventCount)
            ReleaseHeldEvents(true);   // clicks faster than any frames follow: they merge
        // An event may skip the queue only when the queue is empty; otherwise it would overtake
        // those waiting.
        if (heldCount == 0 && !MustWait(pointer)) {
            ApplyPointer(pointer);
            break;
        }
        heldEvents[(heldFirst + heldCount) % kHeldEventCount] = pointer;
        ++heldCount;
        break;
    }
    case kEvent_FocusLost:
        defocusedId = focusId;
        focusId = 0;
        break;
    case kEvent_Wheel:
        // The platform already applies the system's direction setting.
        AddWheel(event.wheelX, event.wheelY, false);
        break;
    default:
        break;
    }
}

// Frame bracket -------------------------------------------------------------------------------------

void UiSystem::BeginFrame(UiCanvas* frameCanvas) {
    canvas = frameCanvas;
    // Hot state is rebuilt from nothing in each frame by SetHotItem, so an item that is no longer
    // drawn loses it by itself.
    hotId = 0;
    hotLayer = 0;
    hotCursor = 0;
    topFrame = nullptr;
    error = 0;
    if (!keyCapture)
        keyRing.Reset();
    keyCapture = false;
    defocusedId = 0;
    // No active item while the button is held means the press is new: by the end of its first
    // frame activeId is non-zero. Focus is therefore dropped once per press, and defocusedId names
    // the loser for this frame.
    if (activeId == 0 && primaryHeld) {
        defocusedId = focusId;
        focusId = 0;
    }
    tooltip = String();
}

void UiSystem::EndFrame() {
    // Frames left open are closed here, so their results still reach their parents.
    while (topFrame)
        PopFrame();
    if (!primaryHeld) {
        activeId = 0;
        activeCursor = 0;
    } else if (activeId == 0) {
        // A press that no item took gets a reserved id. It keeps an item the pointer is later
        // dragged onto from finding activeId free, and BeginFrame from dropping focus again.
        activeId = 0xFFFFFFFFu;
    }
    if (!secondaryHeld)
        secondaryActiveId = 0;
    else if (secondaryActiveId == 0)
        secondaryActiveId = 0xFFFFFFFFu;
    // Tested before held takes over the latest state, so the click count survives into the frame
    // that shows the release.
    if (!primaryHeld)
        primaryClicks = 0;
    if (!secondaryHeld)
        secondaryClicks = 0;
    const bool changeAhead = primaryHeld != primaryLatest || secondaryHeld != secondaryLatest;
    // What this frame saw is saved before held is overwritten; MustWait needs it to tell whether
    // the coming frame is the one that shows a release.
    primarySeen = primaryHeld;
    secondarySeen = secondaryHeld;
    primaryHeld = primaryLatest;
    secondaryHeld = secondaryLatest;
    std::memset(wheel, 0, sizeof wheel);
    canvas.Reset();
    // The active item's cursor goes before the hot one, so a drag keeps its cursor while passing
    // over other items.
    SysSetCursor(activeCursor != 0 ? activeCursor : hotCursor);
    // Cleared before the parked move is applied below, so that move counts for the next frame.
    mouseMoved = false;
    // With a button change still to be shown, moves stay parked so that the next frame sees it at
    // the place where it happened.
    if (!changeAhead) {
        holdMoves = false;
        if (movePending) {
            movePending = false;
            MoveMouse(pendingPosition[0], pendingPosition[1]);
        }
    }
    // Has to come last: MustWait judges queued presses by the held, latest and seen flags as the
    // next frame will find them.
    ReleaseHeldEvents(false);
}

// Draws ---------------------------------------------------------------------------------------------

float UiSystem::EffectiveOpacity() const {
    float o = pendingOpacity * (topFrame ? topFrame->opacity : 1.0f);
    // Written as a negated comparison so that a NaN opacity also gives 0.
    if (!(o > 0.0f))
        return 0.0f;
    return o > 1.0f ? 1.0f : o;
}

void UiSystem::FillRectGradient(const float rect[4], const Vec4& bottom, const Vec4& top) {
    if (!CanDraw())
        return;
    // ToScreenRect writes into its argument, hence the copy of the caller's rectangle.
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    float o = EffectiveOpacity();
    Canvas()->FillRectGradient(ToScreenRect(r), Scale(bottom, o), Scale(top, o));
}

void UiSystem::DrawImage(const float rect[4], GrTexture* texture, const Vec4& bottom, const Vec4& top,
                         float border) {
    if (!CanDraw())
        return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    float o = EffectiveOpacity();
    if (border == 0.0f)
        Canvas()->DrawImage(r, Scale(bottom, o), Scale(top, o), texture, kFullUv);
    else
        Canvas()->DrawImageBorder(r, Scale(bottom, o), Scale(top, o), texture, kFullUv, border);
}

void UiSystem::DrawLine(const Vec2& p0, const Vec2& p1, const Vec4& color, bool arrow) {
    if (!CanDraw())
        return;
    float r[4] = {p0.x, p0.y, p1.x, p1.y};
    ToScreenRect(r);
    Canvas()->DrawLine({r[0], r[1]}, {r[2], r[3]}, Scale(color, EffectiveOpacity()), arrow);
}

void UiSystem::DrawRectOutline(const float rect[4], const Vec4& color) {
    if (!CanDraw())
        return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    Canvas()->DrawRectOutline(ToScreenRect(r), Scale(color, EffectiveOpacity()));
}

void UiSystem::DrawText(const float rect[4], const char* text, int32_t alignment) {
    if (!CanDraw() || !text)
        return;
    const UiTextStyle& style = textStyles[textStyleIndex];
    UiFontmap* font = style.Font();
    if (!font)
        return;
    // Text appears once the font has loaded; until then the call draws nothing, not even the
    // style's box.
    font->Load();
    if (font->State() != kState_LoadSuccess)
        return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    DrawStyledBox(text, std::strlen(text), style, r[0], r[1], r[2] - r[0], r[3] - r[1], 2.0f, alignment);
}

void UiSystem::DrawTextBlock(const float rect[4], const char* text, int32_t alignment) {
    if (!CanDraw() || !text)
        return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    const UiTextStyle& style = textStyles[textStyleIndex];
    UiFontmap* font = style.Font();
    if (!font)
        return;
    font->Load();
    if (font->State() != kState_LoadSuccess)
        return;
    size_t length = std::strlen(text);
    // The layout works on a terminated copy, which leaves the caller's text untouched.
    scratch.assign(text, text + length);
    scratch.push_back(0);
    float width = r[2] - r[0], height = r[3] - r[1];
    // The gap between words is a fifth of the text size, 2.8 for size 14. Line breaking and
    // horizontal placement must get the same gap, or lines would come out wider than they were
    // measured.
    float space = 0.2f * style.size;
    layout.Tokenize(scratch.data());
    layout.MeasureWords(style.size, font);
    layout.BreakLines(width, space);
    layout.PlaceHorizontally(width, space, alignment);
    layout.PlaceVertically(height, style.size, font, alignment);

    // The box is drawn once for the whole block with its text switched off, then the words with
    // fill, gradient and outline cleared; otherwise each word would bring its own box.
    UiTextStyle box(style);
    box.size = 0.0f;
    box.textColor = box.textShadowColor = {0, 0, 0, 0};
    DrawStyledBox(nullptr, 0, box, r[0], r[1], width, height, 2.0f, 0);
    UiTextStyle words(style);
    words.fillColor = words.gradientColor = words.outlineColor = {0, 0, 0, 0};
    for (uint32_t i = 0; i < layout.wordCount; ++i) {
        const UiTextWord& word = layout.words[i];
        DrawStyledBox(word.text, word.length, words, r[0] + word.x, r[1] + word.y, 0.0f, 0.0f, 2.0f, 0);
    }
}

UiTextStyle UiSystem::ApplyThemeToStyle(const UiColorTransforms& theme, int32_t variant, const UiTextStyle& style) {
    UiTextStyle out(style);
    // A variant outside 0 to 7 returns the style unchanged instead of indexing past the theme.
    // Shadow colours are left as they are for valid variants too.
    if (variant < 0 || variant > 7)
        return out;
    const Mat4& box = theme.Get(variant, 0);
    const Mat4& text = theme.Get(variant, 1);
    out.fillColor = Mat4::TransformColor(box, style.fillColor);
    out.gradientColor = Mat4::TransformColor(box, style.gradientColor);
    out.outlineColor = Mat4::TransformColor(box, style.outlineColor);
    out.textColor = Mat4::TransformColor(text, style.textColor);
    return out;
}

// The rectangle is taken as screen units already: unlike the other draws, this adds no frame
// offset or scale. A variant outside 0 to 7 selects the current text style in place of the themed
// widget style.
void UiSystem::DrawWidget(int32_t variant, const float rect[4], const char* text, int32_t alignment) {
    if (!CanDraw())
        return;
    UiTextStyle style = variant >= 0 && variant <= 7
                            ? ApplyThemeToStyle(currentTheme, variant, widgetStyles[widgetStyleIndex])
                            : UiTextStyle(textStyles[textStyleIndex]);
    DrawStyledBox(text, text ? std::strlen(text) : 0, style, rect[0], rect[1], rect[2] - rect[0],
                  rect[3] - rect[1], 2.0f, alignment);
}

void UiSystem::DrawBoxPart(const UiTextStyle& style, GrTexture* image, const float rect[4], const Vec4& bottom,
                           const Vec4& top) {
    UiCanvas* target = Canvas();
    if (image && style.border != 0.0f)
        target->DrawImageBorder(rect, bottom, top, image, kFullUv, style.border);
    else if (image)
        target->DrawImage(rect, bottom, top, image, kFullUv);
    else
        target->FillRectGradient(rect, bottom, top);
}

void UiSystem::DrawStyledBox(const char* text, size_t length, const UiTextStyle& style, float x, float y, float w,
                             float h, float padding, int32_t alignment) {
    if (!CanDraw())
        return;
    UiCanvas* target = Canvas();
    // Parts are stacked around the caller's layer: shadow one below, box on it, outline and text
    // one above. The last line restores it.
    int32_t layer = target->GetLayer();
    float o = EffectiveOpacity();
    GrTexture* image = style.LoadedImage();

    if (!IsZero(style.fillShadowColor)) {
        target->SetLayer(layer - 1);
        // With y running up, the shadow falls two units to the right and two down.
        float r[4] = {x + 2.0f, y - 2.0f, x + 2.0f + w, y - 2.0f + h};
        Vec4 shadow = Scale(style.fillShadowColor, o);
        if (image)
            DrawBoxPart(style, image, r, shadow, shadow);
        else
            target->FillRect(r, shadow);
    }
    const Vec4& f = style.fillColor;
    const Vec4& g = style.gradientColor;
    auto visible = [](float fc, float gc) { return (gc < 0 ? -gc : gc) + fc > 0.0f; };
    // The gradient is added at the top and subtracted at the bottom, so a channel shows if either
    // end exceeds zero: fill 0 with gradient 0.2 is visible, fill 0 with gradient 0 is not.
    if (visible(f.x, g.x) || visible(f.y, g.y) || visible(f.z, g.z) || visible(f.w, g.w)) {
        target->SetLayer(layer);
        float r[4] = {x, y, x + w, y + h};
        Vec4 bottom = Scale({f.x - g.x, f.y - g.y, f.z - g.z, f.w - g.w}, o);
        Vec4 top = Scale({f.x + g.x, f.y + g.y, f.z + g.z, f.w + g.w}, o);
        DrawBoxPart(style, image, r, bottom, top);
    }
    if (!IsZero(style.outlineColor)) {
        target->SetLayer(layer + 1);
        float r[4] = {x, y, x + w, y + h};
        target->DrawRectOutline(r, Scale(style.outlineColor, o));
    }

    UiFontmap* font = style.Font();
    // The font's state is checked but no load is started here; DrawText and DrawTextBlock ask for
    // it beforehand.
    if (text && style.size > 0.0f && font && font->State() == kState_LoadSuccess) {
        int32_t horizontal = alignment & 7, vertical = alignment & 0x38;
        // Decimal alignment sets the number's point at the middle of the box. "3.25" splits into
        // "3", right-aligned up to the middle, and ".25", left-aligned from there. Without a point
        // the split follows the last digit, so "12 kg" parts after "12"; text with no digit goes
        // whole into the left half.
        if (horizontal == kUiAlign_Decimal) {
            float v = w / 2.0f;
            int64_t split = -1;
            for (size_t i = 0; i < length && text[i]; ++i) {
                if (text[i] == '.') {
                    split = int64_t(i);
                    break;
                }
            }
            if (split >= 0) {
                float point[4];
                font->MeasureBounds(".", 1, point);
                // Half the point's width in em, as the layout has always done (not in pixels).
                v -= (point[2] - point[0]) / 2.0f;
            } else {
                for (size_t i = 0; i < length && text[i]; ++i)
                    if (text[i] >= '0' && text[i] <= '9')
                        split = int64_t(i) + 1;
            }
            UiTextStyle part(style);
            part.fillColor = part.gradientColor = part.outlineColor = {0, 0, 0, 0};
            // The outline may have left the layer one higher, and the nested calls below take the
            // current layer as their base.
            target->SetLayer(layer);
            if (split < 0) {
                DrawStyledBox(text, length, part, x, y, v, h, 0.0f, kUiAlign_Right | vertical);
            } else {
                size_t at = size_t(split);
                DrawStyledBox(text, at, part, x, y, v, h, 0.0f, kUiAlign_Right | vertical);
                DrawStyledBox(text + at, length - at, part, x + v, y, w - v, h, 0.0f, kUiAlign_Left | vertical);
            }
        } else {
            float b[4];
            target->MeasureText(font, text, length, b);
            // Inverted bounds mean there is nothing to draw.
            if (!(b[0] > b[2]) && !(b[1] > b[3])) {
                float s = style.size;
                float px = x, py = y;
                switch (horizontal) {
                // Bounds are in em and scaled by the size, and subtracting them aligns the visible
                // edge rather than the pen position. With x 100, padding 2, left bound 0.05 and
                // size 20, the pen starts at 101.
                case kUiAlign_Left: px = x + padding - b[0] * s; break;
                case kUiAlign_Right: px = x + w - padding - b[2] * s; break;
                case kUiAlign_Center: px = x + w / 2.0f - (b[0] + (b[2] - b[0]) / 2.0f) * s; break;
                default: break;
                }
                switch (vertical) {
                case kUiAlign_Top: py = y + h - padding - b[3] * s; break;
                case kUiAlign_Bottom: py = y + padding - b[1] * s; break;
                case kUiAlign_Middle: py = y + h / 2.0f - (b[1] + (b[3] - b[1]) / 2.0f) * s; break;
                default: break;
                }
                target->SetLayer(layer + 1);
                target->DrawShadowedText({px, py}, Scale(style.textColor, o), {px + 1.0f, py - 1.0f},
                                         Scale(style.textShadowColor, o), font, s, text, length);
            }
        }
    }
    target->SetLayer(layer);
}
