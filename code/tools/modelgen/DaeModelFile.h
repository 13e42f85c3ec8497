// DaeModelFile: a generated model written as a COLLADA document, for the modelgen tool and the tests.
// Plain standard C++ over ModelFiles.h's model, no engine types.
#pragma once
#include <string>

#include "ModelFiles.h"

namespace modelgen {

// How the document is written: the primitive element of every face group, the up axis ('X',
// 'Y' or 'Z') and the unit in metres.
struct DaeOptions {
    std::string primitives = "triangles";  // triangles, polylist, polygons or lines
    char upAxis = 'Y';
    float meter = 1.0f;
    bool skewAndLookat = true;  // readers that assert on these (assimp) get the other four kinds only
};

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
                    "_UP</up_axis></asset>\n  <library_geometries>\n";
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
    d += "  </library_geometries>\n";
    const std::string first = m.objects.empty() ? std::string() : m.objects[0].name;
    d += "  <library_nodes><node id=\"shared\" name=\"shared\"><translate>0 0.5 0</translate>";
    if (!first.empty())
        d += "<instance_geometry url=\"#" + first + "\"/>";
    d += "</node></library_nodes>\n";
    d += "  <library_visual_scenes><visual_scene id=\"scene\" name=\"scene\">\n"
         "    <node id=\"root\" name=\"root\"><translate>1 2 3</translate><rotate>0 0 1 30</rotate>"
         "<scale>1 2 0.5</scale>\n";
    for (const Object& obj : m.objects)
        d += "      <instance_geometry url=\"#" + obj.name + "\"/>\n";
    d += "      <node id=\"detail\" name=\"detail\"><matrix>1 0 0 4 0 0 -1 5 0 1 0 6 0 0 0 1</matrix>" +
         std::string(o.skewAndLookat ? "<skew>0 1 0 0 0 1 0</skew>" : "") + "<instance_node url=\"#shared\"/>\n" +
         "        <node id=\"eye\" name=\"eye\">" +
         (o.skewAndLookat ? "<lookat>2 3 4 0 0 0 0 1 0</lookat>" : "<translate>2 3 4</translate>") + "</node>\n"
         "      </node>\n    </node>\n"
         "    <node id=\"side\" name=\"side\"><rotate>1 0 0 -90</rotate><translate>0 0 -2</translate></node>\n"
         "  </visual_scene></library_visual_scenes>\n"
         "  <scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    return d;
}

}  // namespace modelgen
