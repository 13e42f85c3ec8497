// Powers of ten for decimal exponents in number text, the same on every platform.
#pragma once
#include <cstdint>

// 10^exponent in double precision, as the number readers scale by it: 0 below 10^-323, infinity
// above 10^308. Taken from a table rather than the C library's pow, whose last bit differs between
// platforms.
double DecimalPower(int32_t exponent);
// 10^exponent in single precision: 0 below 10^-45, infinity above 10^38.
float DecimalPowerFloat(int32_t exponent);
