// Fuzz target for the OBJ reader: Read and Probe of any text; a mesh that reads and validates
// must stay valid through its post-processing, and a probe must leave the stream where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "scene/data/DtMeshObj.h"

namespace {

SharedRef StreamOf(const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef meshRef(new DtMeshObj);
    DtMeshObj& mesh = *meshRef.As<DtMeshObj>();
    if (mesh.Read(StreamOf(data, size))) {
        if (mesh.positionIndices.Count() != mesh.primitiveCount * 3)
            std::abort();
        if (mesh.Validate()) {
            mesh.PostProcess();
            if (!mesh.Validate())
                std::abort();
        }
    } else if (!mesh.positions.IsEmpty() || !mesh.materials.IsEmpty()) {
        std::abort();  // a failed read leaves the mesh empty
    }
    SharedRef probedRef(new DtMeshObj);
    SharedRef stream = StreamOf(data, size);
    stream.As<Stream>()->Seek(int32_t(size / 2), kSeekStart);
    probedRef.As<DtMeshObj>()->Probe(stream);
    if (stream.As<Stream>()->Tell() != uint32_t(size / 2))
        std::abort();
    return 0;
}
