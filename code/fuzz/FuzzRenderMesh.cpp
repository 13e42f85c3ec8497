// Fuzz target for compiling mesh data: native mesh bytes read and built into render meshes (with
// and without materials) on the recording device, drawn into a recording frame, and compiled into
// collision proxies when the data validates.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/RecordingDevice.h"
#include "FuzzInputStream.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrRenderQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    SharedRef device(new RecordingDevice);
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    {
        SharedRef meshdata(new DtMeshdata);
        meshdata.As<DtMeshdata>()->Read(StreamOf(data, size));
        // The build validates on its own, so the data goes in unchecked.
        for (uint32_t flags : {0x704u, 0x800u}) {
            DrAssimilationOptions options;
            options.flags = flags;
            SharedRef mesh(new DrMesh);
            mesh.As<DrMesh>()->BuildFromMeshdata(device.As<GrDevice>(), meshdata, options);
            if (mesh.As<DrMesh>()->source.Get() != meshdata.Get())
                std::abort();
            DrRenderQueue queue;
            queue.Reset();
            std::memset(queue.AllocConstants(26 * 4), 0, 26 * 4);
            SharedRef instance(mesh.As<DrMesh>()->CreateInstance());
            instance.As<DrInstance>()->Draw(&queue);
            queue.Sort();
            queue.Execute();
            queue.Release();
        }
        if (meshdata.As<DtMeshdata>()->Validate()) {
            DrMeshAssimilation assimilation;
            DrAssimilationOptions options;
            if (assimilation.Begin(meshdata, options)) {
                assimilation.SplitByMaterial();
                if (assimilation.subsets.empty()) {
                    assimilation.SelectRange(0, assimilation.primitiveCount, kSelect_Positions);
                    SharedRef proxy(assimilation.CreateProxy());
                } else {
                    for (const DrAssimilationSubset& subset : assimilation.subsets) {
                        assimilation.SelectRange(subset.first, subset.count, kSelect_Positions);
                        SharedRef proxy(assimilation.CreateProxy());
                    }
                }
            }
        }
    }
    GrDevice::ReleaseCurrent();
    return 0;
}
