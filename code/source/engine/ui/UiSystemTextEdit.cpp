// UiSystem's text edit and scroll views: a wrapped, caret-edited text field that reads the key
// queue and the clipboard, and the list, icon-row and icon-grid views with their bars and keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/NumberFormat.h"
#include "platform/SysClipboard.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"

namespace {

// Characters that came from the clipboard travel with their own tag, so that a pasted Ctrl+V code
// never pastes again.
const uint32_t kPastedTag = 0xC0DF0000u;

const uint32_t kCharBackspace = 8;
const uint32_t kCharPaste = 22;
// Key codes come without a tag in the upper 16 bits and characters with one, so key 51 and the
// character "3", whose code is also 51, stay apart.
const int32_t kKeyDelete = 51;
const int32_t kKeyLeft = 123;
const int32_t kKeyRight = 124;
const int32_t kKeyDown = 125;
const int32_t kKeyUp = 126;
const int32_t kKeyPageUp = 116;
const int32_t kKeyPageDown = 121;
const int32_t kKeyLineStart = 193;
const int32_t kKeyLineEnd = 194;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of the character at i: a "&#digits;" reference, a UTF-8 sequence, or one byte.
size_t UnitLength(const char* t, size_t n, size_t i) {
    // A reference needs one to ten digits and the semicolon: "&#233;" is 6 bytes long. Without
    // them the & counts as a single byte.
    if (t[i] == '&' && i + 1 < n && t[i + 1] == '#') {
        size_t j = i + 2;
        while (j < n && IsDigit(t[j]) && j - i < 12)
            ++j;
        if (j > i + 2 && j < n && t[j] == ';')
            return j - i + 1;
        return 1;
    }
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte tells how many bytes to expect, but only continuation bytes really present are
    // counted. The result is at least 1, so loops over the text keep moving on.
    size_t want = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 1;
    size_t k = 1;
    while (k < want && i + k < n && (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80)
        ++k;
    return k;
}

// The start of the character that holds byte index at (n for the end).
size_t UnitStart(const char* t, size_t n, size_t at) {
    // Walks from the start because a reference cannot be recognised from its middle. In "a&#233;b"
    // each index from 1 to 6 gives 1.
    size_t i = 0;
    while (i < n) {
        size_t len = UnitLength(t, n, i);
        if (i + len > at)
            return i;
        i += len;
    }
    return n;
}

// Finds the start of the last character before caret by the same forward walk, and gives 0 for
// caret 0. In "a&#233;b" caret 7 gives 1.
size_t PreviousUnit(const char* t, size_t n, size_t caret) {
    size_t prev = 0, i = 0;
    while (i < caret && i < n) {
        prev = i;
        i += UnitLength(t, n, i);
    }
    return prev;
}

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// at + count must not exceed n. The one extra byte moved is the terminating NUL.
void RemoveBytes(char* text, size_t& n, size_t at, size_t count) {
    std::memmove(text + at, text + at + count, n - at - count + 1);
    n -= count;
}

// The buffer must hold n + count + 1 bytes, since the NUL moves too. DoTextEdit inserts up to
// maximum bytes, so its text needs room for maximum + 1.
void InsertBytes(char* text, size_t& n, size_t at, const char* bytes, size_t count) {
    std::memmove(text + at + count, text + at, n - at + 1);
    std::memcpy(text + at, bytes, count);
    n += count;
}

// Characters of the text as the player sees them: a reference or a UTF-8 sequence is one.
size_t Letters(const char* t, size_t n) {
    size_t letters = 0;
    for (size_t i = 0; i < n; i += UnitLength(t, n, i))
        ++letters;
    return letters;
}

// True when one more character leaves the text within the field's letter limit.
bool RoomForLetter(const UiTextEditOptions* options, const char* t, size_t n) {
    return !options || options->letterLimit < 0 || Letters(t, n) < size_t(options->letterLimit);
}

// True when the field may take the character: a field that refuses what its font cannot draw
// takes only characters with a glyph (the blank always), so that no letter is stored unseen.
bool Drawable(const UiTextEditOptions* options, const UiFontmap* font, bool loaded, uint32_t c) {
    if (!options || !options->refuseUndrawable || !loaded || c == 32)
        return true;
    return font->table.FindGlyph(c) != nullptr;
}

}  // namespace

// Text edit ------------------------------------------------------------------------------------------

void UiSystem::LayoutEdit(const char* text, size_t length, const float r[4], int32_t alignment) {
    const UiTextStyle& style = textStyles[textStyleIndex];
    UiFontmap* font = style.Font();
    scratch.assign(text, text + length);
    scratch.push_back(0);
    // Nothing can be measured without a loaded font, so the layout is reset instead of keeping
    // words of an older text.
    if (!font || font->State() != kState_LoadSuccess) {
        layout.Reset();
        return;
    }
    float width = r[2] - r[0], height = r[3] - r[1], space = 0.2f * style.size;
    // Each step builds on the one before: words, their widths, lines, then x and y. space is a
    // fifth of the text size, 4 at size 20.
    layout.Tokenize(scratch.data());
    layout.MeasureWords(style.size, font);
    layout.BreakLines(width, space);
    layout.PlaceHorizontally(width, space, alignment);
    layout.PlaceVertically(height, style.size, font, alignment);
}

// Returns the baseline point relative to r, and the line. The word used is the last one starting
// at or before caret, which relies on words being in text order. With no such word the alignment
// decides and the line is -1, so that the vertical and line keys do nothing. For height 40, ascent
// 12 and descent -4 the baseline is 28 at the top, 16 in the middle and 4 at the bottom.
UiSystem::EditCaret UiSystem::PlaceCaret(size_t caret, const float r[4], int32_t alignment) const {
    const UiTextStyle& style = textStyles[textStyleIndex];
    UiFontmap* font = style.Font();
    const float s = style.size;
    const UiTextWord* word = nullptr;
    for (uint32_t i = 0; i < layout.wordCount; ++i) {
        if (layout.words[i].offset <= caret)
            word = &layout.words[i];
        else
            break;
    }
    if (word) {
        float x = word->x + (font ? font->GetCaretX(word->text, word->length, caret - word->offset) * s : 0.0f);
        return {x, word->y, int32_t(word->line)};
    }
    float width = r[2] - r[0], height = r[3] - r[1];
    float ascent = font ? font->GetAscent() * s : 0.0f, descent = font ? font->GetDescent() * s : 0.0f;
    float x = (alignment & 7) == kUiAlign_Right ? width : (alignment & 7) == kUiAlign_Center ? width / 2.0f : 0.0f;
    float y = height - ascent;
    if ((alignment & 0x38) == kUiAlign_Bottom)
        y = -descent;
    else if ((alignment & 0x38) == kUiAlign_Middle)
        y = (height - ascent - descent) / 2.0f;
    return {x, y, -1};
}

// x and y are relative to r. A miss, or an offset past the text, gives the end. Callers pass the
// result through UnitStart so that the caret does not end up inside a character.
size_t UiSystem::EditHit(float x, float y, size_t length) const {
    const UiTextStyle& style = textStyles[textStyleIndex];
    int64_t hit = layout.HitTest(style.Font(), style.size, x, y);
    if (hit < 0 || uint64_t(hit) > length)
        return length;
    return size_t(hit);
}

// Edits text in place and returns 1 for a change, -1 for a line end or lost focus, otherwise 0; of
// several keys in one call the last change or line end decides. caret is a byte offset, read on
// entry and written back. maximum counts bytes without the NUL, and 0 or less blocks insertion but
// not deletion. The layout comes first because hit test and caret read it, and the words are drawn
// last, after the edits.
int32_t UiSystem::DoTextEdit(uint32_t id, const float rect[4], char* text, int32_t alignment, int32_t& caret,
                             int32_t maximum, bool keepFocus, UiTextEditOptions* options) {
    if (error != 0 || !text)
        return 0;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    ToScreenRect(r);
    const UiTextStyle& style = textStyles[textStyleIndex];
    UiFontmap* font = style.Font();
    const bool loaded = font && font->State() == kState_LoadSuccess;
    const float s = style.size;
    const float ascent = loaded ? font->GetAscent() * s : 0.0f;
    const float descent = loaded ? font->GetDescent() * s : 0.0f;
    const float lineHeight = loaded ? font->GetLineHeight() * s : 0.0f;
    const size_t limit = maximum > 0 ? size_t(maximum) : 0;
    size_t n = std::strlen(text);
    // The caret comes from the caller: keep it inside the text and off the middle of a character.
    size_t at = caret <= 0 ? 0 : std::min(size_t(caret), n);
    at = UnitStart(text, n, at);

    LayoutEdit(text, n, r, alignment);
    const int32_t variant = id == 0xFFFFFFFFu ? 6 : 8;
    int32_t result = 0;
    if (id != 0xFFFFFFFFu && mouseInside && UiPointInRect(r, mousePosition) &&
        (!clipOn || UiPointInRect(clipRect, mousePosition))) {
        SetHotItem(id, 4);
        // Unlike PressItem, a press here also takes the focus. Once the field is active this
        // branch is skipped, so the caret is set by the press and does not follow a drag.
        if (activeId == 0 && primaryHeld) {
            uint32_t qualified = Qualify(id);
            if (qualified != 0 && qualified == hotId) {
                activeId = focusId = qualified;
                dragFlag = false;
                activeCursor = 4;
            }
            at = UnitStart(text, n, EditHit(mousePosition[0] - r[0], mousePosition[1] - r[1], n));
        }
    }

    // Id 0 names no field: it never holds the focus.
    if (id != 0 && id != 0xFFFFFFFFu && GetFocusItem() == id) {
        EditCaret place = PlaceCaret(at, r, alignment);
        uint32_t pendingHigh = 0;   // a pasted high surrogate waiting for its low half
        uint32_t code;
        while ((code = PopKey()) != 0) {
            bool changed = false;
            uint32_t tag = code & 0xFFFF0000u;
            if (tag == kUiCharacterTag || tag == kPastedTag) {
                uint32_t c = code & 0xFFFFu;
                if (pendingHigh != 0 && IsLowSurrogate(c)) {
                    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    c = 0x10000u + ((pendingHigh - 0xD800u) << 10) + (c - 0xDC00u);
                    pendingHigh = 0;
                } else {
                    pendingHigh = 0;   // a lone high surrogate is dropped
                    if (IsHighSurrogate(c)) {
                        pendingHigh = c;
                        continue;
                    }
                    if (IsLowSurrogate(c))
                        continue;
                }
                if (c == kCharBackspace) {
                    if (n > 0 && at > 0) {
                        size_t from = PreviousUnit(text, n, at);
                        RemoveBytes(text, n, from, at - from);
                        at = from;
                        changed = true;
                    }
                } else if (c == 10 || c == 11 || c == 13) {
                    // A pasted line end finishes the edit too, but only a typed one sets entered.
                    // The loop still reads the remaining keys, even when the focus has just been
                    // given up.
                    if (!keepFocus)
                        focusId = 0;
                    result = -1;
                    if (options && tag != kPastedTag)
                        options->entered = true;
                } else if (c == 27) {
                    if (options && tag != kPastedTag)
                        options->escaped = true;
                } else if (c == kCharPaste) {
                    if (tag == kPastedTag)
                        continue;
                    // Pasted text goes through the key queue, so it meets the same limits as typed
                    // characters. The tag also keeps a NUL unit from reading as 0, which would end
                    // the PopKey loop.
                    SysClipboardData* clip = nullptr;
                    SysOpenClipboard(clip, kClipboard_UnicodeText);
                    const uint8_t* bytes = SysClipboardBytes(clip);
                    uint32_t size = SysClipboardSize(clip);
                    if (bytes) {
                        // Two bytes make a unit, low byte first; an odd last byte is left out.
                        for (uint32_t i = 0; i + 1 < size; i += 2) {
                            uint32_t unit = uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8);
                            if (!QueueKey(true, kPastedTag | unit))
                                break;   // a full ring drops the rest
                        }
                    }
                    SysClipboardRelease(clip);
                } else if (c >= 32 && c < 128) {
                    if (n < limit && RoomForLetter(options, text, n) && Drawable(options, font, loaded, c)) {
                        char byte = char(c);
                        InsertBytes(text, n, at, &byte, 1);
                        at += 1;
                        changed = true;
                    }
                } else if (c >= 128) {
                    // Stored as a reference the font decodes; a single byte of 128 or more would read
                    // as the lead byte of a UTF-8 sequence.
                    char reference[16] = "&#";
                    // 233 is stored as "&#233;", six bytes that go in whole or not at all. The
                    // largest character, 1114111, needs ten, which fits in reference.
                    const char* digits = FormatUInt(c);
                    size_t len = 2 + std::strlen(digits);
                    std::memcpy(reference + 2, digits, len - 2);
                    reference[len++] = ';';
                    if (n + len <= limit && RoomForLetter(options, text, n) && Drawable(options, font, loaded, c)) {
                        InsertBytes(text, n, at, reference, len);
                        at += len;
                        changed = true;
                    }
                }
            } else {
                int32_t key = int32_t(code);
                pendingHigh = 0;
                if (key == kKeyDelete) {
                    if (n > 0 && at < n) {
                        RemoveBytes(text, n, at, UnitLength(text, n, at));
                        changed = true;
                    }
                } else if (key == kKeyLeft) {
                    if (at > 0)
                        at = PreviousUnit(text, n, at);
                } else if (key == kKeyRight) {
                    if (at < n)
                        at += UnitLength(text, n, at);
                } else if (key == kKeyDown) {
                    if (place.line >= 0 && uint32_t(place.line) + 1 < layout.lineCount) {
                        // Half the width of the character at the caret is added so that the hit
                        // falls inside a letter and not on the border between two. y grows
                        // upwards, so the next line lies at y - lineHeight.
                        float advance = loaded ? font->GetAdvance(static_cast<unsigned char>(text[at])) * s : 0.0f;
                        at = UnitStart(text, n, EditHit(place.x + advance / 2.0f, place.y - lineHeight, n));
                    }
                } else if (key == kKeyUp) {
                    if (place.line > 0 && uint32_t(place.line) < layout.lineCount &&
                        layout.lines[place.line - 1].wordCount > 0) {
                        float advance = loaded ? font->GetAdvance(static_cast<unsigned char>(text[at])) * s : 0.0f;
                        at = UnitStart(text, n, EditHit(place.x + advance / 2.0f, place.y + lineHeight, n));
                    }
                } else if (key == kKeyLineStart || key == kKeyLineEnd) {
                    if (place.line >= 0 && uint32_t(place.line) < layout.lineCount) {
                        const UiTextLine& line = layout.lines[place.line];
                        if (line.wordCount > 0) {
                            const UiTextWord& word =
                                layout.words[key == kKeyLineStart ? line.firstWord : line.firstWord + line.wordCount - 1];
                            at = key == kKeyLineStart ? word.offset : word.offset + word.length;
                        }
                    }
                }
            }
            if (changed) {
                // Done after each change, because later keys of the same call, such as Up or line
                // end, look at the lines. The continue branches above alter neither text nor caret
                // and can skip this.
                result = 1;
                LayoutEdit(text, n, r, alignment);
            }
            place = PlaceCaret(at, r, alignment);
        }
        // Asked again because a line end in the loop may have cleared the focus.
        if (canvas && GetFocusItem() == id) {
            // White shows on a dark field; on a light one the caret takes the text's own colour.
            Vec4 ink = {1, 1, 1, 1};
            const Vec4& fill = style.fillColor;
            // Brightness is a weighted sum of the three colours: a fill of (0.8, 0.8, 0.8) gives
            // 0.8 and counts as light. With an alpha of 0.5 or less the caret stays white.
            if (fill.w > 0.5f && fill.x * 0.3f + fill.y * 0.59f + fill.z * 0.11f > 0.5f)
                ink = {style.textColor.x, style.textColor.y, style.textColor.z, 1.0f};
            // Above the field's box and its text: the box's fill is drawn at the field's layer, its
            // outline and the words one above, and within a layer the canvas orders draws by
            // primitive and state, not by when they came.
            const int32_t layer = GetLayer();
            SetLayer(layer + 2);
            for (float k = 1.0f; k <= 2.0f; k += 1.0f)
                Canvas()->DrawLine({r[0] + place.x + k, r[1] + place.y + ascent},
                                   {r[0] + place.x + k, r[1] + place.y + descent}, ink, false);
            SetLayer(layer);
        }
        if (result != 0)
            SetResult(id);
    }
    // Losing the focus replaces an earlier result. It comes after SetResult, so by itself it shows
    // in the return value only.
    if (id != 0 && id != 0xFFFFFFFFu && defocusedId != 0 && Relative(defocusedId) == id)
        result = -1;

