// UiSystem's pointer behaviours: clickables, scroll bars, the slider, the drag handle and the
// number box, with the point test they share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/NumberFormat.h"

#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiCanvas.h"
#include "ui/UiSystem.h"

// Immediate-mode pointer widgets: a call takes the caller's rectangle and value, moves the
// rectangle to screen coordinates, tests the mouse, draws and returns the result. They share one
// hot item, one active item and one drag anchor. An item must be hot before a held button can make
// it active, and it then follows the mouse even outside its rectangle. Values are not kept here:
// the caller must pass the returned value back in, or a drag gets nowhere. The point test excludes
// the edges, so an empty or inverted rectangle holds no point.
bool UiPointInRect(const float rect[4], const float point[2]) {
    float cx = (rect[0] + rect[2]) * 0.5f, cy = (rect[1] + rect[3]) * 0.5f;
    float w = rect[2] - rect[0], h = rect[3] - rect[1];
    return std::fabs(point[0] - cx) < w * 0.5f && std::fabs(point[1] - cy) < h * 0.5f;
}

// Expects screen coordinates, so callers run ToScreenRect first. The clip test keeps a widget that
// is partly scrolled away from reacting where it is cut off.
bool UiSystem::MouseUsable(const float screenRect[4]) const {
    return mouseInside && UiPointInRect(screenRect, mousePosition) &&
           (!clipOn || UiPointInRect(clipRect, mousePosition));
}

// Callers come here with activeId 0, so a held item is not replaced. The item becomes active only
// if it is also the hot one, while the anchor is set either way. With anchor false a new press
// leaves dragFlag false, which is how DoScrollbar tells a press on its track from one on its knob.
void UiSystem::PressItem(uint32_t id, int32_t cursor, bool anchor) {
    if (!primaryHeld)
        return;
    uint32_t qualified = Qualify(id);
    // Id 0 names no item: taking it would leave the active id at "nothing".
    if (qualified != 0 && qualified == hotId) {
        activeId = qualified;
        dragFlag = false;
        activeCursor = cursor;
    }
    if (anchor) {
        dragAnchor[0] = mousePosition[0];
        dragAnchor[1] = mousePosition[1];
        dragFlag = true;
    }
}

bool UiSystem::DoClickable(uint32_t id, const float rect[4], bool selected, const char* text, int32_t alignment) {
    if (error != 0)
        return false;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    // Theme variant: 6 for an item without identity, otherwise 0 idle, 2 under the mouse and 4
    // active, plus 1 when selected. Selected and under the mouse gives 3.
    int32_t variant = 6;
    bool clicked = false;
    if (id != 0xFFFFFFFFu) {
        int32_t base = selected ? 1 : 0;
        variant = base;
        if (MouseUsable(r)) {
            SetHotItem(id, 0);
            if (activeId == 0) {
                variant = base + 2;
                PressItem(id, 0, false);
            }
        }
        // Id 0 is "no item": it is never pressed and never clicks, though nothing is hot or active.
        if (id != 0 && GetActiveItem() == id) {
            variant = base + 4;
            // The click comes on release, and only while the mouse is still over the button;
            // letting go elsewhere cancels it.
            if (GetHotItem() == id && !primaryHeld) {
                clicked = true;
                if (topFrame)
                    topFrame->result = id;
            }
        }
    }
    DrawWidget(variant, r, text, alignment);
    return clicked;
}

