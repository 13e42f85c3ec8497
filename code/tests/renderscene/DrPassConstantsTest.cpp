// Pass constants: the block's place in the queue, its words as materials read them, the view matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderCommand.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// Stores the axes as the columns of the linear part, three floats to a column, so up.y lands in
// m[4]. The axes are taken as given, neither normalised nor made orthogonal.
Mat34 Camera(Vec3 right, Vec3 up, Vec3 forward, Vec3 eye) {
    Mat34 m;
    const Vec3 axes[3] = {right, up, forward};
    for (int c = 0; c < 3; ++c) {
        m.linear.m[3 * c] = axes[c].x;
        m.linear.m[3 * c + 1] = axes[c].y;
        m.linear.m[3 * c + 2] = axes[c].z;
    }
    m.translation = eye;
    return m;
}

// Multiplies the row-major 3x4 matrix by (p, w). With w = 1 a point is moved by the fourth column;
// with w = 0 a direction ignores it.
Vec3 ApplyView(const float view[3][4], Vec3 p, float w) {
    float out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = view[r][0] * p.x + view[r][1] * p.y + view[r][2] * p.z + view[r][3] * w;
    return {out[0], out[1], out[2]};
}

}  // namespace

TEST(DrPassConstants, BlocksFollowTheQueueBlockAtMultiplesOfTheRecordSize) {
    DrRenderQueue queue;
    EXPECT_EQ(AllocPassConstants(queue), nullptr) << "no frame open";
    queue.Reset();   // opens the queue's own 16-byte block
    DrPassConstants* first = AllocPassConstants(queue);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->header, 12u);
    // The queue's own block counts as the first, so the pass block has index 1, the index the
    // command below must carry.
    EXPECT_EQ(queue.ConstantsCount(), 2u);
    uint32_t size = 0;
    const uint8_t* current = queue.CurrentConstants(&size);
    EXPECT_EQ(size, 480u);
    EXPECT_EQ(static_cast<const void*>(current), static_cast<const void*>(first));
    DrMeshCommand* command = queue.NewCommand144(nullptr, nullptr);
    EXPECT_EQ(command->header.constantsIndex, 1) << "draws use the latest block";

    // The same arena bytes come back at the same offsets next frame (Reset keeps the capacity
    // that three blocks took): only the header is set.
    AllocPassConstants(queue);
    reinterpret_cast<DrPassConstants*>(const_cast<uint8_t*>(queue.CurrentConstants(&size)))->absorption =
        Vec4{7, 8, 9, 10};
    queue.Reset();
    // Taken before the next allocation, because CurrentConstants returns the latest block and
    // would no longer give offset 0.
    const uint8_t* base = queue.CurrentConstants(&size);   // the queue's block at offset 0
    DrPassConstants* again = AllocPassConstants(queue);
    DrPassConstants* second = AllocPassConstants(queue);
    ASSERT_NE(second, nullptr);
    // The queue's block is only 16 bytes, yet the next one starts at 480: offsets are rounded up
    // to a multiple of the record size.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(again) - base, 480);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(second) - base, 960);
    EXPECT_EQ(second->header, 12u);
    // This block lies at offset 960, where the third block of the last frame held 7, 8, 9, 10. A
    // caller must therefore fill every field it relies on, as old values stay in place.
    EXPECT_EQ(second->absorption.z, 9.0f) << "everything but the header is left as it was";
    EXPECT_EQ(queue.ConstantsCount(), 3u);
}

TEST(DrPassConstants, MaterialsFindTheFieldsAtTheirWords) {
    DrPassConstants record;
    std::memset(&record, 0, sizeof record);
    record.header = 12;
    record.camera = Camera({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 5, 6});
    record.view[2][3] = -3;
    record.projection[15] = 2;
    record.ambientA = {0.1f, 0.2f, 0.3f};
    record.lightColor = {7, 8, 9};
    record.absorption = {0.5f, 0.25f, 0.125f, 1};
    record.waterExtra = {0, 0, 0, 4};
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&record);
    // A word is a byte offset divided by 4. The camera starts at word 2, so its nine axis floats
    // take words 2 to 10 and the eye 11 to 13. The view follows at 14, which puts view[2][3] at 14
    // + 11 = 25. The record's 480 bytes end with word 119, so word 120 must read as 0.
    struct Case {
        uint32_t word;
        float value;
        const char* what;
    } cases[] = {
        {11, 4, "eye x"}, {13, 6, "eye z"}, {25, -3, "depth plane offset"}, {41, 2, "projection (3, 3)"},
        {42, 0.1f, "ambient A red"}, {53, 9, "light colour blue"}, {104, 0.5f, "absorption red"},
        {107, 1, "absorption w"}, {111, 4, "water extra w"}, {120, 0, "past the end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrConstantWord(block, sizeof record, c.word), c.value) << c.what;
    uint32_t raster;
    std::memcpy(&raster, block, 4);
    EXPECT_EQ(raster, 12u) << "the header's low word is the rasterizer word";
}

TEST(DrPassConstants, ViewMatrixInvertsTheCamera) {
    // Makes the axes of the rotated case unit length, since s * s + s * s = 1.
    const float s = std::sqrt(0.5f);
    struct Case {
        Mat34 camera;
        const char* what;
    } cases[] = {
        {Camera({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}), "axis-aligned"},
        {Camera({s, s, 0}, {0, 0, 1}, {s, -s, 0}, {-4, 0.5f, 2}), "rotated"},
        {Camera({1, 0, 0}, {0, 0, 1}, {0, 3, 0}, {0, -10, 5}), "forward scaled by a zoom of 3"},
        {Camera({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, -2, 20}), "mirrored in a horizontal plane"},
    };
    // The axes are orthogonal in each case, but one is not unit length and the handedness differs
    // between cases, so a plain transpose would not do for all of them.
    for (const Case& c : cases) {
        float view[3][4];
        ViewMatrixFromCamera(c.camera, view);
        const Vec3 eye = ApplyView(view, c.camera.translation, 1);
        EXPECT_NEAR(eye.x, 0, 1e-5f) << c.what;
        EXPECT_NEAR(eye.y, 0, 1e-5f) << c.what;
        EXPECT_NEAR(eye.z, 0, 1e-5f) << c.what;
        for (int axis = 0; axis < 3; ++axis) {
            // Each camera axis must map to its own unit vector. For the zoomed camera this means
            // (0, 3, 0) becomes (0, 0, 1), so the forward row is the axis divided by its squared
            // length, 9.
            const Vec3 mapped = ApplyView(view, c.camera.linear.Column(axis), 0);
            const float expected[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
            EXPECT_NEAR(mapped.x, expected[0], 1e-5f) << c.what << " axis " << axis;
            EXPECT_NEAR(mapped.y, expected[1], 1e-5f) << c.what << " axis " << axis;
            EXPECT_NEAR(mapped.z, expected[2], 1e-5f) << c.what << " axis " << axis;
        }
    }
    // A point ahead of a zoomed camera: its depth is divided by the forward axis's length.
    float view[3][4];
    ViewMatrixFromCamera(Camera({1, 0, 0}, {0, 0, 1}, {0, 3, 0}, {0, -10, 5}), view);
    // The point lies 12 units ahead of the eye, from y = -10 to y = 2, and 12 / 3 gives the depth
    // 4.
    EXPECT_NEAR(ApplyView(view, {0, 2, 5}, 1).z, 4.0f, 1e-5f);
}
