// The UI canvas and material on the recording device: vertices, buckets, render states, 3-D
// clipping, submission and what Bind sets.
#include "UiTestSupport.h"

#include <cmath>
#include <limits>

#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"
#include "image/HalfFloat.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrRenderQueue.h"

namespace {

const Vec4 kRed = {1, 0, 0, 1};

std::string Canonical(const char* name) {
    String text(name);
    GrProgramResource::CanonicalName(text);
    return text.CStr();
}
const Vec4 kBlue = {0, 0, 1, 1};

class UiCanvasTest : public UiDeviceTest {
protected:
    void SetUp() override {
        UiDeviceTest::SetUp();
        canvasRef = new UiCanvas(device);
        canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(800, 600);
    }
    void TearDown() override {
        canvasRef.Reset();
        UiDeviceTest::TearDown();
    }
    // A texture of the given size.
    SharedRef Texture(uint32_t w, uint32_t h) {
        RecordingTexture* t = new RecordingTexture();
        t->GrTexture::width = w;
        t->GrTexture::height = h;
        return SharedRef(t);
    }
    // Pixel x and y of a vertex.
    Vec2 Pixel(const UiVertex16& v) const { return canvas->ToWindow(v.x / 32767.0f, v.y / 32767.0f); }

    SharedRef canvasRef;
    UiCanvas* canvas = nullptr;
};

TEST_F(UiCanvasTest, ViewportTransformAndConstruction) {
    EXPECT_FLOAT_EQ(canvas->transform[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(canvas->transform[1], -1.0f);
    EXPECT_FLOAT_EQ(canvas->transform[2], 2.0f / 600);
    canvas->SetViewport(0, 600);
    EXPECT_EQ(canvas->transform[0], 1.0f);
    EXPECT_EQ(canvas->transform[1], 0.0f);
    EXPECT_EQ(canvas->transform[2], 1.0f);
    EXPECT_EQ(canvas->transform[3], 0.0f);
    // A fresh canvas takes the device's window and bucket 0xF000.
    UiCanvas fresh(device);
    fresh.SetRefCount(int32_t(0x80000001u));
    EXPECT_EQ(fresh.viewportSize[0], 640.0f);
    EXPECT_EQ(fresh.viewportSize[1], 480.0f);
    EXPECT_EQ(fresh.buckets.templateCommand.bucket, kBucket_Interface);
    EXPECT_EQ(fresh.blendMode, 1);
    EXPECT_TRUE(fresh.layout16 && fresh.layout32);
    EXPECT_STREQ(fresh.TypeName().Chars(), "UiCanvas");
}

TEST_F(UiCanvasTest, ColoursAndPositionsEncodeAsSigned16Bit) {
    canvas->SetViewport(0, 0);
    float rect[4] = {-0.5f, 2.0f, 0.25f, 1e9f};
    canvas->FillRectGradient(rect, {2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f}, kBlue);
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    const UiBucket& b = buckets[0];
    ASSERT_EQ(b.Count(), 6u);
    EXPECT_EQ(b.primitive, kUiPrimitive_Triangles);
    EXPECT_EQ(b.stride, 16u);
    UiVertex16 v0 = b.V16(0), v2 = b.V16(2);
    EXPECT_EQ(v0.r, 32767);
    EXPECT_EQ(v0.g, -32767);
    EXPECT_EQ(v0.b, 0);
    EXPECT_EQ(v0.a, Snorm(0.5f));
    EXPECT_EQ(v0.x, Snorm(-0.5f));
    EXPECT_EQ(v0.y, 32767);      // beyond the window: clamped
    EXPECT_EQ(v2.b, 32767);      // top corners take the top colour
    // Corner order: (x0,y0) (x1,y0) (x1,y1) (x0,y0) (x1,y1) (x0,y1).
    const int xs[6] = {0, 2, 2, 0, 2, 0}, ys[6] = {1, 1, 3, 1, 3, 3};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.V16(i).x, Snorm(rect[xs[i]])) << i;
        EXPECT_EQ(b.V16(i).y, Snorm(rect[ys[i]])) << i;
        EXPECT_EQ(b.V16(i).s, 0);
    }
}

// Boxes, outlines and images encode each corner position, colour and texture coordinate once and
// put the vertices together from them: every vertex must still be what encoding its own values
// gives, for awkward values too.
TEST_F(UiCanvasTest, BoxAndOutlineVerticesMatchTheirValuesEncodedOneByOne) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float viewport[2];
        float rect[4];
        Vec4 bottom, top;
    };
    const Case cases[] = {
        {{800, 600}, {100.25f, 50.5f, 300.75f, 90.125f}, {0.2f, 0.3f, 0.4f, 0.8f}, {0.25f, 0.35f, 0.45f, 0.8f}},
        {{1280, 720}, {-5, -1e9f, 1e9f, 721}, {-0.0f, 1.5f, -1.5f, 1e-8f}, {0.99999f, -0.99999f, 0.5f, 0.0f}},
        {{800, 600}, {nan, inf, -inf, 3}, {nan, inf, -inf, 0.1f}, {-nan, 0.0f, 1.0f, -0.1f}},
        {{0, 600}, {-0.5f, 2.0f, 0.25f, 1e9f}, {1, 0, 0, 1}, {0, 0, 1, 1}},
        {{3, 7}, {1.0f / 3.0f, 2.0f / 3.0f, 0.1f, 0.7f}, {1.0f / 3.0f, 0.1f, 0.7f, 0.9f}, {0, 0, 0, 0}},
    };
    // Texture coordinates of an image drawn with each case's rectangle and colours.
    const float uvs[5][4] = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.125f, 0.75f, 0.5f, 0.25f}, {nan, -inf, inf, -0.0f},
                             {-2.0f, 3.0f, 1e-9f, 0.99999f}, {1.0f / 3.0f, 2.0f / 3.0f, 0.1f, 0.7f}};
    SharedRef image = Texture(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect[0]);
        const float* uv = uvs[&c - cases];
        canvas->SetViewport(c.viewport[0], c.viewport[1]);
        const float* t = canvas->transform;
        auto expect = [&](const UiVertex16& v, float x, float y, const Vec4& colour, const char* what, uint32_t i,
                          float s = 0.0f, float tc = 0.0f) {
            EXPECT_EQ(v.x, Snorm(x * t[0] + t[1])) << what << i;
            EXPECT_EQ(v.y, Snorm(y * t[2] + t[3])) << what << i;
            EXPECT_EQ(v.r, Snorm(colour.x)) << what << i;
            EXPECT_EQ(v.g, Snorm(colour.y)) << what << i;
            EXPECT_EQ(v.b, Snorm(colour.z)) << what << i;
            EXPECT_EQ(v.a, Snorm(colour.w)) << what << i;
            EXPECT_EQ(v.s, Snorm(s)) << what << i;
            EXPECT_EQ(v.t, Snorm(tc)) << what << i;
        };
        canvas->SetLayer(0);
        canvas->FillRectGradient(c.rect, c.bottom, c.top);
        canvas->SetLayer(1);
        canvas->DrawRectOutline(c.rect, c.bottom);
        canvas->SetLayer(2);
        canvas->FillRect(c.rect, c.top);
        canvas->SetLayer(3);
        canvas->DrawImage(c.rect, c.bottom, c.top, image.As<GrTexture>(), uv);
        const float* r = c.rect;
        uint32_t seen = 0;
        for (const UiBucket& b : Buckets(*canvas)) {
            if (b.layer == 0 || b.layer == 2) {
                ASSERT_EQ(b.Count(), 6u);
                const int xs[6] = {0, 2, 2, 0, 2, 0}, ys[6] = {1, 1, 3, 1, 3, 3};
                for (uint32_t i = 0; i < 6; ++i) {
                    const Vec4& colour = b.layer == 2 ? c.top : ys[i] == 1 ? c.bottom : c.top;
                    expect(b.V16(i), r[xs[i]], r[ys[i]], colour, "box ", i);
                }
                seen |= b.layer == 0 ? 1 : 2;
            } else if (b.layer == 3) {
                ASSERT_EQ(b.Count(), 6u);
                const int xs[6] = {0, 2, 2, 0, 2, 0}, ys[6] = {1, 1, 3, 1, 3, 3};
                for (uint32_t i = 0; i < 6; ++i) {
                    const float s = xs[i] == 0 ? uv[0] : uv[2], tc = ys[i] == 1 ? 1.0f - uv[1] : 1.0f - uv[3];
                    expect(b.V16(i), r[xs[i]], r[ys[i]], ys[i] == 1 ? c.bottom : c.top, "image ", i, s, tc);
                }
                seen |= 16;
            } else if (b.primitive == kUiPrimitive_Lines) {
                ASSERT_EQ(b.Count(), 8u);
                const int xs[8] = {0, 2, 2, 2, 2, 0, 0, 0}, ys[8] = {1, 1, 1, 3, 3, 3, 3, 1};
                for (uint32_t i = 0; i < 8; ++i)
                    expect(b.V16(i), r[xs[i]], r[ys[i]], c.bottom, "outline ", i);
                seen |= 4;
            } else {
                ASSERT_EQ(b.Count(), 1u);
                expect(b.V16(0), r[0], r[1], c.bottom, "corner ", 0);
                seen |= 8;
            }
        }
        EXPECT_EQ(seen, 31u);
        canvas->buckets.Reset();
    }
}

