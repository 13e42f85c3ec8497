// Geometry values: quaternion and matrix products, inverses, box transforms and the cube root.
#include "core/MathTypes.h"
#include "core/UiColorTransforms.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// pi / 2 in single precision (M_PI is not standard C++).
const float kQuarterTurn = static_cast<float>(3.14159265358979323846 / 2.0);

// Textbook row-by-column product through At(row, column), so the result does not depend on how
// Mat4 stores its elements. Mat4InverseByCofactors uses it to check Mat4::Inverse against the
// definition of an inverse.
Mat4 Multiply4(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.At(row, k) * b.At(k, c);
            r.At(row, c) = s;
        }
    return r;
}

// Compares in storage order, which is column-major: failing element i sits in column i / 3 and row
// i % 3, so element 5 is row 2 of column 1. The tolerance is absolute, which suits matrices with
// entries near 1.
void ExpectMat3Near(const Mat3& a, const Mat3& b, float tolerance, const char* what) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << what << " element " << i;
}

// A rotation quaternion holds the half angle: for a quarter turn z and w are both sin 45° = cos
// 45° ≈ 0.7071. Positive angles turn x towards y.
Mat3 RotationZ(float radians) {
    Quat q = {0.0f, 0.0f, std::sin(radians / 2.0f), std::cos(radians / 2.0f)};
    return Quat::ToMat3(q);
}

// The nine values are copied in storage order, three to a column, so the first row is 2, 0.25,
// 1.5. The determinant is about 13.28: the matrix is well away from singular, yet no rotation, so
// a transpose cannot pass for its inverse.
Mat34 SampleTransform() {
    Mat34 t;
    float values[9] = {2.0f, 0.5f, -1.0f, 0.25f, 3.0f, 0.75f, 1.5f, -0.5f, 1.25f};
    std::memcpy(t.linear.m, values, sizeof values);
    t.translation = {4.0f, -2.0f, 7.0f};
    return t;
}

TEST(MathTypes, QuatMultiplyByIdentityGivesTheOther) {
    Quat id = {0.0f, 0.0f, 0.0f, 1.0f};
    Quat q = {0.1f, -0.2f, 0.3f, 0.9f};
    // Exact comparison works here because each component is only multiplied by 1 and has zeros
    // added to it, which rounds nothing.
    Quat r = Quat::Multiply(id, q);
    EXPECT_EQ(r.x, q.x);
    EXPECT_EQ(r.y, q.y);
    EXPECT_EQ(r.z, q.z);
    EXPECT_EQ(r.w, q.w);
    // Hamilton order: i ⊗ j = k, j ⊗ i = −k.
    Quat i = {1.0f, 0.0f, 0.0f, 0.0f}, j = {0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(Quat::Multiply(i, j).z, 1.0f);
    EXPECT_EQ(Quat::Multiply(j, i).z, -1.0f);
}

TEST(MathTypes, QuatToMat3IsColumnMajorRotation) {
    Mat3 m = RotationZ(kQuarterTurn);
    // Column 0 is the image of the x axis: (0, 1, 0).
    EXPECT_NEAR(m.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2], 0.0f, 1e-6f);
    // Column 1 is the image of the y axis: (−1, 0, 0).
    EXPECT_NEAR(m.m[3], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[8], 1.0f, 1e-6f);
}

TEST(MathTypes, QuatFromMat3TakesOutUniformScale) {
    Mat3 twice;
    twice.SetScaledIdentity(2.0f);
    Quat q = Quat::FromMat3(twice);
    // s + 2 − 2 − 2 is the cube root's rounding error, and its square root magnifies it.
    EXPECT_NEAR(q.x, 0.0f, 1e-3f);
    EXPECT_NEAR(q.y, 0.0f, 1e-3f);
    EXPECT_NEAR(q.z, 0.0f, 1e-3f);
    // The scale is not lost altogether: with a cube root of 2 for the determinant 8, w = sqrt(2 +
    // 2 + 2 + 2) / 2 = sqrt(2). The result has the length sqrt(scale), not 1.
    EXPECT_NEAR(q.w, std::sqrt(2.0f), 1e-5f);

    // A rotation round-trips, signs included.
    Quat r = {0.2f, -0.4f, 0.4f, 0.8f};  // unit length
    // A quaternion and its negative give the same matrix, so the sign of the original cannot be
    // recovered from it. The comparison holds because r has a positive w, the sign that FromMat3
    // returns here.
    Quat back = Quat::FromMat3(Quat::ToMat3(r));
    EXPECT_NEAR(back.x, r.x, 1e-5f);
    EXPECT_NEAR(back.y, r.y, 1e-5f);
    EXPECT_NEAR(back.z, r.z, 1e-5f);
    EXPECT_NEAR(back.w, r.w, 1e-5f);
}

