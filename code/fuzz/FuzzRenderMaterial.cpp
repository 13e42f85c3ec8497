// Fuzz target for stored render materials: the bytes read as a material on the recording device,
// bound for a plain, a mirrored and a depth-only command, then written and read back, which must
// give the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/RecordingDevice.h"
#include "core/MemoryStream.h"
#include "scene/render/DrBasicMaterial.h"

namespace {

// Binds the material for one command; the constants block and the matrix come from the input.
void BindOnce(DrBasicMaterial& material, GrDevice* device, DrMeshCommand& command, const DrMeshCommand* previous,
              const float* words, bool changed) {
    DrDrawInfo info;
    info.command = &command.header;
    info.constants = reinterpret_cast<const uint8_t*>(words);
    info.constantsSize = 54 * 4;
    info.materialChanged = changed;
    info.constantsChanged = changed;
    info.previous = previous ? &previous->header : nullptr;
    if (!material.Bind(device, &info))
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
        void* block = std::malloc(size ? size : 1);
        if (size)
            std::memcpy(block, data, size);
        SharedRef material(new DrBasicMaterial());
        DrBasicMaterial* m = material.As<DrBasicMaterial>();
        m->Read(SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true)));

        float words[54] = {};
        if (size)
            std::memcpy(words, data, size < sizeof words ? size : sizeof words);
        DrMeshCommand plain, mirrored;
        std::memset(&plain, 0, sizeof plain);
        plain.header.bucket = kBucket_Opaque;
        plain.tailMatrix = Mat34::Identity();
        mirrored = plain;
        mirrored.tailMatrix.linear.m[0] = -1;
        mirrored.tailMatrix.linear.m[8] = 3;
        BindOnce(*m, device.As<GrDevice>(), plain, nullptr, words, true);
        BindOnce(*m, device.As<GrDevice>(), mirrored, &plain, words, false);
        mirrored.header.bucket = kBucket_DepthOnlyLate;
        BindOnce(*m, device.As<GrDevice>(), mirrored, nullptr, words, true);

        SharedRef first(new GrowableMemoryStream());
        m->Write(first);
        first.As<Stream>()->Seek(0, kSeekStart);
        SharedRef back(new DrBasicMaterial());
        if (!back.As<DrBasicMaterial>()->Read(first))
            std::abort();
        SharedRef second(new GrowableMemoryStream());
        back.As<DrBasicMaterial>()->Write(second);
        const GrowableMemoryStream* a = first.As<GrowableMemoryStream>();
        const GrowableMemoryStream* b = second.As<GrowableMemoryStream>();
        if (a->Size() != b->Size() || std::memcmp(a->Bytes().Data(), b->Bytes().Data(), a->Size()) != 0)
            std::abort();
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