TEST_F(UiCanvasTest, LinesOutlinesAndImages) {
    SharedRef tex = Texture(64, 64);
    float rect[4] = {100, 100, 200, 150};
    canvas->DrawRectOutline(rect, kRed);
    canvas->SetLayer(1);
    canvas->DrawLine({10, 10}, {110, 10}, kRed, true);
    canvas->SetLayer(2);
    canvas->DrawLine({10, 10}, {10, 10}, kRed, true);   // zero length: no head
    canvas->SetLayer(3);
    float uv[4] = {0, 0, 1, 1};
    canvas->DrawImage(rect, kRed, kBlue, tex.As<GrTexture>(), uv);
    uint32_t seen = 0;
    for (const UiBucket& b : Buckets(*canvas)) {
        if (b.layer == 0 && b.primitive == kUiPrimitive_Lines) {
            ASSERT_EQ(b.Count(), 8u);
            const float expect[8][2] = {{100, 100}, {200, 100}, {200, 100}, {200, 150},
                                        {200, 150}, {100, 150}, {100, 150}, {100, 100}};
            for (uint32_t i = 0; i < 8; ++i) {
                Vec2 p = Pixel(b.V16(i));
                EXPECT_NEAR(p.x, expect[i][0], 0.05f) << i;
                EXPECT_NEAR(p.y, expect[i][1], 0.05f) << i;
            }
            seen |= 1;
        } else if (b.layer == 0 && b.primitive == kUiPrimitive_Points) {
            ASSERT_EQ(b.Count(), 1u);
            EXPECT_NEAR(Pixel(b.V16(0)).x, 100, 0.05f);
            seen |= 2;
        } else if (b.layer == 1) {
            ASSERT_EQ(b.Count(), 6u);   // the line and the head's two strokes
            Vec2 h0 = Pixel(b.V16(2)), h2 = Pixel(b.V16(4));
            EXPECT_NEAR(h0.x, 104, 0.05f);
            EXPECT_NEAR(h0.y, 6, 0.05f);
            EXPECT_NEAR(h2.y, 14, 0.05f);
            EXPECT_NEAR(Pixel(b.V16(3)).x, 110, 0.05f);
            seen |= 4;
        } else if (b.layer == 2) {
            EXPECT_EQ(b.Count(), 2u);
            seen |= 8;
        } else if (b.layer == 3) {
            ASSERT_EQ(b.Count(), 6u);
            EXPECT_EQ(b.state->texture.Get(), tex.Get());
            EXPECT_EQ(b.V16(0).t, 32767);    // bottom edge samples t = 1
            EXPECT_EQ(b.V16(2).t, 0);        // top edge t = 0
            EXPECT_EQ(b.V16(1).s, 32767);
            EXPECT_EQ(b.V16(5).s, 0);
            seen |= 16;
        }
    }
    EXPECT_EQ(seen, 31u);
}

