// GameHud: HUD start-up, frame, pages, tick and shutdown.
#include "vis/GameHud.h"

#include <algorithm>
#include <cmath>

#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "graphics/GrDevice.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "core/UiColorTransforms.h"
#include "game/GameActorView.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/InventoryDb.h"
#include "scene/world/PhysSolver.h"
#include "script/DomValues.h"
#include "ui/UiElement.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"

// Sets up the HUD's canvas, UI system, styles and pages, draws them frame by frame and takes them
// down again. DrawFrame needs the objects made by Startup and answers false without them. It draws
// the console, overlay page, main page and item signs in that order, then lets the mouse act on
// the tank. State that outlives a frame sits in globals: Tick runs the tooltip countdown and the
// sign fade, and DrawFrame reads them.
int32_t g_tooltipstate = 0;
float g_tooltipdelay = 0.0f;
// Opacity of the item signs, from 0 to 1. At exactly 0 DrawFrame leaves the signs out altogether,
// so they cannot be clicked either.
float g_analysisfade = 0.0f;
float g_blinkphase = 0.0f;
bool g_editormode = false;
bool g_consoleopen = false;
float g_hudrealseconds = 0.0f;
GameHudState* g_hudState = nullptr;
Vec3 g_dragtarget = {0.0f, 0.0f, 0.0f};
Vec3 g_draggrab = {0.0f, 0.0f, 0.0f};

