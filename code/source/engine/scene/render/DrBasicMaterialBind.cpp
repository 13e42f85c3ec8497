// DrBasicMaterial::Bind: the full path and the depth-only path that make a command's state current.
#include "scene/render/DrBasicMaterial.h"

#include <cmath>
#include <cstring>

#include "graphics/GrDevice.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"

namespace {
// Words of the constants block the renderer fills for its passes.
const uint32_t kWord_Raster = 0;        // two words: the pass's rasterizer state word
const uint32_t kWord_Ambient = 11;      // three words
const uint32_t kWord_View = 14;         // three rows of four
const uint32_t kWord_Projection = 26;   // sixteen, column by column
const uint32_t kWord_Colours = 42;      // four colours of three

const uint64_t kDepthWordBase = 0xFFFF001C01C4ull;

uint32_t RawWord(const DrDrawInfo* info, uint32_t index) {
    float value = info->ConstantWord(index);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint64_t PassRasterWord(const DrDrawInfo* info) {
    return uint64_t(RawWord(info, kWord_Raster)) | uint64_t(RawWord(info, kWord_Raster + 1)) << 32;
}

// Projection x view, column-major; the view's three stored rows are completed by (0, 0, 0, 1).
void ProjectionView(const DrDrawInfo* info, float out[16]) {
    float view[4][4];   // [row][column]
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            view[r][c] = info->ConstantWord(kWord_View + 4 * r + c);
    view[3][0] = view[3][1] = view[3][2] = 0;
    view[3][3] = 1;
    float projection[16];
    for (uint32_t i = 0; i < 16; ++i)
        projection[i] = info->ConstantWord(kWord_Projection + i);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t r = 0; r < 4; ++r) {
            float sum = 0;
            for (uint32_t k = 0; k < 4; ++k)
                sum += projection[4 * k + r] * view[k][c];
            out[4 * c + r] = sum;
        }
}

// The instance matrix as a 4x4: the three columns with w 0, the translation with w 1.
void InstanceMatrix(const Mat34& m, float out[16]) {
    for (uint32_t c = 0; c < 3; ++c) {
        out[4 * c + 0] = m.linear.m[3 * c + 0];
        out[4 * c + 1] = m.linear.m[3 * c + 1];
        out[4 * c + 2] = m.linear.m[3 * c + 2];
        out[4 * c + 3] = 0;
    }
    out[12] = m.translation.x;
    out[13] = m.translation.y;
    out[14] = m.translation.z;
    out[15] = 1;
}

const Mat34& TailMatrix(const DrRenderCommand* command) {
    return reinterpret_cast<const DrMeshCommand*>(command)->tailMatrix;
}

// The instance's scale along z: the length of its third column.
float ZScale(const Mat34& m) {
    Vec3 column = m.linear.Column(2);
    return std::sqrt(Vec3::Dot(column, column));
}

// The four "matdata" vectors; the emissive w carries the instance's z scale.
void UploadMatdata(const DrBasicMaterial& material, GrDevice* device, float zScale) {
    Vec4 data[4] = {material.diffuse, material.specular, material.emissive, material.auxColor};
    data[2].w *= zScale;
    device->SetUniformVec4Array(material.programParams[kParam_Matdata], 4, &data[0].x);
}

void SetSampleCoverage(GrDevice* device, const DrRenderCommand* command) {
    device->coverage = command->drawParams[0].w;
}
}  // namespace

bool DrBasicMaterial::Bind(GrDevice* device, const DrDrawInfo* info) {
    if (((uint32_t(info->command->bucket) - kBucket_DepthOnly) & 0xF7FF) == 0)
        BindDepth(device, info);
    else
        BindFull(device, info);
    return true;
}

