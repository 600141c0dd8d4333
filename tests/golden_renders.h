// The golden renders: a fixed set of signals and settings run through every
// plug-in through its effect record, each reduced to a checksum of the exact
// output bytes. tests/golden_test.cpp checks them against golden_table.h on
// Linux, tests/windows/programs/golden.cpp the Windows build under Wine.
//
// Only standard C++ and the shell's record layout: the same file builds for
// both. The test signals use no C library maths, so both platforms feed the
// plug-ins the same bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "numbers.h"
#include "vst2.h"

namespace golden {

// --- signals --------------------------------------------------------------

enum class Signal { noise, sines, burst };
inline const char* signalName(Signal s) { return s == Signal::noise ? "noise" : s == Signal::sines ? "sines" : "burst"; }

// Uniform noise in [-amplitude, amplitude) from a linear congruential
// generator: integer steps, then one exact scaling.
inline void fillNoise(std::vector<float>& out, uint32_t seed, float amplitude, size_t frames)
{
    out.resize(frames);
    for (auto& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
}

// sin(x) for x in [-pi, pi] by its Taylor series to x^25, in plain double
// multiplies and adds (no library call, no fused steps).
inline double sineNearZero(double x)
{
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 12; ++n) {
        term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// A sum of sines with whole-cycle-free phases: frequency in Hz, amplitude.
inline void fillSines(std::vector<float>& out, double rate, std::vector<std::pair<double, double>> partials,
                      size_t frames)
{
    out.assign(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (const auto& [hz, amplitude] : partials) {
            // Phase in cycles, wrapped to [-0.5, 0.5) before the series.
            double cycles = hz * static_cast<double>(i) / rate;
            cycles -= static_cast<double>(static_cast<int64_t>(cycles + 0.5));
            sum += amplitude * sineNearZero(2.0 * kPi * cycles);
        }
        out[i] = static_cast<float>(sum);
    }
}

struct Input {
    std::vector<float> left, right;
};

inline Input makeSignal(Signal signal, double rate, size_t frames)
{
    Input in;
    switch (signal) {
    case Signal::noise:  // full scale, the channels independent
        fillNoise(in.left, 11u, 1.0f, frames);
        fillNoise(in.right, 29u, 1.0f, frames);
        break;
    case Signal::sines:  // low and high partials, different per channel
        fillSines(in.left, rate, {{110.0, 0.5}, {3520.0, 0.25}}, frames);
        fillSines(in.right, rate, {{1000.0, 0.7}, {12000.0, 0.1}}, frames);
        break;
    case Signal::burst:  // noise, then silence for the rest: the tail
        fillNoise(in.left, 5u, 0.8f, frames);
        fillNoise(in.right, 7u, 0.8f, frames);
        for (size_t i = frames * 3 / 10; i < frames; ++i)
            in.left[i] = in.right[i] = 0.0f;
        break;
    }
    return in;
}

// --- cases ----------------------------------------------------------------

struct Variant {
    const char* name;
    std::vector<std::pair<int32_t, float>> settings;  // parameter index, host value; set in order
    bool hostTime = false;                            // answer the time query with a playing transport
};

struct Case {
    std::string plugin;
    Variant variant;
    Signal signal;
    double rate;
    int32_t blockFrames;

    std::string name() const
    {
        return plugin + "/" + variant.name + "/" + signalName(signal) + "/" + std::to_string(static_cast<int>(rate)) +
               "/" + std::to_string(blockFrames);
    }
};

inline std::vector<std::pair<std::string, std::vector<Variant>>> variants()
{
    return {
        // Type, Cutoff, Q, LFO Rate, LFO Wave Phase, LFO Amount, Output
        {"sweepling",
         {
             {"default", {}, true},
             {"qel-resonant", {{1, 0.3f}, {2, 1.0f}}, true},
             {"iir-lpf", {{0, 0.5f}}, true},
             {"iir-lpf-resonant", {{0, 0.5f}, {1, 0.2f}, {2, 0.9f}}, true},
             {"iir-hpf", {{0, 1.0f}}, true},
             {"iir-hpf-low", {{0, 1.0f}, {1, 0.1f}, {2, 0.7f}}, true},
             {"lfo-off", {{5, 0.0f}}, true},
             {"lfo-fast", {{3, 0.0f}, {4, 0.5f}, {5, 1.0f}}, true},
             {"lfo-slow", {{1, 0.7f}, {3, 1.0f}, {5, 0.8f}, {6, 0.5f}}, true},
             {"no-host-time", {}, false},
         }},
        // 18 EQ, 20-22 crossovers, 23-34 pan/width/gain per band, 35-40 cuts,
        // 41-42 master gains, 43 link, 44 limiter
        {"quadspan",
         {
             {"default", {}},
             {"cuts-12", {{35, 1.0f}, {36, 1.0f}, {39, 0.3f}, {40, 0.7f}}},
             {"cuts-24-limiter", {{35, 1.0f}, {36, 1.0f}, {37, 1.0f}, {38, 1.0f}, {44, 1.0f}}},
             {"bands-shaped",
              {{23, 0.2f}, {24, 1.0f}, {25, 0.7f}, {27, 0.0f}, {28, 0.3f}, {30, 0.8f}, {31, 0.6f}, {32, 0.9f},
               {33, 0.2f}, {34, 0.4f}, {43, 0.0f}, {41, 0.6f}, {42, 0.45f}}},
             {"crossovers-moved", {{20, 0.9f}, {21, 0.4f}, {22, 0.1f}}},
             {"eq-off", {{18, 0.0f}}},
         }},
        // Freq, Band Width, Phase, Dry, Dry Phase, Wet, Wet Phase, Master Out
        {"twistband",
         {
             {"default", {}},
             {"phase-180", {{2, 1.0f}}},
             {"all-turned", {{2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}}},
             {"narrow-low", {{0, 0.1f}, {1, 0.0f}, {2, 1.0f}}},
             {"wide-high", {{0, 0.95f}, {1, 1.0f}, {2, 1.0f}, {7, 1.0f}}},
         }},
        // OutCelling, Mode, Peak, Make up
        {"loudmire",
         {
             {"default", {}},
             {"loudness", {{1, 0.5f}}},
             {"extreme-makeup", {{1, 1.0f}, {3, 1.0f}}},
             {"no-peak", {{1, 0.5f}, {2, 0.0f}}},
             {"ceiling-makeup", {{0, 0.5f}, {3, 0.5f}}},
         }},
        // Density, Reverb Type, PreDelay, Time, Width, Hi Damp, Tone, Wet, Dry
        {"chambrel",
         {
             {"default", {}},
             {"type-b", {{1, 0.5f}}},
             {"type-c-dry", {{1, 1.0f}, {8, 0.5f}}},
             {"density-low", {{0, 0.0f}}},
             {"density-mid", {{0, 0.5f}, {1, 0.5f}}},
             {"short-bright", {{2, 0.0f}, {3, 0.1f}, {4, 0.0f}, {5, 0.0f}, {6, 1.0f}}},
             {"long-dark", {{2, 1.0f}, {3, 1.0f}, {5, 1.0f}, {6, 0.0f}}},
         }},
        // OutCelling, Gain, LoCut, Deep Processing
        {"agedmire",
         {
             {"default", {}},
             {"gain", {{1, 1.0f}}},
             {"locut", {{2, 1.0f}}},
             {"deep", {{3, 1.0f}}},
             {"all", {{0, 0.7f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}},
         }},
    };
}

// Every variant at 44.1 kHz in blocks of 512 with each signal; the default
// settings also at 96 kHz and in short, odd and long blocks.
inline std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const auto& [plugin, list] : variants()) {
        for (const Variant& v : list)
            for (Signal s : {Signal::noise, Signal::sines, Signal::burst})
                out.push_back({plugin, v, s, 44100.0, 512});
        const Variant& base = list.front();
        out.push_back({plugin, base, Signal::noise, 96000.0, 512});
        out.push_back({plugin, base, Signal::burst, 96000.0, 512});
        out.push_back({plugin, base, Signal::sines, 96000.0, 1000});
        out.push_back({plugin, base, Signal::noise, 44100.0, 37});
        out.push_back({plugin, base, Signal::burst, 44100.0, 4096});
        out.push_back({plugin, base, Signal::sines, 44100.0, 1});
    }
    return out;
}

// Half a second of signal per render.
inline size_t framesFor(const Case& c) { return static_cast<size_t>(c.rate / 2); }

// --- rendering ------------------------------------------------------------

// FNV-1a, 64 bits, over bytes.
struct Fnv1a {
    uint64_t hash = 14695981039346656037ull;
    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 1099511628211ull;
        }
    }
};

