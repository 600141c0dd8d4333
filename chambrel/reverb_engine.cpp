#include "reverb_engine.h"

#include <algorithm>
#include <cmath>

namespace {

struct LineTiming {
    float seconds[2];       // left, right
    int32_t storage[2];     // floats of the fixed block
};

// Right lines are 23 samples (at 44.1 kHz) longer than the left ones, which
// decorrelates the channels.
constexpr LineTiming kCombTimings[ReverbEngine::kCombs] = {
    {{0.036984127f, 0.037505668f}, {8155, 8270}},
    {{0.030997733f, 0.031519275f}, {6835, 6950}},
    {{0.029002268f, 0.02952381f}, {6395, 6510}},
    {{0.022993198f, 0.023514738f}, {5070, 5185}},
};

constexpr LineTiming kAllpassTimings[ReverbEngine::kAllpasses] = {
    {{0.010997732f, 0.011519275f}, {2425, 2540}},
    {{0.0069841268f, 0.007505669f}, {1540, 1655}},
    {{0.004988662f, 0.005510204f}, {1100, 1215}},
    {{0.0029931972f, 0.0035147392f}, {660, 775}},
    {{0.0019954648f, 0.0025170068f}, {440, 555}},
};

constexpr size_t storageTotal()
{
    size_t total = 0;
    for (const LineTiming& line : kCombTimings)
        total += static_cast<size_t>(line.storage[0] + line.storage[1]);
    for (const LineTiming& line : kAllpassTimings)
        total += static_cast<size_t>(line.storage[0] + line.storage[1]);
    return total;
}
static_assert(storageTotal() == ReverbEngine::kStorageFloats, "line storage must fill the fixed block");

// The time constant is taken as a float and multiplied in double: that is
// what fixes the lengths sample-exactly at every rate. A line never exceeds
// its storage and never drops below one sample.
int32_t lineLength(float rate, float seconds, int32_t storage)
{
    const double frames = static_cast<double>(rate) * static_cast<double>(seconds);
    if (!(frames >= 1.0))
        return 1;
    if (frames >= static_cast<double>(storage))
        return storage;
    return static_cast<int32_t>(frames);
}

// An all-pass works through runs that end where its line wraps. A position
// left beyond a line shortened by a rate change serves one step, then wraps.
inline int32_t runLength(int32_t position, int32_t length, int32_t framesLeft)
{
    return position < length ? std::min(length - position, framesLeft) : 1;
}

}  // namespace

void ReverbComb::clear() { std::fill(buffer, buffer + length, 0.0f); }

void ReverbAllpass::process(float* signal, int32_t frames)
{
    int32_t pos = position;
    for (int32_t i = 0; i < frames;) {
        for (const int32_t end = i + runLength(pos, length, frames - i); i < end; ++i, ++pos) {
            const float delayed = flush(buffer[pos]);
            const float input = signal[i];
            buffer[pos] = input + delayed * feedback;
            signal[i] = delayed - input;
        }
        if (pos >= length)
            pos = 0;
    }
    position = pos;
}

void ReverbAllpass::clear() { std::fill(buffer, buffer + length, 0.0f); }

ReverbEngine::ReverbEngine()
{
    float* next = storage_;
    for (int i = 0; i < kCombs; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            combs_[i][channel].buffer = next;
            next += kCombTimings[i].storage[channel];
        }
    }
    for (int i = 0; i < kAllpasses; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            allpasses_[i][channel].buffer = next;
            next += kAllpassTimings[i].storage[channel];
        }
    }
    setSampleRate(44100.0f);
}

void ReverbEngine::setSampleRate(float rate)
{
    for (int i = 0; i < kCombs; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const LineTiming& timing = kCombTimings[i];
            combs_[i][channel].length = lineLength(rate, timing.seconds[channel], timing.storage[channel]);
        }
    }
    for (int i = 0; i < kAllpasses; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const LineTiming& timing = kAllpassTimings[i];
            allpasses_[i][channel].length = lineLength(rate, timing.seconds[channel], timing.storage[channel]);
        }
    }

    // 100 ms of pre-delay memory: room for the longest setting, 99 ms.
    const double frames = 0.1 * static_cast<double>(rate);
    preDelayCapacity_ = !(frames >= 1.0) ? 1
                        : frames >= kMaxPreDelayFrames ? kMaxPreDelayFrames
                                                       : static_cast<int32_t>(frames);
    preDelayLeft_.assign(static_cast<size_t>(preDelayCapacity_), 0.0f);
    preDelayRight_.assign(static_cast<size_t>(preDelayCapacity_), 0.0f);
    preDelayLeft_.shrink_to_fit();
    preDelayRight_.shrink_to_fit();
    preDelayWrite_ = 0;
    setPreDelay(preDelaySamples_);
}