TEST(MathTypes, QuatFromCrossDot) {
    // The inputs are not normalised: the length 2 of the second vector goes into the result, 1 × 2
    // / 4 = 0.5.
    Quat q = Quat::FromCrossDot({1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f});
    // (x × 2y, x · 2y) / 4 = (0, 0, 0.5, 0).
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.5f);
    EXPECT_EQ(q.w, 0.0f);
}

TEST(MathTypes, Mat3ProductsAndInverseAreColumnMajor) {
    Mat3 a;
    a.SetScaledIdentity(1.0f);
    a.At(0, 1) = 5.0f;  // stored at m[3]
    EXPECT_EQ(a.m[3], 5.0f);
    // Multiplying by the y axis picks out column 1, which is (5, 1, 0). If the matrix were taken
    // as transposed, x would come out as 0.
    Vec3 v = Mat3::MultiplyVec3(a, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(v.x, 5.0f);
    EXPECT_EQ(v.y, 1.0f);

    Mat34 t = SampleTransform();
    Mat3 inv = Mat3::Inverse(t.linear);
    Mat3 id;
    id.SetScaledIdentity(1.0f);
    ExpectMat3Near(Mat3::Multiply(t.linear, inv), id, 1e-5f, "m × inverse");
    ExpectMat3Near(Mat3::Multiply(inv, t.linear), id, 1e-5f, "inverse × m");
    // Determinants multiply, so the inverse must have the reciprocal one: 13.28 × 0.0753 ≈ 1.
    EXPECT_NEAR(Mat3::Determinant(t.linear) * Mat3::Determinant(inv), 1.0f, 1e-5f);

    // The product applies b first: rotating by 90° twice is a half turn.
    Mat3 quarter = RotationZ(kQuarterTurn);
    Mat3 half = Mat3::Multiply(quarter, quarter);
    EXPECT_NEAR(half.At(0, 0), -1.0f, 1e-6f);
    EXPECT_NEAR(half.At(1, 1), -1.0f, 1e-6f);

    // A singular matrix is not detected: its inverse is not finite.
    Mat3 zero;
    zero.SetScaledIdentity(0.0f);
    // No error is reported for a zero determinant, so a caller that may hold a degenerate matrix
    // has to test the determinant or the result itself.
    EXPECT_FALSE(std::isfinite(Mat3::Inverse(zero).m[0]));
}

// Invert and Inverse are one inverse: bit for bit the same on general, rotated, scaled and
// singular matrices (NaN positions included).
TEST(MathTypes, Mat3InvertGivesTheInverse) {
    Mat3 scaled;
    scaled.SetScaledIdentity(4.0f);
    // A rotation with two elements overwritten is no longer orthogonal, so this case needs a real
    // inverse and not just a transpose.
    Mat3 skew = RotationZ(0.3f);
    skew.At(0, 2) = 2.5f;
    skew.At(2, 1) = -1.25f;
    Mat3 zero;
    zero.SetScaledIdentity(0.0f);
    // Each column is a multiple of (1, 2, 3), so the matrix is singular although no element is
    // zero. Small integers keep the products exact, so that rounding does not hide this.
    Mat3 rankOne = {{1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 6.0f, 3.0f, 6.0f, 9.0f}};
    const Mat3 cases[] = {SampleTransform().linear, RotationZ(1.1f), scaled, skew, zero, rankOne};
    for (const Mat3& m : cases) {
        const Mat3 a = Mat3::Invert(m), b = Mat3::Inverse(m);
        for (int i = 0; i < 9; ++i) {
            // NaN compares unequal even to itself, so a plain EXPECT_EQ would fail where both
            // inverses are NaN. NaN positions are matched separately.
            if (std::isnan(b.m[i]))
                EXPECT_TRUE(std::isnan(a.m[i])) << i;
            else
                EXPECT_EQ(a.m[i], b.m[i]) << i;
        }
    }
    const Mat3 quarter = Mat3::Invert(scaled);
    EXPECT_EQ(quarter.At(1, 1), 0.25f);
    EXPECT_EQ(quarter.At(0, 1), 0.0f);
}

TEST(MathTypes, Mat34InversesUndoTheTransform) {
    Mat34 t = SampleTransform();
    // The right-hand factor is applied first, so the point is transformed and then brought back.
    // The translation cancels only if the inverse carries the old one through the inverted linear
    // part, as −L⁻¹ · (4, −2, 7).
    Mat34 product = Mat34::Multiply(Mat34::Inverse(t), t);
    Mat34 id = Mat34::Identity();
    ExpectMat3Near(product.linear, id.linear, 1e-5f, "inverse ∘ transform");
    EXPECT_NEAR(product.translation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(product.translation.y, 0.0f, 1e-5f);
    EXPECT_NEAR(product.translation.z, 0.0f, 1e-5f);

    Mat34 rigid;
    rigid.linear = Quat::ToMat3({0.2f, -0.4f, 0.4f, 0.8f});
    rigid.translation = {1.0f, 2.0f, 3.0f};
    // The quaternion has unit length (0.04 + 0.16 + 0.16 + 0.64 = 1), so the linear part is a pure
    // rotation and its inverse equals its transpose. The two functions can be expected to agree
    // only for such input; SampleTransform with its scale and shear would not do.
    Mat34 general = Mat34::Inverse(rigid), transposed = Mat34::InverseRigid(rigid);
    ExpectMat3Near(general.linear, transposed.linear, 1e-5f, "rigid inverse");
    EXPECT_NEAR(general.translation.x, transposed.translation.x, 1e-5f);
    EXPECT_NEAR(general.translation.y, transposed.translation.y, 1e-5f);
    EXPECT_NEAR(general.translation.z, transposed.translation.z, 1e-5f);
}

TEST(MathTypes, Mat34MultiplyOrderAndLinearVariant) {
    Mat34 move = Mat34::Identity();
    move.translation = {1.0f, 0.0f, 0.0f};
    Mat34 turn = Mat34::Identity();
    turn.linear = RotationZ(kQuarterTurn);
    // turn ∘ move: the point moves first, then turns: origin → (1, 0, 0) → (0, 1, 0).
    Vec3 p = Mat34::TransformPoint(Mat34::Multiply(turn, move), {0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);

    turn.translation = {10.0f, 10.0f, 10.0f};
    // MultiplyLinear leaves out the translation of the first factor but still turns that of the
    // second: (1, 0, 0) becomes (0, 1, 0). Multiply would have given (10, 11, 10).
    Mat34 linearOnly = Mat34::MultiplyLinear(turn, move);
    EXPECT_NEAR(linearOnly.translation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(linearOnly.translation.y, 1.0f, 1e-6f);
    EXPECT_EQ(linearOnly.translation.z, 0.0f);
}

TEST(MathTypes, Mat34MultiplyMat4KeepsW) {
    Mat34 t = SampleTransform();
    Mat4 b;
    b.SetScaledIdentity(1.0f);
    b.At(3, 2) = 0.5f;  // a column with w = 0.5 picks up half the translation
    Mat4 r = Mat34::MultiplyMat4(t, b);
    // Columns 0 and 1 of b have w = 0 and so take no translation, while column 3 has w = 1 and
    // takes all of it. Column 2 lies between: its first row is 1.5 + 0.5 × 4 = 3.5.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(r.At(row, c), t.linear.At(row, c)) << "row " << row << " column " << c;
    EXPECT_EQ(r.At(0, 3), t.translation.x);
    EXPECT_EQ(r.At(3, 3), 1.0f);
    EXPECT_EQ(r.At(3, 2), 0.5f);
    EXPECT_FLOAT_EQ(r.At(0, 2), t.linear.At(0, 2) + 0.5f * t.translation.x);
}

TEST(MathTypes, Mat4InverseByCofactors) {
    // Read four to a column, the last entries 0, 0, 0, 1 form the bottom row of an affine matrix
    // whose translation is (3, −2, 1).
    float values[16] = {2, 0.5f, 1, 0, -1, 3, 0.25f, 0, 0.5f, 1, 4, 0, 3, -2, 1, 1};
    Mat4 a;
    std::memcpy(a.m, values, sizeof values);
    Mat4 p = Multiply4(a, Mat4::Inverse(a));
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p.At(row, c), row == c ? 1.0f : 0.0f, 1e-5f) << "row " << row << " column " << c;

    // A full (projective) matrix too, not only affine ones.
    float full[16] = {1, 2, 0, 1, 0, 1, 3, 2, 4, 0, 1, 0, 1, 1, 1, 5};
    std::memcpy(a.m, full, sizeof full);
    p = Multiply4(Mat4::Inverse(a), a);
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p.At(row, c), row == c ? 1.0f : 0.0f, 1e-5f) << "full, row " << row << " column " << c;
}

TEST(MathTypes, Box3TransformBoundsTheCorners) {
    Mat34 t = Mat34::Identity();
    t.linear = RotationZ(kQuarterTurn);
    t.translation = {10.0f, 0.0f, 0.0f};
    Box3 box = {{0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 3.0f}};
    // The rotation swaps the roles of the corners: (0, 0, 0) goes to (10, 0, 0) and (2, 1, 3) to
    // (9, 2, 3). Transforming just min and max and keeping their roles would leave min.x above
    // max.x, so the bounds have to be sorted out per axis.
    Box3 r = Box3::Transform(t, box);
    // x ∈ [0, 2] → y ∈ [0, 2]; y ∈ [0, 1] → x ∈ [−1, 0], then moved by 10.
    EXPECT_NEAR(r.min.x, 9.0f, 1e-6f);
    EXPECT_NEAR(r.max.x, 10.0f, 1e-6f);
    EXPECT_NEAR(r.min.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.max.y, 2.0f, 1e-6f);
    EXPECT_NEAR(r.min.z, 0.0f, 1e-6f);
    EXPECT_NEAR(r.max.z, 3.0f, 1e-6f);
}

TEST(MathTypes, CubeRoot) {
    struct Case {
        const char* name;
        // The error is allowed relative to the result. The subnormal cases need the wider 1e-5:
        // 1e-40 is stored as a count of about 71362 smallest steps, and rounding to a whole step
        // alone shifts the cube root by nearly 2e-6 of its value.
        float x, expected, relative;
    } cases[] = {
        {"27", 27.0f, 3.0f, 1e-6f},
        {"-8", -8.0f, -2.0f, 1e-6f},
        {"2", 2.0f, 1.2599211f, 1e-6f},
        {"1e30", 1e30f, 1e10f, 1e-6f},
        {"1e-30", 1e-30f, 1e-10f, 1e-6f},
        {"subnormal 1e-40", 1e-40f, 4.6415888e-14f, 1e-5f},
        {"negative subnormal", -1e-40f, -4.6415888e-14f, 1e-5f},
    };
    // An absolute tolerance could not serve this range: 1e-6 would accept almost anything near
    // 1e-10, and is far below one float step at 1e10.
    for (const Case& c : cases)
        EXPECT_NEAR(CubeRoot(c.x), c.expected, std::fabs(c.expected) * c.relative) << c.name;

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(CubeRoot(0.0f), 0.0f);
    // 0.0f == -0.0f holds, so only the sign bit can tell whether the sign of zero was kept.
    EXPECT_TRUE(std::signbit(CubeRoot(-0.0f))) << "negative zero comes back unchanged";
    EXPECT_EQ(CubeRoot(inf), inf);
    EXPECT_EQ(CubeRoot(-inf), -inf);
    EXPECT_TRUE(std::isnan(CubeRoot(std::numeric_limits<float>::quiet_NaN())));
}

TEST(MathTypes, UiColorTransformsStartAsIdentityAndCopy) {
    UiColorTransforms a;
    for (int pair = 0; pair < 8; ++pair)
        for (int which = 0; which < 2; ++which)
            for (int k = 0; k < 16; ++k)
                EXPECT_EQ(a.Get(pair, which).m[k], (k % 5 == 0) ? 1.0f : 0.0f);
    UiColorTransforms b;
    // The changed element is 0 in an identity matrix and lies in the last matrix of the last pair,
    // so a copy that stops early would leave it at 0.
    b.Get(7, 1).m[3] = 9.0f;
    a.Assign(b);
    EXPECT_EQ(a.Get(7, 1).m[3], 9.0f);
}

}  // namespace
