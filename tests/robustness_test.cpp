// Hostile input through every plug-in, as a host would send it: non-finite and
// huge samples, denormals, DC, parameter values no host should send, and text
// requests with the buffer sizes hosts pass. The sanitizer builds run the same
// kinds of traffic at random (scripts/robustness.sh); these are the cases kept
// in the normal suite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

const std::vector<const char*>& kPlugins = testhost::pluginNames();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noise(size_t frames, uint32_t seed, float level)
{
    std::vector<float> out(frames);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// Index of the first sample that is not finite in either channel, or -1.
long firstNonFinite(const std::vector<float>& l, const std::vector<float>& r)
{
    for (size_t i = 0; i < l.size(); ++i)
        if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
            return static_cast<long>(i);
    return -1;
}

void prepare(testhost::Plugin& p, float rate)
{
    static VstTimeInfo time = [] {
        VstTimeInfo t{};
        t.tempo = 120.0;
        t.flags = kVstPpqPosValid | kVstTempoValid;
        return t;
    }();
    p.timeInfo = &time;
    p.setSampleRate(rate);
    p.setBlockSize(512);
    p.resume();
}

}  // namespace

// A NaN or infinite sample may spoil what follows it, but suspend and resume
// clear every plug-in's signal state: clean input then gives clean output.
// (In chambrel the reset keeps the combs' filter states on purpose, except
// those that are no longer finite; sweepling clears a spoiled filter at the
// next 64-sample chunk.)
TEST(Robustness, ResetClearsWhatNonFiniteInputLeft)
{
    for (const char* name : kPlugins) {
        for (float rate : {8000.0f, 44100.0f, 384000.0f}) {
            for (float bad : {kNaN, kInf, -kInf, 1e30f}) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate) + " Hz after " + std::to_string(bad));
                testhost::Plugin p(name);
                ASSERT_TRUE(p.loaded());
                prepare(p, rate);
                std::vector<float> inL = noise(1000, 1, 0.25f), inR = noise(1000, 2, 0.25f), outL, outR;
                inL[500] = bad;
                inR[700] = bad;
                p.run(inL, inR, outL, outR, 256);
                p.suspend();
                p.resume();
                std::vector<float> clean = noise(4096, 3, 0.25f);
                p.run(clean, clean, outL, outR, 512);
                EXPECT_EQ(firstNonFinite(outL, outR), -1);
            }
        }
    }
}

// Finite input at the edges of the float range that is not hostile in itself:
// denormals only, and full-scale DC, always give finite output.
TEST(Robustness, DenormalAndDcInputGiveFiniteOutput)
{
    for (const char* name : kPlugins) {
        for (float rate : {8000.0f, 48000.0f, 384000.0f}) {
            for (float level : {1e-39f, -1e-39f, 1.0f, -1.0f}) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate) + " Hz, level " + std::to_string(level));
                testhost::Plugin p(name);
                ASSERT_TRUE(p.loaded());
                prepare(p, rate);
                std::vector<float> in(8192, level), outL, outR;
                p.run(in, in, outL, outR, 333);
                EXPECT_EQ(firstNonFinite(outL, outR), -1);
            }
        }
    }
}

// A parameter value no host should send (NaN, infinite, huge, below 0 or
// above 1) may spoil the output while it stands; once the host sets the
// parameter back, suspend and resume give clean output again.
TEST(Robustness, OddParameterValuesLeaveNothingBehind)
{
    for (const char* name : kPlugins) {
        testhost::Plugin probe(name);
        ASSERT_TRUE(probe.loaded());
        const int32_t params = probe.effect->numParams;
        for (int32_t index = 0; index < params; ++index) {
            for (float odd : {kNaN, kInf, -kInf, 1e30f, -1e30f, 2.0f, -1.0f}) {
                SCOPED_TRACE(std::string(name) + " parameter " + std::to_string(index) + " at " + std::to_string(odd));
                testhost::Plugin p(name);
                prepare(p, 48000.0f);
                const float before = p.getParameter(index);
                std::vector<float> in = noise(600, 4, 0.25f), outL, outR;
                p.setParameter(index, odd);
                p.run(in, in, outL, outR, 300);
                p.setParameter(index, before);
                p.suspend();
                p.resume();
                p.run(in, in, outL, outR, 300);
                EXPECT_EQ(firstNonFinite(outL, outR), -1);
            }
        }
    }
}

