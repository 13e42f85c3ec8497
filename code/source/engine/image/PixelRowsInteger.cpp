// Integer row kernels: truncation to a 32-bit (signed types) or 64-bit (unsigned types)
// intermediate, of which the stored component keeps the low bits.
#include "image/PixelRowsInteger.h"

#include "image/ComponentConv.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"
#include "image/PixelTruncate.h"

DEFINE_PIXEL_ROW_KERNELS(Int8, ConvInt8)
DEFINE_PIXEL_ROW_KERNELS(Int16, ConvInt16)
DEFINE_PIXEL_ROW_KERNELS(Int32, ConvInt32)
DEFINE_PIXEL_ROW_KERNELS(Uint8, ConvUint8)
DEFINE_PIXEL_ROW_KERNELS(Uint16, ConvUint16)
DEFINE_PIXEL_ROW_KERNELS(Uint32, ConvUint32)

DEFINE_PIXEL_DISPATCHERS(Int8)
DEFINE_PIXEL_DISPATCHERS(Int16)
DEFINE_PIXEL_DISPATCHERS(Int32)
DEFINE_PIXEL_DISPATCHERS(Uint8)
DEFINE_PIXEL_DISPATCHERS(Uint16)
DEFINE_PIXEL_DISPATCHERS(Uint32)
