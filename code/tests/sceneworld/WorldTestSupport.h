// The scene world's test bodies: an actor that integrates half a frame per Advance, closed proxy
// meshes built in memory, one-node scenes over them, and a canvas that records its calls.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathTypes.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"
#include "scene/world/PhysActor.h"
#include "scene/world/SceneDebugCanvas.h"
#include "scene/world/SceneWorld.h"

// A rigid body moved as the game's actor moves: each Advance integrates dt/2 of velocity and of
// angular velocity about the centre of mass, renormalises the orientation, and refreshes rotation,
// the visual's matrix and proxyTransform. Counts its calls; names its destruction in a shared log.
class TestActor : public PhysActor {
public:
    explicit TestActor(std::string actorName = "", std::vector<std::string>* destroyed = nullptr)
        : name(std::move(actorName)), destroyedLog(destroyed) {}
    ~TestActor() override {
        if (destroyedLog)
            destroyedLog->push_back(name);
    }

    void Advance(float dt) override {
        ++advances;
        const float h = 0.5f * dt;
        const Vec3 com = CentreWorld();
        const Quat w{angularVelocity.x, angularVelocity.y, angularVelocity.z, 0.0f};
        const Quat dq = Quat::Multiply(w, orientation);
        Quat q{orientation.x + 0.5f * h * dq.x, orientation.y + 0.5f * h * dq.y, orientation.z + 0.5f * h * dq.z,
               orientation.w + 0.5f * h * dq.w};
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        orientation = Quat{q.x / n, q.y / n, q.z / n, q.w / n};
        rotation = Quat::ToMat3(orientation);
        // The centre of mass moves with the velocity; the body turns about it.
        const Vec3 moved = com + velocity * h;
        position = moved - Mat3::MultiplyVec3(rotation, centreOfMass * scale);
        Sync();
    }
    bool Simulate(float) override {
        ++simulates;
        return simulateResult;
    }

    // The centre of mass in the world.
    Vec3 CentreWorld() const { return position + Mat3::MultiplyVec3(rotation, centreOfMass * scale); }
    // Visual matrix and proxy transform from the placement with the scale; bounds after.
    void Sync() {
        Mat34 placement{rotation, position};
        for (float& x : placement.linear.m)
            x *= scale;
        proxyTransform = placement;
        if (DrInstance* instance = dynamic_cast<DrInstance*>(visual.Get())) {
            instance->matrix = placement;
            UpdateBounds();
        }
    }

    std::string name;
    std::vector<std::string>* destroyedLog;
    bool simulateResult = true;
    int advances = 0;
    int simulates = 0;
};

// A proxy over the given triangles (each corner a point), with its edge flags, tree and bounds.
inline SharedRef ProxyOf(const std::vector<Vec3>& points, const std::vector<uint32_t>& indices) {
    SharedRef ref(new DrProxyGeometry());
    DrProxyGeometry* proxy = ref.As<DrProxyGeometry>();
    proxy->bounds = Box3{points[0], points[0]};
    for (const Vec3& p : points) {
        proxy->vertices.Append(Vec4{p.x, p.y, p.z, 1.0f});
        proxy->bounds.min = {std::fmin(proxy->bounds.min.x, p.x), std::fmin(proxy->bounds.min.y, p.y),
                             std::fmin(proxy->bounds.min.z, p.z)};
        proxy->bounds.max = {std::fmax(proxy->bounds.max.x, p.x), std::fmax(proxy->bounds.max.y, p.y),
                             std::fmax(proxy->bounds.max.z, p.z)};
    }
    for (uint32_t i : indices)
        proxy->indices.Append(i);
    proxy->ComputeEdgeFlags();
    proxy->BuildTree();
    return ref;
}

// A closed box with half sizes h around c, outward-wound (or inward when inward is set).
inline SharedRef BoxProxy(Vec3 c, Vec3 h, bool inward = false) {
    std::vector<Vec3> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({c.x + (k & 1 ? h.x : -h.x), c.y + (k & 2 ? h.y : -h.y), c.z + (k & 4 ? h.z : -h.z)});
    // Two triangles per face, counter-clockwise seen from outside.
    std::vector<uint32_t> i = {0, 2, 3, 0, 3, 1,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
                               2, 6, 7, 2, 7, 3,  0, 4, 6, 0, 6, 2,  1, 3, 7, 1, 7, 5};
    if (inward)
        for (size_t t = 0; t < i.size(); t += 3)
            std::swap(i[t + 1], i[t + 2]);
    return ProxyOf(p, i);
}

