// GameHud: picking and dragging on the tank view: hovering, selection, placement and physics drags,
// camera orbit and focus, the drag preview's keyboard turns and the actors' name labels.
#include <algorithm>
#include <cmath>
#include <utility>

#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameViewState.h"
#include "game/GamePresentation.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/PrototypeDb.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "scene/geo/GeoObbTree.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrInstance.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"
#include "vis/Aspect.h"
#include "vis/AspectPlacementConstraint.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

// Turns the mouse over the tank into actions on actors. Once a frame TankInteraction casts a pick
// ray, notes the actor under it, lets UnselectedInput or SelectedInput read presses and clicks,
// and then runs DragStep. Shared globals carry a gesture between frames: g_mousebutton_mode holds
// the button (0 idle, 1 primary, 2 secondary) and g_mousemove_mode the drag, armed at 1, 2 or 3
// and moving from 11 up. Placement drags go through Landing, PlacementSearch and PlacementBlocked
// to find a spot free of overlaps, while physics drags move a target point. One undo snapshot is
// collected when a placement or physics drag first moves and pushed when it ends.
Vec3 g_hotpoint = {0.0f, 0.0f, 0.0f};
// Mouse position at the press. DragStep compares against it to tell a drag from a click, and Orbit
// measures its travel from it.
Vec2 g_pressmouse = {0.0f, 0.0f};
// Orbit yaw (x) and pitch (y) at the press, the base to which Orbit adds the mouse travel.
Vec2 g_pressorbit = {0.0f, 0.0f};
// Distance left between the grabbed point and its target at the end of the last PhysicsDrag step;
// a sudden growth of it means the actor is stuck.
float g_draglag = 0.0f;