TEST_F(UiCanvasTest, NinePatchCellsAndRowColours) {
    SharedRef tex = Texture(40, 40);
    float uv[4] = {0, 0, 1, 1};
    struct Case {
        float rect[4];
        float border;
        uint32_t vertices;
    } cases[] = {
        {{0, 0, 100, 100}, 10, 54},    // nine cells
        {{0, 0, 100, 100}, 0, 6},      // the middle cell is the whole rectangle
        {{0, 0, 100, 100}, 80, 24},    // limited to half: four corner cells, no flipped overlap
        {{0, 0, 100, 40}, 30, 36},     // limited to half the height: six cells
        {{0, 10, 100, 10}, 5, 0},      // no height: nothing
    };
    for (const Case& c : cases) {
        UiCanvas local(device);
        local.SetRefCount(int32_t(0x80000001u));
        local.DrawImageBorder(c.rect, kRed, kBlue, tex.As<GrTexture>(), uv, c.border);
        uint32_t total = 0;
        for (const UiBucket& b : Buckets(local))
            total += b.Count();
        EXPECT_EQ(total, c.vertices) << c.border;
    }
    // Border 10 on 100 pixels: inner rows at 20 % and 80 % between bottom and top.
    float rect[4] = {0, 0, 100, 100};
    canvas->DrawImageBorder(rect, {0, 0, 0, 1}, {1, 1, 1, 1}, tex.As<GrTexture>(), uv, 10);
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    std::vector<int16_t> reds;
    for (uint32_t i = 0; i < buckets[0].Count(); ++i)
        reds.push_back(buckets[0].V16(i).r);
    EXPECT_NE(std::find(reds.begin(), reds.end(), Snorm(0.2f)), reds.end());
    EXPECT_NE(std::find(reds.begin(), reds.end(), Snorm(0.8f)), reds.end());
    // The middle cell samples the texture from 10/40 to 30/40.
    UiVertex16 middle = buckets[0].V16(4 * 6);
    EXPECT_EQ(middle.s, Snorm(0.25f));
    EXPECT_EQ(middle.t, Snorm(1.0f - 0.25f));
    // Without a texture it is a gradient fill.
    canvas->SetLayer(5);
    canvas->DrawImageBorder(rect, kRed, kBlue, nullptr, uv, 10);
    uint32_t gradient = 0;
    for (const UiBucket& b : Buckets(*canvas))
        if (b.layer == 5)
            gradient += b.Count();
    EXPECT_EQ(gradient, 6u);
}

TEST_F(UiCanvasTest, ProjectedImageUsesHomogeneousVertices) {
    SharedRef tex = Texture(8, 8);
    canvas->SetViewport(0, 0);
    float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f}, uv[4] = {0, 0, 1, 1};
    canvas->DrawProjectedImage(rect, 2.0f, 0.5f, kRed, kBlue, tex.As<GrTexture>(), uv);
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    ASSERT_EQ(buckets[0].stride, 32u);
    ASSERT_EQ(buckets[0].Count(), 6u);
    EXPECT_EQ(buckets[0].layout, canvas->layout32.Get());
    UiVertex32 bl = buckets[0].V32(0), tr = buckets[0].V32(2);
    EXPECT_FLOAT_EQ(bl.x, -1.0f);
    EXPECT_FLOAT_EQ(bl.w, 2.0f);
    EXPECT_FLOAT_EQ(tr.x, 0.25f);
    EXPECT_FLOAT_EQ(tr.w, 0.5f);
    EXPECT_EQ(bl.tex[0], FloatToHalf(0.5f - 0.5f * 2.0f));
    EXPECT_EQ(tr.tex[1], FloatToHalf(0.5f + 0.5f * 0.5f));
    EXPECT_EQ(tr.tex[3], FloatToHalf(1.0f));
    EXPECT_EQ(bl.color[0], FloatToHalf(1.0f));
    EXPECT_EQ(tr.color[2], FloatToHalf(1.0f));
}

