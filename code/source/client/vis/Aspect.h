// Aspect: a behaviour attached to a game actor, the bubble emitter, and the machinery the fish and
// plant aspects share (scene binding, animation path, growth time, skeleton composition, random draws).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"

class DrAnimController;
class DrKeyframeController;
class DrScene;
class GameActor;
class UiCanvas;

// The base behaviour: no update work, no drawing, nothing held. Constructed with its owner and a
// count of 0; the owner's aspect list holds the counted reference, the aspect points back uncounted.
class Aspect : public SharedObj {
public:
    explicit Aspect(GameActor* owner) : owner(owner) {}

    // "Aspect".
    StringView TypeName() const override;
    // The frame's work with the tank world's step; true asks the world to keep the owner active.
    virtual bool Update(float dt);
    // A debug drawing hook; draws nothing.
    virtual void DebugDraw(UiCanvas& canvas);
    // Drops every reference the aspect holds to other actors; nothing here.
    virtual void Detach();
    // Sets the owner's linear velocity.
    void SetActorVelocity(const Vec3& v);

    GameActor* owner;   // not counted
};

// The bubble emitter's three values, each 0 when its key is missing or not a number; nothing emits
// from them.
class AspectEmitBubbles : public Aspect {
public:
    // Reads "avgrate", "radiusmin" and "radiusmax" of the prototype's aspect entry.
    AspectEmitBubbles(GameActor* owner, const JsonValue& entry);
    // "AspectEmitBubbles".
    StringView TypeName() const override;

    float avgrate = 0.0f;
    float radiusmin = 0.0f;
    float radiusmax = 0.0f;
};

// The render-scene pieces of a fish or plant aspect: the owner's scene, the pose its visual draws
// with, and the keyframes of the animation file (null when the file is absent).
struct AspectSceneBinding {
    // Binds to the owner's loaded scene asset and scene-instance visual, opening the animation
    // file of the prototype's "asset" through the calling thread's file system; false, with all
    // three null, when the owner's asset or visual is of another kind.
    bool Bind(GameActor& owner, const JsonValue& prototype);
    // Locals into the pose: the keyframes' node matrices when there are keyframes, else the
    // scene's node locals.
    void LoadLocals() const;
    // Samples the keyframes at the growth time of g and applies them with their weights; nothing
    // without keyframes.
    void SampleGrowth(float g) const;

    DrScene* Scene() const;
    DrAnimController* Pose() const;
    DrKeyframeController* Keyframes() const;

    SharedRef scene;       // DrScene
    SharedRef pose;        // DrAnimController, also the visual's pose
    SharedRef keyframes;   // DrKeyframeController or null
};

// The animation file of an asset path: the text cut before its first "." (the whole text without
// one) followed by ".ya".
String AspectAnimationPath(StringView asset);
// The sample time of growth fraction g between the animation file's first time t1 and second t2:
// (1 - g)·t2 + g·t1.
float AspectGrowthTime(float g, float t1, float t2);
// Composes the pose's node matrices into model space in node order: a node whose parent index lies
// below its own takes matrix(parent) · matrix(node); roots, and nodes whose parent does not precede
// them, keep their local matrix.
void AspectComposeSkeleton(DrAnimController& pose, const DrScene& scene);

// One draw of a process-wide multiplicative generator: state := state · 0xEA8965F5 (mod 2^32), the
// new state / 2^32.
float VisRandomNext(uint32_t& state);
// The same on a state that two threads may draw from.
float VisRandomNext(std::atomic<uint32_t>& state);
// A counter draw in [0, 1): the high-resolution counter N taken as (N · 0x185372F6939A6431 mod 2^64)
// / 2^64, cut to the float's 24 bits so it never rounds up to 1.
float VisCounterDraw();

// The generator of the fish construction, used by the worker's build and the main thread alike.
extern std::atomic<uint32_t> g_fishConstructionRandom;