namespace {

const char* const kConstraintAspect = "AspectPlacementConstraint";
const char* const kPlantAspect = "AspectAnimationPlant";
const char* const kFishAspect = "AspectMovementFish";

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// t of a segment hit (numerator / |denominator|).
float HitT(float numerator, float denominator) { return numerator / std::fabs(denominator); }

// Gives null both for a null view and for a view that is not a GameActor, so callers test one
// result for both.
GameActor* AsActor(GameActorView* view) { return dynamic_cast<GameActor*>(view); }

// A counted hold on an actor of the view, so a step that ends in its removal keeps it alive.
SharedRef Hold(GameActorView* view) { return SharedRef(AsActor(view)); }

// Null when there is no presentation or when it is of another kind; callers must test it.
VisRenderer* Renderer(Game& game) { return dynamic_cast<VisRenderer*>(game.presentation); }

void MarkStaticVoxelsDirty(Game& game) {
    if (VisRenderer* renderer = Renderer(game))
        renderer->MarkStaticVoxelsDirty();
}

// A profile setting read as an integer that is not 0.
bool SettingOn(Game& game, const char* path) {
    // A missing profile or a value that is not an integer reads as off.
    const JsonValue* profile = game.CurrentProfile();
    int32_t value = 0;
    return profile && JsonValue::GetInt(profile->Find(path), value) && value != 0;
}

bool Paused(Game& game) { return game.ispaused.ToBool(); }

// The constraint that places the actor along the ray, or null. A ground constraint places nothing
// itself (its Solve never moves): such actors are dragged as free-standing ones, by placement or
// by physics, else a rock on the floor could not be moved at all.
AspectPlacementConstraint* PlacingConstraint(GameActorView* actor) {
    GameActor* owner = AsActor(actor);
    // The static_cast relies on the aspect's name alone: whatever is registered under
    // kConstraintAspect must be an AspectPlacementConstraint.
    auto* constraint = owner ? static_cast<AspectPlacementConstraint*>(owner->FindAspect(kConstraintAspect)) : nullptr;
    return constraint && constraint->constraintType != kConstraint_Ground ? constraint : nullptr;
}

// Physics drags need a running game and an actor no aspect places or moves on its own.
bool PhysicsAllowed(Game& game, GameActorView* actor) {
    // A view that is no GameActor cannot be asked for its constraint's type, so there a constraint
    // of either kind counts as placing it.
    const bool placed = AsActor(actor) ? PlacingConstraint(actor) != nullptr : actor && actor->HasAspect(kConstraintAspect);
    return !Paused(game) && actor && !placed && !actor->HasAspect(kPlantAspect) && !actor->HasAspect(kFishAspect);
}

Vec2 Mouse(const UiSystem& ui) { return Vec2{ui.mousePosition[0], ui.mousePosition[1]}; }

// The 3-D view takes the first button's press as a pressed widget does.
void TakePress(UiSystem& ui, int32_t cursor) {
    // Once activeId is set, the GetActiveItem() == 0 tests in the input methods fail, so a button
    // that stays down does not start a second gesture.
    ui.activeId = kVisTankViewItem;
    ui.dragFlag = false;
    ui.activeCursor = cursor;
}

void Deselect(Game& game) {
    game.CloseInfoControl();
    game.DisplayContextStatus(0);
}

// The actor leaves the tank for the inventory.
void SendBack(Game& game, int32_t itemId) {
    // The item id comes by value, so it stays valid while the actor is being removed. The panel is
    // closed before the move, while the actor is still in the tank.
    game.CloseInfoControl();
    game.DisplayContextStatus(0);
    game.MoveToContainer(itemId, true);
}

void Idle() {
    // Both modes drop together: a move mode left behind with no button would make DragStep go on
    // with a gesture nobody holds.
    g_mousebutton_mode = 0;
    g_mousemove_mode = 0;
}

void Finish(Game& game) {
    // Ends a drag that has moved. A nil snapshot means there is nothing to undo; otherwise it is
    // pushed once and cleared, so the next drag cannot push it again.
    Idle();
    if (!g_undosnapshot.IsNil()) {
        game.UndoPush(g_undosnapshot);
        g_undosnapshot = JsonValue();
    }
    // The selection may have gone during the drag (Escape, a script): its preview goes with it.
    if (!g_selectedactor)
        g_dragghost.Reset();
}

void Orbit(Game& game, GameViewState& hud, const UiSystem& ui) {
    // Angles are worked out from the press, not added up frame by frame, so returning the mouse to
    // where it was pressed restores the view. With a starting yaw of 0.2, 50 units to the right
    // give 0.7; 100 units give 1.2, which is held at 0.9. Inverted, the first case gives -0.3.
    const float s = SettingOn(game, "settings.tumble_invert") ? -1.0f : 1.0f;
    const float yaw = g_pressorbit.x + (ui.mousePosition[0] - g_pressmouse.x) * 0.01f * s;
    const float pitch = g_pressorbit.y + (ui.mousePosition[1] - g_pressmouse.y) * 0.01f * s;
    hud.orbitYaw = std::fmin(std::fmax(yaw, -0.9f), 0.9f);
    hud.orbitPitch = std::fmin(std::fmax(pitch, -0.4f), 1.1f);
}

void ArmOrbit(GameViewState& hud, const UiSystem& ui) {
    // Mode 3 is an orbit that has not moved yet; DragStep turns it into 31 at the first mouse
    // movement. Until then a release counts as a click.
    g_mousemove_mode = 3;
    g_mousebutton_mode = 1;
    g_pressmouse = Mouse(ui);
    g_pressorbit = Vec2{hud.orbitYaw, hud.orbitPitch};
}

// The column-major rotation about a unit axis by angle radians (right-handed).
Mat3 AxisTurn(const Vec3& axis, float angle) {
    // Rodrigues' formula; an axis that is not of unit length would give a matrix that also
    // stretches. About z by a quarter turn, c = 0, s = 1 and k = 1, so the x axis lands on y.
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Mat3 r;
    r.At(0, 0) = c + x * x * k;
    r.At(1, 0) = y * x * k + z * s;
    r.At(2, 0) = z * x * k - y * s;
    r.At(0, 1) = x * y * k - z * s;
    r.At(1, 1) = c + y * y * k;
    r.At(2, 1) = z * y * k + x * s;
    r.At(0, 2) = x * z * k + y * s;
    r.At(1, 2) = y * z * k - x * s;
    r.At(2, 2) = c + z * z * k;
    return r;
}

// Every column brought to length scale; a zero column stays.
void RescaleColumns(Mat3& m, float scale) {
    for (int c = 0; c < 3; ++c) {
        const float length = Length(m.Column(c));
        // Written as a negation so that a NaN length is skipped too, along with the zero one that
        // would divide by zero.
        if (!(length > 0.0f))
            continue;
        for (int r = 0; r < 3; ++r)
            m.At(r, c) *= scale / length;
    }
}

// The actor's placement as its position and orientation quaternion give it now, at its scale.
Mat34 PoseOf(const GameActor& actor) {
    // The matrix from the quaternion is brought to the actor's uniform scale, which is stored
    // apart from its orientation.
    Mat3 linear = Quat::ToMat3(actor.orientation);
    RescaleColumns(linear, actor.scale);
    return Mat34{linear, actor.position};
}

// Cuts [tlo, thi] of the ray to the part inside the tank's six planes; tlo above thi when the ray
// misses the inside.
void InsideTank(const VisTank& tank, const Segment& ray, float& tlo, float& thi) {
    // Clips against one plane at a time. A positive denominator marks a plane the ray leaves
    // through and lowers thi; otherwise the ray enters there and tlo rises. Planes the segment
    // does not cross leave the range alone. Entering at 0.3 and leaving at 0.7 gives [0.3, 0.7];
    // entering at 0.8 after leaving at 0.5 gives tlo above thi, a miss.
    for (const Vec4& plane : tank.planes) {
        const HitFraction hit = IntersectSegmentPlane(ray, 0.0f, plane);
        if (!hit.IsHit())
            continue;
        const float t = HitT(hit.numerator, hit.denominator);
        if (hit.denominator > 0.0f)
            thi = std::fmin(thi, t);
        else
            tlo = std::fmax(tlo, t);
    }
}

DrInstance* Preview() { return g_dragghost.As<DrInstance>(); }

// A new instance of the actor's render asset at its visual's world transform; null without one.
SharedRef NewPreview(GameActor& actor) {
    // Every step may come up empty: no resource, no asset or no instance. PlacementDrag treats the
    // null result as nothing to show and leaves the actor in place.
    DrAssetResource* resource = dynamic_cast<DrAssetResource*>(actor.AssetResource());
    DrAsset* asset = resource ? resource->asset.As<DrAsset>() : nullptr;
    if (!asset)
        return SharedRef();
    SharedRef preview(asset->CreateInstance());
    DrInstance* instance = preview.As<DrInstance>();
    const DrInstance* visual = actor.visual.As<DrInstance>();
    if (!instance)
        return SharedRef();
    instance->matrix = visual ? visual->matrix : Mat34{Quat::ToMat3(actor.orientation), actor.position};
    return preview;
}


// A plane (n . p + w = 0) in the frame that m maps into the world.
Vec4 PlaneInFrame(const Vec4& plane, const Mat34& m) {
    // Putting x = L p + t into n . x + w = 0 gives (transposed L) n as the new normal and n . t +
    // w as the new offset. The normal is not brought back to unit length, so under a scale of 2
    // distances come out doubled while their sign, the side of the plane, holds. For n = (0, 0,
    // 1), w = -10 and a frame at z = 12 the offset is 2: the plane lies at local z = -2.
    const Vec3 n = {plane.x, plane.y, plane.z};
    const Vec3 local = Mat3::MultiplyVec3(Mat3::Transpose(m.linear), n);
    return Vec4{local.x, local.y, local.z, Vec3::Dot(n, m.translation) + plane.w};
}

// The world box of a tree's root under m.
bool RootBox(const GeoObbTree& tree, const Mat34& m, OrientedBox& box) {
    // A tree without nodes has no root to read. The axes are not normalised after the transform,
    // so they carry the scale of m.
    if (tree.QueryNodeCount() == 0)
        return false;
    const OrientedBox& root = tree.Nodes()[0].box;
    for (int i = 0; i < 3; ++i)
        box.axes[i] = Mat3::MultiplyVec3(m.linear, root.axes[i]);
    box.centre = Mat34::TransformPoint(m, root.centre);
    return true;
}

}  // namespace

// The pick ray --------------------------------------------------------------------------------------

Segment GameHud::PickRay(const Mat34& camera, const Mat4& projection, Vec2 device, float length) {
    // The device point is multiplied by length to undo the perspective divide, with length itself
    // as clip w. Where clip w is the view depth, the end point lies length units deep, so rays off
    // the centre are longer than length. The result is a direction, so it is rotated by the camera
    // but not translated; the camera's position becomes the origin.
    const Mat4 inverse = Mat4::Inverse(projection);
    const float v[4] = {device.x * length, device.y * length, 0.0f, length};
    float q[3];
    for (int r = 0; r < 3; ++r)
        q[r] = inverse.At(r, 0) * v[0] + inverse.At(r, 1) * v[1] + inverse.At(r, 2) * v[2] + inverse.At(r, 3) * v[3];
    return Segment{Mat3::MultiplyVec3(camera.linear, Vec3{q[0], q[1], q[2]}), camera.translation};
}

