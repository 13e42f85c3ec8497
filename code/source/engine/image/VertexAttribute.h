// Storage of one vertex attribute from a Vec4 in its declared component type and count.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"

// Writes count components (1-4, or kLayout_BGRA meaning 4; x, y, z, w in that order) of value at
// destination in the type's storage, little-endian. Writes nothing for a null destination, another
// count, a 10-10-10-2 type with a count other than 4, or a type that stores no attributes.
void StoreAttribute(void* destination, const Vec4& value, uint32_t type, uint32_t count);
// Bytes one attribute occupies: component bytes x count for plain types, 4 for the 10-10-10-2
// types whatever the count, 0 for every other type.
uint32_t AttributeByteSize(uint32_t type, uint32_t count);
// 10-10-10-2 words (x in bits 0-9 ... w in bits 30-31), each field rounded to the nearest code
// (halves up) and clamped, in two's complement for the signed form.
uint32_t Pack1010102Snorm(const Vec4& value);
uint32_t Pack1010102Unorm(const Vec4& value);
