// SysCursorKind: the system shape each cursor kind shows.
#include "platform/SysInput.h"

// Folds twin kinds onto one shape, 6 to 2 and 10 to 7; a returned shape maps to itself.
int32_t SysCursorShape(int32_t kind) {
    switch (kind) {
    case kCursor_Cross: case kCursor_Cross2: return kCursor_Cross;
    case kCursor_Hand: case kCursor_Text: case kCursor_Forbidden:
    case kCursor_ResizeWestEast: case kCursor_ResizeNorthSouth: return kind;
    case kCursor_Move: case kCursor_Move2: return kCursor_Move;
    // Kind 0 lands here too, like 1 or -1.
    default: return kCursor_Arrow;
    }
}
