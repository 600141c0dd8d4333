#include "reverb_engine.h"

#include <emmintrin.h>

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

// Lines are worked through in stretches that end where one of them wraps:
// the fewest steps any of these lines takes up to its wrap. A line left
// beyond its end by a rate change serves one step, then wraps.
inline int32_t stepsBeforeWrap(float* const* line, float* const* end, int lines)
{
    int32_t room = std::max(static_cast<int32_t>(end[0] - line[0]), 1);
    for (int k = 1; k < lines; ++k)
        room = std::min(room, std::max(static_cast<int32_t>(end[k] - line[k]), 1));
    return room;
}

// usableInput() on four lanes.
inline __m128 usableInput4(__m128 v)
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000));
    const __m128i unusable = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                          _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7f800000)));
    return _mm_andnot_ps(_mm_castsi128_ps(unusable), v);
}

// flush() on four lanes.
inline __m128 flush4(__m128 v)
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000));
    const __m128i none = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    return _mm_andnot_ps(_mm_castsi128_ps(none), v);
}

// The last one to three frames of a stretch as the first lanes of a vector:
// the lanes beyond them read as zeros and are never stored.
template <int Frames>
inline __m128 loadFrames(const float* p)
{
    if (Frames == 1)
        return _mm_load_ss(p);
    const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    return Frames == 2 ? pair : _mm_movelh_ps(pair, _mm_load_ss(p + 2));
}

template <int Frames>
inline void storeFrames(float* p, __m128 v)
{
    if (Frames == 1) {
        _mm_store_ss(p, v);
        return;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    if (Frames == 3)
        _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// The all-pass stages over the last Frames frames of a stretch, at offset k
// into each line: no step there reads what another one writes, so the frames
// run side by side as the whole groups of four do.
template <int Stages, int Frames>
inline void allpassFrames(float* x, float* const* line, int32_t k)
{
    const __m128 gain = _mm_set1_ps(ReverbAllpassBank::kFeedback);
    __m128 input = loadFrames<Frames>(x);
    for (int j = 0; j < Stages; ++j) {
        const __m128 delayed = flush4(loadFrames<Frames>(line[j] + k));
        storeFrames<Frames>(line[j] + k, _mm_add_ps(input, _mm_mul_ps(delayed, gain)));
        input = _mm_sub_ps(delayed, input);
    }
    storeFrames<Frames>(x, input);
}

}  // namespace

ReverbEngine::ReverbEngine()
{
    float* next = storage_;
    for (int i = 0; i < kCombs; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            combs_.buffer[channel][i] = next;
            combs_.line[channel][i] = next;
            next += kCombTimings[i].storage[channel];
        }
    }
    for (int i = 0; i < kAllpasses; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            allpasses_.buffer[channel][i] = next;
            allpasses_.line[channel][i] = next;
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
            combs_.length[channel][i] = lineLength(rate, timing.seconds[channel], timing.storage[channel]);
            combs_.end[channel][i] = combs_.buffer[channel][i] + combs_.length[channel][i];
        }
    }
    combs_.room = std::min(stepsBeforeWrap(combs_.line[0], combs_.end[0], kCombs),
                           stepsBeforeWrap(combs_.line[1], combs_.end[1], kCombs));
    for (int i = 0; i < kAllpasses; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const LineTiming& timing = kAllpassTimings[i];
            allpasses_.length[channel][i] = lineLength(rate, timing.seconds[channel], timing.storage[channel]);
            allpasses_.end[channel][i] = allpasses_.buffer[channel][i] + allpasses_.length[channel][i];
        }
    }
    allpasses_.roomStages = 0;  // worked out on the next block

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
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < kAllpasses; ++i)
            std::fill_n(allpasses_.buffer[channel][i], allpasses_.length[channel][i], 0.0f);
    }
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < kCombs; ++i) {
            std::fill_n(combs_.buffer[channel][i], combs_.length[channel][i], 0.0f);
            combs_.filterState[channel][i] = 0.0f;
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
    // The usual host block is one chunk.
    if (frames > 0 && frames <= kChunk) {
        processChunk<Adding>(inL, inR, outL, outR, frames);
        return;
    }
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
    runPreDelay(inL, inR, frames, preDelay, combGain);
    runCombs(frames, comb);

    if (type == ReverbType::B) {
        for (int32_t i = 0; i < frames; ++i) {
            combSum_[0][i] = flush(saturateTypeB(combSum_[0][i]));
            combSum_[1][i] = flush(saturateTypeB(combSum_[1][i]));
        }
    } else if (type == ReverbType::C) {
        for (int32_t i = 0; i < frames; ++i) {
            combSum_[0][i] = flush(saturateTypeC(combSum_[0][i]));
            combSum_[1][i] = flush(saturateTypeC(combSum_[1][i]));
        }
    }
    {
        const __m128 w1 = _mm_set1_ps(wet1), w2 = _mm_set1_ps(wet2), gain = _mm_set1_ps(wetGain);
        // Chunks are whole arrays: the lanes past the end are computed and never used.
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 sumLeft = _mm_load_ps(combSum_[0] + i);
            const __m128 sumRight = _mm_load_ps(combSum_[1] + i);
            _mm_store_ps(wet_[0] + i, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sumLeft, w1), _mm_mul_ps(sumRight, w2)), gain));
            _mm_store_ps(wet_[1] + i, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sumRight, w1), _mm_mul_ps(sumLeft, w2)), gain));
        }
    }

    // Stages beyond the current density keep their content and position.
    if (stages == 3)
        runAllpasses<3>(frames);
    else if (stages == 4)
        runAllpasses<4>(frames);
    else if (stages == 5)
        runAllpasses<5>(frames);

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

