// GameActor: construction from the item and its prototype (category, ground choice, visual, mass),
// the half steps, the frame's simulation with the write-back, the bubbles and the aspects.
#include "vis/GameActor.h"

#include <cmath>
#include <initializer_list>

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/Resource.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrInstance.h"
#include "vis/Aspect.h"
#include "vis/AspectAnimationPlant.h"
#include "vis/AspectMovementFish.h"
#include "vis/AspectPlacementConstraint.h"
#include "vis/VisTank.h"

// Turns a saved inventory record into a simulated body and writes its placement back to that
// record. The constructor fills the fields from the record and its prototype and loads the visual;
// Create then attaches the aspects, which are handed the finished actor. Advance and Simulate both
// begin by taking over what was written through the reference from Physics, so that the body never
// steps with older values. The rotation derives from the orientation, and the visual matrix from
// rotation, scale and position, so RefreshRotation has to come before PlaceVisual.
uint32_t g_bubbleRandom = 1;

namespace {

bool Finite(float x) { return std::isfinite(x); }

// A number of the record that converts, else the value kept.
void ReadFloat(const JsonValue& record, const char* path, float& value) { JsonValue::GetFloat(record.Find(path), value); }

String Joined(std::initializer_list<StringView> parts) {
    String text;
    for (StringView part : parts)
        text.Append(part.ToString());
    return text;
}

// The result of the conversion is dropped here. Code that must tell a failed conversion from a
// text calls JsonValue::ToString itself, as the ground branch of the constructor does.
String TextOf(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return text;
}

// The ground variant of least waste for the material over a W x D floor: the first of equals; an
// empty path when no variant has the material.
String ChooseGround(const String& material, float W, float D) {
    const JsonValue& variants = g_groundDb.Document();
    if (!variants.IsArray())
        return String();
    float best = 1e36f;
    String path;
    for (uint32_t i = 0; i < variants.ElementCount(); ++i) {
        const JsonValue* variant = variants.GetElement(i);
        if (!TextOf(variant->FindMember("material")).Equals(material))
            continue;
        // A variant that lacks a width or depth counts as 1 in that direction.
        float w = 1.0f, d = 1.0f;
        JsonValue::GetFloat(variant->FindMember("width"), w);
        JsonValue::GetFloat(variant->FindMember("depth"), d);
        if (!(w > 0.0f) || !(d > 0.0f) || !Finite(w) || !Finite(d))
            continue;   // a variant without an area cannot cover anything
        // The smallest uniform enlargement with which the variant covers the floor both ways. A 40
        // x 25 variant on a 100 x 50 floor needs max(2.5, 2) = 2.5 and becomes 100 x 62.5.
        const float f = std::fmax(W / w, D / d);
        // Overhang in each direction times the floor's other side. In the example the depth sticks
        // out by 12.5 over a width of 100, a waste of 1250. Since f fits one direction exactly, at
        // most one term counts apart from rounding, and no corner is left out.
        const float waste = std::fmax(0.0f, f * d - D) * W + std::fmax(0.0f, f * w - W) * D;
        if (waste < best) {
            best = waste;
            path = TextOf(variant->FindMember("asset"));
        }
    }
    return path;
}

DrInstance* InstanceOf(const SharedRef& visual) { return dynamic_cast<DrInstance*>(visual.Get()); }

// Compares exactly, without a tolerance, so that even the smallest change made through the mirror
// counts as a write.
bool SameMirror(const GameActorPhysics& a, const GameActorPhysics& b) {
    auto same = [](const Vec3& x, const Vec3& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    return a.dynamic == b.dynamic && a.contact == b.contact && same(a.velocity, b.velocity) &&
           same(a.previousVelocity, b.previousVelocity);
}

}  // namespace

GameActor* GameActor::Create(const JsonValue& item, const VisTank* tank) {
    GameActor* actor = new GameActor(item, tank);
    const JsonValue* prototype = g_prototypeDb.Find(actor->pid);
    const JsonValue* list = prototype->FindMember("aspects");
    if (!list || !list->IsArray())
        return actor;
    // The aspects keep the order of the prototype's list. That order matters: Simulate updates
    // them in it, and SetVelocity speaks to the first one only.
    for (uint32_t i = 0; i < list->ElementCount(); ++i) {
        const JsonValue& entry = *list->GetElement(i);
        const String type = TextOf(entry.FindMember("type"));
        // Unknown types are skipped.
        if (type.EqualsCString("bubble-emitter"))
            actor->aspects.Append(SharedRef(new AspectEmitBubbles(actor, entry)));
        else if (type.EqualsCString("fish-movement"))
            actor->aspects.Append(SharedRef(new AspectMovementFish(actor, entry, *prototype)));
        else if (type.EqualsCString("placement-constraint"))
            actor->aspects.Append(SharedRef(new AspectPlacementConstraint(actor, entry)));
        else if (type.EqualsCString("plant-animation"))
            actor->aspects.Append(SharedRef(new AspectAnimationPlant(actor, entry, *prototype)));
    }
    return actor;
}

// Numbers missing from the record keep the values set in the initialiser list, such as health 1.
// The scale must be known before the visual is placed, and the visual must exist before bounds and
// mass are computed, which fixes the order of the blocks.
GameActor::GameActor(const JsonValue& item, const VisTank* tank)
    : itemId(-1),
      category(kActorCategory_None),
      isStatic(false),
      fixed(false),
      age(0.0f),
      dna(0.0f),
      stress(0.0f),
      health(1.0f),
      male(false),
      dropped(false),
      // A world being built off the main thread stamps its actors when it is taken over.
      inventoryGeneration(tank && !tank->takenOver ? 0 : g_gameDatabases.Inventory().Generation()) {
    JsonValue::GetInt(item.Find("id"), itemId);
    pid = TextOf(item.Find("pid"));
    ReadFloat(item, "age", age);
    ReadFloat(item, "dna", dna);
    ReadFloat(item, "stress", stress);
    ReadFloat(item, "health", health);
    ReadFloat(item, "position.x", position.x);
    ReadFloat(item, "position.y", position.y);
    ReadFloat(item, "position.z", position.z);
    // The record calls the quaternion's x, y, z and w by the names i, j, k and r; StorePosition
    // writes the same names, so both places have to change together.
    ReadFloat(item, "position.i", orientation.x);
    ReadFloat(item, "position.j", orientation.y);
    ReadFloat(item, "position.k", orientation.z);
    ReadFloat(item, "position.r", orientation.w);
    // One bad coordinate resets all three. A bad orientation is left for RefreshRotation further
    // down.
    if (!Finite(position.x) || !Finite(position.y) || !Finite(position.z))
        position = Vec3{0.0f, 0.0f, 0.0f};
    male = TextOf(item.Find("sex")).EqualsCString("male");
    int32_t fixedValue = 0;
    fixed = JsonValue::GetInt(item.Find("position.fixed"), fixedValue) && fixedValue != 0;
    id = itemId;

    const JsonValue* prototype = g_prototypeDb.Find(pid);
    float protoScale = 1.0f;
    JsonValue::GetFloat(prototype->FindMember("scale"), protoScale);
    // A scale of zero, below zero, NaN or infinity falls back to 1, since it multiplies every
    // matrix and the offset of the centre of mass.
    scale = protoScale > 0.0f && Finite(protoScale) ? protoScale : 1.0f;
    massScale = scale;
    if (prototype->IsNil())
        LogMessage(kLogError, Joined({"Error in inventory: prototype ", pid, " not found for item ", FormatInt(itemId)}));

    const String categoryText = TextOf(prototype->FindMember("category"));
    // The two tables are paired by index, not sorted by code: hardware stands before medication
    // although its code is 5 and medication's is 4.
    const char* const names[] = {"population", "vegetation", "decoration", "hardware", "medication"};
    const int32_t codes[] = {kActorCategory_Population, kActorCategory_Vegetation, kActorCategory_Decoration,
                             kActorCategory_Hardware, kActorCategory_Medication};
    for (int k = 0; k < 5 && category == kActorCategory_None; ++k)
        if (categoryText.EqualsCString(names[k]))
            category = codes[k];
    if (category == kActorCategory_None)
        LogMessage(kLogError,
                   Joined({"Error in inventory: unrecognized category ", categoryText, " for item ", FormatInt(itemId)}));

    const String subcategory = TextOf(prototype->FindMember("subcategory"));
    const bool ground = category == kActorCategory_Decoration && subcategory.EqualsCString("ground");
    const bool back = category == kActorCategory_Decoration && subcategory.EqualsCString("back");
    friction = ground ? 1.0f : 0.36397f;
    // Static actors are not moved by Advance. Population and medication end up neither static nor
    // dynamic, so their staying active in Simulate depends on their aspects alone, while
    // decoration other than ground and back is dynamic.
    isStatic = category == kActorCategory_Vegetation || ground || back || category == kActorCategory_Hardware;
    dynamic = !isStatic && category == kActorCategory_Decoration;
    sinkSpeed = category == kActorCategory_Population ? 2.0f : 12.0f;

    String path;
    // Ground takes its asset from the variant that suits its material and the floor, not from its
    // own prototype. If the material does not convert, the path stays empty and no search is made.
    if (ground) {
        const JsonValue* material = prototype->FindMember("material");
        String materialText;
        if (JsonValue::ToString(material, materialText))
            path = ChooseGround(materialText, tank ? tank->width : 1.0f, tank ? tank->depth : 1.0f);
    } else {
        path = TextOf(prototype->FindMember("asset"));
    }
    // The registry's counted reference: a plain pointer could name a resource another thread is
    // destroying once the registry's lock is let go.
    asset = DrAssetResource::FindOrCreate(path, kResource_Create | kResource_Find);
    // When there is no resource or its load fails, the actor lives on without a visual, and the
    // placing, bounds and mass steps below are skipped.
    if (DrAssetResource* resource = asset.As<DrAssetResource>()) {
        resource->Load();
        if (resource->State() == kState_LoadSuccess && resource->asset)
            visual = SharedRef(resource->asset.As<DrAsset>()->CreateInstance());
    }

    RefreshRotation();
    if (visual) {
        PlaceVisual();
        UpdateBounds();
        ComputeMassProperties();
    }

    // A dna of 0 means that none was given. With draws from 0 to 1 the result lies between 0.125
    // and 0.875 and gathers around the middle, because two draws are summed: 0.5 and 0.5 give 0.5.
    // It can then never be 0 again.
    if (dna == 0.0f) {
        const float u1 = VisCounterDraw();
        const float u2 = VisCounterDraw();
        dna = 0.375f * (u1 + u2) + 0.125f;
    }
}

GameActor::~GameActor() {
    // The aspects were built with a pointer to this actor, so they go first, while its other
    // members still exist.
    aspects.Clear();
    asset.Reset();
    pid = String();
    visual.Reset();
}

StringView GameActor::TypeName() const { return "GameActor"; }

void GameActor::RefreshRotation() {
    Quat& q = orientation;
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The negated comparison also catches NaN, for which every ordered comparison is false. A
    // squared length of 1.21 passes on to the next branch and is divided by 1.1.
    if (!(n2 > 0.0f) || !Finite(n2)) {
        q = Quat{0.0f, 0.0f, 0.0f, 1.0f};   // no rotation can be read from it
    } else if (n2 < 0.999f || n2 > 1.001f) {
        // Drift over many steps would scale the model and reach the save.
        const float n = std::sqrt(n2);
        q = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
    }
    rotation = Quat::ToMat3(q);
}

// Without an instance nothing is set, the body transform included. The drawn matrix uses scale and
// the body massScale; the constructor makes them equal, but they are kept apart so that one can
// change without the other.
void GameActor::PlaceVisual() {
    DrInstance* instance = InstanceOf(visual);
    if (!instance)
        return;
    Mat34 m{rotation, position};
    for (float& x : m.linear.m)
        x *= scale;
    instance->matrix = m;
    Mat34 body{rotation, position};
    for (float& x : body.linear.m)
        x *= massScale;
    proxyTransform = body;
}

// physicsHanded is the copy made when the mirror was handed out, so a difference means that
// somebody wrote to it. With no difference the body keeps its own values, which may have moved on
// since. All fields are taken together: a write to one also brings back the others as they were at
// the hand-out. Contact is compared but not taken.
void GameActor::TakePhysicsWrites() {
    if (SameMirror(physicsMirror, physicsHanded))
        return;
    dynamic = physicsMirror.dynamic;
    velocity = physicsMirror.velocity;
    previousVelocity = physicsMirror.previousVelocity;
    physicsHanded = physicsMirror;
}

// Pending writes are taken first, because refilling the mirror would erase them. There is one
// mirror per actor, so a later call also changes what an earlier reference shows.
GameActorPhysics& GameActor::Physics() {
    TakePhysicsWrites();
    physicsMirror.dynamic = dynamic;
    physicsMirror.contact = touched;
    physicsMirror.velocity = velocity;
    physicsMirror.previousVelocity = previousVelocity;
    physicsHanded = physicsMirror;
    return physicsMirror;
}

void GameActor::Advance(float dt) {
    TakePhysicsWrites();
    if (isStatic) {
        RefreshRotation();
    } else {
        position = position + velocity * (dt / 2.0f);
        // Moves the reference point to the centre of mass before turning. The subtraction after
        // the turn uses the new rotation, so the centre stays put and the model's origin swings
        // around it.
        position = position + Mat3::MultiplyVec3(rotation, centreOfMass) * scale;
        // A quaternion holds half the angle, hence a quarter of dt for half a step. At 2 rad/s and
        // dt 0.1 the turn is 0.1 rad, and theta is 0.05.
        const Vec3 theta = angularVelocity * (dt / 4.0f);
        const float a = std::sqrt(Vec3::LengthSquared(theta));
        // For tiny angles sin(a)/a is practically 1; the shortcut also avoids 0/0 for a body that
        // does not turn.
        const float k = a < 0.000422864f ? 1.0f : std::sin(a) / a;
        const Quat dq{k * theta.x, k * theta.y, k * theta.z, std::cos(a)};
        orientation = Quat::Multiply(dq, orientation);
        RefreshRotation();
        position = position - Mat3::MultiplyVec3(rotation, centreOfMass) * scale;
    }
    if (visual)
        PlaceVisual();
    UpdateBounds();
}

bool GameActor::Simulate(float dt) {
    TakePhysicsWrites();
    // A world that is still being built reads the copies it was given and writes nothing back.
    const VisTank* tank = dynamic_cast<const VisTank*>(world);
    const bool building = tank && !tank->takenOver;
    // The null pointer serves below as the mark of a world still being built, for which no record
    // is looked up again or written.
    InventoryDb* inventory = building ? nullptr : &g_gameDatabases.Inventory();
    const JsonValue* record = building ? &tank->ItemRecord(itemId) : inventory->Find(uint32_t(itemId));
    // Unlike in the constructor, a value missing from the record becomes 0 here, health included,
    // instead of keeping the last frame's.
    age = 0.0f;
    stress = 0.0f;
    health = 0.0f;
    ReadFloat(*record, "age", age);
    ReadFloat(*record, "stress", stress);
    ReadFloat(*record, "health", health);
    bool result = false;
    // Update stands left of the || so that each aspect runs even after an earlier one has answered
    // true.
    for (SharedRef& aspect : aspects)
        result = aspect.As<Aspect>()->Update(dt) || result;
    if (!isStatic)
        result = result || (dynamic && !fixed);
    // An aspect may have added to the inventory (a fish spawning), which can move its items.
    if (inventory)
        record = inventory->Find(uint32_t(itemId));
    // Never into the shared nil, nor into another load's items of the same id.
    if (inventory && inventory->Generation() == inventoryGeneration)
        StorePosition(*const_cast<JsonValue*>(record));
    return result;
}

bool GameActor::CollidesWith(PhysActor*) {
    return category == kActorCategory_Decoration || category == kActorCategory_Hardware;
}

Aspect* GameActor::FindAspect(StringView name) const {
    for (const SharedRef& ref : aspects) {
        Aspect* aspect = ref.As<Aspect>();
        if (aspect->TypeName().Compare(name) == 0)
            return aspect;
    }
    return nullptr;
}

void GameActor::EmitBubbles(uint32_t count, float radiusMin, float radiusMax) {
    VisTank* tank = dynamic_cast<VisTank*>(world);
    if (!tank)
        return;
    if (!(radiusMin > 0.0f) || !(radiusMax > 0.0f) || !Finite(radiusMin) || !Finite(radiusMax))
        return;   // log2 of such radii has no bubble size
    if (count > kActorMaxBubbles)
        count = kActorMaxBubbles;
    const float W = tank->width, H = tank->height, D = tank->depth;
    const Box3 B = bounds;
    const float l0 = std::log2(radiusMin), l1 = std::log2(radiusMax);
    for (uint32_t i = 0; i < count; ++i) {
        const float u = VisRandomNext(g_bubbleRandom);
        // Mixes the logarithms, which spreads the radii evenly over ratios. From 0.5 to 2 the logs
        // are -1 and 1, so a draw of 0.5 gives radius 1, not 1.25.
        const float r = std::exp2((1.0f - u) * l0 + u * l1);
        const float v = BubbleRiseSpeed(r);
        const float u1 = VisRandomNext(g_bubbleRandom);
        const float u2 = VisRandomNext(g_bubbleRandom);
        const float u3 = VisRandomNext(g_bubbleRandom);
        const Vec3 p{(1.0f - u1) * B.min.x + u1 * B.max.x, (1.0f - u2) * B.min.y + u2 * B.max.y,
                     (1.0f - u3) * B.min.z + u3 * B.max.z};
        // The actor's box may reach out of the tank, whose x is centred while y and z start at 0.
        // Such points are skipped without a new draw, so fewer than count bubbles may appear.
        if (!(-W / 2.0f < p.x && p.x < W / 2.0f && 0.0f < p.y && p.y < D && 0.0f < p.z && p.z < H))
            continue;
        // Small bubbles drift sideways less: at radius 0.5 the factor is 0.25, and from radius 1
        // on it stays 1.
        const float m = std::fmin(1.0f, r * r);
        const float vx = (VisRandomNext(g_bubbleRandom) - 0.5f) * v * m;
        const float vy = (VisRandomNext(g_bubbleRandom) - 0.5f) * v * m;
        tank->EmitParticle(r, p, Vec3{vx, vy, v}, kMotion_Spiral, kParticle_Bubble);
    }
}

void GameActor::StorePosition(JsonValue& record) {
    if (!record.IsObject())
        return;   // the shared nil among them
    // The save holds finite numbers only.
    auto finite = [](float x) { return Finite(x) ? double(x) : 0.0; };
    // One bad component replaces the whole quaternion, since zeroing it alone would give a
    // different rotation. Position coordinates are independent and are zeroed one by one.
    Quat q = orientation;
    if (!Finite(q.x) || !Finite(q.y) || !Finite(q.z) || !Finite(q.w))
        q = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    JsonValue place;
    place.SetObject();
    place.AddMember("x")->SetDouble(finite(position.x));
    place.AddMember("y")->SetDouble(finite(position.y));
    place.AddMember("z")->SetDouble(finite(position.z));
    place.AddMember("r")->SetDouble(double(q.w));
    place.AddMember("i")->SetDouble(double(q.x));
    place.AddMember("j")->SetDouble(double(q.y));
    place.AddMember("k")->SetDouble(double(q.z));
    // Stored as a number because the constructor reads it back with GetInt and tests for non-zero.
    place.AddMember("fixed")->SetDouble(fixed ? 1.0 : 0.0);
    record.AddMember("position")->AssignMove(place);
}

void GameActor::DetachAspects() {
    for (SharedRef& aspect : aspects)
        aspect.As<Aspect>()->Detach();
}

// Only the rotation follows at once; the visual matrix, body transform and bounds stay as they
// were until PlaceVisual and UpdateBounds run, as in the next Advance.
void GameActor::SetPose(const Vec3& p, const Quat& q) {
    position = p;
    orientation = q;
    RefreshRotation();
}

Vec3 GameActor::ForwardAxis() const {
    if (const AspectMovementFish* fish = dynamic_cast<const AspectMovementFish*>(FindAspect("AspectMovementFish")))
        return fish->forward;
    return Vec3{1.0f, 0.0f, 0.0f};
}

// With aspects present the actor's own velocity is not written here; what becomes of the value is
// up to the first aspect.
void GameActor::SetVelocity(const Vec3& v) {
    if (aspects.Count() != 0)
        aspects[0].As<Aspect>()->SetActorVelocity(v);
    else
        velocity = v;
}
