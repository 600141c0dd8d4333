// Checks both maximizers must pass the same way: clean stops and starts,
// input that is not a number, values and rates no host should send. Each
// takes the plug-in's name and what to set on every instance before resume.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "numbers.h"
#include "plugin_host.h"

namespace maximizercheck {

using Configure = std::function<void(testhost::Plugin&)>;

constexpr float kThreshold = 0.999999f;

inline std::vector<float> tone(size_t frames, double amplitude, double hz, double rate = 44100.0, double phase = 0.3)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    return x;
}

inline std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-amplitude, amplitude);
    std::vector<float> x(frames);
    for (float& v : x)
        v = sample(random);
    return x;
}

// Frames after `last` that still sound on either channel; from there on the
// output is exact zeros.
inline size_t tailAfter(const testhost::Stereo& out, size_t last)
{
    size_t end = last;
    for (size_t k = last + 1; k < out.left.size(); ++k)
        if (out.left[k] != 0.0f || out.right[k] != 0.0f)
            end = k;
    return end - last;
}

// The largest step between neighbouring samples of x in frames from .. to - 1.
inline float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t k = from + 1; k < to; ++k)
        step = std::max(step, std::fabs(x[k] - x[k - 1]));
    return step;
}

inline bool finite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

struct Stop {
    float noteStep;  // the largest step within the note
    float stopStep;  // the largest step from its end on
    size_t tail;     // frames that sound after it
};

// A 0.9 sine at 100 Hz for 20 periods, stopped at a zero crossing, then a
// second of silence.
inline Stop stopAfterLowNote(const char* plugin, double rate, const Configure& configure)
{
    testhost::Plugin p(plugin);
    EXPECT_TRUE(p.loaded());
    p.setSampleRate(static_cast<float>(rate));
    configure(p);
    p.resume();
    const size_t period = static_cast<size_t>(rate / 100.0);
    const size_t last = 20 * period - 1;
    auto in = tone(last + 1 + static_cast<size_t>(rate), 0.9, 100.0, rate, 0.0);
    std::fill(in.begin() + last + 1, in.end(), 0.0f);
    const testhost::Stereo out = testhost::render(p, in, in);
    return {largestStep(out.left, period, last), largestStep(out.left, last, out.left.size()), tailAfter(out, last)};
}

// A sample that is not a finite number counts as silence: the output is the
// one with 0 in its place. A huge finite sample is limited like any peak.
inline void expectNonFiniteInputCountsAsSilence(const char* plugin, const Configure& configure)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float left, right;
        bool countsAsZero;
    };
    const Case cases[] = {{kNaN, 0.1f, true}, {0.1f, kInf, true}, {-kInf, kNaN, true}, {3e38f, -3e38f, false}};
    const size_t n = 1500;
    const auto inL = tone(4000, 0.5, 1000.0);
    const auto inR = tone(4000, 0.3, 200.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " " << c.right);
        auto badL = inL, badR = inR, zeroL = inL, zeroR = inR;
        badL[n] = c.left;
        badR[n] = c.right;
        zeroL[n] = std::isfinite(c.left) ? c.left : 0.0f;
        zeroR[n] = std::isfinite(c.right) ? c.right : 0.0f;
        testhost::Plugin bad(plugin), zero(plugin);
        ASSERT_TRUE(bad.loaded() && zero.loaded());
        for (testhost::Plugin* p : {&bad, &zero}) {
            configure(*p);
            p->resume();
        }
        const testhost::Stereo out = testhost::render(bad, badL, badR);
        EXPECT_TRUE(finite(out.left) && finite(out.right));
        EXPECT_LE(std::max(testhost::peakOf(out.left), testhost::peakOf(out.right)), kThreshold);
        if (c.countsAsZero) {
            const testhost::Stereo want = testhost::render(zero, zeroL, zeroR);
            EXPECT_EQ(out.left, want.left);
            EXPECT_EQ(out.right, want.right);
        }
    }
}

struct RangeCase {
    int32_t index;
    float sent, kept;
};