    for (uint32_t i = 0; i < layout.wordCount; ++i) {
        const UiTextWord& word = layout.words[i];
        float box[4] = {r[0] + word.x, r[1] + word.y, r[0] + word.x, r[1] + word.y};
        DrawWidget(variant, box, word.text, 0);
    }
    caret = int32_t(at);
    return result;
}

// Scroll views ---------------------------------------------------------------------------------------

namespace {

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// A visible index, or false when the value is not a number an index can hold.
bool ToIndex(float v, int32_t& out) {
    // Written so that NaN fails too, and so that the conversion stays within int32_t. It cuts
    // towards zero.
    if (!(v > -1e9f && v < 1e9f))
        return false;
    out = int32_t(v);
    return true;
}

}  // namespace

// Keys stay in the queue unless the selection is a valid index and some item has the focus; the
// unsigned comparison rejects -1 as well. Otherwise the queue is emptied, and true means that
// Enter was among the keys.
bool UiSystem::ReadViewKeys(UiScrollState& state, bool list) {
    bool enter = false;
    const int32_t count = state.count;
    if (!(uint32_t(state.selection) < uint32_t(count)) || GetFocusItem() == 0)
        return false;
    const float k = state.halfExtent;
    uint32_t code;
    while ((code = PopKey()) != 0) {
        if (code == (kUiCharacterTag | 13u)) {
            enter = true;
            continue;
        }
        int32_t key = int32_t(code);
        if (list) {
            if (key == kKeyDown) {
                if (state.selection < count - 1) {
                    state.selection++;
                    // position counts rows from the bottom, so row i covers count - i - 1 to count
                    // - i. With 10 rows, k 2 and position 8, rows 0 to 3 show; stepping to row 4
                    // finds 6 > 5 and moves position to 7.
                    if (state.position - k > float(count - state.selection - 1))
                        state.position -= 1.0f;
                }
            } else if (key == kKeyUp) {
                if (state.selection > 0) {
                    state.selection--;
                    if (float(count - state.selection) > state.position + k)
                        state.position += 1.0f;
                }
            } else if (key == kKeyPageUp) {
                // k is half the view, so a page key moves by half a view. The selection stays
                // where it is.
                state.position = std::min(state.position + k, float(count) - k);
            } else if (key == kKeyPageDown) {
                state.position = std::max(state.position - k, k);
            } else if (key == kKeyLineStart) {
                state.position = float(count) - k;
            } else if (key == kKeyLineEnd) {
                state.position = k;
            }
        } else {
            // The row's page keys and line start and end are read and do nothing.
            if (key == kKeyRight && state.selection < count - 1)
                state.selection++;
            else if (key == kKeyLeft && state.selection > 0)
                state.selection--;
        }
    }
    return enter;
}

