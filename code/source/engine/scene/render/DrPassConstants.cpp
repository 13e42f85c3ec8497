// DrPassConstants: opening a pass constants block and the view matrix of a pass camera.
#include "scene/render/DrPassConstants.h"

#include "scene/render/DrRenderQueue.h"

// Opens a pass's constants block with just its header set, and derives world-to-view rows from a
// camera's axes and eye.
DrPassConstants* AllocPassConstants(DrRenderQueue& queue) {
    auto* record = static_cast<DrPassConstants*>(queue.AllocConstants(sizeof(DrPassConstants)));
    if (record)
        record->header = kPassHeader_Initial;
    return record;
}

void ViewMatrixFromCamera(const Mat34& camera, float view[3][4]) {
    const Mat3 inverse = Mat3::Invert(camera.linear);
    for (int r = 0; r < 3; ++r) {
        const Vec3 row = {inverse.At(r, 0), inverse.At(r, 1), inverse.At(r, 2)};
        view[r][0] = row.x;
        view[r][1] = row.y;
        view[r][2] = row.z;
        // With identity axes and the eye at (0, 0, 5), row 2 becomes (0, 0, 1, -5), which takes
        // the eye to depth 0.
        view[r][3] = -Vec3::Dot(row, camera.translation);
    }
}