struct Output {
    std::vector<float> left, right;
    // Over the float bytes frame by frame, left then right.
    uint64_t checksum() const
    {
        Fnv1a f;
        for (size_t i = 0; i < left.size(); ++i) {
            f.add(&left[i], sizeof(float));
            f.add(&right[i], sizeof(float));
        }
        return f.hash;
    }
};

// Runs one case through an opened effect. `timeAnswer` is what the host's
// callback hands back for the time query: it is pointed at a transport that
// plays at 120 BPM from the song start and moves on with every block (or set
// to null when the case gives no time).
inline Output render(AEffect* effect, const Case& c, VstTimeInfo*& timeAnswer)
{
    const size_t frames = framesFor(c);
    const Input in = makeSignal(c.signal, c.rate, frames);
    Output out;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);

    VstTimeInfo time{};
    time.sampleRate = c.rate;
    time.tempo = 120.0;
    time.flags = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;
    timeAnswer = c.variant.hostTime ? &time : nullptr;

    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(c.rate));
    effect->dispatcher(effect, effSetBlockSize, 0, c.blockFrames, nullptr, 0.0f);
    for (const auto& [index, value] : c.variant.settings)
        effect->setParameter(effect, index, value);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (size_t start = 0; start < frames; start += static_cast<size_t>(c.blockFrames)) {
        const size_t n = std::min(static_cast<size_t>(c.blockFrames), frames - start);
        time.samplePos = static_cast<double>(start);
        time.ppqPos = time.samplePos / c.rate * time.tempo / 60.0;
        float* ins[2] = {const_cast<float*>(in.left.data() + start), const_cast<float*>(in.right.data() + start)};
        float* outs[2] = {out.left.data() + start, out.right.data() + start};
        effect->processReplacing(effect, ins, outs, static_cast<int32_t>(n));
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    timeAnswer = nullptr;
    return out;
}

