// Signal blocks shared by the two maximizers: a 55 Hz high-pass step, peak
// level detectors with hold, a moving-average gain smoother, an output
// follower, the look-ahead delay, the silence gate and the start-up fade.
// Where the two engines differ only in a count or a constant, that count is a
// template or constructor argument. Single-precision throughout; every state
// that can decay is flushed.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Both builds are x86-64, where SSE2 is always there: the lane code has no
// plain fallback to keep in step.
#include <emmintrin.h>

#include "flush.h"

namespace maximizer {

constexpr float kDefaultSampleRate = 44100.0f;
// The limiter's threshold: the float nearest to 0.999999.
constexpr float kThreshold = 0.999999f;

// Multiplier per sample that halves an envelope every `seconds`.
float releaseMultiplier(float sampleRate, float seconds);

// Output ceiling from its normalized value: -12 dB .. 0 dB.
inline float ceilingGainFor(float outCelling) { return 0.75f * outCelling + 0.25f; }
// Gain in front of the limiter from its normalized value: 0 dB .. +12 dB.
inline float makeUpGainFor(float makeUp)
{
    return static_cast<float>(1.0 / ((1.0 - static_cast<double>(makeUp)) * 0.75 + 0.25));
}

// A normalized value from the host as the plug-ins keep it: held within
// 0..1, and a value that is not a number leaves the previous one in place.
inline float normalizedValue(float value, float previous)
{
    if (std::isnan(value))
        return previous;
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// Largest input magnitude taken: with the make-up gain and the filter's
// overshoot on top, nothing downstream can overflow.
constexpr float kLargestInput = 1e30f;

// A host sample as the engines take it: a sample that is not a finite number
// counts as silence, so no recursive state can keep it.
inline float hostSample(float x)
{
    // One comparison passes every ordinary sample (false for not-a-number).
    if (std::fabs(x) <= kLargestInput)
        return x;
    if (!std::isfinite(x))
        return 0.0f;
    return x > kLargestInput ? kLargestInput : x < -kLargestInput ? -kLargestInput : x;
}

// Zero or denormal: no exponent bits set.
inline bool quietSample(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0;
}

// x * gain for a gain of normal size, with the bits of the float product.
// A denormal x is multiplied in integers: some processors take a slow path
// on denormal operands, and silence ending in denormal dither would pay it
// on every frame.
inline float productOf(float x, float gain)
{
    uint32_t xBits, gainBits;
    std::memcpy(&xBits, &x, sizeof xBits);
    std::memcpy(&gainBits, &gain, sizeof gainBits);
    const uint32_t gainExponent = (gainBits >> 23) & 0xffu;
    // Shift from the integer product of the significands to units of the
    // smallest denormal; gains from 2^-39 up to 2^22 keep it within 1..62.
    const int32_t shift = 150 - static_cast<int32_t>(gainExponent);
    if ((xBits & 0x7f800000u) != 0 || shift < 1 || shift > 62)
        return x * gain;
    const uint64_t exact = static_cast<uint64_t>(xBits & 0x007fffffu) * ((gainBits & 0x007fffffu) | 0x00800000u);
    uint64_t units = exact >> shift;
    const uint64_t rest = exact & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (units & 1u) != 0))
        ++units;  // to nearest, ties to even
    // Below 2^24 units the result's step is one unit, and its bits are the
    // count itself (a count from 2^23 on sets the lowest exponent bit).
    if (units >= (uint64_t{1} << 24))
        return x * gain;
    const uint32_t bits = ((xBits ^ gainBits) & 0x80000000u) | static_cast<uint32_t>(units);
    float product;
    std::memcpy(&product, &bits, sizeof product);
    return product;
}

inline float clampToThreshold(float x)
{
    if (x > kThreshold)
        return kThreshold;
    if (x < -kThreshold)
        return -kThreshold;
    return x;
}

// A constant in every lane that the compiler keeps in a register (or takes
// from memory) through a loop, instead of building it anew from one lane
// on each use.
inline __m128 heldLanes(float value)
{
    __m128 v = _mm_set1_ps(value);
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// flush() on each lane: zero where the exponent bits are all zero.
inline __m128 flushLanes(__m128 v)
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000));
    const __m128 denormal = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
    return _mm_andnot_ps(denormal, v);
}
// flush() on lanes that hold no negative number and no NaN: one comparison
// with the smallest normal instead of a look at the exponent bits.
inline __m128 flushNonNegativeLanes(__m128 v)
{
    return _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(1.17549435e-38f), v), v);
}
// Lane helpers for the stereo pairs below: left in lane 0, right in lane 1.
inline __m128 absLanes(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline __m128 selectLanes(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}
// Lanes 0 and 1 to and from a stereo pair in memory (loaded, lanes 2 and 3 are 0).
inline void storePair(float* pair, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(pair), v); }
inline __m128 loadPair(const float* pair)
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair)));
}
inline float lane1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }

// Lanes 0 and 1 as one output frame: written, or added to what is there.
template <bool Replace>
inline void writeFrame(float* outL, float* outR, int32_t i, __m128 q)
{
    if (Replace) {
        _mm_store_ss(outL + i, q);
        _mm_store_ss(outR + i, _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 1, 1, 1)));
    } else {
        outL[i] += _mm_cvtss_f32(q);
        outR[i] += lane1(q);
    }
}

