// Constants the engines, the artwork, the tools and the tests all work with:
// one definition, so no copy can drift.
#pragma once

inline constexpr double kPi = 3.14159265358979323846;