void ReverbEngine::runPreDelay(const float* inL, const float* inR, int32_t frames, int32_t delay, float gain)
{
    float* const ringLeft = preDelayLeft_.data();
    float* const ringRight = preDelayRight_.data();
    const int32_t capacity = preDelayCapacity_;
    const __m128 scale = _mm_set1_ps(gain);
    int32_t write = preDelayWrite_;
    for (int32_t i = 0; i < frames;) {
        if (write >= capacity)
            write = 0;
        int32_t read = write - delay;
        if (read < 0)
            read += capacity;
        // A stretch wraps neither position, and when the read runs ahead of
        // the write it ends before it would reach this stretch's own writes:
        // every read then finds what one step after the other leaves there.
        int32_t count = std::min({frames - i, capacity - write, capacity - read});
        if (read > write)
            count = std::min(count, capacity - delay);
        // Each step writes before it reads, and a read lands at or before
        // the frame it serves: the writes it may read are already made.
        int32_t j = 0;
        for (; j + 4 <= count; j += 4) {
            const __m128 left = usableInput4(_mm_loadu_ps(inL + i + j));
            const __m128 right = usableInput4(_mm_loadu_ps(inR + i + j));
            _mm_storeu_ps(dry_[0] + i + j, left);
            _mm_storeu_ps(dry_[1] + i + j, right);
            _mm_storeu_ps(ringLeft + write + j, left);
            _mm_storeu_ps(ringRight + write + j, right);
            _mm_storeu_ps(combIn_[0] + i + j, _mm_mul_ps(_mm_loadu_ps(ringLeft + read + j), scale));
            _mm_storeu_ps(combIn_[1] + i + j, _mm_mul_ps(_mm_loadu_ps(ringRight + read + j), scale));
        }
        for (; j < count; ++j) {
            ringLeft[write + j] = dry_[0][i + j] = usableInput(inL[i + j]);
            ringRight[write + j] = dry_[1][i + j] = usableInput(inR[i + j]);
            combIn_[0][i + j] = ringLeft[read + j] * gain;
            combIn_[1][i + j] = ringRight[read + j] * gain;
        }
        i += count;
        write += count;
    }
    preDelayWrite_ = write;
}

