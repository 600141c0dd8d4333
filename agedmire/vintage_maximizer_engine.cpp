/*
 * Processes stereo audio with look-ahead. Each frame is scaled by the input gain, optionally
 * high-passed and measured by a per-channel level detector. A gentle or strong curve turns that
 * level into a gain, which is smoothed and applied to the frame that leaves the look-ahead line.
 * The result is capped at kThreshold and scaled by the ceiling. process() splits a block into
 * stretches and sends each through a bulk silent path, the vectorized plainFrames path or frame(),
 * one sample pair at a time. The bulk paths repeat frame()'s state changes, including the extra
 * detector or smoother step taken whenever a level or product comes out zero.
 */
#include "vintage_maximizer_engine.h"

#include <cmath>

namespace maximizer {

namespace {
// Summed in this order: 0.5 E5 + 0.2 E200 + 0.2 E40 + 0.1 E1.
constexpr std::array<EnvelopeShape, 4> kDetectorShape{{{0.005f, 0.5f}, {0.2f, 0.2f}, {0.04f, 0.2f}, {0.001f, 0.1f}}};
constexpr int32_t kDetectorHold = 21;
// The float nearest to 1 / 0.99.
constexpr float kStrongExponent = 1.0101009607315063f;
}  // namespace

// vintageGain() of the gentle curve on each lane.
__m128 gentleGains(__m128 level)
{
    // Lane-wise copy of vintageGain's gentle branch. The curve 2L - L² is flushed and capped at
    // kThreshold. The compare mask forces it to 0 where L <= 0, and kThreshold replaces it where L
    // >= kThreshold. The gain is 1 wherever the shaped value is not above 0.
    const __m128 threshold = _mm_set1_ps(kThreshold), zero = _mm_setzero_ps();
    const __m128 curved = _mm_min_ps(
        flushLanes(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), level), _mm_mul_ps(level, level))), threshold);
    const __m128 shaped = _mm_and_ps(_mm_cmpgt_ps(level, zero),
                                     selectLanes(_mm_cmpge_ps(level, threshold), threshold, curved));
    return selectLanes(_mm_cmpgt_ps(shaped, zero), flushLanes(_mm_div_ps(shaped, level)), _mm_set1_ps(1.0f));
}

float vintageGain(float level, bool strong)
{
    float shaped;
    if (level <= 0.0f) {
        shaped = 0.0f;
    } else if (level >= kThreshold) {
        shaped = kThreshold;
    } else {
        // At level 0.5 the gentle curve gives 1 - 0.25 = 0.75, a gain of 1.5. The strong curve
        // gives 50 - 99 × 0.4965, about 0.845, a gain of about 1.69. Both give 1 at level 1 before
        // any cap by kThreshold.
        shaped = strong ? 100.0f * level - 99.0f * std::pow(level, kStrongExponent) : 2.0f * level - level * level;
        shaped = flush(shaped);
        if (shaped >= kThreshold)
            shaped = kThreshold;
    }
    // A level of zero or below returns gain 1. At or above kThreshold the gain is kThreshold /
    // level, which pulls louder input back to the cap.
    return shaped > 0.0f ? flush(shaped / level) : 1.0f;
}

VintageMaximizerEngine::VintageMaximizerEngine()
    : detectorL(kDetectorShape, kDetectorHold), detectorR(kDetectorShape, kDetectorHold)
{
    reset();
}

void VintageMaximizerEngine::applySampleRate(float sampleRate)
{
    highpassL.setSampleRate(sampleRate);
    highpassR.setSampleRate(sampleRate);
    detectorL.setSampleRate(sampleRate);
    detectorR.setSampleRate(sampleRate);
    // A new rate invalidates what the delay holds, so the delay is emptied and the fade restarted.
    // While the fade runs, process() takes the per-frame path.
    delay.reset();
    fade.restart();
    gate.rearm();
}

void VintageMaximizerEngine::reset()
{
    smoother.reset();
    gate.reset();
    delay.reset();
    highpassL.reset();
    highpassR.reset();
    detectorL.reset();
    detectorR.reset();
    fade.restart();
}

