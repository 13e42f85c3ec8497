// Materials and geometry for the render-scene tests: they remember what the queue handed them.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "../support/RecordingDevice.h"
#include "scene/render/DrMaterial.h"
#include "scene/render/DrRenderQueue.h"

// A material that optionally sets a blend word on a change and answers `accept`.
class TestMaterial : public DrMaterial {
public:
    explicit TestMaterial(uint32_t blendWord = 0, bool accepts = true) : blend(blendWord), accept(accepts) {
        SetRefCount(int32_t(0x80000001u));   // lives on the test's stack
    }
    bool Bind(GrDevice* device, const DrDrawInfo* info) override {
        binds.push_back(*info);
        if (blend && info->materialChanged)
            device->SetBlendState(blend);
        return accept;
    }
    uint32_t blend;
    bool accept;
    std::vector<DrDrawInfo> binds;
};

// A geometry that draws `id` vertices as points and releases the command's second stream as the
// scene's geometry does.
class TestGeometry : public DrGeometry {
public:
    explicit TestGeometry(uint32_t vertices = 3, bool ownsStream = false) : id(vertices), stream(ownsStream) {
        SetRefCount(int32_t(0x80000001u));
    }
    void Draw(GrDevice* device, DrRenderCommand* command) override {
        drawn.push_back(command);
        if (stream) {
            DrMeshCommand* mesh = reinterpret_cast<DrMeshCommand*>(command);
            if (mesh->streamBuffer)
                reinterpret_cast<SharedObj*>(mesh->streamBuffer)->Release();
            if (mesh->streamLayout)
                reinterpret_cast<SharedObj*>(mesh->streamLayout)->Release();
            mesh->streamBuffer = nullptr;
            mesh->streamLayout = nullptr;
        }
        device->DrawArrays(0xA001, 0, id);
    }
    uint32_t id;
    bool stream;
    std::vector<DrRenderCommand*> drawn;
};

// A recording device current on the test's thread.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = new RecordingDevice();
        ref = device;
        ASSERT_TRUE(GrDevice::MakeCurrent(device));
    }
    void TearDown() override {
        while (GrDevice::GetCurrent() == device)
            GrDevice::ReleaseCurrent();
        ref.Reset();
    }
    // The vertex counts of the draws in the log, in order (TestGeometry draws its id).
    std::vector<uint32_t> DrawnIds() const {
        std::vector<uint32_t> ids;
        for (const RecordedCall* call : device->CallsOf(RecordedCall::kDrawArrays))
            ids.push_back(call->args[2]);
        return ids;
    }

    RecordingDevice* device = nullptr;
    SharedRef ref;
};
