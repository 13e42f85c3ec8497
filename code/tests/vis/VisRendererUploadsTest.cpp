// The renderer's uploads: halving and merging voxel volumes, the grids and textures made at
// start-up, the grids' transform at attach, the voxel, surface-wave and idle water textures on a
// real device (offscreen driver), the setting that switches voxel shadows, and the idle screen's
// picture against its golden image.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "../support/ScratchFolder.h"
#include "../ui/GoldenImage.h"
#include "VisPassTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "game/Game.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

// Each case runs HalveVoxelVolume in place on a copy of its input. The function takes the extents
// by reference, writes the smaller volume to the front of the same buffer and returns its byte
// count, or 0 when every axis is already 1. Means are per byte channel and truncated: 255 and 0
// give 127, not 128.
TEST(VisVoxelVolume, HalvingAveragesWhatEachVoxelCovers) {
    struct Case {
        const char* name;
        uint32_t w, h, d, bytesPerVoxel;
        std::vector<uint8_t> in;
        uint32_t nw, nh, nd;
        // An empty list also selects the unchanged branch in the loop, so a case that does shrink
        // must list its bytes.
        std::vector<uint8_t> out;   // empty: nothing changes (result 0)
    } cases[] = {
        {"2 x 1 x 1 to one mean", 2, 1, 1, 3, {10, 20, 255, 11, 21, 0}, 1, 1, 1, {10, 20, 127}},
        {"1 x 1 x 1 stays", 1, 1, 1, 3, {1, 2, 3}, 1, 1, 1, {}},
        {"3 x 1 x 1: the third voxel drops", 3, 1, 1, 1, {4, 7, 200}, 1, 1, 1, {5}},
        {"1 x 2 x 1 along the height", 1, 2, 1, 1, {9, 2}, 1, 1, 1, {5}},
        {"1 x 1 x 2 along the depth", 1, 1, 2, 1, {255, 254}, 1, 1, 1, {254}},
        {"4 x 2 x 1: four voxels each", 4, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 1, {3, 5}},
        {"2 x 2 x 2: eight voxels, truncated", 2, 2, 2, 2,
         {255, 0, 255, 1, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 254, 6}, 1, 1, 1, {254, 0}},
        {"4 x 2 x 2 in order", 4, 2, 2, 1, {0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24}, 2, 1, 1, {4, 20}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.in;
        uint32_t w = c.w, h = c.h, d = c.d;
        const uint32_t size = HalveVoxelVolume(bytes.data(), w, h, d, c.bytesPerVoxel);
        // A result of 0 must leave the bytes untouched, because callers use it as the end of the
        // chain and the last level has to survive it.
        if (c.out.empty()) {
            EXPECT_EQ(size, 0u) << c.name;
            EXPECT_EQ(bytes, c.in) << c.name;
            continue;
        }
        EXPECT_EQ(size, c.out.size()) << c.name;
        EXPECT_EQ(w, c.nw) << c.name;
        EXPECT_EQ(h, c.nh) << c.name;
        EXPECT_EQ(d, c.nd) << c.name;
        // Only the first size bytes are the result. The rest of the buffer lies outside the new
        // volume and is not compared.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), c.out) << c.name;
    }

    // The renderer's 64 x 32 x 32 volume gives six more levels, the last the mean of everything.
    std::vector<uint8_t> volume(64 * 32 * 32 * 3);
    // i / 3 is the voxel index, and since a row has an even 64 voxels its parity equals that of x.
    // Every pair along x therefore holds one 200 and one 100, so the first halving already gives
    // 150 everywhere and the later ones must keep it.
    for (size_t i = 0; i < volume.size(); ++i)
        volume[i] = uint8_t((i / 3) % 2 == 0 ? 200 : 100);   // alternating along x
    uint32_t w = 64, h = 32, d = 32, levels = 0;
    const uint32_t sizes[] = {32 * 16 * 16 * 3, 16 * 8 * 8 * 3, 8 * 4 * 4 * 3, 4 * 2 * 2 * 3, 2 * 1 * 1 * 3, 3};
    // w, h and d carry over from call to call, so each round halves the previous result. The
    // extents go 64 x 32 x 32, 32 x 16 x 16 and so on to 2 x 1 x 1, where only x is left to halve,
    // then 1 x 1 x 1, which returns 0 and ends the loop.
    for (uint32_t size; (size = HalveVoxelVolume(volume.data(), w, h, d, 3)) != 0; ++levels)
        ASSERT_EQ(size, sizes[levels]);
    EXPECT_EQ(levels, 6u);
    EXPECT_EQ(volume[0], 150);
    EXPECT_EQ(volume[2], 150);
}

TEST(VisVoxelVolume, MergingTakesTheMaximumUpToTheLastByte) {
    // Grids whose size is not a multiple of 16, each in a block of exactly its size: a merge that
    // read past either would be caught.
    for (uint32_t size : {1u, 9u, 15u, 16u, 17u, 33u, 48u}) {
        std::unique_ptr<uint8_t[]> a(new uint8_t[size]), b(new uint8_t[size]), out(new uint8_t[size]);
        for (uint32_t i = 0; i < size; ++i) {
            // The two ramps run against each other so that both inputs supply maxima. At i = 5 the
            // bytes are 185 and 200 and b wins; at i = 6 they are 222 and 189 and a wins. Larger
            // indices wrap modulo 256, which mixes the winners further.
            a[i] = uint8_t(i * 37);
            b[i] = uint8_t(255 - i * 11);
        }
        MergeVoxelMaximum(out.get(), a.get(), b.get(), size);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(out[i], std::max(a[i], b[i])) << size << " byte " << i;
    }
}

// The renderer on the offscreen driver with the repository's data; a profile holds the voxel setting.
class VisRendererUploadsTest : public ::testing::Test {
protected:
    // The order matters: the offscreen driver is chosen before any window exists, and the mounts,
    // window size and profile are in place before StartRenderer. A failed assertion here skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        UseOffscreenVideo();
        folder = scratch.Path();
        ASSERT_FALSE(folder.empty());
        SetEnvironment("XDG_CONFIG_HOME", folder);
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        game.presentation = &renderer;
        WindowSize();
        GameSetNumber(game.fforward, 1.0);
        GameSetBool(game.ispaused, false);
        Shadows(true);
        g_consoleopen = false;   // other tests' HUD state: the console closed and slid away
        VisConsole().position = -7.0f;
        g_analysisfade = 0.0f;
        renderer.StartRenderer();
        game.uipage.SetPath(String(), 3);   // no main page over the water (the HUD starts the game's own)
        ASSERT_TRUE(renderer.HasWindow());
    }
    // The game object and the current file system are global and outlive the fixture, so what
    // SetUp pointed at fixture members is taken back. The renderer shuts down first, while the
    // mounts and the profile still exist, and the current file system is cleared before the mount
    // table is released. A test may already have called ShutdownRenderer, so this can be the
    // second call.
    void TearDown() override {
        renderer.ShutdownRenderer();
        game.presentation = nullptr;
        game.profileDb.Reset();
        GameSetNumber(game.fforward, 0.0);
        SetCurrentFsSystem(nullptr);
        root.Reset();
    }
    // SetUp calls this before StartRenderer, so an override decides the size the window is created
    // with. The virtual call reaches the derived class because SetUp runs after construction.
    virtual void WindowSize() { game.ReadWindowSettings(); }
    // Replaces the whole profile document, not just the one setting. The renderer sees the new
    // value at its next upload or voxelizing, so tests can switch in mid-run.
    void Shadows(bool on) {
        game.profileDb.SetDocument(JsonOf(on ? "[{settings: {voxel_shadows: 1}}]" : "[{settings: {voxel_shadows: 0}}]"));
    }
    // Level bytes of a texture, read back through the device.
    std::vector<uint8_t> Level(const SharedRef& texture, uint32_t level) {
        GrTexture* t = texture.As<GrTexture>();
        t->ReadBack(level);
        const uint8_t* bytes = static_cast<const uint8_t*>(t->MapLevel(level, 0x201));
        std::vector<uint8_t> out;
        if (bytes)
            out.assign(bytes, bytes + t->level_size[level]);
        t->UnmapLevel();
        return out;
    }
    static void Fill(VisVoxelGrid& grid, uint8_t value) {
        std::memset(grid.bytes.Data(), value, grid.bytes.Count());
    }

    ScratchFolder scratch{"visuploads"};
    std::string folder;
    SharedRef root;
    // Declared before the renderer, which takes this reference in its initializer; members are
    // initialized in declaration order.
    Game& game = GameInstance();
    VisRenderer renderer{game};
};

}  // namespace

