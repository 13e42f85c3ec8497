// The constants block the render-scene GL tests hand their draws: the renderer's layout, filled
// with a plain lit, orthographic setting that each test adjusts.
#pragma once
#include <cstdint>
#include <cstring>

#include "graphics/GrDevice.h"
#include "scene/render/DrRenderQueue.h"

// The default pass raster word (counter-clockwise fronts), identity view and projection, ambient
// 0.25 and a light of 0.5 along +z. Words 14-25 are the view rows (the third is the depth plane),
// 26-41 the column-major projection.
struct LitPassConstants {
    float words[54] = {};
    LitPassConstants() {
        const uint32_t raster = uint32_t(kRaster_Default);
        std::memcpy(&words[0], &raster, 4);
        words[14] = words[19] = words[24] = 1;
        words[26] = words[31] = words[36] = words[41] = 1;
        words[11] = words[12] = words[13] = 0.25f;   // ambient
        words[42] = words[43] = words[44] = 0.5f;    // light
        words[50] = 1;                                // towards the light: +z
    }
    // An orthographic projection scaling x, y and z (z mirrored, as the view looks down -z).
    void Scale(float x, float y, float z) {
        words[26] = x;
        words[31] = y;
        words[36] = -z;
    }
    // Opens the block in the queue's current pass; later draws use it.
    void Append(DrRenderQueue& queue) const { std::memcpy(queue.AllocConstants(sizeof words), words, sizeof words); }
};
