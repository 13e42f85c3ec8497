// DrKeyframeController: binding to scene data, sampling, applying, and the ".ya" stream form.
#include "scene/render/DrKeyframeController.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/Stream.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtTransformRecord.h"
#include "scene/render/DrScene.h"

namespace {

// DtSceneAnimation is moved as a flat run of four-byte words, integer fields included, so its size
// and field order are part of the stored form. A field added to it changes the format and needs
// this count changed too.
const uint32_t kChannelWords = 14;

// A u32 count and that many 14-word channel records; the array grows only as records arrive.
bool ReadChannels(Stream& stream, Array<DtSceneAnimation>& out) {
    // On failure the records read so far stay in out; Read clears the controller in that case.
    out.Resize(0);
    uint32_t count = 0;
    if (!DtReadU32(stream, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        DtSceneAnimation record;
        std::memset(&record, 0, sizeof record);
        if (!DtReadFloats(stream, reinterpret_cast<float*>(&record), kChannelWords))
            return false;
        out.Append(record);
    }
    return true;
}

void WriteChannels(Stream& stream, const Array<DtSceneAnimation>& channels) {
    DtWriteU32(stream, channels.Count());
    for (const DtSceneAnimation& record : channels)
        DtWriteFloats(stream, reinterpret_cast<const float*>(&record), kChannelWords);
}

// first + count floats lie inside a pool of size floats.
bool Inside(uint64_t first, uint64_t count, uint64_t size) { return first + count <= size; }

}  // namespace

// BindScene comes before ResetPose because ResetPose sizes and fills blendWeights from the
// weightCount, weightMap and baseParams that binding sets. Without source data the controller
// stays unbound until BindScene or Read fills it.
DrKeyframeController::DrKeyframeController(SharedRef sceneRef) : DrAnimController(std::move(sceneRef)) {
    const DrScene* s = Scene();
    if (s && s->sourceScene) {
        BindScene(s->sourceScene);
        ResetPose();
    }
}

DrKeyframeController::~DrKeyframeController() { source.Reset(); }

// Floats per key for a channel's controlKind. The 0 for an unknown kind makes Sample skip the
// channel and IsSound reject the whole stream.
uint32_t DrKeyframeController::ValueSize(uint32_t kind) {
    switch (kind) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 16;
    default: return 0;
    }
}

// Empties everything that binding or reading fills, but leaves nodeMatrices alone. With
// transformCounts empty, a later Apply changes no matrix.
void DrKeyframeController::Clear() {
    blendWeights.Clear();
    parents.Clear();
    transformCounts.Clear();
    transformKinds.Clear();
    baseParams.Clear();
    channels.Clear();
    pool.Clear();
    params.Clear();
    weightMap.Clear();
    shapeBlendNodes.Clear();
    startTime = 0.0f;
    endTime = 0.0f;
    weightCount = 0;
    source.Reset();
}

// Weights that no weightMap pair reaches stay 0; the others take their rest value from baseParams,
// not the last sampled value in params.
void DrKeyframeController::ResetPose() {
    DrAnimController::ResetPose();
    blendWeights.Resize(weightCount);
    for (uint32_t i = 0; i < weightCount; ++i)
        blendWeights[i] = 0.0f;
    // weightMap is a flat list of pairs: an index into the parameters, then an index into
    // blendWeights.
    for (uint32_t i = 0; i + 1 < weightMap.Count(); i += 2)
        if (weightMap[i] < baseParams.Count() && weightMap[i + 1] < weightCount)
            blendWeights[weightMap[i + 1]] = baseParams[weightMap[i]];
}

