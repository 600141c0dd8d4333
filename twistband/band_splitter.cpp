#include "band_splitter.h"

#include <cmath>
#include <limits>

#include "numbers.h"

namespace {

bool fitsFloat(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

}  // namespace

BandSplitter::BandSplitter() { reset(); }

void BandSplitter::reset() { memory_ = SectionMemory(); }

BandSplitter::Coefficients BandSplitter::design(const BandSettings& settings)
{
    const float rate = settings.sampleRate;
    const float v = settings.freqValue;
    const float frequency = 50.0f + v * v * (rate - 200.0f) * 0.5f;
    const float omega = static_cast<float>(frequency * 2.0 * kPi / rate);  // radians per sample
    const float octaves = settings.widthValue * 1.5f + 0.5f;
    constexpr float halfLn2 = 0.34657359f;

    // A corner at or beyond Nyquist, or at or below 0 Hz, is no band at all
    // (below 100 Hz the Freq range reaches past both).
    const double w = omega;
    if (!(w > 0.0 && w < kPi))
        return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const double s = std::sin(w);
    const double c = std::cos(w);
    const double a = s * std::sinh(static_cast<double>(halfLn2) * octaves * w / s);
    const double g = 1.0 / (1.0 + a);
    const double b0 = (1.0 + c) / (2.0 * (1.0 + a));
    const double b1 = -(1.0 + c) * g;
    const double a1 = -2.0 * c * g;
    const double a2 = (1.0 - a) * g;

    // Near the top of the range alpha outgrows every precision; the band is
    // then empty rather than a filter with infinite or NaN coefficients.
    const bool usable = std::isfinite(a) && fitsFloat(g) && static_cast<float>(g) != 0.0f && fitsFloat(b0) &&
                        fitsFloat(b1) && fitsFloat(a1) && fitsFloat(a2);
    if (!usable)
        return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b0), static_cast<float>(a1),
            static_cast<float>(a2)};
}
