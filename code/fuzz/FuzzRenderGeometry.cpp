// Fuzz target for stored render geometry: the bytes read as a geometry, a proxy and a mesh on the
// recording device, drawn into a recording frame, ray-cast, then written and read back, which must
// succeed and give the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/RecordingDevice.h"
#include "core/MemoryStream.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrRenderQueue.h"

namespace {

SharedRef StreamOver(const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true));
}

// Writes the object, reads the bytes into a fresh one (which must succeed), writes that and
// compares the two writings.
template <typename T>
void RoundTrip(T& object) {
    SharedRef first(new GrowableMemoryStream());
    object.Write(first);
    first.As<Stream>()->Seek(0, kSeekStart);
    SharedRef back(new T());
    if (!back.As<T>()->Read(first))
        std::abort();
    SharedRef second(new GrowableMemoryStream());
    back.As<T>()->Write(second);
    const GrowableMemoryStream* a = first.As<GrowableMemoryStream>();
    const GrowableMemoryStream* b = second.As<GrowableMemoryStream>();
    if (a->Size() != b->Size() || (a->Size() && std::memcmp(a->Bytes().Data(), b->Bytes().Data(), a->Size()) != 0))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef device(new RecordingDevice);
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef geometry(new DrBasicGeometry());
        SharedRef proxy(new DrProxyGeometry());
        SharedRef mesh(new DrMesh());
        geometry.As<DrBasicGeometry>()->Read(StreamOver(data, size));
        proxy.As<DrProxyGeometry>()->Read(StreamOver(data, size));
        mesh.As<DrMesh>()->Read(StreamOver(data, size));

        // A frame: the mesh through an instance, the geometry with a plain material; the depth
        // plane and the casts come from the input's first words.
        float words[32] = {};
        if (size)
            std::memcpy(words, data, size < sizeof words ? size : sizeof words);
        DrRenderQueue queue;
        queue.Reset();
        std::memcpy(queue.AllocConstants(26 * 4), words, 26 * 4);
        SharedRef instance(mesh.As<DrMesh>()->CreateInstance());
        instance.As<DrInstance>()->Draw(&queue);
        DrBasicMaterial plain;
        plain.SetRefCount(int32_t(0x80000001u));
        DrMeshCommand* command = queue.NewCommand144(&plain, geometry.As<DrBasicGeometry>());
        command->header.bucket = kBucket_Opaque;
        queue.Sort();
        queue.Execute();
        queue.Release();

        const Segment segment{{words[0], words[1], words[2]}, {words[3], words[4], words[5]}};
        proxy.As<DrProxyGeometry>()->Raycast(segment, 1.0f, 1);
        proxy.As<DrProxyGeometry>()->Raycast(segment, 0.9f, 0);

        RoundTrip(*geometry.As<DrBasicGeometry>());
        RoundTrip(*proxy.As<DrProxyGeometry>());
        // An old form whose geometry embeds no material leaves a null entry: such a mesh writes nothing.
        bool holdsNull = false;
        for (const SharedRef& entry : mesh.As<DrMesh>()->materials)
            holdsNull = holdsNull || !entry;
        if (!holdsNull) {
            RoundTrip(*mesh.As<DrMesh>());
        } else {
            SharedRef refused(new GrowableMemoryStream());
            mesh.As<DrMesh>()->Write(refused);
            if (refused.As<GrowableMemoryStream>()->Size() != 0)
                std::abort();
        }
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
