// VisWaterField: heights and diagonal fluxes stepped in capped sub-steps; Gaussian impulses.
#include "vis/VisWaterField.h"

#include <cmath>
#include <cstring>

namespace {

bool Finite(float v) {
    return std::isfinite(v);
}

// Index range [lo, hi) of a footprint from floor(centre - r) to ceil(centre + r), limited to
// [minimum, maximum) while still a float, so that no value outside the grid becomes an integer.
bool FootprintRange(float centre, float r, float minimum, float maximum, int32_t& lo, int32_t& hi) {
    // A centre of 5.2 with radius 1 gives floor(4.2) = 4 and ceil(6.2) = 7, so cells 4, 5 and 6
    // are covered.
    float first = std::floor(centre - r);
    float last = std::ceil(centre + r);
    if (first < minimum)
        first = minimum;
    if (last > maximum)
        last = maximum;
    // A footprint wholly outside the limits ends up with first at or past last, and the caller
    // then writes nothing.
    if (!(first < last))
        return false;
    lo = int32_t(first);
    hi = int32_t(last);
    return true;
}

// The Gaussian's weight at cell (i, j).
float Weight(int32_t i, int32_t j, float x, float y, float rx, float ry, float scale) {
    // Distances run from the cell's centre, hence the 0.5. They are scaled so that a cell one
    // radius away along an axis gets 2^-6.25, about 1.3% of the peak, which makes cutting the
    // footprint there barely visible.
    const float dx = (float(i) + 0.5f - x) * 2.5f / rx;
    const float dy = (float(j) + 0.5f - y) * 2.5f / ry;
    return scale * std::exp2(-(dx * dx + dy * dy));
}

}  // namespace

void VisWaterField::Init(uint32_t w, uint32_t h, float sx, float sy, float halfLifeA, float halfLifeB,
                         bool wrap) {
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    if (cells * 4u > 0xFFFFFFFFull)
        w = h = 0;
    width = w;
    height = h;
    planeBytes = w * h * 4u;
    speedX = sx;
    speedY = sy;
    halfLife1 = halfLifeA;
    halfLife2 = halfLifeB;
    periodic = wrap;
    const uint32_t count = w * h;
    heights.Resize(count);
    flux1.Resize(count);
    flux2.Resize(count);
    scratch.Resize(count);
    // Resize leaves new floats uninitialised, so the planes that carry state are zeroed here. The
    // scratch plane needs no clearing because SubStep overwrites it from the heights before
    // reading it.
    if (count) {
        std::memset(heights.Data(), 0, planeBytes);
        std::memset(flux1.Data(), 0, planeBytes);
        std::memset(flux2.Data(), 0, planeBytes);
    }
}

// Stretches the radius along the faster axis while keeping Rx · Ry = radius²: radius 2 with speeds
// 4 and 1 gives Rx = 4 and Ry = 1. A zero speed makes one of the radii infinite or NaN, which is
// reported as false.
bool VisWaterField::MakeFootprint(float radius, Footprint& out) const {
    const float Rx = radius * std::sqrt(speedX / speedY);
    const float Ry = radius * std::sqrt(speedY / speedX);
    if (!Finite(Rx) || !Finite(Ry))
        return false;
    out.rx = Rx > 1.0f ? Rx : 1.0f;
    out.ry = Ry > 1.0f ? Ry : 1.0f;
    // A radius below one cell is widened to 1 so the bump cannot slip between cell centres, and
    // the weight shrinks to match. With equal speeds and radius 0.5 the scale is 0.5 · 0.5 = 0.25.
    out.scale = (Rx / out.rx) * (Ry / out.ry);
    return true;
}

void VisWaterField::AddImpulse(float x, float y, float radius, float amount) {
    if (!Finite(x) || !Finite(y) || !Finite(radius) || !Finite(amount) || width < 3 || height < 3)
        return;
    Footprint f;
    if (!MakeFootprint(radius, f))
        return;
    int32_t i0, i1, j0, j1;
    // The limits keep writes to columns 1 .. width - 2 and the same for rows; a width of 8 allows
    // columns 1 to 6. The size test above also keeps the unsigned width - 1 from wrapping on an
    // empty field.
    if (!FootprintRange(x, f.rx, 1.0f, float(width - 1), i0, i1) ||
        !FootprintRange(y, f.ry, 1.0f, float(height - 1), j0, j1))
        return;
    for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i)
            heights[uint32_t(j) * width + uint32_t(i)] += amount * Weight(i, j, x, y, f.rx, f.ry, f.scale);
}

