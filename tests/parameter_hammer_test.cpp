// Parameters moved while audio plays, in every plug-in: one thread sets a
// parameter to random valid values as fast as it can, as a dragged slider or
// an automation lane does, while another processes noise. A filter run with a
// coefficient set mixed from two settings can turn unstable and stay so, so
// the output must stay finite throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"

namespace {

struct Setting {
    int32_t index;
    float value;
};

struct HammerCase {
    const char* plugin;
    int32_t parameter;
    const char* name;            // what the plug-in calls it, to keep the table honest
    std::vector<Setting> setup;  // makes the parameter's filter part of the signal path
};

// The parameters each plug-in derives filter coefficients from. The
// maximizers' filters follow the sample rate only; their rows move what
// switches a filter in or shapes the gain curves.
const HammerCase kCases[] = {
    {"sweepling", 0, "Type", {}},
    {"sweepling", 1, "Cutoff", {}},
    {"sweepling", 2, "Q", {}},
    {"sweepling", 5, "LFO Amount", {}},
    {"quadspan", 20, "Mid-Hi", {}},
    {"quadspan", 21, "Mid2-Mid", {}},
    {"quadspan", 22, "Lo-Mid2", {}},
    {"quadspan", 39, "Lo Cut Fc", {{35, 1.0f}, {37, 1.0f}}},
    {"quadspan", 40, "Hi Cut Fc", {{36, 1.0f}}},
    {"twistband", 0, "Freq", {}},
    {"twistband", 1, "Band Width", {}},
    {"loudmire", 1, "Mode", {}},
    {"loudmire", 2, "Peak", {}},
    {"chambrel", 3, "Time", {}},
    {"chambrel", 5, "Hi Damp", {}},
    {"chambrel", 6, "Tone", {}},
    {"agedmire", 2, "LoCut", {}},
    {"agedmire", 3, "Deep Processing", {}},
};

constexpr int32_t kBlockFrames = 256;
constexpr int kBlocks = 8000;  // about 46 s of audio at 44.1 kHz

uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& s : v)
        s = 0.5f * (static_cast<float>(nextRandom(seed)) / 8388608.0f - 1.0f);
    return v;
}

// How a failing case names itself.
void PrintTo(const HammerCase& c, std::ostream* os) { *os << c.plugin << " " << c.name; }

class ParameterHammer : public testing::TestWithParam<HammerCase> {};

}  // namespace

TEST_P(ParameterHammer, OutputStaysFinite)
{
    const HammerCase& c = GetParam();
    VstTimeInfo time{};
    time.tempo = 120.0;
    time.flags = kVstPpqPosValid | kVstTempoValid;
    testhost::Plugin p(c.plugin);
    ASSERT_TRUE(p.loaded());
    ASSERT_EQ(p.paramName(c.parameter), c.name);
    p.timeInfo = &time;
    p.setSampleRate(44100.0f);
    p.setBlockSize(kBlockFrames);
    for (const Setting& s : c.setup)
        p.setParameter(s.index, s.value);
    p.resume();

    const std::vector<float> inL = noise(kBlockFrames, 1), inR = noise(kBlockFrames, 2);
    std::vector<float> outL(kBlockFrames), outR(kBlockFrames);
    float* inputs[] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* outputs[] = {outL.data(), outR.data()};

    std::atomic<bool> running{true};
    std::atomic<bool> started{false};
    AEffect* effect = p.effect;
    std::thread setter([&] {
        uint32_t seed = 12345;
        while (running.load(std::memory_order_relaxed)) {
            effect->setParameter(effect, c.parameter, static_cast<float>(nextRandom(seed)) / 16777215.0f);
            started.store(true, std::memory_order_relaxed);
        }
    });
    while (!started.load(std::memory_order_relaxed))
        std::this_thread::yield();

    long firstNonFinite = -1;
    for (int block = 0; block < kBlocks && firstNonFinite < 0; ++block) {
        effect->processReplacing(effect, inputs, outputs, kBlockFrames);
        for (int32_t i = 0; i < kBlockFrames; ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) {
                firstNonFinite = static_cast<long>(block) * kBlockFrames + i;
                break;
            }
    }
    running.store(false, std::memory_order_relaxed);
    setter.join();
    EXPECT_EQ(firstNonFinite, -1) << "first non-finite frame";
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, ParameterHammer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HammerCase>& info) {
                             std::string name = std::string(info.param.plugin) + "_" + info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });
