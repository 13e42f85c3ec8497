// Fuzz target for level-of-detail switches: the bytes read as a switch on the recording device,
// its instance drawn at several depths and ray-cast, and an accepted switch written and read back
// with all its levels, unless a level cannot be written and the switch writes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/RecordingDevice.h"
#include "FuzzInputStream.h"
#include "core/MemoryStream.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrRenderQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef device(new RecordingDevice);
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef lod(new DrLodSwitch);
        const bool accepted = lod.As<DrLodSwitch>()->Read(StreamOf(data, size));
        SharedRef instance(lod.As<DrLodSwitch>()->CreateInstance());
        DrInstance& placed = *instance.As<DrInstance>();
        for (float distance : {-1.0f, 0.0f, 1.0f, 100.0f, 1e6f}) {
            placed.matrix.translation = {distance, 0, 0};
            DrRenderQueue queue;
            queue.Reset();
            float* block = static_cast<float*>(queue.AllocConstants(26 * 4));
            std::memset(block, 0, 26 * 4);
            block[22] = 1.0f;
            placed.Draw(&queue);
            queue.Sort();
            queue.Execute();
            queue.Release();
            placed.Raycast(Segment{{1, 0, 0}, {0, 0, 0}}, 1.0f, 0);
        }
        if (accepted) {
            // Written whole and read back with every level, or (a level that cannot be written)
            // not written at all.
            SharedRef written(new GrowableMemoryStream());
            lod.As<DrLodSwitch>()->Write(written);
            if (written.As<Stream>()->GetSize() != 0) {
                written.As<Stream>()->Seek(0, kSeekStart);
                SharedRef again(new DrLodSwitch);
                if (!again.As<DrLodSwitch>()->Read(written) ||
                    again.As<DrLodSwitch>()->levels.Count() != lod.As<DrLodSwitch>()->levels.Count())
                    std::abort();
            }
        }
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
