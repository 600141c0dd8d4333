#include "maximizer_blocks.h"

#include <algorithm>

namespace maximizer {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kHighpassHz = 55.0;
constexpr double kHighestCornerRatio = 0.45;
}  // namespace

float releaseMultiplier(float sampleRate, float seconds)
{
    return static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(sampleRate) * seconds)));
}

void MaximizerHighpass::setSampleRate(float sampleRate)
{
    // At very low rates the corner moves down to stay clear of Nyquist,
    // where the poles would leave the unit circle.
    const double corner = std::min(kHighpassHz, kHighestCornerRatio * sampleRate);
    const double w = 2.0 * kPi * corner / sampleRate;
    const double alpha = std::sin(w) * 0.5;
    const double norm = 1.0 / (1.0 + alpha);
    const double cosw = std::cos(w);
    b0 = static_cast<float>((1.0 + cosw) * 0.5 * norm);
    b1 = static_cast<float>(-(1.0 + cosw) * norm);
    a1 = static_cast<float>(-2.0 * cosw * norm);
    a2 = static_cast<float>((1.0 - alpha) * norm);
}

StartupFade::StartupFade(int32_t last) : lastStep(std::min(last, kMaxSteps))
{
    for (size_t step = 0; step <= static_cast<size_t>(lastStep); ++step)
        gains[step] = static_cast<float>(std::sin(static_cast<double>(step) * (1.0 / lastStep) * kPi * 0.5));
}

}  // namespace maximizer