void VintageMaximizerEngine::silentFrame()
{
    float zeroL = 0.0f, zeroR = 0.0f;
    // A silent frame still shifts the line and ticks the detectors with 0, so the look-ahead and
    // the detectors' decay stay in time with the host.
    delay.push(zeroL, zeroR);
    detectorL.next(0.0f);
    detectorR.next(0.0f);
    // Each reset runs once per silent run, guarded by its gate flag. Sounding frames clear the
    // engine flag, and clear the filter flag only while lo cut is on.
    if (!gate.engineResetDone) {
        smoother.reset();
        detectorL.reset();
        detectorR.reset();
        gate.engineResetDone = true;
    }
    if (!gate.filterResetDone) {
        highpassL.reset();
        highpassR.reset();
        gate.filterResetDone = true;
    }
}

inline void VintageMaximizerEngine::frame(float xL, float xR, float& qL, float& qR, bool& silent,
                                          const BlockSettings& settings)
{
    // Denormal input would only slow every product it enters; it counts as 0.
    xL = flush(hostSample(xL));
    xR = flush(hostSample(xR));
    // fade.apply may scale the pair, and a scaled value can turn denormal, so it is flushed again.
    if (fade.apply(xL, xR)) {
        xL = flush(xL);
        xR = flush(xR);
    }
    silent = gate.silent(xL, xR);
    if (silent) {
        silentFrame();
        qL = qR = 0.0f;
        return;
    }
    gate.engineResetDone = false;
    const float gain = settings.inputGain;
    xL *= gain;
    xR *= gain;

    float yL = xL, yR = xR;
    if (settings.loCut) {
        yL = highpassL.next(xL);
        yR = highpassR.next(xR);
        gate.filterResetDone = false;
    } else if (!gate.filterResetDone) {
        highpassL.reset();
        highpassR.reset();
        gate.filterResetDone = true;
    }
    gate.delayed(yL, yR);

    const float dL = detectorL.next(yL);
    // A level of exactly 0 takes its detector one more step on the same sample. plainFrames
    // repeats this rule.
    if (dL == 0.0f)
        detectorL.next(yL);
    const float dR = detectorR.next(yR);
    if (dR == 0.0f)
        detectorR.next(yR);

    const bool strong = settings.strong;
    const float gL = vintageGain(dL, strong);
    const float gR = vintageGain(dR, strong);

    float sL = yL, sR = yR;
    // push swaps in the new frame and hands back the one kLookAhead frames older. The gain
    // computed from the current frame is applied to that older frame.
    delay.push(sL, sR);
    // A product that flushes to zero takes the smoother a step further.
    const float uL = flush(smoother.next(0, gL) * sL);
    if (uL == 0.0f)
        smoother.push(0, gL);
    const float uR = flush(smoother.next(1, gR) * sR);
    if (uR == 0.0f)
        smoother.push(1, gR);

    const float ceiling = settings.ceiling;
    // The signal is capped at kThreshold before the ceiling scales it, so the output peak is
    // kThreshold × ceiling.
    qL = clampToThreshold(uL) * ceiling;
    qR = clampToThreshold(uR) * ceiling;
    fade.apply(qL, qR);
}

