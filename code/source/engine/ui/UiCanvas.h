// UiCanvas: the user interface's draw list: rectangles, lines, images, text runs and projected 3-D
// markers gathered by layer and render state into state buckets, submitted once per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "scene/render/DrStatebucket.h"
#include "scene/world/SceneDebugCanvas.h"
#include "ui/UiFontTable.h"

class GrDevice;
class GrLayout;
class GrTexture;
class DrRenderQueue;
class DrProxyGeometry;
class UiFontmap;
class UiMaterial;

// The 32-byte vertex of projected images: homogeneous position, half-float colour and texture
// coordinate (s, t, r, q).
struct UiVertex32 {
    float x, y, z, w;
    uint16_t color[4];
    uint16_t tex[4];
};
static_assert(sizeof(UiVertex32) == 32, "the projected vertex is 32 bytes");

// Primitive kinds the canvas draws.
const int32_t kUiPrimitive_Points = 0xA001;
const int32_t kUiPrimitive_Lines = 0xA002;
const int32_t kUiPrimitive_Triangles = 0xA005;

// What tells render states apart: texture, scissor rectangle and flag, blend mode, antialias and
// greyscale, zeroed before filling so the hash and comparison see no padding.
struct UiStateKey {
    uint64_t texture;
    float scissor[4];
    int32_t blendMode;
    uint8_t antialias;
    uint8_t greyscale;
    uint8_t scissorOn;
    uint8_t zero;
};
static_assert(sizeof(UiStateKey) == 32, "state keys are 32 bytes");

// The engine's FNV-1a variant (start 0x811C9DC5, multiply 0x0100011B) over the key's 32 bytes.
uint32_t UiStateKeyHash(const UiStateKey& key);

// Also the scene world's debug canvas.
class UiCanvas : public DataObj, public SceneDebugCanvas {
public:
    // Identity view-projection, buckets for bucket 0xF000 with their buffer on the device, the two
    // layouts, blend mode 1, layer 0, no scissor, no greyscale, viewport of the device's window.
    explicit UiCanvas(GrDevice* device);
    // Drops every cached state, the buckets' buffer and data, and the layouts.
    ~UiCanvas() override;

    // "UiCanvas".
    StringView TypeName() const override;
    // Does nothing.
    void Clear() override;

    // Window size in pixels; 0 in either gives the identity transform.
    void SetViewport(float width, float height);
    void SetBlendMode(int32_t mode) { blendMode = mode; }
    void SetGreyscale(bool on) { greyscale = on; }
    // Scissor on with the rectangle in window pixels.
    void SetScissor(const float rect[4]);
    // Scissor off and its rectangle 0.
    void ClearScissor();
    int32_t GetLayer() const { return layer; }
    void SetLayer(int32_t value) { layer = value; }
    void IncrementLayer() { layer++; }
    void DecrementLayer() { layer--; }
    // The camera matrix of the 3-D operations (column-major).
    void SetViewProjection(const Mat4& matrix) { viewProjection = matrix; }
    // The camera matrix of the 3-D operations.
    Mat4 ViewProjection() const override { return viewProjection; }

    // The cached state of (texture, mode, antialias, scissor, greyscale), made on first use.
    UiMaterial* GetRenderState(GrTexture* texture, int32_t mode, bool antialias);

    // Two triangles in one colour.
    void FillRect(const float rect[4], const Vec4& color);
    // Two triangles, the y0 corners in bottom, the y1 corners in top.
    void FillRectGradient(const float rect[4], const Vec4& bottom, const Vec4& top);
    void FillTriangle(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec4& color);
    // A line, with a head 6 pixels long and 8 wide at p1 (none for a zero-length line).
    void DrawLine(const Vec2& p0, const Vec2& p1, const Vec4& color, bool arrow);
    // Four edges as lines, then the first corner as a point.
    void DrawRectOutline(const float rect[4], const Vec4& color);
    // A textured rectangle: s from uA to uB left to right, t = 1 - v from bottom to top.
    void DrawImage(const float rect[4], const Vec4& bottom, const Vec4& top, GrTexture* texture, const float uv[4]);
    // A nine-patch with a border of b pixels on screen and b texels in the texture; the border is
    // kept within half the rectangle.
    void DrawImageBorder(const float rect[4], const Vec4& bottom, const Vec4& top, GrTexture* texture,
                         const float uv[4], float border);
    // A trapezoid textured in perspective: weight wa on the bottom edge, wb on the top one.
    void DrawProjectedImage(const float rect[4], float wa, float wb, const Vec4& colorA, const Vec4& colorB,
                            GrTexture* texture, const float uv[4]);
    // A text run whose first baseline starts at pos; nothing for an unloaded font or size <= 0.
    void DrawText(const Vec2& pos, const Vec4& color, UiFontmap* font, float size, const char* text,
                  size_t length = SIZE_MAX);
    // DrawText at shadowPos in shadowColor, then at pos in color: the same vertices in the same
    // order, with the text decoded once.
    void DrawShadowedText(const Vec2& pos, const Vec4& color, const Vec2& shadowPos, const Vec4& shadowColor,
                          UiFontmap* font, float size, const char* text, size_t length = SIZE_MAX);
    // The font's MeasureBounds of the text, for the text about to be drawn: the frame's next run
    // kept from the frame before answers when it holds the same text of the same table.
    void MeasureText(UiFontmap* font, const char* text, size_t length, float bounds[4]);

