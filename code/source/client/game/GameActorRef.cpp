// GameActorRef: the mouse interaction's globals.
#include "game/GameActorRef.h"

GameActorRef g_hotactor;
GameActorRef g_activeactor;
GameActorRef g_activeactorR;
GameActorRef g_selectedactor;
int32_t g_mousebutton_mode = 0;
int32_t g_mousemove_mode = 0;
Vec3 g_draganchor = {0.0f, 0.0f, 0.0f};
Vec3 g_dragoffset = {0.0f, 0.0f, 0.0f};
JsonValue g_undosnapshot;

void GameReleaseInteraction() {
    // Resetting also gives up the count, so a counted actor its tank already let go can end here.
    g_hotactor.Reset();
    g_activeactor.Reset();
    g_activeactorR.Reset();
    g_selectedactor.Reset();
    g_mousebutton_mode = 0;
    g_mousemove_mode = 0;
    g_draganchor = {0.0f, 0.0f, 0.0f};
    g_dragoffset = {0.0f, 0.0f, 0.0f};
    // A fresh value replaces the snapshot and leaves it empty, as before any drag moved.
    g_undosnapshot = JsonValue();
}
