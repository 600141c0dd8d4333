// The room reverberator: a stereo pre-delay, four damped feedback combs per
// channel, an optional saturation of the comb sums, a width mix, three to five
// all-pass stages per channel and a one-pole tone low-pass on the wet signal.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flush.h"
#include "relaxed.h"

// The feedback path of every comb; the audio thread takes one whole set per
// chunk, so damp1 and damp2 always sum to 1.
struct CombCoefficients {
    float feedback;
    float damp1;  // weight of the previous filter state
    float damp2;  // weight of the new delay output
};

// Delay lines whose outputs are low-passed and fed back into them: four per
// channel, laid out one lane per comb so that a channel's four run side by
// side (see ReverbEngine::runCombs).
struct ReverbCombBank {
    alignas(16) float filterState[2][4] = {};
    int32_t length[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    float* buffer[2][4] = {};  // each line's first slot
    float* end[2][4] = {};     // one past its last
    float* line[2][4] = {};    // the slot its next step reads and writes
    // Steps all eight lines take before the first of them wraps, carried
    // from block to block so that small host blocks do not work it out anew.
    int32_t room = 1;
};

// Delay-line all-passes, unit gain at every frequency, smeared in time: up to
// five stages per channel.
struct ReverbAllpassBank {
    static constexpr float kFeedback = 0.5f;
    int32_t length[2][5] = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    float* buffer[2][5] = {};  // each line's first slot
    float* end[2][5] = {};     // one past its last
    float* line[2][5] = {};    // the slot its next step reads and writes
    // Per channel, steps the first roomStages lines take before one wraps;
    // carried from block to block, worked out anew when the density changes.
    int32_t room[2] = {1, 1};
    int32_t roomStages = 0;
};

enum class ReverbType : int32_t { A, B, C };

// The saturation curves applied to a comb sum by Types B and C.
// Both curves reach exactly 1 at |s| = 1 and pass larger levels linearly.
// Written without branches on the sign: reverb tails flip sign at random.
inline float saturateTypeB(float sum)
{
    const float s = 0.99f * sum;
    const float a = std::fabs(s);
    const float a3 = a * a * a;
    const float curve = flush(1.15f * a - 0.05f * a3 - 0.1f * a3 * a * a);
    return a < 1.0f ? std::copysign(curve, s) : s;
}

inline float saturateTypeC(float sum)
{
    const float s = 0.99f * sum;
    const float a = std::fabs(s);
    const float a3 = a * a * a;
    const float curve = flush((1.36f * a - 0.18f * a3 - 0.18f * a3 * a * a) * 0.999f);
    return a < 1.0f ? std::copysign(curve, s) : 0.999f * s;
}

class ReverbEngine {
public:
    static constexpr int kCombs = 4;      // per channel, one lane each
    static constexpr int kAllpasses = 5;  // per channel
    // Every line holds five times its nominal length at 44.1 kHz, so all
    // lengths fit up to 220.5 kHz; above it they are held at their storage.
    static constexpr size_t kStorageFloats = 66275;
    // The pre-delay keeps its full 99 ms up to about 2.6 MHz.
    static constexpr int32_t kMaxPreDelayFrames = 262144;

    ReverbEngine();  // built for 44100 Hz, all memory zero
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // Derives every line length for the rate and allocates fresh, zeroed
    // pre-delay buffers. Line contents and positions are kept. Not to be
    // called while processing.
    void setSampleRate(float rate);

    // Parameter-derived quantities; safe to call while processing.
    void setPreDelay(float samples);  // truncated and held inside the pre-delay buffers
    void setCombGain(float gain) { combGain_ = gain; }
    void setCombFeedback(float feedback, float damp);
    void setWidthMix(float wet1, float wet2)
    {
        wet1_ = wet1;
        wet2_ = wet2;
    }
    void setWetGain(float gain) { wetGain_ = gain; }
    void setDryGain(float gain) { dryGain_ = gain; }
    void setToneCoef(float coef) { toneCoef_ = coef; }
    void setType(ReverbType type) { type_ = type; }
    // 3 to 5 stages per channel; any other count runs none.
    void setAllpassStages(int32_t stages) { allpassStages_ = stages; }

    float wetGain() const { return wetGain_; }
    float dryGain() const { return dryGain_; }
    int32_t preDelayFrames() const { return preDelayFrames_; }
    int32_t preDelayCapacity() const { return preDelayCapacity_; }
    int32_t combLength(int comb, int channel) const { return combs_.length[channel][comb]; }
    int32_t allpassLength(int stage, int channel) const { return allpasses_.length[channel][stage]; }

    // Clears the tail, the pre-delay and every filter state: the reverb then
    // sounds as a fresh one. Line positions are kept.
    void mute();

    // Stereo block; Replacing overwrites the outputs, Adding adds into them.
    // Inputs and outputs may be the same buffers.
    void processReplacing(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    void processAdding(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

private:
    // Blocks are worked through in chunks of at most this many frames, each
    // stage of the path over a whole chunk before the next.
    static constexpr int32_t kChunk = 256;

    template <bool Adding>
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    template <bool Adding>
    void processChunk(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    // The pre-delay over a chunk: the inputs into dry_ and the ring, the
    // delayed and scaled inputs into combIn_.
    void runPreDelay(const float* inL, const float* inR, int32_t frames, int32_t delay, float gain);
    // All eight combs over a chunk: combIn_ in, each channel's comb sum into combSum_.
    void runCombs(int32_t frames, const CombCoefficients& c);
    // The first Stages all-passes of each channel over wet_, in place.
    template <int Stages>
    void runAllpasses(int32_t frames);

    // Laid out comb 1 L, comb 1 R, ... comb 4 R, all-pass 1 L, ... all-pass 5 R.
    float storage_[kStorageFloats] = {};
    ReverbCombBank combs_;
    ReverbAllpassBank allpasses_;

    std::vector<float> preDelayLeft_;
    std::vector<float> preDelayRight_;
    int32_t preDelayCapacity_ = 1;
    int32_t preDelayWrite_ = 0;
    float preDelaySamples_ = 0.0f;

    RelaxedFloat combGain_{0.01f};
    RelaxedFloat combFeedback_{0.0f};
    RelaxedFloat combDamp_{0.0f};
    RelaxedFloat wet1_{1.0f};
    RelaxedFloat wet2_{0.0f};
    RelaxedFloat wetGain_{0.0f};
    RelaxedFloat dryGain_{0.0f};
    RelaxedFloat toneCoef_{1.0f};
    Relaxed<ReverbType> type_{ReverbType::A};
    Relaxed<int32_t> allpassStages_{5};
    Relaxed<int32_t> preDelayFrames_{0};

    float toneLeft_ = 0.0f;
    float toneRight_ = 0.0f;

    // Per chunk and channel: the input, the combs' input and the sum of
    // their outputs, and the wet signal on its way through the all-pass stages.
    alignas(16) float dry_[2][kChunk] = {};
    alignas(16) float combIn_[2][kChunk] = {};
    alignas(16) float combSum_[2][kChunk] = {};
    alignas(16) float wet_[2][kChunk] = {};
};
