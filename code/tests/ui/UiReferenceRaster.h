// UiReferenceRaster: the tests' own rasteriser of window-space rectangles, lines and points with
// exact attribute interpolation and bilinear texture sampling, and which pixels it is sure of.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// An RGBA8 texture the reference samples: rows from the first (t = 0) on, clamped to its edges or
// repeated.
struct UiReferenceTexture {
    int width = 0, height = 0;
    bool clamp = true;
    std::vector<uint8_t> texels;   // width x height x 4

    // Bilinear sample at (s, t), channels in [0, 1]. False when it lies within a texel of an edge:
    // there the result also depends on the level the driver picks at one texel a pixel (the edge
    // is repeated or clamped in the smaller levels) and on rounding across the edge.
    bool Sample(float s, float t, float out[4]) const {
        const double x = double(s) * width - 0.5, y = double(t) * height - 0.5;
        const double fx = std::floor(x), fy = std::floor(y);
        const double ax = x - fx, ay = y - fy;
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    int tx = int(fx) + i, ty = int(fy) + j;
                    if (clamp) {
                        tx = std::min(std::max(tx, 0), width - 1);
                        ty = std::min(std::max(ty, 0), height - 1);
                    } else {
                        tx = ((tx % width) + width) % width;
                        ty = ((ty % height) + height) % height;
                    }
                    const double w = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    sum += w * texels[size_t(4 * (ty * width + tx) + c)] / 255.0;
                }
            out[c] = float(sum);
        }
        return x >= 0.5 && y >= 0.5 && x <= width - 1.5 && y <= height - 1.5;
    }
};

// The frame the reference draws into (window pixels, bottom-left origin). Each pixel is known (the reference is sure what covers it)
// or unsure (within `margin` pixels of an edge, a line's side or its ends, where rasterisation rules
// may differ); comparisons look at known pixels only.
class UiReferenceRaster {
public:
    UiReferenceRaster(int width, int height, float margin = 0.25f)
        : width(width), height(height), margin(margin), colour(size_t(width * height * 4), 0.0f),
          unsure(size_t(width * height), false) {
        for (size_t i = 3; i < colour.size(); i += 4)
            colour[i] = 1.0f;
    }

    // Fills the rectangle x0 < x1, y0 < y1: colour from bottom (y0) to top (y1), texture coordinates
    // from (s0, t0) at (x0, y0) to (s1, t1) at (x1, y1), both interpolated exactly at pixel centres;
    // blend 0 replaces, 1 mixes by the source alpha.
    void Rect(float x0, float y0, float x1, float y1, const float bottom[4], const float top[4], float s0, float t0,
              float s1, float t1, const UiReferenceTexture* texture, int blend) {
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) {
                const double x = px + 0.5, y = py + 0.5;
                const double inside = std::min(std::min(x - x0, x1 - x), std::min(y - y0, y1 - y));
                if (std::fabs(inside) < margin) {
                    unsure[size_t(py * width + px)] = true;
                    continue;
                }
                if (inside < 0)
                    continue;
                const double fx = (x - x0) / (double(x1) - x0), fy = (y - y0) / (double(y1) - y0);
                float rgba[4];
                for (int k = 0; k < 4; ++k)
                    rgba[k] = float(bottom[k] + (double(top[k]) - bottom[k]) * fy);
                if (texture) {
                    float texel[4];
                    if (!texture->Sample(float(s0 + (double(s1) - s0) * fx), float(t0 + (double(t1) - t0) * fy),
                                         texel)) {
                        unsure[size_t(py * width + px)] = true;
                        continue;
                    }
                    for (int k = 0; k < 4; ++k)
                        rgba[k] *= texel[k];
                }
                Put(px, py, rgba, blend);
            }
    }

    // A one-pixel line: pixels whose centre lies on the line's major-axis span, away from both
    // ends, within half a pixel of it across; its sides and ends are unsure.
    void Line(float x0, float y0, float x1, float y1, const float rgba[4], int blend) {
        const bool xMajor = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
        const double a0 = xMajor ? x0 : y0, a1 = xMajor ? x1 : y1;
        const double b0 = xMajor ? y0 : x0, b1 = xMajor ? y1 : x1;
        const double lo = std::min(a0, a1), hi = std::max(a0, a1);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) {
                const double a = (xMajor ? px : py) + 0.5, b = (xMajor ? py : px) + 0.5;
                if (a < lo - 0.5 - margin || a > hi + 0.5 + margin)
                    continue;
                const double across = std::fabs(b - (b0 + (b1 - b0) * (a - a0) / (a1 - a0)));
                if (across > 0.5 + margin)
                    continue;
                if (a < lo + 0.5 + margin || a > hi - 0.5 - margin || across > 0.5 - margin) {
                    unsure[size_t(py * width + px)] = true;
                    continue;
                }
                Put(px, py, rgba, blend);
            }
    }

    // A one-pixel point: the pixel holding it, unsure when it lies near that pixel's edge.
    void Point(float x, float y, const float rgba[4], int blend) {
        const int px = int(std::floor(x)), py = int(std::floor(y));
        if (px < 0 || py < 0 || px >= width || py >= height)
            return;
        const double fx = x - px, fy = y - py;
        if (fx < margin || fx > 1 - margin || fy < margin || fy > 1 - margin) {
            unsure[size_t(py * width + px)] = true;
            return;
        }
        Put(px, py, rgba, blend);
    }

    bool Unsure(int x, int y) const { return unsure[size_t(y * width + x)]; }
    // The channel (0 red .. 3 alpha) in [0, 255].
    float Channel(int x, int y, int c) const { return colour[size_t(4 * (y * width + x) + c)] * 255.0f; }

private:
    void Put(int px, int py, const float rgba[4], int blend) {
        float* d = &colour[size_t(4 * (py * width + px))];
        for (int k = 0; k < 4; ++k) {
            const float s = std::min(std::max(rgba[k], 0.0f), 1.0f);
            d[k] = blend == 0 ? s : s * rgba[3] + d[k] * (1.0f - rgba[3]);
        }
    }

    int width, height;
    float margin;
    std::vector<float> colour;
    std::vector<bool> unsure;
};
