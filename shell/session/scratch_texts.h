// Texts of values other than the current ones (a host asks what 0.3 would
// show, or which value "250 Hz" is) come from a second effect kept for it,
// so the sounding one never changes. Under its own lock; never on the audio
// thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "vst2.h"

namespace kestrune::session {

class ScratchEffect {
public:
    ScratchEffect();
    ~ScratchEffect();
    ScratchEffect(const ScratchEffect&) = delete;
    ScratchEffect& operator=(const ScratchEffect&) = delete;

    bool made() const { return effect != nullptr; }
    void setSampleRate(double rate);
    // The display text of parameter index at value.
    std::string display(int32_t index, double value);
    // The value whose display text is typed (trimmed), with steps positions
    // (0: continuous), or false.
    bool valueOf(int32_t index, int32_t steps, const std::string& typed, double& value);
    // The name of program index: asked of the effect by index, else of the
    // current program, else of the scratch effect switched to it.
    std::string programName(AEffect* sounding, int32_t index);

private:
    AEffect* effect = nullptr;
    std::mutex lock;
};

// text without spaces at either end.
std::string trimmed(std::string text);

}  // namespace kestrune::session
