// GameModels: the game's own models (fish, plants, ground, back wall, rocks, root, lamp, filter,
// heater), each a GameScene in centimetres, x forward, z up, with "proxy_" collision nodes.
// Deterministic: every random-looking detail comes from an integer hash.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GameScene.h"

namespace modelgen {

const float kPi = 3.14159265f;

// A number in [0, 1) from integers (a 32-bit mix).
inline float Hash01(int32_t a, int32_t b, uint32_t seed) {
    uint32_t h = uint32_t(a) * 0x8DA6B343u ^ uint32_t(b) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return float(h >> 8) / 16777216.0f;
}

// Smooth value noise in [0, 1) over the plane, period 1 in x and y.
inline float Noise2(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed), c = Hash01(ix, iy + 1, seed),
                d = Hash01(ix + 1, iy + 1, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

inline uint32_t AddPoint(Object& o, V3 p) {
    o.positions.push_back(p);
    return uint32_t(o.positions.size() - 1);
}

inline void AddFace(Object& o, std::vector<uint32_t> corners, uint32_t material) {
    Face f;
    f.corners = std::move(corners);
    f.material = material;
    f.smoothing = 1;
    o.faces.push_back(f);
}

// A flat polygon of own corners (a hard edge to its neighbours), wound so its normal points
// along `out`; both sides when `twoFaced` (a second copy wound the other way).
inline void AddFlat(Object& o, const std::vector<V3>& points, V3 out, uint32_t material, bool twoFaced = false) {
    const V3 n = Cross(Sub(points[1], points[0]), Sub(points[2], points[0]));
    std::vector<V3> p = points;
    if (Dot(n, out) < 0)
        p.assign(points.rbegin(), points.rend());
    std::vector<uint32_t> c;
    for (const V3& q : p)
        c.push_back(AddPoint(o, q));
    AddFace(o, c, material);
    if (twoFaced) {
        std::vector<uint32_t> back;
        for (auto it = p.rbegin(); it != p.rend(); ++it)
            back.push_back(AddPoint(o, *it));
        AddFace(o, back, material);
    }
}

// A closed box between two corners, faces wound outward.
inline void AddBox(Object& o, V3 lo, V3 hi, uint32_t material) {
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            std::vector<V3> quad;
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& k : uv) {
                V3 p;
                p[size_t(axis)] = side ? hi[size_t(axis)] : lo[size_t(axis)];
                p[size_t(u)] = k[0] ? hi[size_t(u)] : lo[size_t(u)];
                p[size_t(v)] = k[1] ? hi[size_t(v)] : lo[size_t(v)];
                quad.push_back(p);
            }
            V3 out{{0, 0, 0}};
            out[size_t(axis)] = side ? 1.0f : -1.0f;
            AddFlat(o, quad, out, material);
        }
}

// Signed volume of the faces from `first` on (positive when a closed part is wound outward).
inline float SignedVolume(const Object& o, size_t first) {
    double v = 0;
    for (size_t i = first; i < o.faces.size(); ++i) {
        const Face& f = o.faces[i];
        for (size_t k = 2; k < f.corners.size(); ++k)
            v += Dot(o.positions[f.corners[0]], Cross(o.positions[f.corners[k - 1]], o.positions[f.corners[k]]));
    }
    return float(v / 6);
}

// Turns the closed part made of the faces from `first` on outward.
inline void WindOutward(Object& o, size_t first) {
    if (SignedVolume(o, first) >= 0)
        return;
    for (size_t i = first; i < o.faces.size(); ++i)
        std::reverse(o.faces[i].corners.begin(), o.faces[i].corners.end());
}

// A tube through rings of points (each ring the same count, counter-clockwise seen from the
// end the rings run towards), closed at both ends by fans to the given tips.
inline void AddTube(Object& o, const std::vector<std::vector<V3>>& rings, V3 startTip, V3 endTip,
                    const std::vector<uint32_t>& faceMaterials, uint32_t capMaterial) {
    const size_t n = rings[0].size(), first = o.faces.size();
    std::vector<std::vector<uint32_t>> at;
    for (const auto& ring : rings) {
        at.emplace_back();
        for (const V3& p : ring)
            at.back().push_back(AddPoint(o, p));
    }
    size_t face = 0;
    for (size_t r = 0; r + 1 < rings.size(); ++r)
        for (size_t k = 0; k < n; ++k, ++face) {
            const size_t k1 = (k + 1) % n;
            const uint32_t m = face < faceMaterials.size() ? faceMaterials[face] : capMaterial;
            AddFace(o, {at[r][k], at[r + 1][k], at[r + 1][k1], at[r][k1]}, m);
        }
    const uint32_t a = AddPoint(o, startTip), b = AddPoint(o, endTip);
    for (size_t k = 0; k < n; ++k) {
        const size_t k1 = (k + 1) % n;
        AddFace(o, {a, at[0][k], at[0][k1]}, capMaterial);
        AddFace(o, {b, at.back()[k1], at.back()[k]}, capMaterial);
    }
    WindOutward(o, first);
}

// A ring of n points around centre c in the plane spanned by unit vectors u and v (radii ru, rv).
inline std::vector<V3> Ring(V3 c, V3 u, V3 v, float ru, float rv, size_t n) {
    std::vector<V3> ring;
    for (size_t k = 0; k < n; ++k) {
        const float a = 2 * kPi * float(k) / float(n);
        ring.push_back(Add(c, Add(Mul(u, ru * std::cos(a)), Mul(v, rv * std::sin(a)))));
    }
    return ring;
}

// A closed cylinder along z from z0 to z1.
inline void AddCylinderZ(Object& o, float x, float y, float z0, float z1, float r, size_t n, uint32_t material) {
    AddTube(o, {Ring({{x, y, z0}}, {{1, 0, 0}}, {{0, 1, 0}}, r, r, n), Ring({{x, y, z1}}, {{1, 0, 0}}, {{0, 1, 0}}, r, r, n)},
            {{x, y, z0}}, {{x, y, z1}}, std::vector<uint32_t>(n, material), material);
}

