// The room reverb, driven through its entry point as a host drives it. Audio is
// checked against a plain reference reverberator written here from the signal
// flow (comb bank, curves, width, all-pass chain, tone, dry), with the delay
// lengths taken as literal numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"

using testhost::Plugin;

namespace {

// Indices as passed to setParameter and getParameter; Settings::applyTo sends its fields in this
// same order, so field i lands on index i.
enum Param { kDensity, kType, kPreDelay, kTime, kWidth, kHiDamp, kTone, kWet, kDry };

// Formats like the plug-in's numeric displays: right-aligned in seven characters, so 50 becomes
// five spaces then "50". The tests compare display strings against this exactly.
std::string numberText(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%7d", value);
    return text;
}

// Deterministic noise from one linear congruential step per sample. seed >> 8 keeps the top 24
// bits (0..16777215), dividing by 8388608 maps that to 0..<2, and subtracting 1 gives [-1, 1)
// before scaling by amplitude. The seed is a by-value copy, so the same seed always yields the
// same buffer. This lets two plug-ins, or a plug-in and the reference, be fed identical input.
std::vector<float> noise(size_t frames, float amplitude, uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// One nonzero sample at frame 0 followed by silence; frames must be at least 1.
std::vector<float> impulse(size_t frames, float height)
{
    std::vector<float> out(frames, 0.0f);
    out[0] = height;
    return out;
}

// Returns samples.size() when every sample is zero, so tests compare against the frame count to
// assert that a channel stayed silent.
size_t firstNonZero(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f)
            return i;
    }
    return samples.size();
}

// Defaults equal the plug-in's own defaults checked in DefaultTexts, so a default Settings
// describes a freshly loaded plug-in and only changed fields need setting.
struct Settings {
    float density = 1.0f;
    float type = 0.0f;
    float preDelay = 0.5f;
    float time = 0.7f;
    float width = 1.0f;
    float hiDamp = 0.5f;
    float tone = 0.75f;
    float wet = 0.5f;
    float dry = 0.0f;

    void applyTo(Plugin& p) const
    {
        // Listed in Param order so that index i receives values[i].
        const float values[] = {density, type, preDelay, time, width, hiDamp, tone, wet, dry};
        for (int i = 0; i < 9; ++i)
            p.setParameter(i, values[i]);
    }
};

// Delay lengths in samples, [line][left, right].
struct Lengths {
    int comb[4][2];
    int allpass[5][2];
};

// Rows run from the longest comb to the shortest. comb[3] is the shortest on each channel, so with
// no pre-delay its first echo is the first wet sound (1014 on the left at 44.1 kHz).
const Lengths kLengths44k = {{{1631, 1653}, {1367, 1390}, {1279, 1302}, {1014, 1036}},
                             {{484, 508}, {307, 330}, {219, 242}, {131, 154}, {87, 111}}};
const Lengths kLengths48k = {{{1775, 1800}, {1487, 1512}, {1392, 1417}, {1103, 1128}},
                             {{527, 552}, {335, 360}, {239, 264}, {143, 168}, {95, 120}}};
const Lengths kLengths96k = {{{3550, 3600}, {2975, 3025}, {2784, 2834}, {2207, 2257}},
                             {{1055, 1105}, {670, 720}, {478, 528}, {287, 337}, {191, 241}}};
// Above 220.5 kHz every line is held at its storage: five times its 44.1 kHz size.
const Lengths kLengthsStorage = {{{8155, 8270}, {6835, 6950}, {6395, 6510}, {5070, 5185}},
                                 {{2425, 2540}, {1540, 1655}, {1100, 1215}, {660, 775}, {440, 555}}};

// Type B shaping: the input is scaled by 0.99, then below magnitude 1 an odd polynomial is applied
// to the magnitude and the sign restored. At magnitude 1 the polynomial gives 1.15 - 0.05 - 0.1 =
// 1, so the linear branch joins it without a step. Example: v = 0.5 gives s = 0.495 and 0.56925 -
// 0.00606 - 0.00297 ≈ 0.5602; v = 2 gives 1.98.
double curveB(double v)
{
    const double s = 0.99 * v;
    const double a = std::fabs(s);
    if (a >= 1.0)
        return s;
    return std::copysign(1.15 * a - 0.05 * std::pow(a, 3) - 0.1 * std::pow(a, 5), s);
}

// Type C shaping, built like curveB but with a steeper polynomial and a 0.999 factor on both
// branches. The polynomial is again 1 at magnitude 1 (1.36 - 0.18 - 0.18), so the branches meet.
// Example: v = 0.5 gives (0.6732 - 0.02183 - 0.00535) x 0.999 ≈ 0.6454; v = 2 gives 0.999 x 1.98 =
// 1.97802.
double curveC(double v)
{
    const double s = 0.99 * v;
    const double a = std::fabs(s);
    if (a >= 1.0)
        return 0.999 * s;
    return std::copysign((1.36 * a - 0.18 * std::pow(a, 3) - 0.18 * std::pow(a, 5)) * 0.999, s);
}