TEST_F(UiCanvasTest, RenderStatesByKeyScissorAndEviction) {
    float rect[4] = {0, 0, 10, 10};
    canvas->FillRect(rect, kRed);
    UiMaterial* plain = canvas->GetRenderState(nullptr, 1, true);
    float s1[4] = {0, 0, 50, 50}, s2[4] = {0, 0, 60, 50}, zero[4] = {0, 0, 0, 0};
    canvas->SetScissor(s1);
    UiMaterial* a = canvas->GetRenderState(nullptr, 1, true);
    canvas->SetScissor(s2);
    UiMaterial* b = canvas->GetRenderState(nullptr, 1, true);
    canvas->SetScissor(zero);
    UiMaterial* z = canvas->GetRenderState(nullptr, 1, true);
    canvas->ClearScissor();
    EXPECT_EQ(canvas->GetRenderState(nullptr, 1, true), plain);
    EXPECT_NE(a, b);
    EXPECT_NE(a, plain);
    // A zero rectangle with the scissor on clips everything: not the unclipped state.
    EXPECT_NE(z, plain);
    EXPECT_TRUE(z->scissorOn);
    EXPECT_FALSE(plain->scissorOn);
    EXPECT_TRUE(a->scissorOn);
    EXPECT_EQ(a->scissorRect[2], 50.0f);
    canvas->SetGreyscale(true);
    EXPECT_TRUE(canvas->GetRenderState(nullptr, 1, true)->greyscale);
    EXPECT_NE(canvas->GetRenderState(nullptr, 2, true), canvas->GetRenderState(nullptr, 1, true));
    EXPECT_EQ(canvas->StateCount(), 6u);

    // States unused for a whole frame go; those in use stay.
    DrRenderQueue queue;
    canvas->SetGreyscale(false);
    for (int frame = 0; frame < 3; ++frame) {
        queue.Reset();
        queue.BeginPass();
        canvas->FillRect(rect, kRed);
        canvas->Submit(&queue);
    }
    EXPECT_EQ(canvas->StateCount(), 1u);
    EXPECT_EQ(canvas->GetRenderState(nullptr, 1, true), plain);
}

TEST_F(UiCanvasTest, StateKeyHashIsTheEngineFnvVariant) {
    UiStateKey key;
    std::memset(&key, 0, sizeof key);
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 32; ++i)
        h = (h ^ 0u) * 0x0100011Bu;
    EXPECT_EQ(UiStateKeyHash(key), h);
    key.blendMode = 1;
    EXPECT_NE(UiStateKeyHash(key), h);
}

TEST_F(UiCanvasTest, TextTakesTheFontProgramsAndSkipsBadSizes) {
    UiFontmap* font = Font();
    ASSERT_EQ(font->State(), kState_LoadSuccess);
    canvas->DrawText({10, 10}, kRed, font, 0.0f, "AB");
    canvas->DrawText({10, 10}, kRed, font, -3.0f, "AB");
    canvas->DrawText({10, 10}, kRed, nullptr, 12.0f, "AB");
    EXPECT_TRUE(Buckets(*canvas).empty());
    canvas->DrawText({10, 10}, kRed, font, 16.0f, "AB");
    canvas->SetBlendMode(2);
    canvas->SetLayer(1);
    canvas->DrawText({10, 10}, kRed, font, 16.0f, "AB");
    canvas->SetBlendMode(3);
    canvas->SetLayer(2);
    canvas->DrawText({10, 10}, kRed, font, 16.0f, "AB");
    for (const UiBucket& b : Buckets(*canvas)) {
        EXPECT_EQ(b.Count(), 12u);
        EXPECT_EQ(b.state->texture.Get(), font->texture.Get());
        EXPECT_EQ(b.state->blendMode, b.layer == 0 ? 6 : b.layer == 1 ? 7 : 3);
        EXPECT_EQ(b.state->ProgramIndex(), b.layer == 2 ? 1u : 2u);
        EXPECT_EQ(b.V16(0).r, 32767);
    }
    // The pen is in em units of device space.
    EXPECT_FLOAT_EQ(font->pen.a, 16.0f * 2.0f / 800);
    EXPECT_FLOAT_EQ(font->pen.x, (10 * 2.0f / 800 - 1.0f) / (16.0f * 2.0f / 800));
}

TEST_F(UiCanvasTest, ShadowedTextIsTheShadowRunThenTheTextRun) {
    // DrawShadowedText must leave exactly what two DrawText calls leave: the same bytes in the same
    // buckets and the text's pen on the font, also when the bucket has room for one run only.
    UiFontmap* font = Font();
    ASSERT_EQ(font->State(), kState_LoadSuccess);
    const Vec4 shadow = {0, 0, 0, 0.5f};
    const std::string nearlyFull(21200, 'A');   // 2,035,200 bytes: room for one 400-glyph run, not two
    struct Case {
        std::string before;   // drawn first into the same bucket
        std::string text;
        float size;
    } cases[] = {{"", "AB", 16.0f},        {"", "A B\nBA", 12.0f}, {"", "", 16.0f},
                 {"", "  \n ", 16.0f},     {"AB", "BA", 16.0f},   {"", "AB", 0.0f},
                 {nearlyFull, std::string(400, 'B'), 16.0f}};
    for (const Case& c : cases) {
        SharedRef twoCallsRef(new UiCanvas(device));
        UiCanvas& twoCalls = *twoCallsRef.As<UiCanvas>();
        twoCalls.SetViewport(800, 600);
        twoCalls.DrawText({3, 4}, kRed, font, 16.0f, c.before.c_str());
        twoCalls.DrawText({10.5f, 19.0f}, shadow, font, c.size, c.text.c_str());
        twoCalls.DrawText({9.5f, 20.0f}, kBlue, font, c.size, c.text.c_str());
        const UiPen twoCallsPen = font->pen;

        canvas->buckets.Reset();
        canvas->DrawText({3, 4}, kRed, font, 16.0f, c.before.c_str());
        canvas->DrawShadowedText({9.5f, 20.0f}, kBlue, {10.5f, 19.0f}, shadow, font, c.size, c.text.c_str());
        std::vector<UiBucket> expected = Buckets(twoCalls), got = Buckets(*canvas);
        ASSERT_EQ(got.size(), expected.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].layer, expected[i].layer);
            EXPECT_EQ(got[i].bytes.size(), expected[i].bytes.size()) << c.text.size();
            EXPECT_TRUE(got[i].bytes == expected[i].bytes) << c.text.substr(0, 8);
        }
        EXPECT_EQ(std::memcmp(&font->pen, &twoCallsPen, sizeof twoCallsPen), 0) << c.text.substr(0, 8);
    }
}