// Four frames as outputs, frames 0 and 1 in `frames01` and 2 and 3 in
// `frames23` (left, right each): written, or added to what is there.
template <bool Replace>
inline void writeFrames(float* outL, float* outR, __m128 frames01, __m128 frames23)
{
    const __m128 left = _mm_shuffle_ps(frames01, frames23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 right = _mm_shuffle_ps(frames01, frames23, _MM_SHUFFLE(3, 1, 3, 1));
    if (Replace) {
        _mm_storeu_ps(outL, left);
        _mm_storeu_ps(outR, right);
    } else {
        _mm_storeu_ps(outL, _mm_add_ps(_mm_loadu_ps(outL), left));
        _mm_storeu_ps(outR, _mm_add_ps(_mm_loadu_ps(outR), right));
    }
}

// Second-order high-pass at 55 Hz (Q 1) that keeps the low rumble out of the
// detectors. A step whose result flushes to zero is taken a second time with
// the same input, and zero is handed on. Runs on the audio thread only,
// coefficients included.
class MaximizerHighpass {
public:
    MaximizerHighpass() { setSampleRate(kDefaultSampleRate); }

    void setSampleRate(float sampleRate);
    void reset() { x1 = x2 = y1 = y2 = 0.0f; }

    float next(float x)
    {
        const float y = step(x);
        if (y == 0.0f)
            step(x);
        return y;
    }

    // next() for an input of zero or denormal size: the same result, with no
    // arithmetic on denormals while the filter is at rest.
    float nextQuiet(float x)
    {
        if (settledAt(x)) {
            // Both steps would give 0: every term is far below the flush level.
            x2 = x1 = x;
            return 0.0f;
        }
        return next(x);
    }

private:
    friend struct HighpassPair;

    // Outputs at rest and inputs below 2^-128: with |b0| <= 1 and |b1| <= 2
    // a step's sum stays below 2^-126, so it flushes to 0, twice over.
    bool settledAt(float x) const
    {
        return y1 == 0.0f && y2 == 0.0f && tiny(x) && tiny(x1) && tiny(x2);
    }
    static bool tiny(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return (bits & 0x7fffffffu) < 0x00200000u;
    }

    float step(float x)
    {
        const float y = flush(b0 * (x + x2) + b1 * x1 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

// One peak envelope of a detector: how fast it halves and its weight in the
// detector's level.
struct EnvelopeShape {
    float halfLifeSeconds;
    float weight;
};

// Frames a detector may run without its flushes once steadyFloorFor()
// allows it: the longest stretch the engines take side by side.
constexpr int32_t kSteadyFrames = 64;

// A level from which no envelope with these multipliers, nor any weight of
// 0.1 or more times one, reaches the flush level within kSteadyFrames falls
// (a 16-fold margin over the rounding of those products); infinity when the
// fall is too steep.
inline float steadyFloorFor(const float* release, size_t count)
{
    double least = 1.0;
    for (size_t i = 0; i < count; ++i)
        least = release[i] < least ? release[i] : least;
    double fall = least;
    for (int32_t n = 1; n < kSteadyFrames; n *= 2)
        fall *= fall;
    const double floor = 0x1p-122 / fall;
    return fall > 0.0 && floor < 1e30 ? static_cast<float>(floor) : HUGE_VALF;
}

// Peak detector: several envelopes jump to each new peak, hold it for
// `holdSamples`, then fall with their own half-life; the level is their
// weighted sum.
template <size_t Envelopes>
class LevelDetector {
public:
    LevelDetector(const std::array<EnvelopeShape, Envelopes>& shapes, int32_t holdSamples)
        : shapes(shapes), holdSamples(holdSamples)
    {
        for (size_t i = 0; i < Envelopes; ++i)
            weights[i] = shapes[i].weight;
        setSampleRate(kDefaultSampleRate);
        reset();
    }

    void setSampleRate(float sampleRate)
    {
        for (size_t i = 0; i < Envelopes; ++i)
            release[i] = releaseMultiplier(sampleRate, shapes[i].halfLifeSeconds);
        steadyFloor = steadyFloorFor(release.data(), Envelopes);
    }

    // Envelopes empty, and no peak held.
    void reset()
    {
        envelope.fill(0.0f);
        hold.fill(kReleased);
    }

    // next(0) `count` times, the levels unused. At rest (every envelope 0)
    // each step only starts every hold again, so silence costs one step.
    void silence(int32_t count)
    {
        const __m128 held = _mm_load_ps(envelope.data());
        if (_mm_movemask_ps(_mm_cmpeq_ps(held, _mm_setzero_ps())) == 15) {
            if (count > 0) {
                envelope.fill(0.0f);
                hold.fill(0);
            }
            return;
        }
        for (int32_t i = 0; i < count; ++i)
            next(0.0f);
    }

    float next(float y)
    {
        const float a = std::fabs(y);
        // The envelopes side by side, each lane choosing without a branch.
        const __m128 peak = _mm_set1_ps(a);
        const __m128 held = _mm_load_ps(envelope.data());
        const __m128i count = _mm_load_si128(reinterpret_cast<const __m128i*>(hold.data()));
        const __m128 rises = _mm_cmpge_ps(peak, held);
        const __m128 holding = _mm_castsi128_ps(_mm_cmplt_epi32(count, _mm_set1_epi32(holdSamples)));
        const __m128 fallen = flushLanes(_mm_mul_ps(held, _mm_load_ps(release.data())));
        const __m128 kept = _mm_or_ps(_mm_and_ps(holding, held), _mm_andnot_ps(holding, fallen));
        _mm_store_ps(envelope.data(), _mm_or_ps(_mm_and_ps(rises, peak), _mm_andnot_ps(rises, kept)));
        // A rise starts the hold again; a held lane counts on (all bits of
        // `holding` set add one by subtracting -1); a falling one stays.
        const __m128i counted = _mm_sub_epi32(count, _mm_castps_si128(holding));
        _mm_store_si128(reinterpret_cast<__m128i*>(hold.data()),
                        _mm_andnot_si128(_mm_castps_si128(rises), counted));
        alignas(16) std::array<float, 4> weighted;
        _mm_store_ps(weighted.data(), _mm_mul_ps(_mm_load_ps(weights.data()), _mm_load_ps(envelope.data())));
        float level = weighted[0];
        for (size_t i = 1; i < Envelopes; ++i)
            level += weighted[i];
        return flush(level);
    }

private:
    template <size_t>
    friend struct DetectorPair;

    static constexpr int32_t kReleased = 100;

    static_assert(Envelopes >= 1 && Envelopes <= 4, "one lane per envelope");
    // Lanes past the last envelope stay 0 and weigh nothing.
    static constexpr size_t kLanes = 4;

    std::array<EnvelopeShape, Envelopes> shapes;
    int32_t holdSamples;
    float steadyFloor = 0.0f;
    alignas(16) std::array<float, kLanes> weights{};
    alignas(16) std::array<float, kLanes> release{};
    alignas(16) std::array<float, kLanes> envelope{};
    alignas(16) std::array<int32_t, kLanes> hold{};
};

// The gain applied is the mean of the newest `Length` gain values, so a gain
// drop fades in over the look-ahead instead of stepping. One smoother per
// channel (lane 0 left, 1 right), each with its own row and write position.
template <size_t Length>
class StereoGainSmoother {
public:
    StereoGainSmoother() { reset(); }

    void reset()
    {
        for (auto& row : history)
            row.fill(1.0f);
        oldest[0] = oldest[1] = 0;
    }

    // The mean for channel `lane` with `gain` as the newest value.
    float next(size_t lane, float gain)
    {
        const std::array<float, kRow>& row = history[lane];
        // Four partial sums instead of one long chain of additions.
        float s0 = gain, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        size_t i = 0;
        for (; i + 4 <= kSlots; i += 4) {
            s0 += row[i];
            s1 += row[i + 1];
            s2 += row[i + 2];
            s3 += row[i + 3];
        }
        for (; i < kSlots; ++i)
            s0 += row[i];
        const float sum = (s0 + s1) + (s2 + s3);
        push(lane, gain);
        return flush(kScale * sum);
    }

    // A step whose mean is not needed: only the gain is kept.
    void push(size_t lane, float gain)
    {
        history[lane][oldest[lane]] = gain;
        oldest[lane] = oldest[lane] + 1 == kSlots ? 0 : oldest[lane] + 1;
    }

    // next() for both channels at once, their gains in lanes 0 and 1; the
    // means come back in lanes 0 and 1. Each row's four partial sums sit in
    // the lanes of one register and are added in next()'s order.
    __m128 next(__m128 gains)
    {
        const __m128 left = partialSums(history[0], gains);
        const __m128 right = partialSums(history[1], _mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 sums01 = _mm_unpacklo_ps(left, right);  // s0 left, right; s1 left, right
        const __m128 sums23 = _mm_unpackhi_ps(left, right);  // s2 left, right; s3 left, right
        const __m128 sum = _mm_add_ps(_mm_add_ps(sums01, _mm_movehl_ps(sums01, sums01)),
                                      _mm_add_ps(sums23, _mm_movehl_ps(sums23, sums23)));
        pushLanes(0, _mm_shuffle_ps(gains, gains, _MM_SHUFFLE(0, 0, 0, 0)));
        pushLanes(1, _mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
        return flushNonNegativeLanes(_mm_mul_ps(_mm_set1_ps(kScale), sum));
    }

    // next() for both channels when their rows and write positions are the
    // same and so is the gain (lane 0): one mean, in every lane.
    __m128 nextAlike(__m128 gain)
    {
        const __m128 sums = partialSums(history[0], gain);
        const __m128 pairs = _mm_add_ps(sums, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 sum = _mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs));
        pushAlike(_mm_shuffle_ps(gain, gain, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m128 mean = flushNonNegativeLanes(_mm_mul_ss(_mm_set_ss(kScale), sum));
        return _mm_shuffle_ps(mean, mean, _MM_SHUFFLE(0, 0, 0, 0));
    }

    // push() of the same gain (in every lane) on both rows while they are alike.
    void pushAlike(__m128 gain)
    {
        const __m128 group = withGain(history[0], oldest[0], gain);
        _mm_store_ps(history[0].data() + (oldest[0] & ~size_t{3}), group);
        _mm_store_ps(history[1].data() + (oldest[0] & ~size_t{3}), group);
        oldest[1] = oldest[0] = oldest[0] + 1 == kSlots ? 0 : oldest[0] + 1;
    }

private:
    static constexpr float kScale = 1.0f / static_cast<float>(Length);
    static constexpr size_t kSlots = Length - 1;
    // Rows padded to whole registers.
    static constexpr size_t kRow = (kSlots + 3) / 4 * 4;

    // push() with the gain in every lane. The whole group of four slots is
    // stored, so the next frame's loads of that group take the stored value
    // straight back instead of waiting for a narrower store to complete.
    void pushLanes(size_t lane, __m128 gain)
    {
        const size_t slot = oldest[lane];
        _mm_store_ps(history[lane].data() + (slot & ~size_t{3}), withGain(history[lane], slot, gain));
        oldest[lane] = slot + 1 == kSlots ? 0 : slot + 1;
    }
    // The group of four slots holding `slot`, with the gain put in that slot.
    static __m128 withGain(const std::array<float, kRow>& row, size_t slot, __m128 gain)
    {
        alignas(16) static constexpr int32_t kSlotMasks[4][4] = {
            {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
        const __m128 mask = _mm_load_ps(reinterpret_cast<const float*>(kSlotMasks[slot & 3]));
        return selectLanes(mask, gain, _mm_load_ps(row.data() + (slot & ~size_t{3})));
    }

    // s0 .. s3 of next() in lanes 0 .. 3, with the gain from lane 0.
    static __m128 partialSums(const std::array<float, kRow>& row, __m128 gain)
    {
        __m128 sums = _mm_move_ss(_mm_setzero_ps(), gain);
        size_t i = 0;
        for (; i + 4 <= kSlots; i += 4)
            sums = _mm_add_ps(sums, _mm_load_ps(row.data() + i));
        for (; i < kSlots; ++i)
            sums = _mm_add_ss(sums, _mm_load_ss(row.data() + i));
        return sums;
    }

    template <size_t>
    friend class GroupSmoothing;

    alignas(16) std::array<std::array<float, kRow>, 2> history{};
    std::array<size_t, 2> oldest{};
};

// One row of the smoother (or both while they are alike: same rows, same
// write position, same gains), four frames at a time: each slot is held in
// all four lanes, and a lane is a frame. The slots the first three frames
// write show their new gain only to the frames after. Every lane adds in
// next()'s order.
template <size_t Length>
class GroupSmoothing {
public:
    void load(const StereoGainSmoother<Length>& smoother, size_t row)
    {
        const float* gains = smoother.history[row].data();
        size_t k = 0;
        for (; k + 4 <= kSlots; k += 4) {
            const __m128 group = _mm_load_ps(gains + k);
            slots[k] = broadcast<0>(group);
            slots[k + 1] = broadcast<1>(group);
            slots[k + 2] = broadcast<2>(group);
            slots[k + 3] = broadcast<3>(group);
        }
        for (; k < kSlots; ++k)
            slots[k] = _mm_set1_ps(gains[k]);
        oldest = smoother.oldest[row];
    }
    void store(StereoGainSmoother<Length>& smoother, size_t row) const { storeRows(smoother, row, row); }
    // store() to both rows.
    void storeAlike(StereoGainSmoother<Length>& smoother) const { storeRows(smoother, 0, 1); }

    // The means of four frames with the gains in lanes 0 .. 3. Nothing is
    // kept until commit(); drop() leaves the smoother as it was.
    __m128 means(__m128 gains)
    {
        const Group& group = kGroups[oldest];
        __m128& first = slots[group.slot[0]];
        __m128& second = slots[group.slot[1]];
        __m128& third = slots[group.slot[2]];
        // Lane 0 keeps the old gain; lanes 0 and 1; lanes 0 to 2.
        first = _mm_move_ss(broadcast<0>(gains), first);
        second = _mm_shuffle_ps(second, broadcast<1>(gains), _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 newest = _mm_move_ss(third, broadcast<2>(gains));
        third = _mm_shuffle_ps(newest, newest, _MM_SHUFFLE(0, 1, 1, 1));
        __m128 s0 = gains, s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        size_t k = 0;
        for (; k + 4 <= kSlots; k += 4) {
            s0 = _mm_add_ps(s0, slots[k]);
            s1 = _mm_add_ps(s1, slots[k + 1]);
            s2 = _mm_add_ps(s2, slots[k + 2]);
            s3 = _mm_add_ps(s3, slots[k + 3]);
        }
        for (; k < kSlots; ++k)
            s0 = _mm_add_ps(s0, slots[k]);
        const __m128 sum = _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3));
        const __m128 mean = _mm_mul_ps(scale, sum);
        return _mm_and_ps(_mm_cmple_ps(smallestNormal, mean), mean);
    }
    // The four frames of the last means() stand: their gains are kept.
    void commit(__m128 gains)
    {
        const Group& group = kGroups[oldest];
        slots[group.slot[0]] = broadcast<0>(gains);
        slots[group.slot[1]] = broadcast<1>(gains);
        slots[group.slot[2]] = broadcast<2>(gains);
        slots[group.slot[3]] = broadcast<3>(gains);
        oldest = group.after;
    }
    // Four frames that each take both a step and a further step.
    void commitTwice(__m128 gains)
    {
        const __m128 frames[4] = {broadcast<0>(gains), broadcast<1>(gains), broadcast<2>(gains), broadcast<3>(gains)};
        size_t at = oldest;
        for (const __m128& gain : frames) {
            slots[at] = gain;
            at = at + 1 == kSlots ? 0 : at + 1;
            slots[at] = gain;
            at = at + 1 == kSlots ? 0 : at + 1;
        }
        oldest = at;
    }
    // The slots the last means() changed, back as they were (their lane 0).
    void drop()
    {
        const Group& group = kGroups[oldest];
        for (size_t frame = 0; frame < 3; ++frame) {
            __m128& slot = slots[group.slot[frame]];
            slot = _mm_shuffle_ps(slot, slot, _MM_SHUFFLE(0, 0, 0, 0));
        }
    }

private:
    static constexpr float kScale = 1.0f / static_cast<float>(Length);
    static constexpr size_t kSlots = Length - 1;
    static_assert(kSlots >= 4 && kSlots < 256, "four frames write different slots");

    // The slots four frames write from a write position, and the position after.
    struct Group {
        uint8_t slot[4];
        size_t after;
    };
    static constexpr std::array<Group, kSlots> groups()
    {
        std::array<Group, kSlots> out{};
        for (size_t start = 0; start < kSlots; ++start) {
            for (size_t frame = 0; frame < 4; ++frame)
                out[start].slot[frame] = static_cast<uint8_t>((start + frame) % kSlots);
            out[start].after = (start + 4) % kSlots;
        }
        return out;
    }
    static constexpr std::array<Group, kSlots> kGroups = groups();

    template <int Lane>
    static __m128 broadcast(__m128 v)
    {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
    }

    // Each slot's gain (lane 0) to rows `first` and `second`, four at once.
    void storeRows(StereoGainSmoother<Length>& smoother, size_t first, size_t second) const
    {
        float* const a = smoother.history[first].data();
        float* const b = smoother.history[second].data();
        size_t k = 0;
        for (; k + 4 <= kSlots; k += 4) {
            const __m128 group = _mm_movelh_ps(_mm_unpacklo_ps(slots[k], slots[k + 1]),
                                               _mm_unpacklo_ps(slots[k + 2], slots[k + 3]));
            _mm_store_ps(a + k, group);
            _mm_store_ps(b + k, group);
        }
        for (; k < kSlots; ++k)
            a[k] = b[k] = _mm_cvtss_f32(slots[k]);
        smoother.oldest[first] = smoother.oldest[second] = oldest;
    }

    __m128 slots[kSlots];
    size_t oldest = 0;
    __m128 scale = heldLanes(kScale), smallestNormal = heldLanes(1.17549435e-38f);
};

// Level of the limited signal for the loudness stage: a fast and a slow peak
// envelope without hold, averaged.
class OutputFollower {
public:
    OutputFollower() { setSampleRate(kDefaultSampleRate); }

    void setSampleRate(float sampleRate)
    {
        fastRelease = releaseMultiplier(sampleRate, 0.005f);
        slowRelease = releaseMultiplier(sampleRate, 0.1f);
        const float releases[] = {fastRelease, slowRelease};
        steadyFloor = steadyFloorFor(releases, 2);
    }
    void reset() { fast = slow = 0.0f; }

    float next(float o)
    {
        const float a = std::fabs(o);
        // Both envelopes in one register, each rising or falling without a
        // branch: whether a peak of noise rises above them is a coin toss.
        const __m128 peak = _mm_set1_ps(a);
        const __m128 held = _mm_setr_ps(fast, slow, 0.0f, 0.0f);
        const __m128 fallen = flushLanes(_mm_mul_ps(held, _mm_setr_ps(fastRelease, slowRelease, 0.0f, 0.0f)));
        const __m128 rises = _mm_cmpge_ps(peak, held);
        const __m128 next = _mm_or_ps(_mm_and_ps(rises, peak), _mm_andnot_ps(rises, fallen));
        fast = _mm_cvtss_f32(next);
        slow = _mm_cvtss_f32(_mm_shuffle_ps(next, next, _MM_SHUFFLE(1, 1, 1, 1)));
        return flush((fast + slow) * 0.5f);
    }

private:
    friend struct FollowerPair;

    float fastRelease = 0.0f, slowRelease = 0.0f;
    float fast = 0.0f, slow = 0.0f;
    float steadyFloor = 0.0f;
};

// The last Slots - 1 stereo frames, oldest first: each push stores one frame
// and returns the one stored Slots - 1 pushes earlier, the limiter's
// look-ahead.
template <size_t Slots>
class StereoLookAheadDelay {
public:
    static constexpr int32_t kLookAhead = static_cast<int32_t>(Slots) - 1;

    StereoLookAheadDelay() { reset(); }

    void reset()
    {
        for (auto& frame : held)
            frame[0] = frame[1] = 0.0f;
    }

    // Stores left and right and hands back the delayed pair in their place.
    void push(float& left, float& right)
    {
        const std::array<float, 2> oldest = held[0];
        shift(1);
        held[kFrames - 1] = {left, right};
        left = oldest[0];
        right = oldest[1];
    }

    // `count` pushes of silence.
    void pushSilence(size_t count)
    {
        const size_t kept = count < kFrames ? kFrames - count : 0;
        shift(kFrames - kept);
        for (size_t i = kept; i < kFrames; ++i)
            held[i][0] = held[i][1] = 0.0f;
    }

    // The kLookAhead frames the next pushes hand back, oldest first.
    void peek(std::array<float, 2>* frames) const { std::memcpy(frames, held.data(), sizeof held); }
    // `count` pushes of frames[kLookAhead .. kLookAhead + count), which
    // follow the frames peek() gave: afterwards the delay hands back the
    // frames from frames[count] on.
    void pushAll(const std::array<float, 2>* frames, size_t count)
    {
        std::memcpy(held.data(), frames + count, sizeof held);
    }

private:
    static constexpr size_t kFrames = Slots - 1;

    // Drops the `count` oldest frames; the last `count` are left to be written.
    void shift(size_t count)
    {
        if (count < kFrames)
            std::memmove(held.data(), held.data() + count, (kFrames - count) * sizeof held[0]);
    }

    // The frames the next pushes hand back, oldest first.
    alignas(16) std::array<std::array<float, 2>, kFrames> held{};
};

// clampToThreshold() on each lane.
inline __m128 clampLanesToThreshold(__m128 v)
{
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kThreshold)), _mm_set1_ps(kThreshold));
}

// The left and right high-pass stepped together, their state held in
// registers while a stretch of frames runs.
struct HighpassPair {
    __m128 b0, b1, a1, a2;
    __m128 x1, x2, y1, y2;
    __m128 smallest;

    void load(const MaximizerHighpass& left, const MaximizerHighpass& right)
    {
        // Both channels always run at the same rate.
        b0 = _mm_set1_ps(left.b0);
        b1 = _mm_set1_ps(left.b1);
        a1 = _mm_set1_ps(left.a1);
        a2 = _mm_set1_ps(left.a2);
        x1 = _mm_setr_ps(left.x1, right.x1, 0.0f, 0.0f);
        x2 = _mm_setr_ps(left.x2, right.x2, 0.0f, 0.0f);
        y1 = _mm_setr_ps(left.y1, right.y1, 0.0f, 0.0f);
        y2 = _mm_setr_ps(left.y2, right.y2, 0.0f, 0.0f);
    }
    void store(MaximizerHighpass& left, MaximizerHighpass& right) const
    {
        left.x1 = _mm_cvtss_f32(x1);
        left.x2 = _mm_cvtss_f32(x2);
        left.y1 = _mm_cvtss_f32(y1);
        left.y2 = _mm_cvtss_f32(y2);
        right.x1 = lane1(x1);
        right.x2 = lane1(x2);
        right.y1 = lane1(y1);
        right.y2 = lane1(y2);
    }

    // One step of both filters into `y`. False, with nothing changed, when a
    // result flushes to zero: that filter steps again, so the frame is left
    // to the filters one by one.
    bool step(__m128 x, __m128& y)
    {
        const __m128 sum = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(x, x2)), _mm_mul_ps(b1, x1)), _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(sum), _mm_set1_epi32(0x7f800000));
        const __m128 flushed = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
        if ((_mm_movemask_ps(flushed) & 3) != 0)
            return false;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = sum;
        y = sum;
        return true;
    }

    // The two inputs before a stretch, ahead of its inputs in the rows run()
    // reads.
    void startRows(float* left, float* right) const
    {
        left[0] = _mm_cvtss_f32(x2);
        left[1] = _mm_cvtss_f32(x1);
        right[0] = lane1(x2);
        right[1] = lane1(x1);
    }

    // step() over a stretch of frames none of which flushes, in two
    // passes: the inputs' terms four frames at a time, then the recursion.
    // `left` and `right` hold two frames before the stretch's inputs, whose
    // terms come in `terms`; the outputs go to `out`. False, with nothing
    // changed, when some output would flush: that stretch is left to step().
    bool run(const float* left, const float* right, int32_t frames, std::array<float, 2>* terms,
             std::array<float, 2>* out)
    {
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 termsL = _mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(_mm_loadu_ps(left + i + 2), _mm_loadu_ps(left + i))),
                                             _mm_mul_ps(b1, _mm_loadu_ps(left + i + 1)));
            const __m128 termsR = _mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(_mm_loadu_ps(right + i + 2), _mm_loadu_ps(right + i))),
                                             _mm_mul_ps(b1, _mm_loadu_ps(right + i + 1)));
            _mm_store_ps(terms[i].data(), _mm_unpacklo_ps(termsL, termsR));
            _mm_store_ps(terms[i + 2].data(), _mm_unpackhi_ps(termsL, termsR));
        }
        // The smallest output magnitude: below the smallest normal, some
        // output would have flushed.
        __m128 least = _mm_set1_ps(HUGE_VALF);
        __m128 last = y1, before = y2;
        int32_t i = 0;
        const __m128 signBits = heldLanes(-0.0f);
        for (; i + 4 <= frames; i += 4) {
            const __m128 y0 = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i].data()), _mm_mul_ps(a1, last)), _mm_mul_ps(a2, before));
            const __m128 y1 = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i + 1].data()), _mm_mul_ps(a1, y0)), _mm_mul_ps(a2, last));
            const __m128 y2 = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i + 2].data()), _mm_mul_ps(a1, y1)), _mm_mul_ps(a2, y0));
            const __m128 y3 = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i + 3].data()), _mm_mul_ps(a1, y2)), _mm_mul_ps(a2, y1));
            const __m128 frames01 = _mm_movelh_ps(y0, y1), frames23 = _mm_movelh_ps(y2, y3);
            _mm_storeu_ps(out[i].data(), frames01);
            _mm_storeu_ps(out[i + 2].data(), frames23);
            least = _mm_min_ps(least, _mm_min_ps(_mm_andnot_ps(signBits, frames01), _mm_andnot_ps(signBits, frames23)));
            before = y2;
            last = y3;
        }
        for (; i + 2 <= frames; i += 2) {
            const __m128 first = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i].data()), _mm_mul_ps(a1, last)), _mm_mul_ps(a2, before));
            const __m128 second =
                _mm_sub_ps(_mm_sub_ps(loadPair(terms[i + 1].data()), _mm_mul_ps(a1, first)), _mm_mul_ps(a2, last));
            const __m128 both = _mm_movelh_ps(first, second);
            _mm_storeu_ps(out[i].data(), both);
            least = _mm_min_ps(least, absLanes(both));
            before = first;
            last = second;
        }
        if (i < frames) {
            const __m128 first = _mm_sub_ps(_mm_sub_ps(loadPair(terms[i].data()), _mm_mul_ps(a1, last)), _mm_mul_ps(a2, before));
            storePair(out[i].data(), first);
            least = _mm_min_ps(least, absLanes(_mm_movelh_ps(first, first)));
            before = last;
            last = first;
        }
        if (_mm_movemask_ps(_mm_cmplt_ps(least, _mm_set1_ps(1.17549435e-38f))) != 0 ||
            _mm_movemask_ps(_mm_cmpunord_ps(least, least)) != 0)
            return false;
        smallest = _mm_min_ss(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(3, 2, 0, 1)));
        smallest = _mm_min_ss(smallest, _mm_movehl_ps(least, least));
        smallest = _mm_min_ss(smallest, _mm_shuffle_ps(least, least, _MM_SHUFFLE(3, 3, 3, 3)));
        x2 = _mm_setr_ps(left[frames], right[frames], 0.0f, 0.0f);
        x1 = _mm_setr_ps(left[frames + 1], right[frames + 1], 0.0f, 0.0f);
        y2 = before;
        y1 = last;
        return true;
    }
    // The smallest output magnitude of the last run().
    float smallestOutput() const { return _mm_cvtss_f32(smallest); }

    // stepQuiet() over a stretch whose inputs (as the filters take them) all
    // lie below 2^-128 while both filters are at rest: each step keeps its
    // input and gives 0, so the outputs are zeros and the last input is all
    // that is kept. False, with nothing changed, otherwise.
    bool restFor(const float* left, const float* right, int32_t frames)
    {
        // Below 2^-128: none of the magnitude's bits from 21 up is set.
        const __m128i high = _mm_set1_epi32(0x7fe00000);
        const __m128 zero = _mm_setzero_ps();
        const __m128 atRest = _mm_and_ps(_mm_cmpeq_ps(y1, zero), _mm_cmpeq_ps(y2, zero));
        const __m128i kept = _mm_and_si128(_mm_or_si128(_mm_castps_si128(x1), _mm_castps_si128(x2)), high);
        if (frames < 1 || (_mm_movemask_ps(atRest) & 3) != 3 ||
            (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(kept, _mm_setzero_si128()))) & 3) != 3)
            return false;
        __m128i bits = _mm_setzero_si128();
        int32_t i = 0;
        for (; i + 4 <= frames; i += 4)
            bits = _mm_or_si128(bits, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i))));
        uint32_t rest = 0;
        for (; i < frames; ++i) {
            uint32_t l, r;
            std::memcpy(&l, left + i, sizeof l);
            std::memcpy(&r, right + i, sizeof r);
            rest |= l | r;
        }
        bits = _mm_or_si128(bits, _mm_cvtsi32_si128(static_cast<int32_t>(rest)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(bits, high), _mm_setzero_si128())) != 0xffff)
            return false;
        x1 = x2 = _mm_unpacklo_ps(_mm_load_ss(left + frames - 1), _mm_load_ss(right + frames - 1));
        return true;
    }

    // step() with the lanes set in `quiet` (zero or denormal input) taken as
    // MaximizerHighpass::nextQuiet() takes them: a filter at rest there keeps
    // the input and gives 0 without a step.
    bool stepQuiet(__m128 x, __m128 quiet, __m128& y)
    {
        const __m128i magnitude = _mm_set1_epi32(0x7fffffff), tinyLimit = _mm_set1_epi32(0x00200000);
        const auto tiny = [&](__m128 v) {
            return _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(v), magnitude), tinyLimit);
        };
        const __m128 atRest = _mm_and_ps(_mm_cmpeq_ps(y1, _mm_setzero_ps()), _mm_cmpeq_ps(y2, _mm_setzero_ps()));
        const __m128 settled = _mm_and_ps(
            _mm_and_ps(quiet, atRest),
            _mm_castsi128_ps(_mm_and_si128(tiny(x), _mm_and_si128(tiny(x1), tiny(x2)))));
        if ((_mm_movemask_ps(settled) & 3) == 3) {
            x2 = x1 = x;
            y = _mm_setzero_ps();
            return true;
        }
        // Lanes at rest add zeros instead of their denormals: some
        // processors take a slow path on those.
        const __m128 stepX = _mm_andnot_ps(settled, x), stepX1 = _mm_andnot_ps(settled, x1),
                     stepX2 = _mm_andnot_ps(settled, x2);
        const __m128 sum = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(stepX, stepX2)),
                                                            _mm_mul_ps(b1, stepX1)),
                                                 _mm_mul_ps(a1, y1)),
                                      _mm_mul_ps(a2, y2));
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(sum), _mm_set1_epi32(0x7f800000));
        const __m128 flushed = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
        if ((_mm_movemask_ps(_mm_andnot_ps(settled, flushed)) & 3) != 0)
            return false;
        x2 = selectLanes(settled, x, x1);
        x1 = x;
        y2 = selectLanes(settled, y2, y1);
        y1 = _mm_andnot_ps(settled, sum);
        y = y1;
        return true;
    }
};

