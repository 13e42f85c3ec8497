// Fuzz target for the oriented-box tree: the input is a small mesh (vertex and triangle counts,
// floats and indices taken as they come) followed by a stored tree form. The tree is built, read
// over the built one and read before binding; each state is cast against, paired with itself and
// tested against planes, and what is written must read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzByteReader.h"
#include "core/MemoryStream.h"
#include "scene/geo/GeoObbTree.h"

namespace {

const size_t kMaxVertices = 96;
const size_t kMaxTriangles = 128;

using Reader = FuzzByteReader;

std::vector<uint8_t> Written(const GeoObbTree& tree) {
    GrowableMemoryStream stream;
    tree.Write(stream);
    return std::vector<uint8_t>(stream.Bytes().Data(), stream.Bytes().Data() + stream.Size());
}

void ReadFrom(GeoObbTree& tree, const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);  // exactly the bytes, so a read past them is caught
    if (size)
        std::memcpy(block, data, size);
    MemoryStream stream(block, uint32_t(size), true);
    tree.Read(stream);
}

void Exercise(const GeoObbTree& tree, Reader& in) {
    for (int i = 0; i < 4; ++i) {
        const Segment ray{{in.Float(), in.Float(), in.Float()}, {in.Float(), in.Float(), in.Float()}};
        const float coneCos = i % 2 ? 1.0f : 0.99f;
        const HitFraction hit = tree.RayCast(ray, coneCos, i >= 2);
        if (hit.IsHit() && !(hit.numerator >= 0.0f))
            std::abort();
    }
    Array<uint64_t> pairs;
    Mat34 shift = Mat34::Identity();
    shift.translation = {0.25f, 0.0f, 0.0f};
    const bool any = CollectObbTreePairs(pairs, tree, tree, shift);
    if (any != !pairs.IsEmpty() || IntersectObbTrees(tree, tree, shift).hit != any)
        std::abort();
    for (uint64_t pair : pairs)
        if (uint32_t(pair) >= tree.TriangleCount() || uint32_t(pair >> 32) >= tree.TriangleCount())
            std::abort();
    const Vec4 plane{in.Float(), in.Float(), in.Float(), in.Float()};
    Array<uint64_t> front;
    const bool reaches = CollectObbTreePlaneTriangles(front, tree, plane, 5);
    const ObbTreeHit hit = IntersectObbTreePlane(tree, plane);
    if (hit.triangleA >= int32_t(tree.TriangleCount()) || (hit.hit && !reaches))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const size_t vertexCount = in.Byte() % (kMaxVertices + 1);
    const size_t triangleCount = in.Byte() % (kMaxTriangles + 1);
    std::vector<float> positions(vertexCount * 4);
    for (size_t v = 0; v < vertexCount; ++v)
        for (int k = 0; k < 3; ++k)
            positions[v * 4 + k] = in.Float();
    std::vector<uint32_t> indices(triangleCount * 3);
    for (uint32_t& index : indices)  // mostly in range, sometimes just past it, sometimes anything
        index = in.Byte() < 250 ? in.Byte() % uint32_t(vertexCount + 1) : in.Word();
    const GeoObbMesh mesh{positions.data(), uint32_t(vertexCount), indices.data(), uint32_t(indices.size()), nullptr};
    const size_t formStart = in.at < size ? in.at : size;
    const uint8_t* form = data + formStart;
    const size_t formSize = size - formStart;
    Reader queries{data, size};  // query parameters are read from the input's start again

    GeoObbTree built;
    built.BindMesh(mesh);
    built.Build();
    Exercise(built, queries);
    const std::vector<uint8_t> bytes = Written(built);
    GeoObbTree again;
    ReadFrom(again, bytes.data(), bytes.size());
    if (Written(again) != bytes)
        std::abort();

    ReadFrom(built, form, formSize);  // over the built tree, mesh still bound
    Exercise(built, queries);

    GeoObbTree readFirst;
    ReadFrom(readFirst, form, formSize);
    readFirst.BindMesh(mesh);
    Exercise(readFirst, queries);
    const std::vector<uint8_t> readBytes = Written(readFirst);
    GeoObbTree reread;
    ReadFrom(reread, readBytes.data(), readBytes.size());
    if (Written(reread) != readBytes)
        std::abort();
    return 0;
}
