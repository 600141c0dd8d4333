#include "maximizer_engine.h"

#include <algorithm>
#include <cstring>

namespace maximizer {

namespace {
constexpr std::array<EnvelopeShape, 3> kDetectorShape{{{0.005f, 0.5f}, {0.2f, 0.4f}, {0.001f, 0.1f}}};
constexpr int32_t kDetectorHold = 41;

float limitedLevel(float a)
{
    // A delayed sample above full scale counts with the gain that would bring it back.
    return a <= 1.0f ? a : 1.0f / a;
}

// kneeLevel() on each lane.
__m128 kneeLevels(__m128 level, float kneeBlend)
{
    const __m128 unity = _mm_set1_ps(1.0f), blend = _mm_set1_ps(kneeBlend);
    const __m128 curved = _mm_add_ps(
        _mm_mul_ps(_mm_sub_ps(unity, blend), level),
        _mm_mul_ps(blend, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.75f), level),
                                     _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.75f), level), level))));
    return selectLanes(_mm_cmpge_ps(level, unity), level, curved);
}

// limitedLevel() on each lane.
__m128 limitedLevels(__m128 a)
{
    const __m128 unity = _mm_set1_ps(1.0f);
    return selectLanes(_mm_cmple_ps(a, unity), a, _mm_div_ps(unity, a));
}
}  // namespace

MaximizerEngine::MaximizerEngine()
    : detectorL(kDetectorShape, kDetectorHold), detectorR(kDetectorShape, kDetectorHold)
{
    reset();
}

void MaximizerEngine::applySampleRate(float sampleRate)
{
    highpassL.setSampleRate(sampleRate);
    highpassR.setSampleRate(sampleRate);
    settleDetectors();
    settleFollowers();
    detectorL.setSampleRate(sampleRate);
    detectorR.setSampleRate(sampleRate);
    followerL.setSampleRate(sampleRate);
    followerR.setSampleRate(sampleRate);
    delay.reset();
    fade.restart();
    gate.rearm();
}

void MaximizerEngine::reset()
{
    gate.reset();
    inputMeterCount = outputMeterCount = reductionMeterCount = 0;
    smoother.reset();
    smoothersAlike = true;
    rowsHeld = false;
    delay.reset();
    highpassL.reset();
    highpassR.reset();
    detectorsHeld = followersHeld = false;
    detectorL.reset();
    detectorR.reset();
    followerL.reset();
    followerR.reset();
    fade.restart();
}

void MeterQueue::drain(int32_t meter, MeterSink& sink)
{
    const size_t slot = static_cast<size_t>(meter);
    if (counts[slot] > 0)
        sink.updateMeter(meter, levels[slot].data(), counts[slot]);
    counts[slot] = 0;
}

void MeterQueue::drainAll(MeterSink& sink)
{
    for (int32_t meter = 0; meter < kNumMeters; ++meter)
        drain(meter, sink);
}

bool MaximizerEngine::tick(int32_t& counter, int32_t every)
{
    if (counter < every) {
        ++counter;
        return false;
    }
    counter = 0;
    return true;
}

void MaximizerEngine::silentFrames(int32_t frames, MeterSink& meters)
{
    // The first frame as silentFrame() takes it, then what the others change.
    silentFrame(meters);
    if (frames == 1)
        return;
    gate.moreSilence(frames - 1);
    delay.pushSilence(static_cast<size_t>(frames - 1));
    for (int32_t pair = 0; pair < 3; ++pair) {
        // tick() over the frames: an update when the count reaches `every`.
        int32_t& counter = pair == 0 ? inputMeterCount : pair == 1 ? outputMeterCount : reductionMeterCount;
        int32_t next = counter < kSilentMeterEvery ? kSilentMeterEvery - counter : 0;
        int32_t last = -1;
        for (; next < frames - 1; next += kSilentMeterEvery + 1) {
            meterQueue.push(2 * pair, 0.0f, meters);
            meterQueue.push(2 * pair + 1, 0.0f, meters);
            last = next;
        }
        counter = last >= 0 ? frames - 2 - last : counter + frames - 1;
    }
}