// Every text answer fits the smallest buffer hosts pass for it, for any index:
// nothing is written beyond it and what is written is terminated inside it.
TEST(Robustness, TextAnswersStayInsideTheHostsBuffers)
{
    struct TextCall {
        int32_t opcode;
        size_t size;
    };
    const TextCall calls[] = {{effGetProgramName, kVstMaxProgNameLen}, {effGetProgramNameIndexed, kVstMaxProgNameLen},
                              {effGetParamLabel, 64},  {effGetParamDisplay, 64},
                              {effGetParamName, 64},   {effGetEffectName, kVstMaxEffectNameLen},
                              {effGetVendorString, kVstMaxVendorStrLen}, {effGetProductString, kVstMaxProductStrLen}};
    for (const char* name : kPlugins) {
        testhost::Plugin p(name);
        ASSERT_TRUE(p.loaded());
        // Odd values first, so that display texts meet them too.
        for (int32_t i = 0; i < p.effect->numParams; ++i)
            p.setParameter(i, i % 2 ? -1e30f : kNaN);
        for (const TextCall& call : calls) {
            for (int32_t index : {-1, 0, 1, p.effect->numParams - 1, p.effect->numParams, p.effect->numParams + 6,
                                  std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
                SCOPED_TRACE(std::string(name) + " opcode " + std::to_string(call.opcode) + " index " +
                             std::to_string(index));
                const std::vector<char> buffer = p.rawText(call.opcode, index);
                for (size_t i = call.size; i < buffer.size(); ++i)
                    ASSERT_EQ(buffer[i], '#') << "byte " << i;
                const bool untouched = buffer[0] == '#';
                if (!untouched) {
                    EXPECT_NE(std::memchr(buffer.data(), '\0', call.size), nullptr);
                }
            }
        }
    }
}

// Denormal input would only slow every product it enters, so these plug-ins
// take a denormal input sample as 0: input just below the smallest normal
// float gives silence even where gains or filters would lift it into the
// normal range.
TEST(Robustness, DenormalInputCountsAsZero)
{
    struct Case {
        const char* plugin;
        std::vector<std::pair<int32_t, float>> settings;
    };
    const Case cases[] = {
        {"twistband", {{2, 1.0f}, {4, 1.0f}, {6, 1.0f}, {7, 1.0f}}},  // band, dry and wet turned, 0 dB
        {"quadspan", {}},
        {"quadspan", {{35, 1.0f}, {36, 1.0f}, {37, 1.0f}, {38, 1.0f}, {44, 1.0f}}},  // cuts at 24 dB, limiter
        {"agedmire", {{1, 1.0f}, {3, 1.0f}}},  // +12 dB, strong curve
        {"chambrel", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        testhost::Plugin p(c.plugin);
        ASSERT_TRUE(p.loaded());
        prepare(p, 44100.0f);
        for (const auto& [index, value] : c.settings)
            p.setParameter(index, value);
        std::vector<float> inL = noise(4000, 5, 1.0f), inR = noise(4000, 6, 1.0f), outL, outR;
        for (float& v : inL)
            v = v < 0.0f ? -1.1e-38f : 1.1e-38f;
        for (float& v : inR)
            v = v < 0.0f ? -1.1e-38f : 1.1e-38f;
        p.run(inL, inR, outL, outR, 512);
        EXPECT_EQ(outL, std::vector<float>(inL.size(), 0.0f));
        EXPECT_EQ(outR, std::vector<float>(inR.size(), 0.0f));
    }
}

// Any index a host sends, however far out, changes no parameter: not through
// the effect, not through an editor that follows parameter changes.
TEST(Robustness, FarOutIndicesChangeNothing)
{
    const int32_t far[] = {-1, -2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 1,
                           std::numeric_limits<int32_t>::max(), 1000};
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        testhost::Plugin p(name);
        ASSERT_TRUE(p.loaded());
        const int32_t params = p.effect->numParams;
        std::vector<float> before;
        for (int32_t i = 0; i < params; ++i)
            before.push_back(p.getParameter(i));
        for (int32_t index : far) {
            p.setParameter(index, 0.3f);
            EXPECT_EQ(p.getParameter(index), 0.0f) << index;
            p.dispatch(effSetProgram, 0, index);
        }
        for (int32_t i = 0; i < params; ++i)
            EXPECT_EQ(p.getParameter(i), before[static_cast<size_t>(i)]) << i;
    }
}

// Without an X server the editor cannot open, whatever window the host names;
// the host gets a refusal, and idle and close afterwards are harmless.
TEST(Robustness, EditorWithoutDisplayRefusesToOpen)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        testhost::Plugin p(name);
        ASSERT_TRUE(p.loaded());
        if (!(p.effect->flags & effFlagsHasEditor))
            continue;
        ERect* rect = nullptr;
        p.dispatch(effEditGetRect, 0, 0, &rect);
        ASSERT_NE(rect, nullptr);
        EXPECT_GT(rect->right - rect->left, 0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(p.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x2a00001})), 0);
            p.dispatch(effEditIdle);
            p.dispatch(effEditClose);
        }
        std::vector<float> in = noise(512, 7, 0.25f), outL, outR;
        p.run(in, in, outL, outR);
        EXPECT_EQ(firstNonFinite(outL, outR), -1);
    }
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

// A host whose time answers are garbage (NaN or infinite tempo and position)
// may spoil sweepling's LFO while it answers so; once its answers are sane
// again the output is clean, without a reset.
TEST(Robustness, SweeplingRecoversFromGarbageTimeAnswers)
{
    const double garbage[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e300, -1e300};
    for (double bad : garbage) {
        for (bool badTempo : {true, false}) {
            SCOPED_TRACE(std::to_string(bad) + (badTempo ? " tempo" : " position"));
            testhost::Plugin p("sweepling");
            ASSERT_TRUE(p.loaded());
            prepare(p, 44100.0f);
            p.setParameter(5, 1.0f);  // LFO Amount: full sweep
            VstTimeInfo time{};
            time.flags = kVstPpqPosValid | kVstTempoValid;
            time.tempo = badTempo ? bad : 120.0;
            time.ppqPos = badTempo ? 0.0 : bad;
            p.timeInfo = &time;
            std::vector<float> in = noise(2048, 8, 0.25f), outL, outR;
            p.run(in, in, outL, outR, 256);
            time.tempo = 120.0;
            time.ppqPos = 16.0;
            p.onGetTime = [&](testhost::Plugin&) { time.ppqPos += 256.0 / 44100.0 * 2.0; };
            p.run(in, in, outL, outR, 256);
            EXPECT_EQ(firstNonFinite(outL, outR), -1);
        }
    }
}
