// UiCanvas: vertex production, the render-state cache and submission.
#include "ui/UiCanvas.h"

#include <cmath>
#include <cstring>

#include "core/String.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "platform/SysWindow.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiFontmap.h"
#include "ui/UiMaterial.h"

namespace {

// Encodes the four channels as snorm16 in r, g, b, a order. The SSE path packs the same four
// values twice and stores only the low 8 bytes, so out needs room for just four.
void EncodeColor(const Vec4& c, int16_t out[4]) {
#if defined(__SSE2__)
    const __m128i e = UiEncodeSnorm16x4(_mm_setr_ps(c.x, c.y, c.z, c.w));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(e, e));   // in range: packs exactly
#else
    out[0] = UiEncodeSnorm16(c.x);
    out[1] = UiEncodeSnorm16(c.y);
    out[2] = UiEncodeSnorm16(c.z);
    out[3] = UiEncodeSnorm16(c.w);
#endif
}

// A rectangle's vertices share two x and two y positions and at most two colours: these are
// encoded once and the vertices put together from them, each written whole into the bucket.
struct RectCorners {
    // Index 0 is the left or bottom edge and index 1 the right or top one; Put picks a corner with
    // a pair of these indices.
    int16_t x[2], y[2];      // encoded left and right, bottom and top
    uint64_t color[2];       // encoded r, g, b, a from the low bits up (bottom, top)

    // Applies the canvas transform (scale x, offset x, scale y, offset y) before encoding. In a
    // viewport 200 wide the scale is 0.01 and the offset -1, so a left edge at 50 becomes -0.5.
    RectCorners(const float transform[4], const float rect[4], const Vec4& bottom, const Vec4& top) {
#if defined(__SSE2__)
        // The lanes hold left, right, bottom, top, with scales and offsets in the same order, so
        // one multiply and add transforms all four edges. The words are read back in that order
        // below.
        const __m128 p = _mm_setr_ps(rect[0], rect[2], rect[1], rect[3]);
        const __m128 k = _mm_setr_ps(transform[0], transform[0], transform[2], transform[2]);
        const __m128 o = _mm_setr_ps(transform[1], transform[1], transform[3], transform[3]);
        const __m128i xy = UiEncodeSnorm16x4(_mm_add_ps(_mm_mul_ps(p, k), o));
        const __m128i cb = UiEncodeSnorm16x4(_mm_setr_ps(bottom.x, bottom.y, bottom.z, bottom.w));
        const __m128i ct = UiEncodeSnorm16x4(_mm_setr_ps(top.x, top.y, top.z, top.w));
        int16_t words[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_packs_epi32(xy, xy));
        x[0] = words[0];
        x[1] = words[1];
        y[0] = words[2];
        y[1] = words[3];
        // One store fills both colours: the low half is bottom (index 0), the high half top (index
        // 1).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(color), _mm_packs_epi32(cb, ct));
#else
        x[0] = UiEncodeSnorm16(rect[0] * transform[0] + transform[1]);
        x[1] = UiEncodeSnorm16(rect[2] * transform[0] + transform[1]);
        y[0] = UiEncodeSnorm16(rect[1] * transform[2] + transform[3]);
        y[1] = UiEncodeSnorm16(rect[3] * transform[2] + transform[3]);
        int16_t channels[8];
        EncodeColor(bottom, channels);
        EncodeColor(top, channels + 4);
        // Copying the channels as bytes gives each 64-bit colour the memory order r, g, b, a that
        // a vertex needs.
        std::memcpy(color, channels, sizeof color);
#endif
    }

    // The vertex at (x[i], y[j]) in colour c, encoded texture coordinate (s, t).
    void Put(UiVertex16* out, int i, int j, int c, int16_t s, int16_t t) const {
        // The casts through uint16_t keep a negative coordinate from sign-extending over its
        // neighbours. The low half of the colour (r, g) goes above x and y in the first word, and
        // the high half (b, a) starts the second, below s and t.
        const uint64_t words[2] = {uint64_t(uint16_t(x[i])) | uint64_t(uint16_t(y[j])) << 16 | color[c] << 32,
                                   (color[c] >> 32) | uint64_t(uint16_t(s)) << 32 | uint64_t(uint16_t(t)) << 48};
        std::memcpy(out, words, sizeof words);
    }

    // The vertex at (x[i], y[j]) in colour c, texture coordinate 0.
    void Put(UiVertex16* out, int i, int j, int c) const {
#if defined(__SSE2__)
        // Little-endian: x, y, r, g in the first word, b, a and the zero s, t in the second.
        const uint64_t words[2] = {uint64_t(uint16_t(x[i])) | uint64_t(uint16_t(y[j])) << 16 | color[c] << 32,
                                   color[c] >> 32};
        std::memcpy(out, words, sizeof words);
#else
        // Filling the fields by name does not depend on byte order, unlike the packed words above.
        UiVertex16 v;
        v.x = x[i];
        v.y = y[j];
        std::memcpy(&v.r, &color[c], sizeof color[c]);
        v.s = 0;
        v.t = 0;
        std::memcpy(out, &v, sizeof v);
#endif
    }
};

// Linear blend: k = 0 gives a and k = 1 gives b.
Vec4 Mix(const Vec4& a, const Vec4& b, float k) {
    return {(1.0f - k) * a.x + k * b.x, (1.0f - k) * a.y + k * b.y, (1.0f - k) * a.z + k * b.z,
            (1.0f - k) * a.w + k * b.w};
}

}  // namespace

