// The loudness maximizer's signal path: make-up gain, 55 Hz high-pass, a
// stereo-linked look-ahead peak limiter just below full scale, an optional
// loudness stage, the output ceiling, start-up fade, silence handling and
// the level taps for six meters.
#pragma once

#include <array>
#include <cstdint>

#include "maximizer_blocks.h"
#include "relaxed.h"

namespace maximizer {

// Natural peak detection (below 0.5) rounds the detector level up below full scale.
inline float kneeBlendFor(float peak) { return peak < 0.5f ? 0.1f : 0.0f; }

// Detector level with the knee blended in below 1.
inline float kneeLevel(float level, float kneeBlend)
{
    if (level >= 1.0f)
        return level;
    return (1.0f - kneeBlend) * level + kneeBlend * (1.75f * level - 0.75f * level * level);
}

// The extra gain the loudness stage gives a channel whose follower reads `level`.
struct LoudnessCurve {
    float linear, square, fourth;

    float gain(float level) const
    {
        if (level <= 0.0f || level >= 1.0f)
            return 1.0f;
        const float level2 = level * level;
        float shaped = flush(linear * level - square * level2 - fourth * level2 * level2);
        if (shaped > 1.0f)
            shaped = 1.0f;
        return shaped > 0.0f ? flush(shaped / level) : 1.0f;
    }
    // gain() on each lane.
    __m128 gains(__m128 level) const
    {
        const __m128 zero = _mm_setzero_ps(), unity = _mm_set1_ps(1.0f);
        const __m128 level2 = _mm_mul_ps(level, level);
        const __m128 shaped = _mm_min_ps(
            flushLanes(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(linear), level),
                                             _mm_mul_ps(_mm_set1_ps(square), level2)),
                                  _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(fourth), level2), level2))),
            unity);
        const __m128 shaping = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(level, zero), _mm_cmplt_ps(level, unity)),
                                          _mm_cmpgt_ps(shaped, zero));
        return selectLanes(shaping, flushLanes(_mm_div_ps(shaped, level)), unity);
    }
};
constexpr LoudnessCurve kLoudnessCurve{1.09f, 0.06f, 0.03f};
constexpr LoudnessCurve kExtremeCurve{1.15f, 0.08f, 0.07f};

// Meter taps, in publishing order.
enum Meter : int32_t {
    kMeterInputLeft,
    kMeterInputRight,
    kMeterOutputLeft,
    kMeterOutputRight,
    kMeterReductionLeft,
    kMeterReductionRight,
    kNumMeters
};

// Receives the engine's signed meter levels on the audio thread, one
// meter's levels at a time, oldest first.
class MeterSink {
public:
    virtual void updateMeter(int32_t meter, const float* levels, int32_t count) = 0;

protected:
    ~MeterSink() = default;
};

// A meter's hold-and-fall: rises at once, holds a fall for kHoldUpdates
// updates, then moves 5 % of the way down once per held stretch.
class MeterBallistics {
public:
    static constexpr int32_t kHoldUpdates = 100;

    // Display value 0..1 of a level or a reduction amount.
    static float displayLevel(float level)
    {
        const float a = std::fabs(level);
        if (a > 1.0f)
            return 1.0f;
        return a <= 0.25f ? 0.0f : (a - 0.25f) * 1.3333f;
    }
    static float displayReduction(float amount)
    {
        const float a = std::fabs(amount);
        if (a > 0.75f)
            return 1.0f;
        return a <= 0.0f ? 0.0f : a * 1.3333f;
    }
    // The largest of four magnitudes.
    static float largestLane(__m128 v)
    {
        const __m128 pairs = _mm_max_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_max_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
    }

    // True with the value to publish; false while a fall is being held.
    bool next(float current, float display, float& published)
    {
        if (display > current) {
            published = display;
        } else if (held < kHoldUpdates) {
            held = held + 1;
            return false;
        } else {
            published = current * 0.95f + display * 0.05f;
        }
        held = 0;
        return true;
    }
    // next() over a meter's levels in order (reduction amounts when
    // Reduction), `current` the value published last: publish(value)
    // publishes one and returns the meter's value after it. The count of a
    // held fall stays in a register between publications.
    template <bool Reduction, typename Publish>
    void run(const float* levels, int32_t count, float current, Publish publish)
    {
        int32_t holding = held;
        const auto display = [](float level) { return Reduction ? displayReduction(level) : displayLevel(level); };
        for (int32_t i = 0; i < count; ++i) {
            // Eight, then four levels at once while none shows above the
            // current value and the fall is held through all of them. The
            // display rises with the magnitude, so the largest magnitude
            // shows the most.
            // (A level that is not a number never shows; one that comes
            // out as the largest leaves those levels to the steps below.)
            const auto hidden = [&](float largest) { return largest == largest && !(display(largest) > current); };
            while (i + 8 <= count && holding <= kHoldUpdates - 8 &&
                   hidden(largestLane(_mm_max_ps(absLanes(_mm_loadu_ps(levels + i)),
                                                 absLanes(_mm_loadu_ps(levels + i + 4)))))) {
                holding += 8;
                i += 8;
            }
            while (i + 4 <= count && holding <= kHoldUpdates - 4 &&
                   hidden(largestLane(absLanes(_mm_loadu_ps(levels + i))))) {
                holding += 4;
                i += 4;
            }
            if (i == count)
                break;
            const float shown = display(levels[i]);
            float published;
            if (shown > current) {
                published = shown;
            } else if (holding < kHoldUpdates) {
                ++holding;
                continue;
            } else {
                published = current * 0.95f + shown * 0.05f;
            }
            holding = 0;
            held = 0;
            current = publish(published);
        }
        held = holding;
    }
    // Also from the host's thread, on a change of sample rate.
    void reset() { held = 0; }

private:
    Relaxed<int32_t> held{0};
};

