// Loudmire through its entry point: identity, parameters and texts, the
// limiter's look-ahead and link, loudness stage, fade, silence handling and
// meters, checked against reference computations made here from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "maximizer_checks.h"
#include "maximizer_engine.h"
#include "numbers.h"
#include "plugin_host.h"
#include "reference_biquad.h"
#include "twin_inputs.h"

using maximizercheck::tailAfter;
using testhost::peakOf;
using testhost::Plugin;
using testhost::render;
using testhost::Stereo;

namespace {

constexpr float kThreshold = 0.999999f;
constexpr int kLookAhead = 20;

std::vector<float> sine(size_t frames, double amplitude, double hz, double rate = 44100.0, double phase = 0.3)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    return x;
}

// RBJ high-pass at 55 Hz, Q 1, in double.
std::vector<double> highpass(const std::vector<double>& x, double rate)
{
    const double w = 2.0 * kPi * 55.0 / rate;
    const double alpha = std::sin(w) / 2.0;
    const double a0 = 1.0 + alpha;
    ReferenceBiquad section;
    section.b0 = (1.0 + std::cos(w)) / 2.0 / a0;
    section.b1 = -(1.0 + std::cos(w)) / a0;
    section.b2 = section.b0;
    section.a1 = -2.0 * std::cos(w) / a0;
    section.a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = section(x[i]);
    return y;
}

// Input gain of the start-up fade at frame k after a reset: frame 0 is
// scaled by sin 0 (and so is silent), frame k then takes fade step 2k - 1.
double fadeIn(size_t k)
{
    const size_t step = 2 * k - 1;
    return k == 0 ? 0.0 : step <= 20 ? std::sin(static_cast<double>(step) * 0.05 * kPi / 2.0) : 1.0;
}

// Output of one channel while the limiter does not act: the faded input,
// times make-up, high-passed, delayed by the look-ahead, times the ceiling.
std::vector<double> unlimited(const std::vector<float>& x, double makeUp, double ceiling, double rate)
{
    std::vector<double> faded;  // the high-pass sees frames 1 .. on
    for (size_t k = 1; k < x.size(); ++k)
        faded.push_back(x[k] * fadeIn(k) * makeUp);
    const std::vector<double> y = highpass(faded, rate);
    std::vector<double> out(x.size(), 0.0);
    for (size_t k = 1; k + kLookAhead < x.size(); ++k)
        out[k + kLookAhead] = y[k - 1] * ceiling;
    return out;
}

}  // namespace

TEST(Loudmire, Identity)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    AEffect* e = p.effect;
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(e->initialDelay, 20);
    EXPECT_EQ(e->uniqueID, ('k' << 24) | ('e' << 16) | ('1' << 8) | '9');
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing | effFlagsHasEditor);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.dispatch(effGetVstVersion), 2300);
    EXPECT_EQ(p.effectName(), "Loudmire");
    EXPECT_EQ(p.productString(), "Loudmire");
    EXPECT_EQ(p.vendorString(), "kestrune");
    for (const char* query : {"receiveVstTimeInfo", "bypass", "sendVstMidiEvent"}) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", query);
        EXPECT_EQ(p.dispatch(effCanDo, 0, 0, text), 0) << query;
    }
}

TEST(Loudmire, ParametersAndTexts)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    testhost::expectParameterRows(p, {{"OutCelling", "dB", 1.0f, "1.000000"},
                                      {"Mode", "", 0.0f, "0.000000"},
                                      {"Peak", "", 1.0f, "1.000000"},
                                      {"Make up", "dB", 0.0f, "0.000000"}});
    // The host sees the bare normalized number, not a mode name.
    p.setParameter(1, 0.5f);
    EXPECT_EQ(p.paramDisplay(1), "0.500000");
    p.setParameter(3, 0.25f);
    EXPECT_EQ(p.getParameter(3), 0.25f);
    EXPECT_EQ(p.paramDisplay(3), "0.250000");

    // Meter channels: empty texts, value 0 until signal.
    for (int i = 4; i <= 9; ++i) {
        for (int opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            const std::vector<char> raw = p.rawText(opcode, i);
            EXPECT_EQ(raw[0], '\0') << "index " << i;
            EXPECT_EQ(raw[1], '#') << "index " << i;
        }
        EXPECT_EQ(p.getParameter(i), 0.0f);
    }
    // Beyond the meters: nothing written, nothing changed.
    for (int i : {10, 12, -1, 1000}) {
        for (int opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            EXPECT_EQ(p.rawText(opcode, i), std::vector<char>(256, '#')) << "index " << i;
        p.setParameter(i, 0.7f);
        EXPECT_EQ(p.getParameter(i), 0.0f);
    }
    EXPECT_EQ(p.getParameter(0), 1.0f);
    EXPECT_EQ(p.getParameter(1), 0.5f);
    EXPECT_EQ(p.getParameter(2), 1.0f);
    EXPECT_EQ(p.getParameter(3), 0.25f);
}

