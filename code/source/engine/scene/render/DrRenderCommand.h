// DrRenderCommand: the render queue's command kinds, pass record, sort entry and draw info.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/MathTypes.h"
#include "core/SharedObj.h"

class DrMaterial;
class DrGeometry;
class GrBuffer;
class GrLayout;

// Render buckets, drawn in ascending order.
const uint16_t kBucket_DepthOnly = 0x3000;
const uint16_t kBucket_DepthOnlyLate = 0x3800;
const uint16_t kBucket_Opaque = 0x5000;
const uint16_t kBucket_OpaqueLate = 0x5800;
const uint16_t kBucket_Blended = 0xD000;
const uint16_t kBucket_Interface = 0xF000;
const uint16_t kBucket_None = 0xFFFF;   // left out by Sort, never drawn

// The 64-byte header every command starts with. The first 14 bytes are the sort key; pointers
// take 8 bytes on every build, so the header keeps its size and offsets.
struct DrRenderCommand {
    uint16_t sortTag;          // lowest tie field: a depth, or the index in a state-bucket flush
    uint16_t constantsIndex;   // constants block current at creation
    uint16_t geometryTag;      // low 16 bits of the geometry's address
    uint16_t stateTag;         // low 16 bits of the program resource's or state object's address
    uint16_t orderLow;
    uint16_t orderHigh;
    uint16_t bucket;
    uint16_t reserved;
    union {
        DrMaterial* material;
        uint64_t materialBits;
    };
    union {
        DrGeometry* geometry;
        uint64_t geometryBits;
    };
    Vec4 drawParams[2];
};
static_assert(sizeof(DrRenderCommand) == 64, "the command header is 64 bytes");
static_assert(offsetof(DrRenderCommand, orderLow) == 8 && offsetof(DrRenderCommand, bucket) == 12 &&
              offsetof(DrRenderCommand, material) == 16 && offsetof(DrRenderCommand, geometry) == 24 &&
              offsetof(DrRenderCommand, drawParams) == 32, "header offsets");

// The mesh command (144 bytes in the arena): the header, the world matrix and an optional second
// vertex stream (header first, so a DrRenderCommand* of it is its address). The two references are counted; the geometry's draw or the queue's Reset releases them.
struct DrMeshCommand {
    DrRenderCommand header;
    Mat34 tailMatrix;
    union {
        GrBuffer* streamBuffer;
        uint64_t streamBufferBits;
    };
    union {
        GrLayout* streamLayout;
        uint64_t streamLayoutBits;
    };
    uint32_t streamOffset;
    uint32_t streamStride;
};
static_assert(offsetof(DrMeshCommand, tailMatrix) == 64 && offsetof(DrMeshCommand, streamBuffer) == 112 &&
              offsetof(DrMeshCommand, streamLayout) == 120 && offsetof(DrMeshCommand, streamOffset) == 128 &&
              offsetof(DrMeshCommand, streamStride) == 132 && sizeof(DrMeshCommand) == 136, "mesh command offsets");

// Sizes of the three kinds in the arena; each kind sits at a multiple of its own size.
const uint32_t kCommandSize_Statebucket = 112;
const uint32_t kCommandSize_Mesh = 144;
const uint32_t kCommandSize_Particle = 192;
static_assert(sizeof(DrMeshCommand) <= kCommandSize_Mesh, "mesh commands fit their slot");

// Pass flags.
const uint32_t kPass_Viewport = 1;
const uint32_t kPass_ClearColor = 2;
const uint32_t kPass_ClearDepthStencil = 4;
const uint32_t kPass_CopyToTexture = 8;

struct DrRenderPass {
    uint32_t flags = 0;
    float clearColor[4] = {0, 0, 0, 0};
    float clearDepth = 1.0f;
    uint32_t clearStencil = 0;
    float rect[4] = {0, 0, 0, 0};   // callers that set flag 1 or 8 fill it
    SharedRef texture;         // a GrTexture, target of flag 8
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
};

// Word 0: the command's first 8 bytes; word 1: its bytes 8-13 in bits 0-47 and its arena offset / 16
// in bits 48-63.
struct DrRenderSortEntry {
    uint64_t word0;
    uint64_t word1;
};
static_assert(sizeof(DrRenderSortEntry) == 16, "sort entries are 16 bytes");

// What the queue hands a material's Bind. Words of the constants block past constantsSize read as 0
// (ConstantWord).
struct DrDrawInfo {
    DrRenderCommand* command;
    const uint8_t* constants;
    uint8_t materialChanged;
    uint8_t constantsChanged;
    uint32_t constantsSize;            // bytes of the block
    const DrRenderCommand* previous;   // the command drawn before in this pass, null at its start

    // The float at word index of the constants block, 0 beyond its end.
    float ConstantWord(uint32_t index) const;
};

// The float at word index of a block of size bytes, 0 beyond its end or without a block. Inline:
// a draw's bind reads some fifty words.
inline float DrConstantWord(const uint8_t* block, uint32_t size, uint32_t index) {
    if (!block || index >= size / 4)   // a word that does not lie wholly inside the block
        return 0.0f;
    float value;
    std::memcpy(&value, block + size_t(index) * 4, 4);
    return value;
}

inline float DrDrawInfo::ConstantWord(uint32_t index) const { return DrConstantWord(constants, constantsSize, index); }