// A proxy node instancing a closed box object.
inline void AddProxyBox(GameScene& s, const std::string& name, V3 lo, V3 hi) {
    Object o;
    o.name = name + "-mesh";
    AddBox(o, lo, hi, 0);
    GameNode n;
    n.name = name;
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
}

inline Material Mat(const std::string& name, V3 diffuse, V3 specular = {{0, 0, 0}}, float exponent = 10) {
    Material m;
    m.name = name;
    m.diffuse = diffuse;
    m.specular = specular;
    m.exponent = exponent;
    return m;
}

// ---- Fish ----------------------------------------------------------------------------------

struct FishLook {
    std::string name;
    float length = 3.0f;       // body from the tail's root to the snout
    float height = 0.8f;       // half height of the body
    float width = 0.35f;       // half width
    float belly = 0.0f;        // extra depth of the lower half (a female's belly)
    V3 back{{0.5f, 0.5f, 0.5f}}, flank{{0.7f, 0.7f, 0.7f}}, underside{{0.9f, 0.9f, 0.85f}};
    bool stripes = false;
    V3 stripe{{0.1f, 0.2f, 0.6f}};
    V3 fin{{0.8f, 0.8f, 0.8f}};
    float finOpacity = 0.75f;
    float caudalLength = 1.0f, caudalHeight = 0.6f;  // tail fin reach and half height
    bool forked = false;
    float dorsalHeight = 0.5f, dorsalLength = 0.6f;
    float juvenileFin = 0.6f;  // the fins' scale in the juvenile pose
};