// Checks all the data first and copies afterwards, so a mismatch leaves the controller empty
// rather than partly bound. Only the transforms and blend weights come from the scene data;
// channels, pool and the time range stay empty.
void DrKeyframeController::BindScene(SharedRef scenedata) {
    Clear();
    const DtScenedata* data = scenedata.As<DtScenedata>();
    const DrScene* s = Scene();
    if (!data || !s)
        return;
    // Roots a build appends for baked proxies follow the source's nodes and have no transforms.
    const uint32_t sceneNodes = s->nodes.Count() - (s->appendedRoots <= s->nodes.Count() ? s->appendedRoots : 0);
    const uint32_t nodeCount = data->nodes.Count();
    // nodeTransformRanges holds a first index and a count per node, hence twice as many entries as
    // nodes.
    if (nodeCount != sceneNodes || data->nodeTransformRanges.Count() / 2 != nodeCount ||
        data->nodeTransformRanges.Count() % 2 != 0)
        return;
    // Every transform range and parameter run must lie inside the data, else nothing binds.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        // Widened to 64 bits so first + count cannot wrap round and pass the range check.
        const uint64_t first = data->nodeTransformRanges[2 * i];
        const uint64_t count = data->nodeTransformRanges[2 * i + 1];
        if (!Inside(first, count, data->transforms.Count()))
            return;
        for (uint64_t t = first; t < first + count; ++t) {
            const DtTransformRecord& record = data->transforms[uint32_t(t)];
            const uint32_t n = TransformParamCount(record.kind);
            // kTransform_Translate is the highest kind accepted. A transform without parameters
            // may carry any firstParameter, as nothing is read through it.
            if (record.kind > kTransform_Translate || (n && !Inside(record.firstParameter, n, data->floatPool.Count())))
                return;
        }
    }
    // Nothing below can fail, so the arrays are filled together and stay in step.
    source = scenedata;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        parents.Append(data->nodes[i].parent);
        transformCounts.Append(data->nodeTransformRanges[2 * i + 1]);
        const char* id = data->GetNodeAttribute(i, "id");
        if (id && std::strcmp(id, "shape_blend") == 0)
            shapeBlendNodes.Append(i);
    }
    // Flattens the transforms in node order, with each one's parameters packed directly behind
    // those of the one before. Apply finds a node's data only by walking in this same order, so
    // the order must not change.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const uint32_t first = data->nodeTransformRanges[2 * i];
        for (uint32_t t = first; t < first + data->nodeTransformRanges[2 * i + 1]; ++t) {
            const DtTransformRecord& record = data->transforms[t];
            transformKinds.Append(record.kind);
            const uint32_t n = TransformParamCount(record.kind);
            for (uint32_t k = 0; k < n; ++k)
                baseParams.Append(data->floatPool[record.firstParameter + k]);
        }
    }
    // baseParams keeps the rest pose while Sample overwrites params, so a parameter no channel
    // targets holds its rest value.
    params = baseParams;
    if (shapeBlendNodes.IsEmpty())
        return;
    // Each shape_blend node owns six consecutive weights, so node b in that list starts at weight
    // 6 * b.
    weightCount = 6 * shapeBlendNodes.Count();
    // Parameter offsets of each node's first transform in baseParams.
    for (uint32_t b = 0; b < shapeBlendNodes.Count(); ++b) {
        const uint32_t node = shapeBlendNodes[b];
        // No per-node offsets are stored, so the start is found by adding up the parameters of all
        // earlier nodes.
        uint32_t offset = 0;
        uint32_t kindIndex = 0;
        for (uint32_t i = 0; i < node; ++i)
            for (uint32_t t = 0; t < transformCounts[i]; ++t)
                offset += TransformParamCount(transformKinds[kindIndex++]);
        for (uint32_t t = 0; t < transformCounts[node]; ++t) {
            const uint32_t kind = transformKinds[kindIndex++];
            if (kind == kTransform_Translate)
                for (uint32_t k = 0; k < 3; ++k) {
                    // Pairs each translation component with a weight. For b = 1 and a translation
                    // at offset 7, the pairs are (7, 6), (8, 7) and (9, 8).
                    weightMap.Append(offset + k);
                    weightMap.Append(6 * b + k);
                }
            offset += TransformParamCount(kind);
        }
    }
}