// Meter levels gathered while a block runs and handed to the sink after it,
// so no call leaves the per-frame path (a call there spills every value the
// frame holds in registers). Each meter's levels keep their order.
class MeterQueue {
public:
    static constexpr int32_t kDepth = 128;

    void push(int32_t meter, float level, MeterSink& sink)
    {
        const size_t slot = static_cast<size_t>(meter);
        if (counts[slot] == kDepth)
            drain(meter, sink);
        levels[slot][static_cast<size_t>(counts[slot]++)] = level;
    }
    void drainAll(MeterSink& sink);

private:
    void drain(int32_t meter, MeterSink& sink);

    std::array<std::array<float, kDepth>, kNumMeters> levels{};
    std::array<int32_t, kNumMeters> counts{};
};

class MaximizerEngine {
public:
    static constexpr int32_t kLookAhead = 20;

    MaximizerEngine();

    // From the host's thread: the audio thread takes the rate at the start of
    // its next block, with a new look-ahead and a fresh fade.
    void setSampleRate(float sampleRate) { sampleRateRequest.post(sampleRate); }
    // The state after suspend or resume: empty filters, delays and envelopes,
    // unity gains, fade and meter counters restarted.
    void reset();

    // Parameter-derived values, written by the user-interface thread.
    void setMode(float value) { mode = value; }
    void setMakeUpGain(float gain) { makeUpGain = gain; }
    void setCeilingGain(float gain) { ceilingGain = gain; }
    void setKneeBlend(float blend) { kneeBlend = blend; }

    // Replace: store the result; otherwise add it to the outputs.
    template <bool Replace>
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, MeterSink& meters);

    // Off: every frame takes the per-frame path, which the tests hold the
    // side-by-side path to, bit for bit.
    void setSideBySide(bool on) { sideBySide = on; }

private:
    static constexpr int32_t kLevelMeterEvery = 5;
    static constexpr int32_t kReductionMeterEvery = 15;
    static constexpr int32_t kSilentMeterEvery = 15;
    // Frames judged at once for the side-by-side path.
    static constexpr int32_t kStretchFrames = 64;

    // The parameter values one block runs with.
    struct BlockSettings {
        float mode, makeUp, ceiling, kneeBlend;
    };

    void applySampleRate(float sampleRate);
    inline void frame(float xL, float xR, float& qL, float& qR, bool& silent, const BlockSettings& settings,
                      MeterSink& meters);
    void silentFrame(MeterSink& meters);
    // silentFrame() for `frames` frames in a row.
    void silentFrames(int32_t frames, MeterSink& meters);
    // Frames of a stretch that is plain, or that judgeStretch() finds quiet
    // (Quiet) or holding silences (Quiet and Silences), with both channels
    // side by side in one register from the high-pass to the output. The
    // stretch ends before a frame that takes the silent path; the frames
    // taken are returned. The plain path judges the stretch itself and
    // returns -1, with nothing changed, when it is not plain.
    template <bool Replace, bool Quiet, bool Silences>
    int32_t sideBySideFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                             const BlockSettings& settings, MeterSink& meters);
    static bool tick(int32_t& counter, int32_t every);

    RelaxedFloat mode{0.0f};
    RelaxedFloat makeUpGain{1.0f};
    RelaxedFloat ceilingGain{1.0f};
    RelaxedFloat kneeBlend{0.0f};
    bool sideBySide = true;

    MaximizerHighpass highpassL, highpassR;
    LevelDetector<3> detectorL, detectorR;
    StereoLookAheadDelay<kLookAhead + 1> delay;
    StereoGainSmoother<kLookAhead> smoother;
    // The smoothers' rows are alike while no channel has taken an extra step alone.
    bool smoothersAlike = true;
    // The alike rows as the side-by-side path holds them, kept from one
    // stretch to the next; while held, the smoother's own rows are out of date.
    GroupSmoothing<kLookAhead> heldRows;
    bool rowsHeld = false;
    // The smoother's rows brought up to date.
    void settleSmoother()
    {
        if (rowsHeld) {
            heldRows.storeAlike(smoother);
            rowsHeld = false;
        }
    }
    // The same for the detectors and the followers: their side-by-side
    // form, kept from one stretch to the next.
    DetectorPair<3> heldDetectors;
    FollowerPair heldFollowers;
    bool detectorsHeld = false, followersHeld = false;
    void settleDetectors()
    {
        if (detectorsHeld) {
            heldDetectors.store(detectorL, detectorR);
            detectorsHeld = false;
        }
    }
    void settleFollowers()
    {
        if (followersHeld) {
            heldFollowers.store(followerL, followerR);
            followersHeld = false;
        }
    }
    OutputFollower followerL, followerR;
    StartupFade fade{kLookAhead};
    SilenceGate gate{kLookAhead};
    SampleRateRequest sampleRateRequest;
    int32_t inputMeterCount = 0, outputMeterCount = 0, reductionMeterCount = 0;
    MeterQueue meterQueue;
};

}  // namespace maximizer