TEST(Loudmire, Program)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.programName(), "Loudmire Default");
    EXPECT_EQ(p.programNameIndexed(0), std::optional<std::string>("Loudmire Default"));
    EXPECT_EQ(p.programNameIndexed(1), std::nullopt);
    EXPECT_EQ(p.programNameIndexed(-1), std::nullopt);

    char name[] = "A name of more than twenty-three characters";
    p.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(p.programName(), "A name of more than twe");

    // A change is kept in the program and re-applied by selecting it.
    p.setParameter(0, 0.3f);
    p.setProgram(0);
    EXPECT_EQ(p.getParameter(0), 0.3f);
    p.setProgram(1);
    EXPECT_EQ(p.dispatch(effGetProgram), 0);
}

// The four knee-blend and mapping end points, where the output cannot show
// them: the knee only moves levels below 1 by less than a float step at the
// threshold.
TEST(Loudmire, MappingEndPoints)
{
    EXPECT_EQ(maximizer::makeUpGainFor(0.0f), 1.0f);
    EXPECT_EQ(maximizer::makeUpGainFor(1.0f), 4.0f);
    EXPECT_EQ(maximizer::ceilingGainFor(0.0f), 0.25f);
    EXPECT_EQ(maximizer::ceilingGainFor(1.0f), 1.0f);
    EXPECT_EQ(maximizer::kneeBlendFor(0.49f), 0.1f);
    EXPECT_EQ(maximizer::kneeBlendFor(0.5f), 0.0f);
    const float g = 0.6f;
    EXPECT_NEAR(maximizer::kneeLevel(g, 0.1f), 0.9 * g + 0.1 * (1.75 * g - 0.75 * g * g), 1e-7);
    EXPECT_EQ(maximizer::kneeLevel(g, 0.0f), g);
    EXPECT_EQ(maximizer::kneeLevel(1.5f, 0.1f), 1.5f);
    EXPECT_NEAR(maximizer::MeterBallistics::displayReduction(0.375f), 0.5, 1e-4);
    EXPECT_EQ(maximizer::MeterBallistics::displayReduction(0.8f), 1.0f);
    EXPECT_EQ(maximizer::MeterBallistics::displayReduction(0.0f), 0.0f);
}

// A meter's levels taken several at once publish what next() publishes
// level by level: loud and quiet runs (long held falls), levels above full
// scale, reduction amounts, deliveries of any length.
TEST(Loudmire, MeterBallisticsRunPublishesWhatNextDoes)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-1.3f, 1.3f);
    for (const bool reduction : {false, true}) {
        SCOPED_TRACE(reduction ? "reduction" : "level");
        maximizer::MeterBallistics together, oneByOne;
        float currentTogether = 0.0f, currentOneByOne = 0.0f;
        std::vector<float> publishedTogether, publishedOneByOne;
        for (int32_t delivery = 0; delivery < 400; ++delivery) {
            // Every fourth delivery quiet, so that falls are held a long time.
            const float scale = delivery % 4 == 3 ? 0.1f : 1.0f;
            std::vector<float> levels(1 + random() % 300);
            for (float& l : levels)
                l = scale * level(random);
            const auto publish = [&](float value) {
                publishedTogether.push_back(value);
                currentTogether = value;
                return value;
            };
            const int32_t count = static_cast<int32_t>(levels.size());
            if (reduction)
                together.run<true>(levels.data(), count, currentTogether, publish);
            else
                together.run<false>(levels.data(), count, currentTogether, publish);
            for (const float l : levels) {
                const float shown = reduction ? maximizer::MeterBallistics::displayReduction(l)
                                              : maximizer::MeterBallistics::displayLevel(l);
                float value;
                if (oneByOne.next(currentOneByOne, shown, value)) {
                    publishedOneByOne.push_back(value);
                    currentOneByOne = value;
                }
            }
        }
        EXPECT_GT(publishedOneByOne.size(), 100u);
        EXPECT_EQ(publishedTogether, publishedOneByOne);
    }
}

