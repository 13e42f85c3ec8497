// A COLLADA box model as text, for fixtures of colliding decorations; needs nothing but the standard
// library, so the Windows picture tests use it too.
#pragma once
#include <string>

namespace vistest {

// A COLLADA box from lo to hi (z up), its faces wound outward, drawn by one node and colliding
// (a proxy, which the cones meet) by another.
inline std::string BoxDae(float x0, float y0, float z0, float x1, float y1, float z1) {
    std::string positions;
    const float corners[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                 {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    for (const auto& c : corners)
        positions += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " ";
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
           "<asset><created>2026-01-01T00:00:00</created><modified>2026-01-01T00:00:00</modified>"
           "<unit name=\"unit\" meter=\"1\"/><up_axis>Z_UP</up_axis></asset>"
           "<library_geometries><geometry id=\"box\"><mesh>"
           "<source id=\"box-pos\"><float_array id=\"box-pos-a\" count=\"24\">" + positions +
           "</float_array><technique_common><accessor source=\"#box-pos-a\" count=\"8\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
           "</accessor></technique_common></source>"
           "<vertices id=\"box-v\"><input semantic=\"POSITION\" source=\"#box-pos\"/></vertices>"
           "<triangles count=\"12\"><input semantic=\"VERTEX\" source=\"#box-v\" offset=\"0\"/>"
           "<p>0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 3 7 6 3 6 2 0 4 7 0 7 3 1 2 6 1 6 5</p></triangles>"
           "</mesh></geometry></library_geometries>"
           "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"body\" name=\"body\">"
           "<instance_geometry url=\"#box\"/></node><node id=\"proxy_body\" name=\"proxy_body\">"
           "<instance_geometry url=\"#box\"/></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#scene\"/></scene></COLLADA>\n";
}

}  // namespace vistest
