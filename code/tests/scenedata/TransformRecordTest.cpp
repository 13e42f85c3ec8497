// Transform records: parameter counts, the six kinds applied to a matrix, and re-basing of
// parameters by a change of frame.
#include <gtest/gtest.h>

#include "core/MathTypes.h"
#include "scene/data/DtTransformRecord.h"

namespace {

// Exercises transform records in three steps: how many floats each kind takes, how a kind changes
// a matrix in place, and how parameters are rewritten for another frame. The tests start from the
// identity, apply parameters and compare the result, often through ExpectMat, whose list must hold
// twelve values: the nine linear entries column by column, then the translation. The last test
// joins the parts, since applying re-based parameters has to give the same matrix as conjugating
// the original transform with the frame change.
void ExpectMat(const Mat34& m, std::initializer_list<float> columnsThenT, float tolerance = 1e-6f) {
    const float* expected = columnsThenT.begin();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m.linear.m[i], expected[i], tolerance) << "linear " << i;
    EXPECT_NEAR(m.translation.x, expected[9], tolerance);
    EXPECT_NEAR(m.translation.y, expected[10], tolerance);
    EXPECT_NEAR(m.translation.z, expected[11], tolerance);
}

TEST(TransformRecordTest, ParameterCounts) {
    // The index is the kind. Kinds 0 to 5 take parameters; 6 and 7 name no kind and must give a
    // count of 0.
    const uint32_t expected[] = {9, 16, 4, 3, 7, 3, 0, 0};
    for (uint32_t kind = 0; kind < 8; ++kind)
        EXPECT_EQ(TransformParamCount(kind), expected[kind]) << kind;
    EXPECT_EQ(TransformParamCount(0xFFFFFFFF), 0u);
}

TEST(TransformRecordTest, TranslateThenScale) {
    Mat34 m = Mat34::Identity();
    const float t[] = {1, 2, 3};
    const float s[] = {2, 2, 2};
    // Each call multiplies on the right, so m becomes T x S: a point is scaled first and moved
    // afterwards, which leaves the translation at (1, 2, 3).
    Mat34::ApplyTransform(m, kTransform_Translate, t);
    Mat34::ApplyTransform(m, kTransform_Scale, s);
    ExpectMat(m, {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3});
    // The other order scales the translation too: the transform applies before the matrix.
    Mat34 n = Mat34::Identity();
    Mat34::ApplyTransform(n, kTransform_Scale, s);
    Mat34::ApplyTransform(n, kTransform_Translate, t);
    ExpectMat(n, {2, 0, 0, 0, 2, 0, 0, 0, 2, 2, 4, 6});
}

TEST(TransformRecordTest, RotateLookAtMatrixAndSkew) {
    Mat34 r = Mat34::Identity();
    // The axis comes first, then the angle in degrees. A quarter turn about z carries x onto y,
    // which fixes the direction of rotation.
    const float rotate[] = {0, 0, 1, 90};
    Mat34::ApplyTransform(r, kTransform_Rotate, rotate);
    Vec3 x = Mat34::TransformPoint(r, {1, 0, 0});
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);

    Mat34 zero = Mat34::Identity();
    // A zero axis must not be normalised into NaN. The axis terms of the rotation vanish and cos
    // 60 = 0.5 is left on the diagonal.
    const float zeroAxis[] = {0, 0, 0, 60};
    Mat34::ApplyTransform(zero, kTransform_Rotate, zeroAxis);
    ExpectMat(zero, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0});  // cos x identity

    Mat34 look = Mat34::Identity();
    // Eye, target and up, in that order. The result places a frame at the eye with z pointing back
    // from the target, so the translation is +5 and not the -5 of a view matrix.
    const float lookAt[] = {0, 0, 5, 0, 0, 0, 0, 1, 0};
    Mat34::ApplyTransform(look, kTransform_LookAt, lookAt);
    ExpectMat(look, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5});

    Mat34 mat = Mat34::Identity();
    // Parameters are laid out in rows with the translation in every fourth element, while Mat34
    // stores columns, so the expected list is the transpose. The 99s would show up if the last row
    // were used.
    const float rows[] = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 99, 99, 99, 99};
    Mat34::ApplyTransform(mat, kTransform_Matrix, rows);
    ExpectMat(mat, {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 20, 30});  // elements 12-15 ignored

    Mat34 skew = Mat34::Identity();
    // The angle in degrees, then v = x, then n = y. A point moves along n by k times its component
    // along e.
    const float skewParams[] = {45, 1, 0, 0, 0, 1, 0};
    Mat34::ApplyTransform(skew, kTransform_Skew, skewParams);
    Vec3 p = Mat34::TransformPoint(skew, {0, 0, 1});
    Vec3 q = Mat34::TransformPoint(skew, {1, 0, 0});
    // n = y, e = unit(n x v) = -z, k = tan 45 = 1: z gains -y, x stays.
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    Mat34 unknown = Mat34::Identity();
    // Kind 6 is unknown, so the matrix must stay untouched although real parameters are passed.
    Mat34::ApplyTransform(unknown, 6, rows);
    ExpectMat(unknown, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
}