// Below the threshold the engine is make-up, high-pass, 20-frame delay and
// ceiling; the start-up fade shapes the first frames.
TEST(Loudmire, GainsFadeAndDelayFollowTheFormulas)
{
    struct Case {
        float makeUp, outCelling;
        double rate;
    };
    const Case cases[] = {{0.0f, 1.0f, 44100}, {1.0f, 1.0f, 44100}, {0.0f, 0.0f, 48000},
                          {1.0f, 0.0f, 96000}, {0.5f, 0.5f, 44100}, {0.2f, 0.9f, 22050}};
    for (const Case& c : cases) {
        Plugin p("loudmire");
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(static_cast<float>(c.rate));
        p.setParameter(0, c.outCelling);
        p.setParameter(3, c.makeUp);
        p.resume();
        const auto inL = sine(3000, 0.2, 1000.0, c.rate);
        const auto inR = sine(3000, 0.15, 330.0, c.rate, 1.1);
        const double makeUp = 1.0 / ((1.0 - c.makeUp) * 0.75 + 0.25);
        const double ceiling = 0.75 * c.outCelling + 0.25;
        const Stereo out = render(p, inL, inR);
        const auto wantL = unlimited(inL, makeUp, ceiling, c.rate);
        const auto wantR = unlimited(inR, makeUp, ceiling, c.rate);
        // The single-precision filter's rounding, fed back through poles
        // close to 1, stays within about 3e-5 of the input level.
        const double tolerance = 6e-5 * makeUp;
        for (size_t k = 0; k < inL.size(); ++k) {
            ASSERT_NEAR(out.left[k], wantL[k], tolerance) << "frame " << k << " rate " << c.rate;
            ASSERT_NEAR(out.right[k], wantR[k], tolerance) << "frame " << k << " rate " << c.rate;
        }

        // resume restarts the fade and clears the state: the same input gives the same output.
        p.resume();
        const Stereo again = render(p, inL, inR);
        EXPECT_EQ(again.left, out.left);
        EXPECT_EQ(again.right, out.right);
    }
}

// A spike of 2 on the left leaves 20 frames later at the threshold; the right
// channel is turned down by the same smoothed gain, starting with the frame
// the spike enters.
TEST(Loudmire, SpikeIsLimitedAheadOnBothChannels)
{
    const size_t n = 1500;
    const auto inR = sine(3000, 0.3, 440.0, 44100, 0.7);
    auto inL = sine(3000, 0.1, 1000.0);
    const auto plainL = inL;
    inL[n] = 2.0f;

    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    const Stereo spiked = render(p, inL, inR);
    p.resume();
    const Stereo plain = render(p, plainL, inR);

    std::vector<double> faded;
    for (size_t k = 1; k < inL.size(); ++k)
        faded.push_back(inL[k] * fadeIn(k));
    const double spike = highpass(faded, 44100.0)[n - 1];
    const double c = kThreshold / spike;

    EXPECT_NEAR(spiked.left[n + kLookAhead], kThreshold, 1e-6);
    EXPECT_LE(peakOf(spiked.left), kThreshold);
    for (size_t m = n - 5; m <= n + 41; ++m) {
        // Mean of the newest 20 gains; the detector holds the spike's level for 41 frames.
        double sum = 0.0;
        for (size_t j = m - 19; j <= m; ++j)
            sum += (j >= n && j <= n + 41) ? c : 1.0;
        const double gain = sum / 20.0;
        EXPECT_NEAR(spiked.right[m], gain * plain.right[m], 2e-6) << "frame " << m;
    }
    EXPECT_EQ(spiked.right[n - 1], plain.right[n - 1]);
    EXPECT_LT(std::fabs(spiked.right[n]), std::fabs(plain.right[n]));
}