void ReverbEngine::runCombs(int32_t frames, const CombCoefficients& c)
{
    const __m128 damp1 = _mm_set1_ps(c.damp1), damp2 = _mm_set1_ps(c.damp2);
    const __m128 feedback = _mm_set1_ps(c.feedback);
    const auto filter = [&](__m128& s, __m128 output) {
        s = flush4(_mm_add_ps(_mm_mul_ps(s, damp1), _mm_mul_ps(output, damp2)));
        return s;
    };
    // Four frames of one channel's four combs: outputs summed in comb order
    // into sum, filters run frame after frame, inputs plus feedback written back.
    const auto group = [&](float* const* line, const float* in, float* sum, __m128& s) {
        __m128 o0 = flush4(_mm_loadu_ps(line[0])), o1 = flush4(_mm_loadu_ps(line[1]));
        __m128 o2 = flush4(_mm_loadu_ps(line[2])), o3 = flush4(_mm_loadu_ps(line[3]));
        _mm_storeu_ps(sum, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), o0), o1), o2), o3));
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);  // one vector per frame
        __m128 s0 = filter(s, o0), s1 = filter(s, o1), s2 = filter(s, o2), s3 = filter(s, o3);
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);  // one vector per comb
        const __m128 x = _mm_loadu_ps(in);
        _mm_storeu_ps(line[0], _mm_add_ps(x, _mm_mul_ps(s0, feedback)));
        _mm_storeu_ps(line[1], _mm_add_ps(x, _mm_mul_ps(s1, feedback)));
        _mm_storeu_ps(line[2], _mm_add_ps(x, _mm_mul_ps(s2, feedback)));
        _mm_storeu_ps(line[3], _mm_add_ps(x, _mm_mul_ps(s3, feedback)));
    };
    // The same for one frame.
    const auto single = [&](float* const* line, const float* in, float* sum, __m128& s) {
        const float o0 = flush(*line[0]), o1 = flush(*line[1]), o2 = flush(*line[2]), o3 = flush(*line[3]);
        *sum = 0.0f + o0 + o1 + o2 + o3;
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, filter(s, _mm_setr_ps(o0, o1, o2, o3)));
        for (int k = 0; k < kCombs; ++k)
            *line[k] = *in + lanes[k] * c.feedback;
    };

    __m128 stateLeft = _mm_load_ps(combs_.filterState[0]);
    __m128 stateRight = _mm_load_ps(combs_.filterState[1]);
    float* left[kCombs];
    float* right[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        left[k] = combs_.line[0][k];
        right[k] = combs_.line[1][k];
    }
    int32_t room = combs_.room;

    for (int32_t i = 0; i < frames;) {
        // A stretch in which no line wraps; a line is never shorter than a
        // step, so every step reads a sample from before the stretch.
        const int32_t count = std::min(frames - i, room);
        const float* inLeft = combIn_[0] + i;
        const float* inRight = combIn_[1] + i;
        float* sumLeft = combSum_[0] + i;
        float* sumRight = combSum_[1] + i;
        const auto advance = [&](float** line, int32_t n) {
            for (int k = 0; k < kCombs; ++k)
                line[k] += n;
        };
        int32_t j = 0;
        for (; j + 4 <= count; j += 4) {
            group(left, inLeft + j, sumLeft + j, stateLeft);
            group(right, inRight + j, sumRight + j, stateRight);
            advance(left, 4);
            advance(right, 4);
        }
        for (; j < count; ++j) {
            single(left, inLeft + j, sumLeft + j, stateLeft);
            single(right, inRight + j, sumRight + j, stateRight);
            advance(left, 1);
            advance(right, 1);
        }
        room -= count;
        if (room == 0) {
            // Back to the first slot on reaching the end.
            for (int k = 0; k < kCombs; ++k) {
                left[k] = left[k] >= combs_.end[0][k] ? combs_.buffer[0][k] : left[k];
                right[k] = right[k] >= combs_.end[1][k] ? combs_.buffer[1][k] : right[k];
            }
            room = std::min(stepsBeforeWrap(left, combs_.end[0], kCombs),
                            stepsBeforeWrap(right, combs_.end[1], kCombs));
        }
        i += count;
    }
    _mm_store_ps(combs_.filterState[0], stateLeft);
    _mm_store_ps(combs_.filterState[1], stateRight);
    for (int k = 0; k < kCombs; ++k) {
        combs_.line[0][k] = left[k];
        combs_.line[1][k] = right[k];
    }
    combs_.room = room;
}

template <int Stages>
void ReverbEngine::runAllpasses(int32_t frames)
{
    const __m128 gain = _mm_set1_ps(ReverbAllpassBank::kFeedback);
    if (allpasses_.roomStages != Stages) {
        // The density changed, or the rate: every stretch up to the first
        // wrap among the stages now in use.
        for (int channel = 0; channel < 2; ++channel)
            allpasses_.room[channel] = stepsBeforeWrap(allpasses_.line[channel], allpasses_.end[channel], Stages);
        allpasses_.roomStages = Stages;
    }
    for (int channel = 0; channel < 2; ++channel) {
        float* const signal = wet_[channel];
        float* const* const first = allpasses_.buffer[channel];
        float* const* const end = allpasses_.end[channel];
        float* line[Stages];
        for (int j = 0; j < Stages; ++j)
            line[j] = allpasses_.line[channel][j];
        int32_t room = allpasses_.room[channel];
        // Stage after stage on each frame, over stretches in which no line
        // wraps. A stage reads only what it wrote a line length before, so
        // four frames at a time give what one frame after the other gives.
        for (int32_t i = 0; i < frames;) {
            const int32_t count = std::min(frames - i, room);
            float* const x = signal + i;
            int32_t k = 0;
            for (; k + 4 <= count; k += 4) {
                __m128 input = _mm_loadu_ps(x + k);
                for (int j = 0; j < Stages; ++j) {
                    const __m128 delayed = flush4(_mm_loadu_ps(line[j] + k));
                    _mm_storeu_ps(line[j] + k, _mm_add_ps(input, _mm_mul_ps(delayed, gain)));
                    input = _mm_sub_ps(delayed, input);
                }
                _mm_storeu_ps(x + k, input);
            }
            switch (count - k) {
            case 1:
                allpassFrames<Stages, 1>(x + k, line, k);
                break;
            case 2:
                allpassFrames<Stages, 2>(x + k, line, k);
                break;
            case 3:
                allpassFrames<Stages, 3>(x + k, line, k);
                break;
            default:
                break;
            }
            for (int j = 0; j < Stages; ++j)
                line[j] += count;
            room -= count;
            if (room == 0) {
                for (int j = 0; j < Stages; ++j)
                    line[j] = line[j] >= end[j] ? first[j] : line[j];
                room = stepsBeforeWrap(line, end, Stages);
            }
            i += count;
        }
        for (int j = 0; j < Stages; ++j)
            allpasses_.line[channel][j] = line[j];
        allpasses_.room[channel] = room;
    }
}
