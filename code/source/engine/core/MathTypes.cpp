// Products, inverses and conversions of the geometry values, and the fast cube root.
#include "core/MathTypes.h"

#include <cmath>
#include <cstring>

// Works on the magnitude and puts the sign back last, since the bit guess below only suits
// positive values.
float CubeRoot(float x) {
    // Zero has to leave here: the guess made from its all-zero bits is a small nonzero number, and
    // two Newton steps would not bring it back to 0.
    if (x == 0.0f || std::isinf(x) || std::isnan(x))
        return x;
    float sign = x < 0.0f ? -1.0f : 1.0f;
    float a = std::fabs(x);
    bool scaled = false;
    if (a < 1.17549435e-38f) {  // subnormal: lift into the normal range so the bit guess works
        a *= 16777216.0f;       // 2^24, whose cube root 2^8 is taken out again below
        scaled = true;
    }
    uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    // Dividing the bits by 3 divides the exponent by 3, and the constant restores about two thirds
    // of the exponent bias lost that way. For a = 8 the guess is about 1.967.
    bits = bits / 3 + 709959783u;
    float g;
    std::memcpy(&g, &bits, sizeof g);
    // Newton's step for g³ = a roughly squares the relative error: for a = 8 the guess 1.967
    // becomes 2.00055, then 2 to about float precision.
    for (int i = 0; i < 2; ++i)
        g = (a / (g * g) + 2.0f * g) * 0.33333334f;
    g *= sign;
    if (scaled)
        g *= 0.00390625f;  // 2^-8
    return g;
}

// The length of the product is the product of the lengths, and nothing is renormalised here.
Quat Quat::Multiply(const Quat& a, const Quat& b) {
    Quat r;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    return r;
}

// With a and b of equal length this is (axis × sin, cos) of the angle between them, and adding 1
// to w halves the angle. For x onto y it gives (0, 0, 1, 0), then (0, 0, 1, 1), which normalises
// to 90° about z. A zero b divides 0 by 0, and opposite vectors end as the zero quaternion once 1
// is added, which has no direction to normalise.
Quat Quat::FromCrossDot(const Vec3& a, const Vec3& b) {
    Vec3 c = Vec3::Cross(a, b);
    float d = Vec3::Dot(a, b);
    float l = Vec3::LengthSquared(b);
    return {c.x / l, c.y / l, c.z / l, d / l};
}

Quat Quat::FromMat3(const Mat3& m) {
    float det = Mat3::Determinant(m);
    // The determinant of a rotation scaled by s is s³, so its cube root recovers s. A determinant
    // of 0 or below gives s = 0.
    float s = CubeRoot(det > 0.0f ? det : 0.0f);
    float m00 = m.At(0, 0), m11 = m.At(1, 1), m22 = m.At(2, 2);
    Quat q;
    // For a unit quaternion scaled this way s + trace = 4sw², so half the root is √s·|w|; the next
    // three lines isolate x, y and z likewise. fmax keeps a sum that rounding pushed below 0 from
    // becoming NaN.
    q.w = 0.5f * std::sqrt(std::fmax(0.0f, s + m00 + m11 + m22));
    q.x = 0.5f * std::sqrt(std::fmax(0.0f, s + m00 - m11 - m22));
    q.y = 0.5f * std::sqrt(std::fmax(0.0f, s - m00 + m11 - m22));
    q.z = 0.5f * std::sqrt(std::fmax(0.0f, s - m00 - m11 + m22));
    // The roots lose the signs. As w is taken non-negative, the difference m(2,1) - m(1,2) = 4sxw
    // has the sign of x when w is above 0; y and z follow the same pattern.
    if (m.At(2, 1) - m.At(1, 2) < 0.0f)
        q.x = -q.x;
    if (m.At(0, 2) - m.At(2, 0) < 0.0f)
        q.y = -q.y;
    if (m.At(1, 0) - m.At(0, 1) < 0.0f)
        q.z = -q.z;
    return q;
}