// One unit of rect is one line, and also the thickness of a bar. The frame pushed and the clip
// rectangle set here are undone by EndScrollView, so the two calls belong together. Keys are read
// before the vertical bar runs, so the bar already shows the position they lead to.
bool UiSystem::BeginScrollView(UiScrollState& state, const float rect[4], int32_t count, float contentWidth,
                               uint32_t frameId) {
    const float zero[4] = {0, 0, 0, 0};
    PushFrame(frameId, zero);
    std::memcpy(state.rect, rect, sizeof state.rect);
    state.count = count;
    const float w = rect[2] - rect[0] - 1.0f;
    float h = rect[3] - rect[1], top = rect[1];
    if (contentWidth > w) {
        state.hHalfExtent = std::min(contentWidth, w) / 2.0f;
        state.hPosition = Clamp(state.hPosition, state.hHalfExtent, contentWidth - state.hHalfExtent);
        float bar[4] = {rect[0], rect[1], rect[0] + w, rect[1] + 1.0f};
        state.hPosition = DoHScrollbar(4094, bar, state.hPosition, state.hHalfExtent, 0.0f, contentWidth, rect, 0.125f);
        h -= 1.0f;
        top = rect[1] + 1.0f;
    } else {
        state.hPosition = state.hHalfExtent = 0.0f;
    }
    const float n = float(count);
    state.halfExtent = std::min(n, h) / 2.0f;
    state.position = Clamp(state.position, state.halfExtent, n - state.halfExtent);
    bool enter = ReadViewKeys(state, true);
    float bar[4] = {rect[0] + w, top, rect[0] + w + 1.0f, rect[3]};
    state.position = DoVScrollbar(4095, bar, state.position, state.halfExtent, 0.0f, n, rect, 0.125f);
    int32_t first = 0, last = 0;
    if (ToIndex(state.position + state.halfExtent + 1.0f, first) && ToIndex(h - (state.position + state.halfExtent), last)) {
        // With 10 rows, height 4, halfExtent 2 and position 8 this gives -1 and 4, one beyond the
        // visible rows 0 to 3 on either side. Loops over the range must therefore check against 0
        // and count.
        state.firstVisible = count - first;
        state.lastVisible = count + last;
    } else {
        state.firstVisible = 0;
        state.lastVisible = -1;
    }
    // Set after the bars have run: it leaves out their strips, and MouseUsable would refuse the
    // mouse there.
    float clip[4] = {rect[0], top, rect[0] + w, rect[3]};
    SetClipRect(clip);
    return enter;
}