TEST(Loudmire, LoudnessStageRaisesQuietSignal)
{
    struct Case {
        float mode;
        double low, high;  // the curve's gain between level 0.021 and 0
    };
    const Case cases[] = {{0.0f, 1.0, 1.0},
                          {0.2f, 1.0, 1.0},
                          {0.4f, 1.09 - 0.06 * 0.021 - 0.03 * std::pow(0.021, 3), 1.09},
                          {0.6f, 1.09 - 0.06 * 0.021 - 0.03 * std::pow(0.021, 3), 1.09},
                          {0.7f, 1.15 - 0.08 * 0.021 - 0.07 * std::pow(0.021, 3), 1.15},
                          {1.0f, 1.15 - 0.08 * 0.021 - 0.07 * std::pow(0.021, 3), 1.15}};
    const auto inL = sine(8000, 0.02, 1000.0);
    const auto inR = sine(8000, 0.01, 600.0);
    Plugin reference("loudmire");
    ASSERT_TRUE(reference.loaded());
    reference.resume();
    const Stereo flat = render(reference, inL, inR);
    for (const Case& c : cases) {
        Plugin p("loudmire");
        ASSERT_TRUE(p.loaded());
        p.setParameter(1, c.mode);
        p.resume();
        const Stereo out = render(p, inL, inR);
        // Steady state: one gain for both channels (the smaller one, from the louder left).
        const double spread = c.high - c.low;
        for (size_t k = 4000; k < inL.size(); ++k) {
            ASSERT_NEAR(out.left[k], flat.left[k] * c.low, std::fabs(flat.left[k]) * spread + 1e-7) << c.mode;
            ASSERT_NEAR(out.right[k], flat.right[k] * c.low, std::fabs(flat.right[k]) * spread + 1e-7) << c.mode;
        }
    }
}

TEST(Loudmire, SilenceGivesExactZerosAfterTheDrain)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    std::vector<float> zeros(2000, 0.0f);
    Stereo silent = render(p, zeros, zeros);
    EXPECT_EQ(silent.left, zeros);
    EXPECT_EQ(silent.right, zeros);
    for (int i = 4; i <= 9; ++i)
        EXPECT_EQ(p.getParameter(i), 0.0f);

    // process leaves the outputs alone while silent.
    std::vector<float> outL(2000, 0.5f), outR(2000, -0.25f);
    p.process(zeros, zeros, outL, outR);
    EXPECT_EQ(outL, std::vector<float>(2000, 0.5f));
    EXPECT_EQ(outR, std::vector<float>(2000, -0.25f));

    // Signal, then silence: at least 100 more frames come out, and once the
    // low cut's ring has died away (within half a second), exact zeros.
    const size_t last = 999;
    auto inL = sine(30000, 0.5, 1000.0);
    auto inR = sine(30000, 0.3, 200.0);
    std::fill(inL.begin() + last + 1, inL.end(), 0.0f);
    std::fill(inR.begin() + last + 1, inR.end(), 0.0f);
    const Stereo out = render(p, inL, inR);
    const size_t tail = tailAfter(out, last);
    EXPECT_GE(tail, 100u);
    EXPECT_LT(tail, 22050u);
}

// A low note stopped at a zero crossing leaves the low cut ringing. The ring
// comes out as it decays, with no step larger than the note's own, and the
// output then falls to exact zeros.
TEST(Loudmire, StopRingsOutWithoutAJump)
{
    for (double rate : {44100.0, 192000.0}) {
        const maximizercheck::Stop stop = maximizercheck::stopAfterLowNote("loudmire", rate, [](Plugin&) {});
        EXPECT_LE(stop.stopStep, stop.noteStep) << rate;
        EXPECT_GE(stop.tail, 100u) << rate;
        EXPECT_LT(stop.tail, static_cast<size_t>(rate / 2)) << rate;
    }
}

