// VisRenderer's water: the idle screen's drops, phase and field, and the tank's surface field.
#include <cmath>

#include "vis/VisRenderer.h"

uint32_t g_visIdleDropState = 1;

double VisNextIdleDrop() {
    g_visIdleDropState *= 0xEA8965F5u;
    return double(g_visIdleDropState) / 4294967296.0;
}

void VisRenderer::InitIdleWater() {
    idleWater.Init(512, 512, 4.0f, 64.0f / 9.0f, 8.0f, 8.0f, true);
}

void VisRenderer::InitSurfaceWater(GameTankView* tank) {
    const float width = tank->Width(), depth = tank->Depth();
    surfaceWater.Init(128, 64, 128.0f / width * 20.0f, 64.0f / depth * 20.0f, 8.0f, width / 128.0f, false);
}

void VisRenderer::StepWater(float dt) {
    const float speedFactor = VisGameSpeedFactor(game);
    if (!TankOnScreen()) {
        // Raindrops: a Poisson count of rate 16 per second, at most 8 a frame.
        const double a = std::exp(-16.0 * double(dt));
        double product = 1.0;
        uint32_t n = 0;
        while (product >= a && n <= 8) {
            ++n;
            product *= VisNextIdleDrop();
        }
        const uint32_t drops = n > 0 ? n - 1 : 0;   // a step that is negative or not a number drops nothing
        for (uint32_t d = 0; d < drops; ++d) {
            const double s1 = VisNextIdleDrop();
            const double s2 = VisNextIdleDrop();
            const double s3 = VisNextIdleDrop();
            const double s4 = VisNextIdleDrop();
            const double s5 = VisNextIdleDrop();
            idleWater.AddFluxImpulse(float(s5 * 512.0), float(s4 * 512.0), float(s1 * 124.0 + 4.0), float(s3 - 0.5),
                                     float(s2 - 0.5));
        }
        idleWater.Step(dt, speedFactor);
        idlePhase -= dt / 16.0f;
        if (idlePhase < 1.0f)
            idlePhase += 1.0f;
    }
    surfaceWater.Step(dt, speedFactor);
}
