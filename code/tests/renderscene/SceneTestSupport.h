// Scenes built in memory for the render-scene tests and fuzz seeds: a small scene holding one of
// everything, and the stored bytes of a scene.
#pragma once
#include <cstdint>
#include <vector>

#include "GeometryTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"

inline Mat34 Translation(float x, float y, float z) {
    Mat34 m = Mat34::Identity();
    m.translation = {x, y, z};
    return m;
}

inline Mat34 Scaling(float x, float y, float z) {
    Mat34 m = Mat34::Identity();
    m.linear.At(0, 0) = x;
    m.linear.At(1, 1) = y;
    m.linear.At(2, 2) = z;
    return m;
}

// The bytes a scene writes.
inline std::vector<uint8_t> SceneBytes(DrScene& scene) {
    SharedRef out(new GrowableMemoryStream());
    scene.Write(out);
    GrowableMemoryStream& s = *out.As<GrowableMemoryStream>();
    return std::vector<uint8_t>(s.Bytes().Data(), s.Bytes().Data() + s.Size());
}

inline FormBytes AsForm(const std::vector<uint8_t>& bytes) {
    FormBytes f;
    f.bytes = bytes;
    return f;
}

// A proxy of two triangles over a unit square at height z, read from its stored form.
inline SharedRef SquareProxy(float z) {
    SharedRef proxy(new DrProxyGeometry());
    FormBytes f = ProxyForm({-1, -1, z, 1, 1, -1, z, 1, 1, 1, z, 1, -1, 1, z, 1}, {0, 1, 2, 0, 2, 3});
    proxy.As<DrProxyGeometry>()->Read(f.Stream());
    return proxy;
}

// A skin over four vertices with two joints; morphs adds one target and its weight.
inline DrSkinController FourVertexSkin(uint32_t base, uint32_t joint0, uint32_t joint1, bool morphs) {
    DrSkinController skin;
    skin.base = base;
    skin.bindShape.SetScaledIdentity(1);
    skin.bindShape.At(0, 3) = 0.5f;
    skin.inverseBinds.Append(Translation(0, -1, 0));
    skin.inverseBinds.Append(Translation(0, -2, 0));
    skin.jointNodes.Append(joint0);
    skin.jointNodes.Append(joint1);
    for (int v = 0; v < 4; ++v) {
        skin.positions.Append(Vec3{float(v), 0, 0});
        for (int i = 0; i < 4; ++i) {
            const float w = i == 0 ? 0.75f : i == 1 ? 0.25f : 0.0f;
            uint32_t bits;
            std::memcpy(&bits, &w, 4);
            skin.influences.Append(DrSkinInfluence{bits, i < 2 ? i : -1});
        }
    }
    if (morphs) {
        skin.morphTargets.Resize(1);
        for (int v = 0; v < 4; ++v)
            skin.morphTargets[0].positions.Append(Vec3{float(v), 1, 0});
        skin.morphWeights.Append(0.25f);
    }
    skin.ComputeBindProducts();
    return skin;
}

// Five nodes: 0 root (draws geometry 0), 1 its child joint "hip" (kind-3 skin 0), 2 a grandchild
// joint "tail" (collides through proxy 0), 3 a second root instancing node 1's range for drawing and
// colliding, 4 a leaf under 3 colliding through the kind-9 skin 1. Strings with attributes.
// The geometry is a plain DrBasicGeometry of four vertices without buffers unless one is given.
inline void FillSmallScene(DrScene& scene, SharedRef geometry = SharedRef()) {
    if (!geometry) {
        geometry = new DrBasicGeometry();
        geometry.As<DrBasicGeometry>()->vertexCount = 4;
    }
    scene.geometries.Append(geometry);
    scene.proxies.Append(SquareProxy(0));
    scene.materials.Append(SharedRef(new DrBasicMaterial()));
    scene.skins.Append(FourVertexSkin(0, 1, 2, false));
    scene.skins.Append(FourVertexSkin(0, 2, kSceneNoIndex, true));
    auto add = [&](uint32_t parent, uint32_t subtree, std::vector<const char*> attributes, const Mat34& local) {
        DrSceneNode node;
        node.parent = parent;
        node.subtreeCount = subtree;
        node.firstAttribute = attributes.empty() ? kSceneNoIndex : scene.strings.EntryCount();
        node.attributeCount = uint32_t(attributes.size());
        for (const char* text : attributes)
            scene.strings.AddString(text);
        node.local = local;
        scene.nodes.Append(node);
    };
    add(kSceneNoIndex, 3, {"id", "body"}, Translation(1, 0, 0));
    add(0, 2, {"type", "JOINT", "id", "hip", "sid", "j0"}, Translation(0, 1, 0));
    add(1, 1, {"type", "JOINT", "sid", "tail"}, Scaling(2, 2, 2));
    add(kSceneNoIndex, 2, {}, Translation(0, 0, 5));
    add(3, 1, {"name", "fin"}, Translation(0, 0, 1));
    const uint32_t draws[5][2] = {{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 0}};
    const uint32_t proxies[5][2] = {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int k = 0; k < 5; ++k) {
        scene.drawRanges.Append(draws[k][0]);
        scene.drawRanges.Append(draws[k][1]);
        scene.proxyRanges.Append(proxies[k][0]);
        scene.proxyRanges.Append(proxies[k][1]);
    }
    scene.drawItems.Append(DrSceneItem{kSceneItem_Geometry, 0, 0, 0});
    scene.drawItems.Append(DrSceneItem{kSceneItem_Skin, 0, kSceneNoIndex, 0});
    scene.drawItems.Append(DrSceneItem{kSceneItem_Range, 1, kSceneNoIndex, 0});
    scene.proxyItems.Append(DrSceneItem{kSceneItem_Proxy, 0, kSceneNoIndex, 0});
    scene.proxyItems.Append(DrSceneItem{kSceneItem_Range, 1, kSceneNoIndex, 0});
    scene.proxyItems.Append(DrSceneItem{kSceneItem_SkinProxy, 1, kSceneNoIndex, 0});
    scene.subscenes.Append(DrSceneSubscene{int32_t(scene.strings.AddString("all")), 0, 5});
    scene.visibleSubscene = -1;
    scene.bounds = Box3{{-1, -2, -3}, {4, 5, 6}};
    scene.IndexJoints(0, scene.nodes.Count());
}
