// kestrune-host render: a WAV file through a plug-in, block by block, with
// processReplacing on separate input and output buffers as a DAW runs it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_file.h"
#include "cli.h"
#include "host_plugin.h"

namespace kestrune {

namespace {

// Upper bound for --block: 65536 frames.
constexpr int64_t kMostBlockFrames = 1 << 16;
constexpr int32_t kMostChannels = 64;  // a record claiming more is not believed

// A parameter change at a frame of the input (--set-at FRAME:NAME=VALUE).
struct TimedSetting {
    int64_t frame;
    std::string setting;  // NAME=VALUE or INDEX=VALUE
};

struct RenderOptions {
    std::string plugin, input, output;
    std::vector<std::string> settings;  // NAME=VALUE or INDEX=VALUE, in order given
    std::vector<TimedSetting> timedSettings;  // in order given
    // -1 means no --program was given; parseOptions accepts only values from 0.
    int64_t program = -1;               // none
    int64_t blockFrames = 512;
    double tempo = 120.0;
    bool timeInfo = true;
    int32_t timeFlags = kVstPpqPosValid | kVstTempoValid;  // fields the time answer marks valid
};

// --time-flags: "ppq", "tempo", both joined by a comma, or "none". A field the
// answer does not mark valid is left 0, as some hosts leave it (Audacity
// answers with only the tempo valid and no position).
bool parseTimeFlags(const std::string& text, int32_t& flags)
{
    if (text == "none") {
        flags = 0;
        return true;
    }
    flags = 0;
    // Splits the text at commas, and each piece must be exactly "ppq" or "tempo". Order and
    // repeats do not matter, so "tempo,ppq" equals "ppq,tempo"; an empty text or an empty piece,
    // as in "ppq,", fails.
    for (size_t start = 0; start <= text.size();) {
        // The last piece ends at the end of text, and start then moves past the end, ending the
        // loop.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = text.substr(start, comma - start);
        if (name == "ppq")
            flags |= kVstPpqPosValid;
        else if (name == "tempo")
            flags |= kVstTempoValid;
        else
            return false;
        start = comma + 1;
    }
    return true;
}

// Fills options from the command line; a non-empty result is the error.
std::string parseOptions(const Arguments& args, RenderOptions& options)
{
    std::vector<std::string> positional;
    // Options and positional arguments may be mixed in any order; a lone "-" counts as positional.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string text;
        if (arg == "--set") {
            if (!optionValue(args, i, text))
                return "--set needs NAME=VALUE";
            options.settings.push_back(text);
        } else if (arg == "--set-at") {
            // Splits at the first colon, so "4800:gain=0.5" gives frame 4800 and setting
            // "gain=0.5". The setting itself is only checked once the plug-in is loaded.
            const size_t colon = optionValue(args, i, text) ? text.find(':') : std::string::npos;
            if (colon == std::string::npos)
                return "--set-at needs FRAME:NAME=VALUE";
            int64_t frame = -1;
            if (!parseInteger(text.substr(0, colon), frame) || frame < 0)
                return "--set-at frame must be a whole number from 0, got '" + text.substr(0, colon) + "'";
            options.timedSettings.push_back({frame, text.substr(colon + 1)});
        } else if (arg == "--program") {
            if (!optionValue(args, i, text) || !parseInteger(text, options.program) || options.program < 0)
                return "--program needs a program number from 0";
        } else if (arg == "--block") {
            if (!optionValue(args, i, text) || !parseInteger(text, options.blockFrames) || options.blockFrames < 1 ||
                options.blockFrames > kMostBlockFrames)
                return "--block needs a frame count from 1 to " + std::to_string(kMostBlockFrames);
        } else if (arg == "--tempo") {
            if (!optionValue(args, i, text) || !parseNumber(text, options.tempo) || options.tempo <= 0.0 ||
                options.tempo > 1000.0)
                return "--tempo needs beats per minute above 0 and at most 1000";
        } else if (arg == "--time-flags") {
            if (!optionValue(args, i, text) || !parseTimeFlags(text, options.timeFlags))
                return "--time-flags needs ppq, tempo, ppq,tempo or none, got '" + text + "'";
        } else if (arg == "--no-time-info") {
            options.timeInfo = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
        return "render needs PLUGIN IN.wav OUT.wav";
    options.plugin = positional[0];
    options.input = positional[1];
    options.output = positional[2];
    return {};
}

}  // namespace

int runRender(const Arguments& args)
{
    RenderOptions options;
    std::string error = parseOptions(args, options);
    if (!error.empty())
        return fail(error, kExitUsage);

    const std::string path = resolvePlugin(options.plugin, error);
    if (path.empty())
        return fail(error);
    AudioReader input;
    if (!input.open(options.input, error))
        return fail(error);
    // More than two channels is rejected, since only two plug-in input buffers are filled from the
    // file below.
    if (input.channels() > 2)
        return fail(options.input + " has " + std::to_string(input.channels()) +
                    " channels; only mono or stereo input is rendered");

    std::unique_ptr<HostPlugin> plugin = HostPlugin::load(path, error);
    if (!plugin)
        return fail(error);

    const int32_t blockFrames = static_cast<int32_t>(options.blockFrames);
    const double rate = input.sampleRate();
    // Sample rate and block size are set before the program, and the program before the --set
    // values, so a setting overrides what the program chose.
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setBlockSize(blockFrames);
    if (options.program >= 0) {
        if (options.program >= plugin->numPrograms())
            return fail("program " + std::to_string(options.program) + " out of range (programs 0 to " +
                        std::to_string(plugin->numPrograms() - 1) + ")");
        plugin->setProgram(static_cast<int32_t>(options.program));
    }
    // Applied in the order given, so a later --set of the same parameter wins.
    for (const std::string& setting : options.settings) {
        int32_t index = 0;
        float value = 0.0f;
        error = parseSetting(*plugin, setting, index, value);
        if (!error.empty())
            return fail(error);
        plugin->setParameter(index, value);
    }
    // Changes at frames: checked now, applied between processing calls, a
    // block of the grid being split at a change's frame (as a host that
    // applies automation at its event splits its cycle).
    struct Change {
        int64_t frame;
        int32_t index;
        float value;
    };
    std::vector<Change> changes;
    // Every timed setting is parsed against the plug-in before any audio is read, so a bad name
    // fails the run early.
    for (const TimedSetting& timed : options.timedSettings) {
        Change change{timed.frame, 0, 0.0f};
        error = parseSetting(*plugin, timed.setting, change.index, change.value);
        if (!error.empty())
            return fail("--set-at " + std::to_string(timed.frame) + ": " + error);
        changes.push_back(change);
    }
    // stable_sort keeps the given order among changes at the same frame, so the later one given is
    // applied last and wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });

    AudioWriter output;
    if (!output.open(options.output, input.sampleRate(), 2, error))
        return fail(error);
    const int32_t latency = plugin->effect().initialDelay;
    std::printf("latency: %d samples (not compensated)\n", static_cast<int>(latency));

    // At least two buffers are made each way, so channels 0 and 1 always exist for copying in and
    // out. Input buffers past the second stay zero, and outputs past the second are never read.
    const int32_t inputCount = std::clamp(plugin->numInputs(), 2, kMostChannels);
    const int32_t outputCount = std::clamp(plugin->numOutputs(), 2, kMostChannels);
    std::vector<std::vector<float>> inBuffers(static_cast<size_t>(inputCount), std::vector<float>(blockFrames));
    std::vector<std::vector<float>> outBuffers(static_cast<size_t>(outputCount), std::vector<float>(blockFrames));
    std::vector<float*> inputs, outputs;
    for (auto& b : inBuffers)
        inputs.push_back(b.data());
    for (auto& b : outBuffers)
        outputs.push_back(b.data());
    const int channels = input.channels();
    std::vector<float> readBlock(static_cast<size_t>(blockFrames) * static_cast<size_t>(channels));
    std::vector<float> writeBlock(static_cast<size_t>(blockFrames) * 2);

    plugin->answerTime = options.timeInfo;
    VstTimeInfo& time = plugin->timeInfo;
    time.sampleRate = rate;
    const bool answersPosition = (options.timeFlags & kVstPpqPosValid) != 0;
    // Tempo reads 0 when it is not marked valid, and the transport-playing flag is always set.
    time.tempo = options.timeFlags & kVstTempoValid ? options.tempo : 0.0;
    time.flags = options.timeFlags | kVstTransportPlaying;

    plugin->resume();
    int64_t done = 0;
    size_t nextChange = 0;
    std::vector<float*> partInputs(inputs), partOutputs(outputs);
    for (;;) {
        const int64_t frames = input.read(readBlock.data(), blockFrames);
        if (frames <= 0)
            break;
        for (int64_t i = 0; i < frames; ++i) {
            const float* frame = &readBlock[static_cast<size_t>(i * channels)];
            inBuffers[0][static_cast<size_t>(i)] = frame[0];
            // Mono input feeds the same sample to both plug-in inputs.
            inBuffers[1][static_cast<size_t>(i)] = frame[channels > 1 ? 1 : 0];
        }
        for (int64_t start = 0; start < frames;) {
            // Applies every change whose frame is at or before the current position. Afterwards
            // the next change lies after start, so each processing call gets at least one frame.
            while (nextChange < changes.size() && changes[nextChange].frame <= done + start) {
                plugin->setParameter(changes[nextChange].index, changes[nextChange].value);
                ++nextChange;
            }
            int64_t end = frames;
            // With 512-frame blocks and a change at frame 700, the second block (done 512) is
            // processed as 188 frames; the change is applied, then the remaining 324 frames are
            // processed.
            if (nextChange < changes.size())
                end = std::min(end, changes[nextChange].frame - done);
            // The buffer pointers are offset by start so each part reads and writes its own place
            // in the block.
            for (size_t c = 0; c < inputs.size(); ++c)
                partInputs[c] = inputs[c] + start;
            for (size_t c = 0; c < outputs.size(); ++c)
                partOutputs[c] = outputs[c] + start;
            time.samplePos = static_cast<double>(done + start);
            // Counts quarter notes since the start: at 48000 Hz and 120 BPM, sample 24000 is half
            // a second in, so ppqPos is 1.0.
            time.ppqPos = answersPosition ? time.samplePos / rate * options.tempo / 60.0 : 0.0;
            plugin->processReplacing(partInputs.data(), partOutputs.data(), static_cast<int32_t>(end - start));
            start = end;
        }
        // Only the first two plug-in outputs are written, interleaved as stereo.
        for (int64_t i = 0; i < frames; ++i) {
            writeBlock[static_cast<size_t>(2 * i)] = outBuffers[0][static_cast<size_t>(i)];
            writeBlock[static_cast<size_t>(2 * i + 1)] = outBuffers[1][static_cast<size_t>(i)];
        }
        if (!output.write(writeBlock.data(), frames, error))
            return fail(error);
        done += frames;
    }
    plugin->suspend();
    // A change at or past the input's length is never reached and fails the run before the output
    // is committed; for example, frame 1000 in a 1000-frame file.
    if (nextChange < changes.size())
        return fail("--set-at frame " + std::to_string(changes[nextChange].frame) + " is past the end of " +
                    options.input + " (" + std::to_string(done) + " frames)");
    if (!output.commit(error))
        return fail(error);
    std::printf("rendered %lld frames at %d Hz through %s into %s\n", static_cast<long long>(done),
                input.sampleRate(), path.c_str(), options.output.c_str());
    return 0;
}

}  // namespace kestrune
