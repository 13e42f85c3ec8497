// DrPassConstants: the 480-byte camera-and-lighting constants block a pass opens in the render
// queue; every draw queued after it reads it (materials by word index, see the word notes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/MathTypes.h"

class DrRenderQueue;

// Header flag bits (the low 16 bits of the header are the pass's rasterizer state).
const uint64_t kPassHeader_Initial = 12;              // culling mode 2, counter-clockwise fronts
const uint64_t kPassHeader_CounterClockwise = 1u << 3;   // cleared for mirrored pass cameras

// Fields in the order materials read them; float word offsets in the comments.
struct DrPassConstants {
    uint64_t header;          // words 0-1: rasterizer state word; bits 1-2 culling, bit 3 front faces
    Mat34 camera;             // words 2-13: right, up, forward axes and the eye (words 11-13)
    float view[3][4];         // words 14-25: row-major 3x4 view; row 2 is the depth plane
    float projection[16];     // words 26-41: column-major 4x4
    Vec3 ambientA;            // words 42-44
    Vec3 ambientB;            // words 45-47
    Vec3 lightPosition;       // words 48-50
    Vec3 lightColor;          // words 51-53
    float zero;               // word 54: always 0
    float unwritten[48];      // words 55-102: no pass writes them
    uint8_t flag;             // word 103, first byte: always 0
    Vec4 absorption;          // words 104-107: water absorption red, green, blue per unit, then 1
    Vec4 waterExtra;          // words 108-111: (0, 0, 0, 4) in the tank's passes
    float tail[8];            // words 112-119: all 0
};
static_assert(sizeof(DrPassConstants) == 480, "the pass constants block is 480 bytes");
static_assert(offsetof(DrPassConstants, camera) == 8 && offsetof(DrPassConstants, view) == 56 &&
                  offsetof(DrPassConstants, projection) == 104 && offsetof(DrPassConstants, ambientA) == 168 &&
                  offsetof(DrPassConstants, zero) == 216 && offsetof(DrPassConstants, flag) == 412 &&
                  offsetof(DrPassConstants, absorption) == 416 && offsetof(DrPassConstants, tail) == 448,
              "pass constants word offsets");

// Opens a new pass constants block in the queue (at the arena length rounded up to 480 bytes) and
// returns it with its header set to 12 and every other byte as the arena left it; draws queued
// afterwards use it. Null when the queue has no open frame or no room for another block.
DrPassConstants* AllocPassConstants(DrRenderQueue& queue);

// The view matrix of a camera: the rows of the inverse of its 3x3 block, each completed by
// -(row . eye). A singular block gives non-finite rows (callers keep cameras invertible).
void ViewMatrixFromCamera(const Mat34& camera, float view[3][4]);
