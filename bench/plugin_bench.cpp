// Processing cost of each plug-in: stereo noise in blocks of 512 frames at
// 44.1 kHz through processReplacing, reported as nanoseconds per stereo frame
// (counter per_frame). Plug-ins not built are skipped. plugin_compare runs
// the same loop against the peer plug-ins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "bench_host.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kSampleRate = 44100.0;
constexpr double kTempo = 120.0;

struct Row {
    const char* label;
    const char* plugin;
    // Parameter index and normalized value, applied in order after loading.
    std::vector<std::pair<int32_t, float>> settings;
    // Answer the host time query at 120 BPM with a running song position.
    bool timeInfo;
    // Scale of the noise; a tiny scale feeds denormal numbers.
    float level;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        // sweepling: default type and cutoff, LFO at 1/4 sweeping the cutoff.
        {"sweepling/lfo", "sweepling", {{3, 0.3f}, {5, 0.8f}}, true, 0.5f},
        {"sweepling/denormal", "sweepling", {{3, 0.3f}, {5, 0.8f}}, true, 1e-39f},
        // IIR LPF: its zeros at half the sample rate cancel the anti-denormal
        // signal, so silence would let its state decay into denormals.
        {"sweepling/iir-lpf", "sweepling", {{0, 0.6f}}, true, 0.5f},
        {"sweepling/iir-lpf-silence", "sweepling", {{0, 0.6f}}, true, 0.0f},
        {"sweepling/iir-lpf-denormal", "sweepling", {{0, 0.6f}}, true, 1e-39f},
        // Both cuts on at 24 dB and the limiter on; full-scale noise so the
        // limiter bends many samples.
        {"quadspan/cuts24-limiter", "quadspan", {{35, 1.f}, {36, 1.f}, {37, 1.f}, {38, 1.f}, {44, 1.f}}, false, 1.f},
        {"quadspan/default", "quadspan", {}, false, 0.5f},
        {"quadspan/denormal", "quadspan", {}, false, 1e-39f},
        {"twistband/default", "twistband", {}, false, 0.5f},
        // Band, dry and wet turned: every product of the band filter is used.
        {"twistband/turned", "twistband", {{2, 1.0f}, {4, 1.0f}, {6, 1.0f}}, false, 0.5f},
        {"twistband/turned-denormal", "twistband", {{2, 1.0f}, {4, 1.0f}, {6, 1.0f}}, false, 1e-39f},
        {"loudmire/default", "loudmire", {}, false, 0.5f},
        // Extreme mode with +12 dB make-up: the limiter works all the time.
        {"loudmire/extreme", "loudmire", {{1, 1.0f}, {3, 1.0f}}, false, 0.5f},
        {"loudmire/denormal", "loudmire", {}, false, 1e-39f},
        {"chambrel/default", "chambrel", {}, false, 0.5f},
        {"chambrel/denormal", "chambrel", {}, false, 1e-39f},
        // Type C: both comb sums pass the saturation curve; dry signal mixed in.
        {"chambrel/type-c", "chambrel", {{1, 1.0f}, {8, 0.5f}}, false, 0.5f},
        {"agedmire/default", "agedmire", {}, false, 0.5f},
        {"agedmire/denormal", "agedmire", {}, false, 1e-39f},
        // Strong curve with the low cut and +12 dB of gain.
        {"agedmire/deep", "agedmire", {{1, 1.0f}, {2, 1.0f}, {3, 1.0f}}, false, 0.5f},
    };
    return table;
}

void runRow(benchmark::State& state, const Row& row)
{
    benchhost::Plugin plugin(row.plugin);
    if (!plugin.loaded()) {
        state.SkipWithError("plug-in did not load");
        return;
    }
    VstTimeInfo time{};
    time.sampleRate = kSampleRate;
    time.tempo = kTempo;
    time.flags = kVstPpqPosValid | kVstTempoValid;
    if (row.timeInfo)
        plugin.timeInfo = &time;

    plugin.sampleRate = kSampleRate;
    plugin.blockSize = kBlock;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    for (const auto& [index, value] : row.settings)
        plugin.setParameter(index, value);
    plugin.dispatch(effMainsChanged, 0, 1);

    benchhost::NoiseBlocks input(row.level, kBlock);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* outputs[2] = {outL.data(), outR.data()};

    for (auto _ : state)
        benchhost::processBlocks(plugin, input, outputs, 1);
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    // Frames per second of processor time, inverted: time per stereo frame
    // (shown in ns).
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Row& row : rows()) {
        if (!benchhost::Plugin(row.plugin).loaded()) {
            std::fprintf(stderr, "skipping %s: %s not built\n", row.label, benchhost::pluginPath(row.plugin).c_str());
            continue;
        }
        benchmark::RegisterBenchmark(row.label, [&row](benchmark::State& state) { runRow(state, row); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
