// DaeRecords: the records the COLLADA reader keeps for elements that others refer to (pooled, counted).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Array.h"
#include "core/SharedObj.h"

class DaeReader;
class DtScenedata;

// Record kinds.
enum DaeRecordKind : uint32_t {
    kDaeRecord_Geometry = 1,
    kDaeRecord_Node = 2,
    kDaeRecord_Source = 3,
    kDaeRecord_VisualScene = 5,
    kDaeRecord_Effect = 6,
    kDaeRecord_Param = 7,
    kDaeRecord_Material = 8,
    kDaeRecord_Image = 9,
    kDaeRecord_Controller = 10,
    kDaeRecord_Animation = 11,
    kDaeRecord_Sampler = 12,
};

const uint32_t kDaeNoEntry = 0xFFFFFFFFu;

// Array types of value arrays.
enum DaeArrayType : uint32_t {
    kDaeArray_Idref = 1,
    kDaeArray_Name = 2,
    kDaeArray_Float = 4,
    kDaeArray_Int = 5,
    kDaeArray_Sidref = 6,
    kDaeArray_Token = 7,
};

namespace DOM {

// Every record: the range of attribute-pool entries of the element that made it. Records live in
// the 128-byte pool.
class ElementRecord : public SharedObj {
public:
    ElementRecord(uint32_t start, uint32_t count) : attributeStart(start), attributeCount(count) {}

    static void* operator new(size_t size);
    static void operator delete(void* slot, size_t size);

    uint32_t attributeStart;
    uint32_t attributeCount;
};

// A record that can carry an id or sid; records registered by sid inside its scope hang from
// firstChild through nextSibling.
class ObjectRecord : public ElementRecord {
public:
    ObjectRecord(uint32_t start, uint32_t count, uint32_t recordKind, uint32_t recordValue = kDaeNoEntry)
        : ElementRecord(start, count), kind(recordKind), value(recordValue) {}
    // Releases the sibling chain without recursing along it (a scope may hold many records).
    ~ObjectRecord() override;

    // Completes the record with the target a pending url named; true when it resolved (only skin
    // records resolve).
    virtual bool Resolve(DaeReader& reader, DtScenedata& scene, ObjectRecord& target);

    SharedRef nextSibling;
    uint32_t kind;
    SharedRef firstChild;
    uint32_t idEntry = kDaeNoEntry;
    uint32_t sidEntry = kDaeNoEntry;
    uint32_t value;
};


// A value array: floats, integers, or attribute-pool entries of tokens (the string types).
class ArrayRecord : public ElementRecord {
public:
    ArrayRecord(uint32_t start, uint32_t count, uint32_t arrayType)
        : ElementRecord(start, count), type(arrayType) {}
    uint32_t type;
    Array<uint32_t> values;  // 32-bit words: float bits, int32 or entry numbers
};

// An accessor: bit i set when the i-th param is used.
class AccessorRecord : public ElementRecord {
public:
    AccessorRecord(uint32_t start, uint32_t count) : ElementRecord(start, count) {}
    uint32_t paramMask = 0;
};

// A source: its array and accessor, the semantic it was read under, and the link of its owner's
// source list.
class SourceRecord : public ObjectRecord {
public:
    SourceRecord(uint32_t start, uint32_t count) : ObjectRecord(start, count, kDaeRecord_Source) {}
    SharedRef nextSource;
    SharedRef array;     // ArrayRecord
    SharedRef accessor;  // AccessorRecord
    uint32_t semantic = 0;
};

// A geometry (value 2, mesh) or controller (value 1 skin, 2 morph): its sources and the index of
// what it became in the scene, -1 until then.
class OwnerRecord : public ObjectRecord {
public:
    OwnerRecord(uint32_t start, uint32_t count, uint32_t recordKind, uint32_t subKind)
        : ObjectRecord(start, count, recordKind, subKind) {}
    ~OwnerRecord() override;
    SharedRef firstSource;
    uint32_t index = kDaeNoEntry;
};

// A skin controller (value 1): a pending url to its base geometry or morph completes it.
class SkinRecord : public OwnerRecord {
public:
    SkinRecord(uint32_t start, uint32_t count) : OwnerRecord(start, count, kDaeRecord_Controller, 1) {}
    // The skin at index gets the geometry's mesh, or the morph's base mesh and the morph itself;
    // true when the target is in the scene, or when the skin was dropped (nothing to complete).
    bool Resolve(DaeReader& reader, DtScenedata& scene, ObjectRecord& target) override;
};

// A newparam holding a sampler2D (value 2) or a surface (value 1): the entry of its source or
// init_from text.
class ParamRecord : public ObjectRecord {
public:
    ParamRecord(uint32_t start, uint32_t count, uint32_t subKind)
        : ObjectRecord(start, count, kDaeRecord_Param, subKind) {}
    uint32_t entry = kDaeNoEntry;
};

// A node: value is its scene index.
class NodeRecord : public ObjectRecord {
public:
    NodeRecord(uint32_t start, uint32_t count, uint32_t nodeIndex)
        : ObjectRecord(start, count, kDaeRecord_Node, nodeIndex) {}
    bool instancesClosed = false;
    bool transformsClosed = false;
    uint32_t firstTransform = 0;  // the node's transforms and instances in the scene's lists
    uint32_t firstInstance = 0;
};

}  // namespace DOM