// A fish on the joint chain spine_01 (root) > head, spine_02 > spine_03 > spine_04 > caudal_fin,
// with a dorsal_fin joint on spine_02: one skinned object with body, fins and eyes, forward +x,
// up +z, centred on the body. The growth animation makes the juvenile's head larger, its body
// slimmer and its fins smaller.
inline GameScene MakeGameFish(const FishLook& f, bool growth) {
    GameScene s;
    s.model.materials = {Mat("back", f.back, {{0.4f, 0.4f, 0.4f}}, 30), Mat("flank", f.flank, {{0.5f, 0.5f, 0.5f}}, 30),
                         Mat("underside", f.underside, {{0.3f, 0.3f, 0.3f}}, 20), Mat("stripe", f.stripe, {{0.4f, 0.4f, 0.4f}}, 30),
                         Mat("fin", f.fin), Mat("eye", {{0.03f, 0.03f, 0.03f}}, {{1, 1, 1}}, 80),
                         Mat("proxy", {{1, 0, 1}})};
    const uint32_t mBack = 0, mFlank = 1, mUnder = 2, mStripe = 3, mFin = 4, mEye = 5;
    const float L = f.length;
    Object o;
    o.name = "fish";
    // Body: sections from the tail root (t = 0, x = -L/2) to the snout (t = 1, x = +L/2).
    const size_t sections = 22, around = 24;
    std::vector<std::vector<V3>> rings;
    std::vector<uint32_t> materials;
    for (size_t i = 0; i <= sections; ++i) {
        const float t = 0.02f + 0.96f * float(i) / float(sections);
        const float x = -L / 2 + L * t;
        const float profile = std::pow(std::sin(kPi * std::pow(t, 0.8f)), 0.75f);
        const float h = f.height * (0.16f + 0.84f * profile), w = f.width * (0.25f + 0.75f * profile);
        const float bellyHere = f.belly * std::pow(std::sin(kPi * std::fmin(1.0f, t * 1.3f)), 2.0f);
        std::vector<V3> ring;
        for (size_t k = 0; k < around; ++k) {
            const float a = 2 * kPi * float(k) / float(around);
            const float sy = std::cos(a), sz = std::sin(a);
            ring.push_back({{x, w * sy, sz * h * (sz < 0 ? 1 + bellyHere : 1)}});
        }
        rings.push_back(ring);
    }
    for (size_t i = 0; i < sections; ++i)
        for (size_t k = 0; k < around; ++k) {
            const float a = 2 * kPi * (float(k) + 0.5f) / float(around);
            const float up = std::sin(a);
            uint32_t m = up > 0.7f ? mBack : up < -0.7f ? mUnder : mFlank;
            // Lateral stripes: the band along the midline and one above and below it.
            if (f.stripes && m == mFlank && i > 2 && i + 4 < sections) {
                const float band = std::fabs(up);
                if (band < 0.2f || (band > 0.55f && band < 0.65f))
                    m = mStripe;
            }
            materials.push_back(m);
        }
    AddTube(o, rings, {{-L / 2, 0, 0}}, {{L / 2 + 0.04f * L, 0, -0.1f * f.height}}, materials, mUnder);
    // Eyes: small spheres on both sides of the head.
    for (float side : {1.0f, -1.0f}) {
        const V3 c{{0.36f * L, side * f.width * 0.62f, 0.22f * f.height}};
        const Object eye = SphereObject("eye", 4, 6, 0.11f * f.height + 0.06f, c, {{1, 1, 1}}, mEye);
        const uint32_t base = uint32_t(o.positions.size());
        const size_t firstFace = o.faces.size();
        for (const auto& p : eye.positions)
            o.positions.push_back({{p[0], p[1], p[2]}});
        for (Face face : eye.faces) {
            for (uint32_t& c2 : face.corners)
                c2 += base;
            o.faces.push_back(face);
        }
        // Outward about the eye's own centre.
        for (size_t i = base; i < o.positions.size(); ++i)
            o.positions[i] = Sub(o.positions[i], c);
        WindOutward(o, firstFace);
        for (size_t i = base; i < o.positions.size(); ++i)
            o.positions[i] = Add(o.positions[i], c);
    }
    const uint32_t finStart = uint32_t(o.positions.size());
    // Caudal fin: a fan in the x-z plane behind the tail root, forked or round.
    {
        const V3 root{{-L / 2 - 0.02f, 0, 0}};
        const size_t spokes = 8;
        std::vector<V3> rim;
        for (size_t k = 0; k <= spokes; ++k) {
            const float u = float(k) / float(spokes) * 2 - 1;  // -1 bottom .. 1 top
            float reach = f.caudalLength * (f.forked ? 0.55f + 0.45f * std::fabs(u) : 0.8f + 0.2f * std::cos(u * kPi / 2));
            rim.push_back({{root[0] - reach, 0, u * f.caudalHeight}});
        }
        const std::vector<V3> base{{{root[0], 0, -0.16f * f.height}}, {{root[0], 0, 0.16f * f.height}}};
        for (size_t k = 0; k < spokes; ++k) {
            const V3 b = Add(base[0], Mul(Sub(base[1], base[0]), float(k) / float(spokes)));
            const V3 b1 = Add(base[0], Mul(Sub(base[1], base[0]), float(k + 1) / float(spokes)));
            AddFlat(o, {b, rim[k], rim[k + 1], b1}, {{0, 1, 0}}, mFin, true);
        }
    }
    const uint32_t caudalEnd = uint32_t(o.positions.size());
    // Dorsal fin on the back, anal fin below, pectoral fins at the sides.
    const float dx0 = -0.15f * L, dx1 = dx0 + f.dorsalLength;
    const float top = f.height * 0.93f;
    AddFlat(o, {{{dx1, 0, top}}, {{dx0, 0, top * 0.9f}}, {{dx0 - 0.25f * f.dorsalLength, 0, top + f.dorsalHeight}},
                {{dx1 - 0.3f * f.dorsalLength, 0, top + f.dorsalHeight * 0.8f}}},
            {{0, 1, 0}}, mFin, true);
    const uint32_t dorsalEnd = uint32_t(o.positions.size());
    const float bottom = -f.height * (0.8f + f.belly * 0.5f);
    AddFlat(o, {{{-0.12f * L, 0, bottom}}, {{-0.32f * L, 0, bottom * 0.5f}}, {{-0.36f * L, 0, bottom - 0.35f * f.height}}},
            {{0, 1, 0}}, mFin, true);
    for (float side : {1.0f, -1.0f})
        AddFlat(o, {{{0.22f * L, side * f.width * 0.8f, -0.3f * f.height}}, {{0.16f * L, side * f.width * 0.9f, -0.2f * f.height}},
                    {{0.02f * L, side * (f.width + 0.35f * f.height), -0.55f * f.height}}},
                {{0, side, 0}}, mFin, true);
    const int object = s.AddObject(o);

    // Joint chain.
    const int spine1 = s.AddNode("spine_01", -1, {{0.15f * L, 0, 0}}, true);
    const int head = s.AddNode("head", spine1, {{0.15f * L, 0, 0}}, true);
    const int spine2 = s.AddNode("spine_02", spine1, {{-0.15f * L, 0, 0}}, true);
    const int dorsal = s.AddNode("dorsal_fin", spine2, {{dx0, 0, top}}, true);
    const int spine3 = s.AddNode("spine_03", spine2, {{-0.2f * L, 0, 0}}, true);
    const int spine4 = s.AddNode("spine_04", spine3, {{-0.18f * L, 0, 0}}, true);
    s.AddNode("caudal_fin", spine4, {{-0.12f * L, 0, 0}}, true);
    (void)head, (void)dorsal;
    GameSkin skin;
    skin.object = object;
    skin.joints = {"spine_01", "head", "spine_02", "dorsal_fin", "spine_03", "spine_04", "caudal_fin"};
    // Joints along the body from the snout: head, spine_01, spine_02, spine_03, spine_04, caudal_fin.
    const uint32_t chain[6] = {1, 0, 2, 4, 5, 6};
    const float chainX[6] = {0.3f * L, 0.15f * L, 0.0f, -0.2f * L, -0.38f * L, -0.5f * L};
    const Object& fish = s.model.objects[size_t(object)];
    for (uint32_t i = 0; i < fish.positions.size(); ++i) {
        const float x = fish.positions[i][0];
        if (i >= finStart && i < caudalEnd) {
            skin.weights.push_back({{6, 1.0f}});
            continue;
        }
        if (i >= caudalEnd && i < dorsalEnd) {
            skin.weights.push_back({{3, 1.0f}});
            continue;
        }
        if (x >= chainX[0]) {
            skin.weights.push_back({{chain[0], 1.0f}});
            continue;
        }
        if (x <= chainX[5]) {
            skin.weights.push_back({{chain[5], 1.0f}});
            continue;
        }
        for (int k = 0; k < 5; ++k)
            if (x <= chainX[k] && x >= chainX[k + 1]) {
                const float w = (chainX[k] - x) / (chainX[k] - chainX[k + 1]);
                if (w <= 0.0f)
                    skin.weights.push_back({{chain[k], 1.0f}});
                else if (w >= 1.0f)
                    skin.weights.push_back({{chain[k + 1], 1.0f}});
                else
                    skin.weights.push_back({{chain[k], 1.0f - w}, {chain[k + 1], w}});
                break;
            }
    }
    s.skins.push_back(skin);
    GameNode body;
    body.name = "body";
    body.skin = 0;
    s.nodes.push_back(body);
    AddProxyBox(s, "proxy_body", {{-L / 2, -f.width, -f.height * (1 + f.belly * 0.7f)}}, {{L / 2, f.width, f.height}});
    if (growth) {
        const float j = f.juvenileFin;
        s.growth = {{"head/scale", {1, 1, 1}, {1.25f, 1.25f, 1.25f}},
                    {"spine_03/scale", {1, 1, 1}, {1, 0.85f, 0.85f}},
                    {"caudal_fin/scale", {1, 1, 1}, {j, j, j}},
                    {"dorsal_fin/scale", {1, 1, 1}, {j, j, j}}};
    }
    return s;
}

inline std::vector<GameLook> FishLooks(const FishLook& f) {
    std::vector<GameLook> looks(7);
    looks[4].opacity = f.finOpacity;
    return looks;
}