namespace {

SharedRef g_uiContext;       // UiSystem
SharedRef g_uiCanvas;        // UiCanvas
SharedRef g_stylesDocument;  // UiScriptResource "/repo/ui/styles.ini", only held
// The name NameLabel wrote this frame and the one it wrote in the frame before: the signs are
// drawn before the mouse interaction names the hovered item, so they keep clear of the last one.
SignClearance g_nameDrawn;
SignClearance g_namePrevious;
const void* g_lastMainPage = nullptr;   // the main page of the last frame, only compared

// Boxes are left, low y, right, high y. The comparisons are strict, so boxes that only share an
// edge do not overlap; PlaceSign relies on this when it sets a sign directly on the edge of a
// name.
bool Overlaps(const float a[4], const float b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// What the signs of this frame keep clear of: the last name written and the pages' panels.
SignClearance Clearance(Game& game) {
    SignClearance clear = g_namePrevious;
    const float area[4] = {0.0f, 0.0f, g_uiUnits.width, g_uiUnits.height};
    // DrawFrame calls this after both pages were drawn, so the placed boxes belong to the current
    // frame. A page that is not loaded adds no panels.
    for (Resource* resource : {game.uioverlay.Get(), game.uipage.Get()}) {
        UiScriptResource* page = dynamic_cast<UiScriptResource*>(resource);
        if (page && page->State() == kState_LoadSuccess)
            GameHud::CollectPanels(page->root, area, clear);
    }
    return clear;
}

// A loaded resource of the registry's kind: find or create (flags 3), then load.
template <typename T>
SharedRef Loaded(const char* path) {
    SharedRef ref = T::FindOrCreate(String(path), 3);
    // The reference is returned whether or not the load succeeded, so users of it have to check
    // the state themselves.
    if (Resource* resource = ref.As<Resource>())
        resource->Load();
    return ref;
}

Vec4 Encoded(const GrDevice* device, const Vec4& colour) {
    return GrDevice::GammaEncodeColor(device, colour);
}

Vec4 Grey(const GrDevice* device, float v) {
    return Encoded(device, Vec4{v, v, v, 1.0f});
}

void Mix(Mat4& m, float s) {
    Mat4::ApplyColorMix(m, s, s, s, s, s, s);
}

Mat4 Identity() {
    Mat4 m;
    m.SetScaledIdentity(1.0f);
    return m;
}

// The styles' colours (before encoding) and sizes.
void SetHudColours(const GrDevice* device, UiTextStyle& style) {
    style.fillColor = Encoded(device, Vec4{0.02f, 0.02f, 0.02f, 0.0f});
    style.textColor = Encoded(device, Vec4{0.9f, 0.6f, 0.3f, 0.0f});
    style.textShadowColor = Encoded(device, Vec4{0.0f, 0.0f, 0.0f, 1.0f});
}

// Repeats the sizes given in Startup, because DrawFrame calls it every frame to follow a changed
// UI scale. A new size has to be entered in both places.
void SetStyleSizes(float scale) {
    if (!g_hudState)
        return;
    g_hudState->hudStyle.size = 18.0f * scale;
    g_hudState->startStyle.size = 18.0f * scale;
    g_hudState->monoStyle.size = 14.0f * scale;
}

// The tooltip state step at the start of a frame.
void TooltipStep(Game& game, bool moved) {
    // State 0 means the mouse is moving, 1 that it rests while the delay runs down, 2 that the
    // delay is over. Any movement leads back to 0, and the next rest starts with a full delay.
    switch (g_tooltipstate) {
    case 0:
        if (!moved) {
            // Half a second holds unless the loaded configuration names another delay; it is read
            // anew at each rest.
            g_tooltipdelay = 0.5f;
            const TxInifileResource* ini = game.configuration.As<TxInifileResource>();
            if (ini && ini->State() == kState_LoadSuccess) {
                if (const char* text = ini->Lookup("ui:tooltipdelay"))
                    g_tooltipdelay = StringView(text).ToFloat();
            }
            g_tooltipstate = 1;
        }
        break;
    // The test for exactly 0 works because Tick clamps the delay there: 0.5 with steps of 0.3 goes
    // to 0.2 and then to 0, never below.
    case 1:
        if (moved)
            g_tooltipstate = 0;
        else if (g_tooltipdelay == 0.0f)
            g_tooltipstate = 2;
        break;
    default:
        if (moved)
            g_tooltipstate = 0;
        break;
    }
}

// Places and paints a loaded page over the whole UI; answers whether it was loaded.
bool DrawPage(Game&, UiScriptResource* page, UiSystem& ui) {
    page->Load();
    if (page->State() != kState_LoadSuccess)
        return false;
    const float area[4] = {0.0f, 0.0f, g_uiUnits.width, g_uiUnits.height};
    page->root.Place(UiTransform(), area, 1.0f);
    // The layer is put back after painting, so that one set by the page does not carry over to
    // what is drawn next.
    const int32_t layer = ui.GetLayer();
    page->root.Paint(ui);
    ui.SetLayer(layer);
    return true;
}

}  // namespace

UiSystem* GameHud::Ui() {
    return g_uiContext.As<UiSystem>();
}

UiCanvas* GameHud::Canvas() {
    return g_uiCanvas.As<UiCanvas>();
}

// Each Apply call works on the matrix left by the one before, so the order of mix, offset and
// scale matters. Only first indices 1 to 6 are filled, each with a pair; identity occurs once, at
// (1, 1).
void GameHud::BuildColorTransforms(const GrDevice* device, UiColorTransforms& set) {
    const Mat4 identity = Identity();
    Mat4 dimmed = identity;   // Mix(0.2) Offset(grey 0.4)
    Mix(dimmed, 0.2f);
    Mat4::ApplyColorOffset(dimmed, Grey(device, 0.4f));
    Mat4 scale4 = identity;
    Mat4::ApplyColorScale(scale4, Grey(device, 4.0f));
    Mat4 scale5 = identity;
    Mat4::ApplyColorScale(scale5, Grey(device, 5.0f));
    Mat4 hot = identity;
    Mix(hot, 2.0f / 15.0f);
    Mat4::ApplyColorOffset(hot, Grey(device, 0.01f));
    Mat4 disabled = identity;
    Mix(disabled, 1.0f / 3.0f);
    Mat4::ApplyColorScale(disabled, Grey(device, 0.5f));

    set.Get(1, 0) = scale4;
    set.Get(1, 1) = identity;
    set.Get(2, 0) = hot;
    set.Get(2, 1) = dimmed;
    set.Get(3, 0) = scale4;
    set.Get(3, 1) = dimmed;
    set.Get(4, 0) = scale5;
    set.Get(4, 1) = dimmed;
    set.Get(5, 0) = scale5;
    set.Get(5, 1) = dimmed;
    set.Get(6, 0) = disabled;
    set.Get(6, 1) = disabled;
}

void GameHud::Startup(Game& game) {
    GrDevice* device = GrDevice::GetCurrent();
    g_uiCanvas = SharedRef(new UiCanvas(device));
    g_uiContext = SharedRef(new UiSystem());
    UiSystem::Set(Ui());
    g_uiUnits = GameUiUnits::ForWindow(game.windowWidth, game.windowHeight);

    g_stylesDocument = Loaded<UiScriptResource>("/repo/ui/styles.ini");
    game.uipage.SetPath(String("/repo/ui/start.ui"), 3);
    if (Resource* page = game.uipage.Get())
        page->Load();
    game.uioverlay.SetPath(String("/repo/ui/overlay.ui"), 3);
    if (Resource* overlay = game.uioverlay.Get())
        overlay->Load();

    // Deleting the old state first lets Startup run again without a leak; on the first run the
    // pointer is null and delete does nothing.
    delete g_hudState;
    g_hudState = new GameHudState();
    g_hudState->textFont = Loaded<UiFontmap>("/repo/fonts/alegreyar.png");
    g_hudState->monoFont = Loaded<UiFontmap>("/repo/fonts/dvmono.png");

    const float scale = g_uiUnits.scale;
    UiTextStyle& hud = g_hudState->hudStyle;
    hud.SetFont(SharedRef(g_hudState->textFont));
    hud.size = 18.0f * scale;
    SetHudColours(device, hud);

    UiTextStyle& start = g_hudState->startStyle;
    start.SetFont(SharedRef(g_hudState->textFont));
    start.size = 18.0f * scale;
    start.fillColor = Encoded(device, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    start.textColor = Encoded(device, Vec4{0.3f, 0.5f, 1.0f, 1.0f});
    start.textShadowColor = Encoded(device, Vec4{0.0f, 0.0f, 0.0f, 1.0f});

    UiTextStyle& mono = g_hudState->monoStyle;
    // The copy has to come first, since it would overwrite the font and size set after it. Only
    // the colours and other settings of the HUD style are meant to stay.
    mono.Assign(hud);
    mono.SetFont(SharedRef(g_hudState->monoFont));
    mono.size = 14.0f * scale;

    UiSystem* ui = Ui();
    // This holds until the first DrawFrame, which assigns the HUD style to both at the start of
    // each frame.
    ui->TextStyle().Assign(start);
    ui->WidgetStyle().Assign(start);

    UiColorTransforms set;
    BuildColorTransforms(device, set);
    ui->currentTheme.Assign(set);
}

// The numbers are the kActorCategory codes, 3 being decoration and 5 hardware. When the answer is
// false, glyph and colour are left untouched, so the caller must not use them.
bool GameHud::StatusGlyph(int32_t category, StringView subcategory, const char*& glyph, Vec4& colour) {
    const Vec4 grey = {0.8f, 0.8f, 0.8f, 1.0f};
    switch (category) {
    case 1:
        glyph = "&#xf081;";
        colour = {0.4f, 0.7f, 1.0f, 1.0f};
        return true;
    case 2:
        glyph = "&#xf082;";
        colour = {0.5f, 1.0f, 0.4f, 1.0f};
        return true;
    case 3:
        // Differs answers false for equal texts, so this is the case of back and ground
        // decoration, which get no sign.
        if (!subcategory.Differs("back") || !subcategory.Differs("ground"))
            return false;
        if (!subcategory.Differs("rock")) {
            glyph = "&#xf0b1;";
            colour = grey;
        } else if (!subcategory.Differs("wood")) {
            glyph = "&#xf0b2;";
            colour = {0.8f, 0.5f, 0.4f, 1.0f};
        } else if (!subcategory.Differs("prop")) {
            glyph = "&#xf083;";
            colour = {0.7f, 0.4f, 1.0f, 1.0f};
        } else {
            // Decoration of any other subcategory shares the glyph of a prop and differs by its
            // grey colour only.
            glyph = "&#xf083;";
            colour = grey;
        }
        return true;
    case 5:
        glyph = "&#xf085;";
        colour = grey;
        return true;
    default:
        return false;   // medication and unknown categories
    }
}

// Only children are examined, never the element passed in. One smaller than the page is taken as a
// single panel and its own children are not visited; only page-sized frames are searched further.
void GameHud::CollectPanels(const UiElement& element, const float area[4], SignClearance& clear) {
    for (const UiElement* child = element.firstChild; child; child = child->nextSibling) {
        // A hidden or fully transparent element is skipped with everything below it, so invisible
        // menus do not push signs away.
        if (child->hidden.ToBool() || !(child->placedOpacity > 0.0f))
            continue;
        const float* r = child->placed;
        if (!(r[0] < r[2] && r[1] < r[3]))
            continue;
        // A frame as large as the page (within a hundredth of a unit) holds panels, it is none.
        const float slack = 0.01f;
        if (r[0] <= area[0] + slack && r[1] <= area[1] + slack && r[2] >= area[2] - slack && r[3] >= area[3] - slack)
            CollectPanels(*child, area, clear);
        else
            clear.panels.push_back({r[0], r[1], r[2], r[3]});
    }
}

// Fills box in any case, but a false answer means that the sign must not be drawn. Only the item's
// own sign may move, and only upwards; signs of other items give way to the name by vanishing.
bool GameHud::PlaceSign(Vec2 point, float half, bool named, const SignClearance& clear, float box[4]) {
    box[0] = point.x - half;
    box[1] = point.y - half;
    box[2] = point.x + half;
    box[3] = point.y + half;
    // The name's box can be left over from an earlier frame, so it counts only together with a
    // named actor and when it has an area.
    const bool hasName = clear.namedActor && clear.name[0] < clear.name[2] && clear.name[1] < clear.name[3];
    if (hasName && Overlaps(box, clear.name)) {
        if (!named)
            return false;
        // The item's own sign stands right above its name, where it still marks the item.
        box[1] = clear.name[3];
        // The sign keeps its full height after the move. With a name from y 3 to 4 and half 0.5 it
        // now reaches from 4 to 5.
        box[3] = clear.name[3] + 2.0f * half;
    }
    // Checked after the move, so an item's own sign can still be refused when its new place lies
    // under a panel.
    for (const std::array<float, 4>& panel : clear.panels) {
        if (Overlaps(box, panel.data()))
            return false;
    }
    return true;
}

bool GameHud::ProjectToUi(const Box3& bounds, Vec2& point) {
    UiCanvas* canvas = Canvas();
    const float unit = g_uiUnits.unit;
    if (!canvas || !(unit > 0.0f))
        return false;
    // The sign's anchor is the middle of the bounding box, not the actor's position.
    const float m[3] = {(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                        (bounds.min.z + bounds.max.z) * 0.5f};
    const Mat4 vp = canvas->ViewProjection();
    float p[4];
    for (int r = 0; r < 4; ++r)
        p[r] = vp.At(r, 0) * m[0] + vp.At(r, 1) * m[1] + vp.At(r, 2) * m[2] + vp.At(r, 3);
    // Accepts only points between the near and far planes. The two comparisons together also force
    // p[3] above 0, which makes the divisions below valid and drops points behind the camera.
    if (!(0.0f < p[2] && p[2] < p[3]))
        return false;
    const Vec2 pixel = canvas->ToWindow(p[0] / p[3], p[1] / p[3]);
    // Window pixels become UI units: at 40 pixels per unit, pixel 800 is unit 20.
    point = Vec2{pixel.x / unit, pixel.y / unit};
    return true;
}

void GameHud::ContextStatusPosition(Game& game) {
    GameActorView* selected = game.presentation ? g_selectedactor.Get() : nullptr;
    Vec2 point;
    // With nothing selected or the actor's centre out of the depth range, the overlay is not
    // called and is told no new position.
    if (!selected || !ProjectToUi(selected->Bounds(), point))
        return;
    DomNumber x(point.x), y(point.y);
    DomValue* arguments[2] = {&x, &y};
    game.presentation->CallOverlayFunction("OnUpdateContextStatusPosition", arguments, 2);
}

void GameHud::FrameNotice(Game& game) {
    DomNumber seconds(g_hudrealseconds), logTop(VisConsole().logTop);
    // Reset after the value was copied into the argument, and also without a presentation, so that
    // time does not pile up for the first notice.
    g_hudrealseconds = 0.0f;
    DomValue* arguments[2] = {&seconds, &logTop};
    if (game.presentation)
        game.presentation->CallOverlayFunction("OnFrame", arguments, 2);
}

void GameHud::ItemStatusLabel(Game& game, GameActorView* actor, uint32_t id, const SignClearance& clear) {
    UiSystem* ui = Ui();
    if (!ui || !actor || !g_hudState)
        return;
    const JsonValue* item = g_gameDatabases.Inventory().Find(uint32_t(actor->ItemId()));
    const JsonValue* subcategory = InventoryDb::PrototypeOfItem(*item)->FindMember("subcategory");
    const char* glyph = nullptr;
    Vec4 colour;
    const StringView sub = subcategory && subcategory->IsString() ? StringView(subcategory->StringValue())
                                                                   : StringView("");
    if (!StatusGlyph(actor->Category(), sub, glyph, colour))
        return;
    int32_t condition = 0;
    // The heart needs both category 1, population, and a condition number in the record that
    // converts and is not 0.
    const bool heart = actor->Category() == 1 && JsonValue::GetInt(item->Find("sim.OCOND"), condition) && condition != 0;
    Vec2 point;
    if (!ProjectToUi(actor->Bounds(), point))
        return;
    const float fade = g_analysisfade, scale = g_uiUnits.scale;
    // The glyph is 36 × scale pixels high; its clickable box stays one unit square at its centre.
    const float half = g_uiUnits.unit > 0.0f ? 18.0f * scale / g_uiUnits.unit : 0.5f;
    float extent[4];
    // extent may differ from the square around point, because PlaceSign can move it; everything
    // drawn below takes its centre from extent.
    if (!PlaceSign(point, half, actor == clear.namedActor, clear, extent))
        return;
    const float cx = (extent[0] + extent[2]) * 0.5f, cy = (extent[1] + extent[3]) * 0.5f;
    const float box[4] = {cx - 0.5f, cy - 0.5f, cx + 0.5f, cy + 0.5f};
    UiTextStyle label;
    label.SetFont(SharedRef(g_hudState->textFont));
    label.size = 36.0f * scale;
    // Colour and opacity are scaled by the same fade, and the shadow's opacity follows, so the
    // sign appears and disappears as a whole.
    label.textColor = Vec4{colour.x * fade, colour.y * fade, colour.z * fade, colour.w * fade};
    label.fillColor = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    label.textShadowColor = Vec4{0.0f, 0.0f, 0.0f, fade};
    // From here on there must be no early return, since the pushed style is popped only at the
    // end.
    ui->PushWidgetStyle().Assign(label);
    if (heart) {
        UiTextStyle& small = ui->PushStyle();
        small.Assign(label);
        small.size = 18.0f * scale;
        ui->DrawText(box, "&#x2764;", kUiAlign_Center | kUiAlign_Middle);
        ui->PopStyle();
    }
    // The third argument of the text size aside, a click selects the actor, and more than one
    // click in a row sets the flag passed along. Only without a click is the hovered sign recorded
    // as the hot actor.
    if (ui->DoClickable(id, box, false, glyph, kUiAlign_Center | kUiAlign_Middle))
        game.SetSelectedActor(actor, ui->primaryClicks > 1);
    else if (ui->GetHotItem() == id && game.presentation)
        g_hotactor = actor;
    ui->PopWidgetStyle();
}

bool GameHud::DrawFrame(Game& game, DrRenderQueue* queue) {
    UiSystem* ui = Ui();
    UiCanvas* canvas = Canvas();
    if (!ui || !canvas || !g_hudState)
        return false;
    TooltipStep(game, ui->mouseMoved);
    g_namePrevious = g_nameDrawn;
    // Only the actor is cleared. The old box stays in place, but PlaceSign ignores it without an
    // actor.
    g_nameDrawn.namedActor = nullptr;
    if (game.presentation) {
        // Hovering has to be proven anew in each frame; otherwise the last hovered actor would
        // stay hot after the mouse has left it.
        g_hotactor = nullptr;
        // What the game publishes to the pages as "tooltipstate".
        game.presentation->ViewState().tooltipState = uint32_t(g_tooltipstate);
    }
    game.UpdateScriptVariables();
    SetStyleSizes(g_uiUnits.scale);
    canvas->SetBlendMode(2);
    ui->uiScale = g_uiUnits.unit;
    ui->TextStyle().Assign(g_hudState->hudStyle);
    ui->WidgetStyle().Assign(g_hudState->hudStyle);
    ui->BeginFrame(canvas);
    const float whole[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ui->PushFrame(0, whole);
    ConsolePanel(game);
    ContextStatusPosition(game);
    FrameNotice(game);
    ui->PushFrame(0x10000, whole);
    DrawOverlayPage(game);
    ui->PopFrame();
    // Cleared between the two pages: a click noted while the main page or anything after it is
    // drawn survives until the overlay of the next frame has been drawn.
    GameSetBool(game.tutorialelementclicked, false);
    GameSetNumber(game.tutorialelementid, 0.0);
    DrawMainPage(game);
    if (GameTankView* tank = game.presentation ? game.presentation->TankOnScreen() : nullptr) {
        if (const PhysSolver* solver = tank->ContactSolver())
            solver->DebugDrawContacts(*canvas, -0.25f);
        if (g_analysisfade != 0.0f) {
            // Gathered once and shared by all signs of the frame, because walking both page trees
            // for every actor would give the same result.
            const SignClearance clear = Clearance(game);
            ui->PushFrame(0x6000000, whole);
            const uint32_t count = tank->ActorViewCount();
            // The ids start at 1, as 0 is the value that stands for no item in the UI's focus.
            for (uint32_t i = 0; i < count; ++i)
                ItemStatusLabel(game, tank->ActorViewAt(i), i + 1, clear);
            ui->PopFrame();
        }
        if (VisTank* world = dynamic_cast<VisTank*>(tank))
            TankInteraction(game, *world);
    }
    if (game.presentation) {
        // Checked at the end, so that the frame in which the button is released still sees the
        // actor that was pressed.
        if (!ui->primaryHeld)
            g_activeactor = nullptr;
        if (!ui->secondaryHeld)
            g_activeactorR = nullptr;
    }
    ui->PopFrame();
    ui->EndFrame();
    canvas->Submit(queue);
    return true;
}

void GameHud::DrawOverlayPage(Game& game) {
    UiSystem* ui = Ui();
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uioverlay.Get());
    if (!ui || !page)
        return;
    // An extra reference keeps the page alive until it is painted, even if game.uioverlay is
    // pointed at another page in the meantime.
    SharedRef hold(page);
    DrawPage(game, page, *ui);
}

void GameHud::DrawMainPage(Game& game) {
    // Set before the early return, so that without a main page the editor mode does not linger.
    g_editormode = false;
    UiSystem* ui = Ui();
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    if (!ui || !page)
        return;
    SharedRef hold(page);
    // A page that gives way to another takes its keyboard focus along: the new-game page's name
    // field, left by "Start", would otherwise keep the space bar and the keys from the tank view
    // until the next click. The console's line keeps the keyboard while it is open.
    if (page != g_lastMainPage && !g_consoleopen)
        ui->focusId = 0;
    g_lastMainPage = page;
    // DrawPage loads too, but the editor mode depends on a loaded page and must reach the view
    // state before the page is painted.
    page->Load();
    if (page->State() == kState_LoadSuccess)
        g_editormode = StringView(page->Name()).Find(StringView("editor.ui")) != kStringNotFound;
    if (game.presentation)
        game.presentation->ViewState().editorView = g_editormode;   // the game camera's editor view
    DrawPage(game, page, *ui);
}

void GameHud::Tick(float dt) {
    // The phase runs through 0 to 1 once in two seconds and wraps: 0.9 with a dt of 0.4 becomes
    // 1.1 and then 0.1.
    g_blinkphase = std::fmod(g_blinkphase + 0.5f * dt, 1.0f);
    if (g_tooltipstate == 1)
        g_tooltipdelay = std::fmax(0.0f, g_tooltipdelay - dt);
    UiSystem* ui = Ui();
    // While an item has the keyboard focus, the space bar is text input and must not bring up the
    // signs.
    const bool typing = ui && ui->GetFocusItem() != 0;
    // At 2 per second the fade takes half a second each way, and the clamp lets it reach exactly
    // 0, which DrawFrame tests for.
    if (SysIsKeyDown(kKey_Space) && !typing)
        g_analysisfade = std::fmin(1.0f, g_analysisfade + 2.0f * dt);
    else
        g_analysisfade = std::fmax(0.0f, g_analysisfade - 2.0f * dt);
}

// The box is copied, so the caller's array may go away. DrawFrame moves the note to g_namePrevious
// at the start of the next frame, where the signs use it.
void GameHud::NoteNameBox(const GameActorView* actor, const float box[4]) {
    g_nameDrawn.namedActor = actor;
    std::copy(box, box + 4, g_nameDrawn.name);
}

void GameHud::Shutdown(Game& game) {
    g_nameDrawn = SignClearance();
    g_lastMainPage = nullptr;
    g_namePrevious = SignClearance();
    // The global actor references are dropped first, so that the HUD no longer keeps any actor
    // alive.
    g_hotactor.Reset();
    g_selectedactor.Reset();
    g_activeactor.Reset();
    g_activeactorR.Reset();
    g_dragghost.Reset();
    delete g_hudState;
    g_hudState = nullptr;
    game.uipage.SetPath(String(), 3);
    game.uioverlay.SetPath(String(), 3);
    g_stylesDocument = SharedRef();
    // Has to happen before g_uiContext lets go of the system, or the current pointer could outlive
    // it. A system that somebody else has made current is left alone.
    if (UiSystem::Get() == Ui())
        UiSystem::Set(nullptr);
    g_uiContext = SharedRef();
    g_uiCanvas = SharedRef();
}
