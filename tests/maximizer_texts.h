// The maximizer editors' readout texts and knob frames, worked out from the
// gain laws: the ceiling is 0.75 v + 0.25 of full scale, the input or make-up
// gain 1 / ((1 - v) 0.75 + 0.25); the knobs have 41 frames.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace maximizertext {

inline std::string twoDecimals(const char* format, double dB)
{
    char text[32];
    std::snprintf(text, sizeof text, format, dB);
    return text;
}

inline std::string ceilingText(double v)
{
    if (v >= 1)
        return "0.00 dB";
    if (v <= 0)
        return "-12.00 dB";
    return twoDecimals("%.2f dB", 20 * std::log10(0.75 * v + 0.25));
}

inline std::string gainText(double v)
{
    if (v >= 1)
        return "+12.00 dB";
    if (v <= 0)
        return "0.00 dB";
    return twoDecimals("+%.2f dB", -20 * std::log10((1 - v) * 0.75 + 0.25));
}

inline int knobFrame(double v) { return static_cast<int>(std::floor(v * 40 + 1e-9)); }

}  // namespace maximizertext
