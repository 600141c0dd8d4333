// Checks shared by the tests of each format kestrune-host wraps in a VST 2
// record (tools/wrapped_effect.h): the wrapped plug-in beside the VST 2 build
// of the same plug-in, through the record as kestrune-host drives it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "golden_renders.h"
#include "golden_table.h"
#include "plugin_host.h"
#include "vst2.h"
#include "wrapped_effect.h"

namespace wrapped {

// What the host callback answers to the time query.
inline VstTimeInfo* gTimeAnswer = nullptr;
inline intptr_t testHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<intptr_t>(gTimeAnswer);
    return 0;
}

inline std::vector<std::string> pluginNames()
{
    std::vector<std::string> out;
    for (const char* n : testhost::pluginNames())
        out.push_back(n);
    return out;
}

inline std::string text(AEffect* e, int32_t opcode, int32_t index)
{
    char buffer[256] = {};
    e->dispatcher(e, opcode, index, 0, buffer, 0.0f);
    return buffer;
}

// Names, values, texts, programs and latency as the VST 2 build has them.
inline void expectParametersAsVst2(AEffect* e, testhost::Plugin& vst2)
{
    ASSERT_EQ(e->numParams, vst2.effect->numParams);
    EXPECT_EQ(e->initialDelay, vst2.effect->initialDelay);
    for (int32_t i = 0; i < e->numParams; ++i) {
        EXPECT_EQ(text(e, effGetParamName, i), vst2.paramName(i)) << i;
        EXPECT_EQ(e->getParameter(e, i), vst2.getParameter(i)) << i;
        EXPECT_EQ(text(e, effGetParamDisplay, i), vst2.paramDisplay(i)) << i;
    }
    for (int32_t i = 0; i < e->numPrograms; ++i) {
        vst2.setProgram(i);
        EXPECT_EQ(text(e, effGetProgramNameIndexed, i), vst2.programName()) << i;
    }
}

// Every golden render of the plug-in, each through a fresh Wrapped(name).
template <class Wrapped>
void expectEveryGoldenRender(const std::string& plugin)
{
    std::map<std::string, uint64_t> table;
    for (const golden::Entry& entry : golden::kTable)
        table[entry.name] = entry.checksum;
    int rendered = 0;
    for (const golden::Case& c : golden::cases()) {
        if (c.plugin != plugin)
            continue;
        Wrapped w(c.plugin);
        ASSERT_NE(w.effect, nullptr);
        const golden::Output out = golden::render(w.effect, c, gTimeAnswer);
        ASSERT_EQ(table.count(c.name()), 1u) << c.name();
        EXPECT_EQ(out.checksum(), table[c.name()]) << c.name();
        ++rendered;
    }
    EXPECT_GT(rendered, 0);
}

// Changes of parameter index inside blocks: the wrapped plug-in takes them at
// their frames within whole blocks and sounds as the VST 2 build whose cycle
// is split there, each piece told its own position.
inline void expectChangesAtTheirFrame(testhost::Plugin& vst2, AEffect* e, int32_t index)
{
    const double rate = 44100.0;
    const int32_t block = 512;
    const size_t frames = 4 * block;
    const golden::Input in = golden::makeSignal(golden::Signal::noise, rate, frames);
    const std::vector<std::pair<size_t, float>> changes = {{300, 0.85f}, {1100, 0.1f}, {1536, 0.6f}};
    const auto quarters = [&](size_t frame) { return static_cast<double>(frame) / rate * 120.0 / 60.0; };

    VstTimeInfo time{};
    time.sampleRate = rate;
    time.tempo = 120.0;
    time.flags = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;

    std::vector<float> l2(frames), r2(frames);
    vst2.timeInfo = &time;
    vst2.setSampleRate(static_cast<float>(rate));
    vst2.setBlockSize(block);
    vst2.resume();
    size_t next = 0;
    for (size_t start = 0; start < frames; start += block) {
        for (size_t at = start; at < start + block;) {
            while (next < changes.size() && changes[next].first <= at)
                vst2.setParameter(index, changes[next++].second);
            size_t end = start + block;
            if (next < changes.size())
                end = std::min(end, changes[next].first);
            time.samplePos = static_cast<double>(at);
            time.ppqPos = quarters(start) + (at > start ? quarters(at - start) : 0.0);
            float* ins[2] = {const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at)};
            float* outs[2] = {l2.data() + at, r2.data() + at};
            vst2.effect->processReplacing(vst2.effect, ins, outs, static_cast<int32_t>(end - at));
            at = end;
        }
    }
    vst2.suspend();

    std::vector<float> l3(frames), r3(frames);
    gTimeAnswer = &time;
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    e->dispatcher(e, effSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    next = 0;
    for (size_t start = 0; start < frames; start += block) {
        for (; next < changes.size() && changes[next].first < start + block; ++next)
            kestrune::setParameterAt(e, index, changes[next].second, static_cast<int32_t>(changes[next].first - start));
        time.samplePos = static_cast<double>(start);
        time.ppqPos = quarters(start);
        float* ins[2] = {const_cast<float*>(in.left.data() + start), const_cast<float*>(in.right.data() + start)};
        float* outs[2] = {l3.data() + start, r3.data() + start};
        e->processReplacing(e, ins, outs, block);
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    gTimeAnswer = nullptr;
    EXPECT_EQ(std::memcmp(l2.data(), l3.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r2.data(), r3.data(), frames * sizeof(float)), 0);
}

}  // namespace wrapped