TEST_F(VisRendererUploadsTest, StartUpMakesTheGridsAndTextures) {
    for (const VisVoxelGrid* grid : {&renderer.staticVoxels, &renderer.dynamicVoxels}) {
        EXPECT_EQ(grid->cellsX, 64u);
        EXPECT_EQ(grid->cellsY, 32u);
        EXPECT_EQ(grid->cellsZ, 32u);
        EXPECT_EQ(grid->layout, uint32_t(kLayout_RGB));
        EXPECT_EQ(grid->bytes.Count(), 64u * 32 * 32 * 3);
    }
    struct Case {
        const SharedRef* texture;
        uint32_t dimension, layout, type, width, height, depth, levels;
    } cases[] = {
        {&renderer.voxelVolume, kDimension_3D, kLayout_RGB, kType_Unorm8, 64, 32, 32, 7},
        {&renderer.surfaceWavesTexture, kDimension_2D, kLayout_RGBA, kType_Float, 128, 64, 0, 0},
        {&renderer.idleWaterTexture, kDimension_2D, kLayout_RGBA, kType_Unorm8, 512, 512, 0, 0},
    };
    for (const Case& c : cases) {
        const GrTexture* t = c.texture->As<GrTexture>();
        ASSERT_TRUE(t && t->IsValid());
        EXPECT_EQ(t->dimension, c.dimension);
        EXPECT_EQ(t->pixel_layout, c.layout);
        EXPECT_EQ(t->component_type, c.type);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->level_count, c.levels);
        EXPECT_EQ(t->usage, 0x3002u);
    }
    // The material scene must hold the very same texture objects, since materials sample through
    // it and would miss uploads made to a copy.
    EXPECT_EQ(g_visMaterialScene.voxelVolume.Get(), renderer.voxelVolume.Get());
    EXPECT_EQ(g_visMaterialScene.surfaceWaves.Get(), renderer.surfaceWavesTexture.Get());

    renderer.ShutdownRenderer();
    EXPECT_FALSE(renderer.voxelVolume);
    EXPECT_FALSE(renderer.surfaceWavesTexture);
    EXPECT_FALSE(renderer.idleWaterTexture);
    EXPECT_FALSE(renderer.staticVoxels.HasBytes());
    EXPECT_FALSE(renderer.dynamicVoxels.HasBytes());
    // The global scene has to drop its reference too, or the texture would outlive the renderer
    // that made it.
    EXPECT_FALSE(g_visMaterialScene.voxelVolume);
}