// Without ui it just works out the scroll state and the visible range. Five icons of size 4 with
// gaps of 1 make m = 24; in a width of 10, hHalfExtent is 5 and hPosition runs from 5 to 19. At 5
// the range is 0 to 2, from 10 * 5 / 24 = 2.08.
bool UiSystem::BeginIconRowView(UiSystem* ui, UiScrollState& state, const float rect[4], int32_t count) {
    const float zero[4] = {0, 0, 0, 0};
    if (ui)
        ui->PushFrame(4096, zero);
    std::memcpy(state.rect, rect, sizeof state.rect);
    state.count = count;
    state.position = state.halfExtent = 0.0f;
    const float pitch = state.itemSize + state.itemGap;
    const float n = float(count);
    const float m = count > 0 ? (n - 1.0f) * state.itemGap + n * state.itemSize : 0.0f;
    const float width = rect[2] - rect[0];
    state.hHalfExtent = std::min(m, width) / 2.0f;
    state.hPosition = Clamp(state.hPosition, state.hHalfExtent, m - state.hHalfExtent);
    bool enter = false;
    if (ui) {
        enter = ui->ReadViewKeys(state, false);
        // A row that fits has nothing to scroll: its bar would be a bare strip, a knob as long as
        // the groove, under the icons.
        if (m > width) {
            float bar[4] = {rect[0], rect[1], rect[0] + width, rect[1] + 1.0f};
            state.hPosition = ui->DoHScrollbar(4095, bar, state.hPosition, state.hHalfExtent, 0.0f, m, rect, 0.125f);
        }
    }
    int32_t first = 0, last = -1;
    if (count <= 0) {
        // An empty row still reports places, from -1 up to the width in pitches: -1 to 2 for width
        // 10 and pitch 5.
        first = -1;
        if (!(pitch != 0.0f) || !ToIndex(std::ceil(width / pitch), last))
            last = 0;
    } else if (m != 0.0f && ToIndex((state.hPosition - state.hHalfExtent) * n / m, first) &&
               ToIndex((state.hPosition - state.hHalfExtent + width) * n / m, last)) {
        // the visible icons
    } else {
        first = 0;   // icons without extent show nothing
        last = -1;
    }
    state.firstVisible = first;
    state.lastVisible = last;
    if (!ui)
        return false;
    float clip[4] = {rect[0], rect[1] + 1.0f, rect[0] + width, rect[3]};
    ui->SetClipRect(clip);
    return enter;
}