TEST(Loudmire, NonFiniteInputCountsAsSilence)
{
    maximizercheck::expectNonFiniteInputCountsAsSilence("loudmire", [](Plugin&) {});
}

TEST(Loudmire, ProcessAddsWhatProcessReplacingStores)
{
    const auto inL = sine(1024, 0.8, 1000.0);
    const auto inR = sine(1024, 1.7, 3000.0);
    Plugin a("loudmire"), b("loudmire");
    ASSERT_TRUE(a.loaded() && b.loaded());
    for (Plugin* p : {&a, &b}) {
        p->setParameter(1, 0.5f);
        p->setParameter(3, 0.6f);
        p->resume();
    }
    testhost::expectProcessAddsWhatReplacingStores(a, b, inL, inR, std::vector<float>(1024, 0.25f),
                                                   std::vector<float>(1024, -0.5f));
}

// Peaks stay at or below 0.999999 x ceiling for any input.
TEST(Loudmire, PeaksNeverExceedTheCeiling)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    struct Signal {
        const char* name;
        std::vector<float> left, right;
    };
    std::vector<Signal> signals;
    const size_t frames = 6000;
    auto scaledNoise = [&](float scale) {
        std::vector<float> x(frames);
        for (float& v : x)
            v = scale * noise(random);
        return x;
    };
    signals.push_back({"sine 0.5", sine(frames, 0.5, 1000.0), sine(frames, 0.5, 1000.0)});
    signals.push_back({"sine 2", sine(frames, 2.0, 100.0), sine(frames, 0.1, 5000.0)});
    signals.push_back({"noise 1", scaledNoise(1.0f), scaledNoise(1.0f)});
    signals.push_back({"noise 1e6", scaledNoise(1e6f), scaledNoise(1e6f)});
    std::vector<float> square(frames), dc(frames, 1e6f), spikes(frames, 0.01f);
    for (size_t k = 0; k < frames; ++k) {
        square[k] = (k / 50) % 2 ? 1e6f : -1e6f;
        if (k % 700 == 300)
            spikes[k] = k % 1400 == 300 ? 1e6f : -1e6f;
    }
    signals.push_back({"square 1e6", square, square});
    signals.push_back({"dc 1e6", dc, std::vector<float>(frames, -1e6f)});
    signals.push_back({"spikes 1e6", spikes, sine(frames, 0.9, 60.0)});

    const float modes[] = {0.0f, 0.5f, 1.0f};
    const float ceilings[] = {1.0f, 0.6f, 0.0f};
    const float makeUps[] = {0.0f, 1.0f};
    for (const Signal& s : signals) {
        for (float mode : modes) {
            for (float outCelling : ceilings) {
                for (float makeUp : makeUps) {
                    Plugin p("loudmire");
                    ASSERT_TRUE(p.loaded());
                    p.setParameter(0, outCelling);
                    p.setParameter(1, mode);
                    p.setParameter(3, makeUp);
                    p.resume();
                    const Stereo out = render(p, s.left, s.right);
                    const float limit = kThreshold * (0.75f * outCelling + 0.25f);
                    EXPECT_LE(peakOf(out.left), limit)
                        << s.name << " mode " << mode << " ceiling " << outCelling << " make-up " << makeUp;
                    EXPECT_LE(peakOf(out.right), limit)
                        << s.name << " mode " << mode << " ceiling " << outCelling << " make-up " << makeUp;
                }
            }
        }
    }
}

