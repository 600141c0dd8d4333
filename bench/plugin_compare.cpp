// Our plug-ins side by side with the open-source peers a user would pick
// instead, through the same loop as plugin_bench: stereo white noise at full
// scale, 44.1 kHz, blocks of 512. Per pair it prints the median processor
// time per stereo frame of each and their ratio, the cost on denormal-only
// input and on the decaying tail after the noise stops (the worst second),
// each over the same plug-in's cost on noise, and the latency each reports
// when loaded and while running.
//
// First it prints what creating an instance costs (effOpen, rate, block size,
// resume), as a host adding 50 instances of one plug-in in one process sees
// it: the median time per instance, the first instance's time, and the heap
// each instance keeps (malloc's bytes in use, over the 50).
//
// Settings go through the plug-ins' parameters, found by name and set by the
// value their own display shows, so no peer's parameter numbering is assumed.
//
// usage: plugin_compare [--peers DIR] [--reps N] [--only PAIR] [--creation] [--instructions]
//   --peers DIR     where the peers are (default /usr/lib; vst/ and lxvst/ under it)
//   --creation      the creation table only
//   --only PAIR     one pair (loudmire-lsp, agedmire-lsp, ..., chambrel-mverb)
//   --instructions  also count instructions inside the processing loop under
//                   valgrind's callgrind (this program runs itself there)
// Not a test: run it by hand or through scripts/bench.sh.
#include <dlfcn.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_host.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int32_t kBlock = 512;
constexpr double kTempo = 120.0;
constexpr float kFullScale = 1.0f;
// Every sample below the smallest normal float.
constexpr float kDenormalLevel = 1e-39f;

// One parameter set by what the plug-in displays for it: an exact number
// (the display read as a number) or the start of a text.
struct Setting {
    const char* name;
    const char* text;  // null: use number
    double number;
};

struct Side {
    const char* label;
    const char* path;  // our name, or a path under the peers' folder
    std::vector<Setting> settings;
    bool timeInfo;
};

struct Pair {
    const char* key;
    Side ours;
    Side peer;
};

Setting text(const char* name, const char* start) { return {name, start, 0.0}; }
Setting number(const char* name, double value) { return {name, nullptr, value}; }

Side side(const char* label, const char* path, std::vector<Setting> settings = {}, bool timeInfo = false)
{
    Side out;
    out.label = label;
    out.path = path;
    out.settings = std::move(settings);
    out.timeInfo = timeInfo;
    return out;
}

std::vector<Pair> pairs()
{
    // LSP counts its look-ahead in whole samples below the time set.
    const double lookAheadMs = 20.5 / kSampleRate * 1000.0;
    const Side lspLimiter = side("LSP Limiter Stereo (-1 dB threshold, 20-sample look-ahead)",
                                 "vst/lsp-plugins/limiter-stereo.so", {number("th", -1.0), number("lk", lookAheadMs)});
    std::vector<Pair> out;
    out.push_back({"loudmire-lsp", side("loudmire", "loudmire"), lspLimiter});
    out.push_back({"agedmire-lsp", side("agedmire", "agedmire"), lspLimiter});
    out.push_back({"loudmire-zam", side("loudmire", "loudmire"),
                   side("ZaMaximX2 (-1 dB threshold)", "vst/ZaMaximX2-vst.so", {number("Threshold", -1.0)})});
    out.push_back({"twistband-dpf", side("twistband (Phase 180°)", "twistband", {number("Phase", 180.0)}),
                   side("DPF 3 Band EQ", "vst/3BandEQ-vst.so")});
    // sweepling's default type is the four-pole (24 dB) low-pass; its LFO
    // runs on the host's tempo as it does by default.
    out.push_back({"sweepling-lsp",
                   side("sweepling (QEL LPF, 11025 Hz, LFO on)", "sweepling",
                        {text("Type", "QEL LPF"), number("Cutoff", 11025.0)}, true),
                   side("LSP Parametric Equalizer x16 Stereo (one 24 dB low-pass at 11025 Hz, display off)",
                        "vst/lsp-plugins/para-equalizer-x16-stereo.so",
                        {text("fft", "Off"), text("ft_0", "Lo-pass"), text("s_0", "x2"), number("f_0", 11025.0)})});
    out.push_back({"quadspan-lsp", side("quadspan", "quadspan"),
                   side("LSP Crossover M/S x8 (4 bands, display off)", "vst/lsp-plugins/crossover-ms.so",
                        {text("ife_m", "off"), text("ofe_m", "off"), text("ife_s", "off"), text("ofe_s", "off")})});
    out.push_back({"chambrel-dragonfly", side("chambrel", "chambrel"),
                   side("Dragonfly Room Reverb", "lxvst/DragonflyRoomReverb-vst.so")});
    out.push_back({"chambrel-mverb", side("chambrel", "chambrel"), side("MVerb", "vst/MVerb-vst.so")});
    return out;
}