// The four fish: guppy and zebra danio, male and female.
inline bool FishByName(const std::string& name, FishLook& f) {
    f = FishLook();
    f.name = name;
    if (name == "guppy_male") {
        f.length = 2.6f, f.height = 0.42f, f.width = 0.26f;
        f.back = {{0.45f, 0.5f, 0.45f}}, f.flank = {{0.75f, 0.78f, 0.85f}}, f.underside = {{0.9f, 0.9f, 0.88f}};
        f.stripes = true, f.stripe = {{0.95f, 0.45f, 0.1f}};
        f.fin = {{1.0f, 0.35f, 0.1f}}, f.finOpacity = 0.85f;
        f.caudalLength = 1.7f, f.caudalHeight = 0.95f, f.dorsalHeight = 0.55f, f.dorsalLength = 0.9f, f.juvenileFin = 0.45f;
    } else if (name == "guppy_female") {
        f.length = 3.6f, f.height = 0.6f, f.width = 0.38f, f.belly = 0.35f;
        f.back = {{0.45f, 0.45f, 0.35f}}, f.flank = {{0.72f, 0.7f, 0.6f}}, f.underside = {{0.92f, 0.9f, 0.82f}};
        f.fin = {{0.8f, 0.75f, 0.55f}}, f.finOpacity = 0.55f;
        f.caudalLength = 1.0f, f.caudalHeight = 0.55f, f.dorsalHeight = 0.35f, f.dorsalLength = 0.5f, f.juvenileFin = 0.7f;
    } else if (name == "zebra_male") {
        f.length = 3.8f, f.height = 0.48f, f.width = 0.3f;
        f.back = {{0.55f, 0.5f, 0.3f}}, f.flank = {{0.92f, 0.82f, 0.5f}}, f.underside = {{0.95f, 0.9f, 0.75f}};
        f.stripes = true, f.stripe = {{0.12f, 0.18f, 0.55f}};
        f.fin = {{0.9f, 0.8f, 0.55f}}, f.finOpacity = 0.6f, f.forked = true;
        f.caudalLength = 0.95f, f.caudalHeight = 0.55f, f.dorsalHeight = 0.35f, f.dorsalLength = 0.5f, f.juvenileFin = 0.65f;
    } else if (name == "zebra_female") {
        f.length = 4.0f, f.height = 0.58f, f.width = 0.36f, f.belly = 0.3f;
        f.back = {{0.5f, 0.52f, 0.5f}}, f.flank = {{0.85f, 0.87f, 0.88f}}, f.underside = {{0.95f, 0.95f, 0.92f}};
        f.stripes = true, f.stripe = {{0.15f, 0.22f, 0.5f}};
        f.fin = {{0.85f, 0.85f, 0.8f}}, f.finOpacity = 0.5f, f.forked = true;
        f.caudalLength = 0.9f, f.caudalHeight = 0.5f, f.dorsalHeight = 0.3f, f.dorsalLength = 0.45f, f.juvenileFin = 0.7f;
    } else {
        return false;
    }
    return true;
}

// ---- Plant ---------------------------------------------------------------------------------

// Hornwort: stems as chains of six "JOINT" nodes, each joint instancing one segment (a thin stem
// piece with a whorl of needle leaves); the tip joints a smaller tuft. The growth animation makes
// the juvenile smaller and its stems lean less.
inline GameScene MakeHornwort(bool growth) {
    GameScene s;
    s.model.materials = {Mat("stem", {{0.2f, 0.35f, 0.12f}}), Mat("leaf", {{0.25f, 0.6f, 0.18f}}, {{0.1f, 0.15f, 0.05f}}, 12),
                         Mat("proxy", {{1, 0, 1}})};
    const float seg = 3.2f;
    for (int tip = 0; tip < 2; ++tip) {
        Object o;
        o.name = tip ? "tuft" : "segment";
        AddCylinderZ(o, 0, 0, 0, seg, 0.12f, 5, 0);
        const int whorls = tip ? 1 : 2, needles = tip ? 7 : 9;
        for (int w = 0; w < whorls; ++w) {
            const float z = seg * (tip ? 0.9f : 0.35f + 0.5f * float(w));
            const float len = tip ? 1.0f : 1.7f;
            for (int k = 0; k < needles; ++k) {
                const float a = 2 * kPi * (float(k) + 0.5f * float(w)) / float(needles);
                const V3 out{{std::cos(a), std::sin(a), 0}}, side{{-std::sin(a), std::cos(a), 0}};
                const V3 base{{0, 0, z}};
                const V3 tipPoint = Add(base, Add(Mul(out, len * 0.75f), V3{{0, 0, len * 0.6f}}));
                const V3 mid = Add(base, Add(Mul(out, len * 0.4f), V3{{0, 0, len * 0.2f}}));
                AddFlat(o, {Add(base, Mul(side, 0.07f)), Add(mid, Mul(side, 0.09f)), tipPoint, Sub(mid, Mul(side, 0.09f)),
                            Sub(base, Mul(side, 0.07f))},
                        Cross(side, Sub(tipPoint, base)), 1, true);
            }
        }
        s.AddObject(o);
    }
    const int root = s.AddNode("plant", -1, {{0, 0, 0}});
    const float azimuth[3] = {0, 125, 250}, lean[3] = {9, -7, 4};
    const V3 foot[3] = {{{0.4f, 0, 0}}, {{-0.3f, 0.35f, 0}}, {{-0.2f, -0.4f, 0}}};
    for (int k = 0; k < 3; ++k) {
        int parent = root;
        for (int j = 0; j < 6; ++j) {
            const std::string name = "stem" + std::to_string(k + 1) + "_0" + std::to_string(j + 1);
            const int n = s.AddNode(name, parent, j == 0 ? foot[k] : V3{{0, 0, seg}}, true);
            GameNode& node = s.nodes[size_t(n)];
            if (j == 0)
                node.rotateZ = azimuth[k], node.rotateY = lean[k];
            else
                node.rotateY = 3.0f + float(k);
            node.object = j == 5 ? 1 : 0;
            parent = n;
        }
    }
    AddProxyBox(s, "proxy_plant", {{-3, -3, 0}}, {{3, 3, 19}});
    if (growth) {
        s.growth.push_back({"plant/scale", {1, 1, 1}, {0.35f, 0.35f, 0.35f}});
        for (int k = 0; k < 3; ++k)
            s.growth.push_back({"stem" + std::to_string(k + 1) + "_01/rotateY.ANGLE", {lean[k]}, {lean[k] * 0.3f}});
    }
    return s;
}

