// GameHudState: the HUD state the game reads and resets, kept as a plain record until the HUD owns it.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"

class GameActorView;

// The HUD's actor references (not owned: the open tank view owns its actors), tooltip, panels,
// camera and editor drag state. Everything starts at zero, null or nil.
struct GameHudState {
    GameActorView* selectedActor = nullptr;
    GameActorView* hotActor = nullptr;
    GameActorView* activeActor = nullptr;    // the actor being dragged
    GameActorView* activeActorR = nullptr;   // the actor pressed with the second button
    uint32_t tooltipState = 0;
    uint32_t clonePanelState = 0;
    bool editorView = false;
    float orbitYaw = 0.0f;
    float orbitPitch = 0.0f;
    float focusWeight = 0.0f;
    float selectionHighlightTime = 0.0f;

    // The mouse interaction with the tank view. Button mode: 0 none, 1 the first button's press,
    // 2 the second's. Move mode: 0 idle, 1 placement drag armed, 11 dragging, 2 physics drag armed,
    // 21 dragging, 22 lost, 3 camera orbit armed, 31 orbiting.
    int32_t mouseButtonMode = 0;
    int32_t mouseMoveMode = 0;

    // The editor's drag.
    Vec3 dragStartPosition = {0.0f, 0.0f, 0.0f};
    Quat dragStartOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 dragDisplacement = {0.0f, 0.0f, 0.0f};
    int32_t dragState0 = 0;
    int32_t dragState1 = 0;
    JsonValue pendingUndoSnapshot;           // pushed by the editor when the drag ends

    // The camera defaults the tank view sets when it builds a tank.
    Vec3 defaultEye = {0.0f, 0.0f, 0.0f};
    Vec3 defaultLookAt = {0.0f, 0.0f, 0.0f};
    float defaultZoom = 0.0f;
};
