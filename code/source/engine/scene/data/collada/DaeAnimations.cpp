// DaeAnimations: the animation record tree, sampler ranges in the float pool, channels and tangent slopes.
#include <cstring>

#include "scene/data/collada/DaeReader.h"

namespace {

// The record carries the animation's index rather than a pointer, so nested animations appended to
// the scene in between do not disturb the lookup. Null when no animation is open or the index lies
// beyond the list; the callers below treat that as failure.
DtSceneAnimation* CurrentAnimation(DaeReader& reader) {
    const DOM::ObjectRecord* record = reader.currentAnimation.As<DOM::ObjectRecord>();
    if (!record || record->value >= reader.scene->animations.Count())
        return nullptr;
    return &reader.scene->animations[record->value];
}

float Slope(float rise, float run) {
    return run == 0.0f ? 0.0f : rise / run;  // coinciding times: flat
}

// Rewrites a tangent range as one slope per output value. forward: out-tangents (the next key's
// time, the value towards the tangent), else in-tangents. False for a layout that fits no form.
bool TangentSlopes(float* pool, const DtSceneAnimation& a, uint32_t start, uint32_t g, bool forward) {
    // OnAnimationEnd calls this only with a nonzero key count and a value count of 1, 3 or 16
    // times that, so the division is exact and n is at most 16.
    const uint32_t k = a.keyCount, o = a.valueCount, n = o / k;
    const float* t = pool + a.keyStart;
    const float* v = pool + a.valueStart;
    float* tangent = pool + start;
    // One number per value: a rise that is divided by the distance to the neighbouring key. Keys
    // at 0, 2 and 5 give the divisors 2, 3, 1 for out-tangents and 1, 2, 3 for in-tangents, the 1
    // standing in where there is no neighbour.
    if (g == o) {
        for (uint32_t i = 0; i < k; ++i) {
            float d = forward ? (i + 1 < k ? t[i + 1] - t[i] : 1.0f) : (i > 0 ? t[i] - t[i - 1] : 1.0f);
            for (uint32_t j = 0; j < n; ++j)
                tangent[i * n + j] = Slope(tangent[i * n + j], d);
        }
        return true;
    }
    // A time and value pair per output value. With a key at time 2 and value 5, the in-tangent
    // point (1, 3) gives (5 - 3) / (2 - 1) = 2 and the out-tangent point (3, 9) gives 4.
    if (uint64_t(g) == uint64_t(o) * 2) {
        // Slot m is written after slots 2m and 2m + 1 were read, and later reads lie beyond it.
        for (uint32_t m = 0; m < o; ++m) {
            float time = tangent[2 * m], value = tangent[2 * m + 1];
            uint32_t i = m / n;
            tangent[m] = forward ? Slope(value - v[m], time - t[i]) : Slope(v[m] - value, t[i] - time);
        }
        return true;
    }
    // One time per key followed by its n values. With n = 1 this is the pair layout, which the
    // branch above has already taken.
    if (uint64_t(g) == uint64_t(o) + k) {
        for (uint32_t i = 0; i < k; ++i) {
            // Room for a time and 16 values. The key is copied out first because its slopes go to
            // i * n, which overlaps the source at i * (n + 1): for key 0 the first slope lands on
            // the time that the later values still need.
            float key[17];
            std::memcpy(key, tangent + uint64_t(i) * (n + 1), (n + 1) * sizeof(float));
            for (uint32_t j = 0; j < n; ++j) {
                float value = key[1 + j], vij = v[i * n + j];
                tangent[i * n + j] = forward ? Slope(value - vij, key[0] - t[i]) : Slope(vij - value, t[i] - key[0]);
            }
        }
        return true;
    }
    return false;
}

}  // namespace

bool DaeReader::OnAnimationStart(DaeReader& reader) {
    DtScenedata& scene = *reader.scene;
    uint32_t base = reader.attributeBase;
    uint32_t entries = reader.pool.EntryCount() - base;
    // The record's value is the index this animation gets from the Append below, so nothing may be
    // appended to the list in between.
    SharedRef recordRef(new DOM::ObjectRecord(base, entries, kDaeRecord_Animation, scene.animations.Count()));
    DOM::ObjectRecord& record = *recordRef.As<DOM::ObjectRecord>();
    if (reader.GetAttributeEntry("id") != kDaeNoEntry)
        reader.RegisterId(record, kDaeNoEntry, reader.ids);
    const DOM::ObjectRecord* parent = reader.currentAnimation.As<DOM::ObjectRecord>();
    DtSceneAnimation animation;
    // The zeroed counts matter: an input that the sampler does not supply is seen by
    // OnAnimationEnd as a count of 0.
    std::memset(&animation, 0, sizeof animation);
    // The parent is the animation still current here, hence read before currentAnimation is
    // replaced.
    animation.parent = parent ? parent->value : kSceneNone;
    animation.subtreeSize = 0;
    animation.firstAttribute = scene.strings.EntryCount();
    animation.attributeCount = entries;
    for (uint32_t i = 0; i < entries; ++i) {
        const char* text = reader.EntryText(base + i);
        scene.strings.AddString(text ? text : "");
    }
    animation.controlKind = 0;
    animation.keyStart = animation.valueStart = animation.inTangentStart = animation.outTangentStart = kSceneNone;
    animation.target = kSceneNone;
    reader.currentAnimation = recordRef;
    reader.animationStack.Append(recordRef);
    scene.animations.Append(animation);
    return true;
}