// Casts through the mouse's current position. Without UI, canvas or renderer the segment has zero
// length, which callers that divide by its length must allow for.
Segment GameHud::PickRay(Game& game, float length) {
    UiSystem* ui = Ui();
    UiCanvas* canvas = Canvas();
    VisRenderer* renderer = Renderer(game);
    if (!ui || !canvas || !renderer)
        return Segment{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const Vec2 device = canvas->ToDevice(ui->mousePosition[0], ui->mousePosition[1]);
    return PickRay(renderer->MainCamera(), g_mainProjection, device, length);
}

// The frame's interaction ----------------------------------------------------------------------------

void GameHud::TankInteraction(Game& game, VisTank& tank) {
    UiSystem* ui = Ui();
    if (!ui || !game.presentation)
        return;
    GameViewState& hud = game.presentation->ViewState();
    const Segment ray = PickRay(game, 1000.0f);
    RayCastHit hit{0.0f, 0.0f, nullptr};
    // The tank is searched just when no widget is under the mouse, so a panel drawn over the tank
    // hides the actors behind it.
    if (ui->GetHotItem() == 0)
        hit = tank.index.RayCast(ray, 1.0f, 0, SharedRef());
    g_hotpoint = {0.0f, 0.0f, 0.0f};
    // No hit is reported as numerator and denominator both 0. A hit right at the ray's start has a
    // zero numerator but still a denominator, so both are tested.
    if ((hit.numerator != 0.0f || hit.denominator != 0.0f) && hit.actor) {
        if (GameActor* actor = dynamic_cast<GameActor*>(hit.actor)) {
            const JsonValue* subcategory = g_gameDatabases.Inventory().PrototypeOf(uint32_t(actor->itemId));
            subcategory = subcategory ? subcategory->FindMember("subcategory") : nullptr;
            // Backdrop and ground items fill the view behind the others; skipping them makes a
            // press there count as a press on empty space.
            const bool backdrop = subcategory && subcategory->IsString() &&
                                  (!StringView(subcategory->StringValue()).Differs("back") ||
                                   !StringView(subcategory->StringValue()).Differs("ground"));
            if (!backdrop) {
                g_hotactor = actor;
                const Vec3 point = ray.origin + ray.direction * HitT(hit.numerator, hit.denominator);
                // A zero denominator makes the point infinite or NaN; g_hotpoint then stays at the
                // origin instead of passing that on to a physics grab.
                if (Finite(point))
                    g_hotpoint = point;
                // Claiming the hot item tells the input methods that the press would land on the
                // tank view. The cursor argument is 7 for the selected actor in editor mode and 0
                // otherwise.
                ui->SetHotItem(kVisTankViewItem, actor == g_selectedactor && g_editormode ? 7 : 0);
            }
        }
    }
    if (g_selectedactor)
        SelectedInput(game, hud);
    else
        UnselectedInput(game, hud);
    // Must follow the input methods. They recognise a click by an armed mode whose button has gone
    // up, and DragStep sets exactly those modes back to idle.
    DragStep(game, hud, tank);
    if (!g_selectedactor) {
        hud.focusWeight = 0.0f;
    } else if (g_mousebutton_mode == 0 && (ui->GetHotItem() == 0 || ui->GetHotItem() == kVisTankViewItem)) {
        // The wheel moves the focus between 0 and 1 while no button gesture runs and no other
        // widget is hot. From 0.5, a wheel[2][1] of 2 gives 0.75, and one of 8 would give 1.5,
        // held at 1. Losing the selection sets it back to 0.
        float focus = hud.focusWeight + 0.125f * ui->wheel[2][1] + ui->wheel[3][1] / 256.0f;
        focus = focus < 0.0f ? 0.0f : focus;
        hud.focusWeight = std::fmin(focus, 1.0f);
    }
}

// With nothing selected, a press arms an orbit wherever it lands, on an actor or beside one.
// Whether it becomes an orbit or a selection is decided by what comes first: mouse movement or the
// release.
void GameHud::UnselectedInput(Game& game, GameViewState& hud) {
    UiSystem& ui = *Ui();
    if (g_mousebutton_mode == 0) {
        if (!(g_editormode && (g_activeactor || g_activeactorR)) && g_hotactor && SysIsKeyDown(kKey_Space))
            NameLabel(game, g_hotactor);
        if (ui.primaryHeld && ui.GetActiveItem() == 0) {
            ArmOrbit(hud, ui);
            if (g_hotactor) {
                g_activeactor = g_hotactor;
                if (ui.GetHotItem() == kVisTankViewItem)
                    TakePress(ui, 0);
            }
        }
    }
    // A move mode below 10 means the mouse has not moved since the press, so the release is a
    // click. It selects when the actor under the mouse is still the one pressed, with the second
    // argument true for a double click.
    if (g_mousebutton_mode == 1 && g_mousemove_mode < 10 && !ui.primaryHeld) {
        if (g_hotactor == g_activeactor)
            game.SetSelectedActor(g_activeactor, ui.primaryClicks > 1);
        Idle();
    }
    if (g_activeactor && !g_editormode)
        NameLabel(game, g_activeactor);
}

// With a selection, a press on that actor starts a drag, a press elsewhere arms an orbit, and a
// click changes or drops the selection. The calls made here may remove the actor, hence the
// counted hold.
void GameHud::SelectedInput(Game& game, GameViewState& hud) {
    UiSystem& ui = *Ui();
    GameActorView* selected = g_selectedactor;
    SharedRef hold = Hold(selected);
    // Medication does not stay selected in the tank: it goes straight to the container, and the
    // rest of the input is skipped for this frame.
    if (selected->Category() == kActorCategory_Medication) {
        g_mousebutton_mode = 0;
        SendBack(game, selected->ItemId());
        return;
    }
    if (g_mousebutton_mode == 0) {
        // The setting swaps the buttons. Off, the primary button places and the secondary drags by
        // physics; on, the other way round. An actor physics may not move is placed by the primary
        // button in either case, and the secondary does nothing with it.
        const bool physics = PhysicsAllowed(game, selected);
        const bool physicsLeft = SettingOn(game, "settings.physdrag_left");
        if (ui.primaryHeld && ui.GetActiveItem() == 0) {
            g_activeactor = g_hotactor;
            if (ui.GetHotItem() == kVisTankViewItem)
                TakePress(ui, 0);
            if (g_activeactor == selected) {
                g_mousebutton_mode = 1;
                BeginDrag(game, physics && physicsLeft);
            } else if (ui.GetActiveItem() == 0 || ui.GetActiveItem() == kVisTankViewItem) {
                // ArmOrbit is reached when the press hit empty space or another actor, not when a
                // widget owns it.
                ArmOrbit(hud, ui);
            }
        } else if (ui.secondaryHeld && ui.GetSecondaryActiveItem() == 0) {
            g_activeactorR = g_hotactor;
            // Claimed even when the press missed the selected actor, so that dragging the held
            // button onto it later does not start a drag.
            ui.secondaryActiveId = kVisTankViewItem;
            if (g_activeactorR == selected && physics) {
                g_mousebutton_mode = 2;
                BeginDrag(game, !physicsLeft);
            }
        } else if (!ui.primaryHeld && g_activeactor != selected && ui.GetActiveItem() == kVisTankViewItem) {
            Deselect(game);
        }
    }
    // A click, since the mode is still an armed one. Double click: select with the flag set. Click
    // on empty space or on the selected actor: deselect. Click on another actor: select that one.
    // The modes are left for DragStep, which sets them to idle in this same frame.
    if (g_mousebutton_mode == 1 && g_mousemove_mode < 10 && !ui.primaryHeld) {
        if (ui.primaryClicks > 1)
            game.SetSelectedActor(g_activeactor, true);
        else if (!g_activeactor || g_activeactor == g_selectedactor)
            Deselect(game);
        else
            game.SetSelectedActor(g_activeactor, false);
    }
    if (g_selectedactor && g_activeactor == g_selectedactor && g_editormode && ui.GetHotItem() == kVisTankViewItem)
        TakePress(ui, 10);
}

// Arms a drag of the selected actor without moving it yet. Placement needs an anchor and an
// offset; physics needs a grab point in the actor's own frame and a target in the world.
void GameHud::BeginDrag(Game& game, bool physics) {
    UiSystem& ui = *Ui();
    GameActor* actor = AsActor(g_selectedactor);
    g_pressmouse = Mouse(ui);
    if (!physics) {
        g_mousemove_mode = 1;
        // The plane passes through the stored anchor and faces along the view, so the new anchor
        // is found at the depth of the old one.
        const Vec3 v = g_gameCamera.smoothedLookAt - g_gameCamera.eye;
        const Vec4 plane = {v.x, v.y, v.z, -Vec3::Dot(v, g_draganchor)};
        const Segment ray = PickRay(game, 1000.0f);
        const HitFraction hit = IntersectSegmentPlane(ray, 0.0f, plane);
        if (!actor || actor->dropped)
            return;   // the item dragged in from the inventory came with its anchor
        const DrInstance* visual = actor->visual.As<DrInstance>();
        const Vec3 at = visual ? visual->matrix.translation : actor->position;
        const Vec3 anchor = ray.origin + ray.direction * HitT(hit.numerator, hit.denominator);
        // The offset keeps the actor from jumping to the mouse: PlacementDrag adds it to the ray's
        // origin, so an unmoved ray passes through the actor's own position. With the anchor at
        // (1, 2, 0) and the actor at (1.5, 2, 0) the offset is (0.5, 0, 0).
        if (hit.IsHit() && Finite(anchor)) {
            g_draganchor = anchor;
            g_dragoffset = at - anchor;
        } else {
            // The plane lies beyond the segment: the actor itself is the anchor.
            g_draganchor = at;
            g_dragoffset = {0.0f, 0.0f, 0.0f};
        }
        return;
    }
    if (Paused(game) || !actor)
        return;
    g_mousemove_mode = 2;
    // Target and grab are the same world point at first, so the lag starts at 0. The grab is kept
    // in local coordinates because the actor moves and turns while it is dragged; PhysicsDrag maps
    // it back to the world.
    g_dragtarget = g_hotpoint;
    Mat34 inverse;
    actor->ComputeInverseWorldMatrix(inverse);
    g_draggrab = Mat34::TransformPoint(inverse, g_hotpoint);
    g_draglag = 0.0f;
}

// Steps the drag's state machine. Armed modes 1, 2 and 3 go idle on release and become 11, 21 and
// 31 at the first movement, falling through so that the same frame already drags. The moving modes
// act first and look at the release afterwards, which gives them one last step with the final
// mouse position.
void GameHud::DragStep(Game& game, GameViewState& hud, VisTank& tank) {
    UiSystem& ui = *Ui();
    const bool held = (g_mousebutton_mode == 1 && ui.primaryHeld) || (g_mousebutton_mode == 2 && ui.secondaryHeld);
    GameActorView* dragged = g_mousebutton_mode == 1 ? g_activeactor
                             : g_mousebutton_mode == 2 ? g_activeactorR
                                                        : nullptr;
    // The drag step below may send the actor back to the inventory; the hold keeps the dragged
    // pointer good until the method returns.
    SharedRef hold = Hold(dragged);
    const bool mouseMoved = ui.mousePosition[0] != g_pressmouse.x || ui.mousePosition[1] != g_pressmouse.y;
    const bool scrolled = ui.wheel[0][1] != 0.0f || ui.wheel[1][1] != 0.0f;
    switch (g_mousemove_mode) {
    case 1:
        if (!held) {
            Idle();
            return;
        }
        if (!mouseMoved && !scrolled)
            return;
        // The undo state is taken before the first change and not at the press, so a plain click
        // leaves no undo entry. An actor flagged as Held gets no snapshot here; the flag is
        // cleared on release.
        if (!(g_selectedactor && g_selectedactor->Held()))
            game.UndoCollectState(g_undosnapshot);
        g_mousemove_mode = 11;
        // fall through
    case 11:
        if (g_editormode) {
            if (dragged && dragged == g_selectedactor) {
                PlacementDrag(game, tank, held);
            } else {
                // The press did not go to the selected actor, so the drag turns the camera. The
                // active actors are cleared, or the next frame could take up the drag again.
                g_activeactorR = nullptr;
                g_activeactor = nullptr;
                Orbit(game, hud, ui);
            }
        }
        if (!held) {
            // Tested again because the placement step may have ended the selection.
            if (g_selectedactor)
                g_selectedactor->Held() = false;
            Finish(game);
        }
        return;
    case 2:
        if (!held) {
            Idle();
            return;
        }
        if (!mouseMoved && !scrolled)
            return;
        game.UndoCollectState(g_undosnapshot);
        g_mousemove_mode = 21;
        // fall through
    case 21:
        // Checked again on each step, since the game may be paused or the selection changed
        // halfway through a drag.
        if (g_editormode && dragged && dragged == g_selectedactor && PhysicsAllowed(game, dragged))
            PhysicsDrag(game, tank);
        if (!held)
            Finish(game);
        return;
    case 22:
        // The grip is lost, so nothing is moved any more; the mode waits for the button to go up
        // and then pushes the undo state as a normal end would.
        if (!held)
            Finish(game);
        return;
    case 3:
        if (!held) {
            Idle();
            return;
        }
        if (!mouseMoved)
            return;
        g_mousemove_mode = 31;
        // fall through
    case 31:
        if (g_editormode) {
            // Once the view turns, the pressed actor is dropped, so the release does not select
            // it.
            g_activeactor = nullptr;
            Orbit(game, hud, ui);
        }
        if (!held)
            Idle();
        return;
    default:
        return;
    }
}

// Placement ------------------------------------------------------------------------------------------

void GameHud::PlacementDrag(Game& game, VisTank& tank, bool held) {
    PlacementDrag(game, tank, PickRay(game, 1000.0f), held);
}

// Moves the selected actor along the given ray. Constrained and planted actors move at once while
// the button is held. Free-standing ones stay put while the preview g_dragghost moves, and the
// release either commits its pose or sends the actor to the inventory.
void GameHud::PlacementDrag(Game& game, VisTank& tank, const Segment& pick, bool held) {
    GameActor* actor = AsActor(g_selectedactor);
    if (!actor)
        return;
    SharedRef hold(actor);
    Segment ray = pick;
    ray.origin = ray.origin + g_dragoffset;
    float tlo = 0.0f, thi = 1.0f;
    InsideTank(tank, ray, tlo, thi);
    // The ray passes the tank by. While held this just marks the spot as not free, so the mouse
    // can come back in; on release the item leaves the tank.
    if (tlo > thi) {
        g_placefree = false;
        if (held)
            return;
        SendBack(game, actor->itemId);
        MarkStaticVoxelsDirty(game);
        g_dragghost.Reset();
        return;
    }
    if (PlacingConstraint(actor)) {
        // A wall or rim spot another device or a decoration takes would hide the actor inside it
        // and out of the mouse's reach: it keeps its last free spot until the mouse finds another.
        // An actor that starts out overlapping something is let go wherever it is aimed.
        const bool wasFree = !PlacementBlocked(*actor, PoseOf(*actor), 0);
        const DropLanding landing = Landing(tank, *actor, ray, PoseOf(*actor).linear);
        if (landing.reached && (landing.free || !wasFree)) {
            actor->position = landing.position;
            actor->orientation = landing.orientation;
        }
        // The qualified name picks SceneActor's own Activate, whatever a derived class declares
        // under that name.
        actor->SceneActor::Activate();
        MarkStaticVoxelsDirty(game);
        return;
    }
    if (actor->FindAspect(kPlantAspect)) {
        const DropLanding landing = Landing(tank, *actor, ray, PoseOf(*actor).linear);
        if (!landing.reached)
            return;
        // A plant takes the new position but keeps its orientation.
        actor->SetPose(landing.position, actor->orientation);
        actor->SceneActor::Activate();
        MarkStaticVoxelsDirty(game);
        return;
    }
    if (!g_dragghost)
        g_dragghost = NewPreview(*actor);
    DrInstance* preview = Preview();
    if (!preview) {
        g_placefree = false;   // nothing to show: the actor stays where it is
        return;
    }
    UiSystem* ui = Ui();
    // Turns the preview about the world's z axis, because the turn is multiplied from the left. A
    // wheel[0][1] of 1 gives w = 1.5 and a = 0.1875 radians, about 10.7 degrees, in the same sense
    // as the Left key in TurnPreview. Rescaling keeps rounding from slowly changing the item's
    // size over many turns.
    const float w = ui ? 1.5f * ui->wheel[0][1] + 0.25f * ui->wheel[1][1] : 0.0f;
    if (w != 0.0f) {
        const float a = 0.125f * w;
        Mat3 turn;
        turn.SetScaledIdentity(1.0f);
        turn.At(0, 0) = std::cos(a);
        turn.At(1, 0) = -std::sin(a);
        turn.At(0, 1) = std::sin(a);
        turn.At(1, 1) = std::cos(a);
        preview->matrix.linear = Mat3::Multiply(turn, preview->matrix.linear);
        RescaleColumns(preview->matrix.linear, actor->scale);
    }
    const DropLanding landing = Landing(tank, *actor, ray, preview->matrix.linear);
    if (landing.reached)
        preview->matrix.translation = landing.position;
    // If the ray found no landing, the preview keeps its last position and that pose is tested
    // instead, against all six planes (63 is six set bits) and the other actors.
    g_placefree = landing.reached ? landing.free : !PlacementBlocked(*actor, preview->matrix, 63);
    if (held)
        return;
    if (g_placefree) {
        // The preview's matrix includes the scale, so the quaternion is normalised before it goes
        // to the actor, which keeps its scale separately.
        Quat q = Quat::FromMat3(preview->matrix.linear);
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // A degenerate preview gives no rotation: the actor keeps its own.
        q = n > 0.0f && std::isfinite(n) ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : actor->orientation;
        actor->SetPose(preview->matrix.translation, q);
        actor->SceneActor::Activate();
    } else {
        SendBack(game, actor->itemId);
        MarkStaticVoxelsDirty(game);
    }
    g_dragghost.Reset();
    MarkStaticVoxelsDirty(game);
}

// Works out where the actor would come to rest along the ray, without leaving it there. reached
// says a spot was found, free that it overlaps nothing it may not; for a miss the actor's own pose
// is returned. The three kinds differ: a constraint solves for itself, a plant takes the floor,
// the rest search along the ray.
DropLanding GameHud::Landing(VisTank& tank, GameActor& actor, const Segment& ray, const Mat3& linear) {
    DropLanding landing;
    landing.position = actor.position;
    landing.orientation = actor.orientation;
    float tlo = 0.0f, thi = 1.0f;
    InsideTank(tank, ray, tlo, thi);
    if (tlo > thi)
        return landing;
    SharedRef hold(&actor);
    if (AspectPlacementConstraint* constraint = PlacingConstraint(&actor)) {
        // The constraint moves its owner: solved in place, read, and put back as it was.
        const Vec3 position = actor.position;
        const Quat orientation = actor.orientation;
        landing.reached = constraint->Solve(ray);
        landing.position = actor.position;
        landing.orientation = actor.orientation;
        // Has to be worked out before the old pose is restored, since PoseOf reads the solved one
        // from the actor.
        landing.free = landing.reached && !PlacementBlocked(actor, PoseOf(actor), 0);
        actor.position = position;
        actor.orientation = orientation;
        return landing;
    }
    if (actor.FindAspect(kPlantAspect)) {
        GameActor* ground = tank.groundDecoration.As<GameActor>();
        DrInstance* floor = ground ? ground->visual.As<DrInstance>() : nullptr;
        // Plants look at the floor's visual alone and skip the overlap test, so they may stand
        // close to or within other items. The hit is limited to thi to stay within the tank.
        const HitFraction hit = floor ? floor->Raycast(ray, 1.0f, 0) : HitFraction{0.0f, 0.0f};
        if (!hit.IsHit())
            return landing;
        const Vec3 at = ray.origin + ray.direction * std::fmin(thi, HitT(hit.numerator, hit.denominator));
        if (Finite(at)) {
            landing.reached = landing.free = true;
            landing.position = at;
        }
        return landing;
    }
    // The actor itself is left out of the cast, or it would be the first thing in its own way. The
    // nearest obstacle becomes the search's target, and the search backs off from there until the
    // item fits.
    const RayCastHit obstacle = tank.index.RayCast(ray, 1.0f, 0, hold);
    if (obstacle.numerator != 0.0f || obstacle.denominator != 0.0f)
        thi = std::fmin(thi, HitT(obstacle.numerator, obstacle.denominator));
    PlacementSearch search;
    search.actor = &actor;
    search.ray = ray;
    search.target = thi;
    // A thousand times the range outweighs the distance from the target at every point between tlo
    // and thi, so a free spot beats a blocked one there. For [0.2, 0.6] the penalty is 400, and
    // the farthest free spot costs 0.4.
    search.penalty = (thi - tlo) * 1000.0f;
    search.orientation = linear;
    // The search may step below its starting range, so the result is held at tlo. Its own test
    // covers two planes; the final one below covers all six.
    const float best = std::fmax(tlo, search.Minimize(tlo, thi, 16));
    const Vec3 at = ray.origin + ray.direction * best;
    if (Finite(at)) {
        landing.reached = true;
        landing.position = at;
        landing.free = !PlacementBlocked(actor, Mat34{linear, at}, 63);
    }
    return landing;
}

// Tries a fixed set of drop rays and takes the first that gives a good landing. The pose is
// written on success alone, so after false the actor stands where it was. Without a game there is
// no renderer to notify, and just that step is skipped.
bool GameHud::PlaceAsDropped(Game* game, VisTank& tank, GameActor& actor) {
    SharedRef hold(&actor);
    GameActor* ground = tank.groundDecoration.As<GameActor>();
    DrInstance* floor = ground ? ground->visual.As<DrInstance>() : nullptr;
    const float width = tank.Width(), depth = tank.Depth(), height = tank.Height();
    const Mat3 linear = PoseOf(actor).linear;
    const bool standing = !PlacingConstraint(&actor) && !actor.FindAspect(kPlantAspect);
    auto land = [&](const Segment& ray) {
        const DropLanding landing = Landing(tank, actor, ray, linear);
        // The search lifts an item clear of what it overlaps, the gravel included: lifted above
        // the gravel's relief, it would stand on something else, or float.
        if (!landing.reached || !landing.free || (standing && !(ground && landing.position.z <= ground->bounds.max.z)))
            return false;
        actor.SetPose(landing.position, landing.orientation);
        actor.SceneActor::Activate();
        if (game)
            MarkStaticVoxelsDirty(*game);
        return true;
    };
    // Spots on a grid of eighths, the middle first, then outwards.
    struct Spot {
        float u, v, distance;
    };
    Spot spots[49];
    uint32_t count = 0;
    for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) {
            // Offsets run from -0.375 to 0.375 in steps of an eighth, leaving a margin at the
            // edges. i = j = 4 is the middle with distance 0.
            const float u = float(i) / 8.0f - 0.5f, v = float(j) / 8.0f - 0.5f;
            spots[count++] = Spot{u, v, u * u + v * v};
        }
    // A stable sort keeps equally distant spots in the order they were made, so the same tank
    // gives the same result.
    std::stable_sort(spots, spots + count, [](const Spot& a, const Spot& b) { return a.distance < b.distance; });
    if (floor) {
        for (const Spot& spot : spots) {
            // Straight down from the top of the tank (under the lamp on its rim) onto the floor.
            const Segment ray{{0.0f, 0.0f, -(height + 1.0f)}, {spot.u * width, (spot.v + 0.5f) * depth, height}};
            const HitFraction below = floor->Raycast(ray, 1.0f, 0);
            if (!below.IsHit())
                continue;
            // Room means nothing but the floor under the spot: no decoration, hardware, plant or fish.
            const RayCastHit first = tank.index.RayCast(ray, 1.0f, 0, hold);
            // Both casts use the same ray, so their fractions compare directly: a smaller one
            // means something stands above the floor.
            if ((first.numerator != 0.0f || first.denominator != 0.0f) && first.actor != ground &&
                HitT(first.numerator, first.denominator) < HitT(below.numerator, below.denominator))
                continue;
            if (land(ray))
                return true;
        }
    }
    // A device for a pane finds no wall straight down: it is aimed at the side panes as the
    // editor's camera sees them, across the depth and the height, the left pane before the right.
    const Vec3 eye = GameEditorEye(width, height);
    for (const Spot& spot : spots)
        for (const float side : {-0.5f, 0.5f}) {
            const Vec3 aim = {side * width, (spot.u + 0.5f) * depth, (spot.v + 0.5f) * height};
            // Doubling the direction puts the pane at t = 0.5, so the segment runs through it
            // instead of ending on it, where rounding could lose the hit.
            if (land(Segment{(aim - eye) * 2.0f, eye}))
                return true;
        }
    return false;
}