void MaximizerEngine::silentFrame(MeterSink& meters)
{
    float zeroL = 0.0f, zeroR = 0.0f;
    delay.push(zeroL, zeroR);
    if (!gate.engineResetDone) {
        smoother.reset();
        smoothersAlike = true;
        rowsHeld = false;
        detectorsHeld = followersHeld = false;
        detectorL.reset();
        detectorR.reset();
        followerL.reset();
        followerR.reset();
        gate.engineResetDone = true;
    }
    if (!gate.filterResetDone) {
        highpassL.reset();
        highpassR.reset();
        gate.filterResetDone = true;
    }
    int32_t* counters[] = {&inputMeterCount, &outputMeterCount, &reductionMeterCount};
    for (int32_t pair = 0; pair < 3; ++pair) {
        if (tick(*counters[pair], kSilentMeterEvery)) {
            meterQueue.push(2 * pair, 0.0f, meters);
            meterQueue.push(2 * pair + 1, 0.0f, meters);
        }
    }
}

inline void MaximizerEngine::frame(float xL, float xR, float& qL, float& qR, bool& silent,
                                   const BlockSettings& settings, MeterSink& meters)
{
    xL = hostSample(xL);
    xR = hostSample(xR);
    fade.apply(xL, xR);
    silent = gate.silent(xL, xR);
    if (silent) {
        silentFrame(meters);
        qL = qR = 0.0f;
        return;
    }
    gate.engineResetDone = false;
    if (tick(inputMeterCount, kLevelMeterEvery)) {
        meterQueue.push(kMeterInputLeft, xL, meters);
        meterQueue.push(kMeterInputRight, xR, meters);
    }

    const float makeUp = settings.makeUp;
    const float yL = quietSample(xL) ? highpassL.nextQuiet(productOf(xL, makeUp)) : highpassL.next(xL * makeUp);
    const float yR = quietSample(xR) ? highpassR.nextQuiet(productOf(xR, makeUp)) : highpassR.next(xR * makeUp);
    gate.filterResetDone = false;
    gate.delayed(yL, yR);

    // With no knee blended in, kneeLevel returns the level unchanged.
    const float knee = settings.kneeBlend;
    settleDetectors();
    float dL = detectorL.next(yL);
    float dR = detectorR.next(yR);
    if (knee != 0.0f) {
        dL = kneeLevel(dL, knee);
        dR = kneeLevel(dR, knee);
    }
    // The division is taken on every frame and chosen without a branch:
    // whether a level reaches the threshold follows the noise.
    const float loudest = dL < dR ? dR : dL;
    const float limiting = flush(kThreshold / loudest);
    const float gain = loudest >= kThreshold ? limiting : 1.0f;

    float sL = yL, sR = yR;
    delay.push(sL, sR);
    settleSmoother();
    // A product that flushes to zero takes the smoother a step further.
    const float uL = flush(smoother.next(0, gain) * sL);
    if (uL == 0.0f)
        smoother.push(0, gain);
    const float uR = flush(smoother.next(1, gain) * sR);
    if (uR == 0.0f)
        smoother.push(1, gain);
    if ((uL == 0.0f) != (uR == 0.0f))
        smoothersAlike = false;

    const float oL = clampToThreshold(uL);
    const float oR = clampToThreshold(uR);
    settleFollowers();
    const float fL = followerL.next(oL);
    const float fR = followerR.next(oR);

    float pL = oL, pR = oR;
    const float modeValue = settings.mode;
    if (modeValue >= 0.333333f) {
        const LoudnessCurve& curve = modeValue < 0.666666f ? kLoudnessCurve : kExtremeCurve;
        const float kL = curve.gain(fL);
        const float kR = curve.gain(fR);
        const float k = kL < kR ? kL : kR;
        // The follower may have fallen below the current peak, so the
        // raised sample is held at the threshold again.
        pL = clampToThreshold(flush(oL * k));
        pR = clampToThreshold(flush(oR * k));
    }

    const float ceiling = settings.ceiling;
    qL = pL * ceiling;
    qR = pR * ceiling;

    if (tick(outputMeterCount, kLevelMeterEvery)) {
        meterQueue.push(kMeterOutputLeft, qL, meters);
        meterQueue.push(kMeterOutputRight, qR, meters);
    }
    if (tick(reductionMeterCount, kReductionMeterEvery)) {
        meterQueue.push(kMeterReductionLeft, 2.0f * std::fabs(uL) - std::fabs(pL) - limitedLevel(std::fabs(sL)),
                        meters);
        meterQueue.push(kMeterReductionRight, 2.0f * std::fabs(uR) - std::fabs(pR) - limitedLevel(std::fabs(sR)),
                        meters);
    }

    qL = clampToThreshold(qL);
    qR = clampToThreshold(qR);
    fade.apply(qL, qR);
}