TEST(Loudmire, LevelMetersRiseHoldAndFall)
{
    struct Case {
        float level;
        float shown;
    };
    const float half = (0.625f - 0.25f) * 1.3333f;
    const Case cases[] = {{0.2f, 0.0f}, {1.5f, 1.0f}, {0.625f, half}, {-0.625f, half}};
    for (const Case& c : cases) {
        Plugin p("loudmire");
        ASSERT_TRUE(p.loaded());
        p.resume();
        const std::vector<float> in(300, c.level);
        render(p, in, in);
        EXPECT_NEAR(p.getParameter(4), c.shown, 1e-6) << c.level;
        EXPECT_NEAR(p.getParameter(5), c.shown, 1e-6) << c.level;
    }

    // A rising level shows at once; after a fall the meter holds for 100
    // updates (one every 6 frames), then moves 5 % of the way down.
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    std::vector<float> ramp(60);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = 0.6f + 0.005f * static_cast<float>(k);
    render(p, ramp, ramp);
    const float top = p.getParameter(4);
    EXPECT_GE(top, (ramp[53] - 0.25f) * 1.3333f);
    const float lower = (0.625f - 0.25f) * 1.3333f;
    render(p, std::vector<float>(590, 0.625f), std::vector<float>(590, 0.625f));
    EXPECT_EQ(p.getParameter(4), top);
    render(p, std::vector<float>(22, 0.625f), std::vector<float>(22, 0.625f));
    EXPECT_NEAR(p.getParameter(4), 0.95 * top + 0.05 * lower, 1e-6);
}

// After silence long enough to take the silent path, whose meter updates
// count at their own pace, a steady level shows on the level meters at once.
TEST(Loudmire, LevelMetersWakeAfterSilence)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    render(p, std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f));
    const std::vector<float> in(300, 0.625f);
    render(p, in, in);
    const float shown = (0.625f - 0.25f) * 1.3333f;
    EXPECT_NEAR(p.getParameter(4), shown, 1e-6);
    EXPECT_NEAR(p.getParameter(5), shown, 1e-6);
    // The high-passed step passes the output meters' floor.
    EXPECT_GT(p.getParameter(6), 0.0f);
    EXPECT_GT(p.getParameter(7), 0.0f);
}

TEST(Loudmire, MetersFollowLimitingAndClearOnResume)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.setParameter(3, 1.0f);
    p.resume();
    const auto in = sine(4000, 0.9, 1000.0);
    render(p, in, in);
    for (int i = 4; i <= 9; ++i)
        EXPECT_GT(p.getParameter(i), 0.0f) << i;
    // Output sits at the threshold, the input meter shows the raw 0.9.
    EXPECT_NEAR(p.getParameter(6), (kThreshold - 0.25f) * 1.3333f, 1e-2);
    EXPECT_NEAR(p.getParameter(4), (0.9f - 0.25f) * 1.3333f, 1e-2);

    p.resume();
    for (int i = 4; i <= 9; ++i)
        EXPECT_EQ(p.getParameter(i), 0.0f) << i;
}

// A new sample rate empties the look-ahead and restarts the fade: the next 20
// frames are silent however loud the input.
TEST(Loudmire, SampleRateChangeEmptiesTheLookAhead)
{
    Plugin p("loudmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    const auto in = sine(1000, 0.8, 500.0);
    render(p, in, in);
    p.setSampleRate(48000.0f);
    const Stereo out = render(p, in, in);
    for (size_t k = 0; k < kLookAhead; ++k)
        ASSERT_EQ(out.left[k], 0.0f) << k;
    EXPECT_NE(out.left[kLookAhead + 1], 0.0f);
    EXPECT_LE(peakOf(out.left), kThreshold);
}

TEST(Loudmire, ValuesOutsideTheRangeAreHeldToIt)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    maximizercheck::expectValuesHeldToTheRange(
        "loudmire", {{0, 7.0f, 1.0f}, {0, -3.0f, 0.0f}, {0, kNaN, 1.0f}, {1, 2.0f, 1.0f}, {1, kNaN, 0.0f},
                     {2, -1.0f, 0.0f}, {2, kNaN, 1.0f}, {3, 4.0f / 3.0f, 1.0f}, {3, kInf, 1.0f}, {3, -kInf, 0.0f},
                     {3, kNaN, 0.0f}, {4, kNaN, 0.0f}, {5, 3.0f, 1.0f}});
}

TEST(Loudmire, AnySampleRateKeepsTheOutputFinite)
{
    maximizercheck::expectFiniteAtAnyRate("loudmire", [](Plugin&) {});
}

TEST(Loudmire, ChangesWhileProcessingKeepTheOutputFinite)
{
    maximizercheck::expectFiniteWhileChanging("loudmire", [](Plugin&) {}, {0, 1, 2, 3});
}

