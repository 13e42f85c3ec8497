// BakedForms: native forms of model files, keyframe channels from scene animations, summaries.
#include "BakedForms.h"

#include <cstring>

#include "core/MemoryStream.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/DtTransformRecord.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"

namespace scenebake {
namespace {

// Marks an absent value throughout: a transform that was not found, a selector that names nothing,
// a pool range that is not there.
const uint32_t kNone = 0xFFFFFFFFu;
const uint32_t kKindRotate = 2, kKindScale = 3, kKindTranslate = 5;

// The member a selector names inside a transform's parameters, or kNone.
uint32_t SelectorOffset(uint32_t kind, const char* selector) {
    // The second character must be the terminator, so "X" matches and "XY" does not; an empty
    // selector stops at the first test, before selector[1] is read. X, Y and Z give 0, 1 and 2.
    const bool axes = kind == kKindTranslate || kind == kKindScale || kind == kKindRotate;
    if (axes && selector[0] && !selector[1] && selector[0] >= 'X' && selector[0] <= 'Z')
        return uint32_t(selector[0] - 'X');
    // The angle is the fourth float of a rotate, behind the three of its axis.
    if (kind == kKindRotate && std::strcmp(selector, "ANGLE") == 0)
        return 3;
    return kNone;
}

// True when [start, start + count) lies inside a pool of size floats (an absent range is empty).
bool InsidePool(uint32_t start, uint64_t count, uint32_t size) {
    if (count == 0)
        return true;
    // The sum is taken in 64 bits because a 32-bit one could wrap: start 0xFFFFFFF0 with count
    // 0x20 would become 0x10 and seem to fit.
    return start != kNone && uint64_t(start) + count <= size;
}

// Appends count floats of the source pool to the controller's pool; returns where they start.
uint32_t CopyFloats(DrKeyframeController& controller, const float* from, uint64_t count) {
    // Taken before appending, since the old count is the index the first copied float will get.
    const uint32_t start = controller.pool.Count();
    for (uint64_t i = 0; i < count; ++i)
        controller.pool.Append(from[i]);
    return start;
}

// Takes ownership of fresh, so a failed read also frees it. The result is null when fresh is null
// or its Read fails, which lets callers pass a creation result on unchecked.
SharedRef ReadInto(DataObj* fresh, const std::vector<uint8_t>& bytes) {
    SharedRef object(fresh);
    if (!fresh)
        return object;
    SharedRef stream(new GrowableMemoryStream());
    stream.As<Stream>()->Write(bytes.data(), 1, uint32_t(bytes.size()), true);
    // Writing leaves the stream positioned behind the data, so it is rewound before Read.
    stream.As<Stream>()->Seek(0, kSeekStart);
    if (!fresh->Read(stream))
        object.Reset();
    return object;
}

}  // namespace

// Splits the target at its first dot: the part before it finds the transform, the part after it
// picks one float. The two outputs are written only on success.
bool ResolveChannelTarget(const DrKeyframeController& controller, const DtScenedata& data, const char* target,
                          uint32_t& parameter, uint32_t& floats) {
    if (!target || !*target)
        return false;
    const char* dot = std::strchr(target, '.');
    const std::string path = dot ? std::string(target, dot) : std::string(target);
    const uint32_t transform = data.ResolveTransform(StringView(path.c_str()));
    // Transforms are numbered over the whole scene, as the bound controller lists their kinds.
    if (transform == kNone || transform >= controller.transformKinds.Count())
        return false;
    // The parameters of all transforms lie end to end in params, so a transform starts at the sum
    // of the counts before it. If the two earlier ones take 3 and 4 floats, the third starts at 7,
    // and its ".Y" is parameter 8 with a count of 1.
    uint64_t offset = 0;
    for (uint32_t i = 0; i < transform; ++i)
        offset += TransformParamCount(controller.transformKinds[i]);
    const uint32_t kind = controller.transformKinds[transform];
    uint32_t count = TransformParamCount(kind);
    if (dot) {
        const uint32_t member = SelectorOffset(kind, dot + 1);
        if (member == kNone || member >= count)
            return false;
        offset += member;
        count = 1;
    }
    // Refuses kinds that have no parameters and keeps the whole driven range inside params.
    if (count == 0 || offset + count > controller.params.Count())
        return false;
    parameter = uint32_t(offset);
    floats = count;
    return true;
}

uint32_t TakeAnimationChannels(DrKeyframeController& controller, const DtScenedata& data) {
    const uint32_t poolSize = data.floatPool.Count();
    const float* pool = data.floatPool.Data();
    uint32_t taken = 0;
    float first = 0.0f, last = 0.0f;
    for (const DtSceneAnimation& a : data.animations) {
        const uint32_t size = DrKeyframeController::ValueSize(a.controlKind);
        uint32_t parameter = 0, floats = 0;
        // The key size must equal the floats driven: a three-float key fits a whole three-float
        // transform but not a single member such as ".X", and the reverse. Zero keys are refused
        // here, which the keyCount - 1 below relies on.
        if (size == 0 || a.keyCount == 0 || !ResolveChannelTarget(controller, data, data.Text(a.target), parameter, floats) ||
            floats != size)
            continue;
        // Widened before multiplying, so a huge key count cannot wrap and pass the range checks.
        const uint64_t values = uint64_t(a.keyCount) * size;
        // Tangents count only when there is one per value; the scene's checks leave outgoing ones unchecked.
        const bool in = a.inTangentCount == values && InsidePool(a.inTangentStart, values, poolSize);
        const bool out = a.outTangentCount == values && InsidePool(a.outTangentStart, values, poolSize);
        // All required ranges are checked before the first copy, so a skipped animation leaves no
        // stray floats in the controller's pool. Bad tangents don't skip it; they are merely
        // dropped.
        if (a.valueCount != values || !InsidePool(a.keyStart, a.keyCount, poolSize) ||
            !InsidePool(a.valueStart, values, poolSize))
            continue;
        DtSceneAnimation c;
        std::memset(&c, 0, sizeof c);
        c.parent = kNone;
        c.subtreeSize = 1;
        c.firstAttribute = kNone;
        c.controlKind = a.controlKind;
        // Starts are rebased to the controller's pool. With an empty pool, 4 keys of 3 floats and
        // both tangents, times start at 0, values at 4, incoming tangents at 16 and outgoing ones
        // at 28.
        c.keyStart = CopyFloats(controller, pool + a.keyStart, a.keyCount);
        c.valueStart = CopyFloats(controller, pool + a.valueStart, values);
        c.inTangentStart = in ? CopyFloats(controller, pool + a.inTangentStart, values) : kNone;
        c.outTangentStart = out ? CopyFloats(controller, pool + a.outTangentStart, values) : kNone;
        c.keyCount = a.keyCount;
        c.valueCount = 0;   // sampled at its time, not held at the first key
        // In a channel the tangent counts are only present or absent flags, unlike the per-value
        // counts of the source animation.
        c.inTangentCount = in ? 1 : 0;
        c.outTangentCount = out ? 1 : 0;
        // In the source this field refers to the target's text; in a channel it holds the
        // parameter index.
        c.target = parameter;
        controller.channels.Append(c);
        // Reads only the first and last key, so the range relies on key times being in ascending
        // order.
        const float start = pool[a.keyStart], end = pool[a.keyStart + a.keyCount - 1];
        // The first channel taken replaces the 0.0 placeholders; later ones only widen the range.
        // Spans 1 to 3 and 0.5 to 2 give 0.5 to 3. With no channel taken, both ends stay 0.
        first = taken == 0 || start < first ? start : first;
        last = taken == 0 || end > last ? end : last;
        ++taken;
    }
    controller.startTime = first;
    controller.endTime = last;
    return taken;
}

SharedRef BakeKeyframes(SharedRef sceneRef) {
    const DrScene* scene = dynamic_cast<const DrScene*>(sceneRef.Get());
    if (!scene || !scene->sourceScene)
        return SharedRef();
    // Fetched before sceneRef is moved into the controller, with a reference of its own that keeps
    // the data alive.
    SharedRef data = scene->sourceScene;
    SharedRef controllerRef(new DrKeyframeController(std::move(sceneRef)));
    DrKeyframeController& controller = *controllerRef.As<DrKeyframeController>();
    // Without a bound source the controller is still returned, just with no channels added.
    if (controller.source)
        TakeAnimationChannels(controller, *data.As<DtScenedata>());
    return controllerRef;
}

SharedRef MakeLodSwitch(SharedRef fileSystem, const std::vector<std::pair<std::string, float>>& levels) {
    SharedRef switchRef(new DrLodSwitch());
    DrLodSwitch& lod = *switchRef.As<DrLodSwitch>();
    for (size_t i = 0; i < levels.size(); ++i) {
        SharedRef asset = DrAssetResource::LoadAsset(fileSystem, String(levels[i].first.c_str()));
        DrAsset* level = dynamic_cast<DrAsset*>(asset.Get());
        // When the first file does not load, both casts give null and the bounds stay as
        // constructed; later levels never supply them.
        if (i == 0) {
            if (const DrScene* scene = dynamic_cast<const DrScene*>(level))
                lod.bounds = scene->bounds;
            else if (const DrMesh* mesh = dynamic_cast<const DrMesh*>(level))
                lod.bounds = mesh->bounds;
        }
        // A failed level still takes its slot, so level indices and sizes keep matching the given
        // list.
        lod.levels.Append(DrLodLevel{level ? SharedRef(level->CreateInstance()) : SharedRef(), levels[i].second});
    }
    return switchRef;
}

std::vector<uint8_t> StoredBytes(DataObj& object) {
    SharedRef stream(new GrowableMemoryStream());
    object.Write(stream);
    const GrowableMemoryStream& m = *stream.As<GrowableMemoryStream>();
    return std::vector<uint8_t>(m.Bytes().Data(), m.Bytes().Data() + m.Size());
}

bool ReadsBackEqual(DataObj& object, SharedRef sceneRef) {
    const std::vector<uint8_t> bytes = StoredBytes(object);
    SharedRef copy;
    // A controller needs its scene at construction, so it is made directly; other kinds are
    // created from their type name alone.
    if (dynamic_cast<DrKeyframeController*>(&object))
        copy = ReadInto(new DrKeyframeController(std::move(sceneRef)), bytes);
    else
        copy = ReadInto(DrFactory::Create(object.TypeName()), bytes);
    // Compares stored bytes, not members, so state that Write leaves out plays no part in the
    // result.
    return copy && StoredBytes(*copy.As<DataObj>()) == bytes;
}

// Counts that do not apply to the object's kind stay 0.
Summary Summarise(const DataObj& object) {
    Summary s;
    const StringView type = object.TypeName();
    s.kind = std::string(type.Chars(), type.Length());
    if (const DrScene* scene = dynamic_cast<const DrScene*>(&object)) {
        s.nodes = scene->nodes.Count();
        s.geometries = scene->geometries.Count();
        s.materials = scene->materials.Count();
        s.skins = scene->skins.Count();
    } else if (const DrMesh* mesh = dynamic_cast<const DrMesh*>(&object)) {
        s.geometries = mesh->geometries.Count();
        s.materials = mesh->materials.Count();
    } else if (const DrLodSwitch* lod = dynamic_cast<const DrLodSwitch*>(&object)) {
        s.levels = lod->levels.Count();
    } else if (const DrKeyframeController* keys = dynamic_cast<const DrKeyframeController*>(&object)) {
        s.nodes = keys->parents.Count();
        s.channels = keys->channels.Count();
    }
    return s;
}

std::string SummaryText(const Summary& s, bool readbackEqual) {
    // Every count is listed, zeros included, so the output has the same lines for each kind.
    const std::pair<const char*, uint32_t> counts[] = {{"nodes", s.nodes},   {"geometries", s.geometries},
                                                       {"materials", s.materials}, {"skins", s.skins},
                                                       {"levels", s.levels}, {"channels", s.channels}};
    std::string text = "kind " + s.kind + "\n";
    for (const auto& count : counts)
        text += std::string(count.first) + " " + std::to_string(count.second) + "\n";
    return text + (readbackEqual ? "readback equal\n" : "readback differs\n");
}

}  // namespace scenebake
