// GameHud: the HUD over the tank view: its UI system and canvas, fonts, styles and colour
// transforms, the frame with the console and the two page documents, and the tick.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "scene/geo/Segment.h"
#include "ui/UiTextStyle.h"

class Game;
class GameActorView;
class GrDevice;
class UiCanvas;
class UiSystem;
class DrRenderQueue;
class UiColorTransforms;
class GameActor;
class UiElement;
class VisTank;
struct GameViewState;

// The HUD's fonts and text styles: the text and mono fonts, then the start, HUD and mono styles.
struct GameHudState {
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
extern GameHudState* g_hudState;
// Real seconds the window's ticks counted since the overlay was last told ("OnFrame"): the game's
// frame time is capped at 0.1 s, so on a slow machine it lags behind the clock on the wall.
extern float g_hudrealseconds;
extern Vec3 g_dragtarget;   // the physics drag's target (world)
extern Vec3 g_draggrab;     // the grabbed point in the dragged actor's own frame

// The mouse interaction's own state (main thread). The actor references, the two modes, the
// placement drag's anchor and offset and the undo snapshot are the game's globals (GameActorRef.h),
// which the game's item moves write too; the orbit angles and the camera focus are the
// presentation's view state (GameViewState).
extern Vec3 g_hotpoint;     // world point of the pick hit under the mouse; 0 without a hit
extern Vec2 g_pressmouse;   // mouse (pixels, y up) when the current mode was armed
extern Vec2 g_pressorbit;   // orbit angles when a camera orbit was armed
extern float g_draglag;     // how far the grabbed point lagged behind the target last frame
// The UI item of the tank view.
const uint32_t kVisTankViewItem = 0xFFFF0002u;

// The search for a free place along the pick ray: two samples {t, cost} (sample 0 the best after
// the search), the actor, the ray, the t the search prefers, the cost of a blocked t and the
// orientation the actor is tested with.
struct PlacementSearch {
    float sample[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    GameActor* actor = nullptr;   // not counted
    Segment ray = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float target = 0.0f;
    float penalty = 0.0f;
    Mat3 orientation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

    // The penalty when the actor at origin + direction·t with the orientation reaches across a side
    // wall, else |target - t|.
    float Cost(float t) const;
    // A Nelder-Mead search on t from the two samples t0, t1 with at most n iterations; the best t.
    float Minimize(float t0, float t1, uint32_t n);
};

// Where an actor lands when it is let go along a ray: reached is false when the ray misses the
// tank's inside or the actor's placement rule finds no place on it; free tells whether that place
// is clear (a device overlapping no decoration or hardware, a free-standing item clear of the glass
// too; a plant always is).
struct DropLanding {
    bool reached = false;
    bool free = false;
    Vec3 position = {0.0f, 0.0f, 0.0f};
    Quat orientation = {0.0f, 0.0f, 0.0f, 1.0f};
};

// What the analysis signs keep clear of in one frame, in UI units: the name the HUD wrote beside
// the hovered item (another sign over it is left out, the item's own sign stands above it) and the
// visible panels of the pages, the top bar with its clock among them.
struct SignClearance {
    const GameActorView* namedActor = nullptr;   // only compared, never followed
    float name[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<std::array<float, 4>> panels;
};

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

    // Calls the overlay document's "OnFrame" (when it has one) with the real seconds counted since
    // the last call (the count starts again at 0), so that its texts stay their time on a slow
    // machine too, and the top of the console's log view this frame (UI units, 0 while it is not
    // drawn), so that its panels can give way to the log.
    static void FrameNotice(Game& game);
    // Tells the overlay document ("OnUpdateContextStatusPosition") where the selected actor's
    // centre stands on screen, in UI units; nothing when it is behind the camera or beyond the far
    // plane, or when nothing is selected.
    static void ContextStatusPosition(Game& game);
    // The analysis label of one actor (its glyph, the heart of a fish in condition), clickable as
    // item id of the labels' frame: a click selects the actor (a double click with notice), hovering
    // makes it the hot actor.
    // The sign keeps clear of what the clearance names (PlaceSign).
    static void ItemStatusLabel(Game& game, GameActorView* actor, uint32_t id, const SignClearance& clear);
    // The label's glyph and colour of an actor category and decoration subcategory; false for those
    // that get no label.
    static bool StatusGlyph(int32_t category, StringView subcategory, const char*& glyph, Vec4& colour);
    // Adds the placed rectangles of an element's visible parts to the panels: an element that fills
    // the whole area (a page's frame) is looked into, any other is a panel as a whole.
    static void CollectPanels(const UiElement& element, const float area[4], SignClearance& clear);
    // The box of a sign at the point (the glyph's extent, half a side of half), moved above the name
    // when it is the named item's own; false when it would still cover the name or any panel.
    static bool PlaceSign(Vec2 point, float half, bool named, const SignClearance& clear, float box[4]);
    // The centre of the box, projected with the canvas's view-projection, in UI units; false unless
    // 0 < z < w in clip space.
    static bool ProjectToUi(const Box3& bounds, Vec2& point);

