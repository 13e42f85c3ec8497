// DrAsset: the shared empty material record.
#include "scene/render/DrAsset.h"

bool DrAsset::Validate() { return false; }

const DtMaterialRecord& DrAsset::EmptyMaterial() {
    // Held through a pointer so no exit-time destructor runs after the pools are gone.
    static const DtMaterialRecord* empty = new DtMaterialRecord();
    return *empty;
}