// Writes only params; Apply must follow before matrices and blend weights show the new time. A
// skipped channel leaves its target as it was. Channels run in array order, so if two share a
// target the later one wins.
void DrKeyframeController::Sample(float t) {
    const uint64_t poolSize = pool.Count();
    for (const DtSceneAnimation& channel : channels) {
        const uint32_t n = channel.keyCount;
        const uint32_t size = ValueSize(channel.controlKind);
        if (channel.target == kSceneNone || n == 0 || size == 0)
            continue;
        // The whole value must fit: a 3-float channel at target 8 needs at least 11 parameters.
        if (uint64_t(channel.target) + size > params.Count())
            continue;
        const bool inTangents = channel.inTangentCount != 0;
        const bool outTangents = channel.outTangentCount != 0;
        // Read streams are checked; these guard a controller whose arrays were filled in code.
        if (!Inside(channel.keyStart, n, poolSize) || !Inside(channel.valueStart, uint64_t(n) * size, poolSize) ||
            (inTangents && !Inside(channel.inTangentStart, uint64_t(n) * size, poolSize)) ||
            (outTangents && !Inside(channel.outTangentStart, uint64_t(n) * size, poolSize)))
            continue;
        const float* time = pool.Data() + channel.keyStart;
        const float* value = pool.Data() + channel.valueStart;
        float* out = params.Data() + channel.target;
        // A single value is constant over time, so the key times are not looked at.
        if (channel.valueCount == 1) {
            std::memcpy(out, value, size * sizeof(float));
            continue;
        }
        // Finds the last key whose time is not after t, or -1 before the first. With times 0, 1, 2
        // and t = 1.5, mid is 1, lo becomes 2, and t < time[2] ends the search with k = 1. Among
        // equal times the last key is taken. The lo >= hi test comes first to keep time[mid + 1]
        // inside the keys.
        int64_t k = 0;
        {
            uint32_t lo = 0;
            uint32_t hi = n;
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                if (t < time[mid]) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                    if (lo >= hi || t < time[mid + 1])
                        break;
                }
            }
            k = int64_t(lo) - 1;
        }
        // Outside the keys the nearest end value is held, with no extrapolation. This also covers
        // a channel with one key, and leaves k + 1 valid below.
        if (k < 0 || k >= int64_t(n) - 1) {
            const uint32_t key = k < 0 ? 0 : uint32_t(k);
            std::memcpy(out, value + uint64_t(key) * size, size * sizeof(float));
            continue;
        }
        // With sorted times the search gives time[k] <= t < time[k + 1], so L is above 0 even when
        // keys repeat a time, and d lies from 0 up to 1.
        const float L = time[k + 1] - time[k];
        const float d = (t - time[k]) / L;
        const float* a = value + uint64_t(k) * size;
        const float* b = a + size;
        // Cubic Hermite interpolation, leaving key k by its out tangent and reaching key k + 1 by
        // its in tangent. Both sets are needed; with only one the channel falls back to linear.
        if (inTangents && outTangents) {
            const float* outTangent = pool.Data() + channel.outTangentStart + uint64_t(k) * size;
            const float* inTangent = pool.Data() + channel.inTangentStart + uint64_t(k + 1) * size;
            for (uint32_t c = 0; c < size; ++c) {
                // Tangents are slopes per unit of time, so they are scaled by the key spacing to
                // match d. With a = 0, b = 1, flat tangents and d = 0.25 the result is 0.15625,
                // where linear would give 0.25.
                const float m0 = L * outTangent[c];
                const float m1 = L * inTangent[c];
                out[c] = (((2.0f * (a[c] - b[c]) + m0 + m1) * d + (3.0f * (b[c] - a[c]) - 2.0f * m0 - m1)) * d + m0) * d +
                         a[c];
            }
        } else {
            // Values 10 and 20 at times 1 and 3 give 12.5 at t = 1.5, since d is 0.25.
            for (uint32_t c = 0; c < size; ++c)
                out[c] = (1.0f - d) * a[c] + d * b[c];
        }
    }
}

// Rebuilds each matrix from identity out of params, so repeated calls do not accumulate. kindIndex
// and offset run on across nodes, because the kinds and parameters are packed without per-node
// starts. With localOnly the matrices stay relative to their parents.
void DrKeyframeController::Apply(bool localOnly) {
    const uint32_t nodeCount = nodeMatrices.Count() < transformCounts.Count() ? nodeMatrices.Count() : transformCounts.Count();
    uint32_t kindIndex = 0;
    uint64_t offset = 0;
    for (uint32_t j = 0; j < nodeCount; ++j) {
        Mat34 m = Mat34::Identity();
        // The kindIndex bound covers transformCounts that add up to more transforms than
        // transformKinds holds.
        for (uint32_t t = 0; t < transformCounts[j] && kindIndex < transformKinds.Count(); ++t) {
            const uint32_t kind = transformKinds[kindIndex++];
            const uint32_t n = TransformParamCount(kind);
            if (offset + n > params.Count())
                break;
            Mat34::ApplyTransform(m, kind, params.Data() + offset);
            offset += n;
        }
        nodeMatrices[j] = m;
    }
    // Works in place, which needs parents stored before their children: nodeMatrices[parents[j]]
    // is already final when node j is reached. A parent index not below j, as for a root, leaves
    // the local matrix as it is.
    if (!localOnly)
        for (uint32_t j = 0; j < nodeCount; ++j)
            if (j < parents.Count() && parents[j] < j)
                nodeMatrices[j] = Mat34::Multiply(nodeMatrices[parents[j]], nodeMatrices[j]);
    if (blendWeights.IsEmpty())
        return;
    // Blend weights follow the sampled parameters whether or not localOnly is set.
    for (uint32_t i = 0; i + 1 < weightMap.Count(); i += 2)
        if (weightMap[i] < params.Count() && weightMap[i + 1] < blendWeights.Count())
            blendWeights[weightMap[i + 1]] = params[weightMap[i]];
}