// The frame change x -> z, y -> -x, z -> -y and its inverse (the transpose) in row layout.
struct FrameChange {
    Mat34 m;
    float inverseRows[12];
    FrameChange() {
        // Each line fills one column, the image of x, y and z in turn. The columns are orthonormal
        // with determinant +1, so the transpose is the inverse and rotation angles keep their
        // sign.
        m.linear.m[0] = 0; m.linear.m[1] = 0; m.linear.m[2] = 1;
        m.linear.m[3] = -1; m.linear.m[4] = 0; m.linear.m[5] = 0;
        m.linear.m[6] = 0; m.linear.m[7] = -1; m.linear.m[8] = 0;
        m.translation = {0, 0, 0};
        Mat3 inv = Mat3::Transpose(m.linear);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                inverseRows[r * 4 + c] = inv.At(r, c);
            inverseRows[r * 4 + 3] = 0;
        }
    }
};

TEST(TransformRecordTest, RebasingByAChangeOfFrame) {
    FrameChange f;
    // The factor of x moves to z, that of y to x and that of z to y, giving (2, 3, 1). The minus
    // signs of the frame drop out, because scaling along -x equals scaling along x.
    float scale[] = {1, 2, 3};
    TransformParams(f.m, f.inverseRows, kTransform_Scale, scale);
    EXPECT_FLOAT_EQ(scale[0], 2);
    EXPECT_FLOAT_EQ(scale[1], 3);
    EXPECT_FLOAT_EQ(scale[2], 1);
    float translate[] = {1, 0, 0};
    TransformParams(f.m, f.inverseRows, kTransform_Translate, translate);
    EXPECT_FLOAT_EQ(translate[0], 0);
    EXPECT_FLOAT_EQ(translate[1], 0);
    EXPECT_FLOAT_EQ(translate[2], 1);
    float rotate[] = {1, 0, 0, 30};
    TransformParams(f.m, f.inverseRows, kTransform_Rotate, rotate);
    EXPECT_FLOAT_EQ(rotate[2], 1);
    EXPECT_FLOAT_EQ(rotate[3], 30);

    // Re-based parameters build the conjugated matrix: M x T x M^-1 for each kind.
    const float rotateZ[] = {0.3f, -0.2f, 0.9f, 40};
    const float skew[] = {20, 1, 0, 0, 0, 1, 0};
    const float matrix[] = {1, 0.5f, 0, 2, 0, 1, 0.25f, 3, 0.1f, 0, 1, 4, 0, 0, 0, 1};
    // Only the first three floats are read below: (1, 2, 5) serves as a translation and as scale
    // factors.
    const float lookAt[] = {1, 2, 5, 0, 0, 0, 0, 1, 0};
    struct Case {
        uint32_t kind;
        const float* params;
    } cases[] = {{kTransform_Rotate, rotateZ}, {kTransform_Skew, skew}, {kTransform_Matrix, matrix},
                 {kTransform_Translate, lookAt}, {kTransform_Scale, lookAt}};
    Mat34 inverse = Mat34::Inverse(f.m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Sixteen floats hold the largest parameter set, that of the matrix kind.
        float p[16];
        for (uint32_t i = 0; i < TransformParamCount(c.kind); ++i)
            p[i] = c.params[i];
        Mat34 original = Mat34::Identity();
        // The original matrix must be built before TransformParams runs, because that call
        // overwrites p in place.
        Mat34::ApplyTransform(original, c.kind, p);
        Mat34 conjugated = Mat34::Multiply(Mat34::Multiply(f.m, original), inverse);
        TransformParams(f.m, f.inverseRows, c.kind, p);
        Mat34 rebased = Mat34::Identity();
        Mat34::ApplyTransform(rebased, c.kind, p);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(rebased.linear.m[i], conjugated.linear.m[i], 1e-5f) << i;
        EXPECT_NEAR(rebased.translation.x, conjugated.translation.x, 1e-5f);
        EXPECT_NEAR(rebased.translation.z, conjugated.translation.z, 1e-5f);
    }
}

}  // namespace