// Sample-by-sample model of the plug-in. Per channel it applies a pre-delay read from the full
// input history, four damped feedback combs summed and optionally shaped, a width cross-mix of the
// two sums, a chain of stages_ all-passes, and a one-pole tone filter, with the dry signal added
// last. All state persists between run calls, so successive calls continue one stream as
// successive plug-in blocks do.
class ReferenceReverb {
public:
    ReferenceReverb(float rate, const Lengths& lengths, const Settings& settings) : rate_(rate)
    {
        // Each buffer's length is the line's delay in samples; Line::read returns the value
        // written exactly that many writes earlier.
        for (int c = 0; c < 4; ++c)
            for (int ch = 0; ch < 2; ++ch)
                comb_[c][ch].data.assign(static_cast<size_t>(lengths.comb[c][ch]), 0.0f);
        for (int a = 0; a < 5; ++a)
            for (int ch = 0; ch < 2; ++ch)
                allpass_[a][ch].data.assign(static_cast<size_t>(lengths.allpass[a][ch]), 0.0f);
        apply(settings);
    }

    // Derives the per-sample coefficients and touches no delay content. Calling it mid-stream
    // therefore changes the sound without clearing anything, as a parameter change on the plug-in
    // does.
    void apply(const Settings& s)
    {
        s_ = s;
        // Feedback from Time: 0 gives 0.7, 1 gives (1.5 - 0.5) x 0.28 + 0.7 = 0.98, and the
        // default 0.7 gives 0.805 x 0.28 + 0.7 ≈ 0.925. It stays below 1 across 0..1, so the combs
        // decay.
        roomSize_ = (1.5f * s.time - 0.5f * s.time * s.time) * 0.28f + 0.7f;
        // Hi Damp maps to a one-pole coefficient from 0.2 (at 0) to 0.4 (at 1); the default 0.5
        // gives 0.3.
        damp_ = (s.hiDamp + 1.0f) * 0.5f * 0.4f;
        // Tone 1 gives 1, which passes the wet signal unfiltered, and 0.5 gives 0.6. Above 44.1
        // kHz the coefficient shrinks with the rate: 44100 / 48000 = 0.91875 and 44100 / 96000 =
        // 0.459375 for tone 1.
        toneCoef_ = 0.8f * s.tone + 0.2f;
        if (rate_ > 44100.0f)
            toneCoef_ *= 44100.0f / rate_;
        // Truncated to whole samples: full pre-delay is 44100 x 0.099 = 4365.9, so 4365 frames,
        // and 0.5 gives 2182. At 48 kHz the full setting gives 4752, and at 384 kHz it gives
        // 38016.
        preDelay_ = static_cast<size_t>(s.preDelay * rate_ * 0.099f);
        // Density picks three to five all-pass stages: 0 to 0.49 gives 3, 0.5 to 0.99 gives 4, and
        // exactly 1 gives 5, matching the displays "1", "2" and "3".
        stages_ = 3 + static_cast<int>(2.0f * s.density);
    }

    // Zeroes one stage on both channels, modelling a stage whose content was lost while unused.
    void clearAllpassStage(int stage)
    {
        for (Line& line : allpass_[stage])
            std::fill(line.data.begin(), line.data.end(), 0.0f);
    }

    void run(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
             std::vector<float>& outR)
    {
        outL.resize(inL.size());
        outR.resize(inR.size());
        // Default wet 0.5 gives 1.5; wet 1/3 gives 1, which the curve test uses to read the curve
        // output directly.
        const float wetGain = 3.0f * s_.wet;
        // Width 1 gives wet1 = 1 and wet2 = 0 (no cross-feed). Width 0 gives 0.5 and 0.5 (both
        // channels identical). Width 0.5 gives 0.75 and 0.25.
        const float wet1 = (s_.width + 1.0f) * 0.5f;
        const float wet2 = (1.0f - s_.width) * 0.5f;
        for (size_t n = 0; n < inL.size(); ++n) {
            const float in[2] = {inL[n], inR[n]};
            float sum[2] = {0.0f, 0.0f};
            for (int ch = 0; ch < 2; ++ch) {
                // The history keeps every input sample so any pre-delay can be read back. Until
                // more than preDelay_ samples have arrived, the delayed input is 0; with preDelay_
                // 0 it is the current sample.
                history_[ch].push_back(in[ch]);
                const size_t size = history_[ch].size();
                const float delayed = size > preDelay_ ? history_[ch][size - 1 - preDelay_] : 0.0f;
                for (auto& pair : comb_) {
                    Line& line = pair[ch];
                    // Each comb reads before it writes, so y is the value written one line length
                    // earlier. The one-pole state filters only the feedback, while the sum takes y
                    // itself. Because state and all buffers start at zero, the first echo of an
                    // impulse x is exactly 0.01 x whatever the damping.
                    const float y = line.read();
                    line.state = line.state * damp_ + y * (1.0f - damp_);
                    line.write(delayed * 0.01f + line.state * roomSize_);
                    sum[ch] += y;
                }
                // The thresholds are compared as floats, so 0.3333332 stays linear while 0.3333333
                // already takes curve B.
                if (s_.type >= 0.6666666f)
                    sum[ch] = static_cast<float>(curveC(sum[ch]));
                else if (s_.type >= 0.3333333f)
                    sum[ch] = static_cast<float>(curveB(sum[ch]));
            }
            // Both wet signals are built from the shaped sums before either channel's all-passes
            // run.
            float wet[2] = {(sum[0] * wet1 + sum[1] * wet2) * wetGain, (sum[1] * wet1 + sum[0] * wet2) * wetGain};
            float out[2];
            for (int ch = 0; ch < 2; ++ch) {
                // Only the first stages_ stages run; the others are neither read nor written, so
                // they keep their content until density brings them back. Each stage outputs b -
                // wet, and while its buffer is still empty b is 0, so a first arrival leaves
                // inverted. Five stages flip an echo's sign five times, which negates it.
                for (int a = 0; a < stages_; ++a) {
                    Line& line = allpass_[a][ch];
                    const float b = line.read();
                    line.write(wet[ch] + b * 0.5f);
                    wet[ch] = b - wet[ch];
                }
                // One-pole lowpass. With tone_ still 0 at a first echo, the output is toneCoef_
                // times the input, the factor the pre-delay test expects.
                tone_[ch] = (1.0f - toneCoef_) * tone_[ch] + toneCoef_ * wet[ch];
                // Dry gain is 2 x dry x 0.4: dry 1 gives 0.8, so an input of 10 appears as 8 at
                // once.
                out[ch] = in[ch] * (2.0f * s_.dry) * 0.4f + tone_[ch];
            }
            outL[n] = out[0];
            outR[n] = out[1];
        }
    }

private:
    // Circular delay line: position marks the oldest sample, which read returns and write then
    // overwrites before advancing with wrap-around. state serves only as a comb's damping memory.
    struct Line {
        std::vector<float> data;
        size_t position = 0;
        float state = 0.0f;
        float read() const { return data[position]; }
        void write(float value)
        {
            data[position] = value;
            position = (position + 1) % data.size();
        }
    };