template <bool Replace>
void VintageMaximizerEngine::plainFrames(const float* inL, const float* inR, float* outL, float* outR,
                                         int32_t frames, const BlockSettings& settings)
{
    static_assert(kStretchFrames <= kSteadyFrames, "the detector's floor covers a stretch");
    // No frame is silence, so every one leaves the gate as frame() would.
    gate.sounding();
    gate.engineResetDone = false;
    if (settings.loCut) {
        gate.filterResetDone = false;
    } else if (!gate.filterResetDone) {
        highpassL.reset();
        highpassR.reset();
        gate.filterResetDone = true;
    }

    // Passes over the stretch: filter; detect; the gains, four frames of
    // both channels at once; smooth and scale, four frames at once.
    // The look-ahead as one line: the frames it holds, oldest first, then
    // the stretch's filtered frames.
    alignas(16) std::array<float, 2> line[kLookAhead + kStretchFrames];
    // filtered points kLookAhead entries into line, so line[i] is the frame kLookAhead frames
    // before filtered[i].
    std::array<float, 2>* const filtered = line + kLookAhead;
    alignas(16) float levels[kStretchFrames][2];
    alignas(16) float gains[kStretchFrames][2];
    delay.peek(line);
    // The smallest filtered magnitude, for the detector's steady pass.
    float smallest = 0.0f;
    {
        // No input is quiet, so flush() passes each unchanged.
        const __m128 inputGainLanes = _mm_set1_ps(settings.inputGain);
        // Inputs are stored from index 2, and the tail is zero-padded to a multiple of 4 so
        // four-wide loads past frames read zeros.
        alignas(16) float left[kStretchFrames + 8], right[kStretchFrames + 8];
        int32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            _mm_storeu_ps(left + 2 + i, _mm_mul_ps(_mm_loadu_ps(inL + i), inputGainLanes));
            _mm_storeu_ps(right + 2 + i, _mm_mul_ps(_mm_loadu_ps(inR + i), inputGainLanes));
        }
        for (; i < frames; ++i) {
            left[2 + i] = inL[i] * settings.inputGain;
            right[2 + i] = inR[i] * settings.inputGain;
        }
        for (; i % 4 != 0; ++i)
            left[2 + i] = right[2 + i] = 0.0f;
        bool filteredAll = false;
        if (settings.loCut) {
            HighpassPair highpass;
            highpass.load(highpassL, highpassR);
            highpass.startRows(left, right);
            alignas(16) std::array<float, 2> terms[kStretchFrames];
            // If run() gives up, the stretch is filtered again from its first frame one at a time.
            // Any frame that step() cannot handle falls back to the scalar filters.
            if (highpass.run(left, right, frames, terms, filtered)) {
                highpass.store(highpassL, highpassR);
                smallest = highpass.smallestOutput();
                filteredAll = true;
            } else {
                for (i = 0; i < frames; ++i) {
                    const __m128 x = _mm_setr_ps(left[2 + i], right[2 + i], 0.0f, 0.0f);
                    __m128 y;
                    if (!highpass.step(x, y)) {
                        highpass.store(highpassL, highpassR);
                        const float yL = highpassL.next(_mm_cvtss_f32(x));
                        const float yR = highpassR.next(lane1(x));
                        highpass.load(highpassL, highpassR);
                        y = _mm_setr_ps(yL, yR, 0.0f, 0.0f);
                    }
                    storePair(filtered[i].data(), y);
                }
                highpass.store(highpassL, highpassR);
            }
        } else {
            // Unused lanes hold HUGE_VALF so they never win the minimum. smallest ends as the
            // least magnitude over both channels.
            __m128 least = _mm_set1_ps(HUGE_VALF);
            for (i = 0; i + 4 <= frames; i += 4) {
                const __m128 xL = _mm_loadu_ps(left + 2 + i), xR = _mm_loadu_ps(right + 2 + i);
                const __m128 frames01 = _mm_unpacklo_ps(xL, xR), frames23 = _mm_unpackhi_ps(xL, xR);
                _mm_store_ps(filtered[i].data(), frames01);
                _mm_store_ps(filtered[i + 2].data(), frames23);
                least = _mm_min_ps(least, _mm_min_ps(absLanes(frames01), absLanes(frames23)));
            }
            for (; i < frames; ++i) {
                const __m128 x = _mm_setr_ps(left[2 + i], right[2 + i], HUGE_VALF, HUGE_VALF);
                storePair(filtered[i].data(), x);
                least = _mm_min_ps(least, absLanes(x));
            }
            least = _mm_min_ps(least, _mm_movehl_ps(least, least));
            smallest = _mm_cvtss_f32(_mm_min_ss(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 1, 1, 1))));
            filteredAll = true;
        }
        gate.delayedFrames(filtered, frames);

        DetectorPair<4> detector;
        detector.load(detectorL, detectorR);
        // The steady detector pass is used only when every frame was filtered in bulk and
        // steadyFor accepts the smallest magnitude.
        if (filteredAll && detector.steadyFor(smallest)) {
            // Every level is above 0 here, so no detector takes a further step.
            detector.runSteady(filtered, levels, frames);
        } else {
            for (i = 0; i < frames; ++i) {
                const __m128 d = detector.next(loadPair(filtered[i].data()));
                storePair(levels[i], d);
                if ((_mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps())) & 3) != 0) {
                    // A level of zero takes its detector a step further.
                    detector.store(detectorL, detectorR);
                    if (levels[i][0] == 0.0f)
                        detectorL.next(filtered[i][0]);
                    if (levels[i][1] == 0.0f)
                        detectorR.next(filtered[i][1]);
                    detector.load(detectorL, detectorR);
                }
            }
        }
        detector.store(detectorL, detectorR);
    }
    delay.pushAll(line, static_cast<size_t>(frames));

    if (settings.strong) {
        for (int32_t i = 0; i < frames; ++i) {
            gains[i][0] = vintageGain(levels[i][0], true);
            gains[i][1] = vintageGain(levels[i][1], true);
        }
    } else {
        // Levels past the stretch's end give gains that are never read.
        for (int32_t i = frames; i % 2 != 0; ++i)
            levels[i][0] = levels[i][1] = 0.0f;
        for (int32_t i = 0; i < frames; i += 2)
            _mm_store_ps(gains[i], gentleGains(_mm_load_ps(levels[i])));
    }

    const __m128 ceiling = _mm_set1_ps(settings.ceiling);
    int32_t done = 0;
    {
        // Each channel's smoother four frames at once, while no product
        // flushes (one that does takes its smoother a step further: those
        // four frames go one by one below).
        GroupSmoothing<kLookAhead> left, right;
        left.load(smoother, 0);
        right.load(smoother, 1);
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        for (; done + 4 <= frames; done += 4) {
            const __m128 gains01 = _mm_load_ps(gains[done]), gains23 = _mm_load_ps(gains[done + 2]);
            // Gains are stored as L, R per frame. Lanes 0 and 2 of each pair therefore give four
            // left gains, and lanes 1 and 3 give four right gains.
            const __m128 gainsL = _mm_shuffle_ps(gains01, gains23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 gainsR = _mm_shuffle_ps(gains01, gains23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 meansL = left.means(gainsL), meansR = right.means(gainsR);
            const __m128 u01 = _mm_mul_ps(_mm_unpacklo_ps(meansL, meansR), _mm_load_ps(line[done].data()));
            const __m128 u23 = _mm_mul_ps(_mm_unpackhi_ps(meansL, meansR), _mm_load_ps(line[done + 2].data()));
            // A zero exponent field marks a product that is zero or denormal, which flush() would
            // turn into 0. In that case the group is dropped and its frames run one at a time
            // below.
            const __m128i flushed01 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u01), exponent), _mm_setzero_si128());
            const __m128i flushed23 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u23), exponent), _mm_setzero_si128());
            if (_mm_movemask_epi8(_mm_or_si128(flushed01, flushed23)) != 0) {
                left.drop();
                right.drop();
                break;
            }
            // The smoothers are committed only after the check, so a dropped group leaves them as
            // they were before it.
            left.commit(gainsL);
            right.commit(gainsR);
            writeFrames<Replace>(outL + done, outR + done, _mm_mul_ps(clampLanesToThreshold(u01), ceiling),
                                 _mm_mul_ps(clampLanesToThreshold(u23), ceiling));
        }
        left.store(smoother, 0);
        right.store(smoother, 1);
    }
    for (int32_t i = done; i < frames; ++i) {
        const __m128 u = flushLanes(_mm_mul_ps(smoother.next(loadPair(gains[i])), loadPair(line[i].data())));
        const int32_t zero = _mm_movemask_ps(_mm_cmpeq_ps(u, _mm_setzero_ps())) & 3;
        if (zero != 0) {
            // A product that flushes to zero takes the smoother a step further.
            if ((zero & 1) != 0)
                smoother.push(0, gains[i][0]);
            if ((zero & 2) != 0)
                smoother.push(1, gains[i][1]);
        }
        writeFrame<Replace>(outL, outR, i, _mm_mul_ps(clampLanesToThreshold(u), ceiling));
    }
}

