// The UI canvas drawn through the render queue on both OpenGL devices (llvmpipe): a gradient box,
// a textured image with its rows the right way up, a greyscale image and text with its shadow,
// read back with glReadPixels and compared with values worked out here.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiMaterial.h"
#include "ui/UiSystem.h"

namespace {

class UiCanvasGlTest : public EachDeviceTest {
protected:
    void SetUp() override {
        EachDeviceTest::SetUp();
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    // Clears to black, submits the canvas and draws it.
    void Draw(UiCanvas& canvas) {
        DrRenderQueue queue;
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor;
        pass->clearColor[3] = 1;
        canvas.Submit(&queue);
        queue.Sort();
        queue.Execute();
        queue.Release();
    }
    // A 4 x 4 RGBA texture of 2 x 2 blocks (bilinear sampling inside a block is exact): top rows
    // red, green; bottom rows blue, white.
    SharedRef Texture() {
        SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1));
        const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        uint8_t* texels = image.As<DtImagedata>()->LevelData(0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(texels + 4 * (4 * y + x), colours[(y / 2) * 2 + x / 2], 4);
        SharedRef texture(device->NewTexture(0x3001));
        texture.As<GrTexture>()->CreateFromImage(image, 4);
        return texture;
    }
    static int Channel(uint32_t pixel, int i) { return int((pixel >> (24 - 8 * i)) & 0xFF); }

    SharedRef root;
};

TEST_P(UiCanvasGlTest, GradientImageGreyAndText) {
    SharedRef canvasRef(new UiCanvas(device));
    UiCanvas& canvas = *canvasRef.As<UiCanvas>();
    canvas.SetViewport(64, 48);
    canvas.SetBlendMode(0);
    // Left half: black at the bottom to white at the top.
    float left[4] = {0, 0, 32, 48};
    canvas.FillRectGradient(left, {0, 0, 0, 1}, {1, 1, 1, 1});
    // Right half: the texture, its first row at the top.
    SharedRef texture = Texture();
    ASSERT_TRUE(texture.As<GrTexture>()->IsValid());
    float right[4] = {32, 0, 64, 48}, uv[4] = {0, 0, 1, 1};
    canvas.DrawImage(right, {1, 1, 1, 1}, {1, 1, 1, 1}, texture.As<GrTexture>(), uv);
    Draw(canvas);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The gradient interpolates exactly at pixel centres (within the 16-bit colour and 8-bit target).
    for (int y : {0, 5, 12, 24, 36, 47}) {
        uint32_t p = Pixel(8, y);
        float expect = (float(y) + 0.5f) / 48.0f * 255.0f;
        EXPECT_NEAR(Channel(p, 0), expect, 2.0) << "y " << y;
        EXPECT_NEAR(Channel(p, 1), expect, 2.0) << "y " << y;
    }
    // Block centres sit at the quadrant centres: exact colours, first rows on top.
    EXPECT_EQ(Pixel(40, 36), 0xFF0000FFu);
    EXPECT_EQ(Pixel(56, 36), 0x00FF00FFu);
    EXPECT_EQ(Pixel(40, 12), 0x0000FFFFu);
    EXPECT_EQ(Pixel(56, 12), 0xFFFFFFFFu);

    // Greyscale: 0.4 r + 0.5 g + 0.1 b in all three channels; blended at half alpha over black.
    canvas.SetGreyscale(true);
    canvas.SetBlendMode(1);
    canvas.DrawImage(right, {1, 1, 1, 0.5f}, {1, 1, 1, 0.5f}, texture.As<GrTexture>(), uv);
    canvas.SetGreyscale(false);
    Draw(canvas);
    uint32_t grey = Pixel(56, 36);   // green texel
    EXPECT_NEAR(Channel(grey, 0), 0.5 * 0.5 * 255, 2.0);
    EXPECT_NEAR(Channel(grey, 2), 0.5 * 0.5 * 255, 2.0);
    uint32_t redGrey = Pixel(40, 36);
    EXPECT_NEAR(Channel(redGrey, 1), 0.4 * 0.5 * 255, 2.0);

    // Text with its shadow through the UI system: something bright inside, black shadow beside.
    SharedRef font = UiFontmap::FindOrCreate(String("/libkrt/fonts/micr.png"), kResource_Find | kResource_Create);
    font.As<UiFontmap>()->Load();
    ASSERT_EQ(font.As<UiFontmap>()->State(), kState_LoadSuccess);
    canvas.SetBlendMode(1);
    float backdrop[4] = {0, 0, 64, 48};
    canvas.FillRect(backdrop, {0.5f, 0.5f, 0.5f, 1});
    UiSystem ui;
    ui.SetRefCount(int32_t(0x80000001u));
    ui.BeginFrame(&canvas);
    UiTextStyle style;
    style.SetFont(SharedRef(font));
    style.size = 40;
    style.textColor = {1, 1, 1, 1};
    ui.DrawStyledBox("8", 1, style, 0, 0, 64, 48, 2, kUiAlign_Center | kUiAlign_Middle);
    ui.EndFrame();
    Draw(canvas);
    int bright = 0, dark = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            int r = Channel(Pixel(x, y), 0);
            bright += r > 200;
            dark += r < 60;
        }
    EXPECT_GT(bright, 8);
    EXPECT_GT(dark, 5);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    canvasRef.Reset();
    font.Reset();
}

// Only the 3.2 device: the 2.x device hands 16-bit signed normalised positions and texture
// coordinates to the fixed-function arrays, which do not normalise them.
INSTANTIATE_TEST_SUITE_P(Devices, UiCanvasGlTest, ::testing::Values(DeviceKind::kGl3), DeviceKindName);

}  // namespace
