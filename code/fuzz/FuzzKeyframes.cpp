// Fuzz target for keyframe streams: the bytes read by a keyframe controller over an animated scene
// built here, sampled at several times and applied both ways; an accepted stream writes a form
// that reads back to the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/renderscene/KeyframeTestSupport.h"
#include "FuzzInputStream.h"
#include "core/MemoryStream.h"
#include "scene/render/DrKeyframeController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    DrKeyframeController controller(scene);
    const bool accepted = controller.Read(StreamOf(data, size));
    if (!accepted && (!controller.channels.IsEmpty() || controller.weightCount != 0))
        std::abort();
    const float times[] = {controller.startTime, controller.endTime, -1.0f, 0.0f, 0.5f, 1.0f, 1e30f, NAN};
    for (float t : times) {
        controller.Sample(t);
        controller.Apply(true);
        controller.Apply(false);
    }
    controller.ResetPose();
    if (accepted) {
        SharedRef written(new GrowableMemoryStream());
        controller.Write(written);
        GrowableMemoryStream& w = *written.As<GrowableMemoryStream>();
        const uint32_t n = w.Size();
        w.Seek(0, kSeekStart);
        DrKeyframeController again(scene);
        if (!again.Read(written))
            std::abort();
        SharedRef rewritten(new GrowableMemoryStream());
        again.Write(rewritten);
        GrowableMemoryStream& r = *rewritten.As<GrowableMemoryStream>();
        if (r.Size() != n || std::memcmp(r.Bytes().Data(), w.Bytes().Data(), n) != 0)
            std::abort();
    }
    return 0;
}
