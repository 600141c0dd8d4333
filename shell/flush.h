// Flush rule: a float whose exponent bits are all zero (zero or denormal)
// becomes +0, which keeps recursive states out of denormals without relying
// on processor modes.
#pragma once

#include <cstdint>
#include <cstring>

inline float flush(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : value;
}

// Host input as a recursive filter takes it: denormals count as 0, and so do
// infinities and NaN, which its memory would otherwise keep.
inline float usableInput(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = bits & 0x7f800000u;
    return exponent == 0 || exponent == 0x7f800000u ? 0.0f : value;
}
