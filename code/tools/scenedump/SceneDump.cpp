// scenedump: loads a model file the way the asset loader imports it and prints one "key value"
// line per fact.
//
//   scenedump FILE
//
// The file's folder is mounted as "/model", so the libraries and textures it names resolve beside
// it. A scene file (native or COLLADA, recognised by the scene factory) is loaded from its path and
// validated; its lines are kind, valid, meshes, triangles, positions and materials (summed over its
// meshes), then nodes, instances, subscenes, unit, and the scene's materials, skins, morphs and
// animations. Any other file is recognised by the mesh
// factory, loaded, validated and post-processed; the lines are kind (the mesh class, or "none" when
// no reader takes the file), valid (yes or no), meshes, triangles, positions and materials. Exit
// status 0 when the file loaded and validated, 1 otherwise.
#include <cstdio>
#include <string>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostFile.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenedump FILE\n");
        return 2;
    }
    std::string file = argv[1];
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("model", SharedRef(new FsHostTree(String(folder.c_str()))), "");
    const String path(("/model/" + name).c_str());

    SharedRef scene(DtScenedata::CreateFromStream(root.As<FsSystem>()->Open(path, kOpenModeRead)));
    if (scene) {
        DtScenedata& data = *scene.As<DtScenedata>();
        bool valid = data.LoadFile(root, path) && data.Validate();
        uint32_t triangles = 0, positions = 0, materials = 0;
        for (const SharedRef& ref : data.meshes) {
            const DtMeshdata& m = *ref.As<DtMeshdata>();
            triangles += m.primitiveType == 0xA005 ? m.primitiveCount : 0u;
            positions += m.positions.Count();
            materials += m.materials.Count();
        }
        std::printf("kind %s\n", data.TypeName().Chars());
        std::printf("valid %s\n", valid ? "yes" : "no");
        std::printf("meshes %u\n", data.meshes.Count());
        std::printf("triangles %u\n", triangles);
        std::printf("positions %u\n", positions);
        std::printf("materials %u\n", materials);
        std::printf("nodes %u\n", data.nodes.Count());
        std::printf("instances %u\n", data.instances.Count());
        std::printf("subscenes %u\n", data.subscenes.Count());
        std::printf("unit %g\n", double(data.unit));
        std::printf("scene materials %u\n", data.materials.Count());
        std::printf("skins %u\n", data.skins.Count());
        std::printf("morphs %u\n", data.morphs.Count());
        std::printf("animations %u\n", data.animations.Count());
        return valid ? 0 : 1;
    }
    SharedRef mesh(DtMeshdata::CreateFromStream(root.As<FsSystem>()->Open(path, kOpenModeRead)));
    if (!mesh) {
        std::printf("kind none\nvalid no\n");
        return 1;
    }
    DtMeshdata& data = *mesh.As<DtMeshdata>();
    bool valid = data.LoadFile(root, path) && data.Validate();
    if (valid)
        data.PostProcess();
    std::printf("kind %s\n", data.TypeName().Chars());
    std::printf("valid %s\n", valid ? "yes" : "no");
    std::printf("meshes 1\n");
    std::printf("triangles %u\n", valid && data.primitiveType == 0xA005 ? data.primitiveCount : 0u);
    std::printf("positions %u\n", data.positions.Count());
    std::printf("materials %u\n", data.materials.Count());
    return valid ? 0 : 1;
}
