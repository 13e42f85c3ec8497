// GrBuffer: the device's view of the object.
#include "graphics/GrBuffer.h"

StringView GrBuffer::TypeName() const { return "GrBuffer"; }
