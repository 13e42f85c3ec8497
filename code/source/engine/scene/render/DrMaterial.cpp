// DrMaterial: the base material's default key, and the geometry base.
#include "scene/render/DrMaterial.h"

#include <cstring>

StringView DrMaterial::TypeName() const { return "DrMaterial"; }
bool DrMaterial::Validate() { return false; }

DrSortKey DrMaterial::DefaultKey() const {
    DrSortKey key;
    std::memset(key.bytes, 0, sizeof key.bytes);
    uint16_t bucket = kBucket_None;
    std::memcpy(key.bytes + offsetof(DrRenderCommand, bucket), &bucket, 2);
    return key;
}

void DrMaterial::Reserved() {}

StringView DrGeometry::TypeName() const { return "DrGeometry"; }

float DrConstantWord(const uint8_t* block, uint32_t size, uint32_t index) {
    if (!block || index >= size / 4)   // a word that does not lie wholly inside the block
        return 0.0f;
    float value;
    std::memcpy(&value, block + size_t(index) * 4, 4);
    return value;
}

float DrDrawInfo::ConstantWord(uint32_t index) const { return DrConstantWord(constants, constantsSize, index); }