template <bool Replace>
inline void VintageMaximizerEngine::frameAt(const float* inL, const float* inR, float* outL, float* outR, int32_t i,
                                            const BlockSettings& settings)
{
    float qL, qR;
    bool silent;
    frame(inL[i], inR[i], qL, qR, silent, settings);
    if (Replace) {
        outL[i] = qL;
        outR[i] = qR;
    } else if (!silent) {
        outL[i] += qL;
        outR[i] += qR;
    }
}

template <bool Replace>
void VintageMaximizerEngine::quietFrames(const float* inL, const float* inR, float* outL, float* outR,
                                         int32_t frames, const BlockSettings& settings)
{
    int32_t i = 0;
    // Frames take the normal path until the gate reports that a zero frame would be silent.
    for (; i < frames && !gate.silences(0.0f, 0.0f); ++i)
        frameAt<Replace>(inL, inR, outL, outR, i, settings);
    if (i == frames)
        return;
    // This frame takes the silent path, and so does every one after it.
    gate.silent(0.0f, 0.0f);
    silentFrame();
    // The first silent frame is recorded through the normal calls. The remaining rest frames
    // advance the gate, delay and detectors in bulk.
    const int32_t rest = frames - i - 1;
    if (rest > 0) {
        gate.moreSilence(rest);
        delay.pushSilence(static_cast<size_t>(rest));
        detectorL.silence(rest);
        detectorR.silence(rest);
    }
    // Only replace mode writes zeros. Accumulate mode leaves the outputs untouched, as frameAt
    // does for silent frames.
    if (Replace) {
        for (; i < frames; ++i)
            outL[i] = outR[i] = 0.0f;
    }
}