// A value outside 0..1 acts as the nearest end and one that is not a number
// leaves the parameter as it was: the same reading, the same program value
// and the same output as the value kept.
inline void expectValuesHeldToTheRange(const char* plugin, const std::vector<RangeCase>& cases)
{
    const auto inL = tone(3000, 0.9, 1000.0);
    const auto inR = tone(3000, 0.4, 300.0);
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " " << c.sent);
        testhost::Plugin sent(plugin), kept(plugin);
        ASSERT_TRUE(sent.loaded() && kept.loaded());
        sent.setParameter(c.index, c.sent);
        kept.setParameter(c.index, c.kept);
        EXPECT_EQ(sent.getParameter(c.index), c.kept);
        sent.setProgram(0);
        EXPECT_EQ(sent.getParameter(c.index), c.kept);
        sent.resume();
        kept.resume();
        const testhost::Stereo out = testhost::render(sent, inL, inR);
        const testhost::Stereo want = testhost::render(kept, inL, inR);
        EXPECT_EQ(out.left, want.left);
        EXPECT_EQ(out.right, want.right);
    }
}

// However low the rate a host sets, the low cut stays stable.
inline void expectFiniteAtAnyRate(const char* plugin, const Configure& configure)
{
    const auto inL = noise(4000, 3, 0.8f), inR = noise(4000, 4, 0.8f);
    for (float rate : {109.0f, 100.0f, 8.0f, 1.0f}) {
        SCOPED_TRACE(rate);
        testhost::Plugin p(plugin);
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(rate);
        configure(p);
        p.resume();
        const testhost::Stereo out = testhost::render(p, inL, inR);
        EXPECT_TRUE(finite(out.left) && finite(out.right));
        EXPECT_LE(std::max(testhost::peakOf(out.left), testhost::peakOf(out.right)), kThreshold);
    }
}

// One thread keeps changing the sample rate and the moved parameters while
// another processes: every output sample stays finite and within the ceiling.
inline void expectFiniteWhileChanging(const char* plugin, const Configure& configure,
                                      const std::vector<int32_t>& moved)
{
    testhost::Plugin p(plugin);
    ASSERT_TRUE(p.loaded());
    configure(p);
    p.resume();
    std::atomic<bool> stop{false};
    std::thread host([&] {
        const float rates[] = {8000.0f, 192000.0f, 22050.0f, 96000.0f};
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            p.setSampleRate(rates[i % 4]);
            p.setParameter(moved[i % moved.size()], unit(random));
        }
    });
    std::mt19937 random(9);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    bool allFinite = true;
    float peak = 0.0f;
    for (int block = 0; block < 4000; ++block) {
        for (size_t k = 0; k < inL.size(); ++k) {
            inL[k] = sample(random);
            inR[k] = 0.5f * sample(random);
        }
        p.processReplacing(inL, inR, outL, outR);
        allFinite = allFinite && finite(outL) && finite(outR);
        peak = std::max({peak, testhost::peakOf(outL), testhost::peakOf(outR)});
    }
    stop = true;
    host.join();
    EXPECT_TRUE(allFinite);
    EXPECT_LE(peak, kThreshold);
}

// After suspend and resume nothing of the earlier signal comes back: silence
// gives exact zeros and a new signal comes out as from a fresh instance.
inline void expectResumeStartsFromSilence(const char* plugin, const Configure& configure)
{
    const std::vector<float> loud = noise(44100, 13);
    const std::vector<float> zeros(44100, 0.0f);
    const auto inL = tone(3000, 0.5, 1000.0);
    const auto inR = tone(3000, 0.3, 200.0);
    testhost::Plugin used(plugin), fresh(plugin);
    ASSERT_TRUE(used.loaded() && fresh.loaded());
    configure(used);
    configure(fresh);
    used.resume();
    testhost::render(used, loud, loud);
    used.suspend();
    used.resume();
    const testhost::Stereo silent = testhost::render(used, zeros, zeros);
    EXPECT_EQ(silent.left, zeros);
    EXPECT_EQ(silent.right, zeros);
    used.suspend();
    used.resume();
    testhost::render(used, loud, loud);
    used.suspend();
    used.resume();
    fresh.resume();
    const testhost::Stereo out = testhost::render(used, inL, inR);
    const testhost::Stereo want = testhost::render(fresh, inL, inR);
    EXPECT_EQ(out.left, want.left);
    EXPECT_EQ(out.right, want.right);
}

}  // namespace maximizercheck