// Vallisneria: a rosette of ribbon leaves, each a chain of five "JOINT" nodes instancing one
// translucent ribbon piece (the last a pointed tip). The juvenile is smaller and more upright.
inline GameScene MakeVallisneria(bool growth) {
    GameScene s;
    s.model.materials = {Mat("ribbon", {{0.32f, 0.62f, 0.22f}}, {{0.1f, 0.15f, 0.05f}}, 16), Mat("crown", {{0.3f, 0.4f, 0.2f}}),
                         Mat("proxy", {{1, 0, 1}})};
    const float seg = 4.6f, half = 0.42f;
    for (int tip = 0; tip < 2; ++tip) {
        Object o;
        o.name = tip ? "ribbon_tip" : "ribbon";
        const int steps = 3;
        for (int k = 0; k < steps; ++k) {
            const float z0 = seg * float(k) / steps, z1 = seg * float(k + 1) / steps;
            const float w0 = tip ? half * (1 - float(k) / steps) : half, w1 = tip ? half * (1 - float(k + 1) / steps) : half;
            // A slight twist along the ribbon.
            const float t0 = 0.12f * float(k), t1 = 0.12f * float(k + 1);
            const V3 a{{-w0 * std::cos(t0), -w0 * std::sin(t0), z0}}, b{{w0 * std::cos(t0), w0 * std::sin(t0), z0}};
            const V3 c{{w1 * std::cos(t1), w1 * std::sin(t1), z1}}, d{{-w1 * std::cos(t1), -w1 * std::sin(t1), z1}};
            if (tip && k + 1 == steps)
                AddFlat(o, {a, b, c}, {{0, 1, 0}}, 0, true);
            else
                AddFlat(o, {a, b, c, d}, {{0, 1, 0}}, 0, true);
        }
        s.AddObject(o);
    }
    Object crown;
    crown.name = "crown";
    AddCylinderZ(crown, 0, 0, 0, 0.8f, 0.7f, 8, 1);
    const int crownObject = s.AddObject(crown);
    const int root = s.AddNode("plant", -1, {{0, 0, 0}});
    s.nodes[size_t(root)].object = crownObject;
    const int leaves = 7;
    std::vector<float> leans;
    for (int k = 0; k < leaves; ++k) {
        const float lean = 6.0f + 14.0f * Hash01(k, 3, 61u);
        leans.push_back(lean);
        int parent = root;
        const int joints = 4 + int(Hash01(k, 5, 62u) * 2.0f);
        for (int j = 0; j < joints; ++j) {
            const std::string name = "leaf" + std::to_string(k + 1) + "_0" + std::to_string(j + 1);
            const int n = s.AddNode(name, parent, j == 0 ? V3{{0, 0, 0.5f}} : V3{{0, 0, seg}}, true);
            GameNode& node = s.nodes[size_t(n)];
            if (j == 0)
                node.rotateZ = 360.0f * float(k) / float(leaves) + 20.0f * Hash01(k, 7, 63u), node.rotateY = lean;
            else
                node.rotateY = 2.0f + 4.0f * Hash01(k, j, 64u);
            node.object = j + 1 == joints ? 1 : 0;
            parent = n;
        }
    }
    AddProxyBox(s, "proxy_plant", {{-5, -5, 0}}, {{5, 5, 26}});
    if (growth) {
        s.growth.push_back({"plant/scale", {1, 1, 1}, {0.3f, 0.3f, 0.3f}});
        for (int k = 0; k < leaves; ++k)
            s.growth.push_back({"leaf" + std::to_string(k + 1) + "_01/rotateY.ANGLE", {leans[size_t(k)]}, {leans[size_t(k)] * 0.4f}});
    }
    return s;
}

// ---- Ground, back wall --------------------------------------------------------------------

// Height of the ground's surface above the floor at (x, y) of a w x d ground.
inline float GroundHeight(bool gravel, float w, float d, float x, float y) {
    const float back = y / d;
    const float base = gravel ? 2.6f : 2.2f;
    const float dunes = Noise2(x / 14.0f, y / 9.0f, gravel ? 11u : 7u) * (gravel ? 1.0f : 1.4f);
    const float grain = gravel ? Noise2(x / 2.2f, y / 2.2f, 13u) * 0.45f : Noise2(x / 4.0f, y / 4.0f, 5u) * 0.15f;
    (void)w;
    return base + 2.2f * back * back + dunes + grain;
}