// The diagonal uses all four squares instead of 1 - 2(...), so a quaternion of length √s yields
// the rotation times s and undoes FromMat3. For 4 × identity, FromMat3 gives w = 2 and this gives
// back 4 on the diagonal.
Mat3 Quat::ToMat3(const Quat& q) {
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    Mat3 r;
    r.At(0, 0) = ww + xx - yy - zz;
    r.At(1, 1) = ww - xx + yy - zz;
    r.At(2, 2) = ww - xx - yy + zz;
    r.At(1, 0) = 2.0f * (q.x * q.y + q.z * q.w);
    r.At(2, 0) = 2.0f * (q.x * q.z - q.y * q.w);
    r.At(0, 1) = 2.0f * (q.x * q.y - q.z * q.w);
    r.At(2, 1) = 2.0f * (q.y * q.z + q.x * q.w);
    r.At(0, 2) = 2.0f * (q.x * q.z + q.y * q.w);
    r.At(1, 2) = 2.0f * (q.y * q.z - q.x * q.w);
    return r;
}

void Mat3::SetScaledIdentity(float v) {
    for (float& e : m)
        e = 0.0f;
    m[0] = m[4] = m[8] = v;
}

Vec3 Mat3::MultiplyVec3(const Mat3& a, const Vec3& v) {
    return {a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z,
            a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
            a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z};
}

Mat3 Mat3::Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int c = 0; c < 3; ++c) {
        Vec3 col = MultiplyVec3(a, b.Column(c));
        r.m[3 * c] = col.x;
        r.m[3 * c + 1] = col.y;
        r.m[3 * c + 2] = col.z;
    }
    return r;
}

Mat3 Mat3::Transpose(const Mat3& a) {
    Mat3 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.At(row, c) = a.At(c, row);
    return r;
}

float Mat3::Determinant(const Mat3& a) {
    float c00 = a.At(1, 1) * a.At(2, 2) - a.At(1, 2) * a.At(2, 1);
    float c01 = a.At(1, 2) * a.At(2, 0) - a.At(1, 0) * a.At(2, 2);
    float c02 = a.At(1, 0) * a.At(2, 1) - a.At(1, 1) * a.At(2, 0);
    return a.At(0, 0) * c00 + a.At(0, 1) * c01 + a.At(0, 2) * c02;
}

Mat3 Mat3::Inverse(const Mat3& a) {
    // cof(r, c) is the signed cofactor of element (r, c); the inverse is its transpose over det.
    float cof[3][3];
    for (int r = 0; r < 3; ++r) {
        // Cyclic indices build the cofactor's sign into the order of the products, so no
        // (-1)^(r+c) is needed. For r = 0, c = 1 they pick rows 1, 2 and columns 2, 0, the same
        // term as c01 in Determinant.
        int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (int c = 0; c < 3; ++c) {
            int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a.At(r1, c1) * a.At(r2, c2) - a.At(r1, c2) * a.At(r2, c1);
        }
    }
    float det = a.At(0, 0) * cof[0][0] + a.At(0, 1) * cof[0][1] + a.At(0, 2) * cof[0][2];
    Mat3 r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r.At(row, c) = cof[c][row] / det;
    return r;
}

void Mat4::SetScaledIdentity(float v) {
    for (float& e : m)
        e = 0.0f;
    // The last diagonal element gets v too, so only v = 1 leaves the fourth component unscaled.
    m[0] = m[5] = m[10] = m[15] = v;
}

Mat4 Mat4::Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r.At(row, col) = a.At(row, 0) * b.At(0, col) + a.At(row, 1) * b.At(1, col) +
                             a.At(row, 2) * b.At(2, col) + a.At(row, 3) * b.At(3, col);
    return r;
}

// Multiplying on the right makes the offset act after whatever m already does. v.w must be 1 to
// keep alpha: v = (0.1, 0, 0, 1) turns an opaque red of 0.5 into 0.6.
void Mat4::ApplyColorOffset(Mat4& m, const Vec4& v) {
    Mat4 t;
    t.SetScaledIdentity(1.0f);
    t.At(3, 0) = v.x;
    t.At(3, 1) = v.y;
    t.At(3, 2) = v.z;
    t.At(3, 3) = v.w;
    m = Multiply(m, t);
}