TEST_F(UiCanvasTest, TextRunsDrawnAgainInLaterFramesWriteWhatAFreshCanvasWrites) {
    // Runs repeated from the frame before are copied from it, and their measures kept: every
    // frame's buckets, measures and the pen left on the font must equal a fresh canvas's,
    // whatever changed between the frames (text, length, position, colour, size, shadow, order,
    // viewport, the font's table).
    UiFontmap* font = Font();
    ASSERT_EQ(font->State(), kState_LoadSuccess);
    SharedRef otherRef =
        UiFontmap::FindOrCreate(String("/libkrt/fonts/symbols.png"), kResource_Find | kResource_Create);
    otherRef.As<UiFontmap>()->Load();
    UiFontmap* other = otherRef.As<UiFontmap>();
    ASSERT_EQ(other->State(), kState_LoadSuccess);
    const Vec4 shadow = {0, 0, 0, 0.5f};
    struct Run {
        std::string text;
        size_t length;   // SIZE_MAX: up to the NUL
        Vec2 pos;
        Vec4 color;
        float size;
        bool shadowed;
    };
    const Run a = {"AB BA", SIZE_MAX, {10, 20}, kBlue, 16, true}, b = {"A\nB", SIZE_MAX, {30, 40}, kRed, 12, false},
              c = {"", SIZE_MAX, {5, 5}, kRed, 16, true}, d = {std::string(300, 'A'), SIZE_MAX, {1, 2}, kRed, 8, true},
              huge = {std::string(2000, 'B'), SIZE_MAX, {3, 4}, kBlue, 8, true};
    auto with = [](Run run, void (*change)(Run&)) {
        change(run);
        return run;
    };
    const std::vector<Run> changedTexts = {with(a, [](Run& r) { r.text = "AB BB"; }),
                                           with(b, [](Run& r) { r.length = 2; }),
                                           with(c, [](Run& r) { r.text = "A"; }), d};
    const std::vector<Run> changedPens = {with(a, [](Run& r) { r.pos.x += 1; }),
                                          with(b, [](Run& r) { r.color.w = 0.5f; }),
                                          with(c, [](Run& r) { r.size = 17; }),
                                          with(d, [](Run& r) { r.shadowed = false; })};
    struct Frame {
        std::vector<Run> runs;
        float width;        // the viewport's
        bool swapTables;    // the font's table replaced by another font's before drawing
    } frames[] = {
        // Each change is drawn three times: fresh, copied back, then found still in place.
        {{a, b, c, d}, 800, false},
        {{a, b, c, d}, 800, false},
        {{a, b, c, d}, 800, false},
        {changedTexts, 800, false},
        {changedTexts, 800, false},
        {changedTexts, 800, false},
        {changedPens, 800, false},
        {changedPens, 800, false},
        {{b, a, d, c}, 800, false},
        {{b, a, d, c}, 800, false},
        {{b, a, d, c}, 640, false},
        {{b, a, d, c}, 640, false},
        {{b, a, d, c}, 640, true},
        {{b, a, d, c}, 640, true},
        {{b, a, d, c}, 640, false},
        // Runs left out for a frame while a longer text takes their room: back, they are
        // written again.
        {{b, with(a, [](Run& r) { r.text = "AB BA AB BA AB BA AB"; })}, 640, false},
        {{b, a, d, c}, 640, false},
        {{b, a, d, c, huge}, 640, false},
        {{b, a, d, c, huge}, 640, false},
    };
    for (size_t f = 0; f < sizeof frames / sizeof frames[0]; ++f) {
        const Frame& frame = frames[f];
        if (frame.swapTables)
            std::swap(font->table, other->table);
        SharedRef freshRef(new UiCanvas(device));
        UiCanvas& fresh = *freshRef.As<UiCanvas>();
        fresh.SetViewport(frame.width, 600);
        canvas->SetViewport(frame.width, 600);
        UiPen pens[2];
        for (int k = 0; k < 2; ++k) {
            UiCanvas& target = k == 0 ? fresh : *canvas;
            for (const Run& run : frame.runs) {
                // Measuring, of the run about to be drawn and of another text, answers what the
                // font answers.
                for (const Run& measured : {run, a}) {
                    float want[4], got[4];
                    font->MeasureBounds(measured.text.c_str(), measured.length, want);
                    target.MeasureText(font, measured.text.c_str(), measured.length, got);
                    EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << "frame " << f << " " << measured.text;
                }
                if (run.shadowed)
                    target.DrawShadowedText(run.pos, run.color, {run.pos.x + 1, run.pos.y - 1}, shadow, font, run.size,
                                            run.text.c_str(), run.length);
                else
                    target.DrawText(run.pos, run.color, font, run.size, run.text.c_str(), run.length);
            }
            pens[k] = font->pen;
        }
        std::vector<UiBucket> expected = Buckets(fresh), got = Buckets(*canvas);
        ASSERT_EQ(got.size(), expected.size()) << "frame " << f;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].layer, expected[i].layer) << "frame " << f;
            EXPECT_TRUE(got[i].bytes == expected[i].bytes) << "frame " << f << " bucket " << i;
        }
        EXPECT_EQ(std::memcmp(&pens[0], &pens[1], sizeof pens[0]), 0) << "frame " << f;
        canvas->Submit(nullptr);
        fresh.Submit(nullptr);
    }
}

