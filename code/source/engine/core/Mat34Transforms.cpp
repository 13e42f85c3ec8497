// Mat34::ApplyTransform: the elementary transforms of scene nodes applied to an affine matrix.
#include <cmath>

#include "core/MathTypes.h"

namespace {

const float kDegreesToRadians = 0.017453292f;

// v divided by its length, or the zero vector when the squared length is not above 0.
Vec3 Unit(const Vec3& v) {
    float squared = Vec3::LengthSquared(v);
    if (!(squared > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    float length = std::sqrt(squared);
    return {v.x / length, v.y / length, v.z / length};
}

Mat3 FromColumns(const Vec3& a, const Vec3& b, const Vec3& c) {
    Mat3 m;
    m.m[0] = a.x; m.m[1] = a.y; m.m[2] = a.z;
    m.m[3] = b.x; m.m[4] = b.y; m.m[5] = b.z;
    m.m[6] = c.x; m.m[7] = c.y; m.m[8] = c.z;
    return m;
}

}  // namespace

void Mat34::ApplyTransform(Mat34& x, uint32_t kind, const float* p) {
    switch (kind) {
    case 0: {  // look-at: eye, target, up
        Vec3 eye{p[0], p[1], p[2]};
        Vec3 target{p[3], p[4], p[5]};
        Vec3 up{p[6], p[7], p[8]};
        Vec3 w = eye - target;
        Mat34 look;
        look.linear = FromColumns(Unit(Vec3::Cross(up, w)), Unit(up), Unit(w));
        look.translation = eye;
        x = Mat34::Multiply(x, look);
        break;
    }
    case 1: {  // a 4x4 matrix row by row; the fourth row is ignored
        Mat3 upper = FromColumns({p[0], p[4], p[8]}, {p[1], p[5], p[9]}, {p[2], p[6], p[10]});
        x.translation = x.translation + Mat3::MultiplyVec3(x.linear, {p[3], p[7], p[11]});
        x.linear = Mat3::Multiply(x.linear, upper);
        break;
    }
    case 2: {  // rotate about an axis by degrees
        Vec3 a = Unit({p[0], p[1], p[2]});
        float angle = p[3] * kDegreesToRadians;
        float c = std::cos(angle);
        float s = std::sin(angle);
        float t = 1.0f - c;
        Mat3 r = FromColumns({c + a.x * a.x * t, a.x * a.y * t + a.z * s, a.x * a.z * t - a.y * s},
                             {a.x * a.y * t - a.z * s, c + a.y * a.y * t, a.y * a.z * t + a.x * s},
                             {a.x * a.z * t + a.y * s, a.y * a.z * t - a.x * s, c + a.z * a.z * t});
        x.linear = Mat3::Multiply(x.linear, r);
        break;
    }
    case 3:  // scale the columns
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                x.linear.m[3 * c + r] *= p[c];
        break;
    case 4: {  // skew: angle, first axis, second axis
        Vec3 v{p[1], p[2], p[3]};
        Vec3 n = Unit({p[4], p[5], p[6]});
        Vec3 e = Unit(Vec3::Cross(n, v));
        float k = std::tan(p[0] * kDegreesToRadians);
        Mat3 skew;
        skew.SetScaledIdentity(1.0f);
        const float ej[3] = {e.x, e.y, e.z};
        for (int c = 0; c < 3; ++c) {
            float f = k * ej[c];
            skew.m[3 * c] += f * n.x;
            skew.m[3 * c + 1] += f * n.y;
            skew.m[3 * c + 2] += f * n.z;
        }
        x.linear = Mat3::Multiply(x.linear, skew);
        break;
    }
    case 5:  // translate
        x.translation = x.translation + Mat3::MultiplyVec3(x.linear, {p[0], p[1], p[2]});
        break;
    default:
        break;
    }
}