    // The mouse interaction with the tank view, once a frame while a tank world is shown: hovering,
    // the press and click handling, the drag step and the camera focus.
    static void TankInteraction(Game& game, VisTank& tank);
    // The segment from the camera through the mouse point, length times the projection's depth
    // unit (no perspective division); the renderer's main camera and projection, the mouse through
    // the canvas's viewport mapping. A zero segment without a UI.
    static Segment PickRay(Game& game, float length);
    static Segment PickRay(const Mat34& camera, const Mat4& projection, Vec2 deviceXY, float length);
    // Presses and clicks on the view without and with a selection.
    static void UnselectedInput(Game& game, GameViewState& hud);
    static void SelectedInput(Game& game, GameViewState& hud);
    // The drag state machine's step.
    static void DragStep(Game& game, GameViewState& hud, VisTank& tank);
    // Arms a placement (physics false) or physics drag of the selected actor.
    static void BeginDrag(Game& game, bool physics);
    // One frame of a placement drag of the selected actor along the pick ray; on release it lands
    // or goes back to the inventory.
    static void PlacementDrag(Game& game, VisTank& tank, bool held);
    static void PlacementDrag(Game& game, VisTank& tank, const Segment& pick, bool held);
    // One frame of a physics drag: the target follows the mouse in the camera's plane, the wheel
    // moves it in depth; a guide line and marker show where it stands over the tank.
    static void PhysicsDrag(Game& game, VisTank& tank);
    // Whether the actor at the transform reaches across a tank plane of the mask (bit i: plane i)
    // or overlaps an obstacle (neither fish nor plant); false without collision geometry.
    static bool PlacementBlocked(GameActor& actor, const Mat34& transform, uint32_t mask);
    // Where the actor's placement rule lands it along the ray, the actor left as it is: a device
    // where its constraint puts it on a pane or the rim, a plant where the ray meets the ground,
    // anything else where the placement search finds room along the ray, turned by linear (the
    // orientation at the actor's scale). The drag and the drop without one both place by it.
    static DropLanding Landing(VisTank& tank, GameActor& actor, const Segment& ray, const Mat3& linear);
    // Puts an actor that came into the tank without a place (a double click in the container) where
    // a drop of it would land: aimed straight down at the floor, the middle first, where nothing
    // but the ground is in the way, then at the side panes as the editor's camera sees them; the
    // first free landing wins, a free-standing item only standing on the ground. False when none is
    // free. game may be null.
    static bool PlaceAsDropped(Game* game, VisTank& tank, GameActor& actor);
    // The actor's display name at the centre of its bounds.
    static void NameLabel(Game& game, GameActorView* actor);
    // Remembers where the name of the actor was written this frame (UI units), for the signs of
    // the next frame to keep clear of.
    static void NoteNameBox(const GameActorView* actor, const float box[4]);
    // The text NameLabel shows: the item's "name", else the prototype's "bioname" (with
    // "settings.display_bioname" on) or "info.name", else the pid; untranslated.
    static String DisplayName(Game& game, GameActorView* actor);
    // Clears the interaction state (selection through the game) when the tank world changes.
    static void ResetInteraction(Game& game);
    // Turns the drag preview by the arrow key (Shift for the fine step) or, for Enter, back to the
    // selected actor's scale; nothing without a preview or a selection. True when it turned.
    static bool TurnPreview(Game& game, int32_t key, bool fine);
    static bool ResetPreview(Game& game);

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
    float logTop = 0.0f;         // the top of the log view drawn this frame (UI units), 0 without one
    char line[256] = {};
    int32_t caret = 0;
    int32_t historyCursor = 0;
    bool wasOpen = false;        // open in the previous frame
    bool focusPending = false;   // opened, its input line not yet given the keyboard
};
VisConsoleState& VisConsole();
// The console's log view (its horizontal window spans the widest log line).
UiScrollState& VisConsoleLogScroll();
// The height of the console's log view above its bar (UI units): a row for each of the lines and
// one for the horizontal bar when the content is wider than the view, never above the window's top
// four units; 0 without lines.
float VisConsoleLogViewHeight(uint32_t lines, float contentWidth, float width, float height);
// Entries of the console's history (oldest first) and entry i's text.
uint32_t VisConsoleHistoryCount();
const char* VisConsoleHistoryEntry(uint32_t i);
// Forgets the history (a new run in the same process).
void VisConsoleResetHistory();