// The ground as a slab from z = 0 to its relief, x in [-w/2, w/2], y in [0, d]; its top in cells
// of about `cell` cm, speckled over three materials; a coarse closed proxy of the same relief.
inline GameScene MakeGround(bool gravel, float w, float d) {
    GameScene s;
    if (gravel)
        s.model.materials = {Mat("grain_a", {{0.55f, 0.5f, 0.42f}}, {{0.1f, 0.1f, 0.1f}}, 16), Mat("grain_b", {{0.38f, 0.34f, 0.3f}}),
                             Mat("grain_c", {{0.7f, 0.66f, 0.58f}}), Mat("side", {{0.3f, 0.27f, 0.22f}})};
    else
        s.model.materials = {Mat("sand_a", {{0.86f, 0.78f, 0.6f}}), Mat("sand_b", {{0.78f, 0.7f, 0.53f}}),
                             Mat("sand_c", {{0.9f, 0.84f, 0.7f}}), Mat("side", {{0.6f, 0.52f, 0.38f}})};
    auto slab = [&](const std::string& name, int nx, int ny, bool speckle) {
        Object o;
        o.name = name;
        std::vector<uint32_t> grid;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                const float x = -w / 2 + w * float(i) / float(nx), y = d * float(j) / float(ny);
                grid.push_back(AddPoint(o, {{x, y, GroundHeight(gravel, w, d, x, y)}}));
            }
        auto at = [&](int i, int j) { return grid[size_t(j * (nx + 1) + i)]; };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const uint32_t m = speckle ? uint32_t(Hash01(i, j, gravel ? 3u : 9u) * 3.0f) : 0;
                AddFace(o, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, m);
                AddFace(o, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}, speckle ? uint32_t(Hash01(j, i, 4u) * 3.0f) : 0);
            }
        // Sides down to the floor and the bottom, with their own corners.
        auto edge = [&](int i0, int j0, int di, int dj, int steps, V3 out) {
            for (int k = 0; k < steps; ++k) {
                const V3 a = o.positions[at(i0 + di * k, j0 + dj * k)], b = o.positions[at(i0 + di * (k + 1), j0 + dj * (k + 1))];
                AddFlat(o, {a, b, {{b[0], b[1], 0}}, {{a[0], a[1], 0}}}, out, speckle ? 3 : 0);
            }
        };
        edge(0, 0, 1, 0, nx, {{0, -1, 0}});
        edge(0, ny, 1, 0, nx, {{0, 1, 0}});
        edge(0, 0, 0, 1, ny, {{-1, 0, 0}});
        edge(nx, 0, 0, 1, ny, {{1, 0, 0}});
        AddFlat(o, {{{-w / 2, 0, 0}}, {{w / 2, 0, 0}}, {{w / 2, d, 0}}, {{-w / 2, d, 0}}}, {{0, 0, -1}}, speckle ? 3 : 0);
        return o;
    };
    const float cell = 1.6f;
    GameNode ground;
    ground.name = "ground";
    ground.object = s.AddObject(slab("ground-mesh", int(std::lround(w / cell)), int(std::lround(d / cell)), true));
    s.nodes.push_back(ground);
    GameNode proxy;
    proxy.name = "proxy_ground";
    proxy.object = s.AddObject(slab("proxy_ground-mesh", 8, 4, false));
    s.nodes.push_back(proxy);
    return s;
}

// The back wall: a rock face w wide and h high whose relief stands out towards -y in front of a
// flat back at y = 1.
inline GameScene MakeBackWall(float w, float h) {
    GameScene s;
    s.model.materials = {Mat("rock_a", {{0.55f, 0.5f, 0.44f}}, {{0.08f, 0.08f, 0.08f}}, 12), Mat("rock_b", {{0.45f, 0.41f, 0.37f}}),
                         Mat("rock_c", {{0.64f, 0.59f, 0.5f}}), Mat("back", {{0.2f, 0.2f, 0.2f}})};
    Object o;
    o.name = "wall-mesh";
    const int nx = 30, nz = 18;
    std::vector<uint32_t> grid;
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float x = -w / 2 + w * float(i) / float(nx), z = h * float(j) / float(nz);
            const bool rim = i == 0 || j == 0 || i == nx || j == nz;
            const float strata = 0.6f * std::fabs(std::sin(z * 0.9f + Noise2(x / 20.0f, 0, 3u) * 3.0f));
            const float relief = rim ? 0.0f : 2.5f * Noise2(x / 9.0f, z / 7.0f, 21u) + 1.2f * Noise2(x / 3.0f, z / 3.0f, 22u) + strata;
            grid.push_back(AddPoint(o, {{x, -relief, z}}));
        }
    auto at = [&](int i, int j) { return grid[size_t(j * (nx + 1) + i)]; };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const uint32_t m = uint32_t(Noise2(float(i) / 3.0f, float(j) / 2.0f, 31u) * 3.0f);
            // Faces look along -y, towards the viewer.
            AddFace(o, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, m);
            AddFace(o, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}, m);
        }
    AddFlat(o, {{{-w / 2, 1, 0}}, {{w / 2, 1, 0}}, {{w / 2, 1, h}}, {{-w / 2, 1, h}}}, {{0, 1, 0}}, 3);
    AddFlat(o, {{{-w / 2, 0, 0}}, {{w / 2, 0, 0}}, {{w / 2, 1, 0}}, {{-w / 2, 1, 0}}}, {{0, 0, -1}}, 3);
    AddFlat(o, {{{-w / 2, 0, h}}, {{w / 2, 0, h}}, {{w / 2, 1, h}}, {{-w / 2, 1, h}}}, {{0, 0, 1}}, 3);
    AddFlat(o, {{{-w / 2, 0, 0}}, {{-w / 2, 1, 0}}, {{-w / 2, 1, h}}, {{-w / 2, 0, h}}}, {{-1, 0, 0}}, 3);
    AddFlat(o, {{{w / 2, 0, 0}}, {{w / 2, 1, 0}}, {{w / 2, 1, h}}, {{w / 2, 0, h}}}, {{1, 0, 0}}, 3);
    GameNode wall;
    wall.name = "wall";
    wall.object = s.AddObject(o);
    s.nodes.push_back(wall);
    AddProxyBox(s, "proxy_wall", {{-w / 2, -1.5f, 0}}, {{w / 2, 1, h}});
    return s;
}

// ---- Decorations ---------------------------------------------------------------------------