void VisWaterField::AddFluxImpulse(float x, float y, float radius, float amount1, float amount2) {
    if (!Finite(x) || !Finite(y) || !Finite(radius) || !Finite(amount1) || !Finite(amount2) || !HasPlanes())
        return;
    Footprint f;
    if (!MakeFootprint(radius, f))
        return;
    int32_t i0, i1, j0, j1;
    if (periodic) {
        // A footprint is wrapped onto the grid; one period either side is as far as it reaches.
        const float w = float(width), h = float(height);
        if (!FootprintRange(x, f.rx, -w, 2.0f * w, i0, i1) || !FootprintRange(y, f.ry, -h, 2.0f * h, j0, j1))
            return;
        const uint32_t maskX = width - 1, maskY = height - 1;
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t i = i0; i < i1; ++i) {
                const float weight = Weight(i, j, x, y, f.rx, f.ry, f.scale);
                // Masking wraps negative indices too, which is why the sizes must be powers of
                // two: with width 8, column -1 becomes 7 and column 9 becomes 1. A footprint wider
                // than the grid reaches a cell several times, and the contributions add up.
                const uint32_t cell = (uint32_t(j) & maskY) * width + (uint32_t(i) & maskX);
                flux1[cell] += amount1 * weight;
                flux2[cell] += amount2 * weight;
            }
        return;
    }
    if (width < 2 || height < 2 ||
        !FootprintRange(x, f.rx, 0.0f, float(width - 1), i0, i1) ||
        !FootprintRange(y, f.ry, 0.0f, float(height - 1), j0, j1))
        return;
    for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i) {
            const float weight = Weight(i, j, x, y, f.rx, f.ry, f.scale);
            const uint32_t cell = uint32_t(j) * width + uint32_t(i);
            flux1[cell] += amount1 * weight;
            flux2[cell] += amount2 * weight;
        }
}

VisWaterSubSteps VisWaterField::SubSteps(float frameTime) const {
    const float fastest = speedX > speedY ? speedX : speedY;
    // The extra step keeps tau · fastest below one cell. At 0.033 s and 100 cells per second, 3.3
    // rounds up to 4, plus 1 gives 5 sub-steps of 0.0066 s, or 0.66 cells each.
    float n = std::ceil(frameTime / (1.0f / fastest)) + 1.0f;
    if (!(n >= 1.0f))
        n = 1.0f;   // no speed (or none that makes sense): one sub-step
    VisWaterSubSteps steps;
    // The length comes from the uncapped n, so the cap costs simulated time and not step size: at
    // 300 cells per second n is 11, and 8 steps of 0.003 s cover only 0.024 s.
    steps.tau = Finite(n) ? frameTime / n : 0.0f;
    steps.count = n >= float(kVisWaterMaxSubSteps) ? kVisWaterMaxSubSteps : uint32_t(n);
    return steps;
}

void VisWaterField::Step(float dt, float speedFactor) {
    if (dt == 0.0f || !HasPlanes())
        return;
    float frameTime = kVisWaterFrameTime * speedFactor;
    // Written as a negation so that NaN also ends up as 0. A zero frame still runs one sub-step,
    // with tau 0.
    if (!(frameTime > 0.0f) || !Finite(frameTime))
        frameTime = 0.0f;
    const VisWaterSubSteps steps = SubSteps(frameTime);
    const float tau = steps.tau;
    const float I = std::exp2(-tau / halfLife1);
    const float J = std::exp2(-tau / halfLife2);
    float decay = 1.0f - I;
    // This equals I - J. With I = 0.9 and J = 0.6, decay is 0.1 and smoothing 0.3: level water
    // keeps 0.9 of its height per sub-step, while a lone raised cell keeps 1 - 0.1 - 0.3 = 0.6,
    // before any flux.
    float smoothing = (1.0f - J) - (1.0f - I);
    const float Mx = std::sqrt(0.5f * ((tau * speedX) * (tau * speedX)));
    const float My = std::sqrt(0.5f * ((tau * speedY) * (tau * speedY)));
    // sum + diff is My and sum - diff is Mx, which turns the two diagonal height differences into
    // separate row and column slopes. With equal speeds diff is 0 and each flux follows a single
    // diagonal.
    float diff = (My - Mx) / 2.0f;
    float sum = (My + Mx) / 2.0f;
    float couple = std::sqrt(My * Mx);
    if (!Finite(decay) || !Finite(smoothing) || !Finite(diff) || !Finite(sum) || !Finite(couple)) {
        // Speeds or half-lives that make no step (a zero-sized tank): the field stands still.
        decay = smoothing = diff = sum = couple = 0.0f;
    }
    for (uint32_t s = 0; s < steps.count; ++s)
        SubStep(couple, diff, sum, decay, smoothing);
}