// Writes a render's samples (left and right, frame by frame, as raw floats)
// into DIR/NAME.raw with the slashes of the name made dashes, to compare two
// platforms' renders sample by sample.
inline void writeRaw(const std::string& dir, const Case& c, const Output& out)
{
    std::string name = c.name();
    std::replace(name.begin(), name.end(), '/', '-');
    if (FILE* f = std::fopen((dir + "/" + name + ".raw").c_str(), "wb")) {
        for (size_t i = 0; i < out.left.size(); ++i) {
            std::fwrite(&out.left[i], sizeof(float), 1, f);
            std::fwrite(&out.right[i], sizeof(float), 1, f);
        }
        std::fclose(f);
    }
}

// --- the table --------------------------------------------------------------

struct Entry {
    const char* name;
    uint64_t checksum;
};

// Writes the table header from names and checksums, in case order.
inline std::string tableText(const std::vector<std::pair<std::string, uint64_t>>& rows)
{
    std::string text =
        "// Checksums of the golden renders (tests/golden_renders.h), written by\n"
        "// golden_test with KESTRUNE_GOLDEN_WRITE set; do not edit by hand.\n"
        "#pragma once\n\n#include \"golden_renders.h\"\n\nnamespace golden {\n\n"
        "inline const Entry kTable[] = {\n";
    for (const auto& [name, sum] : rows) {
        // Digits by hand: not every C library's printf takes the long long size.
        std::string hex = "0x";
        for (int shift = 60; shift >= 0; shift -= 4)
            hex += "0123456789abcdef"[(sum >> shift) & 15];
        text += "    {\"" + name + "\", " + hex + "ull},\n";
    }
    text += "};\n\n}  // namespace golden\n";
    return text;
}

}  // namespace golden