    float rate_;
    Settings s_;
    float roomSize_ = 0, damp_ = 0, toneCoef_ = 0;
    size_t preDelay_ = 0;
    // Overwritten by apply in the constructor.
    int stages_ = 5;
    Line comb_[4][2];
    Line allpass_[5][2];
    // Grows by one sample per channel per frame and is never trimmed.
    std::vector<float> history_[2];
    float tone_[2] = {0.0f, 0.0f};
};

// The tolerance is 2e-5 of the reference peak, but never less than 2e-5 absolute, so loud
// references allow proportionally more float error. A silent reference fails outright, so two
// silent outputs cannot pass as a match. The ASSERTs return from this helper only, not from the
// calling test.
void expectMatches(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    float peak = 0.0f;
    for (float v : expected)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0f) << what << ": reference is silent";
    const float tolerance = 2e-5f * std::max(peak, 1.0f);
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at frame " << i;
    }
}

// Scans both channels and stops at the first NaN or infinity.
bool allFinite(const testhost::Stereo& out)
{
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
        for (float v : *channel) {
            if (!std::isfinite(v))
                return false;
        }
    }
    return true;
}

// Both channels bit for bit.
void expectSameOutput(const testhost::Stereo& actual, const testhost::Stereo& expected)
{
    // Sizes are asserted before comparing so memcmp never reads past either buffer. A bytewise
    // compare also tells 0.0 from -0.0, where float equality would not.
    ASSERT_EQ(actual.left.size(), expected.left.size());
    ASSERT_EQ(actual.right.size(), expected.right.size());
    EXPECT_EQ(std::memcmp(actual.left.data(), expected.left.data(), actual.left.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(actual.right.data(), expected.right.data(), actual.right.size() * sizeof(float)), 0);
}

// Runs plug-in and reference over the same stereo input and compares both channels.
void runBoth(Plugin& p, ReferenceReverb& ref, const std::vector<float>& inL, const std::vector<float>& inR,
             const std::string& what)
{
    std::vector<float> outL, outR, refL, refR;
    p.run(inL, inR, outL, outR, 333);
    ref.run(inL, inR, refL, refR);
    expectMatches(outL, refL, what + " left");
    expectMatches(outR, refR, what + " right");
}

// Checks what a host reads at load: identity code, counts, flags, strings, version and category.
TEST(Chambrel, Identity)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.effect->uniqueID, fourCharCode("ke14"));
    EXPECT_EQ(p.effect->numPrograms, 10);
    EXPECT_EQ(p.effect->numParams, 9);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    // Of the four flags masked, exactly mono and replacing must be set: no synth flag and no
    // chunk-based programs.
    EXPECT_EQ(p.effect->flags & (effFlagsCanMono | effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks),
              effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(p.effectName(), "Chambrel");
    EXPECT_EQ(p.productString(), "Chambrel");
    EXPECT_EQ(p.vendorString(), "kestrune");
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), kPlugCategEffect);
    char query[] = "receiveVstTimeInfo";
    // The plug-in answers 0 to the time-info query and reports no tail.
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, query), 0);
    EXPECT_EQ(p.dispatch(effGetTailSize), 0);
}

TEST(Chambrel, DefaultTexts)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    struct Row {
        const char* name;
        const char* label;
        std::string display;
        float value;
    };
    // One row per parameter in index order: name, unit label, default display and default value.
    const Row rows[] = {
        {"Density", "", "3", 1.0f},
        {"Reverb Type", "", "Type A", 0.0f},
        {"PreDelay", "ms", numberText(50), 0.5f},
        {"Time", "%", numberText(69), 0.7f},  // the stored float lies just below 0.7
        {"Width", "%", numberText(100), 1.0f},
        {"Hi Damp", "%", numberText(50), 0.5f},
        {"Tone", "%", numberText(75), 0.75f},
        {"Wet", "%", numberText(50), 0.5f},
        {"Dry", "%", numberText(0), 0.0f},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(p.paramName(i), rows[i].name);
        EXPECT_EQ(p.paramLabel(i), rows[i].label);
        EXPECT_EQ(p.paramDisplay(i), rows[i].display);
        EXPECT_FLOAT_EQ(p.getParameter(i), rows[i].value);
    }
    // Unknown indices leave the host's text alone and read 0.
    const std::vector<char> untouched(256, '#');
    // Setting these indices must not change any of the nine real parameters, as the loop after it
    // checks.
    for (int index : {-1, 9, 50}) {
        EXPECT_EQ(p.rawText(effGetParamName, index), untouched);
        EXPECT_EQ(p.rawText(effGetParamLabel, index), untouched);
        EXPECT_EQ(p.rawText(effGetParamDisplay, index), untouched);
        EXPECT_EQ(p.getParameter(index), 0.0f);
        p.setParameter(index, 0.3f);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(p.getParameter(i), rows[i].value) << rows[i].name;
    EXPECT_EQ(p.programName(), "Default");
}