// The left and right level detector in two registers: envelopes 0 and 1 of
// both channels in one, 2 and 3 in the other, each lane stepped as
// LevelDetector::next() steps it.
template <size_t Envelopes>
struct DetectorPair {
    static_assert(Envelopes >= 3 && Envelopes <= 4, "levels sum lanes 0 to 2 or 3");

    __m128 envelope01, envelope23;
    __m128i hold01, hold23;
    __m128 release01, release23, weight01, weight23;
    __m128i holdSamples;
    float steadyFloor;

    void load(const LevelDetector<Envelopes>& left, const LevelDetector<Envelopes>& right)
    {
        const __m128 envelopeL = _mm_load_ps(left.envelope.data()), envelopeR = _mm_load_ps(right.envelope.data());
        envelope01 = _mm_unpacklo_ps(envelopeL, envelopeR);
        envelope23 = _mm_unpackhi_ps(envelopeL, envelopeR);
        const __m128i holdL = _mm_load_si128(reinterpret_cast<const __m128i*>(left.hold.data()));
        const __m128i holdR = _mm_load_si128(reinterpret_cast<const __m128i*>(right.hold.data()));
        hold01 = _mm_unpacklo_epi32(holdL, holdR);
        hold23 = _mm_unpackhi_epi32(holdL, holdR);
        const __m128 releaseL = _mm_load_ps(left.release.data()), releaseR = _mm_load_ps(right.release.data());
        release01 = _mm_unpacklo_ps(releaseL, releaseR);
        release23 = _mm_unpackhi_ps(releaseL, releaseR);
        const __m128 weightL = _mm_load_ps(left.weights.data()), weightR = _mm_load_ps(right.weights.data());
        weight01 = _mm_unpacklo_ps(weightL, weightR);
        weight23 = _mm_unpackhi_ps(weightL, weightR);
        holdSamples = _mm_set1_epi32(left.holdSamples);
        steadyFloor = left.steadyFloor > right.steadyFloor ? left.steadyFloor : right.steadyFloor;
    }
    // Whether nextSteady() may stand for next() over a stretch whose inputs
    // all have a magnitude of at least `smallest`: every envelope is 0 or
    // at the floor or above, and so is every peak, so no value reaches the
    // flush level within the stretch.
    bool steadyFor(float smallest) const
    {
        if (!(smallest >= steadyFloor))
            return false;
        const __m128 least = _mm_set1_ps(steadyFloor), zero = _mm_setzero_ps();
        const __m128 fit01 = _mm_or_ps(_mm_cmpeq_ps(envelope01, zero), _mm_cmpge_ps(envelope01, least));
        const __m128 fit23 = _mm_or_ps(_mm_cmpeq_ps(envelope23, zero), _mm_cmpge_ps(envelope23, least));
        return _mm_movemask_ps(_mm_and_ps(fit01, fit23)) == 15;
    }

