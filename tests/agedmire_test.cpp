// Agedmire through its entry point: identity, parameters and texts, the
// per-channel gain curves, low cut, look-ahead limiting, fade and silence
// handling, checked against values worked out here from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "maximizer_checks.h"
#include "numbers.h"
#include "plugin_host.h"
#include "twin_inputs.h"
#include "vintage_maximizer_engine.h"

using maximizercheck::tailAfter;
using testhost::peakOf;
using testhost::Plugin;
using testhost::render;
using testhost::Stereo;

namespace {

constexpr float kThreshold = 0.999999f;
constexpr int kLookAhead = 10;

std::vector<float> sine(size_t frames, double amplitude, double hz, double phase = 0.3, double rate = 44100.0)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    return x;
}

double gentleGain(double e) { return (2.0 * e - e * e) / e; }
double strongGain(double e) { return (100.0 * e - 99.0 * std::pow(e, 1.0 / 0.99)) / e; }

}  // namespace

TEST(Agedmire, Identity)
{
    Plugin p("agedmire");
    ASSERT_TRUE(p.loaded());
    AEffect* e = p.effect;
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(e->initialDelay, 10);
    EXPECT_EQ(e->uniqueID, ('k' << 24) | ('e' << 16) | ('2' << 8) | '0');
    EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing | effFlagsHasEditor);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.effectName(), "Agedmire");
    EXPECT_EQ(p.productString(), "Agedmire");
    EXPECT_EQ(p.vendorString(), "kestrune");
    char query[] = "receiveVstTimeInfo";
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, query), 0);
}