void ReverbEngine::setPreDelay(float samples)
{
    preDelaySamples_ = samples;
    // The read position must stay inside the buffers whatever the host sent.
    const int32_t longest = preDelayCapacity_ - 1;
    int32_t frames = 0;
    if (samples >= static_cast<float>(longest))
        frames = longest;
    else if (samples >= 1.0f)
        frames = static_cast<int32_t>(samples);
    preDelayFrames_ = frames;
}

void ReverbEngine::setCombFeedback(float feedback, float damp)
{
    combFeedback_ = feedback;
    combDamp_ = damp;
}

void ReverbEngine::mute()
{
    std::fill(preDelayLeft_.begin(), preDelayLeft_.end(), 0.0f);
    std::fill(preDelayRight_.begin(), preDelayRight_.end(), 0.0f);
    preDelayWrite_ = 0;
    // Every stage, used by the current density or not.
    for (auto& pair : allpasses_) {
        for (ReverbAllpass& allpass : pair)
            allpass.clear();
    }
    for (auto& pair : combs_) {
        for (ReverbComb& comb : pair) {
            comb.clear();
            comb.filterState = 0.0f;
        }
    }
    toneLeft_ = 0.0f;
    toneRight_ = 0.0f;
}

void ReverbEngine::processReplacing(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    processBlock<false>(inL, inR, outL, outR, frames);
}

void ReverbEngine::processAdding(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    processBlock<true>(inL, inR, outL, outR, frames);
}

template <bool Adding>
void ReverbEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t chunk = std::min(kChunk, frames - start);
        processChunk<Adding>(inL + start, inR + start, outL + start, outR + start, chunk);
    }
}

template <bool Adding>
void ReverbEngine::processChunk(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    // One consistent set of parameter values per chunk.
    const int32_t preDelay = preDelayFrames_;
    const float combGain = combGain_;
    const ReverbType type = type_;
    const float wet1 = wet1_;
    const float wet2 = wet2_;
    const float wetGain = wetGain_;
    const int32_t stages = allpassStages_;
    const float tone = toneCoef_;
    const float dryGain = dryGain_;
    const float damp = combDamp_;
    const CombCoefficients comb{combFeedback_, damp, 1.0f - damp};

    // All input is read before any output is written: hosts may process in place.
    float* const preLeft = preDelayLeft_.data();
    float* const preRight = preDelayRight_.data();
    const int32_t capacity = preDelayCapacity_;
    for (int32_t i = 0; i < frames; ++i) {
        const float left = usableInput(inL[i]);
        const float right = usableInput(inR[i]);
        dry_[0][i] = left;
        dry_[1][i] = right;
        if (preDelayWrite_ >= capacity)
            preDelayWrite_ = 0;
        preLeft[preDelayWrite_] = left;
        preRight[preDelayWrite_] = right;
        int32_t read = preDelayWrite_ - preDelay;
        if (read < 0)
            read += capacity;
        const float delayedLeft = preLeft[read] * combGain;
        const float delayedRight = preRight[read] * combGain;
        ++preDelayWrite_;

        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        for (auto& pair : combs_) {
            sumLeft += pair[0].step(delayedLeft, comb);
            sumRight += pair[1].step(delayedRight, comb);
        }
        if (type == ReverbType::B) {
            sumLeft = flush(saturateTypeB(sumLeft));
            sumRight = flush(saturateTypeB(sumRight));
        } else if (type == ReverbType::C) {
            sumLeft = flush(saturateTypeC(sumLeft));
            sumRight = flush(saturateTypeC(sumRight));
        }
        wet_[0][i] = (sumLeft * wet1 + sumRight * wet2) * wetGain;
        wet_[1][i] = (sumRight * wet1 + sumLeft * wet2) * wetGain;
    }

    // Stages beyond the current density keep their content and position.
    if (stages >= 3 && stages <= kAllpasses) {
        for (int32_t j = 0; j < stages; ++j) {
            allpasses_[j][0].process(wet_[0], frames);
            allpasses_[j][1].process(wet_[1], frames);
        }
    }

    float toneLeft = toneLeft_;
    float toneRight = toneRight_;
    for (int32_t i = 0; i < frames; ++i) {
        toneLeft = flush((1.0f - tone) * toneLeft + tone * wet_[0][i]);
        toneRight = flush((1.0f - tone) * toneRight + tone * wet_[1][i]);
        const float resultLeft = dry_[0][i] * dryGain * 0.4f + toneLeft;
        const float resultRight = dry_[1][i] * dryGain * 0.4f + toneRight;
        if (Adding) {
            outL[i] += resultLeft;
            outR[i] += resultRight;
        } else {
            outL[i] = resultLeft;
            outR[i] = resultRight;
        }
    }
    toneLeft_ = toneLeft;
    toneRight_ = toneRight;
}
