// A bare host for benchmarks: loads a plug-in (one of ours or a peer) through
// its exported entry point and drives it through the effect record only.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vst2.h"

namespace benchhost {

class Plugin {
public:
    // Loads build/vst/NAME.so, or the file itself when the name holds a
    // slash; loaded() is false when it is missing or refuses.
    explicit Plugin(const std::string& name);
    // From a library the caller has opened (and closes after this object
    // goes): creating the instance only, as when a host adds another one.
    explicit Plugin(void* openLibrary);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool loaded() const { return effect != nullptr; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(int32_t index) { return effect->getParameter(effect, index); }
    void processReplacing(float** inputs, float** outputs, int32_t frames)
    {
        effect->processReplacing(effect, inputs, outputs, frames);
    }

    int32_t parameterCount() const { return effect->numParams; }
    int32_t inputCount() const { return effect->numInputs; }
    int32_t outputCount() const { return effect->numOutputs; }
    int32_t initialDelay() const { return effect->initialDelay; }
    // Texts the plug-in writes for a parameter or itself (empty when it writes none).
    std::string parameterName(int32_t index) { return text(effGetParamName, index); }
    std::string parameterDisplay(int32_t index) { return text(effGetParamDisplay, index); }
    std::string effectName() { return text(effGetEffectName, 0); }
    // The first parameter whose name is exactly `name`, or -1.
    int32_t parameterIndex(const std::string& name);

    // When set, audioMasterGetTime answers this record; otherwise null.
    VstTimeInfo* timeInfo = nullptr;
    // What the host answers to the sample-rate and block-size queries.
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    // How often the plug-in announced a changed latency or channel set.
    int ioChangedCalls = 0;

private:
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string text(int32_t opcode, int32_t index);

    void create();

    void* library = nullptr;
    bool ownsLibrary = true;
    AEffect* effect = nullptr;
};

// Path of a built plug-in by name (a name holding a slash is the path).
std::string pluginPath(const std::string& name);

// The benchmark loop's input: stereo noise at a given level (a tiny level
// feeds denormal numbers), long enough that block contents do not repeat
// within a cache-sized stretch, handed out block after block. A plug-in with
// more inputs (side chains) gets silence on the others.
class NoiseBlocks {
public:
    NoiseBlocks(float level, int32_t blockFrames, size_t blocks = 16, uint32_t seed = 1234, int32_t channelCount = 2);
    // The channel table points into this object's own buffers.
    NoiseBlocks(const NoiseBlocks&) = delete;
    NoiseBlocks& operator=(const NoiseBlocks&) = delete;
    // The next block's input channels; cycles through the noise.
    float** next();
    int32_t blockFrames() const { return frames; }

private:
    int32_t frames;
    size_t count;
    size_t at = 0;
    std::vector<float> left, right, silence;
    std::vector<float*> channels;
};

// The processing loop every benchmark runs: `blocks` blocks of the input
// through processReplacing into `outputs`, the song position advanced by
// each block when the plug-in is given time information. Not inlined, so
// an instruction counter can be told to count inside it only.
void processBlocks(Plugin& plugin, NoiseBlocks& input, float** outputs, size_t blocks);

}  // namespace benchhost
