// GrProgram: the device's view of the object.
#include "graphics/GrProgram.h"

StringView GrProgram::TypeName() const { return "GrProgram"; }
