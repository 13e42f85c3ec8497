// DrSceneInstance: a DrScene placed in the world, drawn node by node through the render queue with
// its skins deformed once per device frame into a second vertex stream, and ray-cast against the
// scene's collision proxies.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "scene/render/DrInstance.h"

class DrScene;
class GrDevice;
class DrSkinController;
struct DrSceneItem;

// Where one skinned draw item's deformed vertices lie in the instance's skin buffer.
struct DrSkinStream {
    uint32_t offset;           // bytes from the buffer's start
    uint32_t stride;           // 32 with normals, else 16
    uint32_t gap;              // bytes skipped (and zeroed) before offset
    SharedRef layout;          // GrLayout: the base geometry's, position and normal on stream 1
};

class DrSceneInstance : public DrInstance {
public:
    // Keeps the scene (the reference passed in is consumed; null allowed) and copies its bounds
    // once, or the empty box without a scene.
    explicit DrSceneInstance(SharedRef sceneRef);
    // Releases the stream layouts, the skin buffer, the controller and the scene.
    ~DrSceneInstance() override;
    DrSceneInstance(const DrSceneInstance&) = delete;
    DrSceneInstance& operator=(const DrSceneInstance&) = delete;

    // "DrSceneInstance".
    StringView TypeName() const override;
    // Draw(queue, false).
    void Draw(DrRenderQueue* queue) override;
    // Queues one command per drawable item of the visible nodes (kinds 1 and 3 whose geometry,
    // material and skin lie inside the scene's lists), each carrying its node's world matrix. At the
    // first non-rest Draw of a device frame the skin streams are laid out again and every skin is
    // deformed into the skin buffer; later Draws of that frame reuse the streams. A rest-pose Draw
    // drops the streams, so skinned items draw their base geometry, and makes the next Draw lay
    // them out again. Nothing without a scene or a current device.
    void Draw(DrRenderQueue* queue, bool restPose);
    // The scene, or null.
    DrAsset* GetAsset() override;
    // The nearest hit over the proxy items of the visible nodes (kind 8 through the proxy's own
    // test, kind 9 against the skin's deformed positions), {0, 0} for none.
    HitFraction Raycast(const Segment& segment, float coneCos, uint32_t twoSided) override;

    // Writes min(count, joints of skin) joint matrices to out and answers their number: with a
    // controller, its matrix of the joint's node times the joint's bind product, or the bind
    // shape for a joint without a node (-1 or beyond the controller's nodes); without one, the
    // bind shape for every joint.
    uint32_t ComputeJointMatrices(Mat4* out, uint32_t count, const DrSkinController& skin) const;

    SharedRef scene;           // DrScene
    SharedRef animController;  // DrAnimController or null; set by the owner
    uint64_t lastFrame;        // device frame of the last Draw; -1 forces a new layout of the streams
    SharedRef skinBuffer;      // GrBuffer, dynamic vertices, made on first need
    uint32_t skinBytes;        // the buffer's size after a layout; the write position during a walk
    uint32_t skinStreamIndex;  // the number of streams after a layout; the record index during a walk
    uint8_t* mapped;           // the skin buffer's store while a deforming Draw runs
    Array<DrSkinStream> skinStreams;   // one per skinned draw item of the visible nodes, in walk order

private:
    // Lays the streams out over the visible draw items and sizes skinBytes; 4 GiB or more of
    // streams leaves none.
    void RebuildStreams(const DrScene& s, GrDevice* device);
    // One walk over the visible draw items: queues commands when queue is set, deforms into the
    // mapped store when it is set.
    void WalkDraw(const DrScene& s, DrRenderQueue* queue);
    // One draw item of a walk.
    void DrawItem(const DrScene& s, DrRenderQueue* queue, const Mat34& world, const DrSceneItem& item,
                  const float plane[4]);
    // Deforms the skin into the mapped store at offset (stride 32 with normals, else 16).
    void DeformInto(const DrSkinController& skin, uint32_t offset, bool withNormals);

    Array<Mat34> worldScratch; // node world matrices of a walk
    Array<Mat4> jointScratch;  // joint matrices of one skin
    Array<Vec4> vertexScratch; // deformed proxy vertices of a ray cast
};