// A right prism over the triangle (0, 0), (a, 0), (0, b) from z = 0 to z = l, outward-wound.
inline SharedRef PrismProxy(float a, float b, float l) {
    std::vector<Vec3> p = {{0, 0, 0}, {a, 0, 0}, {0, b, 0}, {0, 0, l}, {a, 0, l}, {0, b, l}};
    std::vector<uint32_t> i = {0, 2, 1,  3, 4, 5,  0, 1, 4, 0, 4, 3,  1, 2, 5, 1, 5, 4,  2, 0, 3, 2, 3, 5};
    return ProxyOf(p, i);
}

inline Mat34 Translated(float x, float y, float z) {
    Mat34 m = Mat34::Identity();
    m.translation = {x, y, z};
    return m;
}

// A rotation of angle radians about the unit axis.
inline Mat3 AxisRotation(Vec3 axis, float angle) {
    const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
    return Quat::ToMat3(Quat{axis.x * s, axis.y * s, axis.z * s, c});
}

// Appends a node with its proxy items (empty draw range) to the scene.
inline void AddSceneNode(DrScene& scene, uint32_t parent, uint32_t subtree, const Mat34& local,
                         const std::vector<DrSceneItem>& items) {
    DrSceneNode node{parent, subtree, kSceneNoIndex, 0, local};
    scene.nodes.Append(node);
    scene.drawRanges.Append(0);
    scene.drawRanges.Append(0);
    scene.proxyRanges.Append(scene.proxyItems.Count());
    scene.proxyRanges.Append(uint32_t(items.size()));
    for (const DrSceneItem& item : items)
        scene.proxyItems.Append(item);
}

// One node under local holding a kind-8 item for each proxy given.
inline SharedRef OneNodeScene(const std::vector<SharedRef>& proxies, const Mat34& local = Mat34::Identity()) {
    SharedRef ref(new DrScene());
    DrScene* scene = ref.As<DrScene>();
    std::vector<DrSceneItem> items;
    for (const SharedRef& proxy : proxies) {
        items.push_back(DrSceneItem{kSceneItem_Proxy, scene->proxies.Count(), kSceneNoIndex, 0});
        scene->proxies.Append(proxy);
    }
    AddSceneNode(*scene, kSceneNoIndex, 1, local, items);
    scene->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    for (const SharedRef& proxy : proxies) {
        const Box3 b = Box3::Transform(local, proxy.As<DrProxyGeometry>()->bounds);
        scene->bounds.min = {std::fmin(scene->bounds.min.x, b.min.x), std::fmin(scene->bounds.min.y, b.min.y),
                             std::fmin(scene->bounds.min.z, b.min.z)};
        scene->bounds.max = {std::fmax(scene->bounds.max.x, b.max.x), std::fmax(scene->bounds.max.y, b.max.y),
                             std::fmax(scene->bounds.max.z, b.max.z)};
    }
    return ref;
}

// A canvas that records the calls the world makes.
class RecordingCanvas : public SceneDebugCanvas {
public:
    struct Wireframe {
        const DrProxyGeometry* proxy;
        Mat34 transform;
        Vec4 color;
        std::vector<Vec4> positions;   // empty: the proxy's own
        uint32_t first, count;
    };
    Mat4 ViewProjection() const override { return viewProjection; }
    bool DrawLine3D(const Vec3& p0, const Vec3& p1, const Vec4& color, bool arrow, float minLength) override {
        lines.push_back({p0, p1, color, arrow, minLength});
        return true;
    }
    void DrawBoxCorners3D(const float box[6], const Vec4&, float) override {
        boxes.push_back(Box3{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}});
    }
    void DrawMarker3D(const Vec3& point, const Vec4& color, float size, int32_t type) override {
        markers.push_back({point, color, size, type});
    }
    void DrawMeshWireframe(const DrProxyGeometry* proxy, const Mat34& transform, const Vec4& color,
                           const Vec4* positions, uint32_t positionCount, uint32_t first, uint32_t count,
                           const uint32_t*, uint32_t) override {
        Wireframe w{proxy, transform, color, {}, first, count};
        if (positions)
            w.positions.assign(positions, positions + positionCount);
        wireframes.push_back(w);
    }

    struct Line {
        Vec3 p0, p1;
        Vec4 color;
        bool arrow;
        float minLength;
    };
    struct Marker {
        Vec3 point;
        Vec4 color;
        float size;
        int32_t type;
    };
    Mat4 viewProjection{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    std::vector<Line> lines;
    std::vector<Box3> boxes;
    std::vector<Marker> markers;
    std::vector<Wireframe> wireframes;
};

// A world that draws nothing.
class TestWorld : public SceneWorld {
public:
    void Render(DrRenderQueue*) override {}
};
