// Fuzz target for the native mesh form: read, validate, every processing operation (which must
// stay in bounds on any mesh), and on a valid mesh a write/read round trip that must reproduce
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "scene/data/DtMeshdata.h"

namespace {

void Written(DtMeshdata& mesh, Array<uint8_t>& out) {
    GrowableMemoryStream* stream = new GrowableMemoryStream;
    SharedRef ref(stream);
    mesh.Write(ref);
    out = stream->Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    SharedRef meshRef(new DtMeshdata);
    DtMeshdata& mesh = *meshRef.As<DtMeshdata>();
    mesh.Read(StreamOf(data, size));
    const bool valid = mesh.Validate();
    if (valid) {
        Array<uint8_t> first, second;
        Written(mesh, first);
        SharedRef backRef(new DtMeshdata);
        DtMeshdata& back = *backRef.As<DtMeshdata>();
        if (!back.Read(StreamOf(first.Data(), first.Count())))
            std::abort();
        Written(back, second);
        if (first.Count() != second.Count() || std::memcmp(first.Data(), second.Data(), first.Count()) != 0)
            std::abort();
    }
    // The processing operations are public: any mesh, valid or not, must be safe to process.
    mesh.HasConsistentOrientation(0, mesh.primitiveCount);
    mesh.HasConsistentOrientation(1, 0xFFFFFFFFu);
    mesh.ComputeNormals(0.5f);
    mesh.ComputeBounds();
    mesh.RemoveDegeneratePrimitives();
    mesh.WeldNormals();
    mesh.WeldColors();
    mesh.WeldTexcoords();
    mesh.FlipTexcoordV();
    Mat34 m = Mat34::Identity();
    m.translation = {1, 2, 3};
    const float inverse[12] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3};
    mesh.Transform(m, inverse);
    if (valid && !mesh.Validate())
        std::abort();  // processing keeps a valid mesh valid
    return 0;
}