TEST(Chambrel, SwitchThresholdsAndReadBack)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    struct Row {
        int index;
        float value;
        std::string display;
        float readBack;
    };
    // Density and Type switch at fixed thresholds; the rows bracket each switch with the float
    // just below it.
    const Row rows[] = {
        {kDensity, 0.0f, "1", 0.0f},
        {kDensity, 0.49f, "1", 0.49f},
        {kDensity, 0.5f, "2", 0.5f},
        {kDensity, 0.99f, "2", 0.99f},
        {kDensity, 1.0f, "3", 1.0f},
        {kType, 0.3333332f, "Type A", 0.3333332f},
        {kType, 0.3333333f, "Type B", 0.3333333f},
        {kType, 0.6666665f, "Type B", 0.6666665f},
        {kType, 0.6666666f, "Type C", 0.6666666f},
        {kType, 1.0f, "Type C", 1.0f},
        {kPreDelay, 1.0f, numberText(100), 1.0f},
        {kTime, 0.29f, numberText(28), 0.29f},  // 0.29f lies below 0.29
        // Wet and Dry read back through their gains.
        {kWet, 0.3f, numberText(30), 3.0f * 0.3f * 0.33333334f},
        {kDry, 0.7f, numberText(69), 2.0f * 0.7f * 0.5f},  // reads back as 0.7f, just below 0.7
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index << " value " << row.value);
        p.setParameter(row.index, row.value);
        EXPECT_EQ(p.paramDisplay(row.index), row.display);
        // Exact comparison, not FLOAT_EQ: the read-back must be the very float written in the row.
        EXPECT_EQ(p.getParameter(row.index), row.readBack);
    }
}

TEST(Chambrel, ProgramsRememberValuesAndShareOneName)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    // These edits land in program 0, the program selected at load.
    p.setParameter(kTime, 0.3f);
    p.setParameter(kDensity, 0.0f);
    // Program 3 starts from the defaults (Time 0.7, Density "3"), so each program holds its own
    // values.
    p.setProgram(3);
    EXPECT_EQ(p.dispatch(effGetProgram), 3);
    EXPECT_FLOAT_EQ(p.getParameter(kTime), 0.7f);
    EXPECT_EQ(p.paramDisplay(kDensity), "3");
    p.setParameter(kWidth, 0.2f);
    // Returning to program 0 restores its edited Time and Density. Its Width stays at the default
    // because the 0.2 went to program 3.
    p.setProgram(0);
    EXPECT_FLOAT_EQ(p.getParameter(kTime), 0.3f);
    EXPECT_EQ(p.paramDisplay(kDensity), "1");
    EXPECT_FLOAT_EQ(p.getParameter(kWidth), 1.0f);
    p.setProgram(3);
    EXPECT_FLOAT_EQ(p.getParameter(kWidth), 0.2f);
    for (int program : {1, 2, 4, 9}) {
        p.setProgram(program);
        EXPECT_FLOAT_EQ(p.getParameter(kTime), 0.7f);
        EXPECT_FLOAT_EQ(p.getParameter(kWidth), 1.0f);
    }
    // The loop left program 9 selected, and that is what is still read back.
    p.setProgram(10);  // out of range: ignored
    EXPECT_EQ(p.dispatch(effGetProgram), 9);

    // One name for the effect, whatever the program; the records keep "Default".
    char name[] = "Small Hall with a very long name";
    // The name is set while program 9 is current, yet program 5 shows it too: one name is shared,
    // not one per program.
    p.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(p.programName(), "Small Hall with a very ");  // cut to 23 characters
    p.setProgram(5);
    EXPECT_EQ(p.programName(), "Small Hall with a very ");
    // The indexed query answers for 0..9 only and returns nullopt outside that range.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.programNameIndexed(i), std::optional<std::string>("Default"));
    EXPECT_EQ(p.programNameIndexed(10), std::nullopt);
    EXPECT_EQ(p.programNameIndexed(-1), std::nullopt);
}

