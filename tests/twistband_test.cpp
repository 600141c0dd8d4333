// twistband through its entry point: parameter texts, switches and the sound
// of the band rotation against a reference filter worked out in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "band_splitter.h"
#include "numbers.h"
#include "plugin_host.h"
#include "reference_biquad.h"
#include "twin_inputs.h"

namespace {

enum Param { kFreq, kBandWidth, kPhase, kDry, kDryPhase, kWet, kWetPhase, kMaster };

std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    uint32_t state = seed;
    for (float& s : out) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;  // -1..1
    }
    return out;
}

std::vector<float> sine(size_t frames, double hz, double rate, double amplitude = 0.5)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return out;
}

// The band's high-pass as written down: square-law frequency, width in octaves.
struct ReferenceBand : ReferenceBiquad {
    ReferenceBand(double freqValue, double widthValue, double rate)
    {
        const double hz = 50.0 + freqValue * freqValue * (rate - 200.0) / 2.0;
        const double w = 2.0 * kPi * hz / rate;
        const double octaves = 0.5 + 1.5 * widthValue;
        const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * octaves * w / std::sin(w));
        const double a0 = 1.0 + alpha;
        b0 = (1.0 + std::cos(w)) / 2.0 / a0;
        b1 = -(1.0 + std::cos(w)) / a0;
        b2 = b0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
};

struct Settings {
    float freq, width, phase, dry, dryPhase, wet, wetPhase, master;
};

void apply(testhost::Plugin& p, const Settings& s)
{
    const float values[] = {s.freq, s.width, s.phase, s.dry, s.dryPhase, s.wet, s.wetPhase, s.master};
    for (int i = 0; i < 8; ++i)
        p.setParameter(i, values[i]);
}

// Expected output of one channel: the band turned when Phase is 1, wet and dry
// with their signs and gains, then the master gain.
std::vector<double> expected(const std::vector<float>& in, const Settings& s, double rate)
{
    ReferenceBand band(s.freq, s.width, rate);
    const double turn = s.phase >= 1.0f ? -1.0 : 1.0;
    const double drySign = s.dryPhase >= 1.0f ? -1.0 : 1.0;
    const double wetSign = s.wetPhase >= 1.0f ? -1.0 : 1.0;
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        const double h = band(x);
        const double wet = wetSign * ((x - h) + turn * h);
        out[i] = s.master * (s.dry * drySign * x + s.wet * wet);
    }
    return out;
}

double maxError(const std::vector<float>& got, const std::vector<double>& want)
{
    double worst = got.size() == want.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

constexpr float kDefaultWidth = 0.333333f;

}  // namespace

TEST(Twistband, TextsAtLoad)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    struct Row {
        const char* name;
        const char* label;
        const char* display;
        float value;
    };
    const Row rows[] = {
        {"Freq", "Hz", "5537.500", 0.5f},           {"Band Width", "oct", "1.00", 0.333333f},
        {"Phase", "degree", "      0", 0.0f},        {"Dry", "%", "     50", 0.5f},
        {"Dry Phase", "degree", "      0", 0.0f},    {"Wet", "%", "     50", 0.5f},
        {"Wet Phase", "degree", "      0", 0.0f},    {"Master Out", "dB", "-3.00000", 0.70794576f},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.paramName(i), rows[i].name);
        EXPECT_EQ(p.paramLabel(i), rows[i].label);
        EXPECT_EQ(p.paramDisplay(i), rows[i].display);
        EXPECT_EQ(p.getParameter(i), rows[i].value);
    }
}

TEST(Twistband, DisplayFollowsValues)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    struct Row {
        int index;
        float value;
        const char* display;
    };
    const Row rows[] = {
        {kFreq, 0.0f, "50.00000"},      // 50 Hz
        {kFreq, 1.0f, "22000.00"},      // 50 + 43900 / 2
        {kBandWidth, 0.0f, "0.50"},     {kBandWidth, 1.0f, "2.00"},
        {kDry, 0.567f, "     56"},      // 56.7 truncated
        {kDry, 1.0f, "    100"},        {kWet, 0.015f, "      1"},
        {kMaster, 0.0f, "-oo"},         {kMaster, 1.0f, "0.000000"},
        {kMaster, 0.9f, "-0.91515"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.display);
        p.setParameter(r.index, r.value);
        EXPECT_EQ(p.paramDisplay(r.index), r.display);
    }
}