    // Both detectors' weighted sums of their envelopes, in lanes 0 and 1.
    __m128 level() const
    {
        const __m128 weighted01 = _mm_mul_ps(weight01, envelope01);
        const __m128 weighted23 = _mm_mul_ps(weight23, envelope23);
        __m128 sum = _mm_add_ps(weighted01, _mm_movehl_ps(weighted01, weighted01));
        sum = _mm_add_ps(sum, weighted23);
        if (Envelopes == 4)
            sum = _mm_add_ps(sum, _mm_movehl_ps(weighted23, weighted23));
        return sum;
    }

    // Constants nextSteady() takes, in registers for a stretch.
    struct SteadyLanes {
        __m128 magnitude = heldLanes(-0.0f), one = heldLanes(1.0f);
    };

    // next() where steadyFor() holds: every flush would keep its value.
    __m128 nextSteady(__m128 y, const SteadyLanes& lanes)
    {
        const __m128 a = _mm_andnot_ps(lanes.magnitude, y);
        const __m128 peak = _mm_movelh_ps(a, a);
        stepSteady(envelope01, hold01, release01, peak, lanes.one);
        stepSteady(envelope23, hold23, release23, peak, lanes.one);
        return level();
    }

    // nextSteady() over a stretch where steadyFor() holds, two frames at a
    // time: each frame's two samples in `filtered` (16-byte aligned), its
    // two levels to `levels`.
    void runSteady(const std::array<float, 2>* filtered, float (*levels)[2], int32_t frames)
    {
        const SteadyLanes lanes;
        int32_t i = 0;
        for (; i + 2 <= frames; i += 2) {
            const __m128 y = _mm_load_ps(filtered[i].data());
            const __m128 first = nextSteady(y, lanes);
            const __m128 second = nextSteady(_mm_movehl_ps(y, y), lanes);
            _mm_store_ps(levels[i], _mm_movelh_ps(first, second));
        }
        if (i < frames)
            storePair(levels[i], nextSteady(loadPair(filtered[i].data()), lanes));
    }