TEST(Agedmire, ParametersProgramAndTexts)
{
    Plugin p("agedmire");
    ASSERT_TRUE(p.loaded());
    testhost::expectParameterRows(p, {{"OutCelling", "dB", 1.0f, "1.000000"},
                                      {"Gain", "dB", 0.0f, "0.000000"},
                                      {"LoCut", "", 0.0f, "0.000000"},
                                      {"Deep Processing", "", 0.0f, "0.000000"}});
    p.setParameter(2, 0.7f);
    EXPECT_EQ(p.getParameter(2), 0.7f);
    EXPECT_EQ(p.paramDisplay(2), "0.700000");
    for (int i : {4, 9, -1, 100}) {
        for (int opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            EXPECT_EQ(p.rawText(opcode, i), std::vector<char>(256, '#')) << "index " << i;
        p.setParameter(i, 0.5f);
        EXPECT_EQ(p.getParameter(i), 0.0f);
    }

    EXPECT_EQ(p.programName(), "Agedmire Default");
    EXPECT_EQ(p.programNameIndexed(0), std::optional<std::string>("Agedmire Default"));
    EXPECT_EQ(p.programNameIndexed(1), std::nullopt);
    char name[] = "Twenty-four characters!!";
    p.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(p.programName(), "Twenty-four characters!");
    p.setProgram(0);
    EXPECT_EQ(p.getParameter(2), 0.7f);
}

// A steady sine of peak 0.1 settles with the detector between 0.09 and 0.1,
// so its gain is the curve's gain there; the switch acts strictly above 0.5.
TEST(Agedmire, CurvesLiftQuietSignal)
{
    struct Case {
        float deepProcessing;
        bool strong;
    };
    const Case cases[] = {{0.0f, false}, {0.5f, false}, {0.51f, true}, {1.0f, true}};
    const auto inL = sine(8000, 0.1, 1000.0);
    const auto inR = sine(8000, 0.1, 700.0, 1.0);
    for (const Case& c : cases) {
        Plugin p("agedmire");
        ASSERT_TRUE(p.loaded());
        p.setParameter(3, c.deepProcessing);
        p.resume();
        const Stereo out = render(p, inL, inR);
        const double low = c.strong ? strongGain(0.1) : gentleGain(0.1);
        const double high = c.strong ? strongGain(0.09) : gentleGain(0.09);
        for (size_t k = 4000; k < inL.size(); ++k) {
            for (const auto* pair : {&inL, &inR}) {
                const double in = (*pair)[k - kLookAhead];
                const double out_ = pair == &inL ? out.left[k] : out.right[k];
                ASSERT_GE(std::fabs(out_), std::fabs(in) * low - 1e-6) << c.deepProcessing << " frame " << k;
                ASSERT_LE(std::fabs(out_), std::fabs(in) * high + 1e-6) << c.deepProcessing << " frame " << k;
            }
        }
        EXPECT_NEAR(peakOf(out.left, 4000) / 0.1, c.strong ? 3.3 : 1.9, c.strong ? 0.1 : 0.02);
    }
}

// A spike of 2 on the left comes out 10 frames later at the threshold; the
// right channel is computed on its own and does not change.
TEST(Agedmire, SpikeIsLimitedAheadOnItsOwnChannel)
{
    const float ceilings[] = {1.0f, 0.5f};
    for (float outCelling : ceilings) {
        const size_t n = 2000;
        const auto inR = sine(4000, 0.3, 440.0, 0.7);
        auto inL = sine(4000, 0.1, 1000.0);
        const auto plainL = inL;
        inL[n] = 2.0f;
        Plugin p("agedmire");
        ASSERT_TRUE(p.loaded());
        p.setParameter(0, outCelling);
        p.resume();
        const Stereo spiked = render(p, inL, inR);
        p.resume();
        const Stereo plain = render(p, plainL, inR);
        const float ceiling = 0.75f * outCelling + 0.25f;
        EXPECT_NEAR(spiked.left[n + kLookAhead], kThreshold * ceiling, 2e-6);
        EXPECT_EQ(spiked.right, plain.right);
        // The smoothed gain starts falling with the frame the spike enters.
        EXPECT_EQ(spiked.left[n - 1], plain.left[n - 1]);
        EXPECT_LT(std::fabs(spiked.left[n]), std::fabs(plain.left[n]));
    }
}

// A constant input keeps its level through the filter stage with LoCut off
// (the gentle curve then gives 2 - 0.25) and decays with it on.
TEST(Agedmire, LowCutSwitch)
{
    struct Case {
        float loCut;
        bool filtered;
    };
    const Case cases[] = {{0.0f, false}, {0.5f, false}, {0.51f, true}, {1.0f, true}};
    const std::vector<float> dc(44100, 0.25f);
    for (const Case& c : cases) {
        Plugin p("agedmire");
        ASSERT_TRUE(p.loaded());
        p.setParameter(2, c.loCut);
        p.resume();
        const Stereo out = render(p, dc, dc);
        if (c.filtered) {
            EXPECT_LT(peakOf(out.left, 30000), 1e-3) << c.loCut;
        } else {
            EXPECT_NEAR(out.left.back(), (2.0 - 0.25) * 0.25, 1e-6) << c.loCut;
            EXPECT_NEAR(out.right.back(), (2.0 - 0.25) * 0.25, 1e-6) << c.loCut;
        }
    }
}

// After resume frame 0 is faded to silence; frames 1..5 take fade steps
// 1, 3, .., 9 of a quarter sine that reaches full gain at step 10, then the
// input is whole. A rising constant input sets the detector to each new
// sample, so the gentle gain is 2 - sample, averaged over the newest 10
// gains the smoother took.
TEST(Agedmire, StartupFadeAfterResume)
{
    for (float gainValue : {0.0f, 0.5f}) {
        Plugin p("agedmire");
        ASSERT_TRUE(p.loaded());
        p.setParameter(1, gainValue);
        p.resume();
        const double inputGain = 1.0 / ((1.0 - gainValue) * 0.75 + 0.25);
        const std::vector<float> dc(64, 0.1f);
        const Stereo out = render(p, dc, dc);

        std::vector<double> level(dc.size(), 0.0), gain(dc.size(), 1.0);
        for (size_t k = 1; k < dc.size(); ++k) {
            const size_t step = 2 * k - 1;
            const double fade = step <= 10 ? std::sin(static_cast<double>(step) / 10.0 * kPi / 2.0) : 1.0;
            level[k] = 0.1 * fade * inputGain;
            gain[k] = 2.0 - level[k];
        }
        // The newest gains the smoother has taken; a frame whose output is 0
        // (the delay still empty) hands its gain over twice.
        std::vector<double> taken(9, 1.0);
        for (size_t k = 1; k < dc.size(); ++k) {
            double sum = gain[k];
            for (size_t j = taken.size() - 9; j < taken.size(); ++j)
                sum += taken[j];
            const double want = k >= kLookAhead ? sum / 10.0 * level[k - kLookAhead] : 0.0;
            ASSERT_NEAR(out.left[k], want, 1e-6) << "frame " << k;
            ASSERT_NEAR(out.right[k], want, 1e-6) << "frame " << k;
            taken.push_back(gain[k]);
            if (want == 0.0)
                taken.push_back(gain[k]);
        }
        EXPECT_EQ(out.left[0], 0.0f);
        // Resuming again starts the same way.
        p.resume();
        const Stereo again = render(p, dc, dc);
        EXPECT_EQ(again.left, out.left);
    }
}

TEST(Agedmire, SilenceGivesExactZerosAfterTheDrain)
{
    Plugin p("agedmire");
    ASSERT_TRUE(p.loaded());
    p.setParameter(2, 1.0f);
    p.resume();
    const std::vector<float> zeros(1500, 0.0f);
    const Stereo silent = render(p, zeros, zeros);
    EXPECT_EQ(silent.left, zeros);
    EXPECT_EQ(silent.right, zeros);

    std::vector<float> outL(1500, 0.5f), outR(1500, -0.25f);
    p.process(zeros, zeros, outL, outR);
    EXPECT_EQ(outL, std::vector<float>(1500, 0.5f));
    EXPECT_EQ(outR, std::vector<float>(1500, -0.25f));

    // Signal, then silence: at least 100 more frames come out, and once the
    // low cut's ring has died away (within half a second), exact zeros.
    const size_t last = 799;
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
// output then falls to exact zeros. Without the low cut only the look-ahead
// drains.
TEST(Agedmire, StopRingsOutWithoutAJump)
{
    struct Case {
        double rate;
        float loCut;
    };
    const Case cases[] = {{44100.0, 1.0f}, {192000.0, 1.0f}, {44100.0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.loCut);
        const maximizercheck::Stop stop =
            maximizercheck::stopAfterLowNote("agedmire", c.rate, [&](Plugin& p) { p.setParameter(2, c.loCut); });
        EXPECT_LE(stop.stopStep, stop.noteStep);
        if (c.loCut > 0.5f) {
            EXPECT_GE(stop.tail, 100u);
            EXPECT_LT(stop.tail, static_cast<size_t>(c.rate / 2));
        } else {
            EXPECT_EQ(stop.tail, static_cast<size_t>(kLookAhead));
        }
    }
}

TEST(Agedmire, NonFiniteInputCountsAsSilence)
{
    for (float loCut : {0.0f, 1.0f}) {
        SCOPED_TRACE(loCut);
        maximizercheck::expectNonFiniteInputCountsAsSilence("agedmire", [&](Plugin& p) {
            p.setParameter(2, loCut);
            p.setParameter(1, 1.0f);
        });
    }
}

TEST(Agedmire, ProcessAddsWhatProcessReplacingStores)
{
    const auto inL = sine(1024, 0.8, 1000.0);
    const auto inR = sine(1024, 1.7, 3000.0);
    Plugin a("agedmire"), b("agedmire");
    ASSERT_TRUE(a.loaded() && b.loaded());
    for (Plugin* p : {&a, &b}) {
        p->setParameter(2, 1.0f);
        p->setParameter(3, 1.0f);
        p->resume();
    }
    testhost::expectProcessAddsWhatReplacingStores(a, b, inL, inR, std::vector<float>(1024, 0.25f),
                                                   std::vector<float>(1024, -0.5f));
}

// Peaks stay at or below 0.999999 x ceiling for any input.
TEST(Agedmire, PeaksNeverExceedTheCeiling)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const size_t frames = 6000;
    auto scaledNoise = [&](float scale) {
        std::vector<float> x(frames);
        for (float& v : x)
            v = scale * noise(random);
        return x;
    };
    struct Signal {
        const char* name;
        std::vector<float> left, right;
    };
    std::vector<Signal> signals;
    signals.push_back({"sine 0.9", sine(frames, 0.9, 1000.0), sine(frames, 0.5, 50.0)});
    signals.push_back({"sine 2", sine(frames, 2.0, 100.0), sine(frames, 0.01, 5000.0)});
    signals.push_back({"noise 1", scaledNoise(1.0f), scaledNoise(1.0f)});
    signals.push_back({"noise 1e6", scaledNoise(1e6f), scaledNoise(1e6f)});
    std::vector<float> square(frames), spikes(frames, 0.001f);
    for (size_t k = 0; k < frames; ++k) {
        square[k] = (k / 50) % 2 ? 1e6f : -1e6f;
        if (k % 700 == 300)
            spikes[k] = k % 1400 == 300 ? 1e6f : -1e6f;
    }
    signals.push_back({"square 1e6", square, square});
    signals.push_back({"dc 1e6", std::vector<float>(frames, 1e6f), std::vector<float>(frames, -1e6f)});
    signals.push_back({"spikes 1e6", spikes, sine(frames, 0.9, 60.0)});

    for (const Signal& s : signals) {
        for (float outCelling : {1.0f, 0.6f, 0.0f}) {
            for (float gain : {0.0f, 1.0f}) {
                for (float deep : {0.0f, 1.0f}) {
                    for (float loCut : {0.0f, 1.0f}) {
                        Plugin p("agedmire");
                        ASSERT_TRUE(p.loaded());
                        p.setParameter(0, outCelling);
                        p.setParameter(1, gain);
                        p.setParameter(2, loCut);
                        p.setParameter(3, deep);
                        p.resume();
                        const Stereo out = render(p, s.left, s.right);
                        const float limit = kThreshold * (0.75f * outCelling + 0.25f);
                        EXPECT_LE(std::max(peakOf(out.left), peakOf(out.right)), limit)
                            << s.name << " ceiling " << outCelling << " gain " << gain << " deep " << deep
                            << " low cut " << loCut;
                    }
                }
            }
        }
    }
}

// A new sample rate empties the look-ahead: the next 10 frames are silent.
TEST(Agedmire, SampleRateChangeEmptiesTheLookAhead)
{
    Plugin p("agedmire");
    ASSERT_TRUE(p.loaded());
    p.resume();
    const auto in = sine(1000, 0.8, 500.0);
    render(p, in, in);
    p.setSampleRate(96000.0f);
    const Stereo out = render(p, in, in);
    for (size_t k = 0; k < kLookAhead; ++k)
        ASSERT_EQ(out.left[k], 0.0f) << k;
    EXPECT_NE(out.left[kLookAhead + 1], 0.0f);
}

TEST(Agedmire, ValuesOutsideTheRangeAreHeldToIt)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    maximizercheck::expectValuesHeldToTheRange(
        "agedmire", {{0, 7.0f, 1.0f}, {0, -3.0f, 0.0f}, {0, kNaN, 1.0f}, {1, 4.0f / 3.0f, 1.0f}, {1, kInf, 1.0f},
                     {1, -kInf, 0.0f}, {1, kNaN, 0.0f}, {2, 5.0f, 1.0f}, {2, kNaN, 0.0f}, {3, -1.0f, 0.0f},
                     {3, 1e30f, 1.0f}, {3, kNaN, 0.0f}});
}

