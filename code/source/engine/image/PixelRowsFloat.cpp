// Floating-point row kernels. Single floats are moved as bit patterns so that signalling NaNs,
// negative zeros and subnormals pass unchanged.
#include "image/PixelRowsFloat.h"

#include <cstring>

#include "image/HalfFloat.h"
#include "image/ComponentConv.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"

DEFINE_PIXEL_ROW_KERNELS(Half, ConvHalf)
DEFINE_PIXEL_ROW_KERNELS(Float, ConvFloat)
DEFINE_PIXEL_ROW_KERNELS(Double, ConvDouble)

DEFINE_PIXEL_DISPATCHERS(Half)
DEFINE_PIXEL_DISPATCHERS(Float)
DEFINE_PIXEL_DISPATCHERS(Double)