    void store(LevelDetector<Envelopes>& left, LevelDetector<Envelopes>& right) const
    {
        _mm_store_ps(left.envelope.data(), _mm_shuffle_ps(envelope01, envelope23, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(right.envelope.data(), _mm_shuffle_ps(envelope01, envelope23, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 hold01Lanes = _mm_castsi128_ps(hold01), hold23Lanes = _mm_castsi128_ps(hold23);
        _mm_store_si128(reinterpret_cast<__m128i*>(left.hold.data()),
                        _mm_castps_si128(_mm_shuffle_ps(hold01Lanes, hold23Lanes, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_store_si128(reinterpret_cast<__m128i*>(right.hold.data()),
                        _mm_castps_si128(_mm_shuffle_ps(hold01Lanes, hold23Lanes, _MM_SHUFFLE(3, 1, 3, 1))));
    }

    // next() for detectors at rest (every envelope 0) and samples of 0 in
    // lanes 0 and 1: every lane rises to 0 and starts its hold again, and
    // both levels are 0. False, with nothing changed, otherwise.
    bool restAt(__m128 y)
    {
        const __m128 zero = _mm_setzero_ps();
        if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_or_ps(envelope01, envelope23), zero)) != 15 ||
            (_mm_movemask_ps(_mm_cmpeq_ps(y, zero)) & 3) != 3)
            return false;
        hold01 = hold23 = _mm_setzero_si128();
        return true;
    }

    // Both levels, for the samples in lanes 0 and 1, in lanes 0 and 1.
    __m128 next(__m128 y)
    {
        const __m128 a = absLanes(y);
        const __m128 peak = _mm_movelh_ps(a, a);
        step(envelope01, hold01, release01, peak);
        step(envelope23, hold23, release23, peak);
        return flushNonNegativeLanes(level());
    }

private:
    void step(__m128& envelope, __m128i& count, __m128 release, __m128 peak) const
    {
        const __m128 held = envelope;
        const __m128 rises = _mm_cmpge_ps(peak, held);
        const __m128i holding = _mm_cmplt_epi32(count, holdSamples);
        // A held lane is multiplied by exactly 1: the envelopes are flushed
        // already, so the product and its flush give the held value back.
        const __m128 multiplier = _mm_max_ps(release, _mm_and_ps(_mm_castsi128_ps(holding), _mm_set1_ps(1.0f)));
        const __m128 kept = flushNonNegativeLanes(_mm_mul_ps(held, multiplier));
        // A rising lane's peak is at least its held value, and so at least
        // what it keeps: the larger of the two is the peak.
        envelope = _mm_max_ps(_mm_and_ps(rises, peak), kept);
        count = _mm_andnot_si128(_mm_castps_si128(rises), _mm_sub_epi32(count, holding));
    }
    void stepSteady(__m128& envelope, __m128i& count, __m128 release, __m128 peak, __m128 one) const
    {
        const __m128 rises = _mm_cmple_ps(envelope, peak);
        const __m128i holding = _mm_cmpgt_epi32(holdSamples, count);
        count = _mm_andnot_si128(_mm_castps_si128(rises), _mm_sub_epi32(count, holding));
        const __m128 multiplier = _mm_max_ps(_mm_and_ps(_mm_castsi128_ps(holding), one), release);
        envelope = _mm_max_ps(_mm_and_ps(rises, peak), _mm_mul_ps(multiplier, envelope));
    }
};

// The left and right output follower in one register: fast left, fast
// right, slow left, slow right.
struct FollowerPair {
    __m128 envelopes, release;
    // The smallest normal in every lane, held in a register.
    __m128 smallestNormal;
    // Magnitudes from which no envelope reaches the flush level within
    // kSteadyFrames steps.
    __m128 floor;

    // Every envelope is 0 or at the floor or above: while every magnitude
    // followed is too, followSteady() may stand for follow() for up to
    // kSteadyFrames steps.
    bool steady() const
    {
        const __m128 fit = _mm_or_ps(_mm_cmpeq_ps(envelopes, _mm_setzero_ps()), _mm_cmpge_ps(envelopes, floor));
        return _mm_movemask_ps(fit) == 15;
    }
    // Every envelope 0: follow() of magnitudes of 0 keeps them there.
    bool atRest() const { return _mm_movemask_ps(_mm_cmpeq_ps(envelopes, _mm_setzero_ps())) == 15; }
    // Whether every lane of `magnitudes` is at the floor or above.
    bool steadyFor(__m128 magnitudes) const { return _mm_movemask_ps(_mm_cmplt_ps(magnitudes, floor)) == 0; }
    // follow() without the flush no value would take.
    void followSteady(__m128 magnitude)
    {
        const __m128 peak = _mm_movelh_ps(magnitude, magnitude);
        envelopes = _mm_max_ps(_mm_and_ps(_mm_cmpge_ps(peak, envelopes), peak), _mm_mul_ps(envelopes, release));
    }

    void load(const OutputFollower& left, const OutputFollower& right)
    {
        smallestNormal = heldLanes(1.17549435e-38f);
        floor = heldLanes(left.steadyFloor > right.steadyFloor ? left.steadyFloor : right.steadyFloor);
        envelopes = _mm_setr_ps(left.fast, right.fast, left.slow, right.slow);
        release = _mm_setr_ps(left.fastRelease, right.fastRelease, left.slowRelease, right.slowRelease);
    }
    void store(OutputFollower& left, OutputFollower& right) const
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, envelopes);
        left.fast = lanes[0];
        right.fast = lanes[1];
        left.slow = lanes[2];
        right.slow = lanes[3];
    }

    // next() without the levels, for the magnitudes in lanes 0 and 1. A
    // rising lane's peak is at least what it keeps, so the larger is the peak.
    void follow(__m128 magnitude)
    {
        const __m128 peak = _mm_movelh_ps(magnitude, magnitude);
        const __m128 product = _mm_mul_ps(envelopes, release);
        const __m128 fallen = _mm_and_ps(_mm_cmple_ps(smallestNormal, product), product);
        envelopes = _mm_max_ps(_mm_and_ps(_mm_cmpge_ps(peak, envelopes), peak), fallen);
    }

    // Both follower levels, for the samples in lanes 0 and 1, in lanes 0 and 1.
    __m128 next(__m128 o)
    {
        const __m128 a = absLanes(o);
        const __m128 peak = _mm_movelh_ps(a, a);
        const __m128 fallen = flushNonNegativeLanes(_mm_mul_ps(envelopes, release));
        envelopes = selectLanes(_mm_cmpge_ps(peak, envelopes), peak, fallen);
        return flushNonNegativeLanes(
            _mm_mul_ps(_mm_add_ps(envelopes, _mm_movehl_ps(envelopes, envelopes)), _mm_set1_ps(0.5f)));
    }
};

// What a stretch of host samples holds. plain: normal numbers no larger
// than kLargestInput only, so hostSample() passes each unchanged, none is
// quiet and no frame is silence. quiet: samples within kLargestInput, zeros
// or denormals among them, but no frame of two zeros. silences: the same
// with frames of two zeros. silence: zeros only. outside: some sample beyond
// kLargestInput or not a number.
enum class Stretch { outside, plain, quiet, silences, silence };

// Whether samples are plain, four at a time: one test per sample, on the
// magnitude's bits shifted out of the sign and moved so that a signed
// comparison finds both a quiet sample (which wraps round to the top) and
// one beyond kLargestInput.
class PlainSamples {
public:
    void add(__m128 samples)
    {
        const __m128i bits = _mm_slli_epi32(_mm_castps_si128(samples), 1);
        beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(_mm_sub_epi32(bits, lowest), highest));
    }
    void add(float sample)
    {
        if (!(std::fabs(sample) <= kLargestInput) || quietSample(sample))
            beyond = _mm_set1_epi32(-1);
    }
    bool plain() const { return _mm_movemask_epi8(beyond) == 0; }

private:
    static constexpr uint32_t kSmallestNormalBits = 0x00800000u;
    static uint32_t largestBits()
    {
        uint32_t bits;
        std::memcpy(&bits, &kLargestInput, sizeof bits);
        return bits;
    }
    const __m128i lowest = _mm_set1_epi32(static_cast<int32_t>(0x80000000u + 2u * kSmallestNormalBits));
    const __m128i highest =
        _mm_set1_epi32(static_cast<int32_t>(2u * largestBits() - 2u * kSmallestNormalBits - 0x80000000u));
    __m128i beyond = _mm_setzero_si128();
};
Stretch judgeStretch(const float* left, const float* right, int32_t frames);
// Whether every sample of a stretch is zero or denormal.
bool quietStretch(const float* left, const float* right, int32_t frames);

// Detects digital silence. After signal stops the engine keeps running for
// at least kDrainFrames frames so the delayed tail comes out, and on until
// what it hands to the look-ahead has died away, so a ringing low cut ends
// as it decays instead of being cut off. Then frames take the silent path,
// which resets the state once per stretch of silence.
class SilenceGate {
public:
    static constexpr int32_t kDrainFrames = 100;
    // A tail below this level has died away (-600 dB). It stays above the
    // level where the float low cut can keep cycling around the flush level
    // instead of settling.
    static constexpr float kTailFloor = 1e-30f;
    // A tail that has not died away by then is cut: only a state that no
    // longer decays in single precision (at the very highest rates) gets
    // there; the low cut rings out well within a second.
    static constexpr int32_t kLongestDrainFrames = 1 << 20;

