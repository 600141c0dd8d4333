#include "maximizer_engine.h"

namespace maximizer {

namespace {
constexpr std::array<EnvelopeShape, 3> kDetectorShape{{{0.005f, 0.5f}, {0.2f, 0.4f}, {0.001f, 0.1f}}};
constexpr int32_t kDetectorHold = 41;

float limitedLevel(float a)
{
    // A delayed sample above full scale counts with the gain that would bring it back.
    return a <= 1.0f ? a : 1.0f / a;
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
    detectorL.setSampleRate(sampleRate);
    detectorR.setSampleRate(sampleRate);
    followerL.setSampleRate(sampleRate);
    followerR.setSampleRate(sampleRate);
    delayL.reset();
    delayR.reset();
    fade.restart();
    gate.rearm();
}

void MaximizerEngine::reset()
{
    gate.reset();
    inputMeterCount = outputMeterCount = reductionMeterCount = 0;
    smootherL.reset();
    smootherR.reset();
    delayL.reset();
    delayR.reset();
    highpassL.reset();
    highpassR.reset();
    detectorL.reset();
    detectorR.reset();
    followerL.reset();
    followerR.reset();
    fade.restart();
}

void MeterQueue::drain(int32_t meter, MeterSink& sink)
{
    const size_t slot = static_cast<size_t>(meter);
    for (int32_t i = 0; i < counts[slot]; ++i)
        sink.updateMeter(meter, levels[slot][static_cast<size_t>(i)]);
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

void MaximizerEngine::silentFrame(MeterSink& meters)
{
    delayL.push(0.0f);
    delayR.push(0.0f);
    if (!gate.engineResetDone) {
        smootherL.reset();
        smootherR.reset();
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

    const float sL = delayL.push(yL);
    const float sR = delayR.push(yR);
    float uL = flush(smootherL.next(gain) * sL);
    if (uL == 0.0f)
        smootherL.next(gain);
    float uR = flush(smootherR.next(gain) * sR);
    if (uR == 0.0f)
        smootherR.next(gain);

    const float oL = clampToThreshold(uL);
    const float oR = clampToThreshold(uR);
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

template <bool Replace>
void MaximizerEngine::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                              MeterSink& meters)
{
    float sampleRate;
    if (sampleRateRequest.take(sampleRate))
        applySampleRate(sampleRate);
    const BlockSettings settings{mode, makeUpGain, ceilingGain, kneeBlend};
    for (int32_t i = 0; i < frames; ++i) {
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
    meterQueue.drainAll(meters);
}

template void MaximizerEngine::process<true>(const float*, const float*, float*, float*, int32_t, MeterSink&);
template void MaximizerEngine::process<false>(const float*, const float*, float*, float*, int32_t, MeterSink&);

}  // namespace maximizer
