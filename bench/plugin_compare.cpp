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
// --sweep prints instead the cost on noise at blocks of 32, 64, 512 and 4096
// frames at 44.1 kHz and at 96 and 192 kHz in blocks of 512, and per plug-in
// how its cost per frame grows with small blocks and high rates.
//
// Settings go through the plug-ins' parameters, found by name and set by the
// value their own display shows, so no peer's parameter numbering is assumed.
//
// usage: plugin_compare [--peers DIR] [--reps N] [--only PAIR] [--creation | --sweep] [--instructions]
//   --peers DIR     where the peers are (default /usr/lib; vst/ and lxvst/ under it)
//   --reps N        one-second runs per median (default 15)
//   --creation      the creation table only
//   --sweep         the block-size and rate tables only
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
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_host.h"

namespace {

// What the host tells a plug-in before resuming it.
struct Format {
    int32_t block;
    double rate;
};
constexpr Format kMain{512, 44100.0};
// Block sizes at 44.1 kHz, then rates in blocks of 512.
constexpr Format kSweep[] = {{32, 44100.0},   {64, 44100.0},  {512, 44100.0},
                             {4096, 44100.0}, {512, 96000.0}, {512, 192000.0}};
constexpr size_t kSweepCells = std::size(kSweep);
// The other cells are read over this one.
constexpr size_t kSweepMain = 2;
static_assert(kSweep[kSweepMain].block == kMain.block && kSweep[kSweepMain].rate == kMain.rate);
// The same noise at every block size: 16 blocks of 512.
constexpr size_t kNoiseFrames = 16 * 512;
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
    const double lookAheadMs = 20.5 / kMain.rate * 1000.0;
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

// Blocks in one second of audio (whole blocks, so about a second).
size_t blocksPerSecond(Format format)
{
    return std::max<size_t>(1, static_cast<size_t>(format.rate / format.block + 0.5));
}
size_t warmUpBlocks(Format format) { return 2 * blocksPerSecond(format); }

// One loaded, configured and running instance of a side.
struct Instance {
    Format format;
    std::unique_ptr<benchhost::Plugin> plugin;
    VstTimeInfo time{};
    int32_t delayAtLoad = 0;
    // Every output the plug-in has (some peers add one per band).
    std::vector<std::vector<float>> outputBuffers;
    std::vector<float*> outputPointers;
    float** outputs = nullptr;
    std::string settingsReport;
    std::string error;

    explicit Instance(const Side& side, Format format = kMain) : format(format)
    {
        plugin = std::make_unique<benchhost::Plugin>(sidePath(side));
        if (!plugin->loaded()) {
            error = "did not load: " + sidePath(side);
            return;
        }
        delayAtLoad = plugin->initialDelay();
        outputBuffers.assign(static_cast<size_t>(std::clamp(plugin->outputCount(), 2, 64)),
                             std::vector<float>(static_cast<size_t>(format.block)));
        for (auto& buffer : outputBuffers)
            outputPointers.push_back(buffer.data());
        outputs = outputPointers.data();
        time.sampleRate = format.rate;
        time.tempo = kTempo;
        time.flags = kVstPpqPosValid | kVstTempoValid;
        if (side.timeInfo)
            plugin->timeInfo = &time;
        plugin->sampleRate = format.rate;
        plugin->blockSize = format.block;
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(format.rate));
        plugin->dispatch(effSetBlockSize, 0, format.block);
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
    // Input for this plug-in: noise on the first two inputs, silence on any
    // others, cut into this instance's blocks (at least one).
    benchhost::NoiseBlocks input(float level, size_t frames = kNoiseFrames) const
    {
        const size_t blocks = std::max<size_t>(1, frames / static_cast<size_t>(format.block));
        return benchhost::NoiseBlocks(level, format.block, blocks, 1234, ok() ? plugin->inputCount() : 2);
    }