    // lookAhead: frames from entering the look-ahead to leaving it.
    explicit SilenceGate(int32_t lookAhead) : lookAhead(lookAhead), quietFrames(lookAhead) {}

    // True when this frame takes the silent path.
    bool silent(float left, float right)
    {
        if (left == 0.0f && right == 0.0f) {
            if (silentFrames < kLongestDrainFrames)
                ++silentFrames;
            if (silentFrames > kDrainFrames && (tailOver() || silentFrames == kLongestDrainFrames))
                signalPresent = false;
            if (!signalPresent) {
                // The silent path feeds the look-ahead zeros.
                quietFrames = lookAhead;
                return true;
            }
            return false;
        }
        sounding();
        return false;
    }

    // silent() for `count` more frames of two zeros after one it took to the silent path.
    void moreSilence(int32_t count)
    {
        silentFrames = count < kLongestDrainFrames - silentFrames ? silentFrames + count : kLongestDrainFrames;
    }

    // Whether silent() would take this frame to the silent path, with nothing changed.
    bool silences(float left, float right) const
    {
        if (!(left == 0.0f && right == 0.0f))
            return false;
        const int32_t counted = silentFrames < kLongestDrainFrames ? silentFrames + 1 : silentFrames;
        return !signalPresent ||
               (counted > kDrainFrames && (tailOver() || counted == kLongestDrainFrames));
    }

