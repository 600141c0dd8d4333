#include "band_splitter.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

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
    sinOmega = static_cast<float>(s);
    cosOmega = static_cast<float>(c);
    alpha = static_cast<float>(a);

    // Near the top of the range alpha outgrows every precision; the band is
    // then empty rather than a filter with infinite or NaN coefficients.
    const double g = 1.0 / (1.0 + a);
    const float coefficientB0 = static_cast<float>((1.0 + c) / (2.0 * (1.0 + a)));
    const float coefficientB1 = static_cast<float>(-(1.0 + c) * g);
    const float coefficientA1 = static_cast<float>(-2.0 * c * g);
    const float coefficientA2 = static_cast<float>((1.0 - a) * g);
    const bool usable = std::isfinite(a) && static_cast<float>(g) != 0.0f && std::isfinite(coefficientB0) &&
                        std::isfinite(coefficientB1) && std::isfinite(coefficientA1) && std::isfinite(coefficientA2);
    if (!usable) {
        b0 = b1 = b2 = a1 = a2 = 0.0f;
        return;
    }
    b0 = coefficientB0;
    b1 = coefficientB1;
    b2 = coefficientB0;
    a1 = coefficientA1;
    a2 = coefficientA2;
}