// Tank space has x centred on the tank, while y runs from 0 along the depth and z from 0 up the
// height. The 64 x 32 x 32 cells are stretched over that box: x = 15 in a width of 60 gives (15 +
// 30) x 64 / 60 = 48, and z = 10 in a height of 40 gives 10 x 32 / 40 = 8.
TEST_F(VisRendererUploadsTest, AttachPlacesTheGridsOverTheTank) {
    renderer.AttachTank(new PassTestTank(60, 40, 30));   // width, height, depth
    EXPECT_TRUE(renderer.staticVoxelsDirty);
    struct Case {
        Vec3 tank, cell;
    } cases[] = {
        {{-30, 0, 0}, {0, 0, 0}},
        {{30, 30, 40}, {64, 32, 32}},
        {{0, 15, 20}, {32, 16, 16}},
        {{15, 7.5f, 10}, {48, 8, 8}},
    };
    for (const VisVoxelGrid* grid : {&renderer.staticVoxels, &renderer.dynamicVoxels}) {
        for (const Case& c : cases) {
            const Vec3 cell = Mat34::TransformPoint(grid->transform, c.tank);
            EXPECT_FLOAT_EQ(cell.x, c.cell.x);
            EXPECT_FLOAT_EQ(cell.y, c.cell.y);
            EXPECT_FLOAT_EQ(cell.z, c.cell.z);
        }
    }
    // A tank without extent spreads nothing along that axis rather than infinities.
    renderer.AttachTank(new PassTestTank(0, 40, 30));
    // A width of 0 would make the scale 64 / 0, so the scale is expected to be 0, and the
    // translation derived from it must stay finite.
    EXPECT_EQ(renderer.staticVoxels.transform.linear.At(0, 0), 0.0f);
    EXPECT_TRUE(std::isfinite(renderer.staticVoxels.transform.translation.x));
}