void Mat4::ApplyColorMix(Mat4& m, float w1, float w2, float w3, float w4, float w5, float w6) {
    // Each row sums to 1, so what a channel gives away reaches the others and r + g + b is kept.
    // With every weight 0.25, pure red becomes (0.5, 0.25, 0.25); with 1/3 each channel becomes
    // the mean.
    const float rows[4][4] = {{1.0f - w3 - w5, w3, w5, 0.0f},
                              {w1, 1.0f - w1 - w6, w6, 0.0f},
                              {w2, w4, 1.0f - w2 - w4, 0.0f},
                              {0.0f, 0.0f, 0.0f, 1.0f}};
    Mat4 x;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            x.At(row, col) = rows[row][col];
    m = Multiply(m, x);
}

// Order matters: scaling by 2 after an offset of 0.1 turns 0.5 into 1.2, while scaling first gives
// 1.1.
Mat4& Mat4::ApplyColorScale(Mat4& m, const Vec4& k) {
    Mat4 s;
    s.SetScaledIdentity(1.0f);
    s.At(0, 0) = k.x;
    s.At(1, 1) = k.y;
    s.At(2, 2) = k.z;
    s.At(3, 3) = k.w;
    m = Multiply(m, s);
    return m;
}

Vec4 Mat4::TransformColor(const Mat4& m, const Vec4& c) {
    float out[4];
    for (int col = 0; col < 4; ++col)
        out[col] = c.x * m.At(0, col) + c.y * m.At(1, col) + c.z * m.At(2, col) + c.w * m.At(3, col);
    return {out[0], out[1], out[2], out[3]};
}

Mat4 Mat4::Inverse(const Mat4& in) {
    // a[i][j] is element (row j, column i): the rows of a are the columns of the matrix, so the
    // sub-determinants s* pair rows within columns 0 and 1, and c* within columns 2 and 3.
    const float* a = in.m;
    auto A = [a](int i, int j) { return a[4 * i + j]; };
    float s0 = A(0, 0) * A(1, 1) - A(1, 0) * A(0, 1);
    float s1 = A(0, 0) * A(1, 2) - A(1, 0) * A(0, 2);
    float s2 = A(0, 0) * A(1, 3) - A(1, 0) * A(0, 3);
    float s3 = A(0, 1) * A(1, 2) - A(1, 1) * A(0, 2);
    float s4 = A(0, 1) * A(1, 3) - A(1, 1) * A(0, 3);
    float s5 = A(0, 2) * A(1, 3) - A(1, 2) * A(0, 3);
    float c5 = A(2, 2) * A(3, 3) - A(3, 2) * A(2, 3);
    float c4 = A(2, 1) * A(3, 3) - A(3, 1) * A(2, 3);
    float c3 = A(2, 1) * A(3, 2) - A(3, 1) * A(2, 2);
    float c2 = A(2, 0) * A(3, 3) - A(3, 0) * A(2, 3);
    float c1 = A(2, 0) * A(3, 2) - A(3, 0) * A(2, 2);
    float c0 = A(2, 0) * A(3, 1) - A(3, 0) * A(2, 1);
    // Laplace expansion: each s is paired with the c of the two remaining rows. For diag(2, 2, 2,
    // 1), s0 = 4 and c5 = 2 give 8, and adj[0] = 2 × 2 over 8 is the expected 0.5.
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    // The inverse of the transpose, written transposed back: entry (i, j) of inv(a) goes to m[4i + j].
    float adj[16] = {
        A(1, 1) * c5 - A(1, 2) * c4 + A(1, 3) * c3,
        -A(0, 1) * c5 + A(0, 2) * c4 - A(0, 3) * c3,
        A(3, 1) * s5 - A(3, 2) * s4 + A(3, 3) * s3,
        -A(2, 1) * s5 + A(2, 2) * s4 - A(2, 3) * s3,
        -A(1, 0) * c5 + A(1, 2) * c2 - A(1, 3) * c1,
        A(0, 0) * c5 - A(0, 2) * c2 + A(0, 3) * c1,
        -A(3, 0) * s5 + A(3, 2) * s2 - A(3, 3) * s1,
        A(2, 0) * s5 - A(2, 2) * s2 + A(2, 3) * s1,
        A(1, 0) * c4 - A(1, 1) * c2 + A(1, 3) * c0,
        -A(0, 0) * c4 + A(0, 1) * c2 - A(0, 3) * c0,
        A(3, 0) * s4 - A(3, 1) * s2 + A(3, 3) * s0,
        -A(2, 0) * s4 + A(2, 1) * s2 - A(2, 3) * s0,
        -A(1, 0) * c3 + A(1, 1) * c1 - A(1, 2) * c0,
        A(0, 0) * c3 - A(0, 1) * c1 + A(0, 2) * c0,
        -A(3, 0) * s3 + A(3, 1) * s1 - A(3, 2) * s0,
        A(2, 0) * s3 - A(2, 1) * s1 + A(2, 2) * s0,
    };
    Mat4 r;
    for (int k = 0; k < 16; ++k)
        r.m[k] = adj[k] / det;
    return r;
}