// The cost of standing at t: the distance to the target, or the flat penalty where the item
// overlaps something. Mask 3 tests the first two planes only. Without an actor there is no overlap
// test.
float PlacementSearch::Cost(float t) const {
    const Mat34 transform{orientation, ray.origin + ray.direction * t};
    if (actor && GameHud::PlacementBlocked(*actor, transform, 3))
        return penalty;
    return std::fabs(target - t);
}

float PlacementSearch::Minimize(float t0, float t1, uint32_t n) {
    float(&s)[2][2] = sample;
    s[0][0] = t0;
    s[0][1] = Cost(t0);
    s[1][0] = t1;
    s[1][1] = Cost(t1);
    for (uint32_t k = 0;; ++k) {
        if (s[1][1] < s[0][1]) {
            std::swap(s[0][0], s[1][0]);
            std::swap(s[0][1], s[1][1]);
        }
        // Stops after n steps, or when the worse cost is within half a percent of the better.
        // Equal costs, such as two blocked ends, stop it at once and return t0.
        if (k == n || !(s[1][1] * 0.995f > s[0][1]))
            break;
        // Mirrors the worse sample through the better one. If that improves on the best, a step
        // twice as far is tried, and the better of the two is kept.
        const float tr = 2.0f * s[0][0] - s[1][0];
        const float cr = Cost(tr);
        if (cr < s[0][1]) {
            const float te = 2.0f * tr - s[0][0];
            const float ce = Cost(te);
            if (ce <= cr) {
                s[1][0] = te;
                s[1][1] = ce;
            } else {
                s[1][0] = tr;
                s[1][1] = cr;
            }
        } else {
            // The mirrored point did not help, so the search tries halfway between the best sample
            // and the better of the other two. If that fails as well, the worse sample moves
            // halfway towards the best, which narrows the range.
            const float bt = s[1][1] <= cr ? s[1][0] : tr;
            const float bc = s[1][1] <= cr ? s[1][1] : cr;
            const float tc = s[0][0] + (bt - s[0][0]) * 0.5f;
            const float cc = Cost(tc);
            if (cc < bc) {
                s[1][0] = tc;
                s[1][1] = cc;
            } else {
                s[1][0] = s[0][0] + (s[1][0] - s[0][0]) * 0.5f;
                s[1][1] = Cost(s[1][0]);
            }
        }
    }
    return s[0][0];
}