TEST_F(VisRendererUploadsTest, VoxelsMergeIntoAllSevenLevelsWhileShadowsAreOn) {
    // Without a tank the grids are merged and uploaded as they are.
    Fill(renderer.staticVoxels, 40);
    Fill(renderer.dynamicVoxels, 10);
    // Voxels are three bytes each, so byte 0 is the first red and byte 4 is 3 + 1, the second
    // voxel's green. With the static grid at 40 and the dynamic one at 10, only these two bytes
    // should come from the dynamic grid.
    renderer.dynamicVoxels.bytes[0] = 90;   // voxel 0's red
    renderer.dynamicVoxels.bytes[4] = 200;  // voxel 1's green
    renderer.UploadVoxels();
    std::vector<uint8_t> level0 = Level(renderer.voxelVolume, 0);
    ASSERT_EQ(level0.size(), 64u * 32 * 32 * 3);
    EXPECT_EQ(level0[0], 90);
    EXPECT_EQ(level0[1], 40);
    EXPECT_EQ(level0[4], 200);
    EXPECT_EQ(level0.back(), 40);
    const std::vector<uint8_t> level1 = Level(renderer.voxelVolume, 1);
    ASSERT_EQ(level1.size(), 32u * 16 * 16 * 3);
    // The first voxel of level 1 covers 2 x 2 x 2 voxels, among them both marked ones. Red is (90
    // + 280) / 8 = 46 and green (200 + 280) / 8 = 60, both truncated. Byte 3 belongs to the next
    // voxel, which covers no mark and stays 40.
    EXPECT_EQ(level1[0], (90 + 7 * 40) / 8);
    EXPECT_EQ(level1[1], (200 + 7 * 40) / 8);
    EXPECT_EQ(level1[3], 40);
    const std::vector<uint8_t> level6 = Level(renderer.voxelVolume, 6);
    ASSERT_EQ(level6.size(), 3u);
    EXPECT_EQ(level6[2], 40);

    // Shadows off: nothing is uploaded, the volume keeps its last contents.
    Shadows(false);
    // 7 differs from everything in the volume, so an upload that ran despite the setting would
    // show in level 0.
    Fill(renderer.staticVoxels, 7);
    Fill(renderer.dynamicVoxels, 7);
    renderer.UploadVoxels();
    EXPECT_EQ(Level(renderer.voxelVolume, 0), level0);
    // A grid without bytes uploads nothing either.
    Shadows(true);
    // Shadows are on again, so the missing bytes are the only reason left for not uploading. The
    // static grid still holds 7 and would show if it were uploaded alone.
    renderer.dynamicVoxels.Release();
    renderer.UploadVoxels();
    EXPECT_EQ(Level(renderer.voxelVolume, 0), level0);
}

// The dynamic grid is rebuilt on every call while shadows are on, the static one only when its
// dirty flag is set, and the flag is cleared afterwards. With shadows off the flag stays set, so
// the static grid is still rebuilt once they are switched on.
TEST_F(VisRendererUploadsTest, VoxelizingNeedsATankWorldAndTheSetting) {
    auto* tank = new VisTank(JsonOf("{id: 1, dimensions: {width: 60, height: 40, depth: 30}}"), nullptr, &game);
    renderer.AttachTank(tank);
    struct Case {
        bool shadows, dirty;
        bool voxelized, dirtyAfter;
    } cases[] = {
        {false, true, false, true},   // off: no voxelizing at all
        {true, true, true, false},    // the static grid too, then clean
        {true, false, true, false},   // the dynamic grid alone
    };
    for (const Case& c : cases) {
        Shadows(c.shadows);
        renderer.staticVoxelsDirty = c.dirty;
        // 0x55 is a marker: voxelizing clears a grid before filling it, and this tank has nothing
        // to fill in, so 0 means rebuilt and 0x55 means untouched.
        Fill(renderer.staticVoxels, 0x55);
        Fill(renderer.dynamicVoxels, 0x55);
        renderer.VoxelizeTank();
        EXPECT_EQ(renderer.staticVoxelsDirty, c.dirtyAfter);
        EXPECT_EQ(renderer.dynamicVoxels.bytes[100], c.voxelized ? 0 : 0x55) << "the empty tank clears it";
        EXPECT_EQ(renderer.staticVoxels.bytes[100], c.voxelized && c.dirty ? 0 : 0x55);
    }
}