bool DaeReader::OnSamplerStart(DaeReader& reader) {
    // currentSampler stays set after its element closes, until OnAnimationEnd resets it. That lets
    // OnChannel compare against it and makes a second sampler in the same animation fail here.
    if (reader.currentSampler) {
        reader.SetMessage("Unsupported: more than on sampler per animation.");
        return false;
    }
    uint32_t base = reader.attributeBase;
    reader.currentSampler =
        SharedRef(new DOM::ObjectRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Sampler));
    return true;
}

bool DaeReader::OnSamplerInput(DaeReader& reader) {
    uint32_t semantic = SemanticCode(reader.GetAttribute("semantic"));
    if (semantic == 13)
        return true;  // INTERPOLATION: the tangents say what is needed
    if (semantic < 9 || semantic > 12) {
        reader.SetMessage("Wrong semantic for sampler element.");
        return false;
    }
    DtScenedata& scene = *reader.scene;
    // The range is whatever the float pool gains while the source is read, so its length must be
    // noted beforehand.
    uint32_t first = scene.floatPool.Count();
    bool read = reader.HandleSourceReference(semantic, reader.GetAttribute("source"));
    DtSceneAnimation* animation = CurrentAnimation(reader);
    if (!animation)
        return false;
    uint32_t grown = scene.floatPool.Count() - first;
    // Both tables follow the semantic codes 9 to 12. A repeated semantic replaces the earlier
    // range.
    uint32_t* starts[4] = {&animation->keyStart, &animation->valueStart, &animation->inTangentStart,
                           &animation->outTangentStart};
    uint32_t* counts[4] = {&animation->keyCount, &animation->valueCount, &animation->inTangentCount,
                           &animation->outTangentCount};
    *starts[semantic - 9] = first;
    *counts[semantic - 9] = grown;
    return read;
}

bool DaeReader::OnChannel(DaeReader& reader) {
    const DOM::ObjectRecord* sampler = reader.currentSampler.As<DOM::ObjectRecord>();
    const char* id = sampler ? reader.GetRecordAttribute(*sampler, "id") : nullptr;
    const char* source = reader.GetAttribute("source");
    // The channel must name this animation's sampler: "#s1" matches the id "s1". A sampler without
    // an id can therefore have no channel.
    if (!id || !source || source[0] != '#' || std::strcmp(source + 1, id) != 0) {
        reader.SetMessage("Source of channel not in the same animation.");
        return false;
    }
    DtSceneAnimation* animation = CurrentAnimation(reader);
    if (!animation)
        return false;
    const char* target = reader.GetAttribute("target");
    animation->target = target && *target ? reader.scene->strings.AddString(target) : kSceneNone;
    return true;
}

bool DaeReader::OnAnimationEnd(DaeReader& reader) {
    DtScenedata& scene = *reader.scene;
    DtSceneAnimation* animation = CurrentAnimation(reader);
    const char* problem = nullptr;
    if (animation) {
        DtSceneAnimation& a = *animation;
        const DOM::ObjectRecord* record = reader.currentAnimation.As<DOM::ObjectRecord>();
        // Nested animations were appended after this one, so the difference counts it and its
        // descendants: index 4 with 7 animations in the list gives 3.
        a.subtreeSize = scene.animations.Count() - record->value;
        const uint32_t k = a.keyCount, o = a.valueCount;
        // An animation without keys is accepted as a mere parent of others, as long as it has no
        // other data.
        if (k == 0) {
            if (o != 0 || a.inTangentCount != 0 || a.outTangentCount != 0)
                problem = "Animation INPUT must not be empty.";
        } else {
            const uint64_t wide = o;
            // The values per key decide the kind: 2 keys with 2, 6 or 32 values give 1, 2 or 3.
            // The products are 64 bits wide so that a large key count cannot wrap into a match.
            a.controlKind = wide == k ? 1 : wide == uint64_t(k) * 3 ? 2 : wide == uint64_t(k) * 16 ? 3 : 0;
            if (a.controlKind == 0) {
                problem = "Unsupported format for animation OUTPUT.";
            } else if (a.inTangentCount != 0 &&
                       !TangentSlopes(scene.floatPool.Data(), a, a.inTangentStart, a.inTangentCount, false)) {
                problem = "Unsupported format for animation IN_TANGENTS.";
            } else if (a.outTangentCount != 0 &&
                       !TangentSlopes(scene.floatPool.Data(), a, a.outTangentStart, a.outTangentCount, true)) {
                problem = "Unsupported format for animation OUT_TANGENTS.";
            } else {
                // Every accepted layout was reduced in place to one slope per value, so the counts
                // shrink to the value count; the rest of the range stays in the pool unused.
                if (a.inTangentCount != 0)
                    a.inTangentCount = o;
                if (a.outTangentCount != 0)
                    a.outTangentCount = o;
            }
        }
    }
    // The sampler and the stack are left as the enclosing animation expects them, whatever the
    // result, so a failed animation does not become its neighbours' parent.
    reader.currentSampler.Reset();
    if (!reader.animationStack.IsEmpty())
        reader.animationStack.RemoveLast();
    reader.currentAnimation = reader.animationStack.IsEmpty() ? SharedRef() : reader.animationStack.Last();
    if (problem) {
        reader.SetMessage(problem);
        return false;
    }
    return animation != nullptr;
}