Mat34 Mat34::Identity() {
    Mat34 r;
    r.linear.SetScaledIdentity(1.0f);
    r.translation = {0.0f, 0.0f, 0.0f};
    return r;
}

Vec3 Mat34::TransformPoint(const Mat34& a, const Vec3& p) {
    return Mat3::MultiplyVec3(a.linear, p) + a.translation;
}

Mat34 Mat34::Multiply(const Mat34& a, const Mat34& b) {
    Mat34 r;
    r.linear = Mat3::Multiply(a.linear, b.linear);
    // Follows from a(b(p)) = La(Lb p + tb) + ta: b's translation passes through a's linear part.
    r.translation = a.translation + Mat3::MultiplyVec3(a.linear, b.translation);
    return r;
}

Mat34 Mat34::MultiplyLinear(const Mat34& a, const Mat34& b) {
    Mat34 r;
    r.linear = Mat3::Multiply(a.linear, b.linear);
    r.translation = Mat3::MultiplyVec3(a.linear, b.translation);
    return r;
}

Mat34 Mat34::Inverse(const Mat34& a) {
    Mat34 r;
    r.linear = Mat3::Inverse(a.linear);
    // Solving q = Lp + t gives p = L⁻¹q - L⁻¹t, so the inverted linear part must be ready first.
    // Scale 2 with translation 4 inverts to scale 0.5 with translation -2.
    r.translation = -Mat3::MultiplyVec3(r.linear, a.translation);
    return r;
}

// Valid only for an orthonormal linear part: a scale of 2 would stay 2 instead of becoming 0.5.
Mat34 Mat34::InverseRigid(const Mat34& a) {
    Mat34 r;
    r.linear = Mat3::Transpose(a.linear);
    r.translation = -Mat3::MultiplyVec3(r.linear, a.translation);
    return r;
}

Mat4 Mat34::MultiplyMat4(const Mat34& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        const float* col = b.m + 4 * c;
        // The column's fourth element weights a's translation, so a column with 0 there is not
        // moved, and it is copied unchanged because a's bottom row is (0, 0, 0, 1).
        float w = col[3];
        Vec3 v = Mat3::MultiplyVec3(a.linear, {col[0], col[1], col[2]}) + a.translation * w;
        r.m[4 * c] = v.x;
        r.m[4 * c + 1] = v.y;
        r.m[4 * c + 2] = v.z;
        r.m[4 * c + 3] = w;
    }
    return r;
}

Box3 Box3::Transform(const Mat34& m, const Box3& box) {
    Box3 r;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 is (max, min, max).
        Vec3 corner = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                       (i & 4) ? box.max.z : box.min.z};
        Vec3 p = Mat34::TransformPoint(m, corner);
        // The first corner seeds both bounds, as r starts uninitialised and starting from zero
        // would pull the origin into the box.
        if (i == 0) {
            r.min = r.max = p;
            continue;
        }
        r.min = {std::fmin(r.min.x, p.x), std::fmin(r.min.y, p.y), std::fmin(r.min.z, p.z)};
        r.max = {std::fmax(r.max.x, p.x), std::fmax(r.max.y, p.y), std::fmax(r.max.z, p.z)};
    }
    return r;
}
