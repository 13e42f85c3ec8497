// GrTexture: the device's view of the object.
#include "graphics/GrTexture.h"

StringView GrTexture::TypeName() const { return "GrTexture"; }