template <bool Replace, bool Quiet, bool Silences>
int32_t MaximizerEngine::sideBySideFrames(const float* inL, const float* inR, float* outL, float* outR,
                                          int32_t frames, const BlockSettings& settings, MeterSink& meters)
{
    // Passes over the stretch, each with few enough values to stay in
    // registers: filter; detect; the limiting gains, four frames at once;
    // smooth; follow; scale and write.
    static_assert(kStretchFrames <= kSteadyFrames, "the detector's floor covers a stretch");
    // The look-ahead as one line: the frames it holds, oldest first, then
    // the stretch's filtered frames.
    alignas(16) std::array<float, 2> line[kLookAhead + kStretchFrames];
    std::array<float, 2>* const filtered = line + kLookAhead;
    alignas(16) float levels[kStretchFrames][2];
    alignas(16) float gains[kStretchFrames];

    // Frames until each meter's next update (tick() counting down; a count
    // the silent path left above `every` updates at once).
    const auto framesUntil = [](int32_t every, int32_t counter) { return counter < every ? every - counter : 0; };
    int32_t inputMeterIn = framesUntil(kLevelMeterEvery, inputMeterCount);

    if (Quiet && !Silences) {
        // No frame is silence, so every one leaves the gate as frame() would.
        gate.sounding();
    }
    delay.peek(line);
    // The smallest filtered magnitude, for the detector's steady pass.
    __m128 smallest = _mm_set1_ps(HUGE_VALF);
    bool filteredAll = false;
    // Every filtered frame is zero; every level is zero.
    bool restingFilters = false, restingDetectors = false;
    if (!Quiet) {
        // Plain input: the filters' input terms four frames at a time, then
        // the recursion, unless some output would flush.
        alignas(16) float left[kStretchFrames + 8], right[kStretchFrames + 8];
        alignas(16) std::array<float, 2> terms[kStretchFrames];
        HighpassPair highpass;
        highpass.load(highpassL, highpassR);
        highpass.startRows(left, right);
        const __m128 makeUp = _mm_set1_ps(settings.makeUp);
        // Whether the stretch is plain after all, judged on the way (the
        // first frame at once: silence and quiet input show there).
        PlainSamples samples;
        samples.add(inL[0]);
        samples.add(inR[0]);
        if (!samples.plain())
            return -1;
        int32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            const __m128 xL = _mm_loadu_ps(inL + i), xR = _mm_loadu_ps(inR + i);
            samples.add(xL);
            samples.add(xR);
            _mm_storeu_ps(left + 2 + i, _mm_mul_ps(xL, makeUp));
            _mm_storeu_ps(right + 2 + i, _mm_mul_ps(xR, makeUp));
        }
        for (; i < frames; ++i) {
            samples.add(inL[i]);
            samples.add(inR[i]);
            left[2 + i] = inL[i] * settings.makeUp;
            right[2 + i] = inR[i] * settings.makeUp;
        }
        if (!samples.plain() || frames == 0)
            return -1;
        // No frame is silence, so every one leaves the gate as frame() would.
        gate.sounding();
        for (; i % 4 != 0; ++i)
            left[2 + i] = right[2 + i] = 0.0f;
        if (highpass.run(left, right, frames, terms, filtered)) {
            highpass.store(highpassL, highpassR);
            smallest = _mm_set1_ps(highpass.smallestOutput());
            filteredAll = true;
            for (; inputMeterIn < frames; inputMeterIn += kLevelMeterEvery + 1) {
                meterQueue.push(kMeterInputLeft, inL[inputMeterIn], meters);
                meterQueue.push(kMeterInputRight, inR[inputMeterIn], meters);
            }
            inputMeterIn -= frames;
            if (!Silences)
                gate.delayedFrames(filtered, frames);
        }
    }
    if (!filteredAll) {
        HighpassPair highpass;
        highpass.load(highpassL, highpassR);
        const __m128 makeUp = _mm_set1_ps(settings.makeUp);
        const bool unityMakeUp = settings.makeUp == 1.0f;
        int32_t i = 0;
        if (Quiet && !Silences && unityMakeUp && highpass.restFor(inL, inR, frames)) {
            // Filters at rest on input far below the flush level: zeros out.
            for (; inputMeterIn < frames; inputMeterIn += kLevelMeterEvery + 1) {
                meterQueue.push(kMeterInputLeft, inL[inputMeterIn], meters);
                meterQueue.push(kMeterInputRight, inR[inputMeterIn], meters);
            }
            inputMeterIn -= frames;
            std::memset(filtered, 0, sizeof filtered[0] * static_cast<size_t>(frames));
            restingFilters = true;
            i = frames;
        }
        for (; i < frames; ++i) {
            if (Silences) {
                // The frame frame() would send down the silent path ends the stretch here.
                if (gate.silences(inL[i], inR[i]))
                    break;
                gate.silent(inL[i], inR[i]);
            }
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i));
            if (inputMeterIn == 0) {
                meterQueue.push(kMeterInputLeft, inL[i], meters);
                meterQueue.push(kMeterInputRight, inR[i], meters);
                inputMeterIn = kLevelMeterEvery;
            } else {
                --inputMeterIn;
            }

            // A filter takes x * makeUp, or for a quiet x productOf(x, makeUp),
            // which is x itself for zero or a make-up gain of 1.
            __m128 input, y;
            __m128 quiet = _mm_setzero_ps();
            bool stepped;
            if (Quiet) {
                const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7f800000));
                quiet = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
            }
            const int32_t quietLanes = _mm_movemask_ps(quiet) & 3;
            if (quietLanes == 0) {
                input = _mm_mul_ps(x, makeUp);
                stepped = highpass.step(input, y);
            } else {
                input = selectLanes(quiet, x, _mm_mul_ps(_mm_andnot_ps(quiet, x), makeUp));
                if (!unityMakeUp) {
                    alignas(16) float lanes[4];
                    _mm_store_ps(lanes, input);
                    for (int32_t lane = 0; lane < 2; ++lane)
                        if ((quietLanes & (1 << lane)) != 0)
                            lanes[lane] = productOf(lanes[lane], settings.makeUp);
                    input = _mm_load_ps(lanes);
                }
                stepped = highpass.stepQuiet(input, quiet, y);
            }
            if (!stepped) {
                highpass.store(highpassL, highpassR);
                const float inputL = _mm_cvtss_f32(input), inputR = lane1(input);
                const float yL = (quietLanes & 1) != 0 ? highpassL.nextQuiet(inputL) : highpassL.next(inputL);
                const float yR = (quietLanes & 2) != 0 ? highpassR.nextQuiet(inputR) : highpassR.next(inputR);
                highpass.load(highpassL, highpassR);
                y = _mm_setr_ps(yL, yR, 0.0f, 0.0f);
            }
            if (Silences)
                gate.delayed(_mm_cvtss_f32(y), lane1(y));
            if (!Quiet)
                smallest = _mm_min_ps(smallest, absLanes(y));
            storePair(filtered[i].data(), y);
        }
        highpass.store(highpassL, highpassR);
        if (restingFilters)
            gate.delayedQuiet(frames);
        else if (!Silences)
            gate.delayedFrames(filtered, frames);
        frames = i;
    }
    if (frames == 0)
        return 0;
    {
        DetectorPair<3>& detector = heldDetectors;
        if (!detectorsHeld) {
            detector.load(detectorL, detectorR);
            detectorsHeld = true;
        }
        if (!Quiet && detector.steadyFor(_mm_cvtss_f32(_mm_min_ss(smallest, _mm_shuffle_ps(smallest, smallest, 1))))) {
            detector.runSteady(filtered, levels, frames);
        } else if (Quiet && restingFilters && detector.restAt(_mm_setzero_ps())) {
            // Detectors at rest and zeros in: every step is that one.
            restingDetectors = true;
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                const __m128 y = loadPair(filtered[i].data());
                // Quiet input leaves the detectors at rest for long stretches.
                if (Quiet && detector.restAt(y))
                    storePair(levels[i], _mm_setzero_ps());
                else
                    storePair(levels[i], detector.next(y));
            }
        }
    }
    delay.pushAll(line, static_cast<size_t>(frames));
    gate.engineResetDone = false;
    gate.filterResetDone = false;
    inputMeterCount = kLevelMeterEvery - inputMeterIn;
    int32_t outputMeterIn = framesUntil(kLevelMeterEvery, outputMeterCount);
    int32_t reductionMeterIn = framesUntil(kReductionMeterEvery, reductionMeterCount);

    const __m128 unity = _mm_set1_ps(1.0f);
    if (restingDetectors) {
        // A level of zero, with or without the knee, gives a gain of 1.
        for (int32_t i = 0; i < frames; i += 4)
            _mm_store_ps(gains + i, unity);
    } else {
        // Levels past the stretch's end give gains that are never read.
        for (int32_t i = frames; i % 4 != 0; ++i)
            levels[i][0] = levels[i][1] = 0.0f;
        const __m128 threshold = _mm_set1_ps(kThreshold);
        const float knee = settings.kneeBlend;
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 frames01 = _mm_load_ps(levels[i]), frames23 = _mm_load_ps(levels[i + 2]);
            __m128 left = _mm_shuffle_ps(frames01, frames23, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 right = _mm_shuffle_ps(frames01, frames23, _MM_SHUFFLE(3, 1, 3, 1));
            if (knee != 0.0f) {
                left = kneeLevels(left, knee);
                right = kneeLevels(right, knee);
            }
            // max(right, left): the right level where it is the larger, as in frame().
            const __m128 loudest = _mm_max_ps(right, left);
            const __m128 limiting = flushNonNegativeLanes(_mm_div_ps(threshold, loudest));
            _mm_store_ps(gains + i, selectLanes(_mm_cmpge_ps(loudest, threshold), limiting, unity));
        }
    }

    // The smoothed products, in their own pass: while the smoothers are
    // alike, four frames at once.
    alignas(16) float products[kStretchFrames][2];
    int32_t smoothed = 0;
    FollowerPair& follower = heldFollowers;
    if (!followersHeld) {
        follower.load(followerL, followerR);
        followersHeld = true;
    }
    const __m128 ceiling = _mm_set1_ps(settings.ceiling);
    const LoudnessCurve* curve = nullptr;
    if (settings.mode >= 0.333333f)
        curve = settings.mode < 0.666666f ? &kLoudnessCurve : &kExtremeCurve;
    // Frames whose follower step and output are done (without the loudness stage).
    int32_t written = 0;
    if (smoothersAlike) {
        GroupSmoothing<kLookAhead>& alike = heldRows;
        if (!rowsHeld) {
            alike.load(smoother, 0);
            rowsHeld = true;
        }
        // Filtered frames are never zero: only those from before the stretch can be.
        const int32_t zeroFramesBefore = filteredAll ? kLookAhead : frames;
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        const __m128 signBits = heldLanes(-0.0f);
        bool steadyFollower = follower.steady();
        for (; smoothed + 4 <= frames; smoothed += 4) {
            const __m128 frameGains = _mm_load_ps(gains + smoothed);
            const __m128 zero = _mm_setzero_ps();
            const __m128 delayed01 = _mm_load_ps(line[smoothed].data());
            const __m128 delayed23 = _mm_load_ps(line[smoothed + 2].data());
            if (smoothed < zeroFramesBefore &&
                _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(delayed01, zero), _mm_cmpeq_ps(delayed23, zero))) == 15) {
                // Delayed samples of zero: every product is zero, and each
                // frame takes both smoothers a step further.
                alike.commitTwice(frameGains);
                _mm_store_ps(products[smoothed], zero);
                _mm_store_ps(products[smoothed + 2], zero);
                continue;
            }
            const __m128 means = alike.means(frameGains);
            const __m128 u01 = _mm_mul_ps(_mm_unpacklo_ps(means, means), delayed01);
            const __m128 u23 = _mm_mul_ps(_mm_unpackhi_ps(means, means), delayed23);
            // A product that flushes to zero takes its smoother a step
            // further: those four frames go one by one below.
            const __m128i flushed01 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u01), exponent), _mm_setzero_si128());
            const __m128i flushed23 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u23), exponent), _mm_setzero_si128());
            if (_mm_movemask_epi8(_mm_or_si128(flushed01, flushed23)) != 0) {
                alike.drop();
                break;
            }
            alike.commit(frameGains);
            _mm_store_ps(products[smoothed], u01);
            _mm_store_ps(products[smoothed + 2], u23);
            if (!curve) {
                // Follow and write these four frames at once.
                const __m128 o01 = clampLanesToThreshold(u01), o23 = clampLanesToThreshold(u23);
                const __m128 a01 = _mm_andnot_ps(signBits, o01), a23 = _mm_andnot_ps(signBits, o23);
                if (steadyFollower && follower.steadyFor(_mm_min_ps(a01, a23))) {
                    follower.followSteady(a01);
                    follower.followSteady(_mm_movehl_ps(a01, a01));
                    follower.followSteady(a23);
                    follower.followSteady(_mm_movehl_ps(a23, a23));
                } else {
                    // From here on an envelope may come near the flush level.
                    steadyFollower = false;
                    follower.follow(a01);
                    follower.follow(_mm_movehl_ps(a01, a01));
                    follower.follow(a23);
                    follower.follow(_mm_movehl_ps(a23, a23));
                }
                writeFrames<Replace>(outL + smoothed, outR + smoothed,
                                     clampLanesToThreshold(_mm_mul_ps(o01, ceiling)),
                                     clampLanesToThreshold(_mm_mul_ps(o23, ceiling)));
                written = smoothed + 4;
            }
        }
    }
    // Frames one by one take the rows themselves.
    if (smoothed < frames)
        settleSmoother();
    for (; smoothed < frames; ++smoothed) {
        const __m128 gain = _mm_load1_ps(gains + smoothed);
        // Both channels take the same gain: while their smoothers are
        // alike, one mean serves both.
        const __m128 smooth = smoothersAlike ? smoother.nextAlike(gain) : smoother.next(gain);
        const __m128 u = flushLanes(_mm_mul_ps(smooth, loadPair(line[smoothed].data())));
        const int32_t zero = _mm_movemask_ps(_mm_cmpeq_ps(u, _mm_setzero_ps())) & 3;
        if (zero != 0) {
            // A product that flushes to zero takes the smoother a step further.
            if (zero == 3 && smoothersAlike) {
                smoother.pushAlike(gain);
            } else {
                if ((zero & 1) != 0)
                    smoother.push(0, gains[smoothed]);
                if ((zero & 2) != 0)
                    smoother.push(1, gains[smoothed]);
                if (zero != 3)
                    smoothersAlike = false;
            }
        }
        storePair(products[smoothed], u);
    }

    if (!curve) {
        // Without the loudness stage the follower only keeps its envelopes
        // up to date, and each output is clamp(clamp(u) * ceiling): the
        // outputs and the meter levels each take a pass of their own.
        const __m128 threshold = _mm_set1_ps(kThreshold);
        // Followers at rest stay there on products of zero.
        bool resting = follower.atRest();
        if (resting) {
            __m128 any = _mm_setzero_ps();
            const __m128 signBits = _mm_set1_ps(-0.0f);
            for (int32_t i = written; i < frames; ++i)
                any = _mm_or_ps(any, _mm_andnot_ps(signBits, loadPair(products[i])));
            resting = _mm_movemask_ps(_mm_cmpeq_ps(any, _mm_setzero_ps())) == 15;
        }
        for (int32_t i = resting ? frames : written; i < frames; ++i)
            follower.follow(_mm_min_ps(absLanes(loadPair(products[i])), threshold));
        for (; outputMeterIn < frames; outputMeterIn += kLevelMeterEvery + 1) {
            const __m128 q = _mm_mul_ps(clampLanesToThreshold(loadPair(products[outputMeterIn])), ceiling);
            meterQueue.push(kMeterOutputLeft, _mm_cvtss_f32(q), meters);
            meterQueue.push(kMeterOutputRight, lane1(q), meters);
        }
        outputMeterIn -= frames;
        for (; reductionMeterIn < frames; reductionMeterIn += kReductionMeterEvery + 1) {
            const __m128 u = loadPair(products[reductionMeterIn]);
            const __m128 reduction =
                _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), absLanes(u)), absLanes(clampLanesToThreshold(u))),
                           limitedLevels(absLanes(loadPair(line[reductionMeterIn].data()))));
            meterQueue.push(kMeterReductionLeft, _mm_cvtss_f32(reduction), meters);
            meterQueue.push(kMeterReductionRight, lane1(reduction), meters);
        }
        reductionMeterIn -= frames;
        int32_t i = written;
        for (; i + 4 <= frames; i += 4) {
            const __m128 q01 =
                clampLanesToThreshold(_mm_mul_ps(clampLanesToThreshold(_mm_load_ps(products[i])), ceiling));
            const __m128 q23 =
                clampLanesToThreshold(_mm_mul_ps(clampLanesToThreshold(_mm_load_ps(products[i + 2])), ceiling));
            writeFrames<Replace>(outL + i, outR + i, q01, q23);
        }
        for (; i < frames; ++i)
            writeFrame<Replace>(outL, outR, i,
                                clampLanesToThreshold(_mm_mul_ps(clampLanesToThreshold(loadPair(products[i])), ceiling)));
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            const __m128 s = loadPair(line[i].data());
            const __m128 u = loadPair(products[i]);
            const __m128 o = clampLanesToThreshold(u);
            const __m128 f = follower.next(o);
            const __m128 k = curve->gains(f);
            const __m128 least = _mm_min_ss(k, _mm_shuffle_ps(k, k, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128 p =
                clampLanesToThreshold(flushLanes(_mm_mul_ps(o, _mm_shuffle_ps(least, least, _MM_SHUFFLE(0, 0, 0, 0)))));
            __m128 q = _mm_mul_ps(p, ceiling);

            if (outputMeterIn == 0) {
                meterQueue.push(kMeterOutputLeft, _mm_cvtss_f32(q), meters);
                meterQueue.push(kMeterOutputRight, lane1(q), meters);
                outputMeterIn = kLevelMeterEvery;
            } else {
                --outputMeterIn;
            }
            if (reductionMeterIn == 0) {
                const __m128 reduction = _mm_sub_ps(
                    _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), absLanes(u)), absLanes(p)), limitedLevels(absLanes(s)));
                meterQueue.push(kMeterReductionLeft, _mm_cvtss_f32(reduction), meters);
                meterQueue.push(kMeterReductionRight, lane1(reduction), meters);
                reductionMeterIn = kReductionMeterEvery;
            } else {
                --reductionMeterIn;
            }

            q = clampLanesToThreshold(q);
            writeFrame<Replace>(outL, outR, i, q);
        }
    }

    outputMeterCount = kLevelMeterEvery - outputMeterIn;
    reductionMeterCount = kReductionMeterEvery - reductionMeterIn;
    return frames;
}

