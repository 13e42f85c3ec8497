// GameHudConsole: the script console panel: input line with history, Clear, and the log view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/BlobPool.h"
#include "core/Log.h"
#include "game/Game.h"
#include "game/GameProcResource.h"
#include "script/DomDbResourceHandle.h"
#include "script/TyConsole.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiScrollState.h"
#include "ui/UiSystem.h"
#include "vis/GameHud.h"

namespace {

const int32_t kAlignLeft = 25;           // left, vertically centred
const int32_t kAlignLeftTop = 9;         // left, top
const int32_t kAlignCenter = 27;         // centred both ways
const uint32_t kKeyDown = 125;
const uint32_t kKeyUp = 126;
const uint32_t kInputFieldId = 0x2000000u | 2u;   // the input line (2) in the bar's frame under the root

VisConsoleState g_console;
BlobPool* g_history = nullptr;            // made on first use, kept for the run
UiScrollState g_logScroll = {};
TyConsole* g_tyConsole = nullptr;         // made on first use, kept for the run

// The widest log line in the console's font. Lines are only added until the log is cleared, so
// each line is measured once, not every frame.
struct LogWidth {
    const Log* log = nullptr;
    const UiFontmap* font = nullptr;
    uint32_t clears = 0;
    uint32_t measured = 0;
    float widest = 0.0f;

    // The widest of the reader's n lines.
    float Update(const Log& reader, const UiFontmap* by, uint32_t n) {
        const uint32_t c = reader.GetClearCount();
        if (&reader != log || by != font || c != clears || n < measured) {
            log = &reader;
            font = by;
            clears = c;
            measured = 0;
            widest = 0.0f;
        }
        for (; font && measured < n; ++measured) {
            if (const char* text = reader.GetLine(measured))
                widest = std::max(widest, font->MeasureWidth(text));
        }
        return widest;
    }
};
LogWidth g_logWidth;

BlobPool& History() {
    if (!g_history)
        g_history = new BlobPool();
    return *g_history;
}

// Copies entry i into the input line, at most 255 bytes.
void LoadEntry(uint32_t i) {
    const char* text = History().Text(i);
    size_t n = text ? std::strlen(text) : 0;
    if (n > sizeof g_console.line - 1)
        n = sizeof g_console.line - 1;
    if (n)
        std::memcpy(g_console.line, text, n);
    g_console.line[n] = 0;
}

// The line with the letters its field keeps as references ("&#220;" for every character from 128
// up) written as UTF-8 again: the script and the program's output get the letters typed, not the
// field's way of keeping them. A reference of a character below 128, of no character or of half
// a surrogate pair stays as written.
std::string TypedLetters(const char* line) {
    std::string out;
    for (const char* p = line; *p;) {
        uint32_t code = 0;
        const char* q = p + 2;
        if (p[0] == '&' && p[1] == '#') {
            while (*q >= '0' && *q <= '9' && code <= 0x10FFFFu)
                code = code * 10 + uint32_t(*q++ - '0');
        }
        const bool letter = q > p + 2 && *q == ';' && code >= 128 && code <= 0x10FFFFu &&
                            !(code >= 0xD800u && code <= 0xDFFFu);
        if (!letter) {
            out += *p++;
            continue;
        }
        if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
        }
        out += char(0x80 | (code & 0x3F));
        p = q + 1;
    }
    return out;
}

void LogUnderGate(String text) {
    Log* log = Log::Global();
    if (!log || !log->EnterWrite())
        return;
    log->Append(1025, static_cast<String&&>(text));
    log->Leave();
}

void Commit(Game& game) {
    const std::string typed = TypedLetters(g_console.line);
    const char* line = typed.c_str();
    if (*line) {
        String echo("> ");
        echo.Append(String(line));
        LogUnderGate(static_cast<String&&>(echo));
        g_console.historyCursor = 0;
        BlobPool& history = History();
        const uint32_t n = history.EntryCount();
        const char* newest = n ? history.Text(n - 1) : nullptr;
        if (!n || !newest || std::strcmp(newest, line) != 0)
            history.AddString(StringView(line));
        if (!g_tyConsole) {
            g_tyConsole = new TyConsole();
            g_tyConsole->Define(&game, StringView("game"));
            g_tyConsole->Define(GameGettextBuiltin(), StringView("gettext"));
            g_tyConsole->Define(DOM_GAME_PROC_RESOURCE_HANDLE, StringView("Proc"));
            g_tyConsole->Define(DOM_UI_SCRIPT_RESOURCE_HANDLE, StringView("Ui"));
            g_tyConsole->Define(DOM_DB_RESOURCE_HANDLE, StringView("Db"));
        }
        LogUnderGate(g_tyConsole->Execute(StringView(line)));
    }
    g_console.line[0] = 0;
    g_console.caret = 0;
    g_logScroll.position = 0.0f;
}

