// Hostile audio through every plug-in at every sample rate from 8 kHz to
// 384 kHz: NaN, infinities, huge values, denormal-only and DC input, with the
// default settings and with every parameter at 0 and at 1. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer, so any out-of-bounds access
// or undefined behaviour ends the run. Checked here:
//  - input that is finite and sane (DC, denormals) gives finite output;
//  - after any input, suspend and resume bring the output back to finite
//    values for clean input, and every parameter and meter reads finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "robust_host.h"

namespace {

// Cases whose hostile input made the output non-finite while it played.
int poisoned = 0;

const char* const kPlugins[] = {"sweepling", "quadspan", "twistband", "loudmire", "chambrel", "agedmire"};
const float kRates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f,
                        384000.0f};

struct Input {
    const char* name;
    float value;   // every sample (the sign alternates for denormals)
    bool sane;     // finite output expected while it plays
};
const Input kInputs[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    {"+inf", std::numeric_limits<float>::infinity(), false},
    {"-inf", -std::numeric_limits<float>::infinity(), false},
    {"1e30", 1e30f, false},
    {"-1e30", -1e30f, false},
    {"denormal", 1e-39f, true},
    {"DC +1", 1.0f, true},
    {"DC -1", -1.0f, true},
};

enum class Settings { defaults, allZero, allOne };
const char* settingsName(Settings s)
{
    return s == Settings::defaults ? "defaults" : s == Settings::allZero ? "all 0" : "all 1";
}

// Blocks of these sizes, alternating processReplacing and process.
const int32_t kHostileBlocks[] = {512, 1, 333, 64, 2048};
const int32_t kCleanBlocks[] = {512, 512, 97, 512, 1024};
constexpr int32_t kLargest = 2048;

struct Buffers {
    std::vector<float> inL = std::vector<float>(kLargest), inR = std::vector<float>(kLargest);
    std::vector<float> outL = std::vector<float>(kLargest), outR = std::vector<float>(kLargest);
};

// Runs one block; false when an output sample is not finite.
bool runBlock(robust::Plugin& plugin, Buffers& b, int32_t frames, bool replacing)
{
    std::fill(b.outL.begin(), b.outL.end(), 0.0f);
    std::fill(b.outR.begin(), b.outR.end(), 0.0f);
    float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    if (replacing)
        plugin.processReplacing(in, out, frames);
    else
        plugin.process(in, out, frames);
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(b.outL[static_cast<size_t>(i)]) || !std::isfinite(b.outR[static_cast<size_t>(i)]))
            return false;
    return true;
}

void fillHostile(Buffers& b, const Input& input)
{
    for (int32_t i = 0; i < kLargest; ++i) {
        const float sign = (i & 1) ? -1.0f : 1.0f;
        const float v = std::string(input.name) == "denormal" ? sign * input.value : input.value;
        b.inL[static_cast<size_t>(i)] = v;
        b.inR[static_cast<size_t>(i)] = v;
    }
}

void fillClean(Buffers& b)
{
    uint32_t noise = 12345u;
    for (int32_t i = 0; i < kLargest; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
        b.inL[static_cast<size_t>(i)] = 0.25f * white;
        b.inR[static_cast<size_t>(i)] = -0.25f * white;
    }
}

// A plug-in as a host keeps it: loaded once, then configured and run again
// and again.
struct Session {
    Session(const robust::Library& library, float rate) : plugin(library)
    {
        time.tempo = 120.0;
        time.sampleRate = rate;
        time.flags = kVstPpqPosValid | kVstTempoValid;
        if (!plugin.loaded())
            return;
        plugin.timeInfo = &time;
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        plugin.dispatch(effSetBlockSize, 0, kLargest);
        plugin.dispatch(effMainsChanged, 0, 1);
    }
    robust::Plugin plugin;
    VstTimeInfo time{};
};

