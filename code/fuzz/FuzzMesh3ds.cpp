// Fuzz target for the 3DS reader: read; a mesh that reads must validate or fail validation
// cleanly, and a valid one must stay valid through its post-processing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "scene/data/DtMesh3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef meshRef(new DtMesh3ds);
    DtMesh3ds& mesh = *meshRef.As<DtMesh3ds>();
    const bool read = mesh.Read(SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true)));
    if (!read && (mesh.primitiveCount != 0 || !mesh.positions.IsEmpty() || !mesh.materials.IsEmpty()))
        std::abort();  // a failed read leaves the mesh empty
    if (read && mesh.Validate()) {
        mesh.PostProcess();
        if (!mesh.Validate())
            std::abort();
    }
    return 0;
}
