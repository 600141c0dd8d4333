// A plug-in loaded the way a DAW loads it: dlopen, the exported entry point,
// then only the AEffect record and its dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform.h"
#include "vst2.h"

namespace kestrune {

// Finds PLUGIN given as a path or as a bare name of a built plug-in
// (<build>/vst/NAME.so, or .dll, next to this program's build folder, or
// ./build/vst).
// Returns the path, or an empty string with the reason in error.
std::string resolvePlugin(const std::string& plugin, std::string& error);

class HostPlugin {
public:
    // Loads, calls the entry point, checks the record and opens the effect.
    // Null with a one-line reason in error when the library is no plug-in.
    static std::unique_ptr<HostPlugin> load(const std::string& path, std::string& error);
    ~HostPlugin();

    HostPlugin(const HostPlugin&) = delete;
    HostPlugin& operator=(const HostPlugin&) = delete;

    AEffect& effect() { return *effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }

    float getParameter(int32_t index) { return effect_->getParameter(effect_, index); }
    void setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }

    // A text the plug-in writes through the dispatcher; answered is set to the
    // dispatcher's answer being nonzero.
    std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0, bool* answered = nullptr);
    std::string parameterName(int32_t index) { return text(effGetParamName, index); }
    std::string parameterLabel(int32_t index) { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) { return text(effGetParamDisplay, index); }
    // The name of program index; falls back to the current program's name
    // when the plug-in does not answer by index.
    std::string programName(int32_t index);

    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t frames) { dispatch(effSetBlockSize, 0, frames); }
    void setProgram(int32_t index) { dispatch(effSetProgram, 0, index); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }
    void processReplacing(float** inputs, float** outputs, int32_t frames)
    {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }

    // What audioMasterGetTime answers: this record, or null when disabled.
    VstTimeInfo timeInfo{};
    bool answerTime = true;
    // Called for each parameter change the plug-in reports (audioMasterAutomate).
    std::function<void(int32_t index, float value)> onAutomate;

    // Loaded from a VST 3 bundle.
    bool isVst3() const { return vst3_; }

private:
    HostPlugin() = default;
    static std::unique_ptr<HostPlugin> loadVst3(std::unique_ptr<HostPlugin> plugin, const std::string& path,
                                                std::string& error);
    static std::unique_ptr<HostPlugin> loadClap(std::unique_ptr<HostPlugin> plugin, const std::string& path,
                                                std::string& error);
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    SharedLibrary library_;
    AEffect* effect_ = nullptr;
    void (*moduleExit_)() = nullptr;
    void (*clapDeinit_)() = nullptr;
    bool vst3_ = false;
};

// Parameter index and value of a NAME=VALUE or INDEX=VALUE setting (names
// exact first, then ignoring case; values 0 to 1). A non-empty result is the
// one-line error, listing the valid names for an unknown one.
std::string parseSetting(HostPlugin& plugin, const std::string& setting, int32_t& index, float& value);

}  // namespace kestrune