// The field has 128 x 64 cells, so a 64 wide and 32 deep tank gives a round 2 cells per unit. Each
// texel is four floats: slope along x, slope along y, scaled curvature, and 0.
TEST_F(VisRendererUploadsTest, SurfaceWavesFromTheSurfaceField) {
    renderer.AttachTank(new PassTestTank(64, 40, 32));   // 2 cells per unit along both axes
    renderer.UploadSurfaceWaves();
    std::vector<uint8_t> flat = Level(renderer.surfaceWavesTexture, 0);
    ASSERT_EQ(flat.size(), 128u * 64 * 16);
    // Compares bytes, not floats, so a negative zero would fail here as well.
    for (uint8_t b : flat)
        ASSERT_EQ(b, 0) << "a flat field gives (0, 0, 0, 0) everywhere";

    // One raised cell (10, 5): slopes of its neighbours, curvature at it; borders stay 0.
    VisWaterField& field = renderer.surfaceWater;
    field.At(10, 5) = 1.0f;
    field.At(0, 5) = 3.0f;   // an edge cell: read by the interior, never written
    renderer.UploadSurfaceWaves();
    std::vector<uint8_t> raw = Level(renderer.surfaceWavesTexture, 0);
    ASSERT_EQ(raw.size(), 128u * 64 * 16);
    std::vector<float> texels(raw.size() / 4);
    std::memcpy(texels.data(), raw.data(), raw.size());
    auto texel = [&](uint32_t x, uint32_t y, uint32_t c) { return texels[(size_t(y) * 128 + x) * 4 + c]; };
    EXPECT_FLOAT_EQ(texel(9, 5, 0), 1.0f);    // (h[10] - h[8]) x 2 x 0.5
    EXPECT_FLOAT_EQ(texel(11, 5, 0), -1.0f);
    EXPECT_FLOAT_EQ(texel(10, 4, 1), 1.0f);
    EXPECT_FLOAT_EQ(texel(10, 6, 1), -1.0f);
    // The second difference at the peak is 0 - 2 x 1 + 0 = -2 along each axis, times 4 for 2 cells
    // per unit squared. The sum of -16 is then scaled to about -4.0. At (9, 5) only the x axis
    // sees the peak, with +1 x 4.
    EXPECT_FLOAT_EQ(texel(10, 5, 2), 0.25014988f * (-2.0f * 4.0f + -2.0f * 4.0f));
    EXPECT_FLOAT_EQ(texel(9, 5, 2), 0.25014988f * 4.0f);
    EXPECT_FLOAT_EQ(texel(1, 5, 0), 0.0f - 3.0f);   // (h[2] - h[0]) x 2 x 0.5
    // Border texels lack a neighbour on one side and so stay 0 in all four channels, even (0, 5),
    // whose own height is 3.
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(texel(0, 5, c), 0.0f);
        EXPECT_EQ(texel(127, 5, c), 0.0f);
        EXPECT_EQ(texel(10, 0, c), 0.0f);
        EXPECT_EQ(texel(10, 63, c), 0.0f);
        EXPECT_EQ(texel(10, 5, 3), 0.0f);
    }
    // Without a tank nothing is uploaded.
    renderer.AttachTank(nullptr);
    // Changes the field so that an upload made without a tank would differ from the saved bytes.
    field.At(10, 5) = 0.0f;
    renderer.UploadSurfaceWaves();
    EXPECT_EQ(Level(renderer.surfaceWavesTexture, 0), raw);
}

