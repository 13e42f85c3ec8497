// Fuzz target for the OBJ reader: Read and Probe of any text; a mesh that reads and validates
// must stay valid through its post-processing, a probe must leave the stream where it was, and a
// stream read in small pieces must give the same mesh (or the same failing line) as the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "scene/data/DtMeshObj.h"
#include "scene/data/DtMeshObjParser.h"

namespace {

void Written(DtMeshdata& mesh, Array<uint8_t>& out) {
    GrowableMemoryStream* stream = new GrowableMemoryStream;
    SharedRef ref(stream);
    mesh.Write(ref);
    out = stream->Bytes();
}

// The text parsed once as a block and once in pieces of 16 bytes from a stream that is not a
// MemoryStream: the results must agree.
void ComparePieces(const uint8_t* data, size_t size) {
    SharedRef blockRef(new DtMeshObj), piecesRef(new DtMeshObj);
    DtMeshObj& block = *blockRef.As<DtMeshObj>();
    DtMeshObj& pieces = *piecesRef.As<DtMeshObj>();
    DtMeshObjParser whole(block), split(pieces);
    split.pieceSize = 16;
    GrowableMemoryStream* growable = new GrowableMemoryStream;
    SharedRef stream(growable);
    growable->Write(data, 1, static_cast<uint32_t>(size), true);
    growable->Seek(0, kSeekStart);
    const bool a = whole.ParseText(StreamOf(data, size));
    const bool b = split.ParseText(stream);
    if (a != b || whole.LineNumber() != split.LineNumber())
        std::abort();
    Array<uint8_t> x, y;
    Written(block, x);
    Written(pieces, y);
    if (x.Count() != y.Count() || (x.Count() && std::memcmp(x.Data(), y.Data(), x.Count()) != 0))
        std::abort();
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
    ComparePieces(data, size);
    return 0;
}
