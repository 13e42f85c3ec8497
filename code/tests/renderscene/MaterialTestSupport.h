// Shared by the material tests: a recording device with the engine's effects and a folder for
// texture files, images the tests write, records, and commands bound by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "../core/FsTestSupport.h"
#include "RenderTestObjects.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTextureResource.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/render/DrBasicMaterial.h"

// Writes a 4 x 4 native image of the layout and type, every byte `fill`, to a host file.
inline void WriteImageFile(const std::string& path, uint32_t layout, uint32_t type, uint8_t fill = 0x80) {
    SharedRef image(DtImagedata::Create(kDimension_2D, layout, type, 1, 1, 4, 4, 1));
    DtImagedata* picture = image.As<DtImagedata>();
    std::memset(picture->LevelData(0, 0), fill, picture->LevelByteSize(0));
    SharedRef out(new GrowableMemoryStream());
    picture->Write(out);
    GrowableMemoryStream* bytes = out.As<GrowableMemoryStream>();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes->Bytes().Data()), bytes->Size());
}

// Puts the texture resource of path into a record slot in use.
inline void UseSlot(DtMaterialRecord& record, uint32_t slot, const char* path) {
    record.slots[slot].path = String(path);
    record.slots[slot].texture = GrTextureResource::FindOrCreate(String(path), kResource_Create | kResource_Find);
    record.slots[slot].flags = 1;
}

// The canonical program name of a list on one of the engine's effect files.
inline std::string ProgramName(const char* file, const char* switches) {
    String name(file);
    name += ":";
    name += switches;
    GrProgramResource::CanonicalName(name);
    return fstest::Std(name);
}
inline std::string Std(const SharedRef& resource) {
    return resource ? fstest::Std(resource.As<Resource>()->Name()) : std::string("null");
}

const char* const kEffect140 = "/libkrt/shaders/commonprg-glsl140.ysh";
const char* const kEffect150G = "/libkrt/shaders/commonprg-glsl150-G.ysh";
const char* const kEffect110 = "/libkrt/shaders/commonprg-glsl110.ysh";

// A recording device current on the thread, and a file system with a temporary folder at "/t"
// and the engine's resources at "/libkrt", the folder holding these images:
// rgba.yt, rgb.yt (8-bit), rg.yt (two channels), snorm.yt (signed RGBA), grey.yt (one channel).
class MaterialTest : public RecordingDeviceTest {
protected:
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("t", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        WriteImageFile(folder / "rgba.yt", kLayout_RGBA, kType_Unorm8);
        WriteImageFile(folder / "rgb.yt", kLayout_RGB, kType_Unorm8);
        WriteImageFile(folder / "rg.yt", kLayout_RG, kType_Unorm8);
        WriteImageFile(folder / "snorm.yt", kLayout_RGBA, kType_Snorm8, 0x20);
        WriteImageFile(folder / "grey.yt", kLayout_L, kType_Unorm8);
    }
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        RecordingDeviceTest::TearDown();
    }
    fstest::TempFolder folder;
    SharedRef root;
};

// A mesh command with a matrix and a constants block of 54 words for a material's Bind.
struct BoundCommand {
    BoundCommand() {
        std::memset(&mesh, 0, sizeof mesh);
        std::memset(words, 0, sizeof words);
        mesh.header.bucket = kBucket_Opaque;
        mesh.header.drawParams[0] = Vec4{0, 0, 0, 1};
        mesh.tailMatrix = Mat34::Identity();
    }
    void SetWord(uint32_t i, float v) { words[i] = v; }
    void SetRawWord(uint32_t i, uint32_t bits) { std::memcpy(&words[i], &bits, 4); }
    // The draw info Execute would hand over with these flags and the previous command.
    DrDrawInfo Info(bool materialChanged, bool constantsChanged, const BoundCommand* previous = nullptr) {
        DrDrawInfo info;
        info.command = &mesh.header;
        info.constants = reinterpret_cast<const uint8_t*>(words);
        info.constantsSize = sizeof words;
        info.materialChanged = materialChanged;
        info.constantsChanged = constantsChanged;
        info.previous = previous ? &previous->mesh.header : nullptr;
        return info;
    }

    DrMeshCommand mesh;
    float words[54];
};
