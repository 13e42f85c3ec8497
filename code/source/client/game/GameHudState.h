// GameHudState: the HUD state the game reads and resets, kept as a plain record until the HUD owns it.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"

class GameActorView;

// The HUD's actor references (not owned: the open tank view owns its actors; the renderer clears
// them whenever it shows another tank or none), tooltip, panels, camera and the mouse interaction's
// state. Everything starts at zero, null or nil.
struct GameHudState {
    GameActorView* selectedActor = nullptr;  // the selection
    GameActorView* hotActor = nullptr;       // under the mouse this frame
    GameActorView* activeActor = nullptr;    // pressed with the first button
    GameActorView* activeActorR = nullptr;   // pressed with the second button
    uint32_t tooltipState = 0;
    uint32_t clonePanelState = 0;
    bool editorView = false;                 // the editor page is shown
    float orbitYaw = 0.0f;                   // the camera's orbit angles
    float orbitPitch = 0.0f;
    float focusWeight = 0.0f;                // how far the camera pulls towards the selection, 0 to 1
    float selectionHighlightTime = 0.0f;

    // The mouse interaction with the tank view. Button mode: 0 none, 1 the first button's press,
    // 2 the second's. Move mode: 0 idle, 1 placement drag armed, 11 dragging, 2 physics drag armed,
    // 21 dragging, 22 lost, 3 camera orbit armed, 31 orbiting.
    int32_t mouseButtonMode = 0;
    int32_t mouseMoveMode = 0;
    Vec3 dragAnchor = {0.0f, 0.0f, 0.0f};    // the placement drag's plane point
    Quat dragStartOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 dragOffset = {0.0f, 0.0f, 0.0f};    // from the anchor to the dragged actor
    JsonValue undoSnapshot;                  // the layout when the drag began to move; nil when empty

    // The camera defaults the tank view sets when it builds a tank.
    Vec3 defaultEye = {0.0f, 0.0f, 0.0f};
    Vec3 defaultLookAt = {0.0f, 0.0f, 0.0f};
    float defaultZoom = 0.0f;
};
