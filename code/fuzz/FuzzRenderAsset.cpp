// Fuzz target for model files: the bytes as a file loaded through the asset resource's loader
// (native switch, scene and mesh forms, mesh and scene data imports) on the recording device, and
// the asset's instance drawn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/RecordingDevice.h"
#include "../tests/support/ScratchFolder.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// One folder per process, removed at exit.
const std::string& Folder() {
    static const ScratchFolder folder("fuzzasset");
    if (folder.Path().empty())
        std::abort();
    return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::string& folder = Folder();
    FILE* f = std::fopen((folder + "/model").c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    SharedRef device(new RecordingDevice);
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef fs(new FsHostTree(String(folder.c_str())));
        SharedRef asset = DrAssetResource::LoadAsset(fs, "/model");
        if (DrAsset* loaded = asset.As<DrAsset>()) {
            SharedRef instance(loaded->CreateInstance());
            if (DrInstance* placed = instance.As<DrInstance>()) {
                DrRenderQueue queue;
                queue.Reset();
                float* block = static_cast<float*>(queue.AllocConstants(26 * 4));
                std::memset(block, 0, 26 * 4);
                block[22] = 1.0f;
                placed->matrix.translation = {5, 0, 0};
                placed->Draw(&queue);
                queue.Sort();
                queue.Execute();
                queue.Release();
                placed->Raycast(Segment{{-10, 0, 0}, {5, 0, 0}}, 1.0f, 0);
            }
        }
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