namespace {

// Columns and rows of an icon grid; false without columns.
bool GridShape(const UiScrollState& state, float& pitch, int32_t& columns, int32_t& rows) {
    pitch = state.itemSize + state.itemGap;
    columns = rows = 0;
    if (!(pitch != 0.0f))
        return false;
    // Rounded up, so the last column may be cut off: 21 / 5 gives 5 columns. Rows round up too: 10
    // icons in 4 columns make 3.
    float c = std::ceil((state.rect[2] - state.rect[0] - 1.0f) / pitch);
    if (!(c >= 1.0f && c < 1e6f))
        return false;
    columns = int32_t(c);
    rows = state.count > 0 ? int32_t((int64_t(state.count) + columns - 1) / columns) : 0;
    return true;
}

}  // namespace

bool UiSystem::BeginIconGridView(UiSystem* ui, UiScrollState& state, const float rect[4], int32_t count) {
    const float zero[4] = {0, 0, 0, 0};
    if (ui)
        ui->PushFrame(4096, zero);
    // GridShape reads rect and count from state, so both must be stored before it is called. When
    // it fails, rows stays 0 and the empty branch below applies.
    std::memcpy(state.rect, rect, sizeof state.rect);
    state.count = count;
    state.hPosition = 0.0f;
    float pitch = 0.0f;
    int32_t columns = 0, rows = 0;
    GridShape(state, pitch, columns, rows);
    const float r = float(rows);
    const float m = rows > 0 ? (r - 1.0f) * state.itemGap + r * state.itemSize : 0.0f;
    const float width = rect[2] - rect[0] - 1.0f, height = rect[3] - rect[1];
    state.halfExtent = std::min(m, height) / 2.0f;
    state.position = Clamp(state.position, state.halfExtent, m - state.halfExtent);
    if (ui) {
        float bar[4] = {rect[0] + width, rect[1], rect[0] + width + 1.0f, rect[3]};
        state.position = ui->DoVScrollbar(4095, bar, state.position, state.halfExtent, 0.0f, m, rect, 0.125f);
    }
    int32_t firstRow = 0, lastRow = -1;
    const float k = state.halfExtent, p = state.position;
    if (rows == 0) {
        firstRow = -1;
        if (!(pitch != 0.0f) || !ToIndex(std::ceil(height / pitch), lastRow))
            lastRow = 0;
        state.firstVisible = columns * firstRow;
        state.lastVisible = columns * lastRow;
    } else if (m != 0.0f && ToIndex(std::floor((-k - p) * r / m), firstRow) &&
               ToIndex(std::ceil((height - (k + p)) * r / m), lastRow)) {
        // Both row numbers count back from the end of the grid. 3 rows with m 14, height 7, k 3.5
        // and p 10.5 give -3 and -1; with 4 columns that is icons 0 to 8. The last bound can pass
        // the end of the list.
        state.firstVisible = int32_t(int64_t(columns) * (rows + firstRow));
        state.lastVisible = int32_t(std::min<int64_t>(int64_t(columns) * (rows + lastRow), INT32_MAX));
    } else {
        state.firstVisible = 0;
        state.lastVisible = -1;
    }
    if (!ui)
        return false;
    float clip[4] = {rect[0], rect[1], rect[0] + width, rect[3]};
    ui->SetClipRect(clip);
    return false;
}

