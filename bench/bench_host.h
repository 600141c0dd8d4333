// A bare host for benchmarks: loads a built plug-in through its exported
// entry point and drives it through the effect record only.
#pragma once

#include <cstdint>
#include <string>

#include "vst2.h"

namespace benchhost {

class Plugin {
public:
    // Loads build/vst/NAME.so; loaded() is false when it is missing or refuses.
    explicit Plugin(const std::string& name);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool loaded() const { return effect != nullptr; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
    void processReplacing(float** inputs, float** outputs, int32_t frames)
    {
        effect->processReplacing(effect, inputs, outputs, frames);
    }

    // When set, audioMasterGetTime answers this record; otherwise null.
    VstTimeInfo* timeInfo = nullptr;

private:
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    void* library = nullptr;
    AEffect* effect = nullptr;
};

// Path of a built plug-in by name.
std::string pluginPath(const std::string& name);

}  // namespace benchhost