TEST(Loudmire, ResumeStartsFromSilence)
{
    maximizercheck::expectResumeStartsFromSilence("loudmire", [](Plugin& p) { p.setParameter(1, 1.0f); });
}

// The side-by-side path against the per-frame path on the same input: noise
// loud enough to limit, quiet stretches, denormals, silences long enough for
// the silent path, samples that are no usable number, blocks of any length,
// a change of mode and of rate half-way. Same bits out, same meter levels.
TEST(Loudmire, SideBySidePathGivesThePerFramePathsBits)
{
    struct Recorder : maximizer::MeterSink {
        std::vector<float> levels[maximizer::kNumMeters];
        void updateMeter(int32_t meter, const float* values, int32_t count) override
        {
            levels[meter].insert(levels[meter].end(), values, values + count);
        }
    };
    struct Case {
        float mode, makeUp, ceiling, knee, rate, secondMode, secondRate;
        bool replace;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 44100.0f, 0.5f, 44100.0f, true},
        {0.5f, 0.6f, 0.8f, 0.1f, 48000.0f, 0.9f, 96000.0f, true},
        {0.9f, 1.0f, 0.3f, 0.0f, 96000.0f, 0.0f, 22050.0f, false},
        {0.2f, 0.3f, 1.0f, 0.1f, 22050.0f, 0.7f, 44100.0f, false},
        {0.7f, 0.0f, 0.0f, 0.1f, 192000.0f, 0.4f, 8000.0f, true},
    };
    const twininput::Stereo in = twininput::mixedSignal(120000, 41, 2.5f, 30000, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", make-up " << c.makeUp << ", rate " << c.rate
                                          << (c.replace ? ", replacing" : ", adding"));
        maximizer::MaximizerEngine sideBySide, perFrame;
        perFrame.setSideBySide(false);
        Recorder sideBySideMeters, perFrameMeters;
        for (maximizer::MaximizerEngine* e : {&sideBySide, &perFrame}) {
            e->setSampleRate(c.rate);
            e->reset();
            e->setMode(c.mode);
            e->setMakeUpGain(maximizer::makeUpGainFor(c.makeUp));
            e->setCeilingGain(maximizer::ceilingGainFor(c.ceiling));
            e->setKneeBlend(c.knee);
        }
        // Adding goes onto what the outputs hold already.
        twininput::Stereo a = in, b = in;
        std::mt19937 blocks(7);
        for (size_t start = 0; start < in.left.size();) {
            if (start >= in.left.size() / 2 && start - in.left.size() / 2 < 1000) {
                for (maximizer::MaximizerEngine* e : {&sideBySide, &perFrame}) {
                    e->setMode(c.secondMode);
                    e->setSampleRate(c.secondRate);
                }
            }
            const size_t frames = std::min<size_t>(1 + blocks() % 1000, in.left.size() - start);
            const int32_t n = static_cast<int32_t>(frames);
            if (c.replace) {
                sideBySide.process<true>(&in.left[start], &in.right[start], &a.left[start], &a.right[start], n,
                                         sideBySideMeters);
                perFrame.process<true>(&in.left[start], &in.right[start], &b.left[start], &b.right[start], n,
                                       perFrameMeters);
            } else {
                sideBySide.process<false>(&in.left[start], &in.right[start], &a.left[start], &a.right[start], n,
                                          sideBySideMeters);
                perFrame.process<false>(&in.left[start], &in.right[start], &b.left[start], &b.right[start], n,
                                        perFrameMeters);
            }
            start += frames;
        }
        EXPECT_EQ(twininput::firstDifference(a.left, b.left), "");
        EXPECT_EQ(twininput::firstDifference(a.right, b.right), "");
        for (int32_t m = 0; m < maximizer::kNumMeters; ++m) {
            EXPECT_FALSE(perFrameMeters.levels[m].empty()) << "meter " << m;
            EXPECT_EQ(twininput::firstDifference(sideBySideMeters.levels[m], perFrameMeters.levels[m]), "")
                << "meter " << m;
        }
    }
}