// The history keys while the input field has the focus: the key is taken only when it loads a line.
void HistoryKeys(UiSystem& ui) {
    if (ui.GetFocusItem() != 2 || ui.keyRing.BufferedCount() < 4)
        return;
    uint32_t key = 0;
    ui.keyRing.Peek(&key, 4);
    const uint32_t n = History().EntryCount();
    int32_t& cursor = g_console.historyCursor;
    if (key == kKeyDown && cursor > 0) {
        --cursor;
        if (cursor == 0)
            g_console.line[0] = 0;
        else
            LoadEntry(n - uint32_t(cursor));
    } else if (key == kKeyUp && uint32_t(cursor) < n) {
        ++cursor;
        LoadEntry(n - uint32_t(cursor));
    } else {
        return;
    }
    g_console.caret = int32_t(std::strlen(g_console.line));
    ui.PopKey();
}

}  // namespace

float VisConsoleLogViewHeight(uint32_t lines, float contentWidth, float width, float height) {
    // A row per line, and one for the horizontal bar when the widest line does not fit beside
    // the vertical one.
    const float rows = float(lines) + (lines > 0 && contentWidth > width - 1.0f ? 1.0f : 0.0f);
    // The top bar of the pages and the tooltips under its buttons keep the window's top four units.
    const float room = height - 6.0f - 4.0f;
    return room > 0.0f ? std::fmin(rows, room) : 0.0f;
}

VisConsoleState& VisConsole() {
    return g_console;
}

UiScrollState& VisConsoleLogScroll() { return g_logScroll; }

uint32_t VisConsoleHistoryCount() {
    return g_history ? g_history->EntryCount() : 0;
}

const char* VisConsoleHistoryEntry(uint32_t i) {
    return g_history ? g_history->Text(i) : nullptr;
}

void VisConsoleResetHistory() {
    delete g_history;
    g_history = nullptr;
    g_console.historyCursor = 0;
}

