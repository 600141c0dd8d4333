// A minimal host for tests: loads a built plug-in through its exported entry
// point and drives it only through the AEffect record, as a DAW does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vst2.h"

namespace testhost {

// Path of a built plug-in by its deliverable name (build/vst/NAME.so); a name
// holding a slash is taken as the path itself.
std::string pluginPath(const std::string& name);

struct AutomateCall {
    int32_t index;
    float value;
};

// An edit the plug-in reported: audioMasterBeginEdit, audioMasterAutomate
// (with the value) or audioMasterEndEdit, in the order they came.
struct EditCall {
    int32_t opcode;
    int32_t index;
    float value;
};

class Plugin {
public:
    // Loads and opens the plug-in; fails the current test if it cannot.
    explicit Plugin(const std::string& name, intptr_t hostVersion = 2400);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool loaded() const { return effect != nullptr; }
    AEffect* effect = nullptr;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(int32_t index) { return effect->getParameter(effect, index); }

    std::string paramName(int32_t index) { return text(effGetParamName, index); }
    std::string paramLabel(int32_t index) { return text(effGetParamLabel, index); }
    std::string paramDisplay(int32_t index) { return text(effGetParamDisplay, index); }
    std::string programName() { return text(effGetProgramName, 0); }
    std::string effectName() { return text(effGetEffectName, 0); }
    std::string vendorString() { return text(effGetVendorString, 0); }
    std::string productString() { return text(effGetProductString, 0); }
    // Empty when the plug-in answers false.
    std::optional<std::string> programNameIndexed(int32_t index);
    // Text written by an opcode into a 256-byte buffer pre-filled with '#'.
    std::string text(int32_t opcode, int32_t index, intptr_t value = 0);
    // The whole 256-byte buffer after the call, to check nothing beyond the text was touched.
    std::vector<char> rawText(int32_t opcode, int32_t index, intptr_t value = 0);

    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t frames) { dispatch(effSetBlockSize, 0, frames); }
    void setProgram(int32_t index) { dispatch(effSetProgram, 0, index); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }

    // Runs processReplacing (or process, which adds into outL/outR) over whole buffers.
    void processReplacing(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                          std::vector<float>& outR);
    void process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR);
    // Both channels of one stereo block, replacing; outputs resized to the input length.
    void run(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
             std::vector<float>& outR, int32_t blockFrames = 512);

    // What the host callback saw and answers.
    std::vector<AutomateCall> automateCalls;
    std::vector<EditCall> editCalls;
    int getTimeCalls = 0;
    std::vector<int32_t> getTimeFilters;
    // Answer to audioMasterGetTime; null answers no time information.
    VstTimeInfo* timeInfo = nullptr;
    std::function<void(Plugin&)> onGetTime;  // runs before each answer
    int idleCalls = 0;

private:
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void* library = nullptr;
};

// Calls the entry point with a host answering hostVersion to the version query;
// returns the record (or null) without opening it. The library stays loaded.
AEffect* rawEntry(const std::string& name, intptr_t hostVersion);

// What the host reads of one parameter.
struct ParameterRow {
    const char* name;
    const char* label;
    float value;
    const char* display;
};
// Fails the test unless parameter i (from 0) answers exactly as rows[i].
void expectParameterRows(Plugin& p, const std::vector<ParameterRow>& rows);

// Both channels of a signal.
struct Stereo {
    std::vector<float> left, right;
};
// The plug-in's replacing output for the input, in blocks as Plugin::run runs them.
Stereo render(Plugin& p, const std::vector<float>& inL, const std::vector<float>& inR);
// For a signal that stopped after frame `last`: frame last + tail still
// sounds on both channels and every later frame is exactly 0.
void expectSilenceAfterTail(const Stereo& out, size_t last, size_t tail);
// The largest absolute sample of x from frame `from` on.
float peakOf(const std::vector<float>& x, size_t from = 0);

// The largest absolute difference between two sample buffers.
float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b);

// Runs the same input through processReplacing on `replacing` and through
// process on `adding` over outputs holding heldL and heldR; fails the test
// unless every added frame is exactly the held value plus the stored one.
void expectProcessAddsWhatReplacingStores(Plugin& replacing, Plugin& adding, const std::vector<float>& inL,
                                          const std::vector<float>& inR, const std::vector<float>& heldL,
                                          const std::vector<float>& heldR);

// Every plug-in the build makes (KESTRUNE_PLUGINS), in the build's order.
const std::vector<const char*>& pluginNames();

}  // namespace testhost
