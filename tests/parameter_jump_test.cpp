// Every parameter that shapes the sound, switched between two far values while
// noise plays, as an automation lane with steps or a preset change does
// between blocks. However the filters' memories meet the new settings, the
// output must stay finite and within 4x (12 dB) of the larger peak that either
// value gives held still.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugin_host.h"

namespace {

using testhost::Plugin;

// A parameter named rather than numbered; indexOf looks it up on every render.
struct Setting {
    const char* name;
    float value;
};

// A starting point for one plug-in: every named parameter is switched from
// there in turn. Some parameters are heard only with others set (a cut's
// corner with the cut on, twistband's band with its phase turned).
struct Fixture {
    const char* plugin;
    // Used only in PrintTo's output.
    const char* label;
    // Applied in order before the parameter under test is set, so the tested value wins over a
    // base entry of the same name.
    std::vector<Setting> base;
};

// Every fixture runs at each rate in kRates; allCases relies on this order to name the cases.
const Fixture kFixtures[] = {
    {"sweepling", "QEL LPF", {}},
    {"sweepling", "IIR LPF, high Q", {{"Type", 0.5f}, {"Q", 1.0f}}},
    {"sweepling", "IIR HPF", {{"Type", 1.0f}}},
    {"quadspan", "defaults", {}},
    {"quadspan", "12 dB cuts and limiter",
     {{"Lo Cut", 1.0f}, {"Hi Cut", 1.0f}, {"Lo Cut Fc", 0.4f}, {"Hi Cut Fc", 0.6f}, {"Out Limit", 1.0f}}},
    {"quadspan", "24 dB cuts",
     {{"Lo Cut", 1.0f}, {"Hi Cut", 1.0f}, {"Lo Cut dB", 1.0f}, {"Hi Cut dB", 1.0f}, {"Lo Cut Fc", 0.4f},
      {"Hi Cut Fc", 0.6f}}},
    {"twistband", "defaults", {}},
    {"twistband", "band turned, wet only", {{"Phase", 1.0f}, {"Dry", 0.0f}, {"Wet", 1.0f}, {"Master Out", 1.0f}}},
    {"loudmire", "defaults", {}},
    {"chambrel", "defaults", {}},
    {"agedmire", "defaults", {}},
    {"agedmire", "low cut, deep", {{"LoCut", 1.0f}, {"Deep Processing", 1.0f}}},
};

// Parameters that report rather than set anything.
bool reportsOnly(const std::string& plugin, const std::string& name) { return plugin == "quadspan" && name == "SR"; }

// Both extremes, then a nearer pair; each value is also rendered held still to set the limit.
constexpr std::pair<float, float> kValuePairs[] = {{0.0f, 1.0f}, {0.25f, 0.75f}};
// Frames per value. At 44100 Hz a period of 16 changes the value about 2756 times a second.
constexpr int32_t kPeriods[] = {16, 64, 512};
constexpr float kRates[] = {44100.0f, 96000.0f};
// 20 log10 4 is about 12.04 dB.
constexpr float kAllowedRise = 4.0f;

// A linear congruential generator. The top 24 bits, over 2^23 and minus 1, fall in -1..1, and
// halving them gives noise within ±0.5.
std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// A name that is not found records a non-fatal failure and returns -1, and the test goes on.
int32_t indexOf(Plugin& p, const std::string& name)
{
    for (int32_t i = 0; i < p.effect->numParams; ++i)
        if (p.paramName(i) == name)
            return i;
    ADD_FAILURE() << "no parameter named " << name;
    return -1;
}

// peak covers both channels and every frame; finite turns false at the first NaN or infinity and
// stays false.
struct Render {
    float peak = 0.0f;
    bool finite = true;
};

// One second of noise; the parameter takes value[0] and value[1] in turn,
// `period` frames each (a period of 0 holds value[0] throughout).
Render render(const Fixture& f, float rate, int32_t index, const float (&value)[2], int32_t period)
{
    // A fresh instance for every render, so no filter state carries over between the held and
    // switched runs.
    Plugin p(f.plugin);
    // One second: 44100 or 96000 frames.
    const size_t frames = static_cast<size_t>(rate);
    const std::vector<float> inL = noise(frames, 3u), inR = noise(frames, 17u);
    // Block length equals the period, so the value changes exactly at block boundaries.
    const int32_t block = period > 0 ? period : 512;
    p.setSampleRate(rate);
    p.setBlockSize(block);
    for (const Setting& s : f.base)
        p.setParameter(indexOf(p, s.name), s.value);
    // Set before resume so the first block starts from value[0]; the loop then sets value[0] again
    // before that block and alternates from there.
    p.setParameter(index, value[0]);
    p.resume();

    Render r;
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    int turn = 0;
    for (size_t start = 0; start < frames; start += static_cast<size_t>(block)) {
        // The last block can be short: 44100 frames in 512-frame blocks leave 68.
        const int32_t n = static_cast<int32_t>(std::min(frames - start, static_cast<size_t>(block)));
        if (period > 0)
            p.setParameter(index, value[turn++ % 2]);
        float* in[2] = {const_cast<float*>(inL.data() + start), const_cast<float*>(inR.data() + start)};
        float* out[2] = {outL.data(), outR.data()};
        p.effect->processReplacing(p.effect, in, out, n);
        for (int32_t i = 0; i < n; ++i)
            for (const float s : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]}) {
                r.finite = r.finite && std::isfinite(s);
                r.peak = std::max(r.peak, std::fabs(s));
            }
    }
    return r;
}

