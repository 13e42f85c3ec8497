// Fuzz target for native scene files: read and validate; on any scene every query on every node
// and animation target and a change of frame (which must stay in bounds and end); on a valid
// scene a write/read round trip that must validate again and write the same number of bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "scene/data/DtScenedata.h"

namespace {

uint32_t Written(DtScenedata& scene, Array<uint8_t>& out) {
    GrowableMemoryStream* stream = new GrowableMemoryStream;
    SharedRef ref(stream);
    scene.Write(ref);
    out = stream->Bytes();
    return out.Count();
}

void Query(DtScenedata& scene) {
    for (uint32_t i = 0; i <= scene.nodes.Count(); ++i) {
        scene.GetNodeMatrix(i);
        scene.GetNodeAttribute(i, "id");
        const char* id = scene.GetNodeAttribute(i, "name");
        if (id)
            scene.FindNodeById(id);
    }
    for (const DtSceneAnimation& animation : scene.animations)
        if (const char* target = scene.Text(animation.target))
            scene.ResolveTransform(target);
    scene.FindNodeById("fin");
    scene.ResolveTransform("fin//rotX");
    String text;
    scene.ToString(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 32768)
        return 0;
    SharedRef sceneRef(new DtScenedata);
    DtScenedata& scene = *sceneRef.As<DtScenedata>();
    scene.Read(StreamOf(data, size));
    const bool valid = scene.Validate();
    if (valid) {
        Array<uint8_t> first, second;
        Written(scene, first);
        SharedRef backRef(new DtScenedata);
        DtScenedata& back = *backRef.As<DtScenedata>();
        if (!back.Read(StreamOf(first.Data(), first.Count())) || !back.Validate() ||
            Written(back, second) != first.Count())
            std::abort();
    }
    Query(scene);
    // x -> z, y -> -x, z -> -y, moved by (1, 2, 3); the inverse in row layout.
    Mat34 m = Mat34::Identity();
    const float columns[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};
    std::memcpy(m.linear.m, columns, sizeof columns);
    m.translation = {1, 2, 3};
    const float inverse[12] = {0, 0, 1, -3, -1, 0, 0, 1, 0, -1, 0, 2};
    scene.Transform(m, inverse);
    Query(scene);
    if (valid && !scene.Validate())
        std::abort();  // a change of frame keeps a valid scene valid
    return 0;
}