std::string peersDir = "/usr/lib";

std::string sidePath(const Side& side)
{
    return std::strchr(side.path, '/') ? peersDir + "/" + side.path : std::string(side.path);
}

// Reads a display such as "-1.00", "[11025.00]" or " 180 dB" as a number.
bool displayNumber(const std::string& display, double& out)
{
    const char* p = display.c_str();
    while (*p && !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.'))
        ++p;
    char* end = nullptr;
    out = std::strtod(p, &end);
    return end != p;
}

// Sets one parameter to the normalized value whose display shows the setting.
// Texts: the first of 1001 steps whose display starts with the text. Numbers:
// bisection on a display that rises or falls with the value.
bool apply(benchhost::Plugin& plugin, const Setting& setting, std::string& report)
{
    const int32_t index = plugin.parameterIndex(setting.name);
    if (index < 0) {
        report = std::string("no parameter named ") + setting.name;
        return false;
    }
    auto displayAt = [&](float value) {
        plugin.setParameter(index, value);
        return plugin.parameterDisplay(index);
    };
    float chosen = -1.0f;
    if (setting.text) {
        for (int step = 0; step <= 1000 && chosen < 0.0f; ++step)
            if (displayAt(step / 1000.0f).rfind(setting.text, 0) == 0)
                chosen = step / 1000.0f;
    } else {
        double low = 0.0, high = 0.0;
        if (displayNumber(displayAt(0.0f), low) && displayNumber(displayAt(1.0f), high)) {
            const bool rising = high >= low;
            const double wanted = setting.number;
            if ((wanted - low) * (rising ? 1 : -1) >= 0 && (high - wanted) * (rising ? 1 : -1) >= 0) {
                float a = 0.0f, b = 1.0f;
                for (int i = 0; i < 40; ++i) {
                    const float mid = 0.5f * (a + b);
                    double shown = 0.0;
                    displayNumber(displayAt(mid), shown);
                    if ((shown < wanted) == rising)
                        a = mid;
                    else
                        b = mid;
                }
                chosen = b;
            }
        }
    }
    if (chosen < 0.0f) {
        report = std::string("no value of ") + setting.name + " shows " +
                 (setting.text ? setting.text : std::to_string(setting.number));
        return false;
    }
    plugin.setParameter(index, chosen);
    char line[160];
    std::snprintf(line, sizeof line, "%s=%s (#%d %.6f)", setting.name, plugin.parameterDisplay(index).c_str(), index,
                  chosen);
    report = line;
    return true;
}

// One loaded, configured and running instance of a side.
struct Instance {
    std::unique_ptr<benchhost::Plugin> plugin;
    VstTimeInfo time{};
    int32_t delayAtLoad = 0;
    // Every output the plug-in has (some peers add one per band).
    std::vector<std::vector<float>> outputBuffers;
    std::vector<float*> outputPointers;
    float** outputs = nullptr;
    std::string settingsReport;
    std::string error;

    explicit Instance(const Side& side)
    {
        plugin = std::make_unique<benchhost::Plugin>(sidePath(side));
        if (!plugin->loaded()) {
            error = "did not load: " + sidePath(side);
            return;
        }
        delayAtLoad = plugin->initialDelay();
        outputBuffers.assign(static_cast<size_t>(std::clamp(plugin->outputCount(), 2, 64)), std::vector<float>(kBlock));
        for (auto& buffer : outputBuffers)
            outputPointers.push_back(buffer.data());
        outputs = outputPointers.data();
        time.sampleRate = kSampleRate;
        time.tempo = kTempo;
        time.flags = kVstPpqPosValid | kVstTempoValid;
        if (side.timeInfo)
            plugin->timeInfo = &time;
        plugin->sampleRate = kSampleRate;
        plugin->blockSize = kBlock;
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
        plugin->dispatch(effSetBlockSize, 0, kBlock);
        for (const Setting& setting : side.settings) {
            std::string report;
            if (!apply(*plugin, setting, report)) {
                error = report;
                return;
            }
            settingsReport += (settingsReport.empty() ? "" : ", ") + report;
        }
        plugin->dispatch(effMainsChanged, 0, 1);
        plugin->dispatch(effStartProcess);
    }
    bool ok() const { return error.empty(); }
    // Input for this plug-in: noise on the first two inputs, silence on any others.
    benchhost::NoiseBlocks input(float level, size_t blocks = 16) const
    {
        return benchhost::NoiseBlocks(level, kBlock, blocks, 1234, ok() ? plugin->inputCount() : 2);
    }

    // Processing outside the measured loop (warm-up, run-in before a tail).
    void run(benchhost::NoiseBlocks& input, size_t blocks)
    {
        for (size_t b = 0; b < blocks; ++b) {
            plugin->processReplacing(input.next(), outputs, kBlock);
            time.samplePos += kBlock;
            time.ppqPos = time.samplePos / kSampleRate * kTempo / 60.0;
        }
    }
    // Processor time of the measured loop, in ns per stereo frame.
    double measure(benchhost::NoiseBlocks& input, size_t blocks)
    {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        benchhost::processBlocks(*plugin, input, outputs, blocks);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        const double ns = (b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec);
        return ns / (static_cast<double>(blocks) * kBlock);
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

constexpr size_t kBlocksPerSecond = static_cast<size_t>(kSampleRate / kBlock + 0.5);  // 86
constexpr size_t kWarmUpBlocks = 2 * kBlocksPerSecond;
constexpr size_t kTailSeconds = 30;

// Median cost on steady input at `level`, our and the peer's repetitions
// interleaved so a busy moment of the machine touches both alike.
void steadyCosts(const Pair& pair, float level, int reps, double& ours, double& peer)
{
    Instance a(pair.ours), b(pair.peer);
    benchhost::NoiseBlocks inA = a.input(level), inB = b.input(level);
    std::vector<double> ta, tb;
    if (a.ok())
        a.run(inA, kWarmUpBlocks);
    if (b.ok())
        b.run(inB, kWarmUpBlocks);
    for (int r = 0; r < reps; ++r) {
        if (a.ok())
            ta.push_back(a.measure(inA, kBlocksPerSecond));
        if (b.ok())
            tb.push_back(b.measure(inB, kBlocksPerSecond));
    }
    ours = median(ta);
    peer = median(tb);
}

// The worst second of the tail after full-scale noise stops: per second the
// median over repetitions, then the largest.
double tailCost(const Side& side, int reps)
{
    std::vector<std::vector<double>> seconds(kTailSeconds);
    for (int r = 0; r < reps; ++r) {
        Instance instance(side);
        if (!instance.ok())
            return NAN;
        benchhost::NoiseBlocks noise = instance.input(kFullScale), silence = instance.input(0.0f, 1);
        instance.run(noise, kWarmUpBlocks);
        for (size_t s = 0; s < kTailSeconds; ++s)
            seconds[s].push_back(instance.measure(silence, kBlocksPerSecond));
    }
    double worst = 0.0;
    for (const auto& second : seconds)
        worst = std::max(worst, median(second));
    return worst;
}

struct Latency {
    int32_t atLoad = -1, running = -1;
    int announced = 0;
};

Latency latency(const Side& side)
{
    Latency out;
    Instance instance(side);
    if (!instance.ok())
        return out;
    benchhost::NoiseBlocks noise = instance.input(kFullScale);
    instance.run(noise, kBlocksPerSecond);
    out.atLoad = instance.delayAtLoad;
    out.running = instance.plugin->initialDelay();
    out.announced = instance.plugin->ioChangedCalls;
    return out;
}

// --- creating instances: what a host pays for every instance it adds.

constexpr int kCreatedInstances = 50;

struct Creation {
    double medianMs = NAN;
    double firstMs = NAN;
    double bytesPerInstance = NAN;
};

size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// 50 instances of one side, made one after the other with the library
// already loaded, all alive at the end; then closed.
Creation creation(const Side& side)
{
    Creation out;
    void* library = dlopen(benchhost::pluginPath(sidePath(side)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return out;
    std::vector<std::unique_ptr<benchhost::Plugin>> made;
    made.reserve(kCreatedInstances);
    std::vector<double> ms;
    const size_t before = heapInUse();
    for (int i = 0; i < kCreatedInstances; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto plugin = std::make_unique<benchhost::Plugin>(library);
        if (!plugin->loaded())
            break;
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
        plugin->dispatch(effSetBlockSize, 0, kBlock);
        plugin->dispatch(effMainsChanged, 0, 1);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        made.push_back(std::move(plugin));
    }
    const size_t after = heapInUse();
    if (static_cast<int>(ms.size()) == kCreatedInstances) {
        out.firstMs = ms.front();
        out.medianMs = median(ms);
        // Our own record of each instance is no part of the plug-in's cost.
        out.bytesPerInstance = (static_cast<double>(after) - static_cast<double>(before)) / kCreatedInstances -
                               static_cast<double>(sizeof(benchhost::Plugin));
    }
    made.clear();
    dlclose(library);
    return out;
}

// --- instruction counts: this program under callgrind, counting inside processBlocks only.

std::string selfPath;

enum class Condition { noise, denormal, tail };
const char* conditionName(Condition c)
{
    return c == Condition::noise ? "noise" : c == Condition::denormal ? "denormal" : "tail";
}
constexpr size_t kCountedTailSeconds = 10;

// Runs one side under one condition with the counted loop (child side).
int countedRun(const Pair& pair, bool peer, Condition condition)
{
    Instance instance(peer ? pair.peer : pair.ours);
    if (!instance.ok())
        return 1;
    benchhost::NoiseBlocks noise = instance.input(kFullScale), denormal = instance.input(kDenormalLevel),
                           silence = instance.input(0.0f, 1);
    switch (condition) {
    case Condition::noise:
        instance.run(noise, kWarmUpBlocks);
        benchhost::processBlocks(*instance.plugin, noise, instance.outputs, kBlocksPerSecond);
        break;
    case Condition::denormal:
        instance.run(denormal, kWarmUpBlocks);
        benchhost::processBlocks(*instance.plugin, denormal, instance.outputs, kBlocksPerSecond);
        break;
    case Condition::tail:
        instance.run(noise, kWarmUpBlocks);
        benchhost::processBlocks(*instance.plugin, silence, instance.outputs, kCountedTailSeconds * kBlocksPerSecond);
        break;
    }
    return 0;
}

// Instructions per stereo frame inside the loop, or NaN when the run failed.
double countedInstructions(const Pair& pair, bool peer, Condition condition)
{
    const std::string out = "/tmp/plugin_compare." + std::to_string(getpid()) + ".callgrind";
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*processBlocks*' "
                                "--callgrind-out-file=" +
                                out + " '" + selfPath + "' --peers '" + peersDir + "' --counted " + pair.key + " " +
                                (peer ? "peer" : "ours") + " " + conditionName(condition) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    double instructions = NAN;
    std::ifstream in(out);
    std::string line;
    while (status == 0 && std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            instructions = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    std::remove(out.c_str());
    const size_t blocks = condition == Condition::tail ? kCountedTailSeconds * kBlocksPerSecond : kBlocksPerSecond;
    return instructions / (static_cast<double>(blocks) * kBlock);
}

// --- printing

std::string cell(double v, const char* format = "%.1f")
{
    if (std::isnan(v))
        return "–";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string kilobytes(double bytes)
{
    if (std::isnan(bytes))
        return "–";
    return cell(bytes / 1000.0, bytes < 10000.0 ? "%.1f" : "%.0f");
}

std::string milliseconds(const Creation& c)
{
    if (std::isnan(c.medianMs))
        return "–";
    return cell(c.medianMs, "%.3g") + " (" + cell(c.firstMs, "%.3g") + ")";
}

void printCreation(const std::vector<Pair>& all)
{
    std::printf("Creating an instance (effOpen, rate, block size, resume), %d instances of one plug-in in one "
                "process: median milliseconds per instance (the first instance's), heap kilobytes each instance "
                "keeps.\n\n",
                kCreatedInstances);
    std::printf("| ours | peer | ours ms (first) | peer ms (first) | ours kB | peer kB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::map<std::string, Creation> measured;
    auto of = [&](const Side& side) {
        const std::string path = sidePath(side);
        auto found = measured.find(path);
        if (found == measured.end())
            found = measured.emplace(path, creation(side)).first;
        return found->second;
    };
    for (const Pair& pair : all) {
        const Creation ours = of(pair.ours), peer = of(pair.peer);
        std::printf("| %s | %s | %s | %s | %s | %s |\n", pair.ours.label, pair.peer.label, milliseconds(ours).c_str(),
                    milliseconds(peer).c_str(), kilobytes(ours.bytesPerInstance).c_str(),
                    kilobytes(peer.bytesPerInstance).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::string latencyCell(const Latency& l)
{
    if (l.atLoad < 0)
        return "–";
    std::string s = std::to_string(l.atLoad) + " / " + std::to_string(l.running);
    if (l.announced)
        s += " (announced)";
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    selfPath = argv[0];
    int reps = 15;
    bool instructions = false;
    bool creationOnly = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--peers" && i + 1 < argc) {
            peersDir = argv[++i];
        } else if (arg == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--instructions") {
            instructions = true;
        } else if (arg == "--creation") {
            creationOnly = true;
        } else if (arg == "--counted" && i + 3 < argc) {
            const std::string key = argv[i + 1], side = argv[i + 2], condition = argv[i + 3];
            for (const Pair& pair : pairs())
                if (key == pair.key)
                    for (Condition c : {Condition::noise, Condition::denormal, Condition::tail})
                        if (condition == conditionName(c))
                            return countedRun(pair, side == "peer", c);
            return 2;
        } else {
            std::fprintf(stderr, "usage: %s [--peers DIR] [--reps N] [--only PAIR] [--creation] [--instructions]\n",
                         argv[0]);
            return 2;
        }
    }
    if (instructions && std::system("valgrind --version >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "valgrind not found: no instruction counts\n");
        instructions = false;
    }

    std::vector<Pair> all;
    for (const Pair& pair : pairs())
        if (only.empty() || only == pair.key)
            all.push_back(pair);
    printCreation(all);
    if (creationOnly)
        return 0;

    std::printf("Stereo white noise at full scale, %.1f kHz, blocks of %d; processor time of the processing thread, "
                "median of %d runs of one second each.\n",
                kSampleRate / 1000.0, kBlock, reps);
    std::printf("denormal: noise at %g only; tail: the worst second of %zu s of silence after the noise; both over "
                "the same plug-in's noise cost. latency: samples at load / while running.\n\n",
                kDenormalLevel, kTailSeconds);

    struct Result {
        const Pair* pair;
        double ours, peer, oursDenormal, peerDenormal, oursTail, peerTail;
        Latency oursLatency, peerLatency;
    };
    std::vector<Result> results;
    for (const Pair& pair : all) {
        for (const Side* side : {&pair.ours, &pair.peer}) {
            Instance probe(*side);
            std::fprintf(stderr, "%s: %s%s\n", side->label, probe.ok() ? "" : probe.error.c_str(),
                         probe.ok() ? probe.settingsReport.c_str() : "");
        }
        Result r{&pair, 0, 0, 0, 0, 0, 0, {}, {}};
        steadyCosts(pair, kFullScale, reps, r.ours, r.peer);
        steadyCosts(pair, kDenormalLevel, reps, r.oursDenormal, r.peerDenormal);
        const int tailReps = std::max(1, reps / 5);
        r.oursTail = tailCost(pair.ours, tailReps);
        r.peerTail = tailCost(pair.peer, tailReps);
        r.oursLatency = latency(pair.ours);
        r.peerLatency = latency(pair.peer);
        results.push_back(r);
    }

    std::printf("| ours | peer | ours ns/frame | peer ns/frame | ours/peer | ours denormal, tail | peer denormal, tail "
                "| latency ours | latency peer |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Result& r : results) {
        std::printf("| %s | %s | %s | %s | %s | %s, %s | %s, %s | %s | %s |\n", r.pair->ours.label, r.pair->peer.label,
                    cell(r.ours).c_str(), cell(r.peer).c_str(), cell(r.ours / r.peer, "%.2f").c_str(),
                    cell(r.oursDenormal / r.ours, "%.2f").c_str(), cell(r.oursTail / r.ours, "%.2f").c_str(),
                    cell(r.peerDenormal / r.peer, "%.2f").c_str(), cell(r.peerTail / r.peer, "%.2f").c_str(),
                    latencyCell(r.oursLatency).c_str(), latencyCell(r.peerLatency).c_str());
    }
    std::fflush(stdout);

    if (instructions) {
        std::printf("\nInstructions per stereo frame inside the processing loop (callgrind; one second of noise, one "
                    "of denormals, the first %zu s of the tail):\n\n",
                    kCountedTailSeconds);
        std::printf("| ours | peer | ours | peer | ours/peer | ours denormal, tail | peer denormal, tail |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const Pair& pair : all) {
            double v[2][3];
            for (int side = 0; side < 2; ++side)
                for (Condition c : {Condition::noise, Condition::denormal, Condition::tail})
                    v[side][static_cast<int>(c)] = countedInstructions(pair, side == 1, c);
            std::printf("| %s | %s | %s | %s | %s | %s, %s | %s, %s |\n", pair.ours.label, pair.peer.label,
                        cell(v[0][0], "%.0f").c_str(), cell(v[1][0], "%.0f").c_str(),
                        cell(v[0][0] / v[1][0], "%.2f").c_str(), cell(v[0][1] / v[0][0], "%.2f").c_str(),
                        cell(v[0][2] / v[0][0], "%.2f").c_str(), cell(v[1][1] / v[1][0], "%.2f").c_str(),
                        cell(v[1][2] / v[1][0], "%.2f").c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