// Hashes every byte of the key, padding included, so a key must be zeroed before its fields are
// set or equal keys could hash differently. GetRenderState does this.
uint32_t UiStateKeyHash(const UiStateKey& key) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&key);
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < sizeof key; ++i) {
        hash ^= bytes[i];
        hash *= 0x0100011Bu;
    }
    return hash;
}

bool UiCanvas::KeyEqual::operator()(const UiStateKey& a, const UiStateKey& b) const {
    // A bytewise comparison agrees with the hash: scissors of 0.0 and -0.0 are different keys
    // here, though they compare equal as floats.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Without a device the canvas has no buffer, no vertex layouts and an identity transform. With
// one, it starts with a viewport the size of the window, or of the device's window rectangle when
// there is no window.
UiCanvas::UiCanvas(GrDevice* device)
    : viewportSize{0, 0}, transform{1, 0, 1, 0}, blendMode(1), layer(0), scissorOn(false), scissorRect{0, 0, 0, 0},
      greyscale(false) {
    viewProjection.SetScaledIdentity(1.0f);
    buckets.templateCommand.bucket = kBucket_Interface;
    if (device) {
        buckets.CreateBuffer(device);
        // These offsets describe UiVertex16: position at byte 0, colour at 4, texture coordinate
        // at 12, 16 bytes in all. A change to the struct must be made here and in the packed words
        // of RectCorners::Put too.
        const GrVertexAttribute small[3] = {{0, 0, kType_Snorm16, 2, 0, 0},
                                            {3, 0, kType_Snorm16, 4, 4, 0},
                                            {1, 0, kType_Snorm16, 2, 12, 0}};
        // The same three attributes for UiVertex32: four floats of position at 0, half-float
        // colour at 16 and half-float texture coordinate at 24.
        const GrVertexAttribute large[3] = {{0, 0, kType_Float, 4, 0, 0},
                                            {3, 0, kType_Half, 4, 16, 0},
                                            {1, 0, kType_Half, 4, 24, 0}};
        layout16 = device->NewLayout(small, 3);
        layout32 = device->NewLayout(large, 3);
        float width = device->window ? float(SysWindowWidth(device->window))
                                     : device->window_rect[2] - device->window_rect[0];
        float height = device->window ? float(SysWindowHeight(device->window))
                                      : device->window_rect[3] - device->window_rect[1];
        SetViewport(width, height);
    }
}

UiCanvas::~UiCanvas() {
    // The buckets are emptied before the states, since they are keyed by materials that the states
    // hold.
    buckets.ReleaseBuffer();
    buckets.Reset();
    states.clear();
    layout16.Reset();
    layout32.Reset();
}

StringView UiCanvas::TypeName() const { return "UiCanvas"; }

void UiCanvas::Clear() {}

// Maps window units to device units: with width 800 the scale is 0.0025, so x = 0 gives -1 and x =
// 800 gives 1. Y is scaled the same way and not flipped, so it grows upwards.
void UiCanvas::SetViewport(float width, float height) {
    viewportSize[0] = width;
    viewportSize[1] = height;
    // An empty viewport would divide by zero. The unit scale also keeps the divisions by the scale
    // in Pen finite.
    if (width == 0.0f || height == 0.0f) {
        transform[0] = transform[2] = 1.0f;
        transform[1] = transform[3] = 0.0f;
    } else {
        transform[0] = 2.0f / width;
        transform[2] = 2.0f / height;
        transform[1] = transform[3] = -1.0f;
    }
}

void UiCanvas::SetScissor(const float rect[4]) {
    scissorOn = true;
    std::memcpy(scissorRect, rect, sizeof scissorRect);
}

void UiCanvas::ClearScissor() {
    scissorOn = false;
    // The rectangle is part of the state key even when the scissor is off, so zeroing it lets all
    // unclipped draws share one state per texture and mode.
    std::memset(scissorRect, 0, sizeof scissorRect);
}

// Finds or makes the material for the current scissor and greyscale settings and the given texture
// and mode. A small ring of recent keys is searched first, then the map; a new material is made
// only when both miss. Both kinds of hit stamp the current frame, without which Submit would drop
// a state still in use.
UiMaterial* UiCanvas::GetRenderState(GrTexture* texture, int32_t mode, bool antialias) {
    UiStateKey key;
    // Clears the padding too, because the map hashes and compares the key as raw bytes.
    std::memset(&key, 0, sizeof key);
    key.texture = uint64_t(uintptr_t(texture));
    std::memcpy(key.scissor, scissorRect, sizeof key.scissor);
    key.blendMode = mode;
    key.antialias = antialias;
    key.greyscale = greyscale;
    key.scissorOn = scissorOn;
    // Field by field (the scissor as bits) rather than as bytes: the key was just written in
    // pieces, and reading it back as words would wait on those stores.
    uint32_t scissorBits[4];
    std::memcpy(scissorBits, scissorRect, sizeof scissorBits);
    for (uint32_t i = 0; i < kRecentStates; ++i) {
        const UiStateKey& recent = recentKeys[i];
        uint32_t recentScissor[4];
        std::memcpy(recentScissor, recent.scissor, sizeof recentScissor);
        // The scissor is compared as bits, so the ring and the map agree on which keys are equal.
        // A null entry is an unused slot and its key means nothing.
        if (recentEntries[i] && recent.texture == key.texture && recentScissor[0] == scissorBits[0] &&
            recentScissor[1] == scissorBits[1] && recentScissor[2] == scissorBits[2] &&
            recentScissor[3] == scissorBits[3] && recent.blendMode == mode && recent.antialias == key.antialias &&
            recent.greyscale == key.greyscale && recent.scissorOn == key.scissorOn) {
            recentEntries[i]->lastFrame = frame;
            return recentEntries[i]->material.As<UiMaterial>();
        }
    }
    CachedState* entry = nullptr;
    auto found = states.find(key);
    if (found != states.end()) {
        found->second.lastFrame = frame;
        entry = &found->second;
    } else {
        UiMaterial* material = scissorOn ? new UiMaterial(texture, scissorRect, mode, antialias, greyscale)
                                         : new UiMaterial(texture, mode, antialias, greyscale);
        entry = &states.emplace(key, CachedState{SharedRef(material), frame}).first->second;
    }
    // The oldest slot is overwritten. The ring holds plain pointers to map entries, so Submit must
    // empty it before it erases any.
    recentKeys[recentNext] = key;
    recentEntries[recentNext] = entry;
    recentNext = (recentNext + 1) % kRecentStates;
    return entry->material.As<UiMaterial>();
}

// Encodes one vertex from window units. The colour comes in already encoded, so that a shape of
// one colour encodes it once.
void UiCanvas::Vertex(UiVertex16& v, float x, float y, const int16_t color[4], float s, float t) const {
    v.x = UiEncodeSnorm16(x * transform[0] + transform[1]);
    v.y = UiEncodeSnorm16(y * transform[2] + transform[3]);
    v.r = color[0];
    v.g = color[1];
    v.b = color[2];
    v.a = color[3];
    v.s = UiEncodeSnorm16(s);
    v.t = UiEncodeSnorm16(t);
}

void UiCanvas::FillRect(const float rect[4], const Vec4& color) { FillRectGradient(rect, color, color); }

void UiCanvas::FillRectGradient(const float rect[4], const Vec4& bottom, const Vec4& top) {
    // The space is asked for first, so that a refused append costs no encoding. Six vertices of 16
    // bytes make two triangles.
    uint8_t* space = buckets.AppendSpace(layer, GetRenderState(nullptr, blendMode, true), layout16.As<GrLayout>(), 16,
                                         6, kUiPrimitive_Triangles);
    if (!space)
        return;
    const RectCorners corners(transform, rect, bottom, top);
    UiVertex16* v = reinterpret_cast<UiVertex16*>(space);
    // The triangles are bottom left, bottom right, top right and bottom left, top right, top left;
    // both wind the same way and share the diagonal.
    corners.Put(v + 0, 0, 0, 0);
    corners.Put(v + 1, 1, 0, 0);
    corners.Put(v + 2, 1, 1, 1);
    corners.Put(v + 3, 0, 0, 0);
    corners.Put(v + 4, 1, 1, 1);
    corners.Put(v + 5, 0, 1, 1);
}

void UiCanvas::FillTriangle(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec4& color) {
    int16_t c[4];
    EncodeColor(color, c);
    UiVertex16 v[3];
    Vertex(v[0], p0.x, p0.y, c);
    Vertex(v[1], p1.x, p1.y, c);
    Vertex(v[2], p2.x, p2.y, c);
    buckets.Append(layer, GetRenderState(nullptr, blendMode, true), layout16.As<GrLayout>(), 16, 3, v,
                   kUiPrimitive_Triangles);
}

// Adds two barbs as separate lines, each from a point 6 units back and 4 to the side up to the
// tip. For a line from (0, 0) to (10, 0) the barbs start at (4, -4) and (4, 4). It writes four
// vertices at count, so out must have room for them; the callers pass arrays of six with two used.
void UiCanvas::AppendLineHead(UiVertex16* out, const Vec2& p0, const Vec2& p1, const int16_t color[4],
                              uint32_t& count) const {
    float dx = p1.x - p0.x, dy = p1.y - p0.y;
    float length = std::sqrt(dx * dx + dy * dy);
    // A zero-length (or non-finite) line has no direction to put a head on.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    dx /= length;
    dy /= length;
    float nx = dy, ny = -dx;
    Vertex(out[count++], p1.x - 6.0f * dx + 4.0f * nx, p1.y - 6.0f * dy + 4.0f * ny, color);
    Vertex(out[count++], p1.x, p1.y, color);
    Vertex(out[count++], p1.x - 6.0f * dx - 4.0f * nx, p1.y - 6.0f * dy - 4.0f * ny, color);
    Vertex(out[count++], p1.x, p1.y, color);
}

void UiCanvas::DrawLine(const Vec2& p0, const Vec2& p1, const Vec4& color, bool arrow) {
    int16_t c[4];
    EncodeColor(color, c);
    UiVertex16 v[6];
    // Two vertices for the line itself; AppendLineHead raises this to six, or leaves it when the
    // line has no direction.
    uint32_t count = 2;
    Vertex(v[0], p0.x, p0.y, c);
    Vertex(v[1], p1.x, p1.y, c);
    if (arrow)
        AppendLineHead(v, p0, p1, c, count);
    buckets.Append(layer, GetRenderState(nullptr, blendMode, true), layout16.As<GrLayout>(), 16, count, v,
                   kUiPrimitive_Lines);
}

void UiCanvas::DrawRectOutline(const float rect[4], const Vec4& color) {
    UiMaterial* state = GetRenderState(nullptr, blendMode, true);
    GrLayout* vertexLayout = layout16.As<GrLayout>();
    const RectCorners corners(transform, rect, color, color);
    if (uint8_t* space = buckets.AppendSpace(layer, state, vertexLayout, 16, 8, kUiPrimitive_Lines)) {
        UiVertex16* v = reinterpret_cast<UiVertex16*>(space);
        // Each edge is its own pair of vertices, so every corner appears twice. Both colours are
        // the same here, so index 0 serves throughout.
        corners.Put(v + 0, 0, 0, 0);
        corners.Put(v + 1, 1, 0, 0);
        corners.Put(v + 2, 1, 0, 0);
        corners.Put(v + 3, 1, 1, 0);
        corners.Put(v + 4, 1, 1, 0);
        corners.Put(v + 5, 0, 1, 0);
        corners.Put(v + 6, 0, 1, 0);
        corners.Put(v + 7, 0, 0, 0);
    }
    // Line rasterisation leaves out the last pixel of the closing edge: the corner point fills it.
    if (uint8_t* space = buckets.AppendSpace(layer, state, vertexLayout, 16, 1, kUiPrimitive_Points))
        corners.Put(reinterpret_cast<UiVertex16*>(space), 0, 0, 0);
}

void UiCanvas::DrawImage(const float rect[4], const Vec4& bottom, const Vec4& top, GrTexture* texture,
                         const float uv[4]) {
    // Corners, colours and texture coordinates encoded once, the vertices written into the bucket.
    uint8_t* space = buckets.AppendSpace(layer, GetRenderState(texture, blendMode, true), layout16.As<GrLayout>(), 16,
                                         6, kUiPrimitive_Triangles);
    if (!space)
        return;
    const RectCorners corners(transform, rect, bottom, top);
    const int16_t s[2] = {UiEncodeSnorm16(uv[0]), UiEncodeSnorm16(uv[2])};
    // V is turned over: uv[1] belongs to the bottom edge, so a value of 0 there is encoded as 1.
    const int16_t t[2] = {UiEncodeSnorm16(1.0f - uv[1]), UiEncodeSnorm16(1.0f - uv[3])};
    UiVertex16* v = reinterpret_cast<UiVertex16*>(space);
    corners.Put(v + 0, 0, 0, 0, s[0], t[0]);
    corners.Put(v + 1, 1, 0, 0, s[1], t[0]);
    corners.Put(v + 2, 1, 1, 1, s[1], t[1]);
    corners.Put(v + 3, 0, 0, 0, s[0], t[0]);
    corners.Put(v + 4, 1, 1, 1, s[1], t[1]);
    corners.Put(v + 5, 0, 1, 1, s[0], t[1]);
}

// Draws the image as up to nine cells. The border keeps its size in texels while the middle cells
// stretch with the rectangle, so a frame's corners are not distorted.
void UiCanvas::DrawImageBorder(const float rect[4], const Vec4& bottom, const Vec4& top, GrTexture* texture,
                               const float uv[4], float border) {
    if (!texture) {
        FillRectGradient(rect, bottom, top);
        return;
    }
    float halfHeight = (rect[3] - rect[1]) / 2.0f;
    // Written so that a height that is not a number also ends here. The texture size is a divisor
    // below and must not be zero.
    if (!(halfHeight > 0.0f) || texture->width == 0 || texture->height == 0)
        return;
    // A border beyond half the rectangle would make the cells overlap and flip.
    float b = border > 0.0f ? border : 0.0f;
    float halfWidth = (rect[2] - rect[0]) / 2.0f;
    if (b > halfHeight)
        b = halfHeight;
    if (b > halfWidth)
        b = halfWidth > 0.0f ? halfWidth : 0.0f;
    float tw = float(texture->width), th = float(texture->height);
    float xs[4] = {rect[0], rect[0] + b, rect[2] - b, rect[2]};
    float ys[4] = {rect[1], rect[1] + b, rect[3] - b, rect[3]};
    // The border takes as many texels as it has units on screen: 8 units on a texture 64 wide move
    // u by 0.125.
    float us[4] = {uv[0], uv[0] + b / tw, uv[2] - b / tw, uv[2]};
    float vs[4] = {uv[1], uv[1] + b / th, uv[3] - b / th, uv[3]};
    float k = b / halfHeight;
    Vec4 rows[4] = {bottom, Mix(bottom, top, k), Mix(top, bottom, k), top};
    for (int row = 0; row < 3; ++row) {
        // Empty cells are skipped: with a border of 0 only the middle cell is drawn, and with one
        // of half the height the middle row disappears.
        if (ys[row + 1] - ys[row] == 0.0f)
            continue;
        for (int col = 0; col < 3; ++col) {
            if (xs[col + 1] - xs[col] == 0.0f)
                continue;
            float cell[4] = {xs[col], ys[row], xs[col + 1], ys[row + 1]};
            float cellUv[4] = {us[col], vs[row], us[col + 1], vs[row + 1]};
            DrawImage(cell, rows[row], rows[row + 1], texture, cellUv);
        }
    }
}

// Draws a quad whose bottom edge has w = wa and top edge w = wb. The positions are multiplied by
// w, so the later divide puts them back in the same place and only the interpolation of colour and
// texture changes. The wide vertex is needed because x * w and the spread texture coordinates can
// leave the range -1 to 1.
void UiCanvas::DrawProjectedImage(const float rect[4], float wa, float wb, const Vec4& colorA, const Vec4& colorB,
                                  GrTexture* texture, const float uv[4]) {
    float cu = (uv[0] + uv[2]) / 2.0f, hu = (uv[2] - uv[0]) / 2.0f;
    float cv = (uv[1] + uv[3]) / 2.0f, hv = (uv[3] - uv[1]) / 2.0f;
    auto make = [&](UiVertex32& v, float x, float y, float w, const Vec4& color, float s, float t) {
        Vec2 p = ToDevice(x, y);
        v.x = p.x * w;
        v.y = p.y * w;
        v.z = 0.0f;
        v.w = w;
        v.color[0] = FloatToHalf(color.x);
        v.color[1] = FloatToHalf(color.y);
        v.color[2] = FloatToHalf(color.z);
        v.color[3] = FloatToHalf(color.w);
        v.tex[0] = FloatToHalf(s);
        v.tex[1] = FloatToHalf(t);
        v.tex[2] = FloatToHalf(0.0f);
        v.tex[3] = FloatToHalf(1.0f);
    };
    UiVertex32 bl, br, tr, tl;
    // Texture coordinates spread from the centre in proportion to w. With u from 0 to 1 and wa =
    // 2, the bottom edge runs from 0.5 - 0.5 * 2 = -0.5 to 1.5.
    make(bl, rect[0], rect[1], wa, colorA, cu - hu * wa, cv - hv * wa);
    make(br, rect[2], rect[1], wa, colorA, cu + hu * wa, cv - hv * wa);
    make(tr, rect[2], rect[3], wb, colorB, cu + hu * wb, cv + hv * wb);
    make(tl, rect[0], rect[3], wb, colorB, cu - hu * wb, cv + hv * wb);
    UiVertex32 v[6] = {bl, br, tr, bl, tr, tl};
    buckets.Append(layer, GetRenderState(texture, blendMode, true), layout32.As<GrLayout>(), 32, 6, v,
                   kUiPrimitive_Triangles);
}

// Size must not be zero, as it divides here; DrawShadowedText checks it before calling.
UiPen UiCanvas::Pen(const Vec2& pos, const Vec4& color, float size) const {
    // The pen is kept in em units, so it divides by the size.
    UiPen pen;
    EncodeColor(color, pen.color);
    Vec2 p = ToDevice(pos.x, pos.y);
    // The scale in pen.a undoes this division: at size 20 in a viewport 800 wide pen.a is 0.05, so
    // a device x of 0.5 is kept as 10.
    pen.x = p.x / (size * transform[0]);
    pen.y = p.y / (size * transform[2]);
    pen.a = size * transform[0];
    pen.b = 0.0f;
    pen.c = 0.0f;
    pen.d = size * transform[2];
    // The atlas holds glyphs at a larger size than most text is drawn: a stroke thinner than a
    // pixel (an underscore at 14 pixels) is sampled at one point only when a pixel centre falls
    // on its quad, so it came and went with the text's sub-pixel place. Quads of at least one and
    // a half pixels always hold a pixel centre inside the glyph's rows.
    pen.least = 1.5f / size;
    return pen;
}

void UiCanvas::DrawText(const Vec2& pos, const Vec4& color, UiFontmap* font, float size, const char* text,
                        size_t length) {
    // The shadow arguments only fill the places, as the last argument turns the shadow off.
    DrawShadowedText(pos, color, pos, color, font, size, text, length, false);
}

void UiCanvas::DrawShadowedText(const Vec2& pos, const Vec4& color, const Vec2& shadowPos, const Vec4& shadowColor,
                                UiFontmap* font, float size, const char* text, size_t length) {
    DrawShadowedText(pos, color, shadowPos, shadowColor, font, size, text, length, true);
}

// Runs a frame may keep (a page draws a few hundred), and the largest run kept.
static const uint32_t kUiMaxTextRunMemos = 4096;
// Counted for one pen, so a shadowed run may keep twice this. Longer runs are drawn but prepared
// again each time.
static const uint32_t kUiMaxTextRunMemoVertices = 6 * 1024;

// The generation is compared along with the address, because one table can change its contents in
// place. The lengths are compared first, so memcmp stays inside both texts.
bool UiCanvas::TextRunMemo::Holds(const UiFontTable& font, const char* bytes, size_t n) const {
    return table == &font && generation == font.Generation() && text.size() == n &&
           std::memcmp(text.data(), bytes, n) == 0;
}

// Memos are matched by drawing order: the nth text of a frame gets the nth memo, which fits when a
// page draws the same texts in the same order as before. Past the limit it returns null and the
// caller draws without one.
UiCanvas::TextRunMemo* UiCanvas::NextTextRun() {
    if (textRunNext >= kUiMaxTextRunMemos)
        return nullptr;
    if (textRunNext == textRuns.size())
        textRuns.emplace_back();
    return &textRuns[textRunNext++];
}

// Looks at the memo the next draw will use, without taking it, so measuring a text just before
// drawing it can reuse last frame's bounds. When the memo holds another text, the font is measured
// directly and nothing is stored.
void UiCanvas::MeasureText(UiFontmap* font, const char* text, size_t length, float bounds[4]) {
    const UiFontTable& table = font->table;
    TextRunMemo* memo = textRunNext < textRuns.size() ? &textRuns[textRunNext] : nullptr;
    // The null test must come before LengthBeforeNul reads the text.
    if (!memo || !text || !memo->Holds(table, text, LengthBeforeNul(text, length))) {
        table.MeasureBounds(text, length, bounds);
        return;
    }
    if (!memo->measured) {
        table.MeasureBounds(text, length, memo->bounds);
        memo->measured = true;
    }
    std::memcpy(bounds, memo->bounds, sizeof memo->bounds);
}

// Draws a text, with its shadow underneath if asked, and keeps the finished vertices for the next
// frame. If the pens, font and text match the memo, glyph preparation is skipped and the vertices
// are copied, or left alone when they are still in the bucket. Otherwise they are written into the
// bucket and copied back to the memo.
void UiCanvas::DrawShadowedText(const Vec2& pos, const Vec4& color, const Vec2& shadowPos, const Vec4& shadowColor,
                                UiFontmap* font, float size, const char* text, size_t length, bool shadow) {
    if (!font || font->State() != kState_LoadSuccess || !(size > 0.0f) || !text)
        return;
    // The pens first: the kept run is valid only for the same ones. The text's pen is the one
    // the font is left with, as when it is drawn.
    const uint32_t pensUsed = shadow ? 2 : 1;
    UiPen pens[2];
    if (shadow)
        pens[0] = Pen(shadowPos, shadowColor, size);
    // The text's pen is the last one used: index 1 after the shadow's, or index 0 alone. Runs are
    // written in this order, so the text covers its shadow.
    pens[pensUsed - 1] = Pen(pos, color, size);
    font->pen = pens[pensUsed - 1];
    const UiFontTable& table = font->table;
    const size_t bytes = LengthBeforeNul(text, length);

    TextRunMemo* memo = NextTextRun();
    const bool kept = memo && memo->pensUsed == pensUsed &&
                      std::memcmp(memo->pens, pens, sizeof(UiPen) * pensUsed) == 0 && memo->Holds(table, text, bytes);
    // The count is in vertices for one pen; a shadowed text needs twice as many.
    const uint32_t count = kept ? memo->count : table.PrepareGlyphRun(text, bytes);
    if (memo && !kept) {
        // Zero matches no draw, so the memo stays invalid until its vertices are really stored. A
        // return in between, for lack of space, cannot leave a half-filled memo that looks usable.
        memo->pensUsed = 0;
        if (count <= kUiMaxTextRunMemoVertices) {
            memo->table = &table;
            memo->generation = table.Generation();
            std::memcpy(memo->pens, pens, sizeof(UiPen) * pensUsed);
            memo->text.assign(text, bytes);
            memo->measured = false;
            memo->count = count;
            memo->vertices.resize(size_t(count) * pensUsed);
        }
    }
    if (count == 0) {
        // An empty run is complete already, so it is marked valid here and the next frame can skip
        // preparing it.
        if (memo && !kept && count <= kUiMaxTextRunMemoVertices)
            memo->pensUsed = pensUsed;
        return;
    }
    // The glyphs go straight into the bucket, each run where a separate append would put it.
    int32_t mode = blendMode == 1 ? 6 : blendMode == 2 ? 7 : blendMode;
    UiMaterial* state = GetRenderState(font->GetTexture(), mode, true);
    GrLayout* vertexLayout = layout16.As<GrLayout>();
    // Both runs go into the same bucket, the shadow first, as two appends would put them: in one
    // append when both fit, else the shadow alone when it fits. Near the bucket limit the two
    // appends are made, as the first may make the bucket that refuses the second.
    uint8_t* room = nullptr;
    uint32_t runs = 0;
    // The limit on count keeps 2 * count from overflowing 32 bits.
    if (shadow && count <= UINT32_MAX / 2 && buckets.BucketCount() + 1 < kStatebucketMaxBuckets &&
        (room = buckets.AppendSpace(layer, state, vertexLayout, 16, 2 * count, kUiPrimitive_Triangles))) {
        runs = 2;
    } else if ((room = buckets.AppendSpace(layer, state, vertexLayout, 16, count, kUiPrimitive_Triangles))) {
        runs = 1;
        // The second append may move the bucket: the shadow's room is found from the text's.
        uint8_t* second = shadow ? buckets.AppendSpace(layer, state, vertexLayout, 16, count, kUiPrimitive_Triangles)
                                 : nullptr;
        if (second) {
            // Both appends went to the same bucket one after the other, so the shadow's run ends
            // where the text's begins.
            room = second - size_t(count) * sizeof(UiVertex16);
            runs = 2;
        }
    }
    UiVertex16* out = reinterpret_cast<UiVertex16*>(room);
    if (runs == 0) {
        // Nothing was written, so the next frame must not take the old place as still filled.
        if (memo)
            memo->placed = nullptr;
        return;
    }
    // False when a shadowed text got room for its shadow only. Then one run is copied or written,
    // and the memo must not record it as complete.
    const bool whole = runs == pensUsed;
    const size_t runBytes = size_t(count) * sizeof(UiVertex16);
    if (kept) {
        // The copy can be skipped only if last frame's vertices are still there: the same address,
        // filled in the frame just before, with the bucket storage unchanged since. If one of
        // these fails, the bytes may belong to something else.
        const bool inPlace = whole && memo->placed == reinterpret_cast<uint8_t*>(out) &&
                             memo->placedFrame + 1 == frame && memo->placedEpoch == buckets.StorageEpoch();
        if (!inPlace)
            std::memcpy(out, memo->vertices.data(), runs * runBytes);
    } else if (runs == 2) {
        table.WriteGlyphRuns(pens[0], out, pens[1], out + count);
    } else {
        table.WriteGlyphRun(pens[0], out);
    }
    if (!memo)
        return;
    // The vertices are saved before pensUsed marks the memo valid. A partial run is not saved, as
    // half of the memo's array would then hold old data.
    if (!kept && whole && count <= kUiMaxTextRunMemoVertices) {
        std::memcpy(memo->vertices.data(), out, runs * runBytes);
        memo->pensUsed = pensUsed;
    }
    // A place is remembered only when the bucket holds exactly what the memo describes; otherwise
    // the in-place test above would keep wrong vertices next frame.
    const bool placed = whole && memo->pensUsed == pensUsed;
    memo->placed = placed ? reinterpret_cast<uint8_t*>(out) : nullptr;
    memo->placedFrame = frame;
    memo->placedEpoch = buckets.StorageEpoch();
}

// Moves a along the line towards b until it is inside all six planes, and returns false when both
// ends are outside the same one. Only a is moved, so callers run it a second time with the ends
// swapped. On false, a may already have been moved by an earlier plane.
bool UiCanvas::ClipSegment(Vec4& a, const Vec4& b, float minW) {
    auto plane = [minW](const Vec4& p, int i) {
        switch (i) {
        case 0: return p.x + p.w;
        case 1: return -p.x + p.w;
        case 2: return p.y + p.w;
        case 3: return -p.y + p.w;
        // The near side is bounded by w, not z, which keeps the later division by w valid.
        case 4: return p.w - minW;
        default: return -p.z + p.w;
        }
    };
    for (int i = 0; i < 6; ++i) {
        float va = plane(a, i);
        if (!(va < 0.0f))
            continue;
        float vb = plane(b, i);
        if (vb < 0.0f)
            return false;
        // The share of the way to the crossing: va = -1 and vb = 3 give -1 / -4 = 0.25. As va is
        // negative and vb is not, the divisor cannot be zero.
        float t = va / (va - vb);
        a = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    }
    return true;
}

// Multiplies by a column-major matrix with the point's w taken as 1, so m[12] to m[15] are added
// unscaled. The result is not yet divided by w.
Vec4 UiCanvas::Clip(const Vec3& p) const {
    const float* m = viewProjection.m;
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]};
}