// All 36 delay lengths at once: the impulse response of both channels, cross-fed
// by a half width, matches the reference built from the literal lengths.
TEST(Chambrel, DelayLengthsFollowTheSampleRate)
{
    struct Row {
        float rate;
        const Lengths* lengths;
    };
    const Row rows[] = {{44100.0f, &kLengths44k},
                        {48000.0f, &kLengths48k},
                        {96000.0f, &kLengths96k},
                        {384000.0f, &kLengthsStorage}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        Settings s;
        s.preDelay = 0.0f;
        s.width = 1.0f;
        s.tone = 1.0f;
        // Three times the longest right comb, enough frames for every line's first echo to arrive.
        const size_t frames = static_cast<size_t>(row.lengths->comb[0][1]) * 3;
        const std::vector<float> silence(frames, 0.0f);
        for (int channel = 0; channel < 2; ++channel) {
            Plugin p("chambrel");
            ASSERT_TRUE(p.loaded());
            p.setSampleRate(row.rate);
            p.resume();
            s.applyTo(p);
            // The first echo of the channel's shortest comb comes first; width 1 feeds nothing across.
            std::vector<float> outL, outR;
            p.run(channel == 0 ? impulse(frames, 1.0f) : silence, channel == 0 ? silence : impulse(frames, 1.0f),
                  outL, outR);
            // With dry 0 and no pre-delay, the first nonzero sample comes from the channel's
            // shortest comb. Left and right lengths differ (1014 and 1036 at 44.1 kHz), so this
            // checks each channel's own length.
            EXPECT_EQ(firstNonZero(channel == 0 ? outL : outR), static_cast<size_t>(row.lengths->comb[3][channel]));
            EXPECT_EQ(firstNonZero(channel == 0 ? outR : outL), frames);
        }

        Plugin p("chambrel");
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(row.rate);
        p.resume();
        // Width 0.5 mixes a quarter of each sum into the other channel, so every line affects both
        // outputs.
        s.width = 0.5f;
        s.applyTo(p);
        ReferenceReverb ref(row.rate, *row.lengths, s);
        // Different heights per channel and a second right impulse at frame 100 keep the channels'
        // echo patterns distinct, so a swapped or misplaced line changes the result.
        std::vector<float> inL = impulse(frames, 1.0f), inR = impulse(frames, -0.5f);
        inR[100] = 0.7f;
        runBoth(p, ref, inL, inR, "impulse response");
    }
}

TEST(Chambrel, PreDelayTimingAndToneAtTheFirstEcho)
{
    struct Row {
        float rate;
        float preDelay;
        float tone;
        size_t firstEcho;  // pre-delay plus the shortest left comb
        float toneCoef;
    };
    // firstEcho is the truncated pre-delay plus comb[3][0], e.g. 4365 + 1014 at full pre-delay and
    // 44.1 kHz. toneCoef is 0.8 x tone + 0.2, scaled by 44100 / rate above 44.1 kHz.
    const Row rows[] = {
        {44100.0f, 0.0f, 1.0f, 1014, 1.0f},
        {44100.0f, 1.0f, 1.0f, 4365 + 1014, 1.0f},
        {44100.0f, 0.5f, 0.5f, 2182 + 1014, 0.6f},
        {48000.0f, 1.0f, 1.0f, 4752 + 1103, 0.91875f},
        {96000.0f, 0.0f, 1.0f, 2207, 0.459375f},
        {384000.0f, 1.0f, 1.0f, 38016 + 5070, 0.11484375f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, pre-delay " << row.preDelay);
        Plugin p("chambrel");
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(row.rate);
        p.resume();
        p.setParameter(kPreDelay, row.preDelay);
        p.setParameter(kTone, row.tone);
        // Dry 1 makes the input audible at frame 0; the test then zeroes that sample so only the
        // echo remains.
        p.setParameter(kDry, 1.0f);
        const size_t frames = row.firstEcho + 64;
        std::vector<float> inL = impulse(frames, 10.0f), outL, outR;
        p.run(inL, std::vector<float>(frames, 0.0f), outL, outR);
        // The dry path is immediate: 2 x 0.4 of the input.
        EXPECT_FLOAT_EQ(outL[0], 8.0f);
        outL[0] = 0.0f;
        // The input is silent after frame 0, so nothing sounds between the dry sample and the
        // echo.
        EXPECT_EQ(firstNonZero(outL), row.firstEcho);
        // Comb gain 0.01, wet gain 1.5, five all-passes invert once each.
        EXPECT_NEAR(outL[row.firstEcho], -10.0f * 0.01f * 1.5f * row.toneCoef, 1e-6f);
        // Default width 1 keeps the right channel silent for the whole run.
        EXPECT_EQ(firstNonZero(outR), frames);
    }
}

TEST(Chambrel, TypeCurvesOnTheFirstCombEcho)
{
    // The first echo of the shortest comb alone reaches the curve: sum = 0.01 x.
    struct Row {
        float type;
        float input;
        double expected;
    };
    // Inputs are chosen so that 0.01 x input lands inside the curve (0.5) or past its knee (2.0),
    // with both signs.
    const Row rows[] = {
        {0.0f, 50.0f, 0.5},
        {0.3333332f, 200.0f, 2.0},
        {0.3333333f, 50.0f, 0.5602},
        {0.5f, -50.0f, -0.5602},
        {0.5f, 200.0f, 1.98},
        {0.6666666f, 50.0f, 0.6454},
        {1.0f, -50.0f, -0.6454},
        {1.0f, 200.0f, 1.97802},
        {1.0f, 5.0f, curveC(0.05)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " input " << row.input);
        Plugin p("chambrel");
        ASSERT_TRUE(p.loaded());
        p.setParameter(kPreDelay, 0.0f);
        p.setParameter(kTone, 1.0f);
        // Wet 1/3 gives a wet gain of 1, and tone 1 gives a tone coefficient of 1. The first echo
        // therefore carries only the curve output, negated by the five all-passes.
        p.setParameter(kWet, 1.0f / 3.0f);
        p.setParameter(kType, row.type);
        std::vector<float> outL, outR;
        p.run(impulse(1100, row.input), std::vector<float>(1100, 0.0f), outL, outR);
        // The shortest left comb at 44.1 kHz with no pre-delay.
        EXPECT_EQ(firstNonZero(outL), 1014u);
        const double sum = 0.01 * row.input;
        const double exact = row.type >= 0.6666666f ? curveC(sum) : row.type >= 0.3333333f ? curveB(sum) : sum;
        // Ties the table's rounded numbers to curveB and curveC, so a change to either reference
        // curve is caught here.
        EXPECT_NEAR(exact, row.expected, 1e-4);
        // Relative tolerance with a small absolute floor.
        EXPECT_NEAR(-outL[1014], exact, 2e-6 * std::fabs(exact) + 1e-7);
    }
}

TEST(Chambrel, ParameterSetsMatchTheReference)
{
    // Case 0 keeps all defaults. Each other case changes a few fields, and together the cases
    // touch every parameter and both sides of the density and type switches.
    std::vector<Settings> cases(8);
    cases[1].type = 0.5f;
    cases[1].width = 0.0f;
    cases[2].type = 0.9f;
    cases[2].density = 0.49f;
    cases[2].width = 0.3f;
    cases[3].density = 0.5f;
    cases[3].hiDamp = 0.0f;
    cases[3].time = 1.0f;
    cases[4].tone = 0.2f;
    cases[4].dry = 0.6f;
    cases[4].preDelay = 0.13f;
    cases[5].hiDamp = 1.0f;
    cases[5].time = 0.0f;
    cases[5].wet = 1.0f;
    cases[6].type = 0.4f;
    cases[6].density = 0.99f;
    cases[6].width = 0.75f;
    cases[6].wet = 0.8f;
    cases[7].density = 0.0f;
    cases[7].preDelay = 1.0f;
    // Separate seeds give the channels unrelated signals so cross-mix errors show; every case gets
    // the same input.
    const std::vector<float> inL = noise(12000, 20.0f, 1), inR = noise(12000, 20.0f, 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        Plugin p("chambrel");
        ASSERT_TRUE(p.loaded());
        // Each case uses a fresh plug-in at the default 44.1 kHz rate.
        p.resume();
        cases[i].applyTo(p);
        ReferenceReverb ref(44100.0f, kLengths44k, cases[i]);
        runBoth(p, ref, inL, inR, "case " + std::to_string(i));
    }
}

TEST(Chambrel, UnusedAllpassStagesResumeWithTheirContent)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    p.resume();
    Settings s;
    s.preDelay = 0.0f;
    s.applyTo(p);
    ReferenceReverb ref(44100.0f, kLengths44k, s);
    // cleared tracks ref exactly until its stages are cleared below. It then gives the output the
    // plug-in would produce had it reset the unused stages.
    ReferenceReverb cleared(44100.0f, kLengths44k, s);  // as if stages 4 and 5 had been cleared
    const std::vector<float> a = noise(3000, 5.0f, 3), b = noise(3000, 5.0f, 4), silence(2000, 0.0f);
    std::vector<float> ignoredL, ignoredR;
    runBoth(p, ref, a, b, "five stages");
    // The same input goes through cleared so its state stays identical to ref.
    cleared.run(a, b, ignoredL, ignoredR);

    // Both models drop to three stages, as the plug-in does next.
    for (auto* r : {&ref, &cleared}) {
        s.density = 0.0f;
        r->apply(s);
    }
    p.setParameter(kDensity, 0.0f);
    // The inputs are swapped so the three-stage phase writes new content, while stages 4 and 5
    // keep the five-stage content.
    runBoth(p, ref, b, a, "three stages");
    cleared.run(b, a, ignoredL, ignoredR);

    s.density = 1.0f;
    ref.apply(s);
    cleared.apply(s);
    cleared.clearAllpassStage(3);
    cleared.clearAllpassStage(4);
    p.setParameter(kDensity, 1.0f);
    std::vector<float> outL, outR, clearedL, clearedR;
    // Silence isolates what the delay lines still hold.
    p.run(silence, silence, outL, outR);
    cleared.run(silence, silence, clearedL, clearedR);
    EXPECT_GT(testhost::maxAbsDiff(outL, clearedL), 1e-3f);  // the old content is heard again
    std::vector<float> refL, refR;
    // The plug-in must match ref, the model that kept the unused stages' content.
    ref.run(silence, silence, refL, refR);
    expectMatches(outL, refL, "stages resumed, left");
    expectMatches(outR, refR, "stages resumed, right");
}