// Whether the actor, put at the transform, would overlap a tank plane chosen by the mask (bit i
// for planes[i]) or another actor. The actor itself is not moved. One without proxy geometry, or
// not in a VisTank, counts as not blocked.
bool GameHud::PlacementBlocked(GameActor& actor, const Mat34& transform, uint32_t mask) {
    Array<DrProxyRecord> own;
    if (!actor.GetProxyGeometry(own, transform) || own.Count() == 0)
        return false;
    VisTank* tank = dynamic_cast<VisTank*>(actor.world);
    if (!tank)
        return false;
    for (uint32_t i = 0; i < 6; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The tank's planes face inwards: what lies in front of the flipped plane is outside.
        const Vec4 outside = {-tank->planes[i].x, -tank->planes[i].y, -tank->planes[i].z, -tank->planes[i].w};
        for (const DrProxyRecord& entry : own)
            if (entry.tree && IntersectObbTreePlane(*entry.tree, PlaneInFrame(outside, entry.world)).hit)
                return true;
    }
    Array<SharedRef> candidates;
    // The index is asked with the boxes of the tested pose, so it yields the actors near the new
    // place, not near the present one. The exact tree tests follow on those.
    for (const DrProxyRecord& entry : own) {
        OrientedBox box;
        if (entry.tree && RootBox(*entry.tree, entry.world, box))
            tank->index.QueryOrientedBox(candidates, box);
    }
    Array<DrProxyRecord> theirs;
    for (const SharedRef& ref : candidates) {
        GameActor* other = ref.As<GameActor>();
        // The actor's old place must not block its new one, and population and vegetation give way
        // to whatever is placed.
        if (!other || other == &actor || other->category == kActorCategory_Population ||
            other->category == kActorCategory_Vegetation)
            continue;
        theirs.Clear();
        const DrInstance* visual = other->visual.As<DrInstance>();
        if (!other->GetProxyGeometry(theirs, visual ? visual->matrix : Mat34::Identity()))
            continue;
        for (const DrProxyRecord& mine : own) {
            if (!mine.tree)
                continue;
            // The other tree is brought into this tree's frame: entry.world takes it to the world
            // and the inverse from there. The inverse depends on mine alone, so it is computed
            // once outside the inner loop.
            const Mat34 inverse = Mat34::Inverse(mine.world);
            for (const DrProxyRecord& entry : theirs)
                if (entry.tree && IntersectObbTrees(*mine.tree, *entry.tree, Mat34::Multiply(inverse, entry.world)).hit)
                    return true;
        }
    }
    return false;
}