namespace {

const float kFineControl = 0.00390625f;     // 1/256 with Control
const float kFinerControl = 0.0000152587890625f;  // 1/65536 with Alt
const char kMdash[] = "&mdash;";

// The upper bound is applied last and wins when lo is above hi: Clamp(5, 8, 2) is 2. NaN passes
// straight through.
float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// The order matters when both keys are held: 1/65536 with altFirst, 1/256 without it.
float UiSystem::FineControl(bool altFirst) {
    if (altFirst) {
        if (SysIsKeyDown(kKey_Alt))
            return kFinerControl;
        if (SysIsKeyDown(kKey_Control))
            return kFineControl;
        return 1.0f;
    }
    if (SysIsKeyDown(kKey_Control))
        return kFineControl;
    if (SysIsKeyDown(kKey_Alt))
        return kFinerControl;
    return 1.0f;
}

// Scroll bars ---------------------------------------------------------------------------------------

float UiSystem::DoVScrollbar(uint32_t id, const float bar[4], float position, float halfExtent, float lo, float hi,
                             const float wheelRect[4], float step) {
    return DoScrollbar(true, id, bar, position, halfExtent, lo, hi, wheelRect, step);
}

float UiSystem::DoHScrollbar(uint32_t id, const float bar[4], float position, float halfExtent, float lo, float hi,
                             const float wheelRect[4], float step) {
    return DoScrollbar(false, id, bar, position, halfExtent, lo, hi, wheelRect, step);
}

// p is the centre of the visible window and k0 half its length, in units of lo..hi. The knob is
// moved in screen units and converted back at the end. With length 200, domain 0..100, k0 10 and p
// 30 the knob covers 40..80 and c is 60; a drag by 5 makes 65, which returns 32.5.
float UiSystem::DoScrollbar(bool vertical, uint32_t id, const float bar[4], float p, float k0, float lo, float hi,
                            const float wheelRect[4], float step) {
    if (error != 0)
        return 0.0f;
    float b[4] = {bar[0], bar[1], bar[2], bar[3]};
    ToScreenRect(b);
    const int axis = vertical ? 1 : 0;
    const float start = b[axis], length = b[axis + 2] - b[axis];
    const float range = hi - lo;
    int32_t variant = id == 0xFFFFFFFFu ? 6 : 0;
    const UiTextStyle& widget = widgetStyles[widgetStyleIndex];
    const UiTextStyle& textStyle = textStyles[textStyleIndex];
    // An empty domain or a bar without length has no knob: the given position stands.
    if (!(range != 0.0f) || !Finite(range) || !(length != 0.0f) || !Finite(length)) {
        if (canvas)
            Canvas()->FillRect(b, Mat4::TransformColor(currentTheme.Get(std::max(variant, 3), 0), widget.fillColor));
        return p;
    }
    float k = std::min(k0, range / 2.0f);
    float q = Clamp(p, lo + k, hi - k);
    float knob[4] = {b[0], b[1], b[2], b[3]};
    knob[axis] = (q - k - lo) * length / range + start;
    knob[axis + 2] = (q + k - lo) * length / range + start;
    const float c = (q - lo) * length / range;
    float moved = c;

    if (id != 0xFFFFFFFFu && mouseInside) {
        float w[4] = {wheelRect[0], wheelRect[1], wheelRect[2], wheelRect[3]};
        ToScreenRect(w);
        if (UiPointInRect(w, mousePosition) && (!clipOn || UiPointInRect(clipRect, mousePosition))) {
            // wheel[0] is scaled by the knob: at length 40 and step 0.125 one unit moves it by 5.
            // wheel[1] is added as it stands. Neither needs a press, just the mouse over
            // wheelRect.
            float e = (knob[axis + 2] - knob[axis]) * step * wheel[0][axis] + wheel[1][axis];
            if (e != 0.0f) {
                e *= FineControl(false);
                // The horizontal bar's wheel runs the other way.
                moved = vertical ? c + e : c - e;
            }
        }
        if (MouseUsable(b)) {
            SetHotItem(id, 0);
            if (activeId == 0) {
                variant = 2;
                bool onKnob = UiPointInRect(knob, mousePosition) &&
                              (!clipOn || UiPointInRect(clipRect, mousePosition));
                // A horizontal bar can be dragged from any point of it. A vertical one gets its
                // anchor only on the knob; a press on the track leaves dragFlag false and leads to
                // the paging branch below.
                PressItem(id, 0, !vertical || onKnob);
            }
        }
    }
    if (IsActive(id)) {
        variant = 4;
        if (!vertical || dragFlag) {
            // Only the movement since the last call counts, so pressing or releasing Control in
            // mid-drag changes the speed without making the knob jump.
            float d = mousePosition[axis] - dragAnchor[axis];
            dragAnchor[0] = mousePosition[0];
            dragAnchor[1] = mousePosition[1];
            dragFlag = true;
            if (d != 0.0f)
                d *= FineControl(false);
            moved += d;
        } else if (GetHotItem() == id && !primaryHeld) {
            // A press on the track pages once towards the mouse on release.
            float g = (knob[axis + 2] - knob[axis]) * step;
            if (knob[axis] > mousePosition[axis])
                moved -= g;
            if (knob[axis + 2] < mousePosition[axis])
                moved += g;
        }
    }
    float result = p;
    // An untouched bar returns p exactly, even when q had to be clamped for drawing. Converting
    // back each time would let rounding shift the value and report changes nobody made.
    if (moved != c) {
        float half = (knob[axis + 2] - knob[axis]) / 2.0f;
        float centre = Clamp(moved, half, length - half);
        knob[axis] = start + centre - half;
        knob[axis + 2] = start + centre + half;
        result = Clamp(centre * range / length + lo, lo + k0, hi - k0);
        if (result != p)
            SetResult(id);
    }
    if (canvas) {
        UiCanvas* target = Canvas();
        target->FillRect(b, Mat4::TransformColor(currentTheme.Get(std::max(variant, 3), 0), widget.fillColor));
        // The vertical knob goes one layer above its groove. The increment and decrement must stay
        // paired, or later draws land on the wrong layer.
        if (vertical)
            target->IncrementLayer();
        target->FillRect(knob, Mat4::TransformColor(currentTheme.Get(variant, 1), textStyle.textColor));
        if (vertical)
            target->DecrementLayer();
    }
    return result;
}

// Slider and drag handle ----------------------------------------------------------------------------

float UiSystem::DoSlider(uint32_t id, const float rect[4], float value, float lo, float hi) {
    if (error != 0)
        return 0.0f;
    float b[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(b);
    const float w = b[2] - b[0], q = (b[3] - b[1]) / 4.0f, cy = (b[1] + b[3]) / 2.0f;
    int32_t variant = 6;
    bool pressedNow = false;
    if (id != 0xFFFFFFFFu) {
        variant = 0;
        // The handle reaches q beyond its centre, so the hit area grows by q on both sides;
        // otherwise its outer half could not be grabbed at the ends.
        float hit[4] = {b[0] - q, b[1], b[2] + q, b[3]};
        if (MouseUsable(hit)) {
            SetHotItem(id, 0);
            if (activeId == 0) {
                variant = 2;
                PressItem(id, 0, true);
                pressedNow = IsActive(id);
            }
        }
    }
    const UiTextStyle& widget = widgetStyles[widgetStyleIndex];
    const UiTextStyle& textStyle = textStyles[textStyleIndex];
    if (canvas)
        Canvas()->DrawLine({b[0], cy}, {b[2], cy}, textStyle.textColor, false);
    // An empty domain or a slider without width has no handle position.
    if (!(hi - lo != 0.0f) || !Finite(hi - lo) || !(w != 0.0f) || !Finite(w))
        return value;
    // Not clamped: a value outside lo..hi puts the handle beyond the line until it is moved. Value
    // 25 of 0..100 at width 200 gives 50.
    const float m = (value - lo) * w / (hi - lo);
    float moved = m;
    if (IsActive(id)) {
        // On the call that takes the press the anchor equals the mouse position, so d is 0 and
        // just the jump below can move the handle.
        float d = mousePosition[0] - dragAnchor[0];
        dragAnchor[0] = mousePosition[0];
        dragAnchor[1] = mousePosition[1];
        dragFlag = true;
        if (d != 0.0f)
            d *= FineControl(false);
        variant = 4;
        moved = m + d;
        // A press on the groove away from the handle puts the handle there; a press on the
        // handle drags it from where it stands.
        if (pressedNow && std::fabs(mousePosition[0] - (b[0] + m)) > q)
            moved = mousePosition[0] - b[0];
    }
    float result = value, handle = m;
    if (moved != m) {
        handle = Clamp(moved, 0.0f, w);
        result = Clamp((hi - lo) * handle / w + lo, lo, hi);
        if (result != value)
            SetResult(id);
    }
    if (canvas && Finite(handle)) {
        UiCanvas* target = Canvas();
        Vec4 color = Mat4::TransformColor(currentTheme.Get(variant, 1), widget.textColor);
        float h = b[0] + handle;
        Vec2 corners[5] = {{h, b[1]}, {h + q, cy}, {h, b[3]}, {h - q, cy}, {h, b[1]}};
        for (int i = 0; i < 4; ++i)
            target->DrawLine(corners[i], corners[i + 1], color, false);
    }
    return result;
}

// Maps point linearly from valueRect to the screen rectangle, moves it there and maps it back.
// With a rectangle of 0..100 and values of -1..1, a point at 0 sits at 50; a drag by 10 gives 60
// and returns 0.2. Modes 3 to 6 can be grabbed anywhere in the rectangle, the others on the
// handle's square. Only modes 1 and 2 draw.
Vec2 UiSystem::DoDragHandle(uint32_t id, const float rect[4], const float valueRect[4], Vec2 point, float halfSize,
                            float limit, int32_t mode) {
    if (error != 0)
        return {0.0f, 0.0f};
    float b[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(b);
    const float bw = b[2] - b[0], bh = b[3] - b[1];
    const float vw = valueRect[2] - valueRect[0], vh = valueRect[3] - valueRect[1];
    // Without extent on either side there is no mapping between the point and the handle.
    if (!(bw != 0.0f) || !(bh != 0.0f) || !(vw != 0.0f) || !(vh != 0.0f) || !Finite(bw) || !Finite(bh) ||
        !Finite(vw) || !Finite(vh))
        return point;
    float hx = (point.x - valueRect[0]) * bw / vw + b[0];
    float hy = (point.y - valueRect[1]) * bh / vh + b[1];
    int32_t variant = 6;
    if (id != 0xFFFFFFFFu) {
        variant = 0;
        float handle[4] = {hx - halfSize, hy - halfSize, hx + halfSize, hy + halfSize};
        if (MouseUsable(mode >= 3 && mode <= 6 ? b : handle)) {
            SetHotItem(id, 0);
            if (activeId == 0) {
                variant = 2;
                PressItem(id, 0, true);
            }
        }
    }
    float nx = hx, ny = hy;
    if (IsActive(id)) {
        float dx = mousePosition[0] - dragAnchor[0], dy = mousePosition[1] - dragAnchor[1];
        dragAnchor[0] = mousePosition[0];
        dragAnchor[1] = mousePosition[1];
        dragFlag = true;
        variant = 4;
        nx = hx + dx;
        ny = hy + dy;
    }
    Vec2 result = point;
    if (nx != hx || ny != hy) {
        switch (mode) {
        case 3: break;
        case 4: nx = Clamp(nx, -limit, limit); break;
        case 5: ny = Clamp(ny, -limit, limit); break;
        case 6:
            nx = Clamp(nx, -limit, limit);
            ny = Clamp(ny, -limit, limit);
            break;
        default: {
            // Limits the length and keeps the direction: with limit 50, (60, 80) has length 100
            // and becomes (30, 40). A limit of 0 or less turns this off.
            float length = std::sqrt(nx * nx + ny * ny);
            if (limit > 0.0f && length >= limit) {
                nx = nx * limit / length;
                ny = ny * limit / length;
            }
            break;
        }
        }
        result = {(nx - b[0]) / bw * vw + valueRect[0], (ny - b[1]) / bh * vh + valueRect[1]};
        if (result.x != point.x || result.y != point.y)
            SetResult(id);
    }
    if (canvas && (mode == 1 || mode == 2)) {
        UiCanvas* target = Canvas();
        Vec4 color = Mat4::TransformColor(currentTheme.Get(variant, 1), widgetStyles[widgetStyleIndex].textColor);
        if (mode == 1) {
            float handle[4] = {nx - halfSize, ny - halfSize, nx + halfSize, ny + halfSize};
            target->FillRect(handle, color);
        } else {
            Vec2 from = {(b[0] + b[2]) / 2.0f, (b[1] + b[3]) / 2.0f};
            target->DrawLine(from, {nx, ny}, color, false);
            float dx = nx - from.x, dy = ny - from.y;
            float length = std::sqrt(dx * dx + dy * dy);
            // A head needs a direction: none when the handle sits on the centre.
            if (length > 0.0f && Finite(length)) {
                dx /= length;
                dy /= length;
                // The head is 2 * halfSize long and equally wide at its base. With halfSize 4, a
                // tip at (100, 50) pointing right has its other corners at (92, 46) and (92, 54).
                Vec2 base = {nx - 2.0f * halfSize * dx, ny - 2.0f * halfSize * dy};
                target->FillTriangle({nx, ny}, {base.x + halfSize * dy, base.y - halfSize * dx},
                                     {base.x - halfSize * dy, base.y + halfSize * dx}, color);
            }
        }
    }
    return result;
}

// Number texts --------------------------------------------------------------------------------------

namespace {

// "yzafpnum", NUL, "kMGTPEZY" by exponent + 8.
const char kSiPrefixes[] = "yzafpnum\0kMGTPEZY";

void AppendUpTo(std::string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length && text[i]; ++i)
        out.push_back(text[i]);
}

}  // namespace

// The added 0.0516334 lets a prefix start at about 700 of the smaller unit instead of 1000: 750
// gives a = 1.01 and shows as 0.75 k. digits shrinks as the number gets longer: for 15000 a is
// 1.44, so e and g are both 1 and 3 digits leave 2 decimals, 15.00 k. Without automatic there is
// no prefix, and g, rounded up, takes away up to 3 decimals.
void FormatSiNumber(std::string& out, float value, int32_t digits, const char* unit, size_t unitLength,
                    bool automatic) {
    out.clear();
    float a = std::log10(std::fabs(value)) / 3.0f + 0.0516334f;
    float e = 0.0f;
    float g = 0.0f;
    if (automatic) {
        e = std::floor(a);
        g = std::floor(3.0f * (a - e));
    } else {
        g = std::ceil(3.0f * Clamp(a, 0.0f, 1.0f));
    }
    // Zero, NaN and exponents beyond the prefixes show a dash: nothing to convert to an integer.
    if (value == 0.0f || !(e >= -7.0f && e <= 7.0f) || !(g >= 0.0f && g <= 3.0f)) {
        out = " &mdash; ";
        return;
    }
    int32_t exponent = int32_t(e);
    int32_t decimals = std::max(digits - int32_t(g), 0);
    out = FormatFloat(value * std::pow(10.0f, float(-3 * exponent)), 1, 9, decimals, "-");
    // The table holds a plain u for -2, so the micro sign is written as a reference. With exponent
    // 0 no blank is added and the unit follows the digits directly.
    if (exponent == -2) {
        out += " &micro;";
    } else if (exponent != 0) {
        out.push_back(' ');
        out.push_back(kSiPrefixes[exponent + 8]);
    }
    AppendUpTo(out, unit, unitLength);
}

// Scales like FormatSiNumber, but puts the number in out and prefix plus unit in unitBuffer, cut
// to fit with its NUL. Zero, negative values and NaN show the dash, and the unit is still written.
void FormatSiNumberSplit(std::string& out, float value, const char* unit, size_t unitLength, char* unitBuffer,
                         size_t unitBytes) {
    out.clear();
    std::string prefixed;
    float a = std::log10(value) / 3.0f + 0.0516334f;
    float e = std::floor(a);
    if (!(value > 0.0f) || !(e >= -7.0f && e <= 7.0f)) {
        out = " &mdash; ";
    } else {
        int32_t exponent = int32_t(e);
        int32_t integerDigits = std::min(std::max(int32_t(3.0f * (a - e)), 0), 2);
        out = FormatFloat(value * std::pow(10.0f, float(-3 * exponent)), 1, 9, 3 - integerDigits, "-");
        if (exponent == -2)
            prefixed = "&micro;";
        else if (exponent != 0)
            prefixed.push_back(kSiPrefixes[exponent + 8]);
    }
    AppendUpTo(prefixed, unit, unitLength);
    if (unitBuffer && unitBytes > 0) {
        size_t n = std::min(prefixed.size(), unitBytes - 1);
        std::memcpy(unitBuffer, prefixed.data(), n);
        unitBuffer[n] = 0;
    }
}

// Number box ----------------------------------------------------------------------------------------

namespace {

// Curve and Uncurve are inverses and must be changed together. Curve can give NaN or minus
// infinity, such as for log2 of 0, so DoSpinner tests its results with Finite before it moves
// anything.
float Curve(int32_t mapping, float x) {
    switch (mapping) {
    case kUiMapping_Square:
    case kUiMapping_SquareInteger: return std::sqrt(x);
    case kUiMapping_Logarithmic:
    case kUiMapping_LogZero:
    case kUiMapping_LogZeroInteger: return std::log2(x);
    default: return x;
    }
}

float Uncurve(int32_t mapping, float y) {
    switch (mapping) {
    case kUiMapping_Square:
    case kUiMapping_SquareInteger: return y * y;
    case kUiMapping_Logarithmic:
    case kUiMapping_LogZero:
    case kUiMapping_LogZeroInteger: return std::exp2(y);
    default: return y;
    }
}

// The number text: N(d), or the dash for 0 when dashZero.
void AppendNumber(std::string& out, float value, int32_t decimals, bool dashZero) {
    if (dashZero && value == 0.0f)
        out += kMdash;
    else
        out += FormatFloat(value, 1, 9, decimals, "-");
}

}  // namespace

// The first byte of format picks the style; with no format, 0 shows as a dash. formatLength must
// count the NULs between the entries of a ~ list. "@3V" with 15000 gives 15.00 kV, "2 ms" with 3
// gives 3.00 ms, and "~Off", NUL, "On" with 1 gives On. A unitBuffer needs kUiUnitBufferBytes
// bytes, as that size is passed on for it.
void FormatNumberBoxText(std::string& text, float value, const char* format, size_t formatLength,
                         char* unitBuffer) {
    text.clear();
    const char* f = format ? format : "";
    const size_t n = format ? formatLength : 0;
    char first = n > 0 ? f[0] : 0;
    if (n == 0) {
        AppendNumber(text, value, 6, true);
    } else if (first == '@' || first == '$') {
        int32_t digits = n > 1 && f[1] >= '0' && f[1] <= '9' ? f[1] - '0' : 0;
        size_t unit = n > 1 ? 2 : 1;
        FormatSiNumber(text, value, digits, f + unit, n - std::min(unit, n), first == '@');
    } else if (first == '#') {
        char local[kUiUnitBufferBytes];
        FormatSiNumberSplit(text, value, f + 1, n - 1, unitBuffer ? unitBuffer : local, kUiUnitBufferBytes);
    } else if (first == '~') {
        // Entries separated by NULs; the list ends at the next '~' or the format's end. An index past
        // the last entry shows nothing.
        size_t index = 0;
        // Rounds to the nearest index, with NaN and anything below 0.5 as entry 0. The upper test
        // keeps huge values from being converted to an integer.
        if (value >= 0.5f)
            index = value < 4096.0f ? size_t(std::floor(value + 0.5f)) : SIZE_MAX;
        size_t at = 1, entry = 0;
        while (at < n && f[at] != '~' && entry < index) {
            while (at < n && f[at] != 0 && f[at] != '~')
                ++at;
            if (at < n && f[at] == 0) {
                ++at;
                ++entry;
            } else {
                break;
            }
        }
        if (entry == index)
            for (; at < n && f[at] != 0 && f[at] != '~'; ++at)
                text.push_back(f[at]);
    } else if (first >= '0' && first <= '9') {
        AppendNumber(text, value, first - '0', false);
        AppendUpTo(text, f + 1, n - 1);
    } else {
        AppendNumber(text, value, 6, true);
        AppendUpTo(text, f, n);
    }
    if (text.size() > 255)
        text.resize(255);
}

// Works on a scale of 256 steps from lo to hi, bent by the mapping: in 0..100 the value 25 is at
// 64 when linear but at 128 with the square mapping, as sqrt(25) is half of sqrt(100). Wheel and
// vertical drag shift that position, which is then bent back into a value. The text is made last,
// so it shows the new value at once.
float UiSystem::DoSpinner(uint32_t id, const float rect[4], float value, float lo, float hi, int32_t mapping,
                          const char* format, size_t formatLength, int32_t alignment, char* unitBuffer) {
    if (error != 0)
        return 0.0f;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    const bool logZero = mapping == kUiMapping_LogZero || mapping == kUiMapping_LogZeroInteger;
    const float a = Curve(mapping, lo), e = Curve(mapping, hi);
    // Zero has no logarithm, so in the LogZero mappings it takes the lowest position.
    const float current = logZero && value == 0.0f ? a : Curve(mapping, value);
    const float position = e == a ? 0.0f : (current - a) * 256.0f / (e - a);
    float moved = position;
    int32_t variant = 6;
    if (id != 0xFFFFFFFFu) {
        variant = 0;
        if (MouseUsable(r)) {
            SetHotItem(id, 9);
            float t = wheel[1][1] * 0.25f + wheel[0][1];
            if (t != 0.0f)
                moved = position + t * FineControl(true);
            if (activeId == 0) {
                variant = 2;
                PressItem(id, 9, true);
            }
        }
    }
    if (IsActive(id)) {
        float d = mousePosition[1] - dragAnchor[1];
        dragAnchor[0] = mousePosition[0];
        dragAnchor[1] = mousePosition[1];
        dragFlag = true;
        if (d != 0.0f)
            d *= FineControl(true);
        variant = 4;
        moved += d;
    }
    // Curve ends at log2 of 0 or below, or a value off the curve, give no position to move from.
    if (moved != position && Finite(a) && Finite(e) && Finite(position) && Finite(moved)) {
        // Circular wraps around: -10 becomes 2038 mod 256 = 246. The added 2048 is eight full
        // turns and keeps the argument of fmod from going negative on ordinary moves.
        float t = mapping == kUiMapping_Circular ? std::fmod(moved + 2048.0f, 256.0f) : Clamp(moved, 0.0f, 256.0f);
        float u = logZero && t == 0.0f ? 0.0f : Uncurve(mapping, (e - a) * t / 256.0f + a);
        const float v = value;
        switch (mapping) {
        case kUiMapping_Linear:
        case kUiMapping_Square:
        case kUiMapping_Logarithmic:
        case kUiMapping_Circular: u = Clamp(u, lo, hi); break;
        case kUiMapping_LogZero: u = Clamp(u, 0.0f, hi); break;
        case kUiMapping_LinearInteger:
        case kUiMapping_SquareInteger:
        case kUiMapping_LogZeroInteger: {
            float bottom = mapping == kUiMapping_LogZeroInteger ? 0.0f : lo;
            // A move changes an integer by at least 1, however small it is. In 0..1000 the value
            // 10 is at 2.56; a move to 2.66 gives 10.39, which v + 1 lifts to 11. By rounding
            // alone it would fall back to 10, and since no fraction is kept between calls, a slow
            // drag would stick.
            if (t > position)
                u = std::round(std::min(std::round(std::max(u, v + 1.0f)), hi));
            else if (t < position)
                u = std::round(std::min(std::round(std::max(u, bottom)), v - 1.0f));
            break;
        }
        default: break;
        }
        if (u != v) {
            SetResult(id);
            value = u;
        }
    }

    FormatNumberBoxText(numberText, value, format, formatLength, unitBuffer);
    DrawWidget(variant, r, numberText.c_str(), alignment);
    return value;
}