TEST(Twistband, SwitchesTakeOnlyWholeValues)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    struct Row {
        float value;
        float flag;  // what the switch reports afterwards, starting from 0
        const char* display;
    };
    const Row rows[] = {
        {0.99f, 0.0f, "      0"}, {1.0f, 1.0f, "    180"}, {2.0f, 1.0f, "    180"},  // 2 leaves it as it was
        {1.5f, 1.0f, "    180"},  {0.5f, 0.0f, "      0"}, {-3.0f, 0.0f, "      0"},
        {1.0f, 1.0f, "    180"},  {1e30f, 1.0f, "    180"}, {NAN, 1.0f, "    180"},  // odd values change nothing
        {-0.99f, 0.0f, "      0"},
    };
    for (int index : {kPhase, kDryPhase, kWetPhase}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "param " << index << " value " << r.value);
            p.setParameter(index, r.value);
            EXPECT_EQ(p.getParameter(index), r.flag);
            EXPECT_EQ(p.paramDisplay(index), r.display);
        }
    }
}

TEST(Twistband, UnturnedBandGivesInputBack)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    apply(p, {0.5f, kDefaultWidth, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    std::vector<float> inL = noise(4096, 1), inR = sine(4096, 9000.0, 44100.0);
    const float tiny = 1e-40f;  // denormal inputs come out as +0
    inL[100] = tiny;
    inR[200] = -tiny;
    std::vector<float> outL, outR;
    p.run(inL, inR, outL, outR, 100);
    inL[100] = 0.0f;
    inR[200] = 0.0f;
    EXPECT_EQ(std::memcmp(outL.data(), inL.data(), inL.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), inR.data(), inR.size() * sizeof(float)), 0);
    EXPECT_EQ(std::signbit(outR[200]), false);
}

TEST(Twistband, MixMatchesReference)
{
    const Settings cases[] = {
        {0.5f, kDefaultWidth, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},       // band turned
        {0.2f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},                // narrow, low
        {0.8f, 1.0f, 1.0f, 0.3f, 1.0f, 0.6f, 1.0f, 0.5f},                // every sign and gain
        {0.05f, 0.7f, 0.0f, 0.25f, 0.0f, 0.75f, 1.0f, 0.70794576f},      // band kept, wet inverted
        {0.5f, kDefaultWidth, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.70794576f},  // defaults
    };
    for (const Settings& s : cases) {
        SCOPED_TRACE(testing::Message() << "freq " << s.freq << " width " << s.width << " phase " << s.phase);
        testhost::Plugin p("twistband");
        ASSERT_TRUE(p.loaded());
        apply(p, s);
        const std::vector<float> inL = noise(8192, 7), inR = noise(8192, 99);
        std::vector<float> outL, outR;
        p.run(inL, inR, outL, outR, 256);
        EXPECT_LT(maxError(outL, expected(inL, s, 44100.0)), 2e-5);
        EXPECT_LT(maxError(outR, expected(inR, s, 44100.0)), 2e-5);
    }
}

TEST(Twistband, TurnedBandInvertsOnlyAboveFreq)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    apply(p, {0.2f, kDefaultWidth, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});  // band from 928 Hz
    const std::vector<float> low = sine(22050, 60.0, 44100.0), high = sine(22050, 15000.0, 44100.0);
    std::vector<float> outLow, outHigh;
    p.run(low, high, outLow, outHigh);
    const size_t settled = 4410;
    EXPECT_GT(correlation(outLow, low, settled), 0.999);
    EXPECT_LT(correlation(outHigh, high, settled), -0.99);
    for (size_t i = settled; i < low.size(); ++i) {
        ASSERT_NEAR(outLow[i], low[i], 0.01);
        ASSERT_NEAR(outHigh[i], -high[i], 0.05);
    }
}

TEST(Twistband, OppositeWetAndDryCancel)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    apply(p, {0.5f, kDefaultWidth, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f});
    const std::vector<float> in = noise(4096, 3);
    std::vector<float> outL, outR;
    p.run(in, in, outL, outR);
    EXPECT_EQ(testhost::maxAbsDiff(outL, std::vector<float>(in.size(), 0.0f)), 0.0f);
    EXPECT_EQ(testhost::maxAbsDiff(outR, std::vector<float>(in.size(), 0.0f)), 0.0f);
}