void GameHud::ConsolePanel(Game& game) {
    UiSystem* uiPointer = Ui();
    if (!uiPointer || !g_hudState)
        return;
    UiSystem& ui = *uiPointer;
    float& position = g_console.position;
    if (g_consoleopen)
        position = position + (0.0f - position) * 0.1f;
    else
        position = position - (position + 7.0f) * 0.1f;
    const float o = (position + 7.0f) / 7.0f;
    const float W = g_uiUnits.width, H = g_uiUnits.height;
    // Opening the console is asking to type into it: its line takes the keyboard as soon as the
    // bar is drawn (before that its field reads no keys), without a click into it first.
    if (g_consoleopen != g_console.wasOpen)
        g_console.focusPending = g_consoleopen;
    g_console.wasOpen = g_consoleopen;

    const int32_t savedLayer = ui.GetLayer();
    ui.SetLayer(0x7FF0);
    ui.PushStyle().Assign(g_hudState->hudStyle);
    // Once closed, the bar sliding out (some fifty frames) stays on the topmost layer; were it to
    // take the mouse, the HUD under it would ignore clicks until it has gone.
    const bool mouseInside = ui.mouseInside;
    if (!g_consoleopen)
        ui.mouseInside = false;
    const float shifted[4] = {0.0f, position, 0.0f, position};
    if (position > -6.0f) {
        ui.PushFrame(0x2000000, shifted);
        ui.DecrementLayer();
        const float band[4] = {0.0f, 0.0f, W, 5.0f};
        const float strip[4] = {0.0f, 5.0f, W, 6.0f};
        const Vec4 bandColour = {0.1f, 0.1f, 0.1f, 0.9f}, stripColour = {0.2f, 0.2f, 0.2f, 0.9f};
        ui.FillRectGradient(band, bandColour, bandColour);
        ui.FillRectGradient(strip, stripColour, stripColour);
        ui.IncrementLayer();
        const Vec4 lineColour = {0.5f, 0.5f, 0.5f, 0.5f};
        ui.DrawLine(Vec2{0.0f, 6.0f}, Vec2{W, 6.0f}, lineColour, false);
        ui.DrawLine(Vec2{0.0f, 5.0f}, Vec2{W, 5.0f}, lineColour, false);
        const float title[4] = {1.0f, 5.0f, 1.0f, 6.0f};
        ui.DrawText(title, "Console", kAlignLeft);
        ui.DrawText(band, ">", kAlignLeftTop);
        const float clear[4] = {W - 6.0f, 5.0f, W - 1.0f, 6.0f};
        if (ui.DoClickable(1, clear, false, "Clear", kAlignCenter)) {
            if (Log* log = Log::Global()) {
                if (log->EnterWrite()) {
                    log->Clear();
                    log->Leave();
                }
            }
        }
        if (g_console.focusPending) {
            ui.focusId = kInputFieldId;
            g_console.caret = int32_t(std::strlen(g_console.line));
            g_console.focusPending = false;
        }
        HistoryKeys(ui);
        const float field[4] = {1.0f, 0.0f, W, 5.0f};
        if (ui.DoTextEdit(2, field, g_console.line, kAlignLeftTop, g_console.caret, 255, true) == -1)
            Commit(game);
        ui.PopFrame();
    } else if (ui.focusId == kInputFieldId) {
        // The bar is gone and its line no longer polls keys: give the keyboard back, or the
        // space bar would stay dead until the next click.
        ui.focusId = 0;
    }
    ui.PopStyle();
    ui.PushStyle().Assign(g_hudState->monoStyle);
    g_console.logTop = 0.0f;
    // The log view fades in as the console opens and goes with the closing key: fading out over
    // the slide's fifty frames (half a minute at two frames a second) its lines would stand over
    // the pages' panels, which give way to it only while it is there.
    if (g_consoleopen && o > 1.0f / 256.0f) {
        ui.PushFrame(0x3000000, shifted);
        Log* log = Log::Global();
        if (log && log->EnterRead()) {
            const uint32_t n = log->GetLineCount();
            const float widest = g_logWidth.Update(*log, ui.TextStyle().font.As<UiFontmap>(), n);
            const float unit = g_uiUnits.unit > 0.0f ? g_uiUnits.unit : 1.0f;
            const float contentWidth = widest * ui.TextStyle().size / unit;
            const float view[4] = {0.0f, 6.0f, W, 6.0f + VisConsoleLogViewHeight(n, contentWidth, W, H)};
            // The shade ends where the lines end: above them the pages' top bar and the tooltips
            // stay in sight while the console is open.
            if (view[3] > view[1]) {
                g_console.logTop = view[3] + position;
                ui.DecrementLayer();
                const Vec4 shade = {0.0f, 0.0f, 0.0f, 0.75f * o};
                ui.FillRectGradient(view, shade, shade);
                ui.IncrementLayer();
                ui.BeginScrollView(g_logScroll, view, int32_t(n), contentWidth, 0x1000);
                for (UiTextStyle* style : {&ui.TextStyle(), &ui.WidgetStyle()}) {
                    style->fillColor = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
                    style->textColor = Vec4{o, o, o, o};
                    style->textShadowColor = Vec4{0.0f, 0.0f, 0.0f, o};
                }
                for (int32_t j = g_logScroll.firstVisible; j <= g_logScroll.lastVisible; ++j) {
                    if (j < 0 || uint32_t(j) >= n)
                        continue;
                    const char* text = log->GetLine(uint32_t(j));
                    if (!text)
                        continue;
                    // Content row n - 1 - j from the bottom: the oldest line on top.
                    float row[4];
                    g_logScroll.LineRect(j, row);
                    ui.DrawText(row, text, kAlignLeft);
                }
                ui.EndScrollView(g_logScroll, true);
            }
            log->Leave();
        }
        ui.PopFrame();
    }
    ui.PopStyle();
    ui.SetLayer(savedLayer);
    ui.mouseInside = mouseInside;
}
