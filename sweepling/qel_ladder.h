// The four-pole "QEL" ladder low-pass: two identical chains of four one-pole
// stages, one with resonance feedback from its own last stage and one without;
// the output mixes them so that the resonance amount also shapes the body.
#pragma once

namespace sweepling {

// Worked out once per chunk from the modulated cutoff and the resonance.
struct LadderCoefficients {
    float cutoffFactor = 0.0058f;  // k
    float inputGain = 0.0f;  // g = 0.35013 k^4
    float feedback = 0.0f;   // g * fb, fb = 2.55 q (1 - 0.15 k^2)
    float pole = 1.0f;       // t = 1 - k
    float resonantMix = 0.0f;  // output * 1.5
    float plainMix = 0.0f;     // output * (0.6 q - 0.5)

    // modCutoff: normalized cutoff 0..1 after modulation; resonance: the Q value;
    // outputGain: linear output gain.
    static LadderCoefficients make(float modCutoff, float resonance, float outputGain)
    {
        const float k = modCutoff > 0.005f ? 1.16f * modCutoff : 0.0058f;
        LadderCoefficients c;
        c.cutoffFactor = k;
        c.inputGain = 0.35013f * (k * k) * (k * k);
        c.feedback = c.inputGain * (2.55f * resonance * (1.0f - 0.15f * k * k));
        c.pole = 1.0f - k;
        c.resonantMix = outputGain * 1.5f;
        c.plainMix = outputGain * (0.6f * resonance - 0.5f);
        return c;
    }
};

// Four stages in series; each is out = in + 0.4 prevIn + t out.
class LadderChain {
public:
    static constexpr int kStages = 4;

    // Each stage's input is the stage before's output, so previousIn_[j + 1]
    // always equals out_[j] (and input_ equals previousIn_[0]): the whole
    // state is the first stage's last input and the four outputs.
    struct State {
        float input;
        float out[kStages];
    };
    State state() const { return {previousIn_[0], {out_[0], out_[1], out_[2], out_[3]}}; }
    void setState(const State& s)
    {
        input_ = s.input;
        previousIn_[0] = s.input;
        for (int j = 0; j < kStages; ++j) {
            out_[j] = s.out[j];
            if (j + 1 < kStages)
                previousIn_[j + 1] = s.out[j];
        }
    }

    float process(float in, float pole)
    {
        input_ = in;
        float x = in;
        for (int j = 0; j < kStages; ++j) {
            // The stage's own history first: only the last add waits for the stage before.
            const float y = x + (0.4f * previousIn_[j] + pole * out_[j]);
            previousIn_[j] = x;
            out_[j] = y;
            x = y;
        }
        return x;
    }

    float lastOutput() const { return out_[kStages - 1]; }

    // The input gain goes with k^4 and each stage's gain with 1/k, so stage j
    // holds values in proportion to k^(4-j): for a new k (ratio = new / old)
    // the states are brought to the levels the new k gives the same signal.
    void rescale(float ratio)
    {
        float scale = ratio * ratio * ratio * ratio;
        input_ *= scale;
        for (int j = 0; j < kStages; ++j) {
            previousIn_[j] *= scale;
            scale /= ratio;
            out_[j] *= scale;
        }
    }

    // Zero when every state value is finite, NaN otherwise (x * 0 is NaN only for inf and NaN).
    float nonFiniteProbe() const
    {
        float probe = input_ * 0.0f;
        for (int j = 0; j < kStages; ++j)
            probe += previousIn_[j] * 0.0f + out_[j] * 0.0f;
        return probe;
    }

    void reset()
    {
        input_ = 0.0f;
        for (int j = 0; j < kStages; ++j) {
            previousIn_[j] = 0.0f;
            out_[j] = 0.0f;
        }
    }

private:
    float input_ = 0.0f;
    float previousIn_[kStages] = {};
    float out_[kStages] = {};
};

// One channel of the ladder.
class QelLadder {
public:
    float process(float x, const LadderCoefficients& c)
    {
        const float in = c.inputGain * x;
        const float a4 = resonant_.process(in - c.feedback * resonant_.lastOutput(), c.pole);
        const float b4 = plain_.process(in, c.pole);
        return c.resonantMix * a4 + c.plainMix * b4;
    }

    bool finite() const { return resonant_.nonFiniteProbe() + plain_.nonFiniteProbe() == 0.0f; }

    // Brings the stage states to a new cutoff factor k (ratio = new k / old k).
    void rescale(float ratio)
    {
        resonant_.rescale(ratio);
        plain_.rescale(ratio);
    }

    void reset()
    {
        resonant_.reset();
        plain_.reset();
    }

    LadderChain& resonant() { return resonant_; }
    LadderChain& plain() { return plain_; }

private:
    LadderChain resonant_;  // chain A, carries the feedback
    LadderChain plain_;     // chain B, the same ladder without feedback
};

}  // namespace sweepling