// A rock: a sphere of the given half extents, roughened, its underside flattened onto z = 0.
inline GameScene MakeRock(const std::string& name, V3 half, float rough, V3 colour, V3 colour2, uint32_t seed) {
    GameScene s;
    s.model.materials = {Mat("stone", colour, {{0.1f, 0.1f, 0.1f}}, 14), Mat("stone_dark", colour2)};
    Object o = SphereObject("rock-mesh", 10, 16, 1.0f, {{0, 0, 0}}, {{1, 1, 1}}, 0);
    for (size_t i = 0; i < o.positions.size(); ++i) {
        auto& p = o.positions[i];
        // The sphere's poles are on y; turn them onto z and roughen the radius.
        const V3 u{{p[0], p[2], p[1]}};
        const float r = 1.0f + rough * (Noise2(u[0] * 2.1f + 3, u[1] * 2.1f + u[2] * 1.3f, seed) - 0.5f) +
                        0.35f * rough * (Noise2(u[0] * 6 + u[2] * 2, u[1] * 6, seed + 1) - 0.5f);
        p = {{half[0] * r * u[0], half[1] * r * u[1], half[2] * (0.55f + r * u[2] * 0.75f)}};
        if (p[2] < 0)
            p[2] = 0;
    }
    WindOutward(o, 0);
    for (Face& f : o.faces) {
        f.material = Hash01(int32_t(f.corners[0]), 1, seed) < 0.3f ? 1 : 0;
    }
    GameNode n;
    n.name = name;
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
    AddProxyBox(s, "proxy_" + name, {{-half[0] * 0.85f, -half[1] * 0.85f, 0}}, {{half[0] * 0.85f, half[1] * 0.85f, half[2] * 1.1f}});
    return s;
}

// A root lying along x with one branch rising from it.
inline GameScene MakeRoot() {
    GameScene s;
    s.model.materials = {Mat("wood", {{0.36f, 0.24f, 0.14f}}, {{0.05f, 0.04f, 0.03f}}, 8), Mat("wood_dark", {{0.22f, 0.14f, 0.08f}})};
    Object o;
    o.name = "root-mesh";
    auto limb = [&](V3 a, V3 b, V3 bend, float r0, float r1, uint32_t seed) {
        std::vector<std::vector<V3>> rings;
        std::vector<uint32_t> materials;
        const size_t steps = 14, around = 10;
        for (size_t i = 0; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            const V3 c = Add(Add(Mul(a, 1 - t), Mul(b, t)), Mul(bend, 4 * t * (1 - t)));
            const V3 c2 = Add(Add(Mul(a, 1 - t - 0.01f), Mul(b, t + 0.01f)), Mul(bend, 4 * (t + 0.01f) * (1 - t - 0.01f)));
            const V3 dir = Unit(Sub(c2, c));
            const V3 u = Unit(Cross(dir, V3{{0, 0, 1}}));
            const V3 v = Cross(u, dir);
            const float r = (r0 * (1 - t) + r1 * t) * (0.85f + 0.3f * Noise2(t * 5, 0.5f, seed));
            rings.push_back(Ring(c, v, u, r, r * 0.85f, around));
            for (size_t k = 0; i < steps && k < around; ++k)
                materials.push_back(Hash01(int32_t(i), int32_t(k), seed) < 0.35f ? 1 : 0);
        }
        AddTube(o, rings, a, b, materials, 1);
    };
    limb({{-11, 0, 1.3f}}, {{11, 0.5f, 1.0f}}, {{0, 2.0f, 0.8f}}, 1.4f, 0.7f, 41);
    limb({{1.5f, 1.4f, 1.8f}}, {{6, -2.5f, 9}}, {{-1.5f, 0, 0.5f}}, 0.9f, 0.3f, 42);
    GameNode n;
    n.name = "root";
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
    AddProxyBox(s, "proxy_trunk", {{-11, -1.2f, 0}}, {{11, 2.2f, 2.6f}});
    AddProxyBox(s, "proxy_branch", {{1.5f, -2.5f, 2.6f}}, {{6.5f, 1.5f, 9}});
    return s;
}

// ---- Hardware ------------------------------------------------------------------------------

// Moves every part of the scene by dx along x. A wall placement puts the origin on the pane, so
// devices that cling to a wall keep their pane side at x = 0.
inline void ShiftAlongX(GameScene& s, float dx) {
    for (Object& o : s.model.objects)
        for (std::array<float, 3>& p : o.positions)
            p[0] += dx;
}

// The lamp: a flat housing exactly `length` long along x with a light strip underneath and two
// feet that rest on the panes; its underside at z = 0.
inline GameScene MakeLamp(float length) {
    GameScene s;
    s.model.materials = {Mat("housing", {{0.45f, 0.46f, 0.5f}}, {{0.5f, 0.5f, 0.5f}}, 40), Mat("light", {{1.0f, 0.97f, 0.88f}}),
                         Mat("foot", {{0.1f, 0.1f, 0.1f}})};
    Object o;
    o.name = "lamp-mesh";
    const float h = length / 2;
    AddBox(o, {{-h + 1.5f, -3.5f, 0.3f}}, {{h - 1.5f, 3.5f, 2.2f}}, 0);
    AddBox(o, {{-h + 2.5f, -2.2f, 0.05f}}, {{h - 2.5f, 2.2f, 0.3f}}, 1);
    AddBox(o, {{-h, -3.0f, 0}}, {{-h + 1.5f, 3.0f, 1.8f}}, 2);
    AddBox(o, {{h - 1.5f, -3.0f, 0}}, {{h, 3.0f, 1.8f}}, 2);
    GameNode n;
    n.name = "lamp";
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
    AddProxyBox(s, "proxy_lamp", {{-h, -3.5f, 0}}, {{h, 3.5f, 2.2f}});
    return s;
}

inline std::vector<GameLook> LampLooks() {
    std::vector<GameLook> looks(3);
    looks[1].emission = {{1.0f, 0.97f, 0.88f}};
    return looks;
}

