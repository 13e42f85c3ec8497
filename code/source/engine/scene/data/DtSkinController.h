// DtSkinController and DtMorphController: the joint skin and the morph blend of a scene instance.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "core/Stream.h"
#include "core/String.h"

// Tag of the skin controller's form inside scene files.
const uint32_t kSkinTag = 0xD7541701;

// Mat34 from the row layout of an inverse: three rows of the linear part, each followed by that
// row's translation component.
Mat34 Mat34FromRows(const float* rows);

// Deforms a base mesh by joints: per base-mesh position a range of weights and a range of joint
// indices (influences). The base mesh is linked by reference; the file form keeps only its index.
class DtSkinController : public DataObj {
public:
    // No base mesh (index -1), identity bind shape, empty arrays and last error.
    DtSkinController();

    // "DtSkinController".
    StringView TypeName() const override;
    // Releases the base mesh, index -1, identity bind shape, arrays freed; the last error and the
    // further reference stay.
    void Clear() override;
    // The size and range checks; on failure the message goes to lastError (nothing is logged).
    bool Validate() override;
    // bindShape and every inverse bind matrix become m x matrix x inverse (inverse in row layout).
    void Transform(const Mat34& m, const float* inverseRows);
    // The form inside scene files; another tag leaves the controller unchanged (true). False when
    // the stream ends inside the form.
    bool ReadForm(Stream& stream);
    void WriteForm(Stream& stream) const;

    SharedRef baseMesh;  // a DtMeshdata
    int32_t baseMeshIndex;
    Mat34 bindShape;
    Array<uint32_t> jointNameRecords;  // offset, length per joint
    Array<uint8_t> jointNameBytes;
    Array<Mat34> inverseBindMatrices;
    Array<uint32_t> weightRanges;      // first, count per base-mesh position
    Array<float> weights;
    Array<uint32_t> influenceRanges;   // first, count per base-mesh position
    Array<uint32_t> influences;        // joint indices
    SharedRef further;                 // kept by Clear, not stored
    String lastError;
};

// Blends a base mesh with target meshes by weights from the scene's float pool.
class DtMorphController : public DataObj {
public:
    // No base mesh (index -1), normalized, no targets, no weights.
    DtMorphController();

    // "DtMorphController".
    StringView TypeName() const override;
    // Back to the constructed state, releasing the meshes.
    void Clear() override;

    SharedRef baseMesh;  // a DtMeshdata
    int32_t baseMeshIndex;
    uint8_t normalized;  // 1 normalized blending, 0 relative
    Array<uint32_t> targetNameRecords;
    Array<uint8_t> targetNameBytes;
    Array<SharedRef> targetMeshes;
    Array<uint32_t> targetMeshIndices;
    int32_t firstWeight;
    uint32_t weightCount;
};