void VisWaterField::SubStep(float couple, float diff, float sum, float decay, float smoothing) {
    float* h = heights.Data();
    float* f1 = flux1.Data();
    float* f2 = flux2.Data();
    float* s = scratch.Data();
    const uint32_t w = width;
    // Heights are updated in place, so decay and smoothing read this copy; otherwise a cell would
    // mix old neighbours with ones already stepped.
    std::memcpy(s, h, planeBytes);
    const float quarter = smoothing / 4.0f;
    if (periodic) {
        // The wrap is taken out of the inner loops (only the last column wraps) so they run on
        // vectors; every cell sees the same operations in the same order.
        const uint32_t mx = width - 1, my = height - 1;
        for (uint32_t j = 0; j < height; ++j) {
            const float* __restrict row = h + size_t(j) * w;
            const float* __restrict next = h + size_t((j + 1) & my) * w;
            float* __restrict c1 = f1 + size_t(j) * w;
            float* __restrict c2 = f2 + size_t(j) * w;
            const auto corner = [&](uint32_t i, uint32_t in) {
                const float a = next[in] - row[i];
                const float b = next[i] - row[in];
                c1[i] += diff * a + sum * b;
                c2[i] += diff * b + sum * a;
            };
            for (uint32_t i = 0; i < mx; ++i)
                corner(i, i + 1);
            corner(mx, 0);
        }
        // Starts only after every flux is updated, since row 0 already reads the fluxes of the
        // last row.
        for (uint32_t j = 0; j < height; ++j) {
            const uint32_t jp = (j + my) & my, jn = (j + 1) & my;
            float* __restrict hc = h + size_t(j) * w;
            const float* __restrict sc = s + size_t(j) * w;
            const float* __restrict sp = s + size_t(jp) * w;
            const float* __restrict sn = s + size_t(jn) * w;
            const float* __restrict f1c = f1 + size_t(j) * w;
            const float* __restrict f1p = f1 + size_t(jp) * w;
            const float* __restrict f2c = f2 + size_t(j) * w;
            const float* __restrict f2p = f2 + size_t(jp) * w;
            const auto cell = [&](uint32_t i, uint32_t ip, uint32_t in) {
                // Each flux value is added to one cell and subtracted from the cell diagonally
                // opposite its corner, so on the wrapped grid this term moves height around
                // without changing the total.
                hc[i] = hc[i] + couple * (f1c[ip] - f1p[i] + f2c[i] - f2p[ip]) - decay * sc[i] +
                        quarter * (sc[ip] + sc[in] + sp[i] + sn[i] - 4.0f * sc[i]);
            };
            // With one column every neighbour is the cell itself, and the general path would read
            // index 1, past the row.
            if (mx == 0) {
                cell(0, 0, 0);
                continue;
            }
            cell(0, mx, 1);
            for (uint32_t i = 1; i < mx; ++i)
                cell(i, i - 1, i + 1);
            cell(mx, mx - 1, 0);
        }
        return;
    }
    // Only corners between inner cells are updated: width 8 gives corners 1 to 5, joining cells 1
    // to 6. The height pass still reads the outer corners, which AddFluxImpulse can fill. The test
    // also keeps the unsigned size - 3 from wrapping.
    if (height > 3 && width > 3) {
        for (uint32_t j = 1; j <= height - 3; ++j)
            for (uint32_t i = 1; i <= width - 3; ++i) {
                const float a = h[(j + 1) * w + i + 1] - h[j * w + i];
                const float b = h[(j + 1) * w + i] - h[j * w + i + 1];
                f1[j * w + i] += diff * a + sum * b;
                f2[j * w + i] += diff * b + sum * a;
            }
    }
    if (height <= 2 || width <= 2)
        return;   // no inner cells, and the edge copies would read outside the grid
    for (uint32_t j = 1; j <= height - 2; ++j) {
        for (uint32_t i = 1; i <= width - 2; ++i) {
            const uint32_t c = j * w + i;
            h[c] = h[c] + couple * (f1[c - 1] - f1[c - w] + f2[c] - f2[c - w - 1]) - decay * s[c] +
                   quarter * (s[c - 1] + s[c + 1] + s[c - w] + s[c + w] - 4.0f * s[c]);
        }
        h[j * w] = h[j * w + 1];
        h[j * w + w - 1] = h[j * w + w - 2];
    }
    // Must follow the column copies above: h[0] takes h[w], which by then holds the inner cell h[w
    // + 1].
    for (uint32_t i = 0; i < width; ++i) {
        h[i] = h[w + i];
        h[(height - 1) * w + i] = h[(height - 2) * w + i];
    }
}

void VisWaterField::Release() {
    heights.Clear();
    flux1.Clear();
    flux2.Clear();
    scratch.Clear();
    // Zero sizes make AddImpulse return early, while Step and AddFluxImpulse stop at the empty
    // height plane.
    width = height = planeBytes = 0;
}