TEST(Chambrel, SuspendOrResumeStartsFromSilence)
{
    // Whatever played before, the reverb then sounds exactly as a fresh one:
    // silence gives zeros and a new signal the fresh reverb's output.
    Settings s;
    s.dry = 0.25f;
    s.type = 0.5f;
    // One second of silence at 44.1 kHz.
    const std::vector<float> silence(44100, 0.0f);
    const testhost::Stereo after{noise(8000, 0.5f, 15), noise(8000, 0.5f, 16)};
    Plugin fresh("chambrel");
    ASSERT_TRUE(fresh.loaded());
    // fresh is never resumed; its output on after is the reference for a reverb with no history.
    s.applyTo(fresh);
    const testhost::Stereo expected = testhost::render(fresh, after.left, after.right);

    const struct {
        const char* name;
        bool suspend, resume;
    } cases[] = {{"suspend", true, false}, {"resume", false, true}, {"suspend and resume", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin p("chambrel");
        ASSERT_TRUE(p.loaded());
        s.applyTo(p);
        p.resume();
        // A second of full-scale noise fills every line; the output is discarded.
        testhost::render(p, noise(44100, 1.0f, 13), noise(44100, 1.0f, 14));
        if (c.suspend)
            p.suspend();
        if (c.resume)
            p.resume();
        const testhost::Stereo quiet = testhost::render(p, silence, silence);
        // Exactly zero, not merely quiet: any leftover state would leak into the silence.
        EXPECT_EQ(testhost::peakOf(quiet.left), 0.0f);
        EXPECT_EQ(testhost::peakOf(quiet.right), 0.0f);
        // Bit-exact: after the reset, the same input must reproduce the fresh plug-in's output to
        // the last bit.
        expectSameOutput(testhost::render(p, after.left, after.right), expected);
    }
}

TEST(Chambrel, NonFiniteInputCountsAsSilence)
{
    // The dry path and the reverb both take such a sample as 0, so the output
    // is that of the same signal with a 0 there.
    Settings s;
    s.dry = 0.5f;
    s.preDelay = 0.0f;
    // Each case spoils one sample in one channel of this clean signal.
    const testhost::Stereo clean{noise(6000, 0.5f, 21), noise(6000, 0.5f, 22)};
    const struct {
        float value;
        size_t frame;
        bool left;
    } cases[] = {{NAN, 100, true}, {INFINITY, 2000, false}, {-INFINITY, 513, true}, {-NAN, 4000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.frame);
        // zeroed puts 0 where spoiled puts the non-finite value; everything else is equal.
        testhost::Stereo zeroed = clean, spoiled = clean;
        (c.left ? zeroed.left : zeroed.right)[c.frame] = 0.0f;
        (c.left ? spoiled.left : spoiled.right)[c.frame] = c.value;
        Plugin p("chambrel"), q("chambrel");
        ASSERT_TRUE(p.loaded() && q.loaded());
        s.applyTo(p);
        s.applyTo(q);
        // Two fresh plug-ins with the same settings are compared bit for bit, so the bad sample
        // must leave no trace in either the dry or the wet path.
        expectSameOutput(testhost::render(p, spoiled.left, spoiled.right),
                         testhost::render(q, zeroed.left, zeroed.right));
    }
}

TEST(Chambrel, ValuesBeyondTheRangeActAsItsEnds)
{
    // A value beyond 0..1 acts as the nearest end, a NaN leaves the value as
    // it was. Time 1.2 would otherwise feed the combs back above unity.
    const struct {
        int index;
        float before, sent, takenAs;
    } cases[] = {
        {kTime, 0.7f, 1.2f, 1.0f},           {kTime, 0.3f, NAN, 0.3f},
        {kTime, 0.7f, -INFINITY, 0.0f},      {kHiDamp, 0.5f, -0.5f, 0.0f},
        {kHiDamp, 0.5f, 3.0f, 1.0f},         {kWet, 0.5f, 1e30f, 1.0f},
        {kWet, 0.2f, NAN, 0.2f},             {kDry, 0.0f, INFINITY, 1.0f},
        {kTone, 0.75f, -1.0f, 0.0f},         {kTone, 0.75f, NAN, 0.75f},
        {kWidth, 1.0f, 2.0f, 1.0f},          {kPreDelay, 0.5f, 7.0f, 1.0f},
        {kDensity, 0.3f, 1.5f, 1.0f},        {kDensity, 0.3f, NAN, 0.3f},
        {kType, 0.5f, -2.0f, 0.0f},          {kType, 0.5f, NAN, 0.5f},
    };
    // Shared input; each case appends a second of silence so the tail is heard too.
    const testhost::Stereo in{noise(66150, 0.5f, 31), noise(66150, 0.5f, 32)};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " sent " << c.sent);
        Plugin p("chambrel"), q("chambrel");
        ASSERT_TRUE(p.loaded() && q.loaded());
        // before is set first so the NaN cases show the earlier value is kept rather than some
        // default.
        p.setParameter(c.index, c.before);
        p.setParameter(c.index, c.sent);
        // q receives the end value directly; p must then agree with it in read-back, display and
        // audio.
        q.setParameter(c.index, c.takenAs);
        EXPECT_EQ(p.getParameter(c.index), q.getParameter(c.index));
        EXPECT_EQ(p.paramDisplay(c.index), q.paramDisplay(c.index));
        // Half a second of noise, then a second of tail.
        std::vector<float> left = in.left, right = in.right;
        left.resize(left.size() + 44100, 0.0f);
        right.resize(right.size() + 44100, 0.0f);
        const testhost::Stereo out = testhost::render(p, left, right);
        expectSameOutput(out, testhost::render(q, left, right));
        // With Time held at 1 the feedback is 0.98, and the tail must stay finite through the
        // appended silence.
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(Chambrel, ParameterMovesDuringProcessingKeepTheOutputFinite)
{
    // One thread moves every parameter the filters depend on between its
    // extremes while another processes in short blocks.
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kDry, 0.5f);
    p.resume();
    // Tells the mover to stop once processing ends.
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (uint32_t n = 0; !done.load(); ++n) {
            // Each parameter toggles between 0 and 1 on every pass. Time, Hi Damp and Wet (odd
            // indices) move in opposite phase to Width and Tone (even indices).
            for (int index : {kTime, kHiDamp, kTone, kWidth, kWet})
                p.setParameter(index, (n + static_cast<uint32_t>(index)) % 2 ? 1.0f : 0.0f);
        }
    });
    // One 32-frame noise block, reused for every call.
    const std::vector<float> inL = noise(32, 1.0f, 41), inR = noise(32, 1.0f, 42);
    std::vector<float> outL(32), outR(32);
    bool finite = true;
    // Up to 40000 blocks, stopping at the first non-finite output.
    for (int block = 0; block < 40000 && finite; ++block) {
        p.processReplacing(inL, inR, outL, outR);
        finite = allFinite({outL, outR});
    }
    // The mover is stopped and joined before the result is checked.
    done = true;
    mover.join();
    EXPECT_TRUE(finite);
}