// An internal filter standing on its outlet head: the side at +x holds the suction cups that
// touch the pane (its outward axis, the cups' tips at x = 0), the intake slots and the outlet face -x.
inline GameScene MakeFilter() {
    GameScene s;
    s.model.materials = {Mat("body", {{0.3f, 0.31f, 0.33f}}, {{0.4f, 0.4f, 0.4f}}, 30), Mat("slot", {{0.03f, 0.03f, 0.03f}}),
                         Mat("cup", {{0.75f, 0.8f, 0.8f}}), Mat("nozzle", {{0.25f, 0.27f, 0.3f}}, {{0.5f, 0.5f, 0.5f}}, 30)};
    Object o;
    o.name = "filter-mesh";
    AddBox(o, {{-2.5f, -3.0f, -9}}, {{2.5f, 3.0f, 8}}, 0);
    AddBox(o, {{-3.0f, -3.4f, 8}}, {{2.8f, 3.4f, 11.5f}}, 0);
    for (int k = 0; k < 7; ++k)
        AddBox(o, {{-2.6f, -2.2f, -8.0f + 2.0f * float(k)}}, {{-2.4f, 2.2f, -7.3f + 2.0f * float(k)}}, 1);
    for (float z : {-5.0f, 5.0f})
        AddCylinderZ(o, 2.8f, 0, z - 0.9f, z + 0.9f, 0.35f, 8, 2);
    // Outlet nozzle along -x.
    AddTube(o, {Ring({{-3.0f, 0, 9.8f}}, {{0, 1, 0}}, {{0, 0, 1}}, 0.7f, 0.7f, 10), Ring({{-5.0f, 0, 9.8f}}, {{0, 1, 0}}, {{0, 0, 1}}, 0.6f, 0.6f, 10)},
            {{-3.0f, 0, 9.8f}}, {{-5.0f, 0, 9.8f}}, std::vector<uint32_t>(10, 3), 3);
    GameNode n;
    n.name = "filter";
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
    AddProxyBox(s, "proxy_filter", {{-3.0f, -3.4f, -9}}, {{3.15f, 3.4f, 11.5f}});
    ShiftAlongX(s, -3.15f);
    return s;
}

// A rod heater: a glass tube with the glowing element inside, a cap with its dial on top and two
// clips at +x (its outward axis, towards the pane; their tips at x = 0).
inline GameScene MakeHeater() {
    GameScene s;
    s.model.materials = {Mat("glass", {{0.8f, 0.88f, 0.9f}}, {{1, 1, 1}}, 60), Mat("element", {{0.85f, 0.35f, 0.12f}}),
                         Mat("cap", {{0.08f, 0.08f, 0.09f}}, {{0.4f, 0.4f, 0.4f}}, 30), Mat("dial", {{0.8f, 0.1f, 0.08f}}),
                         Mat("clip", {{0.75f, 0.8f, 0.8f}})};
    Object o;
    o.name = "heater-mesh";
    AddCylinderZ(o, 0, 0, -10, 9, 1.1f, 14, 0);
    AddCylinderZ(o, 0, 0, -9.3f, 7.5f, 0.45f, 8, 1);
    AddCylinderZ(o, 0, 0, 9, 12, 1.3f, 14, 2);
    AddCylinderZ(o, 0, 0, 12, 12.6f, 0.7f, 10, 3);
    for (float z : {-6.0f, 5.0f}) {
        AddBox(o, {{1.0f, -0.5f, z - 0.4f}}, {{1.9f, 0.5f, z + 0.4f}}, 4);
        AddCylinderZ(o, 2.1f, 0, z - 0.8f, z + 0.8f, 0.3f, 8, 4);
    }
    GameNode n;
    n.name = "heater";
    n.object = s.AddObject(o);
    s.nodes.push_back(n);
    AddProxyBox(s, "proxy_heater", {{-1.3f, -1.3f, -10}}, {{2.4f, 1.3f, 12.6f}});
    ShiftAlongX(s, -2.4f);
    return s;
}

inline std::vector<GameLook> HeaterLooks() {
    std::vector<GameLook> looks(5);
    looks[0].opacity = 0.35f;
    looks[1].emission = {{0.5f, 0.12f, 0.02f}};
    return looks;
}

// The scene and material looks of a game model by name; false for an unknown name.
inline bool MakeGameModel(const std::string& name, bool growth, GameScene& s, std::vector<GameLook>& looks) {
    looks.clear();
    FishLook fish;
    if (FishByName(name, fish)) {
        s = MakeGameFish(fish, growth);
        looks = FishLooks(fish);
    } else if (name == "hornwort") {
        s = MakeHornwort(growth);
        looks.resize(3);
        looks[1].opacity = 0.8f;
    } else if (name == "vallisneria") {
        s = MakeVallisneria(growth);
        looks.resize(3);
        looks[0].opacity = 0.8f;
    } else if (name == "sand_60x30" || name == "sand_120x45" || name == "gravel_60x30" || name == "gravel_120x45") {
        const bool gravel = name[0] == 'g';
        s = name.find("120") != std::string::npos ? MakeGround(gravel, 120, 45) : MakeGround(gravel, 60, 30);
    } else if (name == "backwall_rock") {
        s = MakeBackWall(60, 35);
    } else if (name == "rock_lava") {
        s = MakeRock("rock_lava", {{4.5f, 3.5f, 3.0f}}, 0.5f, {{0.3f, 0.16f, 0.12f}}, {{0.16f, 0.09f, 0.07f}}, 51);
    } else if (name == "rock_river") {
        s = MakeRock("rock_river", {{5.5f, 3.8f, 2.4f}}, 0.18f, {{0.55f, 0.55f, 0.52f}}, {{0.4f, 0.41f, 0.4f}}, 52);
    } else if (name == "root_bog") {
        s = MakeRoot();
    } else if (name == "lamp_led") {
        s = MakeLamp(55.0f);
        looks = LampLooks();
    } else if (name == "filter_internal") {
        s = MakeFilter();
    } else if (name == "heater_rod") {
        s = MakeHeater();
        looks = HeaterLooks();
    } else {
        return false;
    }
    return true;
}

inline const std::vector<std::string>& GameModelNames() {
    static const std::vector<std::string> names = {
        "guppy_male", "guppy_female", "zebra_male", "zebra_female", "hornwort", "vallisneria", "sand_60x30", "sand_120x45",
        "gravel_60x30", "gravel_120x45", "backwall_rock", "rock_lava", "rock_river", "root_bog", "lamp_led",
        "filter_internal", "heater_rod"};
    return names;
}

}  // namespace modelgen