template <bool Replace>
void VintageMaximizerEngine::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    float sampleRate;
    // A rate change requested since the last call is applied here, before any audio is touched.
    if (sampleRateRequest.take(sampleRate))
        applySampleRate(sampleRate);
    // Settings are read once per call, so changes made during a block take effect at the next
    // call.
    const BlockSettings settings{inputGain, ceilingGain, loCut > 0.5f, deepProcessing > 0.5f};
    for (int32_t start = 0; start < frames; start += kStretchFrames) {
        // count is kStretchFrames, except for a shorter final stretch.
        const int32_t count = frames - start < kStretchFrames ? frames - start : kStretchFrames;
        // Both shortcuts are used only when sideBySide is set and no fade is running. Otherwise
        // each frame goes through frame().
        if (sideBySide && !fade.running()) {
            // Silence and denormal input show in the first frame.
            if (quietSample(inL[start]) && quietSample(inR[start]) && quietStretch(inL + start, inR + start, count)) {
                quietFrames<Replace>(inL + start, inR + start, outL + start, outR + start, count, settings);
                continue;
            }
            if (judgeStretch(inL + start, inR + start, count) == Stretch::plain) {
                plainFrames<Replace>(inL + start, inR + start, outL + start, outR + start, count, settings);
                continue;
            }
        }
        for (int32_t i = start; i < start + count; ++i)
            frameAt<Replace>(inL, inR, outL, outR, i, settings);
    }
}

// Explicit instantiations for the replacing and accumulating callers in the effect.
template void VintageMaximizerEngine::process<true>(const float*, const float*, float*, float*, int32_t);
template void VintageMaximizerEngine::process<false>(const float*, const float*, float*, float*, int32_t);

}  // namespace maximizer