// Physics drag ---------------------------------------------------------------------------------------

void GameHud::PhysicsDrag(Game& game, VisTank& tank) {
    // Moves the target the grabbed point is to be pulled to, and checks whether the actor still
    // follows. The actor's pose is not written here.
    GameActor* actor = AsActor(g_selectedactor);
    VisRenderer* renderer = Renderer(game);
    UiSystem* ui = Ui();
    if (!actor || !renderer || !ui)
        return;
    SharedRef hold(actor);
    const Segment ray = PickRay(game, 1000.0f);
    Mat34 world;
    actor->ComputeWorldMatrix(world);
    const Vec3 grab = Mat34::TransformPoint(world, g_draggrab);
    // Measured against the previous target, before the mouse moves it, so it shows what the actor
    // did since the last step. With a lag of 0.5, a distance of 0.625 or more means it fell back
    // by at least 0.125, and mode 22 ends the pull.
    if (Length(grab - g_dragtarget) >= g_draglag + 0.125f)
        g_mousemove_mode = 22;   // stuck: the solver lets go
    // The plane faces the camera and runs through the present target, so mouse movement shifts the
    // target sideways and keeps its depth.
    const Vec3 normal = renderer->MainCamera().linear.Column(2);
    const Vec4 plane = {normal.x, normal.y, normal.z, -Vec3::Dot(normal, g_dragtarget)};
    // Without a hit (the plane lies beyond the segment) the target stays put this frame.
    const HitFraction hit = IntersectSegmentPlane(ray, 0.0f, plane);
    const float d = Length(ray.direction);
    if (hit.IsHit() && d > 0.0f) {
        float t = HitT(hit.numerator, hit.denominator);
        const float r = std::fmin(actor->radius, 0.25f * tank.Depth());
        // The wheel pushes the target along the ray. Dividing by d turns world units into a
        // fraction of the segment: with r = 4, a wheel[2][1] of 1 moves it 1 unit, or 0.001 of a
        // ray 1000 long. The next step's plane runs through the new target, so the depth is kept.
        // Capping r at a quarter of the tank's depth keeps large items from leaping.
        t += r * 0.25f * ui->wheel[2][1] / d + r * (1.0f / 128.0f) * ui->wheel[3][1] / d;
        const Vec3 target = ray.origin + ray.direction * t;
        if (Finite(target))
            g_dragtarget = target;
    }
    // Stored after the target has moved, so the distance the mouse itself opened up is not taken
    // for being stuck in the next step.
    g_draglag = Length(grab - g_dragtarget);
    // A line straight down from the target to the first thing below, the actor left out, shows
    // where in the tank's depth the item hangs.
    const Segment down = {{0.0f, 0.0f, -1000.0f}, g_dragtarget};
    const RayCastHit below = tank.index.RayCast(down, 1.0f, 0, hold);
    UiCanvas* canvas = Canvas();
    if (canvas && (below.numerator != 0.0f || below.denominator != 0.0f)) {
        const Vec3 h = down.origin + down.direction * HitT(below.numerator, below.denominator);
        const Vec4 colour = {0.7f, 0.3f, 0.1f, 0.0f};
        canvas->DrawLine3D(g_dragtarget, h, colour, false, 0.5f);
        canvas->DrawMarker3D(h, colour, 8.0f, 4);
    }
}

