// DaeModelFile: a generated model written as a COLLADA document, for the modelgen tool and the tests.
// Plain standard C++ over ModelFiles.h's model, no engine types.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ModelFiles.h"

namespace modelgen {

// A further node of the visual scene: parent is the index of an earlier further node, or -1 for a
// node at the top of the scene; type, when not empty, is the node's "type" attribute. The node
// stands at y along its parent's y axis, turned by angle degrees about z.
struct DaeExtraNode {
    int32_t parent = -1;
    std::string type = "JOINT";
    float y = 1.0f;
    float angle = 0.0f;
};

// How the document is written: the primitive element of every face group, the up axis ('X',
// 'Y' or 'Z') and the unit in metres.
struct DaeOptions {
    std::string primitives = "triangles";  // triangles, polylist, polygons or lines
    char upAxis = 'Y';
    float meter = 1.0f;
    bool skewAndLookat = true;  // readers that assert on these (assimp) get the other four kinds only
    bool skin = false;          // a joint chain skinning the first object
    bool morph = false;         // a morph target of the first object (the skin then deforms the morph)
    bool anim = false;          // animations of the root, a joint's rotation and a joint's matrix
    uint32_t keys = 4;          // keys per animation channel
    uint32_t joints = 3;        // joints of the chain
    std::vector<DaeExtraNode> extraNodes;   // written after the rest of the scene, named "x" + index
};

// The further node i with its subtree, in list order.
inline std::string DaeExtraNodeTree(const std::vector<DaeExtraNode>& nodes, size_t i) {
    const DaeExtraNode& n = nodes[i];
    const std::string name = "x" + std::to_string(i);
    std::string d = "    <node id=\"" + name + "\" sid=\"" + name + "\" name=\"" + name + "\"" +
                    (n.type.empty() ? std::string() : " type=\"" + n.type + "\"") + "><translate>0 " + Number(n.y) +
                    " 0</translate><rotate>0 0 1 " + Number(n.angle) + "</rotate>\n";
    for (size_t k = i + 1; k < nodes.size(); ++k)
        if (nodes[k].parent == int32_t(i))
            d += DaeExtraNodeTree(nodes, k);
    return d + "    </node>\n";
}

// The first object's extent along y: the joint chain runs from low to high.
inline void ChainExtent(const Model& m, float& low, float& high) {
    low = 0;
    high = 1;
    if (m.objects.empty() || m.objects[0].positions.empty())
        return;
    low = high = m.objects[0].positions[0][1];
    for (const auto& p : m.objects[0].positions) {
        low = std::min(low, p[1]);
        high = std::max(high, p[1]);
    }
    if (high <= low)
        high = low + 1;
}

// The joint influences of a position at height y: one or two (joint, weight) pairs, the weights
// blending linearly between neighbouring joints of the chain.
inline std::vector<std::pair<uint32_t, float>> ChainWeights(float y, float low, float high, uint32_t joints) {
    float t = (y - low) / (high - low) * float(joints - 1);
    if (t < 0)
        t = 0;
    uint32_t a = uint32_t(t);
    if (a >= joints - 1)
        return {{joints - 1, 1.0f}};
    float wb = t - float(a);
    if (wb == 0.0f)
        return {{a, 1.0f}};
    return {{a, 1.0f - wb}, {a + 1, wb}};
}

// A float source of count elements of the named params (stride = params).
inline std::string DaeSource(const std::string& id, const std::vector<float>& values, size_t count,
                             const std::vector<std::string>& params, const std::string& type = "float") {
    std::string d = "      <source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" +
                    std::to_string(values.size()) + "\">";
    for (float v : values)
        d += Number(v) + " ";
    size_t stride = type == "float4x4" ? 16 : params.size();
    d += "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" + std::to_string(count) +
         "\" stride=\"" + std::to_string(stride) + "\">";
    for (const std::string& p : params)
        d += "<param name=\"" + p + "\" type=\"" + type + "\"/>";
    return d + "</accessor></technique_common></source>\n";
}

// Images, effects and materials of the model's materials: phong when the material has a specular
// colour, else lambert; a texture reaches the diffuse slot through a surface and sampler2D and the
// specular slot by the image id.
inline std::string DaeMaterialLibraries(const Model& m) {
    std::string images, effects, materials;
    for (const Material& mat : m.materials) {
        const std::string& n = mat.name;
        bool textured = !mat.texture.empty();
        if (textured)
            images += "    <image id=\"" + n + "-img\"><init_from>maps/" + mat.texture + "</init_from></image>\n";
        bool phong = mat.specular[0] + mat.specular[1] + mat.specular[2] > 0;
        auto colour = [](const std::array<float, 3>& c) {
            return "<color>" + Number(c[0]) + " " + Number(c[1]) + " " + Number(c[2]) + " 1</color>";
        };
        effects += "    <effect id=\"" + n + "-fx\"><profile_COMMON>";
        if (textured)
            effects += "<newparam sid=\"" + n + "-surface\"><surface type=\"2D\"><init_from>" + n +
                       "-img</init_from></surface></newparam><newparam sid=\"" + n + "-sampler\"><sampler2D><source>" +
                       n + "-surface</source></sampler2D></newparam>";
        effects += std::string("<technique sid=\"common\"><") + (phong ? "phong" : "lambert") + ">";
        effects += "<diffuse>" +
                   (textured ? "<texture texture=\"" + n + "-sampler\" texcoord=\"uv\"/>" : colour(mat.diffuse)) +
                   "</diffuse>";
        if (phong || textured)
            effects += "<specular>" +
                       (textured ? "<texture texture=\"" + n + "-img\" texcoord=\"uv\"/>" : colour(mat.specular)) +
                       "</specular><shininess><float>" + Number(mat.exponent) + "</float></shininess>";
        effects += std::string("</") + (phong ? "phong" : "lambert") + "></technique></profile_COMMON></effect>\n";
        materials += "    <material id=\"" + n + "-material\" name=\"" + n + "\"><instance_effect url=\"#" + n +
                     "-fx\"/></material>\n";
    }
    return "  <library_images>\n" + images + "  </library_images>\n  <library_effects>\n" + effects +
           "  </library_effects>\n  <library_materials>\n" + materials + "  </library_materials>\n";
}

// bind_material for an instance of an object: every material symbol bound to its material.
inline std::string DaeBindMaterial(const Model& m) {
    std::string d = "<bind_material><technique_common>";
    for (const Material& mat : m.materials)
        d += "<instance_material symbol=\"" + mat.name + "\" target=\"#" + mat.name + "-material\"/>";
    return d + "</technique_common></bind_material>";
}

// The skin and morph controllers of the first object.
inline std::string DaeControllers(const Model& m, const DaeOptions& o) {
    if (m.objects.empty() || (!o.skin && !o.morph))
        return "";
    const Object& obj = m.objects[0];
    const std::string& id = obj.name;
    std::string d = "  <library_controllers>\n";
    if (o.morph) {
        d += "    <controller id=\"" + id + "-morph\"><morph source=\"#" + id + "\" method=\"NORMALIZED\">\n"
             "      <source id=\"" + id + "-morph-targets\"><IDREF_array id=\"" + id + "-morph-targets-a\" count=\"1\">" +
             id + "-target</IDREF_array><technique_common><accessor source=\"#" + id +
             "-morph-targets-a\" count=\"1\"><param name=\"MORPH_TARGET\" type=\"IDREF\"/></accessor>"
             "</technique_common></source>\n" +
             DaeSource(id + "-morph-weights", {0.5f}, 1, {"MORPH_WEIGHT"}) +
             "      <targets><input semantic=\"MORPH_TARGET\" source=\"#" + id +
             "-morph-targets\"/><input semantic=\"MORPH_WEIGHT\" source=\"#" + id +
             "-morph-weights\"/></targets>\n    </morph></controller>\n";
    }
    if (o.skin) {
        float low, high;
        ChainExtent(m, low, high);
        const float step = (high - low) / float(o.joints - 1);
        std::string names;
        std::vector<float> inverse;
        for (uint32_t j = 0; j < o.joints; ++j) {
            names += "joint" + std::to_string(j) + " ";
            const float y = low + step * float(j);
            const float rows[16] = {1, 0, 0, 0, 0, 1, 0, -y, 0, 0, 1, 0, 0, 0, 0, 1};
            inverse.insert(inverse.end(), rows, rows + 16);
        }
        std::vector<float> weights;
        std::string vcount, v;
        for (const auto& p : obj.positions) {
            auto influences = ChainWeights(p[1], low, high, o.joints);
            vcount += std::to_string(influences.size()) + " ";
            for (const auto& in : influences) {
                v += std::to_string(in.first) + " " + std::to_string(weights.size()) + " ";
                weights.push_back(in.second);
            }
        }
        d += "    <controller id=\"" + id + "-skin\"><skin source=\"#" + id + (o.morph ? "-morph" : "") +
             "\">\n      <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0.25 0 0 0 1</bind_shape_matrix>\n" +
             "      <source id=\"" + id + "-joints\"><Name_array id=\"" + id + "-joints-a\" count=\"" +
             std::to_string(o.joints) + "\">" + names + "</Name_array><technique_common><accessor source=\"#" + id +
             "-joints-a\" count=\"" + std::to_string(o.joints) +
             "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n" +
             DaeSource(id + "-bind", inverse, o.joints, {"TRANSFORM"}, "float4x4") +
             DaeSource(id + "-weights", weights, weights.size(), {"WEIGHT"}) +
             "      <joints><input semantic=\"JOINT\" source=\"#" + id + "-joints\"/><input semantic=\"INV_BIND_MATRIX\" "
             "source=\"#" + id + "-bind\"/></joints>\n      <vertex_weights count=\"" + std::to_string(obj.positions.size()) +
             "\"><input semantic=\"JOINT\" source=\"#" + id + "-joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
             "source=\"#" + id + "-weights\" offset=\"1\"/>\n        <vcount>" + vcount + "</vcount>\n        <v>" + v +
             "</v>\n      </vertex_weights>\n    </skin></controller>\n";
    }
    return d + "  </library_controllers>\n";
}

// One animation of a sampler and a channel: keys at 0, 1, 2, ... seconds; values by value(key, i)
// for n floats per key; Bezier keys get (time, value) tangent pairs a third of a second away.
template <typename Value>
std::string DaeAnimation(const std::string& id, const std::string& target, uint32_t keys, uint32_t n, bool bezier,
                         Value value) {
    std::vector<float> times, values, in, out;
    for (uint32_t k = 0; k < keys; ++k) {
        times.push_back(float(k));
        for (uint32_t i = 0; i < n; ++i) {
            float v = value(k, i);
            values.push_back(v);
            in.insert(in.end(), {float(k) - 0.333333f, v - 0.5f});
            out.insert(out.end(), {float(k) + 0.333333f, v + 0.5f});
        }
    }
    std::string d = "    <animation id=\"" + id + "\">\n" + DaeSource(id + "-input", times, keys, {"TIME"});
    d += n == 16 ? DaeSource(id + "-output", values, keys, {"TRANSFORM"}, "float4x4")
                 : DaeSource(id + "-output", values, keys, {n == 1 ? "VALUE" : "X"});
    std::string interpolation;
    for (uint32_t k = 0; k < keys; ++k)
        interpolation += bezier ? "BEZIER " : "LINEAR ";
    d += "      <source id=\"" + id + "-interpolation\"><Name_array id=\"" + id + "-interpolation-a\" count=\"" +
         std::to_string(keys) + "\">" + interpolation + "</Name_array><technique_common><accessor source=\"#" + id +
         "-interpolation-a\" count=\"" + std::to_string(keys) +
         "\"><param name=\"INTERPOLATION\" type=\"name\"/></accessor></technique_common></source>\n";
    std::string inputs = "<input semantic=\"INPUT\" source=\"#" + id + "-input\"/><input semantic=\"OUTPUT\" source=\"#" +
                         id + "-output\"/><input semantic=\"INTERPOLATION\" source=\"#" + id + "-interpolation\"/>";
    if (bezier) {
        d += DaeSource(id + "-intangent", in, keys * n, {"X", "Y"}) + DaeSource(id + "-outtangent", out, keys * n, {"X", "Y"});
        inputs += "<input semantic=\"IN_TANGENT\" source=\"#" + id + "-intangent\"/><input semantic=\"OUT_TANGENT\" "
                  "source=\"#" + id + "-outtangent\"/>";
    }
    return d + "      <sampler id=\"" + id + "-sampler\">" + inputs + "</sampler>\n      <channel source=\"#" + id +
           "-sampler\" target=\"" + target + "\"/>\n    </animation>\n";
}

// Animations of the root's translation x (Bezier, ".X"), the first joint's rotation angle
// (linear, ".ANGLE") and the last joint's matrix (linear), the last two grouped in one animation.
inline std::string DaeAnimations(const DaeOptions& o) {
    if (!o.anim)
        return "";
    const uint32_t k = o.keys < 2 ? 2 : o.keys;
    std::string d = "  <library_animations>\n";
    d += DaeAnimation("root-x", "root/location.X", k, 1, true, [](uint32_t key, uint32_t) { return 1.0f + 0.5f * float(key); });
    if (o.skin) {
        d += "  <animation id=\"joints\">\n";
        d += DaeAnimation("joint0-angle", "joint0/rotateZ.ANGLE", k, 1, false,
                          [](uint32_t key, uint32_t) { return 10.0f * float(key % 5); });
        const std::string last = "joint" + std::to_string(o.joints - 1);
        d += DaeAnimation(last + "-matrix", last + "/transform", k, 16, false, [](uint32_t key, uint32_t i) {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            return i == 3 ? 0.1f * float(key) : i == 7 ? 0.5f : identity[i];
        });
        d += "  </animation>\n";
    }
    return d + "  </library_animations>\n";
}

// One geometry per object (positions, texture coordinates when the object has them, one
// primitive element per material used, named by the material), a library node "shared"
// instancing the first geometry, and a visual scene whose node tree uses all six transform kinds
// (a skew of 0 degrees, so readers without skew agree) and an instance_node of "shared".
inline std::string WriteDae(const Model& m, const DaeOptions& o) {
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                    "  <asset><contributor><authoring_tool>modelgen</authoring_tool></contributor>"
                    "<created>2026-01-01T00:00:00</created><modified>2026-01-01T00:00:00</modified>"
                    "<unit name=\"unit\" meter=\"" + Number(o.meter) + "\"/><up_axis>" + std::string(1, o.upAxis) +
                    "_UP</up_axis></asset>\n" + DaeMaterialLibraries(m) + "  <library_geometries>\n";
    for (const Object& obj : m.objects) {
        const std::string& id = obj.name;
        d += "    <geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>\n";
        d += "      <source id=\"" + id + "-pos\"><float_array id=\"" + id + "-pos-a\" count=\"" +
             std::to_string(obj.positions.size() * 3) + "\">";
        for (const auto& p : obj.positions)
            d += Number(p[0]) + " " + Number(p[1]) + " " + Number(p[2]) + " ";
        d += "</float_array><technique_common><accessor source=\"#" + id + "-pos-a\" count=\"" +
             std::to_string(obj.positions.size()) +
             "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
             "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n";
        bool uv = !obj.texcoords.empty();
        if (uv) {
            d += "      <source id=\"" + id + "-uv\"><float_array id=\"" + id + "-uv-a\" count=\"" +
                 std::to_string(obj.texcoords.size() * 2) + "\">";
            for (const auto& t : obj.texcoords)
                d += Number(t[0]) + " " + Number(t[1]) + " ";
            d += "</float_array><technique_common><accessor source=\"#" + id + "-uv-a\" count=\"" +
                 std::to_string(obj.texcoords.size()) +
                 "\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>"
                 "</accessor></technique_common></source>\n";
        }
        d += "      <vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>\n";
        const std::string inputs = "<input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/>" +
                                   (uv ? "<input semantic=\"TEXCOORD\" source=\"#" + id + "-uv\" offset=\"1\"/>"
                                       : std::string());
        auto corner = [&](uint32_t c) {
            return uv ? std::to_string(c) + " " + std::to_string(c) + " " : std::to_string(c) + " ";
        };
        for (uint32_t mat = 0; mat < m.materials.size(); ++mat) {
            std::vector<const Face*> faces;
            for (const Face& f : obj.faces)
                if (f.material == mat && f.corners.size() >= 3)
                    faces.push_back(&f);
            if (faces.empty())
                continue;
            const std::string material = "material=\"" + m.materials[mat].name + "\"";
            if (o.primitives == "triangles") {
                std::string p;
                size_t n = 0;
                for (const Face* f : faces)
                    for (size_t k = 2; k < f->corners.size(); ++k, ++n)
                        p += corner(f->corners[0]) + corner(f->corners[k - 1]) + corner(f->corners[k]);
                d += "      <triangles count=\"" + std::to_string(n) + "\" " + material + ">" + inputs + "<p>" + p +
                     "</p></triangles>\n";
            } else if (o.primitives == "polylist") {
                std::string v, p;
                for (const Face* f : faces) {
                    v += std::to_string(f->corners.size()) + " ";
                    for (uint32_t c : f->corners)
                        p += corner(c);
                }
                d += "      <polylist count=\"" + std::to_string(faces.size()) + "\" " + material + ">" + inputs +
                     "<vcount>" + v + "</vcount><p>" + p + "</p></polylist>\n";
            } else if (o.primitives == "polygons") {
                d += "      <polygons count=\"" + std::to_string(faces.size()) + "\" " + material + ">" + inputs;
                for (const Face* f : faces) {
                    d += "<p>";
                    for (uint32_t c : f->corners)
                        d += corner(c);
                    d += "</p>";
                }
                d += "</polygons>\n";
            } else {  // lines: the edges of every face
                std::string p;
                size_t n = 0;
                for (const Face* f : faces)
                    for (size_t k = 0; k < f->corners.size(); ++k, ++n)
                        p += corner(f->corners[k]) + corner(f->corners[(k + 1) % f->corners.size()]);
                d += "      <lines count=\"" + std::to_string(n) + "\" " + material + ">" + inputs + "<p>" + p +
                     "</p></lines>\n";
            }
        }
        d += "    </mesh></geometry>\n";
    }
    if (o.morph && !m.objects.empty()) {
        // The morph target: the first object's positions scaled by 1.2, its faces as triangles.
        const Object& obj = m.objects[0];
        std::vector<float> scaled;
        for (const auto& p : obj.positions)
            scaled.insert(scaled.end(), {p[0] * 1.2f, p[1] * 1.2f, p[2] * 1.2f});
        std::string p;
        size_t n = 0;
        for (const Face& f : obj.faces)
            for (size_t k = 2; k < f.corners.size(); ++k, ++n)
                p += std::to_string(f.corners[0]) + " " + std::to_string(f.corners[k - 1]) + " " +
                     std::to_string(f.corners[k]) + " ";
        const std::string t = obj.name + "-target";
        d += "    <geometry id=\"" + t + "\"><mesh>\n" + DaeSource(t + "-pos", scaled, obj.positions.size(), {"X", "Y", "Z"}) +
             "      <vertices id=\"" + t + "-v\"><input semantic=\"POSITION\" source=\"#" + t + "-pos\"/></vertices>\n" +
             "      <triangles count=\"" + std::to_string(n) + "\"><input semantic=\"VERTEX\" source=\"#" + t +
             "-v\" offset=\"0\"/><p>" + p + "</p></triangles>\n    </mesh></geometry>\n";
    }
    d += "  </library_geometries>\n" + DaeControllers(m, o) + DaeAnimations(o);
    const std::string first = m.objects.empty() ? std::string() : m.objects[0].name;
    d += "  <library_nodes><node id=\"shared\" name=\"shared\"><translate>0 0.5 0</translate>";
    if (!first.empty())
        d += "<instance_geometry url=\"#" + first + "\">" + DaeBindMaterial(m) + "</instance_geometry>";
    d += "</node></library_nodes>\n";
    d += "  <library_visual_scenes><visual_scene id=\"scene\" name=\"scene\">\n"
         "    <node id=\"root\" name=\"root\"><translate sid=\"location\">1 2 3</translate><rotate sid=\"rotate\">0 0 1 30"
         "</rotate><scale sid=\"scale\">1 2 0.5</scale>\n";
    for (size_t i = 0; i < m.objects.size(); ++i) {
        const Object& obj = m.objects[i];
        if (i == 0 && o.skin)
            d += "      <instance_controller url=\"#" + obj.name + "-skin\"><skeleton>#joint0</skeleton>" +
                 DaeBindMaterial(m) + "</instance_controller>\n";
        else if (i == 0 && o.morph)
            d += "      <instance_controller url=\"#" + obj.name + "-morph\">" + DaeBindMaterial(m) +
                 "</instance_controller>\n";
        else
            d += "      <instance_geometry url=\"#" + obj.name + "\">" + DaeBindMaterial(m) + "</instance_geometry>\n";
    }
    d += "      <node id=\"detail\" name=\"detail\"><matrix>1 0 0 4 0 0 -1 5 0 1 0 6 0 0 0 1</matrix>" +
         std::string(o.skewAndLookat ? "<skew>0 1 0 0 0 1 0</skew>" : "") + "<instance_node url=\"#shared\"/>\n" +
         "        <node id=\"eye\" name=\"eye\">" +
         (o.skewAndLookat ? "<lookat>2 3 4 0 0 0 0 1 0</lookat>" : "<translate>2 3 4</translate>") + "</node>\n"
         "      </node>\n    </node>\n"
         "    <node id=\"side\" name=\"side\"><rotate>1 0 0 -90</rotate><translate>0 0 -2</translate></node>\n";
    if (o.skin) {
        // The joint chain, from the first object's lowest point up; each joint's matrix is
        // animatable through its "transform" and the rotation angle through "rotateZ".
        float low, high;
        ChainExtent(m, low, high);
        const float step = (high - low) / float(o.joints - 1);
        for (uint32_t j = 0; j < o.joints; ++j) {
            const std::string name = "joint" + std::to_string(j);
            const float y = j == 0 ? low : step;
            d += "    <node id=\"" + name + "\" sid=\"" + name + "\" name=\"" + name + "\" type=\"JOINT\">";
            if (j + 1 == o.joints)
                d += "<matrix sid=\"transform\">1 0 0 0 0 1 0 " + Number(y) + " 0 0 1 0 0 0 0 1</matrix>";
            else
                d += "<translate sid=\"location\">0 " + Number(y) + " 0</translate><rotate sid=\"rotateZ\">0 0 1 0</rotate>";
            d += "\n";
        }
        for (uint32_t j = 0; j < o.joints; ++j)
            d += "    </node>\n";
    }
    for (size_t i = 0; i < o.extraNodes.size(); ++i)
        if (o.extraNodes[i].parent < 0 || size_t(o.extraNodes[i].parent) >= i)
            d += DaeExtraNodeTree(o.extraNodes, i);
    d += 
         "  </visual_scene></library_visual_scenes>\n"
         "  <scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    return d;
}

}  // namespace modelgen
