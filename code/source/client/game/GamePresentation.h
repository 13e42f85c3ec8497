// GamePresentation: what the game state asks of the tank presentation and, through it, of the user
// interface: the tank on screen, the frame, the pick ray, the overlay document and the HUD state.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "game/GameViewState.h"

class DomValue;
class GameActorView;
class GameTankView;
struct GameDisplayMode;

// Filled in at start-up. Without a presentation (none registered with the game) the game behaves
// as with no window: no tank on screen, no UI (mouse at 0, no tooltip, no button), calls of
// overlay functions are skipped.
class GamePresentation {
public:
    // The interaction's references go with the presentation that showed their actors.
    virtual ~GamePresentation() { GameReleaseInteraction(); }

    // The tank on screen, or null.
    virtual GameTankView* TankOnScreen() = 0;
    // Takes the view over as the tank on screen, destroying the previous one; null detaches.
    virtual void AttachTank(GameTankView* view) = 0;
    // A new view built from a tank object of the tank database, or null.
    virtual GameTankView* NewTankView(JsonValue& tank) = 0;
    // The same off the main thread from copies taken on it: the tank object and its items' records
    // keyed by their ids in decimal. By default the view of the tank object.
    virtual GameTankView* NewTankViewFromCopies(JsonValue& tank, const JsonValue& items) {
        (void)items;
        return NewTankView(tank);
    }
    // The per-frame update of the tank view.
    virtual void Update(float dt) = 0;
    // Draws one frame and presents it.
    virtual void RenderFrame() = 0;
    // The world ray under the mouse from the camera; false when there is none.
    virtual bool PickRay(float length, Vec3& origin, Vec3& direction) = 0;
    // Calls the overlay document's script function of that name with the arguments (the overlay
    // value first, then these); false when there is no overlay or no such function.
    virtual bool CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) = 0;
    // The user interface's mouse position, tooltip text and left-button state in this frame.
    virtual void MousePosition(float& x, float& y) = 0;
    virtual String TooltipText() = 0;
    virtual bool LeftButtonHeld() = 0;
    // The view state the game and the HUD share.
    virtual GameViewState& ViewState() = 0;
    // The graphics device's full-screen operations for the game window.
    virtual bool EnterFullscreen(const GameDisplayMode& mode) = 0;
    virtual void LeaveFullscreen() = 0;
    // The user interface's hot (hovered) and active (pressed) item ids as it reports them; false,
    // with both 0, while there is no user interface.
    virtual bool UiItems(uint32_t& hot, uint32_t& active) {
        hot = active = 0;
        return false;
    }
    // The renderer's start-up (window, graphics device, HUD with the user interface) and its
    // shutdown (HUD, renderer, the tank view, the window). Nothing without a window.
    virtual void StartRenderer() {}
    virtual void ShutdownRenderer() {}
    // A new graphics device sharing the main device's objects, for the worker's thumbnails (one
    // reference for the caller); none without a device.
    virtual SharedRef CloneSharedDevice() { return SharedRef(); }
    // The path of the main UI page the HUD shows; false, with the name empty, when none is shown.
    virtual bool MainPageName(String& name) {
        name = String();
        return false;
    }
};
