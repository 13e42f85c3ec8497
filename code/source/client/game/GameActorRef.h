// GameActorRef: a counted reference to an actor of the open tank, and the mouse interaction's
// globals that hold them (the hot, active and selected actors, the two modes and the drag state).
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "game/GameActorView.h"

// One reference to an actor, or none. An actor that is a counted object (GameActorView::Counted)
// stays alive while a reference holds it, even after its tank let it go; one that its tank owns
// outright is held as a plain pointer, which the tank's owner drops before the actor goes.
class GameActorRef {
public:
    // None.
    GameActorRef() = default;
    // Holds the actor (null: none).
    GameActorRef(GameActorView* actor) { Assign(actor); }
    GameActorRef(const GameActorRef& other) = default;
    GameActorRef(GameActorRef&& other) noexcept : view(other.view), hold(std::move(other.hold)) { other.view = nullptr; }
    // Takes the new reference before releasing the old one, so assigning the held actor keeps it.
    GameActorRef& operator=(GameActorView* actor) {
        Assign(actor);
        return *this;
    }
    GameActorRef& operator=(const GameActorRef& other) {
        Assign(other.view);
        return *this;
    }
    GameActorRef& operator=(GameActorRef&& other) noexcept {
        if (this != &other) {
            view = other.view;
            hold = std::move(other.hold);
            other.view = nullptr;
        }
        return *this;
    }

    // Holds the actor, releasing the one held before.
    void Assign(GameActorView* actor) {
        hold.AssignPtr(actor ? actor->Counted() : nullptr);
        view = actor;
    }
    // Releases the held actor and becomes none.
    void Reset() { Assign(nullptr); }

    // The held actor, or null.
    GameActorView* Get() const { return view; }
    operator GameActorView*() const { return view; }
    GameActorView* operator->() const { return view; }

private:
    GameActorView* view = nullptr;
    SharedRef hold;   // the count on the actor, when it is a counted object
};

// The mouse interaction's actors (main thread): under the mouse this frame, pressed with the first
// and with the second button on the tank view, and the selection.
extern GameActorRef g_hotactor;
extern GameActorRef g_activeactor;
extern GameActorRef g_activeactorR;
extern GameActorRef g_selectedactor;
// Button mode: 0 no press belongs to the tank view, 1 the first button's press, 2 the second's.
// Move mode: 0 idle, 1 placement drag armed, 11 dragging, 2 physics drag armed, 21 dragging,
// 22 lost, 3 camera orbit armed, 31 orbiting.
extern int32_t g_mousebutton_mode;
extern int32_t g_mousemove_mode;
// The placement drag's plane point and the offset from it to the dragged actor (world).
extern Vec3 g_draganchor;
extern Vec3 g_dragoffset;
// The tank layout taken when a drag began to move; nil when empty.
extern JsonValue g_undosnapshot;

// Releases the four actor references and the snapshot, and sets the modes, anchor and offset to 0.
void GameReleaseInteraction();