TEST(Agedmire, AnySampleRateKeepsTheOutputFinite)
{
    maximizercheck::expectFiniteAtAnyRate("agedmire", [](Plugin& p) { p.setParameter(2, 1.0f); });
}

// The low cut stays on; the other three parameters move.
TEST(Agedmire, ChangesWhileProcessingKeepTheOutputFinite)
{
    maximizercheck::expectFiniteWhileChanging("agedmire", [](Plugin& p) { p.setParameter(2, 1.0f); }, {0, 1, 3});
}

TEST(Agedmire, ResumeStartsFromSilence)
{
    for (float loCut : {0.0f, 1.0f}) {
        SCOPED_TRACE(loCut);
        maximizercheck::expectResumeStartsFromSilence("agedmire", [&](Plugin& p) {
            p.setParameter(2, loCut);
            p.setParameter(3, 1.0f);
        });
    }
}

// The side-by-side path against the per-frame path on the same input: noise
// loud enough to limit, quiet stretches, denormals, silences long enough for
// the silent path, samples that are no usable number, blocks of any length,
// a change of the switches and of rate half-way. Same bits out.
TEST(Agedmire, SideBySidePathGivesThePerFramePathsBits)
{
    struct Case {
        float gain, ceiling, loCut, deep, rate;
        bool replace;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, 44100.0f, true},  {0.6f, 0.8f, 0.0f, 1.0f, 48000.0f, true},
        {1.0f, 0.3f, 1.0f, 1.0f, 96000.0f, false}, {0.3f, 1.0f, 0.0f, 0.0f, 22050.0f, false},
        {0.8f, 0.0f, 1.0f, 0.0f, 192000.0f, true},
    };
    const twininput::Stereo in = twininput::mixedSignal(120000, 43, 2.5f, 30000, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gain " << c.gain << ", low cut " << c.loCut << ", deep " << c.deep
                                          << ", rate " << c.rate << (c.replace ? ", replacing" : ", adding"));
        maximizer::VintageMaximizerEngine sideBySide, perFrame;
        perFrame.setSideBySide(false);
        for (maximizer::VintageMaximizerEngine* e : {&sideBySide, &perFrame}) {
            e->setSampleRate(c.rate);
            e->reset();
            e->setInputGain(maximizer::makeUpGainFor(c.gain));
            e->setCeilingGain(maximizer::ceilingGainFor(c.ceiling));
            e->setLoCut(c.loCut);
            e->setDeepProcessing(c.deep);
        }
        // Adding goes onto what the outputs hold already.
        twininput::Stereo a = in, b = in;
        std::mt19937 blocks(11);
        for (size_t start = 0; start < in.left.size();) {
            if (start >= in.left.size() / 2 && start - in.left.size() / 2 < 1000) {
                for (maximizer::VintageMaximizerEngine* e : {&sideBySide, &perFrame}) {
                    e->setLoCut(1.0f - c.loCut);
                    e->setDeepProcessing(1.0f - c.deep);
                    e->setSampleRate(c.rate * 0.5f);
                }
            }
            const size_t frames = std::min<size_t>(1 + blocks() % 1000, in.left.size() - start);
            const int32_t n = static_cast<int32_t>(frames);
            if (c.replace) {
                sideBySide.process<true>(&in.left[start], &in.right[start], &a.left[start], &a.right[start], n);
                perFrame.process<true>(&in.left[start], &in.right[start], &b.left[start], &b.right[start], n);
            } else {
                sideBySide.process<false>(&in.left[start], &in.right[start], &a.left[start], &a.right[start], n);
                perFrame.process<false>(&in.left[start], &in.right[start], &b.left[start], &b.right[start], n);
            }
            start += frames;
        }
        EXPECT_EQ(twininput::firstDifference(a.left, b.left), "");
        EXPECT_EQ(twininput::firstDifference(a.right, b.right), "");
    }
}
