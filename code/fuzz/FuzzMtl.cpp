// Fuzz target for the MTL reader: any library text applied to the materials of a small OBJ text;
// the materials keep their names and count, and the mesh stays valid.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "scene/data/DtMeshObjParser.h"

namespace {

SharedRef StreamOf(const void* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true));
}

const char kObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\nusemtl c d\nf 1 2 3\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef meshRef(new DtMeshObj);
    DtMeshObj& mesh = *meshRef.As<DtMeshObj>();
    DtMeshObjParser parser(mesh);
    if (!parser.ParseText(StreamOf(kObj, sizeof kObj - 1)))
        std::abort();
    parser.FinishMesh();
    parser.ParseMtlText(StreamOf(data, size));
    parser.ParseMtlText(StreamOf(data, size));  // a second library defining the same names
    if (mesh.materials.Count() != 3 || !mesh.materials[0].name.EqualsCString("a") ||
        !mesh.materials[2].name.EqualsCString("c d") || !mesh.Validate())
        std::abort();
    return 0;
}
