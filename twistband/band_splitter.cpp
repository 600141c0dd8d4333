#include "band_splitter.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool fitsFloat(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

// Rounds to float; values beyond its range become infinities of their sign.
float toFloat(double value)
{
    if (fitsFloat(value) || std::isnan(value))
        return static_cast<float>(value);
    return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

}  // namespace

BandSplitter::BandSplitter() { reset(); }

void BandSplitter::reset()
{
    x1 = x2 = 0.0f;
    y1 = y2 = 0.0f;
}

void BandSplitter::setFrequency(float value)
{
    frequency = 50.0f + value * value * (sampleRate - 200.0f) * 0.5f;
    omega = static_cast<float>(frequency * 2.0 * kPi / sampleRate);
    computeCoefficients();
}

void BandSplitter::setBandWidth(float value)
{
    octaves = value * 1.5f + 0.5f;
    computeCoefficients();
}

void BandSplitter::computeCoefficients()
{
    const double w = omega;
    const double s = std::sin(w);
    const double c = std::cos(w);
    const double a = s * std::sinh(static_cast<double>(halfLn2) * octaves * w / s);
    const double g = 1.0 / (1.0 + a);
    const double b0Wide = (1.0 + c) / (2.0 * (1.0 + a));
    const double b1Wide = -(1.0 + c) * g;
    const double a1Wide = -2.0 * c * g;
    const double a2Wide = (1.0 - a) * g;
    sinOmega = static_cast<float>(s);
    cosOmega = static_cast<float>(c);
    alpha = toFloat(a);

    // Near the top of the range alpha outgrows every precision; the band is
    // then empty rather than a filter with infinite or NaN coefficients.
    const bool usable = std::isfinite(a) && fitsFloat(g) && static_cast<float>(g) != 0.0f && fitsFloat(b0Wide) &&
                        fitsFloat(b1Wide) && fitsFloat(a1Wide) && fitsFloat(a2Wide);
    if (!usable) {
        b0 = 0.0f;
        b1 = 0.0f;
        b2 = 0.0f;
        a1 = 0.0f;
        a2 = 0.0f;
        return;
    }
    b0 = static_cast<float>(b0Wide);
    b1 = static_cast<float>(b1Wide);
    b2 = static_cast<float>(b0Wide);
    a1 = static_cast<float>(a1Wide);
    a2 = static_cast<float>(a2Wide);
}