// The expected bytes fit 8.5 + 64 h² for red and 16.5 + 239 h² for green, so the sign of the
// height drops out: both 0.5 and -0.5 give 24.5 and 76.25. Halves round to the even number, values
// above 255 are held there, and NaN becomes 0. Blue and alpha are 255 for every height.
TEST_F(VisRendererUploadsTest, IdleWaterColoursFromTheHeights) {
    VisWaterField& field = renderer.idleWater;
    struct Case {
        float h;
        uint8_t r, g;
    } cases[] = {
        {0.0f, 8, 16},                     // 8.5 and 16.5 go to the even neighbours
        {0.5f, 24, 76},                    // 24.5 -> 24, 76.25 -> 76
        {-0.5f, 24, 76},
        {1.0f, 72, 255},                   // 72.5 -> 72, 255.5 held to 255
        {2.0f, 255, 255},
        {std::nanf(""), 0, 0},
    };
    // Starts from a level plane, so the texels outside the cases have a known colour for the flat
    // check below.
    for (uint32_t i = 0; i < 512 * 512; ++i)
        field.heights[i] = 0.0f;
    for (uint32_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        field.At(k, 7) = cases[k].h;
    renderer.UploadIdleWater();
    const std::vector<uint8_t> texels = Level(renderer.idleWaterTexture, 0);
    ASSERT_EQ(texels.size(), 512u * 512 * 4);
    // This local name hides the fixture's scratch folder. The plane is viewed as bytes because the
    // upload packs its four-byte texels into it.
    const uint8_t* scratch = reinterpret_cast<const uint8_t*>(field.scratch.Data());
    EXPECT_EQ(std::memcmp(scratch, texels.data(), texels.size()), 0) << "the scratch plane is the upload";
    for (uint32_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        // Rows are 512 texels of 4 bytes, and case k was written at column k of row 7.
        const uint8_t* t = &texels[(7 * 512 + k) * 4];
        EXPECT_EQ(t[0], cases[k].r) << cases[k].h;
        EXPECT_EQ(t[1], cases[k].g) << cases[k].h;
        EXPECT_EQ(t[2], 255);
        EXPECT_EQ(t[3], 255);
    }
    const uint8_t* flat = &texels[(300 * 512 + 300) * 4];
    EXPECT_EQ(flat[0], 8);
    EXPECT_EQ(flat[1], 16);
    EXPECT_EQ(flat[2], 255);
    EXPECT_EQ(flat[3], 255);
    // With a tank the idle texture is left alone.
    renderer.AttachTank(new PassTestTank(60, 40, 30));
    // Raises the texel just checked as flat. An upload would turn it from 8, 16 into 72, 255, so
    // equality shows that none happened.
    field.At(300, 300) = 1.0f;
    renderer.UploadIdleWater();
    EXPECT_EQ(Level(renderer.idleWaterTexture, 0), texels);
}

namespace {

// Runs the same set-up with a fixed window, because the picture is compared at exactly 320 x 240
// whatever the window settings say. No tank is attached, so the idle water is what gets drawn.
class VisIdleScreenPictureTest : public VisRendererUploadsTest {
protected:
    void WindowSize() override {
        game.windowWidth = 320.0f;
        game.windowHeight = 240.0f;
    }
};

}  // namespace

TEST_F(VisIdleScreenPictureTest, RipplingWaterAfter120Frames) {
    // Checks that the override took effect before the renderer made its window; otherwise the
    // read-back would not match the golden image's size.
    ASSERT_EQ(SysWindowWidth(renderer.Window()), 320u);
    // This state is global, so earlier tests may have moved it on. A fixed start value is needed
    // for the same ripples, and so the same picture, on every run.
    g_visIdleDropState = 1;
    // Every upload replaces the whole texture, so the last frame alone shows the 120 steps.
    for (int frame = 0; frame < 120; ++frame)
        renderer.Update(1.0f / 30.0f);
    // Updating only advances the water; the frame must be composed before its pixels are read
    // back.
    ASSERT_TRUE(renderer.ComposeFrame());
    golden::ExpectMatchesGolden(AQUASIM_SOURCE_DIR "/code/tests/vis/golden/IdleWater.ppm",
                                golden::ReadBackRgb(320, 240), 320, 240);
}