TEST(Chambrel, ProcessAddsWhereProcessReplacingOverwrites)
{
    Plugin replacing("chambrel"), adding("chambrel");
    ASSERT_TRUE(replacing.loaded() && adding.loaded());
    Settings s;
    s.dry = 0.5f;
    s.preDelay = 0.1f;
    s.applyTo(replacing);
    s.applyTo(adding);
    for (int block = 0; block < 6; ++block) {
        const std::vector<float> inL = noise(777, 1.0f, 10 + block), inR = noise(777, 1.0f, 20 + block);
        // Prefilled with 9 so leftover contents would show if processReplacing added rather than
        // overwrote.
        std::vector<float> outL(777, 9.0f), outR(777, 9.0f);
        replacing.processReplacing(inL, inR, outL, outR);
        // A nonzero prefill, different per channel, which process must keep and add to.
        std::vector<float> sumL(777, 0.25f), sumR(777, -0.5f);
        // Both plug-ins get the same inputs block after block, so their states stay in step and
        // their outputs differ only by the prefill.
        adding.process(inL, inR, sumL, sumR);
        for (size_t i = 0; i < outL.size(); ++i) {
            ASSERT_FLOAT_EQ(sumL[i], 0.25f + outL[i]) << i;
            ASSERT_FLOAT_EQ(sumR[i], -0.5f + outR[i]) << i;
        }
    }
    // In-place processing (inputs and outputs the same buffers) reads each input first.
    Plugin inPlace("chambrel"), separate("chambrel");
    ASSERT_TRUE(inPlace.loaded() && separate.loaded());
    s.applyTo(inPlace);
    s.applyTo(separate);
    std::vector<float> left = noise(3000, 1.0f, 7), right = noise(3000, 1.0f, 8), outL, outR;
    separate.processReplacing(left, right, outL, outR);
    // One array serves as both inputs and outputs.
    float* io[2] = {left.data(), right.data()};
    // Called directly through the effect so the plug-in really receives aliased buffers.
    inPlace.effect->processReplacing(inPlace.effect, io, io, 3000);
    // left and right now hold the outputs and must equal the separately processed result.
    EXPECT_EQ(left, outL);
    EXPECT_EQ(right, outR);
}

