// Fuzz target for stored render scenes: the bytes read as a scene on the recording device; an
// accepted scene is queried (attributes, names, world matrices), drawn and ray-cast through an
// instance with and without a controller, its proxies collected, and it is
// written and read back, which must succeed and give equal tables. Bytes in the native scene-data
// form (tag bytes E7 5C D7) are read as scene data and built into a scene, which goes through the
// same checks; its first mesh is built alone too. An accepted scene is also splatted into a voxel
// grid, as it is and as a copy whose attachments, node ranges and skins the bytes scramble.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../tests/support/RecordingDevice.h"
#include "core/MemoryStream.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"
#include "image/GrFormat.h"
#include "vis/VisVoxelGrid.h"

namespace {

SharedRef StreamOver(const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true));
}

template <typename T>
bool Same(const Array<T>& a, const Array<T>& b) {
    return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), sizeof(T) * a.Count()) == 0);
}

// The name index as sorted (key, value) pairs: re-reading may chain equal-bucket entries in
// another order.
std::vector<std::pair<uint32_t, uint32_t>> Names(const DrScene& scene) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const StringIndexMap::Node& node : scene.names)
        out.emplace_back(node.key.index, node.value);
    std::sort(out.begin(), out.end());
    return out;
}

// An instance of the scene drawn into a recording frame without a controller, with a posed one
// (twice in one device frame), in the rest pose and again; then ray-cast.
void DrawInstance(DrScene& scene) {
    SharedRef instanceRef(scene.CreateInstance());
    DrSceneInstance& instance = *instanceRef.As<DrSceneInstance>();
    DrRenderQueue queue;
    queue.Reset();
    float words[26] = {};
    words[24] = 1;
    std::memcpy(queue.AllocConstants(sizeof words), words, sizeof words);
    instance.Draw(&queue);
    SharedRef controllerRef(new DrAnimController(SharedRef(&scene)));
    DrAnimController& controller = *controllerRef.As<DrAnimController>();
    for (uint32_t k = 0; k < controller.nodeMatrices.Count(); k += 2)
        controller.nodeMatrices[k].translation.x += 1.0f;
    controller.blendWeights.Append(0.5f);
    instance.animController = controllerRef;
    GrDevice::GetCurrent()->EndFrame();
    instance.Draw(&queue);
    instance.Draw(&queue);
    instance.Draw(&queue, true);
    instance.Draw(&queue);
    queue.Sort();
    queue.Execute();
    const Segment down{{0, 0, -20}, {0.25f, 0.125f, 10}};
    const Segment across{{20, 1, 0}, {-10, 0.5f, 0.25f}};
    instance.Raycast(down, 1.0f, 1);
    instance.Raycast(across, 0.9f, 0);
    instance.animController.Reset();
    instance.Raycast(down, 1.0f, 0);
}

// The scene splatted into a small grid with and without a pose; then a copy whose items, ranges,
// subscenes and skins the input scrambles (indices beyond their lists, ranges leaving the node
// table or instancing themselves, joints beyond the skin's), splatted the same way.
void Voxelize(DrScene& scene, const uint8_t* data, size_t size) {
    VisVoxelGrid grid;
    grid.Init(16, 8, 8, kLayout_RGB);
    grid.Clear();
    grid.transform.linear.SetScaledIdentity(0.5f);
    grid.transform.translation = Vec3{8, 4, 4};
    auto splat = [&](DrScene& s) {
        SharedRef instanceRef(s.CreateInstance());
        DrSceneInstance& instance = *instanceRef.As<DrSceneInstance>();
        grid.VoxelizeSceneInstance(instance, Vec3{0.1f, 0.3f, 0.03f});
        SharedRef controllerRef(new DrAnimController(SharedRef(&s)));
        for (uint32_t k = 0; k < controllerRef.As<DrAnimController>()->nodeMatrices.Count(); k += 2)
            controllerRef.As<DrAnimController>()->nodeMatrices[k].translation.y += 3.0f;
        instance.animController = controllerRef;
        instance.matrix.translation = Vec3{-2, 1, 0.5f};
        grid.VoxelizeSceneInstance(instance, Vec3{0, 0, 0});
    };
    splat(scene);
    SharedRef copyRef(scene.ConstructCopy());
    DrScene& copy = *copyRef.As<DrScene>();
    size_t at = 0;
    auto next = [&]() -> uint32_t { return size ? data[(at++ * 7 + 3) % size] : 0u; };
    for (DrSceneItem& item : copy.drawItems) {
        item.kind = next() % 4;
        item.index = next() % 8 == 0 ? 0xFFFFFFF0u + next() % 16 : item.index ^ (next() & 7);
        item.third ^= next() & 3;
    }
    for (uint32_t& r : copy.drawRanges)
        r ^= next() & 3;
    for (DrSceneNode& node : copy.nodes) {
        node.subtreeCount ^= next() & 3;
        node.parent ^= next() & 1;
    }
    for (DrSceneSubscene& sub : copy.subscenes)
        sub.nodeCount += next() & 3;
    copy.visibleSubscene = int32_t(next() % 3) - 1;
    for (DrSkinController& skin : copy.skins) {
        skin.base ^= next() & 1;
        for (DrSkinInfluence& influence : skin.influences)
            influence.joint ^= int32_t(next() & 3);
        if (next() & 1)
            skin.positions.Append(Vec3{1e30f, -1e30f, 0});
    }
    splat(copy);
}

