// A fixture for game actors and tank worlds: a recording device current on the thread, a temporary
// host folder of box models as the thread's file system, the game-state databases linked, a ground
// database, and readers of a tank's particles.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../support/LogCapture.h"
#include "../support/RecordingDevice.h"
#include "../support/ScratchFolder.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "graphics/GrDevice.h"
#include "gamedb/GroundDb.h"
#include "vis/GameActor.h"
#include "vis/VisTank.h"

namespace vistest {

// An OBJ box from lo to hi in the tank's frame (z up); the file is y up, which the reader turns
// back as (x, -z, y).
inline std::string BoxObj(float x0, float y0, float z0, float x1, float y1, float z1) {
    auto v = [](float x, float y, float z) {
        return "v " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(-y) + "\n";
    };
    return v(x0, y0, z0) + v(x1, y0, z0) + v(x1, y1, z0) + v(x0, y1, z0) + v(x0, y0, z1) + v(x1, y0, z1) +
           v(x1, y1, z1) + v(x0, y1, z1) +
           "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";
}

// One living particle as it was spawned.
struct Spawned {
    float size;
    Vec3 position;
    Vec3 velocity;
    int32_t motion;
    int32_t kind;
};

// The living particles of a system in pool order.
inline std::vector<Spawned> LivingParticles(const VisParticleSystem& particles) {
    std::vector<Spawned> living;
    for (const VisParticle& p : particles.Pool())
        if (p.link == kParticleLink_Alive)
            living.push_back(Spawned{p.size, p.position, p.velocity, p.motion, p.kind});
    return living;
}

// Frees every living particle of a system.
inline void FreeAll(VisParticleSystem& particles) {
    for (uint32_t i = 0; i < particles.Pool().Count(); ++i)
        particles.Free(i);
}

class TankWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = new RecordingDevice();
        deviceRef = device;
        ASSERT_TRUE(GrDevice::MakeCurrent(device));
        folder = scratch.Path();
        ASSERT_TRUE(MakeTestFolders(folder + "/models"));
        Put("/models/box.obj", BoxObj(-1, -1, 0, 1, 1, 2));
        Put("/models/wall.obj", BoxObj(-5, 0, 0, 5, 1, 4));        // 10 wide, 1 deep, 4 high
        Put("/models/floor.obj", BoxObj(-3, -2, -1, 3, 2, 0));     // 6 x 4, 1 thick below 0
        Put("/models/flat.obj", BoxObj(-5, 0, 0, 5, 0, 4));        // no depth
        fs = SharedRef(new FsHostTree(String(folder.c_str())));
        SetCurrentFsSystem(fs.As<FsSystem>());
        ground = SharedRef(new DbResource(String("/ground.json")));
        g_groundDb.resource = ground;
    }
    void TearDown() override {
        g_groundDb.Reset();
        ground.Reset();
        SetCurrentFsSystem(nullptr);
        fs.Reset();
        while (GrDevice::GetCurrent() == device)
            GrDevice::ReleaseCurrent();
        deviceRef.Reset();
    }
    void Put(const std::string& path, const std::string& text) {
        std::ofstream out(folder + path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void SetGround(const std::string& text) { ground.As<DbResource>()->Document() = JsonOf(text); }

    RecordingDevice* device = nullptr;
    SharedRef deviceRef;
    ScratchFolder scratch{"tankworld"};
    std::string folder;
    SharedRef fs;
    SharedRef ground;
    LinkedGameState state;
};

// A tank world of a record, on this thread, taken over (as the renderer does before showing it).
inline SharedRef NewWorld(const std::string& record, Game* game = nullptr, bool takeOver = true) {
    SharedRef world(new VisTank(JsonOf(record), nullptr, game));
    if (takeOver)
        world.As<VisTank>()->TakeOver();
    return world;
}

// The log lines that begin with prefix.
inline std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            kept.push_back(line);
    return kept;
}

inline std::string Text(const JsonValue& value) {
    String text;
    JsonValue::ToString(&value, text);
    return std::string(text.Data(), text.Length());
}

}  // namespace vistest
