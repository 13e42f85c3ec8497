// VisWaterField: a small two-dimensional wave simulation on float cells (heights, two diagonal
// flux planes, decay and smoothing) with Gaussian impulses, wrapped or clamped at the edges.
#pragma once
#include <cstdint>

#include "core/Array.h"

// The field steps at most this many sub-steps a frame; a field that needs more runs slower than
// the game clock.
constexpr uint32_t kVisWaterMaxSubSteps = 8;
// Game time of one frame at game speed 1, in seconds.
constexpr float kVisWaterFrameTime = 0.033f;

// The sub-steps of one frame: their count (capped) and length.
struct VisWaterSubSteps {
    uint32_t count;
    float tau;
};

// Cells are row-major: cell (column i, row j) is element j * width + i of every plane. The flux
// value at (j, i) belongs to the corner between cells (j, i), (j, i + 1), (j + 1, i), (j + 1, i + 1).
class VisWaterField {
public:
    // No cells, no planes, not periodic.
    VisWaterField() = default;

    // Stores the sizes, speeds (cells per second) and half-lives (seconds); sizes the four planes
    // and zeroes the height and flux planes (the scratch plane keeps whatever it held). A periodic
    // field needs power-of-two sizes. Sizes whose planes would not fit 32-bit byte counts give an
    // empty field.
    void Init(uint32_t width, uint32_t height, float speedX, float speedY, float halfLife1, float halfLife2,
              bool periodic);
    // Adds a Gaussian bump of that radius (cells) and amount to the heights at (x, y) in cells; the
    // edge cells are never written. Nothing when the centre, radius or amount is not finite.
    void AddImpulse(float x, float y, float radius, float amount);
    // Adds the same Gaussian, scaled by amount1 and amount2, to the two flux planes; a periodic field
    // wraps the footprint, a clamped one writes corners 0 .. size - 2 only. Nothing when the
    // centre, radius or either amount is not finite.
    void AddFluxImpulse(float x, float y, float radius, float amount1, float amount2);
    // One frame: nothing when dt is 0; otherwise dt plays no further part and the frame lasts
    // 0.033 x speedFactor game seconds (speedFactor: 0 while paused, else min(4, game speed)).
    void Step(float dt, float speedFactor);
    // Frees the planes; the field has no cells afterwards.
    void Release();

    // The sub-steps a frame of that length takes on this field.
    VisWaterSubSteps SubSteps(float frameTime) const;

    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    bool Periodic() const { return periodic; }
    bool HasPlanes() const { return !heights.IsEmpty(); }
    // Cell (column i, row j) of the height plane; i < width, j < height.
    float& At(uint32_t i, uint32_t j) { return heights[j * width + i]; }
    float At(uint32_t i, uint32_t j) const { return heights[j * width + i]; }

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planeBytes = 0;
    float speedX = 0.0f;
    float speedY = 0.0f;
    float halfLife1 = 0.0f;
    float halfLife2 = 0.0f;
    Array<float> heights;
    Array<float> flux1;
    Array<float> flux2;
    Array<float> scratch;
    bool periodic = false;

private:
    // Footprint of a Gaussian: radii and scale; false when it is not finite.
    struct Footprint {
        float rx, ry, scale;
    };
    bool MakeFootprint(float radius, Footprint& out) const;
    void SubStep(float couple, float diff, float sum, float decay, float smoothing);
};