    // The samples a processed frame puts into the look-ahead.
    void delayed(float left, float right)
    {
        if (std::fabs(left) <= kTailFloor && std::fabs(right) <= kTailFloor) {
            if (quietFrames < lookAhead)
                ++quietFrames;
        } else {
            quietFrames = 0;
        }
    }
    // delayed() for each frame of a stretch, the frames' samples side by side.
    void delayedFrames(const std::array<float, 2>* frames, int32_t count)
    {
        // Only the frames after the last one above the floor count on.
        int32_t last = count - 1;
        while (last >= 0 && std::fabs(frames[last][0]) <= kTailFloor && std::fabs(frames[last][1]) <= kTailFloor)
            --last;
        const int32_t counted = last >= 0 ? count - 1 - last : quietFrames + count;
        quietFrames = counted < lookAhead ? counted : lookAhead;
    }
    // delayedFrames() for `count` frames at or below the floor.
    void delayedQuiet(int32_t count)
    {
        quietFrames = count < lookAhead - quietFrames ? quietFrames + count : lookAhead;
    }
    // What silent() does on a frame that is not silence, and returns false.
    void sounding()
    {
        silentFrames = 0;
        signalPresent = true;
    }

    void reset()
    {
        silentFrames = 0;
        signalPresent = false;
        quietFrames = lookAhead;
        rearm();
    }
    // The next silent frame resets engine and filters again.
    void rearm() { engineResetDone = filterResetDone = false; }

