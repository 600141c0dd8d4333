// A bare host for the robustness programs: loads a plug-in of the sanitizer
// build through its entry point and drives it only through the effect record.
// The host side answers the version query, counts automation reports and
// answers the time query with whatever record the program sets, hostile or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vst2.h"

namespace robust {

// build/vst/NAME.so of the sanitizer build.
std::string pluginPath(const std::string& name);

// The library stays loaded for the life of the program: hosts may create
// effects from it again and again.
class Library {
public:
    explicit Library(const std::string& name);
    bool loaded() const { return entry != nullptr; }
    const std::string& problem() const { return error; }
    AEffect* create(audioMasterCallback callback) const { return entry ? entry(callback) : nullptr; }

private:
    AEffect* (*entry)(audioMasterCallback) = nullptr;
    std::string error;
};

class Plugin {
public:
    // Creates and opens an effect; loaded() is false when the entry refuses.
    explicit Plugin(const Library& library);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool loaded() const { return effect != nullptr; }
    AEffect* effect = nullptr;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // effClose: the effect is gone afterwards.
    void close();
    void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(int32_t index) { return effect->getParameter(effect, index); }
    // The processing entry points; allocations made while they run are counted.
    void processReplacing(float** in, float** out, int32_t frames);
    void process(float** in, float** out, int32_t frames);

    // Answer to audioMasterGetTime (null: no time information).
    std::atomic<VstTimeInfo*> timeInfo{nullptr};
    std::atomic<int> automateCalls{0};

private:
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
};

// Heap allocations made inside the processing entry points, on any thread,
// since the program started (counted through the sanitizer's allocator hooks).
long allocationsWhileProcessing();

}  // namespace robust