    // Clips the clip-space point a toward b against the view volume (w >= minW in place of w >= 0);
    // false when the segment lies outside.
    static bool ClipSegment(Vec4& a, const Vec4& b, float minW = 0.0f);
    // A world-space segment; dropped when clipped away or not longer than minLength pixels.
    // Returns whether it survived clipping.
    bool DrawLine3D(const Vec3& p0, const Vec3& p1, const Vec4& color, bool arrow, float minLength) override;
    // The corners of a box (min x, y, z, max x, y, z) as short segments of fraction f of each edge.
    void DrawBoxCorners3D(const float box[6], const Vec4& color, float fraction) override;
    // A marker of type 1 plus, 2 cross, 3 square, 4 diamond around the projected point.
    void DrawMarker3D(const Vec3& point, const Vec4& color, float size, int32_t type) override;
    // Text at the projected point, with a shadow one pixel right and down when shadow is given.
    void DrawText3D(const Vec3& point, const Vec4& color, UiFontmap* font, float size, const char* text,
                    const Vec4* shadow);

    // The front-facing triangles of a proxy as edges (those without their edge flag): positions
    // are the proxy's unless given, the matrix is view-projection x transform; triangles first ..
    // first + count (within the proxy's), through the map when given. Triangles, map entries and
    // indices naming nothing are skipped.
    void DrawMeshWireframe(const DrProxyGeometry* proxy, const Mat34& transform, const Vec4& color,
                           const Vec4* positions, uint32_t positionCount, uint32_t first, uint32_t count,
                           const uint32_t* map, uint32_t mapCount) override;

    // Flushes the buckets into the queue and sets the layer back to 0; states unused in this and
    // the previous frame are dropped.
    virtual void Submit(DrRenderQueue* queue);

    // Window pixels to normalised device coordinates and back.
    Vec2 ToDevice(float x, float y) const { return {x * transform[0] + transform[1], y * transform[2] + transform[3]}; }
    Vec2 ToWindow(float X, float Y) const { return {(X - transform[1]) / transform[0], (Y - transform[3]) / transform[2]}; }
    // Number of cached render states.
    size_t StateCount() const { return states.size(); }

    Mat4 viewProjection;
    DrStatebucket buckets;
    SharedRef layout16;
    SharedRef layout32;
    float viewportSize[2];
    float transform[4];        // sx, ox, sy, oy
    int32_t blendMode;
    int32_t layer;
    bool scissorOn;
    float scissorRect[4];
    bool greyscale;

private:
    struct KeyHash {
        size_t operator()(const UiStateKey& key) const { return UiStateKeyHash(key); }
    };
    struct KeyEqual {
        bool operator()(const UiStateKey& a, const UiStateKey& b) const;
    };
    struct CachedState {
        SharedRef material;
        uint64_t lastFrame;
    };

    void Vertex(UiVertex16& v, float x, float y, const int16_t color[4], float s = 0, float t = 0) const;
    void AppendLineHead(UiVertex16* out, const Vec2& p0, const Vec2& p1, const int16_t color[4], uint32_t& count) const;
    Vec4 Clip(const Vec3& p) const;
    bool DrawClipLine(Vec4 a, Vec4 b, const Vec4& color, bool arrow, float minLength);
    void AppendLineNdc(const Vec2& a, const Vec2& b, const Vec4& color, bool arrow);
    // The pen for text at pos in color and size (em units of device space).
    UiPen Pen(const Vec2& pos, const Vec4& color, float size) const;
    // One text run (the shadow's first when shadow is set) written straight into its bucket.
    void DrawShadowedText(const Vec2& pos, const Vec4& color, const Vec2& shadowPos, const Vec4& shadowColor,
                          UiFontmap* font, float size, const char* text, size_t length, bool shadow);

    // A text run's vertices as the frame before wrote them, kept by the run's place in the frame:
    // pages draw the same texts with the same pens frame after frame, and copying the vertices
    // back costs far less than laying the glyphs out again. The vertices are a function of the
    // text's bytes, the table's contents and the pens, all of which the entry is checked against.
    struct TextRunMemo {
        const UiFontTable* table = nullptr;
        uint64_t generation = 0;
        UiPen pens[2];
        uint32_t pensUsed = 0;   // 0: nothing kept
        uint32_t count = 0;      // vertices of one run
        std::string text;
        float bounds[4] = {};    // the text's bounds when measured is set
        bool measured = false;
        std::vector<UiVertex16> vertices;   // the runs one after the other, in pen order
        // Where the runs were written, in which frame and under which bucket storage epoch:
        // found there again in the next frame, they are still in place.
        uint8_t* placed = nullptr;
        uint64_t placedFrame = 0;
        uint64_t placedEpoch = 0;

        // True when the entry was made for these bytes of text in this font table as it is now.
        bool Holds(const UiFontTable& font, const char* bytes, size_t n) const;
    };
    // The memo entry of the frame's next text run (null past the kept number), counting it.
    TextRunMemo* NextTextRun();

    std::vector<TextRunMemo> textRuns;
    uint32_t textRunNext = 0;
    std::unordered_map<UiStateKey, CachedState, KeyHash, KeyEqual> states;
    // The states asked for last: draws that alternate between a few states (boxes, outlines and
    // text) skip the hash. Entries are node pointers, stable until Submit erases states.
    static const uint32_t kRecentStates = 4;
    UiStateKey recentKeys[kRecentStates] = {};
    CachedState* recentEntries[kRecentStates] = {};
    uint32_t recentNext = 0;
    uint64_t frame = 0;
};
