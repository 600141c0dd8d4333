/*
 * Out-of-line parts of the maximizer blocks: the release multiplier, the high-pass coefficients,
 * the start-up fade's gain table and two scans of a stereo stretch of host samples. judgeStretch
 * sorts a stretch into one of the Stretch kinds so the engine can choose its path; quietStretch
 * tells whether every sample is zero or denormal.
 */
#include "maximizer_blocks.h"

#include <algorithm>
#include <cstring>

#include "numbers.h"

namespace maximizer {

namespace {
constexpr double kHighpassHz = 55.0;
constexpr double kHighestCornerRatio = 0.45;
}  // namespace

float releaseMultiplier(float sampleRate, float seconds)
{
    // Raised to the power rate * seconds this gives 0.5, in double so the small distance from 1
    // keeps its precision. At 44100 Hz and 0.005 s, 220.5 steps halve the envelope: about 0.99686
    // per step.
    return static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(sampleRate) * seconds)));
}

void MaximizerHighpass::setSampleRate(float sampleRate)
{
    // At very low rates the corner moves down to stay clear of Nyquist,
    // where the poles would leave the unit circle.
    const double corner = std::min(kHighpassHz, kHighestCornerRatio * sampleRate);
    // Normalized by a0 = 1 + alpha, with alpha = sin(w) / (2Q) for Q 1; b2 equals b0, so step()
    // adds x and x2 before one multiply. At 44100 Hz, w is about 0.00784.
    const double w = 2.0 * kPi * corner / sampleRate;
    const double alpha = std::sin(w) * 0.5;
    const double norm = 1.0 / (1.0 + alpha);
    const double cosw = std::cos(w);
    b0 = static_cast<float>((1.0 + cosw) * 0.5 * norm);
    b1 = static_cast<float>(-(1.0 + cosw) * norm);
    a1 = static_cast<float>(-2.0 * cosw * norm);
    a2 = static_cast<float>((1.0 - alpha) * norm);
}

// lastStep is held at kMaxSteps so the table of kMaxSteps + 1 gains is never overrun.
StartupFade::StartupFade(int32_t last) : lastStep(std::min(last, kMaxSteps))
{
    for (size_t step = 0; step <= static_cast<size_t>(lastStep); ++step)
        gains[step] = static_cast<float>(std::sin(static_cast<double>(step) * (1.0 / lastStep) * kPi * 0.5));
}

Stretch judgeStretch(const float* left, const float* right, int32_t frames)
{
    // Most stretches are plain; silence and quiet input show in the first frame.
    if (frames > 0 && !quietSample(left[0]) && !quietSample(right[0])) {
        PlainSamples samples;
        // Four samples per channel a test, then the rest one by one; a single sample beyond or
        // quiet fails plain().
        int32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            samples.add(_mm_loadu_ps(left + i));
            samples.add(_mm_loadu_ps(right + i));
        }
        for (; i < frames; ++i) {
            samples.add(left[i]);
            samples.add(right[i]);
        }
        if (samples.plain())
            return Stretch::plain;
    }
    // On the magnitude's bits, as integers: infinities and not-a-number lie
    // above kLargestInput, zeros and denormals below the smallest normal.
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i smallestNormal = _mm_set1_epi32(0x00800000);
    const __m128i largest = _mm_castps_si128(_mm_set1_ps(kLargestInput));
    // Each mask only gathers set lanes across the loop; a frame is zero when both magnitudes are
    // zero, so a negative zero counts too.
    __m128i outside = _mm_setzero_si128(), quiet = _mm_setzero_si128(), zeroFrames = _mm_setzero_si128();
    __m128i soundingFrames = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i bitsL = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)), magnitude);
        const __m128i bitsR = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)), magnitude);
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(bitsL, largest), _mm_cmpgt_epi32(bitsR, largest)));
        quiet = _mm_or_si128(quiet,
                             _mm_or_si128(_mm_cmplt_epi32(bitsL, smallestNormal), _mm_cmplt_epi32(bitsR, smallestNormal)));
        const __m128i zero = _mm_cmpeq_epi32(_mm_or_si128(bitsL, bitsR), _mm_setzero_si128());
        zeroFrames = _mm_or_si128(zeroFrames, zero);
        soundingFrames = _mm_or_si128(soundingFrames, _mm_xor_si128(zero, _mm_set1_epi32(-1)));
    }
    // Outside wins over every other kind, so the blocks are tested before the tail frames are
    // looked at.
    if (_mm_movemask_epi8(outside) != 0)
        return Stretch::outside;
    bool anyQuiet = _mm_movemask_epi8(quiet) != 0, anyZeroFrame = _mm_movemask_epi8(zeroFrames) != 0;
    bool anySoundingFrame = _mm_movemask_epi8(soundingFrames) != 0;
    for (; i < frames; ++i) {
        // Written negated so a not-a-number, for which the comparison is false, also counts as
        // outside.
        if (!(std::fabs(left[i]) <= kLargestInput) || !(std::fabs(right[i]) <= kLargestInput))
            return Stretch::outside;
        anyQuiet = anyQuiet || quietSample(left[i]) || quietSample(right[i]);
        const bool zero = left[i] == 0.0f && right[i] == 0.0f;
        anyZeroFrame = anyZeroFrame || zero;
        anySoundingFrame = anySoundingFrame || !zero;
    }
    if (!anySoundingFrame)
        return Stretch::silence;
    // Silences is chosen before quiet: a frame of two zeros also holds quiet samples.
    return anyZeroFrame ? Stretch::silences : anyQuiet ? Stretch::quiet : Stretch::plain;
}

bool quietStretch(const float* left, const float* right, int32_t frames)
{
    // On the bits: any exponent bit set is a sample above the flush level,
    // an infinity or not a number.
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i loud = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i bitsL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i bitsR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        loud = _mm_or_si128(loud, _mm_and_si128(_mm_or_si128(bitsL, bitsR), exponent));
    }
    // 0xffff only when every lane of loud is zero, that is no sample in the blocks had an exponent
    // bit set.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(loud, _mm_setzero_si128())) != 0xffff)
        return false;
    for (; i < frames; ++i)
        if (!quietSample(left[i]) || !quietSample(right[i]))
            return false;
    return true;
}

}  // namespace maximizer