TEST(Chambrel, RateChangeRebuildsThePreDelay)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    // Full pre-delay: 4752 frames at 48 kHz, 4365 at 44.1 kHz.
    p.setParameter(kPreDelay, 1.0f);
    p.setParameter(kDry, 0.0f);
    p.setSampleRate(48000.0f);
    p.resume();
    // Leaves the write position beyond the 4410 frames the buffers will have.
    const std::vector<float> silence(4700, 0.0f);
    std::vector<float> outL, outR;
    p.run(silence, silence, outL, outR);
    p.suspend();
    p.setSampleRate(44100.0f);
    p.resume();
    // The setting survives the rate change; only its length in frames changes.
    EXPECT_EQ(p.paramDisplay(kPreDelay), numberText(100));
    const size_t frames = 6000;
    p.run(impulse(frames, 1.0f), impulse(frames, 1.0f), outL, outR);
    // 4365 plus each channel's shortest comb at 44.1 kHz (1014 left, 1036 right). An echo here
    // shows the pre-delay was rebuilt for the new rate.
    EXPECT_EQ(firstNonZero(outL), 4365u + 1014u);
    EXPECT_EQ(firstNonZero(outR), 4365u + 1036u);
}

TEST(Chambrel, DenormalInputCountsAsSilence)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kPreDelay, 0.0f);
    p.setParameter(kDry, 1.0f);
    std::vector<float> outL, outR;
    // 1e-39 is below the smallest normal float, so every input is subnormal. With dry 1, the dry
    // path alone would give 0.8 x such a value, so an all-zero output means both paths take it as
    // 0.
    p.run(noise(4000, 1e-39f, 11), noise(4000, 1e-39f, 12), outL, outR);
    EXPECT_EQ(outL, std::vector<float>(4000, 0.0f));
    EXPECT_EQ(outR, std::vector<float>(4000, 0.0f));
}

TEST(Chambrel, KeepsWorkingAtUnusualRates)
{
    Plugin p("chambrel");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kPreDelay, 0.0f);
    // Rates a host cannot mean are ignored; the reverb stays at 44.1 kHz.
    for (float rate : {0.0f, -48000.0f, NAN, INFINITY})
        p.setSampleRate(rate);
    p.resume();
    std::vector<float> outL, outR;
    p.run(impulse(1100, 1.0f), std::vector<float>(1100, 0.0f), outL, outR);
    // 1014 is the shortest left comb at 44.1 kHz, so the rate stayed there.
    EXPECT_EQ(firstNonZero(outL), 1014u);

    // Far above the storage's rate, and far below: every line still fits, the output stays finite.
    for (float rate : {768000.0f, 8000.0f, 100.0f, 1.0f}) {
        SCOPED_TRACE(rate);
        // Each rate is set on the same plug-in and followed by resume.
        p.setSampleRate(rate);
        p.setParameter(kPreDelay, 0.3f);
        p.resume();
        p.run(noise(40000, 1.0f, 9), noise(40000, 1.0f, 10), outL, outR);
        for (size_t i = 0; i < outL.size(); ++i) {
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
        }
        // Some output must be nonzero, so silence alone cannot satisfy the finiteness check.
        EXPECT_GT(testhost::maxAbsDiff(outL, std::vector<float>(outL.size(), 0.0f)), 0.0f);
    }
}

}  // namespace
