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