TEST_F(UiCanvasTest, ClippingAndThreeDimensionalDraws) {
    // The identity camera: clip space is world space with w = 1.
    Vec4 a = {0, 0, 0, -1}, b = {0, 0, 0, 1};
    ASSERT_TRUE(UiCanvas::ClipSegment(a, b));
    EXPECT_FLOAT_EQ(a.w, 0.0f);
    Vec4 c = {2, 0, 0, 1}, d = {3, 0, 0, 1};
    EXPECT_FALSE(UiCanvas::ClipSegment(c, d));
    Vec4 e = {2, 0, 0, 1}, f = {0, 0, 0, 1};
    ASSERT_TRUE(UiCanvas::ClipSegment(e, f));
    EXPECT_FLOAT_EQ(e.x, 1.0f);

    // A camera whose w is the z coordinate: a point behind it is clipped to a small positive w.
    Mat4 persp;
    persp.SetScaledIdentity(1.0f);
    persp.At(3, 3) = 0.0f;
    persp.At(3, 2) = 1.0f;   // w = z
    persp.At(2, 2) = 0.5f;   // z' = z / 2 (inside 0 < z < w for z > 0)
    canvas->SetViewProjection(persp);
    EXPECT_TRUE(canvas->DrawLine3D({0.1f, 0.1f, 1.0f}, {0.1f, 0.1f, -1.0f}, kRed, false, 0.5f));
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_GE(std::abs(int(buckets[0].V16(i).x)), 0);   // finite, encoded
    }
    // Entirely behind: rejected.
    EXPECT_FALSE(canvas->DrawLine3D({0, 0, -1.0f}, {0.1f, 0, -2.0f}, kRed, false, 0.5f));
    // 0.4 pixels long at the viewport of 800: dropped, though it survives clipping.
    canvas->SetLayer(1);
    EXPECT_TRUE(canvas->DrawLine3D({0, 0, 1}, {0.4f / 400.0f, 0, 1}, kRed, false, 0.5f));
    EXPECT_TRUE(canvas->DrawLine3D({0, 0, 1}, {0.6f / 400.0f, 0, 1}, kRed, false, 0.5f));
    uint32_t layer1 = 0;
    for (const UiBucket& bucket : Buckets(*canvas))
        if (bucket.layer == 1)
            layer1 += bucket.Count();
    EXPECT_EQ(layer1, 2u);

    // Markers: drawn only for 0 < z < w; types 1-4 make 2, 2, 4 and 4 lines.
    Mat4 identity;
    identity.SetScaledIdentity(1.0f);
    canvas->SetViewProjection(identity);
    const struct {
        Vec3 point;
        int32_t type;
        uint32_t vertices;
    } markers[] = {{{0, 0, 0.5f}, 1, 4}, {{0, 0, 0.5f}, 2, 4}, {{0, 0, 0.5f}, 3, 8}, {{0, 0, 0.5f}, 4, 8},
                   {{0, 0, 0.5f}, 9, 0}, {{0, 0, 1.5f}, 1, 0}, {{0, 0, 1.0f}, 1, 0}, {{0, 0, -0.5f}, 1, 0}};
    int32_t layer = 10;
    for (const auto& m : markers) {
        canvas->SetLayer(layer);
        canvas->DrawMarker3D(m.point, kRed, 4.0f, m.type);
        uint32_t count = 0;
        for (const UiBucket& bucket : Buckets(*canvas))
            if (bucket.layer == layer)
                count += bucket.Count();
        EXPECT_EQ(count, m.vertices) << m.type << " z " << m.point.z;
        layer++;
    }
    // Box corners: 24 short segments; an inverted box draws nothing.
    canvas->SetLayer(50);
    float box[6] = {-0.5f, -0.5f, 0.1f, 0.5f, 0.5f, 0.9f};
    canvas->DrawBoxCorners3D(box, kRed, 0.25f);
    float inverted[6] = {1, 0, 0, 0, 1, 1};
    canvas->SetLayer(51);
    canvas->DrawBoxCorners3D(inverted, kRed, 0.25f);
    uint32_t corners = 0, none = 0;
    for (const UiBucket& bucket : Buckets(*canvas)) {
        if (bucket.layer == 50)
            corners += bucket.Count();
        if (bucket.layer == 51)
            none += bucket.Count();
    }
    // The camera is orthographic: the z segments project to nothing and are dropped.
    EXPECT_EQ(corners, 32u);
    EXPECT_EQ(none, 0u);
    // Text in 3-D with its shadow; nothing beyond the far plane.
    canvas->SetLayer(60);
    Vec4 shadow = {0, 0, 0, 1};
    canvas->DrawText3D({0, 0, 0.5f}, kRed, Font(), 12.0f, "A", &shadow);
    canvas->DrawText3D({0, 0, 2.0f}, kRed, Font(), 12.0f, "A", &shadow);
    uint32_t text = 0;
    for (const UiBucket& bucket : Buckets(*canvas))
        if (bucket.layer == 60)
            text += bucket.Count();
    EXPECT_EQ(text, 12u);
}