// Labels, reset and the preview's keys ---------------------------------------------------------------

String GameHud::DisplayName(Game& game, GameActorView* actor) {
    // Takes the first text that is not empty: the item's own name, then the prototype's name in
    // the form the setting asks for, then the prototype's pid, the item's pid, and at last an
    // empty string.
    if (!actor)
        return String();
    const JsonValue* item = g_gameDatabases.Inventory().Find(uint32_t(actor->ItemId()));
    const JsonValue* name = item ? item->FindMember("name") : nullptr;
    if (name && name->IsString() && name->StringValue().Length() > 0)
        return name->StringValue();
    const JsonValue* pid = item ? item->FindMember("pid") : nullptr;
    const JsonValue* prototype = pid && pid->IsString() ? g_prototypeDb.Find(StringView(pid->StringValue())) : nullptr;
    const char* key = SettingOn(game, "settings.display_bioname") ? "bioname" : "info.name";
    const JsonValue* text = prototype ? prototype->Find(key) : nullptr;
    if (text && text->IsString() && text->StringValue().Length() > 0)
        return text->StringValue();
    const JsonValue* own = prototype ? prototype->FindMember("pid") : nullptr;
    if (own && own->IsString())
        return own->StringValue();
    return pid && pid->IsString() ? pid->StringValue() : String();
}