// The ends are already in device units and skip the canvas transform; going through Vertex would
// apply it twice.
void UiCanvas::AppendLineNdc(const Vec2& a, const Vec2& b, const Vec4& color, bool arrow) {
    int16_t c[4];
    EncodeColor(color, c);
    UiVertex16 v[6];
    // Leaves the texture coordinates at zero, as the loop below sets only position and colour.
    std::memset(v, 0, sizeof v);
    for (int i = 0; i < 2; ++i) {
        const Vec2& p = i ? b : a;
        v[i].x = UiEncodeSnorm16(p.x);
        v[i].y = UiEncodeSnorm16(p.y);
        std::memcpy(&v[i].r, c, sizeof c);
    }
    uint32_t count = 2;
    if (arrow)
        AppendLineHead(v, ToWindow(a.x, a.y), ToWindow(b.x, b.y), c, count);
    buckets.Append(layer, GetRenderState(nullptr, blendMode, true), layout16.As<GrLayout>(), 16, count, v,
                   kUiPrimitive_Lines);
}

// The smallest w a clipped end may keep: clipping at w = 0 itself would divide by zero.
static const float kUiMinClipW = 1e-5f;

bool UiCanvas::DrawLine3D(const Vec3& p0, const Vec3& p1, const Vec4& color, bool arrow, float minLength) {
    return DrawClipLine(Clip(p0), Clip(p1), color, arrow, minLength);
}

