// VisRenderPasses: pass cameras, fitted projections and the tank's pass constants.
#include "vis/VisRenderPasses.h"

#include <cmath>

#include "game/GameActorView.h"
#include "game/GameTankView.h"
#include "sim/TankSim.h"

namespace {

// Per channel q = cos(angle), d = 0.4375 q + 0.5, g = (0.21875 q + 0.5) / 2; A = (g + d/8) / 2 and
// B = (g - d/8) / 2.
Vec3 Ambient(float sign) {
    // One angle per component x, y, z. At 90 degrees q is 0, d is 0.5 and g is 0.25, so A gets
    // 0.15625 and B 0.09375; the two add up to g.
    const double degrees[3] = {90.0, -30.0, -150.0};
    float channel[3];
    for (int i = 0; i < 3; ++i) {
        const double q = std::cos(degrees[i] * 3.14159265358979323846 / 180.0);
        const double d = 0.4375 * q + 0.5;
        const double g = (0.21875 * q + 0.5) / 2.0;
        channel[i] = float((g + sign * d / 8.0) / 2.0);
    }
    return {channel[0], channel[1], channel[2]};
}

// The unit vector, the zero vector for a zero one.
Vec3 Normalized(const Vec3& v) {
    // A NaN length fails the comparison as well and gives the zero vector. VisMainCamera relies on
    // the zero result: it makes the determinant 0 and the camera is refused.
    const float length = std::sqrt(Vec3::LengthSquared(v));
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

float& Component(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

// Computed by a function call during start-up, so static initializers in other source files cannot
// count on these values being set.
const Vec3 kVisAmbientA = Ambient(1.0f);
const Vec3 kVisAmbientB = Ambient(-1.0f);

// The two layouts differ: view is indexed [row][column], while linear.m stores column after
// column, element 3 x column + row. Only the origin takes the view's fourth column, since axes are
// directions and do not move.
Mat34 ApplyViewToFrame(const float view[3][4], const Mat34& frame) {
    Mat34 out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.linear.m[3 * c + r] = view[r][0] * frame.linear.m[3 * c] + view[r][1] * frame.linear.m[3 * c + 1] +
                                      view[r][2] * frame.linear.m[3 * c + 2];
    const Vec3& o = frame.translation;
    out.translation = {view[0][0] * o.x + view[0][1] * o.y + view[0][2] * o.z + view[0][3],
                       view[1][0] * o.x + view[1][1] * o.y + view[1][2] * o.z + view[1][3],
                       view[2][0] * o.x + view[2][1] * o.y + view[2][2] * o.z + view[2][3]};
    return out;
}

// Works on slopes x / z and y / z in camera space and maps their clipped range to -1..1. A range
// of -0.5 to 1 has half 0.75 and centre 0.25, so scale 1.333 and shift 0.333: slope -0.5 lands on
// -1 and slope 1 on 1.
Mat4 FitQuadProjection(const Mat34& camera, const Mat34& quad) {
    const Mat34 toView = Mat34::Inverse(camera);
    const Vec3 u = quad.linear.Column(0);
    const Vec3 v = quad.linear.Column(1);
    const Vec3 corners[4] = {quad.translation, quad.translation + v, quad.translation + u, quad.translation + u + v};
    // Starting at the opposite limits keeps the later range from turning inside out. Slopes of 2
    // to 3 leave the minimum at 1 and clip the maximum to 1: an empty span, not a negative one.
    float minimum[2] = {1.0f, 1.0f};
    float maximum[2] = {-1.0f, -1.0f};
    bool behind = false;
    for (const Vec3& corner : corners) {
        const Vec3 p = Mat34::TransformPoint(toView, corner);
        const float slope[2] = {p.x / p.z, p.y / p.z};
        // A corner at or behind the eye plane projects to the other side or to infinity: the
        // quad may cover any part of the view.
        if (!(p.z > 0.0f) || !std::isfinite(slope[0]) || !std::isfinite(slope[1])) {
            // Leaving early is enough, because the flag replaces the ranges gathered so far on
            // both axes.
            behind = true;
            break;
        }
        for (int axis = 0; axis < 2; ++axis) {
            minimum[axis] = std::fmin(minimum[axis], slope[axis]);
            maximum[axis] = std::fmax(maximum[axis], slope[axis]);
        }
    }
    float scale[2], shift[2];
    for (int axis = 0; axis < 2; ++axis) {
        const float lo = behind ? -1.0f : std::fmax(-1.0f, minimum[axis]);
        const float hi = behind ? 1.0f : std::fmin(1.0f, maximum[axis]);
        const float half = (hi - lo) / 2.0f;
        const float centre = (hi + lo) / 2.0f;
        scale[axis] = half != 0.0f ? 1.0f / half : 0.0f;
        shift[axis] = half != 0.0f ? centre / half : 0.0f;
    }
    Mat4 projection;
    projection.SetScaledIdentity(0.0f);
    projection.m[0] = scale[0];
    projection.m[5] = scale[1];
    // The shift sits in the depth column, so after the division by w = depth it becomes a constant
    // offset.
    projection.m[8] = -shift[0];
    projection.m[9] = -shift[1];
    projection.m[10] = 1.0f;
    projection.m[11] = 1.0f;
    // Clip z is depth - 0.2 and w is depth, so in OpenGL's -w to w range the near plane lies at
    // depth 0.1 and no far plane cuts.
    projection.m[14] = -0.2f;
    return projection;
}

// The longer window edge spans slopes -1..1, the limits FitQuadProjection clips to. Aspect 2 gives
// scales 1 and 2, aspect 0.5 gives 2 and 1. The aspect must be above 0.
Mat4 VisMainProjection(float aspect) {
    Mat4 projection;
    projection.SetScaledIdentity(0.0f);
    projection.m[0] = 1.0f / std::fmin(1.0f, aspect);
    projection.m[5] = std::fmax(1.0f, aspect);
    projection.m[10] = 1.0f;
    projection.m[11] = 1.0f;
    projection.m[14] = -0.2f;
    return projection;
}

bool VisMainCamera(const Vec3& eye, const Vec3& target, float zoom, Mat34& camera) {
    // Only the forward axis carries the zoom. The inverse then divides depth by it, so zoom 2
    // halves the depth and doubles the slopes, which enlarges the picture; right and up are
    // normalized again.
    const Vec3 forward = Normalized(target - eye) * zoom;
    const Vec3 right = Normalized(Vec3::Cross(forward, Vec3{0.0f, 0.0f, 1.0f}));
    const Vec3 up = Normalized(Vec3::Cross(right, forward));
    Mat34 candidate;
    const Vec3 axes[3] = {right, up, forward};
    for (int c = 0; c < 3; ++c) {
        candidate.linear.m[3 * c] = axes[c].x;
        candidate.linear.m[3 * c + 1] = axes[c].y;
        candidate.linear.m[3 * c + 2] = axes[c].z;
    }
    candidate.translation = eye;
    const float det = Mat3::Determinant(candidate.linear);
    // A tiny determinant can pass the first test and still overflow the inverse, so the inverse is
    // checked too. On failure the caller's camera keeps its previous value.
    if (!(det != 0.0f) || !std::isfinite(det) || !VisIsFinite(candidate) || !VisIsFinite(Mat34::Inverse(candidate)))
        return false;
    camera = candidate;
    return true;
}

// The factor is 1 for an eye straight in front of the quad and grows as the view flattens: at 45
// degrees s is 0.5 and the factor sqrt(0.65 / 0.5) = 1.14; at the cap of 0.999 it is about 17.3.
float VisRefractionFactor(const Mat34& quad, const Vec3& eye, int axisA, int axisB) {
    const Vec3 centre = quad.translation + quad.linear.Column(0) * 0.5f + quad.linear.Column(1) * 0.5f;
    const Vec3 r = eye - centre;
    const float n = std::sqrt(Vec3::LengthSquared(r));
    float s = 0.0f;
    if (n > 0.0f) {
        const float a = Component(r, axisA) / n;
        const float b = Component(r, axisB) / n;
        s = std::fmin(a * a + b * b, 0.999f);   // an eye in the plane would divide by 1 - s = 0
    }
    return std::sqrt(std::fmax(0.0f, (1.0f - 0.7f * s) / (1.0f - s)));
}

// Points on the plane stay where they are, and distances from it scale by f. With the plane at 10,
// an eye at 4 and f = -1, the eye moves to 16. A negative f also reverses the handedness of the
// axes, which is why such a pass needs the mirrored flag of AppendPassConstants.
Mat34 VisCompressCamera(const Mat34& camera, int axis, float plane, float f) {
    Mat34 out = camera;
    for (int c = 0; c < 3; ++c)
        out.linear.m[3 * c + axis] *= f;
    float& eye = Component(out.translation, axis);
    eye = plane + f * (eye - plane);
    return out;
}

// Turns [row][column] into column-after-column storage, so the view's fourth column ends up in
// elements 12 to 14.
Mat4 VisViewMatrix4(const float view[3][4]) {
    Mat4 out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            out.m[4 * c + r] = view[r][c];
        out.m[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return out;
}

Mat4 VisFrameMatrix4(const Mat34& frame) {
    Mat4 out;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            out.m[4 * c + r] = frame.linear.m[3 * c + r];
        out.m[4 * c + 3] = 0.0f;
    }
    out.m[12] = frame.translation.x;
    out.m[13] = frame.translation.y;
    out.m[14] = frame.translation.z;
    out.m[15] = 1.0f;
    return out;
}

bool VisIsFinite(const Mat34& m) {
    for (float e : m.linear.m)
        if (!std::isfinite(e))
            return false;
    return std::isfinite(m.translation.x) && std::isfinite(m.translation.y) && std::isfinite(m.translation.z);
}

bool VisIsFinite(const Mat4& m) {
    for (float e : m.m)
        if (!std::isfinite(e))
            return false;
    return true;
}

DrPassConstants* AppendPassConstants(DrRenderQueue& queue, const Mat34& camera, const Mat4& projection, bool mirrored,
                                     GameTankView* tank) {
    DrPassConstants* record = AllocPassConstants(queue);
    if (!record)
        return nullptr;
    // A mirrored camera turns the winding of triangles round on screen, so the front-face bit has
    // to flip with it.
    if (mirrored)
        record->header &= ~kPassHeader_CounterClockwise;
    record->camera = camera;
    ViewMatrixFromCamera(camera, record->view);
    for (int i = 0; i < 16; ++i)
        record->projection[i] = projection.m[i];
    record->ambientA = kVisAmbientA;
    record->ambientB = kVisAmbientB;

    // Without a tank the height is 0 and the lamp and record are null, which leads to the fallback
    // light at the origin.
    const float height = tank ? tank->Height() : 0.0f;
    GameActorView* lamp = tank ? tank->LampActor() : nullptr;
    TankSim* sim = tank ? tank->TankRecord() : nullptr;
    float density = 0.0f;
    if (lamp && sim) {
        const SimHardware& hw = sim->state.hardware;
        // Brightness grows with the tank's width: a value of 9.375 gives scale 1 at width 200 and
        // 0.5 at width 100.
        const double scale = hw[kHw_EV] * double(tank->Width()) / 200.0 / 9.375;
        record->lightPosition = {0.0f, lamp->Position().y, 1.125f * height};
        record->lightColor = {float(hw[kHw_LCR] * scale), float(hw[kHw_LCG] * scale), float(hw[kHw_LCB] * scale)};
        // Amount per litre; an empty tank counts as 0 instead of dividing by zero. Without a lamp
        // the density stays 0 even when the tank has a record.
        density = sim->litres != 0.0 ? float(sim->state.water[kWater_DOM] / sim->litres) : 0.0f;
    } else {
        record->lightPosition = {0.0f, 0.0f, height};
        record->lightColor = {0.0001f, 0.0001f, 0.0001f};
    }
    record->zero = 0.0f;
    record->flag = 0;
    // The third channel reacts most strongly to density: 0.01 raises the three from their base
    // values to about 0.0106, 0.0236 and 0.0604.
    record->absorption = {0.00176f + 0.88f * density, 0.000567f + 2.3f * density, 0.000355f + 6.0f * density, 1.0f};
    record->waterExtra = {0.0f, 0.0f, 0.0f, 4.0f};
    for (float& t : record->tail)
        t = 0.0f;
    return record;
}
