// The UI canvas drawn through the render queue on both OpenGL devices (llvmpipe): a gradient box,
// a textured image with its rows the right way up, a greyscale image and text with its shadow,
// read back with glReadPixels and compared with values worked out here; a nine-patch, an outline
// and lines compared with the tests' reference rasteriser.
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
#include "UiReferenceRaster.h"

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

// A 16 x 16 texture whose red grows with the column and green with the row (bilinear sampling of it
// is exact inside), on the device and for the reference.
UiReferenceTexture RampTexels() {
    UiReferenceTexture ramp;
    ramp.width = ramp.height = 16;
    ramp.clamp = false;   // the texture repeats, as the canvas leaves it
    ramp.texels.resize(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* t = &ramp.texels[size_t(4 * (16 * y + x))];
            t[0] = uint8_t(16 * x + 8);
            t[1] = uint8_t(16 * y + 8);
            t[2] = 200;
            t[3] = 255;
        }
    return ramp;
}

TEST_P(UiCanvasGlTest, NinePatchOutlineAndLinesMatchTheReference) {
    const UiReferenceTexture ramp = RampTexels();
    SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 16, 16, 1));
    std::memcpy(image.As<DtImagedata>()->LevelData(0, 0), ramp.texels.data(), ramp.texels.size());
    SharedRef texture(device->NewTexture(0x3001));
    texture.As<GrTexture>()->CreateFromImage(image, 4);
    ASSERT_TRUE(texture.As<GrTexture>()->IsValid());

    SharedRef canvasRef(new UiCanvas(device));
    UiCanvas& canvas = *canvasRef.As<UiCanvas>();
    canvas.SetViewport(64, 48);
    canvas.SetBlendMode(0);
    UiReferenceRaster reference(64, 48);
    const float white[4] = {1, 1, 1, 1};

    // Nine-patch: a border of 4 pixels (4 texels at one texel a pixel) around a stretched middle.
    const float patch[4] = {4, 4, 36, 44}, whole[4] = {0, 0, 1, 1};
    canvas.DrawImageBorder(patch, {1, 1, 1, 1}, {1, 1, 1, 1}, texture.As<GrTexture>(), whole, 4);
    const float xs[4] = {4, 8, 32, 36}, ys[4] = {4, 8, 40, 44}, us[4] = {0, 0.25f, 0.75f, 1}, vs[4] = {0, 0.25f, 0.75f, 1};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)   // t = 1 - v: the first texture row at the top
            reference.Rect(xs[col], ys[row], xs[col + 1], ys[row + 1], white, white, us[col], 1 - vs[row],
                           us[col + 1], 1 - vs[row + 1], &ramp, 0);

    // Outline through pixel centres: four edges and the corner point.
    const float box[4] = {40.5f, 4.5f, 60.5f, 20.5f}, orange[4] = {1, 0.5f, 0, 1};
    canvas.DrawRectOutline(box, {1, 0.5f, 0, 1});
    reference.Line(40.5f, 4.5f, 60.5f, 4.5f, orange, 0);
    reference.Line(60.5f, 4.5f, 60.5f, 20.5f, orange, 0);
    reference.Line(60.5f, 20.5f, 40.5f, 20.5f, orange, 0);
    reference.Line(40.5f, 20.5f, 40.5f, 4.5f, orange, 0);
    reference.Point(40.5f, 4.5f, orange, 0);

    // Lines: one mostly across, one mostly up.
    const float cyan[4] = {0, 1, 1, 1}, yellow[4] = {1, 1, 0, 1};
    canvas.DrawLine({43.3f, 26.2f}, {62.6f, 45.7f}, {0, 1, 1, 1}, false);
    reference.Line(43.3f, 26.2f, 62.6f, 45.7f, cyan, 0);
    canvas.DrawLine({39.3f, 24.6f}, {41.2f, 46.4f}, {1, 1, 0, 1}, false);
    reference.Line(39.3f, 24.6f, 41.2f, 46.4f, yellow, 0);

    Draw(canvas);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int checked[3] = {0, 0, 0}, wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (reference.Unsure(x, y))
                continue;
            const uint32_t p = Pixel(x, y);
            bool lit = false;
            for (int c = 0; c < 3; ++c) {
                lit = lit || reference.Channel(x, y, c) > 0;
                if (std::fabs(Channel(p, c) - reference.Channel(x, y, c)) > 3.0f && ++wrong <= 10)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << Channel(p, c)
                                  << " drawn, " << reference.Channel(x, y, c) << " expected";
            }
            if (lit)
                ++checked[x < 38 ? 0 : y < 22 ? 1 : 2];
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked[0], 900) << "nine-patch pixels compared";
    EXPECT_GT(checked[1], 60) << "outline pixels compared";
    EXPECT_GT(checked[2], 25) << "line pixels compared";
    canvasRef.Reset();
}

INSTANTIATE_FOR_EACH_DEVICE(UiCanvasGlTest);

}  // namespace