TEST(Twistband, MasterOutZeroIsSilent)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kMaster, 0.0f);
    EXPECT_EQ(p.paramDisplay(kMaster), "-oo");
    const std::vector<float> in = noise(2048, 5);
    std::vector<float> outL, outR;
    p.run(in, in, outL, outR);
    EXPECT_EQ(testhost::maxAbsDiff(outL, std::vector<float>(in.size(), 0.0f)), 0.0f);
}

TEST(Twistband, TopFrequencyEmptiesBand)
{
    // At 22000 Hz and 44100 Hz alpha is about 1e64: the band must be empty, so
    // even a turned band leaves the input untouched.
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    apply(p, {1.0f, kDefaultWidth, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(p.paramDisplay(kFreq), "22000.00");
    const std::vector<float> in = noise(4096, 11);
    std::vector<float> outL, outR;
    p.run(in, in, outL, outR);
    EXPECT_EQ(std::memcmp(outL.data(), in.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST(Twistband, DegenerateBandIsEmptyNotNaN)
{
    // At 100 Hz Freq 1.0 sits at 0 Hz (0 / 0 in alpha) and Freq 0 at the very
    // top; below 100 Hz they fall beyond Nyquist or below 0 Hz. None may leave
    // a filter that produces NaN or grows: the band is empty.
    const struct {
        float rate, freq;
    } cases[] = {{100.0f, 0.0f}, {100.0f, 1.0f}, {80.0f, 0.0f}, {80.0f, 1.0f}, {20.0f, 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, Freq " << c.freq);
        testhost::Plugin p("twistband");
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(c.rate);
        apply(p, {c.freq, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
        const std::vector<float> in = noise(1024, 19);
        std::vector<float> outL, outR;
        p.run(in, in, outL, outR);
        EXPECT_EQ(std::memcmp(outL.data(), in.data(), in.size() * sizeof(float)), 0);
    }
}

TEST(Twistband, BandFollowsTheSampleRate)
{
    // The band set at 44.1 kHz moves with a new rate on its own, as the Freq
    // text does: it sounds as if set at that rate, and at 96 kHz Freq 0 sits
    // at 50 Hz (the float band deviates there by about 2e-3 from the exact one;
    // left at 44.1 kHz's 109 Hz it would deviate by far more).
    const struct {
        float rate, freq;
        const char* display;
        double tolerance;
    } cases[] = {
        {48000.0f, 0.5f, "6025.000", 2e-5},  // 50 + 0.25 * 47800 / 2
        {96000.0f, 0.0f, "50.00000", 4e-3},
        {22050.0f, 0.3f, "1033.250", 2e-5},  // 50 + 0.09 * 21850 / 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const Settings s{c.freq, kDefaultWidth, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        testhost::Plugin moved("twistband"), setThere("twistband");
        ASSERT_TRUE(moved.loaded() && setThere.loaded());
        apply(moved, s);
        moved.setSampleRate(c.rate);
        setThere.setSampleRate(c.rate);
        apply(setThere, s);
        EXPECT_EQ(moved.paramDisplay(kFreq), c.display);
        const std::vector<float> in = noise(4096, 13);
        std::vector<float> outL, outR, wantL, wantR;
        moved.run(in, in, outL, outR);
        setThere.run(in, in, wantL, wantR);
        EXPECT_EQ(std::memcmp(outL.data(), wantL.data(), outL.size() * sizeof(float)), 0);
        EXPECT_LT(maxError(outL, expected(in, s, c.rate)), c.tolerance);
    }
}

TEST(Twistband, NonFiniteInputCountsAsSilence)
{
    // With the band turned its filter memories are heard: such a sample must
    // act as a 0, not stay in them.
    const Settings s{0.3f, kDefaultWidth, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
    const std::vector<float> clean = noise(4096, 23);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        std::vector<float> zeroed = clean, spoiled = clean;
        zeroed[700] = 0.0f;
        spoiled[700] = bad;
        testhost::Plugin p("twistband"), q("twistband");
        ASSERT_TRUE(p.loaded() && q.loaded());
        apply(p, s);
        apply(q, s);
        std::vector<float> outL, outR, wantL, wantR;
        p.run(spoiled, clean, outL, outR);
        q.run(zeroed, clean, wantL, wantR);
        EXPECT_EQ(std::memcmp(outL.data(), wantL.data(), outL.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(outR.data(), wantR.data(), outR.size() * sizeof(float)), 0);
    }
}

TEST(Twistband, ValuesBeyondTheRangeActAsItsEnds)
{
    // A value beyond 0..1 acts as the nearest end and a NaN leaves the value
    // as it was; the switches keep their own rule (SwitchesTakeOnlyWholeValues).
    const struct {
        int index;
        float before, sent, takenAs;
    } cases[] = {
        {kFreq, 0.5f, 1.5f, 1.0f},       {kFreq, 0.5f, -INFINITY, 0.0f}, {kFreq, 0.4f, NAN, 0.4f},
        {kBandWidth, 0.3f, -1.0f, 0.0f}, {kBandWidth, 0.3f, 4.0f, 1.0f}, {kBandWidth, 0.3f, NAN, 0.3f},
        {kDry, 0.5f, 1e30f, 1.0f},       {kDry, 0.5f, NAN, 0.5f},        {kWet, 0.5f, -2.0f, 0.0f},
        {kMaster, 0.7f, INFINITY, 1.0f}, {kMaster, 0.7f, NAN, 0.7f},
    };
    const std::vector<float> in = noise(8192, 29);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " sent " << c.sent);
        testhost::Plugin p("twistband"), q("twistband");
        ASSERT_TRUE(p.loaded() && q.loaded());
        for (testhost::Plugin* x : {&p, &q})
            apply(*x, {0.5f, kDefaultWidth, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f});
        p.setParameter(c.index, c.before);
        p.setParameter(c.index, c.sent);
        q.setParameter(c.index, c.takenAs);
        EXPECT_EQ(p.getParameter(c.index), q.getParameter(c.index));
        EXPECT_EQ(p.paramDisplay(c.index), q.paramDisplay(c.index));
        std::vector<float> outL, outR, wantL, wantR;
        p.run(in, in, outL, outR);
        q.run(in, in, wantL, wantR);
        EXPECT_EQ(std::memcmp(outL.data(), wantL.data(), outL.size() * sizeof(float)), 0);
        EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float v) { return std::isfinite(v); }));
    }
}

TEST(Twistband, BandMovesDuringProcessingKeepTheOutputFinite)
{
    // One thread throws Freq between 50 and 928 Hz while another processes:
    // a mixed coefficient set of the two is unstable, so every block must run
    // with a whole one.
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    apply(p, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    p.resume();
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (uint32_t n = 0; !done.load(); ++n) {
            p.setParameter(kFreq, n % 2 ? 0.2f : 0.0f);
            if (n % 64 == 0)
                p.setParameter(kBandWidth, n % 128 ? 1.0f : 0.0f);
        }
    });
    // Blocks long enough for one mixed set to overflow the band.
    const std::vector<float> in = noise(1024, 37);
    std::vector<float> outL(1024), outR(1024);
    bool finite = true;
    for (int block = 0; block < 20000 && finite; ++block) {
        p.processReplacing(in, in, outL, outR);
        finite = std::all_of(outL.begin(), outL.end(), [](float v) { return std::isfinite(v); });
    }
    done = true;
    mover.join();
    EXPECT_TRUE(finite);
}

TEST(Twistband, FilterMemoryOutlivesProgramChangeNotSuspendOrResume)
{
    // The band turned in programs 0 and 1, so that its memories are heard.
    const auto turnBand = [](testhost::Plugin& x) {
        for (int program : {1, 0}) {
            x.setProgram(program);
            x.setParameter(kPhase, 1.0f);
        }
    };
    testhost::Plugin p("twistband"), q("twistband");
    ASSERT_TRUE(p.loaded() && q.loaded());
    turnBand(p);
    turnBand(q);
    const std::vector<float> in = noise(2048, 17);
    std::vector<float> whole, wholeR;
    p.run(in, in, whole, wholeR);

    // The same run split in two around a change to an identical program.
    p.suspend();
    p.resume();
    const std::vector<float> first(in.begin(), in.begin() + 1024), second(in.begin() + 1024, in.end());
    std::vector<float> a, aR, b, bR;
    p.run(first, first, a, aR);
    p.setProgram(1);
    p.run(second, second, b, bR);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(testhost::maxAbsDiff(a, whole), 0.0f);

    // After a suspend or a resume the band starts from silence again.
    std::vector<float> fresh, freshR;
    q.run(second, second, fresh, freshR);
    for (bool bySuspend : {true, false}) {
        SCOPED_TRACE(bySuspend ? "suspend" : "resume");
        p.run(first, first, a, aR);
        if (bySuspend)
            p.suspend();
        else
            p.resume();
        p.run(second, second, b, bR);
        EXPECT_EQ(testhost::maxAbsDiff(b, fresh), 0.0f);
    }
}

// rotateBlock's two lanes against rotateBlockPlain, one channel at a time,
// from the same memories on the same input: the same bits out and the same
// memories after every block, whether the band is turned, empty or silent.
TEST(Twistband, RotatorLanesGiveThePlainRotatorsBits)
{
    struct Case {
        BandSettings band;
        RotatorMix mix;
        bool replace;
        int32_t block;
    };
    const Case cases[] = {
        {{44100.0f, 0.3f, 0.5f}, {true, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, true, 64},
        {{44100.0f, 0.05f, 1.0f}, {true, -1.0f, 1.0f, 0.5f, 0.8f, 0.9f}, false, 33},
        {{48000.0f, 0.7f, 0.0f}, {false, 1.0f, -1.0f, 0.7f, 0.3f, 1.0f}, true, 1},
        {{96000.0f, 0.01f, 0.2f}, {true, 1.0f, -1.0f, 1.0f, 1.0f, 0.25f}, false, 512},
        {{44100.0f, 1.0f, 1.0f}, {true, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, true, 100},   // an empty band
        {{22050.0f, 0.5f, 0.7f}, {false, -1.0f, -1.0f, 0.0f, 1.0f, 1.0f}, false, 7},
        {{8000.0f, 0.2f, 0.9f}, {true, -1.0f, -1.0f, 1.0f, 0.0f, 1.0f}, true, 257},
    };
    const twininput::Stereo in = twininput::mixedSignal(40000, 29, 1.0f, 3000, true);
    const int32_t frames = static_cast<int32_t>(in.left.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.band.sampleRate << ", freq " << c.band.freqValue
                                          << (c.mix.bandTurned ? ", turned" : "") << ", block " << c.block
                                          << (c.replace ? ", replacing" : ", adding"));
        const BandSplitter::Coefficients k = BandSplitter::design(c.band);
        BandSplitter laneL, laneR, plainL, plainR;
        // Adding goes onto what the outputs hold already.
        twininput::Stereo laneOut = in, plainOut = in;
        for (int32_t start = 0; start < frames; start += c.block) {
            const int32_t length = std::min(c.block, frames - start);
            const float* inL = in.left.data() + start;
            const float* inR = in.right.data() + start;
            float* lL = laneOut.left.data() + start;
            float* lR = laneOut.right.data() + start;
            float* pL = plainOut.left.data() + start;
            float* pR = plainOut.right.data() + start;
            if (c.replace) {
                rotateBlock<ReplaceOutput>(laneL, laneR, k, c.mix, inL, inR, lL, lR, length);
                rotateBlockPlain<ReplaceOutput>(plainL, plainR, k, c.mix, inL, inR, pL, pR, length);
            } else {
                rotateBlock<AddToOutput>(laneL, laneR, k, c.mix, inL, inR, lL, lR, length);
                rotateBlockPlain<AddToOutput>(plainL, plainR, k, c.mix, inL, inR, pL, pR, length);
            }
            ASSERT_EQ(std::memcmp(&laneL.memory(), &plainL.memory(), sizeof(BandSplitter::SectionMemory)), 0)
                << "left memory after frame " << start + length;
            ASSERT_EQ(std::memcmp(&laneR.memory(), &plainR.memory(), sizeof(BandSplitter::SectionMemory)), 0)
                << "right memory after frame " << start + length;
        }
        EXPECT_EQ(twininput::firstDifference(laneOut.left, plainOut.left), "");
        EXPECT_EQ(twininput::firstDifference(laneOut.right, plainOut.right), "");
    }
}