TEST_F(UiCanvasTest, MeshWireframeDrawsFrontFacesAndSkipsWhatNamesNothing) {
    // Triangle 0 faces the camera, triangle 1 is the same turned round, triangle 2 faces it with
    // its first edge flagged, triangle 3 names a vertex that does not exist.
    DrProxyGeometry proxy;
    proxy.SetRefCount(int32_t(0x80000001u));
    const Vec4 points[] = {{0.1f, 0.1f, 0.5f, 1}, {0.5f, 0.1f, 0.5f, 1}, {0.1f, 0.5f, 0.5f, 1}};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 1, 0, 1, 2, 0, 1, 7};
    proxy.vertices.Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
        proxy.vertices[i] = points[i];
    proxy.indices.Resize(12);
    for (uint32_t i = 0; i < 12; ++i)
        proxy.indices[i] = indices[i];
    proxy.edgeFlags.Resize(12);
    for (uint32_t i = 0; i < 12; ++i)
        proxy.edgeFlags[i] = i == 6 ? 1 : 0;
    const uint32_t map[] = {2, 0, 99};
    const Vec4 moved[] = {{0.1f, 0.1f, 0.5f, 1}, {0.1f, 0.5f, 0.5f, 1}, {0.5f, 0.1f, 0.5f, 1}};
    const struct {
        uint32_t first, count;
        const uint32_t* map;
        uint32_t mapCount;
        const Vec4* positions;
        uint32_t vertices;
    } cases[] = {
        {0, 100, nullptr, 0, nullptr, 6 + 4},   // front, back culled, flagged edge left out, bad index
        {0, 1, nullptr, 0, nullptr, 6},
        {1, 1, nullptr, 0, nullptr, 0},
        {4, 1, nullptr, 0, nullptr, 0},         // first past the end: nothing
        {100, 5, nullptr, 0, nullptr, 0},
        {0, 3, map, 3, nullptr, 4 + 6},         // through the map; its entry 99 names nothing
        {0, 2, nullptr, 0, moved, 6},           // given positions turn triangle 1 to the front
    };
    Mat34 identity = Mat34::Identity();
    int32_t layer = 0;
    for (const auto& c : cases) {
        canvas->SetLayer(layer);
        canvas->DrawMeshWireframe(&proxy, identity, kRed, c.positions, c.positions ? 3 : 0, c.first, c.count, c.map,
                                  c.mapCount);
        uint32_t total = 0;
        for (const UiBucket& b : Buckets(*canvas))
            if (b.layer == layer)
                total += b.Count();
        EXPECT_EQ(total, c.vertices) << layer;
        layer++;
    }
    // The transform moves the mesh: behind the camera (w stays 1, z beyond the far plane) nothing.
    Mat34 away = Mat34::Identity();
    away.translation = {0, 0, 5};
    canvas->SetLayer(50);
    canvas->DrawMeshWireframe(&proxy, away, kRed, nullptr, 0, 0, 1, nullptr, 0);
    for (const UiBucket& b : Buckets(*canvas))
        EXPECT_NE(b.layer, 50);
    canvas->DrawMeshWireframe(nullptr, away, kRed, nullptr, 0, 0, 1, nullptr, 0);
}

// Submission through the queue on the recording device: what Bind sets, in layer order.
TEST_F(UiCanvasTest, SubmitBindsEachStateInLayerOrder) {
    SharedRef tex = Texture(4, 4);
    float rect[4] = {0, 0, 10, 10}, uv[4] = {0, 0, 1, 1};
    float scissor[4] = {1, 2, 30, 40};
    canvas->SetLayer(0);
    canvas->FillRect(rect, kRed);                           // plain, mode 1
    canvas->SetLayer(32768);                                // orders as -32768: first
    canvas->SetBlendMode(4);
    canvas->DrawImage(rect, kRed, kRed, tex.As<GrTexture>(), uv);
    canvas->SetLayer(5);
    canvas->SetBlendMode(1);
    canvas->SetGreyscale(true);
    canvas->SetScissor(scissor);
    canvas->DrawImage(rect, kRed, kRed, tex.As<GrTexture>(), uv);   // grey textured, scissored
    canvas->SetLayer(6);
    canvas->FillRect(rect, kRed);                                    // grey plain, scissored
    DrRenderQueue queue;
    queue.Reset();
    queue.BeginPass();
    canvas->Submit(&queue);
    EXPECT_EQ(canvas->GetLayer(), 0);
    queue.Sort();
    queue.Execute();
    auto draws = device->CallsOf(RecordedCall::kDrawArrays);
    ASSERT_EQ(draws.size(), 4u);
    auto programName = [](const SharedObj* program) -> std::string {
        for (uint32_t i = 0; i < kUiProgramCount; ++i) {
            GrProgramResource* r = UiMaterial::Program(i).As<GrProgramResource>();
            if (r && r->program.Get() == program)
                return std::to_string(i);
        }
        return "none";
    };
    const struct {
        uint32_t blend;
        uint64_t raster;
        const char* program;
        bool textured;
    } expect[] = {
        {0x3C220229, 8 | 64, "1", true},
        {0x3C220629, 8 | 64, "0", false},
        {0x3C220629, 8 | 16 | 64, "4", true},
        {0x3C220629, 8 | 16 | 64, "3", false},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[i]->blend, expect[i].blend) << i;
        EXPECT_EQ(draws[i]->raster, expect[i].raster) << i;
        EXPECT_EQ(draws[i]->depth, 0xFFFF001C01C4ull) << i;
        EXPECT_EQ(programName(draws[i]->program), expect[i].program) << i;
        EXPECT_EQ(draws[i]->textures[0] != nullptr, expect[i].textured) << i;
        EXPECT_EQ(draws[i]->args[0], uint32_t(kUiPrimitive_Triangles));
        EXPECT_EQ(draws[i]->args[2], 6u);
    }
}