// Returns whether some part of the line is in view, which is true even for a line too short to be
// drawn.
bool UiCanvas::DrawClipLine(Vec4 a, Vec4 b, const Vec4& color, bool arrow, float minLength) {
    // The second call clips b against the already clipped a. Both ends then have w of about minW
    // or more, so the divisions below are valid.
    if (!ClipSegment(a, b, kUiMinClipW) || !ClipSegment(b, a, kUiMinClipW))
        return false;
    Vec2 na = {a.x / a.w, a.y / a.w}, nb = {b.x / b.w, b.y / b.w};
    Vec2 wa = ToWindow(na.x, na.y), wb = ToWindow(nb.x, nb.y);
    float dx = wb.x - wa.x, dy = wb.y - wa.y;
    // Squared lengths avoid a root. The callers here that pass 0.5 leave out lines of half a
    // window unit or less.
    if (dx * dx + dy * dy > minLength * minLength)
        AppendLineNdc(na, nb, color, arrow);
    return true;
}

void UiCanvas::DrawBoxCorners3D(const float box[6], const Vec4& color, float fraction) {
    // A minimum above its maximum means an empty box, which draws nothing.
    if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5])
        return;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose minimum or maximum per axis: corner 5 (binary 101) is maximum
        // x, minimum y, maximum z.
        Vec3 c = {box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2]};
        for (int axis = 0; axis < 3; ++axis) {
            // Flipping one bit gives the corner at the other end of an edge: from corner 5 along x
            // it is corner 4. A fraction of 0.25 draws a quarter of the edge from each end, 24
            // short lines in all.
            int other = corner ^ (1 << axis);
            Vec3 n = {box[(other & 1) ? 3 : 0], box[(other & 2) ? 4 : 1], box[(other & 4) ? 5 : 2]};
            Vec3 end = c + (n - c) * fraction;
            DrawLine3D(c, end, color, false, 0.5f);
        }
    }
}

