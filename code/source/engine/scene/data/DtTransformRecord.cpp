// DtTransformRecord: parameter counts and the change-of-frame re-basing of transform parameters.
#include "scene/data/DtTransformRecord.h"

uint32_t TransformParamCount(uint32_t kind) {
    static const uint32_t kCounts[6] = {9, 16, 4, 3, 7, 3};
    return kind < 6 ? kCounts[kind] : 0;
}

namespace {

// m.linear × the three floats at v, in place.
void MultiplyLinearInPlace(const Mat34& m, float* v) {
    Vec3 r = Mat3::MultiplyVec3(m.linear, {v[0], v[1], v[2]});
    v[0] = r.x;
    v[1] = r.y;
    v[2] = r.z;
}

}  // namespace

void TransformParams(const Mat34& m, const float* inv, uint32_t kind, float* p) {
    switch (kind) {
    case kTransform_LookAt:
        MultiplyLinearInPlace(m, p);
        MultiplyLinearInPlace(m, p + 3);
        MultiplyLinearInPlace(m, p + 6);
        break;
    case kTransform_Matrix: {
        // m as a 4x4 (bottom row 0 0 0 1), times P, times the inverse's rows plus (0 0 0 1);
        // all three row by row.
        float left[16];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                left[r * 4 + c] = m.linear.At(r, c);
            left[r * 4 + 3] = r == 0 ? m.translation.x : r == 1 ? m.translation.y : m.translation.z;
        }
        left[12] = left[13] = left[14] = 0.0f;
        left[15] = 1.0f;
        float right[16];
        for (int k = 0; k < 12; ++k)
            right[k] = inv[k];
        right[12] = right[13] = right[14] = 0.0f;
        right[15] = 1.0f;
        float mp[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                mp[r * 4 + c] = left[r * 4] * p[c] + left[r * 4 + 1] * p[4 + c] + left[r * 4 + 2] * p[8 + c] +
                                left[r * 4 + 3] * p[12 + c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                p[r * 4 + c] = mp[r * 4] * right[c] + mp[r * 4 + 1] * right[4 + c] + mp[r * 4 + 2] * right[8 + c] +
                               mp[r * 4 + 3] * right[12 + c];
        break;
    }
    case kTransform_Rotate: {
        // Axes are normals: they follow the transpose of the inverse; a mirroring frame turns
        // the rotation's sense, which the negated axis restores.
        float axis[3] = {p[0], p[1], p[2]};
        for (int j = 0; j < 3; ++j)
            p[j] = inv[j] * axis[0] + inv[4 + j] * axis[1] + inv[8 + j] * axis[2];
        if (Mat3::Determinant(m.linear) < 0.0f)
            for (int j = 0; j < 3; ++j)
                p[j] = -p[j];
        break;
    }
    case kTransform_Scale: {
        float s[3] = {p[0], p[1], p[2]};
        for (int i = 0; i < 3; ++i)
            p[i] = m.linear.At(i, 0) * s[0] * inv[i] + m.linear.At(i, 1) * s[1] * inv[4 + i] +
                   m.linear.At(i, 2) * s[2] * inv[8 + i];
        break;
    }
    case kTransform_Skew:
        MultiplyLinearInPlace(m, p + 1);
        MultiplyLinearInPlace(m, p + 4);
        break;
    case kTransform_Translate:
        MultiplyLinearInPlace(m, p);
        break;
    default:
        break;
    }
}