// The read order is the stored layout and must match Write. The older form ends before the weight
// data, so weightCount and weightMap keep the empty state Read's Clear gave them.
bool DrKeyframeController::ReadForm(Stream& stream, uint32_t tag) {
    if (!DtReadWordArray(stream, parents) || !DtReadWordArray(stream, transformCounts) ||
        !DtReadWordArray(stream, transformKinds) || !DtReadWordArray(stream, baseParams) ||
        !ReadChannels(stream, channels) || !DtReadWordArray(stream, pool) || !DtReadFloat(stream, startTime) ||
        !DtReadFloat(stream, endTime))
        return false;
    if (tag == kKeyframeTag && (!DtReadU32(stream, weightCount) || !DtReadWordArray(stream, weightMap)))
        return false;
    return IsSound();
}

// Checks what a stream claims before Sample and Apply index with it. It is stricter than Sample,
// which skips a bad channel where this refuses the whole form.
bool DrKeyframeController::IsSound() const {
    if (parents.Count() != transformCounts.Count())
        return false;
    uint64_t paramTotal = 0;
    for (uint32_t kind : transformKinds) {
        if (kind > kTransform_Translate)
            return false;
        paramTotal += TransformParamCount(kind);
    }
    // The kinds alone decide how many parameters there must be; a surplus is refused as well as a
    // shortage.
    if (paramTotal != baseParams.Count())
        return false;
    const uint64_t poolSize = pool.Count();
    for (const DtSceneAnimation& channel : channels) {
        const uint32_t size = ValueSize(channel.controlKind);
        if (size == 0)
            return false;
        const uint64_t n = channel.keyCount;
        if (!Inside(channel.keyStart, n, poolSize) || !Inside(channel.valueStart, n * size, poolSize))
            return false;
        if (channel.inTangentCount && !Inside(channel.inTangentStart, n * size, poolSize))
            return false;
        if (channel.outTangentCount && !Inside(channel.outTangentStart, n * size, poolSize))
            return false;
        for (uint64_t k = 0; k < n; ++k) {
            const float time = pool[uint32_t(channel.keyStart + k)];
            // The binary search in Sample relies on ordered times, and a NaN would defeat its
            // comparisons. Equal neighbours are allowed, as the search steps past them.
            if (!std::isfinite(time) || (k && time < pool[uint32_t(channel.keyStart + k - 1)]))
                return false;
        }
    }
    // Six weights per node at most, so a stored count cannot ask for more than the data describes.
    if (uint64_t(weightCount) > 6ull * parents.Count() || weightMap.Count() % 2 != 0)
        return false;
    for (uint32_t i = 0; i < weightMap.Count(); i += 2)
        if (weightMap[i] >= baseParams.Count() || weightMap[i + 1] >= weightCount)
            return false;
    return true;
}

// False only when a recognised form is cut short or unsound. No stream, a stream too short for a
// tag, or an unknown tag all give true with an emptied controller.
bool DrKeyframeController::Read(SharedRef streamRef) {
    Clear();
    Stream* stream = streamRef.As<Stream>();
    bool ok = true;
    if (stream) {
        uint32_t tag = 0;
        if (DtReadU32(*stream, tag)) {
            if (tag == kKeyframeTag_V1 || tag == kKeyframeTag) {
                ok = ReadForm(*stream, tag);
                if (ok) {
                    // params is not stored, so it starts from the rest values before the channels
                    // are sampled at the start time.
                    params = baseParams;
                    Sample(startTime);
                } else {
                    // Must come before ResetPose, which would otherwise size blendWeights from a
                    // weightCount that was never checked.
                    Clear();
                }
            } else {
                // Steps back over the four tag bytes, leaving the stream where it was for whatever
                // reads it next.
                stream->Seek(-4, kSeekCurrent);
            }
        }
    }
    ResetPose();
    return ok;
}

// Always writes the newer form. The sampled params and blendWeights are left out because Read
// rebuilds them; shapeBlendNodes is not stored either and stays empty after a Read.
void DrKeyframeController::Write(SharedRef streamRef) {
    Stream* stream = streamRef.As<Stream>();
    if (!stream)
        return;
    DtWriteU32(*stream, kKeyframeTag);
    DtWriteWordArray(*stream, parents);
    DtWriteWordArray(*stream, transformCounts);
    DtWriteWordArray(*stream, transformKinds);
    DtWriteWordArray(*stream, baseParams);
    WriteChannels(*stream, channels);
    DtWriteWordArray(*stream, pool);
    DtWriteFloat(*stream, startTime);
    DtWriteFloat(*stream, endTime);
    DtWriteU32(*stream, weightCount);
    DtWriteWordArray(*stream, weightMap);
}