template <bool Replace>
void MaximizerEngine::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                              MeterSink& meters)
{
    float sampleRate;
    if (sampleRateRequest.take(sampleRate))
        applySampleRate(sampleRate);
    const BlockSettings settings{mode, makeUpGain, ceilingGain, kneeBlend};
    for (int32_t start = 0; start < frames; start += kStretchFrames) {
        const int32_t count = frames - start < kStretchFrames ? frames - start : kStretchFrames;
        int32_t done = 0;
        if (sideBySide && !fade.running()) {
            // The plain path judges the stretch as it reads it.
            done = sideBySideFrames<Replace, false, false>(inL + start, inR + start, outL + start, outR + start,
                                                           count, settings, meters);
            if (done < 0) {
                done = 0;
                const Stretch stretch = judgeStretch(inL + start, inR + start, count);
                if (stretch == Stretch::quiet)
                    done = sideBySideFrames<Replace, true, false>(inL + start, inR + start, outL + start,
                                                                  outR + start, count, settings, meters);
                else if (stretch == Stretch::silences || (stretch == Stretch::silence && !gate.silences(0.0f, 0.0f)))
                    done = sideBySideFrames<Replace, true, true>(inL + start, inR + start, outL + start,
                                                                 outR + start, count, settings, meters);
                else if (stretch == Stretch::silence) {
                    // The first frame takes the silent path, and so do all after it.
                    gate.silent(0.0f, 0.0f);
                    silentFrames(count, meters);
                    if (Replace) {
                        std::fill(outL + start, outL + start + count, 0.0f);
                        std::fill(outR + start, outR + start + count, 0.0f);
                    }
                    done = count;
                }
            }
        }
        for (int32_t i = start + done; i < start + count; ++i) {
            float qL, qR;
            bool silent;
            frame(inL[i], inR[i], qL, qR, silent, settings, meters);
            if (Replace) {
                outL[i] = qL;
                outR[i] = qR;
            } else if (!silent) {
                outL[i] += qL;
                outR[i] += qR;
            }
        }
    }
    meterQueue.drainAll(meters);
}

template void MaximizerEngine::process<true>(const float*, const float*, float*, float*, int32_t, MeterSink&);
template void MaximizerEngine::process<false>(const float*, const float*, float*, float*, int32_t, MeterSink&);

}  // namespace maximizer
