// DrMaterial: the base material's default key, and the geometry base.
#include "scene/render/DrMaterial.h"

#include <cstring>

StringView DrMaterial::TypeName() const { return "DrMaterial"; }
bool DrMaterial::Validate() { return false; }

DrSortKey DrMaterial::DefaultKey() const {
    DrSortKey key;
    std::memset(key.bytes, 0, sizeof key.bytes);
    uint16_t bucket = kBucket_None;
    // The key's bytes follow the layout of DrRenderCommand, so bucket goes in at that field's own
    // offset, by memcpy because a byte array promises no uint16_t alignment.
    std::memcpy(key.bytes + offsetof(DrRenderCommand, bucket), &bucket, 2);
    return key;
}

void DrMaterial::Reserved() {}

StringView DrGeometry::TypeName() const { return "DrGeometry"; }