// The focus is taken while the view's frame is still pushed, so the hot id is qualified in the
// frame it was read from. With an item focused, ReadViewKeys starts to take keys.
uint32_t UiSystem::EndScrollView(UiScrollState&, bool takeFocus) {
    if (takeFocus && GetHotItem() != 0)
        focusId = Qualify(GetHotItem());
    ClearClipRect();
    return PopFrame();
}

void UiScrollState::LineRect(int32_t i, float out[4]) const {
    out[0] = rect[0] + (hHalfExtent - hPosition);
    out[2] = out[0] + rect[2] - rect[0] - 1.0f;
    out[1] = rect[3] - (position + halfExtent) + float(count - i - 1);
    out[3] = out[1] + 1.0f;
}

// Uses the rect, count and position stored by BeginIconGridView, so that must run first. Returning
// early without columns also avoids a division by 0. Row 0 is the topmost: with 3 rows, pitch 5,
// icon size 4, rect[3] 7, position 10.5 and halfExtent 3.5 it covers 3 to 7.
bool UiScrollState::GridItemRect(int32_t i, float out[4]) const {
    float pitch = 0.0f;
    int32_t columns = 0, rows = 0;
    if (!GridShape(*this, pitch, columns, rows)) {
        out[0] = out[2] = rect[0];
        out[1] = out[3] = rect[1];
        return false;
    }
    int32_t row = i / columns, column = i % columns;
    out[0] = float(column) * pitch + rect[0];
    out[1] = float(rows - row - 1) * pitch + rect[3] - position - halfExtent;
    out[2] = out[0] + itemSize;
    out[3] = out[1] + itemSize;
    return true;
}
