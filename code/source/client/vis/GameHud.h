// GameHud: the HUD over the tank view: its UI system and canvas, fonts, styles and colour
// transforms, the frame with the console and the two page documents, and the tick.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "ui/UiTextStyle.h"

class Game;
class GameActorView;
class GrDevice;
class UiCanvas;
class UiSystem;
class DrRenderQueue;
class UiColorTransforms;

// The HUD's fonts and text styles: the text and mono fonts, then the start, HUD and mono styles.
struct VisHudState {
    SharedRef textFont;   // UiFontmap "/repo/fonts/alegreyar.png"
    SharedRef monoFont;   // UiFontmap "/repo/fonts/dvmono.png"
    UiTextStyle startStyle;
    UiTextStyle hudStyle;
    UiTextStyle monoStyle;
};

// HUD globals (main thread). The tooltip state: 0 idle, 1 waiting, 2 shown.
extern int32_t g_tooltipstate;
extern float g_tooltipdelay;
extern float g_analysisfade;
extern float g_blinkphase;
extern bool g_editormode;
extern bool g_consoleopen;
extern VisHudState* g_hudState;
extern Vec3 g_dragtarget;   // the physics drag's target (world)
extern Vec3 g_draggrab;     // the grabbed point in the dragged actor's own frame

class GameHud {
public:
    // Canvas for the current device, UI system, styles and page documents, fonts, styles and the
    // colour transforms of the UI's theme. The game gives the window size and the page handles.
    static void Startup(Game& game);
    // One HUD frame into the queue; the answer of the canvas's submission.
    static bool DrawFrame(Game& game, DrRenderQueue* queue);
    // The blink phase, the tooltip countdown and the analysis fade.
    static void Tick(float dt);
    // Every HUD global back to none.
    static void Shutdown(Game& game);

    // The console at the bottom of the window: input line, history, Clear, and the log view.
    static void ConsolePanel(Game& game);
    static void DrawOverlayPage(Game& game);
    static void DrawMainPage(Game& game);

    // Tells the overlay document ("OnUpdateContextStatusPosition") where the selected actor's
    // centre stands on screen, in UI units; nothing when it is behind the camera or beyond the far
    // plane, or when nothing is selected.
    static void ContextStatusPosition(Game& game);
    // The analysis label of one actor (its glyph, the heart of a fish in condition), clickable as
    // item id of the labels' frame: a click selects the actor (a double click with notice), hovering
    // makes it the hot actor.
    static void ItemStatusLabel(Game& game, GameActorView* actor, uint32_t id);
    // The label's glyph and colour of an actor category and decoration subcategory; false for those
    // that get no label.
    static bool StatusGlyph(int32_t category, StringView subcategory, const char*& glyph, Vec4& colour);
    // The centre of the box, projected with the canvas's view-projection, in UI units; false unless
    // 0 < z < w in clip space.
    static bool ProjectToUi(const Box3& bounds, Vec2& point);

    // The UI system and canvas while the HUD is started, else null.
    static UiSystem* Ui();
    static UiCanvas* Canvas();
    // The colour transforms the HUD writes into the theme (pairs 1 to 6 of the table).
    static void BuildColorTransforms(const GrDevice* device, UiColorTransforms& set);
};

// The console's state, visible to tests: the slide position, the input line with its caret, the
// history cursor and entries.
struct UiScrollState;

struct VisConsoleState {
    float position = -7.0f;
    char line[256] = {};
    int32_t caret = 0;
    int32_t historyCursor = 0;
};
VisConsoleState& VisConsole();
// The console's log view (its horizontal window spans the widest log line).
UiScrollState& VisConsoleLogScroll();
// Entries of the console's history (oldest first) and entry i's text.
uint32_t VisConsoleHistoryCount();
const char* VisConsoleHistoryEntry(uint32_t i);
// Forgets the history (a new run in the same process).
void VisConsoleResetHistory();