    // Processing outside the measured loop (warm-up, run-in before a tail).
    void run(benchhost::NoiseBlocks& input, size_t blocks)
    {
        for (size_t b = 0; b < blocks; ++b) {
            plugin->processReplacing(input.next(), outputs, format.block);
            time.samplePos += format.block;
            time.ppqPos = time.samplePos / format.rate * kTempo / 60.0;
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
        return ns / (static_cast<double>(blocks) * format.block);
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

constexpr size_t kTailSeconds = 30;

struct Costs {
    double ours = NAN, peer = NAN;
};

// One instance with its input and measured times.
struct Turn {
    Instance instance;
    benchhost::NoiseBlocks input;
    std::vector<double> times;
    Turn(const Side& side, Format format, float level) : instance(side, format), input(instance.input(level)) {}
};

// Median cost on steady input at `level` per format, one instance of ours
// and one of the peer's per format, all taking turns repetition by
// repetition so a busy moment of the machine touches every figure alike.
std::vector<Costs> steadyCosts(const Pair& pair, const std::vector<Format>& formats, float level, int reps)
{
    std::vector<std::unique_ptr<Turn>> turns;  // ours, peer, ours, peer...
    for (Format format : formats)
        for (const Side* side : {&pair.ours, &pair.peer})
            turns.push_back(std::make_unique<Turn>(*side, format, level));
    for (auto& turn : turns)
        if (turn->instance.ok())
            turn->instance.run(turn->input, warmUpBlocks(turn->instance.format));
    for (int r = 0; r < reps; ++r)
        for (auto& turn : turns)
            if (turn->instance.ok())
                turn->times.push_back(turn->instance.measure(turn->input, blocksPerSecond(turn->instance.format)));
    std::vector<Costs> out;
    for (size_t i = 0; i < turns.size(); i += 2)
        out.push_back({median(turns[i]->times), median(turns[i + 1]->times)});
    return out;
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
        instance.run(noise, warmUpBlocks(instance.format));
        for (size_t s = 0; s < kTailSeconds; ++s)
            seconds[s].push_back(instance.measure(silence, blocksPerSecond(instance.format)));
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
    instance.run(noise, blocksPerSecond(instance.format));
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
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kMain.rate));
        plugin->dispatch(effSetBlockSize, 0, kMain.block);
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

size_t countedBlocks(Condition condition, Format format)
{
    return (condition == Condition::tail ? kCountedTailSeconds : 1) * blocksPerSecond(format);
}

// Runs one side under one condition with the counted loop (child side).
int countedRun(const Pair& pair, bool peer, Condition condition, Format format)
{
    Instance instance(peer ? pair.peer : pair.ours, format);
    if (!instance.ok())
        return 1;
    benchhost::NoiseBlocks noise = instance.input(kFullScale), denormal = instance.input(kDenormalLevel),
                           silence = instance.input(0.0f, 1);
    const size_t blocks = countedBlocks(condition, format);
    switch (condition) {
    case Condition::noise:
        instance.run(noise, warmUpBlocks(format));
        benchhost::processBlocks(*instance.plugin, noise, instance.outputs, blocks);
        break;
    case Condition::denormal:
        instance.run(denormal, warmUpBlocks(format));
        benchhost::processBlocks(*instance.plugin, denormal, instance.outputs, blocks);
        break;
    case Condition::tail:
        instance.run(noise, warmUpBlocks(format));
        benchhost::processBlocks(*instance.plugin, silence, instance.outputs, blocks);
        break;
    }
    return 0;
}

// Instructions per stereo frame inside the loop, or NaN when the run failed.
double countedInstructions(const Pair& pair, bool peer, Condition condition, Format format)
{
    const std::string out = "/tmp/plugin_compare." + std::to_string(getpid()) + ".callgrind";
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*processBlocks*' "
                                "--callgrind-out-file=" +
                                out + " '" + selfPath + "' --peers '" + peersDir + "' --counted " + pair.key + " " +
                                (peer ? "peer" : "ours") + " " + conditionName(condition) + " " +
                                std::to_string(format.block) + " " + std::to_string(format.rate) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    double instructions = NAN;
    std::ifstream in(out);
    std::string line;
    while (status == 0 && std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            instructions = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    std::remove(out.c_str());
    return instructions / (static_cast<double>(countedBlocks(condition, format)) * format.block);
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

// What each side of a pair was set to, or why it cannot run.
void reportSettings(const Pair& pair)
{
    for (const Side* side : {&pair.ours, &pair.peer}) {
        Instance probe(*side);
        std::fprintf(stderr, "%s: %s%s\n", side->label, probe.ok() ? "" : probe.error.c_str(),
                     probe.ok() ? probe.settingsReport.c_str() : "");
    }
}

// --- the sweep: cost on noise per block size and rate.

struct SweepRow {
    const Pair* pair;
    std::vector<Costs> cells;  // as kSweep
};

SweepRow sweepInstructions(const Pair& pair)
{
    SweepRow r{&pair, {}};
    for (Format format : kSweep)
        r.cells.push_back({countedInstructions(pair, false, Condition::noise, format),
                           countedInstructions(pair, true, Condition::noise, format)});
    return r;
}

// One side's cost per frame in the other block sizes (or rates) over its
// cost in blocks of 512 at 44.1 kHz.
std::string growth(const SweepRow& r, double Costs::*side, bool rates)
{
    std::string list;
    for (size_t c = 0; c < kSweepCells; ++c)
        if (c != kSweepMain && (kSweep[c].rate != kMain.rate) == rates)
            list += (list.empty() ? "" : ", ") + cell(r.cells[c].*side / r.cells[kSweepMain].*side, "%.2f");
    return list;
}

void printSweep(const std::vector<SweepRow>& rows, const char* number)
{
    std::printf("| ours | peer |");
    for (Format f : kSweep)
        std::printf(" %d @ %g kHz |", f.block, f.rate / 1000.0);
    std::printf("\n|---|---|");
    for (size_t c = 0; c < kSweepCells; ++c)
        std::printf("---|");
    std::printf("\n");
    for (const SweepRow& r : rows) {
        std::printf("| %s | %s |", r.pair->ours.label, r.pair->peer.label);
        for (const Costs& c : r.cells)
            std::printf(" %s / %s (%s) |", cell(c.ours, number).c_str(), cell(c.peer, number).c_str(),
                        cell(c.ours / c.peer, "%.2f").c_str());
        std::printf("\n");
    }
    // Per frame over per frame is cost per second over the rates' ratio.
    std::printf("\nPer frame over 512 frames at 44.1 kHz: blocks of 32, 64, 4096 at 44.1 kHz (small blocks: goal at "
                "most 1.2); 96 and 192 kHz in blocks of 512, which is the cost per second over the rates' ratio "
                "(at most 1.0: the cost grows no faster than the rate).\n\n");
    std::printf("| ours | peer | ours 32, 64, 4096 | peer 32, 64, 4096 | ours 96, 192 kHz | peer 96, 192 kHz |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const SweepRow& r : rows)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.pair->ours.label, r.pair->peer.label,
                    growth(r, &Costs::ours, false).c_str(), growth(r, &Costs::peer, false).c_str(),
                    growth(r, &Costs::ours, true).c_str(), growth(r, &Costs::peer, true).c_str());
    std::fflush(stdout);
}

void runSweep(const std::vector<Pair>& all, int reps, bool instructions)
{
    std::printf("Stereo white noise at full scale; processor time of the processing thread per stereo frame, median "
                "of %d runs of one second each, ours / peer ns (ours/peer), per block size @ rate:\n\n",
                reps);
    std::vector<SweepRow> rows;
    for (const Pair& pair : all) {
        reportSettings(pair);
        rows.push_back({&pair, steadyCosts(pair, {std::begin(kSweep), std::end(kSweep)}, kFullScale, reps)});
    }
    printSweep(rows, "%.1f");
    if (!instructions)
        return;
    std::printf("\nInstructions per stereo frame inside the processing loop (callgrind, one second of noise), ours / "
                "peer (ours/peer):\n\n");
    rows.clear();
    for (const Pair& pair : all)
        rows.push_back(sweepInstructions(pair));
    printSweep(rows, "%.0f");
}

}  // namespace

int main(int argc, char** argv)
{
    selfPath = argv[0];
    int reps = 15;
    bool instructions = false;
    bool creationOnly = false;
    bool sweep = false;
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
        } else if (arg == "--sweep") {
            sweep = true;
        } else if (arg == "--counted" && i + 5 < argc) {
            const std::string key = argv[i + 1], side = argv[i + 2], condition = argv[i + 3];
            const Format format{std::atoi(argv[i + 4]), std::strtod(argv[i + 5], nullptr)};
            for (const Pair& pair : pairs())
                if (key == pair.key)
                    for (Condition c : {Condition::noise, Condition::denormal, Condition::tail})
                        if (condition == conditionName(c))
                            return countedRun(pair, side == "peer", c, format);
            return 2;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--peers DIR] [--reps N] [--only PAIR] [--creation | --sweep] [--instructions]\n",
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
    if (!sweep)
        printCreation(all);
    if (creationOnly)
        return 0;
    if (sweep) {
        runSweep(all, reps, instructions);
        return 0;
    }

    std::printf("Stereo white noise at full scale, %.1f kHz, blocks of %d; processor time of the processing thread, "
                "median of %d runs of one second each.\n",
                kMain.rate / 1000.0, kMain.block, reps);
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
        reportSettings(pair);
        const Costs noise = steadyCosts(pair, {kMain}, kFullScale, reps).front();
        const Costs denormal = steadyCosts(pair, {kMain}, kDenormalLevel, reps).front();
        Result r{&pair, noise.ours, noise.peer, denormal.ours, denormal.peer, 0, 0, {}, {}};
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
                    v[side][static_cast<int>(c)] = countedInstructions(pair, side == 1, c, kMain);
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