// A built scene must write a form that reads back with the same tables and bounds.
void CheckBuilt(DrScene& scene) {
    DrawInstance(scene);
    Voxelize(scene, nullptr, 0);
    Array<DrProxyRecord> proxies;
    scene.CollectProxies(proxies, Mat34::Identity());
    uint32_t first = 0, count = 0;
    scene.VisibleRange(first, count);
    SceneBoundsAccumulator accumulator(scene);
    scene.AccumulateBounds(accumulator, scene.drawRanges, scene.drawItems, first, count, Mat34::Identity());
    if (std::memcmp(&accumulator.box, &scene.bounds, sizeof(Box3)) != 0)
        std::abort();
    SharedRef out(new GrowableMemoryStream());
    scene.Write(out);
    out.As<Stream>()->Seek(0, kSeekStart);
    SharedRef backRef(new DrScene());
    DrScene& back = *backRef.As<DrScene>();
    if (!back.Read(out))
        std::abort();
    if (!Same(scene.nodes, back.nodes) || !Same(scene.drawItems, back.drawItems) ||
        !Same(scene.proxyItems, back.proxyItems) || !Same(scene.strings.Spans(), back.strings.Spans()) ||
        Names(scene) != Names(back) || scene.skins.Count() != back.skins.Count() ||
        scene.geometries.Count() != back.geometries.Count() || scene.proxies.Count() != back.proxies.Count())
        std::abort();
}

void BuildScenedata(const uint8_t* data, size_t size) {
    SharedRef source(new DtScenedata());
    source.As<DtScenedata>()->Read(StreamOver(data, size));
    SharedRef ref(new DrScene());
    DrScene& scene = *ref.As<DrScene>();
    DrAssimilationOptions options;
    options.flags ^= size & 1 ? kAssimilation_CacheOrder : 0;
    if (!scene.BuildFromScenedata(GrDevice::GetCurrent(), source, options))
        return;
    CheckBuilt(scene);
    // Rebuilt with its own options, the same scene again.
    const uint32_t nodes = scene.nodes.Count();
    if (!scene.BuildFromScenedata(GrDevice::GetCurrent(), source, scene.options) || scene.nodes.Count() != nodes)
        std::abort();
    const DtScenedata& read = *source.As<DtScenedata>();
    if (read.meshes.Count() && scene.BuildFromMeshdata(GrDevice::GetCurrent(), read.meshes[0], options))
        CheckBuilt(scene);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef device(new RecordingDevice);
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    if (size >= 4 && data[1] == 0xE7 && data[2] == 0x5C && data[3] == 0xD7) {
        BuildScenedata(data, size);
        GrDevice::ReleaseCurrent();
        return 0;
    }
    {
        SharedRef ref(new DrScene());
        DrScene& scene = *ref.As<DrScene>();
        if (scene.Read(StreamOver(data, size))) {
            Array<DrProxyRecord> proxies;
            scene.CollectProxies(proxies, Mat34::Identity());
            const uint32_t n = scene.nodes.Count() < 64 ? scene.nodes.Count() : 64;
            for (uint32_t k = 0; k <= n; ++k) {
                scene.NodeWorldMatrix(k);
                scene.GetNodeAttribute(k, "id");
                scene.GetNodeAttribute(k, StringView());
            }
            scene.FindNamedIndex("id");
            DrawInstance(scene);
            Voxelize(scene, data, size);
            SceneBoundsAccumulator accumulator(scene);
            scene.AccumulateBounds(accumulator, scene.drawRanges, scene.drawItems, 0, scene.nodes.Count(),
                                   Mat34::Identity());

            SharedRef out(new GrowableMemoryStream());
            scene.Write(out);
            out.As<Stream>()->Seek(0, kSeekStart);
            SharedRef backRef(new DrScene());
            DrScene& back = *backRef.As<DrScene>();
            if (!back.Read(out))
                std::abort();
            if (!Same(scene.nodes, back.nodes) || !Same(scene.drawRanges, back.drawRanges) ||
                !Same(scene.drawItems, back.drawItems) || !Same(scene.proxyRanges, back.proxyRanges) ||
                !Same(scene.proxyItems, back.proxyItems) || !Same(scene.strings.Spans(), back.strings.Spans()) ||
                !Same(scene.strings.Bytes(), back.strings.Bytes()) || Names(scene) != Names(back) ||
                scene.skins.Count() != back.skins.Count() || scene.visibleSubscene != back.visibleSubscene)
                std::abort();
            SharedRef clone(scene.Clone());
            clone.As<DrScene>()->CollectProxies(proxies, Mat34::Identity());
        }
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
