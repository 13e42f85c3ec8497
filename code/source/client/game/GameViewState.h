// GameViewState: the state of the tank view that the game and the HUD share besides the mouse
// interaction's globals: tooltip, panels, editor page, camera orbit and focus.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "game/GameActorRef.h"

// One per presentation. Everything starts at zero.
struct GameViewState {
    uint32_t tooltipState = 0;
    uint32_t clonePanelState = 0;
    bool editorView = false;                 // the editor page is shown
    float orbitYaw = 0.0f;                   // the camera's orbit angles
    float orbitPitch = 0.0f;
    float focusWeight = 0.0f;                // how far the camera pulls towards the selection, 0 to 1
    float selectionHighlightTime = 0.0f;
    Quat dragStartOrientation = {0.0f, 0.0f, 0.0f, 1.0f};   // the dropped actor's when a drag began
};