// One input through a plug-in at one rate and setting; prints and counts
// what fails.
int runCase(Session& session, const char* name, float rate, const Input& input, Settings settings)
{
    robust::Plugin& plugin = session.plugin;
    VstTimeInfo& time = session.time;
    int failures = 0;
    auto fail = [&](const char* what) {
        std::printf("FAIL %s at %.0f Hz, %s, input %s: %s\n", name, static_cast<double>(rate), settingsName(settings),
                    input.name, what);
        ++failures;
    };

    Buffers b;
    fillHostile(b, input);
    bool finite = true;
    bool replacing = true;
    for (int32_t frames : kHostileBlocks) {
        finite = runBlock(plugin, b, frames, replacing) && finite;
        replacing = !replacing;
        time.ppqPos += frames / static_cast<double>(rate) * 2.0;
    }
    if (input.sane && !finite)
        fail("output not finite for finite input");
    if (!finite)
        ++poisoned;

    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    fillClean(b);
    finite = true;
    for (int32_t frames : kCleanBlocks) {
        finite = runBlock(plugin, b, frames, replacing) && finite;
        replacing = !replacing;
    }
    if (!finite)
        fail("output not finite for clean input after suspend and resume");
    for (int32_t i = 0; i < plugin.effect->numParams + 8; ++i)
        if (!std::isfinite(plugin.getParameter(i))) {
            fail(("parameter or meter " + std::to_string(i) + " not finite").c_str());
            break;
        }
    return failures;
}

// Parameter values no host should send. Output may go bad while one is set;
// once the host restores its parameters and suspends and resumes, output must
// be finite again. (All of them: an odd value may move others, as quadspan's
// crossovers push each other along.)
const float kHostileValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 2.0f, -1.0f, 4.0f / 3.0f};
const float kParameterRates[] = {8000.0f, 48000.0f, 384000.0f};

int runParameterCase(robust::Plugin& plugin, const char* name, float rate, int32_t index, float value,
                     int& badWhileSet)
{
    std::vector<float> before;
    for (int32_t i = 0; i < plugin.effect->numParams; ++i)
        before.push_back(plugin.getParameter(i));

    Buffers b;
    fillClean(b);
    plugin.setParameter(index, value);
    bool finite = true;
    for (int32_t frames : kHostileBlocks)
        finite = runBlock(plugin, b, frames, true) && finite;
    if (!finite) {
        ++badWhileSet;
        if (std::getenv("HOSTILE_VERBOSE"))
            std::printf("note: %s at %.0f Hz, parameter %d at %g: output not finite\n", name,
                        static_cast<double>(rate), index, static_cast<double>(value));
    }

    for (int32_t i = 0; i < plugin.effect->numParams; ++i)
        plugin.setParameter(i, before[static_cast<size_t>(i)]);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    finite = true;
    for (int32_t frames : kCleanBlocks)
        finite = runBlock(plugin, b, frames, false) && finite;
    int failures = 0;
    if (!finite) {
        std::printf("FAIL %s at %.0f Hz: parameter %d set to %g and back: output not finite after suspend and resume\n",
                    name, static_cast<double>(rate), index, static_cast<double>(value));
        ++failures;
    }
    return failures;
}

}  // namespace

int main()
{
    int failures = 0;
    int cases = 0;
    for (const char* name : kPlugins) {
        robust::Library library(name);
        if (!library.loaded()) {
            std::printf("FAIL cannot load %s: %s\n", name, library.problem().c_str());
            ++failures;
            continue;
        }
        for (float rate : kRates)
            for (Settings settings : {Settings::defaults, Settings::allZero, Settings::allOne}) {
                Session session(library, rate);
                if (!session.plugin.loaded()) {
                    std::printf("FAIL %s: the entry point refused\n", name);
                    ++failures;
                    continue;
                }
                if (settings != Settings::defaults)
                    for (int32_t i = 0; i < session.plugin.effect->numParams; ++i)
                        session.plugin.setParameter(i, settings == Settings::allOne ? 1.0f : 0.0f);
                for (const Input& input : kInputs) {
                    failures += runCase(session, name, rate, input, settings);
                    ++cases;
                }
            }
    }
    int parameterCases = 0, badWhileSet = 0;
    for (const char* name : kPlugins) {
        robust::Library library(name);
        if (!library.loaded())
            continue;
        for (float rate : kParameterRates) {
            Session session(library, rate);
            if (!session.plugin.loaded())
                continue;
            for (int32_t index = 0; index < session.plugin.effect->numParams; ++index)
                for (float value : kHostileValues) {
                    failures += runParameterCase(session.plugin, name, rate, index, value, badWhileSet);
                    ++parameterCases;
                }
        }
    }
    std::printf("hostile parameter values: %d cases (%d with non-finite output while set)\n", parameterCases,
                badWhileSet);
    if (const long allocations = robust::allocationsWhileProcessing()) {
        std::printf("FAIL %ld heap allocations while processing\n", allocations);
        ++failures;
    }
    std::printf("hostile audio: %d cases (%d with non-finite output while the input played), %d failures\n", cases,
                poisoned, failures);
    return failures == 0 ? 0 : 1;
}
