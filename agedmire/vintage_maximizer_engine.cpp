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

float vintageGain(float level, bool strong)
{
    float shaped;
    if (level <= 0.0f) {
        shaped = 0.0f;
    } else if (level >= kThreshold) {
        shaped = kThreshold;
    } else {
        shaped = strong ? 100.0f * level - 99.0f * std::pow(level, kStrongExponent) : 2.0f * level - level * level;
        shaped = flush(shaped);
        if (shaped >= kThreshold)
            shaped = kThreshold;
    }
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
    delay.push(zeroL, zeroR);
    detectorL.next(0.0f);
    detectorR.next(0.0f);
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
    if (dL == 0.0f)
        detectorL.next(yL);
    const float dR = detectorR.next(yR);
    if (dR == 0.0f)
        detectorR.next(yR);

    const bool strong = settings.strong;
    const float gL = vintageGain(dL, strong);
    const float gR = vintageGain(dR, strong);

    float sL = yL, sR = yR;
    delay.push(sL, sR);
    // A product that flushes to zero takes the smoother a step further.
    const float uL = flush(smoother.next(0, gL) * sL);
    if (uL == 0.0f)
        smoother.push(0, gL);
    const float uR = flush(smoother.next(1, gR) * sR);
    if (uR == 0.0f)
        smoother.push(1, gR);

    const float ceiling = settings.ceiling;
    qL = clampToThreshold(uL) * ceiling;
    qR = clampToThreshold(uR) * ceiling;
    fade.apply(qL, qR);
}

template <bool Replace>
void VintageMaximizerEngine::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    float sampleRate;
    if (sampleRateRequest.take(sampleRate))
        applySampleRate(sampleRate);
    const BlockSettings settings{inputGain, ceilingGain, loCut > 0.5f, deepProcessing > 0.5f};
    for (int32_t i = 0; i < frames; ++i) {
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
}

template void VintageMaximizerEngine::process<true>(const float*, const float*, float*, float*, int32_t);
template void VintageMaximizerEngine::process<false>(const float*, const float*, float*, float*, int32_t);

}  // namespace maximizer
