/*
 * Loads a plug-in library, finds its entry point and drives the effect record it returns,
 * answering the plug-in's host queries from the Plugin object's public fields. The Plugin stores
 * its own address in the record's resvd1 slot, which is how the static callback finds it.
 * NoiseBlocks holds precomputed noise and hands out one block per call, and processBlocks feeds
 * those blocks through processReplacing while advancing any time record.
 */
#include "bench_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace benchhost {

namespace {
using EntryProc = AEffect* (*)(audioMasterCallback);
constexpr intptr_t kHostVersion = 2400;
}  // namespace

std::string pluginPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    // A bare name becomes the build folder plus ".so": "loudmire" gives KESTRUNE_VST_DIR
    // "/loudmire.so".
    return std::string(KESTRUNE_VST_DIR) + "/" + name + ".so";
}

Plugin::Plugin(const std::string& name)
{
    // A failed dlopen leaves library null, so create() returns at once and loaded() stays false.
    library = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    create();
}

Plugin::Plugin(void* openLibrary) : library(openLibrary), ownsLibrary(false) { create(); }

void Plugin::create()
{
    if (!library)
        return;
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<EntryProc>(dlsym(library, "main"));
    if (!entry)
        return;
    effect = entry(callback);
    // A record without the magic number is dropped, so loaded() is false and the destructor sends
    // nothing.
    if (!effect || effect->magic != kEffectMagic) {
        effect = nullptr;
        return;
    }
    // Set before effOpen, so queries made while opening are answered from this object's fields.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
}

Plugin::~Plugin()
{
    if (effect) {
        // The plug-in is suspended and closed before dlclose, because its dispatcher lives in the
        // library.
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
    }
    if (library && ownsLibrary)
        dlclose(library);
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Callers must check loaded() first; effect is null otherwise.
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string Plugin::text(int32_t opcode, int32_t index)
{
    // Generous room: peers write past the classic 8- and 32-character limits.
    char buffer[512] = {};
    dispatch(opcode, index, 0, buffer);
    // Keeps the string terminated even when the plug-in fills every byte.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

int32_t Plugin::parameterIndex(const std::string& name)
{
    for (int32_t i = 0; i < parameterCount(); ++i)
        if (parameterName(i) == name)
            return i;
    return -1;
}

intptr_t Plugin::callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    // The record's host slot is set only after the entry point returns.
    Plugin* host = effect ? reinterpret_cast<Plugin*>(effect->resvd1) : nullptr;
    switch (opcode) {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterGetTime:
        return host ? reinterpret_cast<intptr_t>(host->timeInfo) : 0;
    case audioMasterGetSampleRate:
        // The rate is truncated to an integer: 44100.0 answers 44100.
        return host ? static_cast<intptr_t>(host->sampleRate) : 0;
    case audioMasterGetBlockSize:
        return host ? host->blockSize : 0;
    case audioMasterIOChanged:
        if (host)
            ++host->ioChangedCalls;
        return 1;
    default:
        return 0;
    }
}

// Every channel pointer starts at the silent block; next() replaces only the first two.
NoiseBlocks::NoiseBlocks(float level, int32_t blockFrames, size_t blocks, uint32_t seed, int32_t channelCount)
    : frames(blockFrames),
      count(blocks),
      left(static_cast<size_t>(blockFrames) * blocks),
      right(left.size()),
      silence(static_cast<size_t>(blockFrames)),
      channels(static_cast<size_t>(std::max(channelCount, 2)), silence.data())
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = level * noise(random);
        right[i] = level * noise(random);
    }
}

float** NoiseBlocks::next()
{
    channels[0] = left.data() + at * static_cast<size_t>(frames);
    channels[1] = right.data() + at * static_cast<size_t>(frames);
    // Wraps around: with 16 blocks, the 17th call returns block 0 again.
    at = (at + 1) % count;
    return channels.data();
}

__attribute__((noinline)) void processBlocks(Plugin& plugin, NoiseBlocks& input, float** outputs, size_t blocks)
{
    const int32_t frames = input.blockFrames();
    for (size_t b = 0; b < blocks; ++b) {
        plugin.processReplacing(input.next(), outputs, frames);
        if (VstTimeInfo* time = plugin.timeInfo) {
            time->samplePos += frames;
            // Quarter notes from seconds: 22050 samples at 44100 Hz and 120 BPM give 0.5 s, which
            // is 1.0.
            time->ppqPos = time->samplePos / time->sampleRate * time->tempo / 60.0;
        }
        // Keep the output live for the compiler.
        asm volatile("" : : "r"(outputs[0]), "r"(outputs[1]) : "memory");
    }
}

}  // namespace benchhost
