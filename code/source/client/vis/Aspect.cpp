// Aspect: the base behaviour, the bubble emitter's values, the render-scene binding, the growth
// time, the skeleton composition and the generators.
#include "vis/Aspect.h"

#include "core/FsSystem.h"
#include "core/HostServices.h"
#include "core/Resource.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"
#include "vis/GameActor.h"

// Supplies do-nothing defaults for an actor's behaviours and the helpers that pose a skeleton.
// Bind gathers the scene, the pose and optional keyframes from a loaded actor; SampleGrowth then
// sets the keyframes, LoadLocals copies local matrices into the pose, and AspectComposeSkeleton
// turns them into model space in place. That order matters: composing again without reloading the
// locals would apply the parents twice. The random draws stand apart from this and depend only on
// their own state or the counter.
std::atomic<uint32_t> g_fishConstructionRandom{1};

StringView Aspect::TypeName() const { return "Aspect"; }

bool Aspect::Update(float) { return false; }

void Aspect::DebugDraw(UiCanvas&) {}

void Aspect::Detach() {}

void Aspect::SetActorVelocity(const Vec3& v) {
    if (owner)
        owner->velocity = v;
}

AspectEmitBubbles::AspectEmitBubbles(GameActor* owner, const JsonValue& entry) : Aspect(owner) {
    // A string converts through the text reader; anything else that is not a number keeps 0.
    JsonValue::GetFloat(entry.FindMember("avgrate"), avgrate);
    JsonValue::GetFloat(entry.FindMember("radiusmin"), radiusmin);
    JsonValue::GetFloat(entry.FindMember("radiusmax"), radiusmax);
}

StringView AspectEmitBubbles::TypeName() const { return "AspectEmitBubbles"; }

bool AspectSceneBinding::Bind(GameActor& owner, const JsonValue& prototype) {
    // Cleared first, so a false return leaves all three null and a second bind keeps nothing of
    // the last scene.
    scene.Reset();
    pose.Reset();
    keyframes.Reset();
    DrAssetResource* resource = owner.asset.As<DrAssetResource>();
    if (!resource || resource->State() != kState_LoadSuccess || !resource->asset ||
        resource->asset->TypeName().Differs("DrScene") || !owner.visual ||
        owner.visual->TypeName().Differs("DrSceneInstance"))
        return false;
    scene = resource->asset;
    pose = SharedRef(new DrAnimController(scene));
    // The visual gets the same object, so matrices written through this binding are the ones it
    // draws with.
    owner.visual.As<DrSceneInstance>()->animController = pose;
    String assetText;
    JsonValue::ToString(prototype.FindMember("asset"), assetText);
    SharedRef fileSystem = GetCurrentFsSystem();
    SharedRef stream = fileSystem ? fileSystem.As<FsSystem>()->Open(AspectAnimationPath(assetText), 513) : SharedRef();
    // A missing animation file is no failure: keyframes stays null and LoadLocals falls back to
    // the scene's locals.
    if (stream) {
        keyframes = SharedRef(new DrKeyframeController(scene));
        keyframes.As<DrKeyframeController>()->Read(stream);
    }
    return true;
}

DrScene* AspectSceneBinding::Scene() const { return scene.As<DrScene>(); }

DrAnimController* AspectSceneBinding::Pose() const { return pose.As<DrAnimController>(); }

DrKeyframeController* AspectSceneBinding::Keyframes() const { return keyframes.As<DrKeyframeController>(); }

void AspectSceneBinding::LoadLocals() const {
    DrAnimController* p = Pose();
    const DrScene* s = Scene();
    if (!p || !s)
        return;
    const DrKeyframeController* k = Keyframes();
    const uint32_t n = p->nodeMatrices.Count();
    for (uint32_t i = 0; i < n; ++i) {
        // Chosen per node: one beyond both lists keeps the matrix it had.
        if (k && i < k->nodeMatrices.Count())
            p->nodeMatrices[i] = k->nodeMatrices[i];
        else if (i < s->nodes.Count())
            p->nodeMatrices[i] = s->nodes[i].local;
    }
}

void AspectSceneBinding::SampleGrowth(float g) const {
    DrKeyframeController* k = Keyframes();
    if (!k)
        return;
    k->Sample(AspectGrowthTime(g, k->startTime, k->endTime));
    k->Apply(true);
}

String AspectAnimationPath(StringView asset) {
    const uint32_t length = asset.Length();
    const uint32_t dot = asset.FindChar('.');
    // The first dot decides: "a/fern.v2.x" gives "a/fern.ya".
    String path(asset.Chars(), dot < length ? dot : length);
    path.Append(String(".ya"));
    return path;
}

// Time runs against growth: with t1 = 0 and t2 = 10, g = 0 gives 10, g = 0.25 gives 7.5 and g = 1
// gives 0.
float AspectGrowthTime(float g, float t1, float t2) { return (1.0f - g) * t2 + g * t1; }

void AspectComposeSkeleton(DrAnimController& pose, const DrScene& scene) {
    const uint32_t n = pose.nodeMatrices.Count() < scene.nodes.Count() ? pose.nodeMatrices.Count() : scene.nodes.Count();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = scene.nodes[i].parent;
        // A parent that does not precede its node has not been composed yet: the node counts as a root.
        if (p == kSceneNoIndex || p >= i)
            continue;
        // The parent is already in model space here, so in a chain 0, 1, 2 the last node ends as
        // M0 · M1 · M2.
        pose.nodeMatrices[i] = Mat34::Multiply(pose.nodeMatrices[p], pose.nodeMatrices[i]);
    }
}

float VisRandomNext(uint32_t& state) {
    // Unsigned wraparound does the mod 2^32. The multiplier is odd, so an odd seed never reaches
    // 0, where the sequence would stick.
    state *= 0xEA8965F5u;
    return float(state) / 4294967296.0f;
}

float VisRandomNext(std::atomic<uint32_t>& state) {
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next = current * 0xEA8965F5u;
    // A failed exchange reloads current, so next must be worked out again; otherwise two threads
    // could take the same step.
    while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed))
        next = current * 0xEA8965F5u;
    return float(next) / 4294967296.0f;
}

float VisCounterDraw() {
    const uint64_t n = uint64_t(PerfCounter()) * 0x185372F6939A6431ull;
    return float(n >> 40) * (1.0f / 16777216.0f);
}