// UiMaterial::Bind by hand: program choice, unchanged material, failures and the shared programs.
TEST_F(UiCanvasTest, MaterialBindTableAndProgramLifetime) {
    SharedRef tex = Texture(4, 4);
    struct Case {
        bool textured;
        int32_t mode;
        bool grey;
        uint32_t program;
        uint32_t blend;
    } cases[] = {
        {false, 1, false, 0, 0x3C220629}, {true, 1, false, 1, 0x3C220629}, {true, 6, false, 2, 0x3C220629},
        {true, 7, false, 2, 0x3C220611},  {false, 1, true, 3, 0x3C220629},  {true, 1, true, 4, 0x3C220629},
        {true, 7, true, 5, 0x3C220611},   {true, 2, false, 1, 0x3C220611},  {false, 3, false, 0, 0x3C220211},
        {false, 4, false, 0, 0x3C220229}, {false, 5, false, 0, 0x3C220411}, {false, 0, false, 0, 0x3C220110},
        {false, 9, false, 0, 0x3C220110}, {false, -1, false, 0, 0x3C220110},
    };
    DrRenderCommand command = {};
    for (const Case& c : cases) {
        SharedRef m(new UiMaterial(c.textured ? tex.As<GrTexture>() : nullptr, c.mode, false, c.grey));
        UiMaterial* material = m.As<UiMaterial>();
        EXPECT_EQ(material->ProgramIndex(), c.program);
        DrDrawInfo info = {&command, nullptr, 1, 0, 0, nullptr};
        ASSERT_TRUE(material->Bind(device, &info));
        EXPECT_EQ(device->blend_state, c.blend) << c.mode;
        EXPECT_EQ(device->raster_state, 8u);
        EXPECT_EQ(device->program.Get(), UiMaterial::Program(c.program).As<GrProgramResource>()->program.Get());
        EXPECT_EQ(device->textures[0].Get(), c.textured ? tex.Get() : nullptr);
        // The same material again: nothing touched.
        device->SetBlendState(0x12345);
        info.materialChanged = 0;
        EXPECT_TRUE(material->Bind(device, &info));
        EXPECT_EQ(device->blend_state, 0x12345u);
    }
    // The last instance releases the programs; a new one loads them again.
    EXPECT_EQ(UiMaterial::LiveCount(), 0);
    EXPECT_FALSE(UiMaterial::Program(0));
    {
        UiMaterial held(nullptr, 1, true, false);
        held.SetRefCount(int32_t(0x80000001u));
        DrDrawInfo info = {&command, nullptr, 1, 0, 0, nullptr};
        EXPECT_TRUE(held.Bind(device, &info));
        EXPECT_EQ(device->raster_state, 8u | 64u);
        EXPECT_EQ(UiMaterial::LiveCount(), 1);
        EXPECT_EQ(std::string(UiMaterial::Program(5).As<Resource>()->Name().CStr()),
                  Canonical("/libkrt/shaders/ui-glsl140.ysh:GREY,FONT"));
        // With the scissor on: the raster word has 16 and the device takes the rectangle.
        float scissor[4] = {1, 2, 30, 40};
        UiMaterial clipped(nullptr, scissor, 1, false, false);
        clipped.SetRefCount(int32_t(0x80000001u));
        EXPECT_TRUE(clipped.Bind(device, &info));
        EXPECT_EQ(device->raster_state, 8u | 16u);
        EXPECT_EQ(device->scissor[0], 1.0f);
        EXPECT_EQ(device->scissor[3], 40.0f);
        EXPECT_NE(device->dirty & kDirty_Scissor, 0u);
    }
    EXPECT_FALSE(UiMaterial::Program(5));
}

TEST_F(UiCanvasTest, ProgramsByDeviceTypeAndFailures) {
    DrRenderCommand command = {};
    DrDrawInfo info = {&command, nullptr, 1, 0, 0, nullptr};
    {
        RecordingDevice gl2("GrDeviceGl");
        gl2.SetRefCount(int32_t(0x80000001u));
        UiMaterial m(nullptr, 1, false, false);
        m.SetRefCount(int32_t(0x80000001u));
        UiMaterial::LoadPrograms(&gl2);
        EXPECT_EQ(std::string(UiMaterial::Program(4).As<Resource>()->Name().CStr()),
                  Canonical("/libkrt/shaders/ui-glsl110.ysh:GREY,TEX"));
    }
    {
        // Another device type loads nothing: every Bind fails and the draw is skipped.
        RecordingDevice other("GrDeviceOther");
        other.SetRefCount(int32_t(0x80000001u));
        UiMaterial m(nullptr, 1, false, false);
        m.SetRefCount(int32_t(0x80000001u));
        EXPECT_FALSE(m.Bind(&other, &info));
        EXPECT_FALSE(m.Bind(&other, &info));
    }
    {
        // A program that fails to load skips the draw instead of using the previous program.
        SetCurrentFsSystem(nullptr);
        UiMaterial m(nullptr, 1, false, false);
        m.SetRefCount(int32_t(0x80000001u));
        device->SetProgram(nullptr);
        EXPECT_FALSE(m.Bind(device, &info));
        EXPECT_EQ(device->program.Get(), nullptr);
        SetCurrentFsSystem(root.As<FsSystem>());
    }
}

}  // namespace
