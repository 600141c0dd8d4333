// The VST 2 effect a format adapter drives, made and called as a VST 2 host
// makes and calls it. Knows no format.
#pragma once

#include <cstdint>
#include <string>

#include "vst2.h"

namespace kestrune::session {

constexpr intptr_t kHostVersion = 2400;

// The effect as the VST 2 entry point makes it, opened; null when it cannot
// be made. user is stored in the effect's user field for the callback.
AEffect* createEffect(audioMasterCallback callback, void* user);

inline intptr_t call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// A text the effect writes into a buffer of its own size.
std::string effectText(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                       bool* answered = nullptr);

// Copies text into out (size bytes, always terminated).
void copyBytes(char* out, size_t size, const char* text);

// The host of an effect that only answers texts.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float);

// The program of a normalized value among n programs.
int32_t programOfValue(double value, int32_t numPrograms);

}  // namespace kestrune::session