    bool engineResetDone = false;
    bool filterResetDone = false;

private:
    // Everything still in the look-ahead, and the low cut's state, is below the floor.
    bool tailOver() const { return quietFrames >= lookAhead; }

    int32_t lookAhead;
    int32_t silentFrames = 0;
    int32_t quietFrames;
    bool signalPresent = false;
};

// Quarter-sine fade after a reset, taken at steps 0 .. lastStep of one
// counter that both the input and the output side advance; the last step
// is at full gain, so the fade ends without a jump.
class StartupFade {
public:
    static constexpr int32_t kMaxSteps = 20;

    explicit StartupFade(int32_t lastStep);

    void restart() { counter = 0; }
    bool running() const { return counter <= lastStep; }

    // Scales both samples while the fade runs; false once it is over.
    bool apply(float& left, float& right)
    {
        if (counter > lastStep)
            return false;
        const float gain = gains[static_cast<size_t>(counter++)];
        left *= gain;
        right *= gain;
        return true;
    }

private:
    std::array<float, kMaxSteps + 1> gains{};
    int32_t lastStep;
    int32_t counter = 0;
};

// A sample rate set on the host's thread, handed to the audio thread, which
// takes it at the start of a block and recomputes every coefficient there:
// no filter ever runs with a set half computed for another rate.
class SampleRateRequest {
public:
    void post(float rate)
    {
        requested.store(rate, std::memory_order_relaxed);
        posted.fetch_add(1, std::memory_order_release);
    }

    // On the audio thread: true once for each posted rate, with the latest in `rate`.
    bool take(float& rate)
    {
        const uint32_t latest = posted.load(std::memory_order_acquire);
        if (latest == taken)
            return false;
        taken = latest;
        rate = requested.load(std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<float> requested{kDefaultSampleRate};
    std::atomic<uint32_t> posted{0};
    uint32_t taken = 0;
};

}  // namespace maximizer
