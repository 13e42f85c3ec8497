// DaeRecords: the records the COLLADA reader keeps for elements that others refer to (pooled, counted).
#pragma once
#include <cstddef>
#include <cstdint>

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

}  // namespace DOM
