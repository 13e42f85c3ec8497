// GameCamera: the tank camera's state, shared by the game's smoothing and the tank renderer.
#pragma once
#include "core/MathTypes.h"

class GameActorView;

// Targets and smoothed values of the eye, the look-at point and the zoom; the renderer reads the
// camera eye, the smoothed look-at and the smoothed zoom. The defaults are set again by the tank
// view when it builds a tank. Vectors are (x, y, z) with z up. Main thread only.
struct GameCamera {
    Vec3 defaultEye = {0.0f, -5.0f, 0.0f};
    Vec3 defaultLookAt = {0.0f, 0.0f, 0.0f};
    float defaultZoom = 3.0f;
    Vec3 eyeTarget = {0.0f, -5.0f, 0.0f};
    Vec3 smoothedEye = {0.0f, -5.0f, 0.0f};
    Vec3 lookAtTarget = {0.0f, 0.0f, 0.0f};
    Vec3 smoothedLookAt = {0.0f, 0.0f, 0.0f};
    float zoomTarget = 3.0f;
    float smoothedZoom = 3.0f;
    Vec3 eye = {0.0f, -5.0f, 0.0f};
    float eyeRate = 0.8f;      // per second
    float lookAtRate = 1.2f;
    float zoomRate = 1.0f;
    // The actor the camera looks at; not owned (the open tank view owns its actors), null when none.
    GameActorView* focusActor = nullptr;
};

// The camera state in force.
extern GameCamera g_gameCamera;

// The editor's eye for a tank of that width and height, before the player turns the view.
inline Vec3 GameEditorEye(float width, float height) { return Vec3{0.0f, -2.0f * width, 2.0f * height}; }
