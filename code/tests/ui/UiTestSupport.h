// Shared by the UI canvas and system tests: a recording device current on the thread, the engine's
// resources mounted at "/libkrt", a loaded font, and the canvas's buckets decoded.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/RecordingDevice.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/Resource.h"
#include "graphics/GrDevice.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiMaterial.h"

// One bucket of the canvas as Append left it.
struct UiBucket {
    int32_t layer;
    UiMaterial* state;
    GrLayout* layout;
    uint32_t stride;
    int32_t primitive;
    std::vector<uint8_t> bytes;

    uint32_t Count() const { return stride ? uint32_t(bytes.size() / stride) : 0; }
    UiVertex16 V16(uint32_t i) const {
        UiVertex16 v;
        std::memcpy(&v, bytes.data() + i * 16, 16);
        return v;
    }
    UiVertex32 V32(uint32_t i) const {
        UiVertex32 v;
        std::memcpy(&v, bytes.data() + i * 32, 32);
        return v;
    }
};

// The non-empty buckets of a canvas (in no particular order).
inline std::vector<UiBucket> Buckets(const UiCanvas& canvas) {
    std::vector<UiBucket> out;
    for (auto& node : canvas.buckets.buckets) {
        if (node.value.Count() == 0)
            continue;
        UiBucket b{node.key.key, static_cast<UiMaterial*>(node.key.state), node.key.layout, node.key.stride,
                   node.key.primitive, {}};
        b.bytes.assign(node.value.Data(), node.value.Data() + node.value.Count());
        out.push_back(b);
    }
    return out;
}

// The 16-bit encoding of a float, as the tests expect it.
inline int16_t Snorm(float v) { return UiEncodeSnorm16(v); }

class UiDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = new RecordingDevice();
        deviceRef = device;
        ASSERT_TRUE(GrDevice::MakeCurrent(device));
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        fontRef.Reset();
        SetCurrentFsSystem(nullptr);
        root.Reset();
        while (GrDevice::GetCurrent() == device)
            GrDevice::ReleaseCurrent();
        deviceRef.Reset();
    }
    // The committed MICR font, loaded on the recording device.
    UiFontmap* Font() {
        if (!fontRef) {
            fontRef = UiFontmap::FindOrCreate(String("/libkrt/fonts/micr.png"), kResource_Find | kResource_Create);
            fontRef.As<UiFontmap>()->Load();
        }
        return fontRef.As<UiFontmap>();
    }

    RecordingDevice* device = nullptr;
    SharedRef deviceRef;
    SharedRef root;
    SharedRef fontRef;
};