// Projects the point once and draws around it in window units, so s is half the marker's size on
// screen whatever the distance. Type 1 is an upright cross, 2 a diagonal cross, 3 a square and 4 a
// diamond; other types draw nothing.
void UiCanvas::DrawMarker3D(const Vec3& point, const Vec4& color, float s, int32_t type) {
    Vec4 c = Clip(point);
    // Z between 0 and w also means that w is positive, so the division below is valid and points
    // behind the eye are dropped.
    if (!(0.0f < c.z && c.z < c.w))
        return;
    Vec2 m = ToWindow(c.x / c.w, c.y / c.w);
    float mx = m.x, my = m.y;
    switch (type) {
    case 1:
        DrawLine({mx + s, my}, {mx - s, my}, color, false);
        DrawLine({mx, my + s}, {mx, my - s}, color, false);
        break;
    case 2:
        DrawLine({mx + s, my + s}, {mx - s, my - s}, color, false);
        DrawLine({mx + s, my - s}, {mx - s, my + s}, color, false);
        break;
    case 3:
        DrawLine({mx - s, my - s}, {mx + s, my - s}, color, false);
        DrawLine({mx + s, my - s}, {mx + s, my + s}, color, false);
        DrawLine({mx + s, my + s}, {mx - s, my + s}, color, false);
        DrawLine({mx - s, my + s}, {mx - s, my - s}, color, false);
        break;
    case 4:
        DrawLine({mx + s, my}, {mx, my + s}, color, false);
        DrawLine({mx, my + s}, {mx - s, my}, color, false);
        DrawLine({mx - s, my}, {mx, my - s}, color, false);
        DrawLine({mx, my - s}, {mx + s, my}, color, false);
        break;
    default:
        break;
    }
}