void DrBasicMaterial::BindFull(GrDevice* device, const DrDrawInfo* info) {
    const DrRenderCommand* command = info->command;
    const Mat34& tail = TailMatrix(command);
    float zScale = ZScale(tail);
    float det = Mat3::Determinant(tail.linear);
    bool mirrored = det < 0;
    if (info->materialChanged) {
        GrProgramResource* resource = program.As<GrProgramResource>();
        if (resource && resource->State() == kState_LoadSuccess)
            GrProgramResource::Bind(resource, *device);
        UploadMatdata(*this, device, zScale);
        const SharedRef* maps[4] = {&diffuseMap, &specularMap, &normalMap, &bumpMap};
        const int32_t mapParams[4] = {programParams[kParam_MapKd], programParams[kParam_MapKs],
                                      programParams[kParam_MapNormal], programParams[kParam_MapBump]};
        uint32_t unit = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (GrTexture* texture = LoadedTexture(*maps[i])) {
                device->SetTexture(unit, texture);
                device->SetUniformInt(mapParams[i], int32_t(unit));
                unit++;
            }
        }
        device->SetBlendState(BlendWord(blendMode) | ((flags & kMatFlag_AlphaTest) ? 0x40000000u : 0));
        device->SetDepthState(kDepthWordBase | ((flags >> 1) & 3));
    }

    // The same material again: a mirrored instance after an unmirrored one (or the reverse) needs
    // the other culling, an instance of another height the other emissive w. The material keeps
    // no record of its last command (several queues bind it); the previous command tells.
    bool cullingDiffers = false;
    if (!info->materialChanged && info->previous) {
        const Mat34& before = TailMatrix(info->previous);
        cullingDiffers = (Mat3::Determinant(before.linear) < 0) != mirrored;
        if (ZScale(before) != zScale)
            UploadMatdata(*this, device, zScale);
    }

    if (info->materialChanged || info->constantsChanged || cullingDiffers) {
        uint32_t culling = (flags & kMatFlag_TwoSided) ? 0x40 : mirrored ? 0x42 : 0x44;
        uint64_t pass = PassRasterWord(info);
        uint64_t low = ((uint64_t(pass & 0xFFFF) | (flags & kMatFlag_Wireframe)) & 0xFFF9) | culling;
        device->SetRasterState((pass & ~uint64_t(0xFFFF)) | low);
    }
    if (info->materialChanged || info->constantsChanged) {
        float env[5][4];
        for (uint32_t i = 0; i < 3; ++i) {
            env[0][i] = info->ConstantWord(kWord_Ambient + i);
            for (uint32_t k = 0; k < 4; ++k)
                env[k + 1][i] = info->ConstantWord(kWord_Colours + 3 * k + i);
        }
        env[0][3] = 1;
        env[1][3] = 1;
        env[2][3] = 1;
        env[3][3] = 0;
        env[4][3] = 1;
        device->SetUniformVec4Array(programParams[kParam_Envdata], 5, &env[0][0]);
    }

    float transforms[3][16];
    ProjectionView(info, transforms[0]);
    InstanceMatrix(tail, transforms[1]);
    Mat3 inverse = Mat3::Inverse(tail.linear);
    float sign = (flags & kMatFlag_TwoSided) && mirrored ? -1.0f : 1.0f;
    std::memset(transforms[2], 0, sizeof transforms[2]);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 3; ++r)
            transforms[2][4 * c + r] = sign * inverse.m[3 * c + r];
    device->SetUniformMat4Array(programParams[kParam_Transforms], 3, &transforms[0][0]);
    SetSampleCoverage(device, command);
}

void DrBasicMaterial::BindDepth(GrDevice* device, const DrDrawInfo* info) {
    const DrRenderCommand* command = info->command;
    if (info->materialChanged) {
        GrProgramResource* resource = depthProgram.As<GrProgramResource>();
        if (resource && resource->State() == kState_LoadSuccess)
            GrProgramResource::Bind(resource, *device);
        if (command->bucket == kBucket_DepthOnlyLate) {
            if (GrTexture* texture = LoadedTexture(diffuseMap)) {
                device->SetUniformInt(depthProgramParams[1], 0);
                device->SetTexture(0, texture);
            }
        }
        device->SetBlendState(0x220110u | ((flags & kMatFlag_AlphaTest) << 24));
        device->SetDepthState(kDepthWordBase | ((flags >> 1) & 3));
    }
    if (info->materialChanged || info->constantsChanged) {
        uint64_t pass = PassRasterWord(info);
        uint64_t low = (pass & 0xFFF8) | (flags & kMatFlag_Wireframe) | 0x40 | ((flags & kMatFlag_TwoSided) ? 0 : 4);
        device->SetRasterState((pass & ~uint64_t(0xFFFF)) | low);
    }
    // The same order as the full path's first two, so one program serves both paths.
    float transforms[2][16];
    ProjectionView(info, transforms[0]);
    InstanceMatrix(TailMatrix(command), transforms[1]);
    device->SetUniformMat4Array(depthProgramParams[0], 2, &transforms[0][0]);
    SetSampleCoverage(device, command);
}
