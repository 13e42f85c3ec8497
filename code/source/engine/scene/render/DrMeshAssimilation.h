// DrMeshAssimilation: compiles one import-side mesh into per-material vertex and index buffers
// (material split, welding, layout, vertex-cache order) and collision proxies; the build options
// and the default material of compiled meshes.
#pragma once
#include <cstdint>
#include <vector>

#include "core/SharedObj.h"
#include "core/String.h"
#include "core/ZeroedBlock.h"
#include "graphics/GrLayout.h"

class DtMeshdata;
class GrDevice;
class DrBasicGeometry;
class DrBasicMaterial;
class DrProxyGeometry;

const uint32_t kAssimilation_CacheOrder = 0x400;    // reorder triangles for the vertex cache
const uint32_t kAssimilation_NoMaterials = 0x800;   // a compiled mesh makes no materials
const uint32_t kAssimilation_DefaultFlags = 0x704;

// Bits of SelectRange's mask.
const uint32_t kSelect_Weld = 1;
const uint32_t kSelect_Texcoords = 2;
const uint32_t kSelect_Normals = 4;
const uint32_t kSelect_Colors = 8;
const uint32_t kSelect_Render = 63;
const uint32_t kSelect_Positions = 1;

// Options of a build; bits other than 0x400 and 0x800 are carried without effect.
struct DrAssimilationOptions {
    uint32_t flags = kAssimilation_DefaultFlags;
    String label;
    String proxyPrefix = "proxy_";
};

// Per-material run of primitives in the sorted order.
struct DrAssimilationSubset {
    uint32_t material;
    uint8_t group;
    uint32_t first;
    uint32_t count;
};

struct DrSortedPrimitive {
    uint32_t primitive;
    uint32_t position;   // in the sorted order
    uint32_t material;
    uint8_t blended;     // the material record's blending mode, 0 for opaque
    uint8_t group;
};

// One corner of the selected range; attribute indices are 0xFFFFFFFF when unused.
struct DrWeldRecord {
    uint32_t corner;
    uint32_t vertex;
    uint32_t position;
    uint32_t normal;
    uint32_t texcoord;
    uint32_t color;
    uint32_t zero[2];
};

struct DrCornerVertex {
    uint32_t vertex;
    uint32_t weld;       // index into corners (which are kept in weld order)
};

// The vertex-cache score tables: position score by cache slot (32) and valence score by
// remaining triangles (0-31; 32 and more score 0).
const float* CachePositionScores();
const float* CacheValenceScores();

// Lives for one build; each Begin starts over. Buffers are made on the calling thread's device.
// The mesh data must have passed Validate: selections are as large as its index lists.
class DrMeshAssimilation : public SharedObj {
public:
    DrMeshAssimilation();
    ~DrMeshAssimilation() override;
    // "DrMeshAssimilation".
    StringView TypeName() const override;

    // Resets and copies the options. No mesh or no primitives: true with nothing selected. A
    // topology other than a list: false. Otherwise keeps the mesh and its counts.
    bool Begin(SharedRef mesh, const DrAssimilationOptions& options);
    // Sorts the primitives by (blending mode, material index, group) and cuts them into subsets;
    // nothing unless the mesh has per-primitive materials and more than one record.
    void SplitByMaterial();
    // Selects count primitives from first (in the sorted order when split), builds the layout
    // from the mask and the mesh's index lists, and welds when mask bit 1 is set; the vertex count.
    uint32_t SelectRange(uint32_t first, uint32_t count, uint32_t mask);
    // Static buffers of the selection in a new geometry on the current device; null without a
    // device, with nothing welded, for a range of 4 GiB or more, or when the buffers cannot be
    // mapped or keep losing their contents.
    DrBasicGeometry* CreateGeometry();
    // A position-only triangle proxy with edge flags and its tree; null for any other layout.
    DrProxyGeometry* CreateProxy();
    // The vertex-cache order of the range's triangles (empty when the option is off, the range
    // is empty, not welded, or not a triangle list).
    void ComputeTriangleOrder();

    DrAssimilationOptions options;
    SharedRef mesh;                 // DtMeshdata
    uint32_t primitiveCount = 0;
    uint32_t primitive = 0xA000;
    uint32_t verticesPerPrimitive = 0;
    bool splitByMaterial = false;
    bool indexed = false;
    bool useTexcoords = false;
    bool useNormals = false;
    bool useColors = false;
    GrVertexAttribute layout[4] = {};
    uint32_t attributeCount = 0;
    uint32_t stride = 0;
    std::vector<DrAssimilationSubset> subsets;
    std::vector<DrSortedPrimitive> sortedPrimitives;   // in the sorted order
    std::vector<uint32_t> primitivePosition;           // primitive -> position in the order
    uint32_t rangeFirst = 0;
    uint32_t rangeCount = 0;
    uint32_t vertexCount = 0;
    // Large meshes make tens of MB of these per build: zeroed blocks keep first touches cheap.
    std::vector<DrWeldRecord, ZeroedBlockAllocator<DrWeldRecord>> corners;               // sorted by the weld key
    std::vector<DrCornerVertex, ZeroedBlockAllocator<DrCornerVertex>> cornerVertex;      // per corner of the range
    std::vector<uint32_t> triangleOrder;

private:
    void Reset();
    // Calls visit(corner number, indices) for each corner of the selected range in order, the
    // indices in the weld order: normal, position, colour, texture coordinate (-1 when unused).
    template <typename Visit>
    void ForEachCorner(Visit&& visit) const;
    // Welds the selected range with a comparison sort of its weld records: the way for ranges
    // whose weld keys do not fit one 64-bit number, and the reference for the faster way.
    void WeldByComparison();
    // The mesh's primitive at position i of the selected range.
    uint32_t RangePrimitive(uint32_t i) const;
    // Writes the range's indices and first-met vertices; returns the reuse count and the bounds.
    uint32_t WriteRange(uint32_t* indices, uint8_t* vertices, float* boundsOut) const;
};

// The grey two-sided material of meshes without records: lighting mode 2 when lit, else 1.
DrBasicMaterial* CreateDefaultMaterial(GrDevice* device, bool lit);