void UiCanvas::DrawText3D(const Vec3& point, const Vec4& color, UiFontmap* font, float size, const char* text,
                          const Vec4* shadow) {
    Vec4 c = Clip(point);
    if (!(0.0f < c.z && c.z < c.w))
        return;
    Vec2 m = ToWindow(c.x / c.w, c.y / c.w);
    if (shadow)
        DrawShadowedText(m, color, {m.x + 1.0f, m.y - 1.0f}, *shadow, font, size, text);
    else
        DrawText(m, color, font, size, text);
}

// Draws the edges of a range of triangles, using the given positions or else the proxy's own. With
// a map, first and count select map entries, and each entry names the triangle to draw.
void UiCanvas::DrawMeshWireframe(const DrProxyGeometry* proxy, const Mat34& transform, const Vec4& color,
                                 const Vec4* positions, uint32_t positionCount, uint32_t first, uint32_t count,
                                 const uint32_t* map, uint32_t mapCount) {
    if (!proxy)
        return;
    if (!positions) {
        positions = proxy->vertices.Data();
        positionCount = proxy->vertices.Count();
    }
    uint32_t triangles = proxy->indices.Count() / 3;
    // A first triangle past the end leaves nothing (not a negative count).
    if (first >= triangles)
        return;
    // Subtracting first from the total avoids overflow in first + count: of 10 triangles, first 8
    // and count 5 leave 2.
    uint32_t n = count < triangles - first ? count : triangles - first;
    Mat4 model;
    for (int c = 0; c < 3; ++c) {
        Vec3 column = transform.linear.Column(c);
        model.m[4 * c] = column.x;
        model.m[4 * c + 1] = column.y;
        model.m[4 * c + 2] = column.z;
        model.m[4 * c + 3] = 0.0f;
    }
    model.m[12] = transform.translation.x;
    model.m[13] = transform.translation.y;
    model.m[14] = transform.translation.z;
    model.m[15] = 1.0f;
    // Model and view are combined once, so each vertex needs only one transform.
    Mat4 m = Mat4::Multiply(viewProjection, model);
    const uint32_t* indices = proxy->indices.Data();
    // Flags are used only when there is one for every index; with a shorter array all edges are
    // drawn, rather than reading past its end.
    const uint8_t* flags = proxy->edgeFlags.Count() >= proxy->indices.Count() ? proxy->edgeFlags.Data() : nullptr;
    for (uint32_t i = first; i < first + n; ++i) {
        uint32_t t = i;
        if (map) {
            // Later entries would be past the end of the map as well, so the loop stops; a bad
            // triangle number inside the map skips just that one.
            if (i >= mapCount)
                break;
            t = map[i];
            if (t >= triangles)
                continue;
        }
        Vec4 c[3];
        bool valid = true;
        for (int k = 0; k < 3 && valid; ++k) {
            uint32_t index = indices[3 * t + k];
            // One index outside the positions drops the whole triangle, which matters when the
            // caller passes fewer positions than the proxy has.
            if (index >= positionCount) {
                valid = false;
                break;
            }
            const Vec4& p = positions[index];
            c[k] = {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
                    m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
                    m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14],
                    m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15]};
        }
        if (!valid)
            continue;
        Mat3 rows;
        for (int k = 0; k < 3; ++k) {
            rows.At(k, 0) = c[k].x;
            rows.At(k, 1) = c[k].y;
            rows.At(k, 2) = c[k].z;
        }
        if (!(Mat3::Determinant(rows) > 0.0f))
            continue;
        // Edge k runs from vertex k to the next, with the last going back to vertex 0; a nonzero
        // flag hides it. An edge shared by two drawn triangles is drawn by both unless flagged.
        for (int k = 0; k < 3; ++k)
            if (!flags || !flags[3 * t + k])
                DrawClipLine(c[k], c[(k + 1) % 3], color, false, 0.5f);
    }
}

// Ends the frame: queues the buckets, resets the layer, restarts the text memos from the first and
// drops old states. The flush must come first, while the materials its commands name still exist.
void UiCanvas::Submit(DrRenderQueue* queue) {
    buckets.Flush(queue);
    layer = 0;
    // Only the position goes back to the start; the memos stay, so that next frame's texts can
    // match them in order.
    textRunNext = 0;
    // States unused in this frame and the one before can no longer be named by a queued command
    // (a queue lives one frame); buckets keyed by them go with them.
    bool dropped = false;
    // The ring points into the map, and an erased entry would leave a dangling pointer there.
    for (CachedState*& entry : recentEntries)
        entry = nullptr;
    for (auto it = states.begin(); it != states.end();) {
        // At frame 10 a state last used in frame 8 goes (9 < 10), and one used in frame 9 stays.
        if (it->second.lastFrame + 1 < frame) {
            it = states.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        buckets.Reset();
    // Advanced last, so that the test above still compares with the frame just drawn.
    frame++;
}