struct JumpCase {
    const Fixture* fixture;
    float rate;
};

void PrintTo(const JumpCase& c, std::ostream* os)
{
    *os << c.fixture->plugin << " (" << c.fixture->label << ") at " << c.rate << " Hz";
}

class ParameterJumps : public testing::TestWithParam<JumpCase> {};

TEST_P(ParameterJumps, StayWithinTwelveDecibelsOfEitherValueHeld)
{
    const Fixture& f = *GetParam().fixture;
    const float rate = GetParam().rate;
    std::vector<std::string> names;
    {
        // Read from a throwaway instance that is closed at the end of this block, before the
        // renders begin.
        Plugin p(f.plugin);
        ASSERT_TRUE(p.loaded());
        for (int32_t i = 0; i < p.effect->numParams; ++i)
            names.push_back(p.paramName(i));
    }
    for (int32_t index = 0; index < static_cast<int32_t>(names.size()); ++index) {
        if (names[static_cast<size_t>(index)].empty() || reportsOnly(f.plugin, names[static_cast<size_t>(index)]))
            continue;
        for (const auto& [a, b] : kValuePairs) {
            const float held[2][2] = {{a, a}, {b, b}};
            const Render heldA = render(f, rate, index, held[0], 0);
            const Render heldB = render(f, rate, index, held[1], 0);
            // Stops the whole test, since without finite held peaks there is no limit to compare
            // with.
            ASSERT_TRUE(heldA.finite && heldB.finite) << names[static_cast<size_t>(index)];
            // For example, held peaks of 0.3 and 0.5 give a limit of 2.0.
            const float limit = kAllowedRise * std::max(heldA.peak, heldB.peak);
            for (const int32_t period : kPeriods) {
                const float values[2] = {a, b};
                const Render switched = render(f, rate, index, values, period);
                std::ostringstream what;
                what << names[static_cast<size_t>(index)] << " switched " << a << " <-> " << b << " every " << period
                     << " frames: peak " << switched.peak << ", held still " << heldA.peak << " and " << heldB.peak;
                EXPECT_TRUE(switched.finite) << what.str();
                EXPECT_LE(switched.peak, limit) << what.str();
            }
        }
    }
}

// Fixture-major with the rate inner, so an even case index is 44.1 kHz, an odd one 96 kHz, and
// index / 2 is the fixture's position.
std::vector<JumpCase> allCases()
{
    std::vector<JumpCase> cases;
    for (const Fixture& f : kFixtures)
        for (const float rate : kRates)
            cases.push_back({&f, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, ParameterJumps, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<JumpCase>& info) {
                             // Case 5, for example, becomes "sweepling_96k_2": the IIR HPF fixture
                             // at 96 kHz.
                             std::string name = std::string(info.param.fixture->plugin) + "_" +
                                                std::to_string(info.index % 2 ? 96 : 44) + "k_" +
                                                std::to_string(info.index / 2);
                             return name;
                         });

}  // namespace