// Draws the translated name at the centre of the actor's bounds and records the area it covers on
// screen.
void GameHud::NameLabel(Game& game, GameActorView* actor) {
    UiCanvas* canvas = Canvas();
    if (!canvas || !actor || !g_hudState)
        return;
    const String text = game.Translate(StringView(DisplayName(game, actor)));
    const Box3 b = actor->Bounds();
    const Vec3 centre = (b.min + b.max) * 0.5f;
    const Vec4 shadow = {0.0f, 0.0f, 0.0f, 0.0f};
    UiFontmap* font = g_hudState->textFont.As<UiFontmap>();
    const float size = 14.0f * g_uiUnits.scale;
    canvas->DrawText3D(centre, Vec4{0.3f, 0.5f, 1.0f, 1.0f}, font, size, text.CStr(), &shadow);
    // The text starts at the centre on its baseline; its box, for the signs to keep clear of.
    Vec2 point;
    if (font && g_uiUnits.unit > 0.0f && ProjectToUi(b, point)) {
        float em[4];
        font->table.MeasureBounds(text.CStr(), SIZE_MAX, em);
        // The negated test also catches NaN bounds; an inverted box would otherwise be noted as a
        // taken area.
        if (!(em[0] <= em[2] && em[1] <= em[3]))
            return;   // no font loaded or no text: nothing was written
        // Converts the measured font units to UI units. At scale 1 with a unit of 2 the size is 14
        // and k is 7, so a text 5 wide covers 35.
        const float k = size / g_uiUnits.unit;
        const float box[4] = {point.x + em[0] * k, point.y + em[1] * k, point.x + em[2] * k, point.y + em[3] * k};
        NoteNameBox(actor, box);
    }
}

// Drops the whole gesture without finishing it: the preview goes, the modes return to idle, and
// the undo snapshot is thrown away instead of pushed.
void GameHud::ResetInteraction(Game& game) {
    g_dragghost.Reset();
    g_placefree = false;
    g_hotpoint = g_dragtarget = g_draggrab = {0.0f, 0.0f, 0.0f};
    g_draglag = 0.0f;
    g_gameCamera.focusActor = nullptr;
    g_hotactor.Reset();
    g_activeactor.Reset();
    g_activeactorR.Reset();
    Idle();
    g_undosnapshot = JsonValue();
    if (g_selectedactor && game.presentation)
        game.CloseInfoControl();
    g_selectedactor.Reset();   // the game closes the panel only for a selection it still sees
}

// Turns the drag preview, not the actor; the new orientation reaches the actor when PlacementDrag
// commits it. Returns true just when a preview was turned, so the caller can leave the key to
// others otherwise.
bool GameHud::TurnPreview(Game& game, int32_t key, bool fine) {
    DrInstance* preview = Preview();
    GameActor* selected = game.presentation ? AsActor(g_selectedactor) : nullptr;
    if (!preview || !selected)
        return false;
    // A step is 5.625 degrees, a 64th of a full turn; the fine step is an eighth of that, so eight
    // fine presses equal one coarse one.
    const float step = (fine ? 0.703125f : 5.625f) * float(3.14159265358979323846 / 180.0);
    Mat3 turn;
    switch (key) {
    case kKey_Left: turn = AxisTurn({0.0f, 0.0f, 1.0f}, -step); break;
    case kKey_Right: turn = AxisTurn({0.0f, 0.0f, 1.0f}, step); break;
    case kKey_Down: turn = AxisTurn({1.0f, 0.0f, 0.0f}, step); break;
    case kKey_Up: turn = AxisTurn({1.0f, 0.0f, 0.0f}, -step); break;
    default: return false;
    }
    // Multiplying from the left turns about the world's axes, so a key keeps its direction however
    // the item already lies.
    preview->matrix.linear = Mat3::Multiply(turn, preview->matrix.linear);
    RescaleColumns(preview->matrix.linear, selected->scale);
    return true;
}

bool GameHud::ResetPreview(Game& game) {
    DrInstance* preview = Preview();
    GameActor* selected = game.presentation ? AsActor(g_selectedactor) : nullptr;
    if (!preview || !selected)
        return false;
    // Clears the rotation but keeps the scale, which the plain identity would lose. The preview's
    // position is not touched.
    preview->matrix.linear.SetScaledIdentity(selected->scale);
    return true;
}
