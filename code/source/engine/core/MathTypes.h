// Single-precision geometry values: vectors, quaternions, 3x3 / 3x4 / 4x4 matrices, boxes.
// Matrices are column-major: element (row r, column c) of a Mat3 is m[3c + r], of a Mat4 m[4c + r].
#pragma once
#include <cstdint>

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;

    // Component-wise sum, difference and scaling.
    Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }

    // x·x' + y·y' + z·z', summed left to right.
    static float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The right-handed cross product a × b.
    static Vec3 Cross(const Vec3& a, const Vec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // The squared Euclidean length.
    static float LengthSquared(const Vec3& a) { return Dot(a, a); }
};

struct Mat3;

struct Vec4 {
    float x, y, z, w;
};

// Rotation quaternion; w is the scalar part and comes last.
struct Quat {
    float x, y, z, w;

    // The Hamilton product a ⊗ b (apply b, then a).
    static Quat Multiply(const Quat& a, const Quat& b);
    // (a × b, a · b) / |b|²; callers normalise it and add 1 to w to get the rotation taking a to b.
    static Quat FromCrossDot(const Vec3& a, const Vec3& b);
    // Quaternion of a rotation that may carry a uniform scale s: the result is √s times the unit one.
    static Quat FromMat3(const Mat3& m);
    // The rotation matrix of q, taken as unit (not normalised).
    static Mat3 ToMat3(const Quat& q);
};

struct Mat3 {
    float m[9];

    // Element at row r, column c.
    float At(int r, int c) const { return m[3 * c + r]; }
    float& At(int r, int c) { return m[3 * c + r]; }
    // Column c as a vector.
    Vec3 Column(int c) const { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }
    // Writes v on the diagonal and 0 elsewhere.
    void SetScaledIdentity(float v);

    // The product a × b: a applied to each column of b.
    static Mat3 Multiply(const Mat3& a, const Mat3& b);
    // a applied to the column vector v.
    static Vec3 MultiplyVec3(const Mat3& a, const Vec3& v);
    // The transpose.
    static Mat3 Transpose(const Mat3& a);
    // The determinant.
    static float Determinant(const Mat3& a);
    // Cofactors divided by the determinant; a singular matrix gives infinities or NaNs, unreported.
    static Mat3 Inverse(const Mat3& a);
    // The same inverse as Inverse, under the name the view matrix code uses.
    static Mat3 Invert(const Mat3& a) { return Inverse(a); }
};

struct Mat4 {
    float m[16];

    // Element at row r, column c.
    float At(int r, int c) const { return m[4 * c + r]; }
    float& At(int r, int c) { return m[4 * c + r]; }
    // Writes v on the diagonal and 0 elsewhere.
    void SetScaledIdentity(float v);

    // General inverse from the 2x2 sub-determinants of the column pairs (0, 1) and (2, 3);
    // no singularity test.
    static Mat4 Inverse(const Mat4& a);

    // Colour matrices act on row vectors: c' = c x M.
    // m := m x T, T the identity with its fourth row v: a colour gains v.rgb x alpha, alpha x v.a.
    static void ApplyColorOffset(Mat4& m, const Vec4& v);
    // m := m x X, X moving weights between channels (w3, w5 from red; w1, w6 from green; w2, w4
    // from blue); one weight six times desaturates by it.
    static void ApplyColorMix(Mat4& m, float w1, float w2, float w3, float w4, float w5, float w6);
    // m := m x S, S the diagonal of the colour's four components; returns m.
    static Mat4& ApplyColorScale(Mat4& m, const Vec4& k);
    // The colour c x m.
    static Vec4 TransformColor(const Mat4& m, const Vec4& c);
    // The product a x b.
    static Mat4 Multiply(const Mat4& a, const Mat4& b);
};

// Affine transform: the 4x4 matrix [linear translation; 0 0 0 1]; p maps to linear × p + translation.
struct Mat34 {
    Mat3 linear;
    Vec3 translation;

    // The identity transform.
    static Mat34 Identity();
    // linear × p + translation.
    static Vec3 TransformPoint(const Mat34& a, const Vec3& p);
    // a ∘ b: apply b, then a.
    static Mat34 Multiply(const Mat34& a, const Mat34& b);
    // a.linear × b with a's translation ignored.
    static Mat34 MultiplyLinear(const Mat34& a, const Mat34& b);
    // General affine inverse; no singularity test.
    static Mat34 Inverse(const Mat34& a);
    // Inverse of a rotation plus translation: transposed linear part.
    static Mat34 InverseRigid(const Mat34& a);
    // The 4x4 product a × b, a taken with the bottom row (0, 0, 0, 1).
    static Mat4 MultiplyMat4(const Mat34& a, const Mat4& b);
    // x becomes x × T, T the elementary transform of that kind (0 look-at, 1 matrix, 2 rotate,
    // 3 scale, 4 skew, 5 translate) built from its parameters; other kinds leave x unchanged.
    static void ApplyTransform(Mat34& x, uint32_t kind, const float* parameters);
};

struct Box3 {
    Vec3 min;
    Vec3 max;

    // Bounds of the eight corners of box carried through m.
    static Box3 Transform(const Mat34& m, const Box3& box);
};

static_assert(sizeof(Vec2) == 8 && sizeof(Vec3) == 12 && sizeof(Vec4) == 16 && sizeof(Quat) == 16, "plain float layouts");
static_assert(sizeof(Mat3) == 36 && sizeof(Mat34) == 48 && sizeof(Mat4) == 64 && sizeof(Box3) == 24,
              "plain float layouts");

// Cube root by a bit-level guess and two Newton steps; 0, infinities and NaN come back unchanged.
float CubeRoot(float x);
