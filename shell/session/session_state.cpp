/*
 * Moves a plug-in's saved state between SavedState and a little-endian byte stream, gives a
 * checked state to the effect, and hands a loaded state from a loading thread to the audio thread.
 * readState pulls each field through a ByteSource in the order writeState pushes them and returns
 * false at the first short read or failed check. The live writeState samples the effect into a
 * SavedState and passes it to the other writeState. StateHandOver's give and take share one atomic
 * slot that goes Free, Ready, Taken and back to Free.
 */
#include "session_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "declaration.h"
#include "effect_link.h"

namespace kestrune::session {
namespace {

// Bytes 01 02 03 04 give 0x04030201; b[3] is widened to uint32_t before its shift, so the top byte
// never shifts into an int's sign bit.
bool readU32(ByteSource& in, uint32_t& v)
{
    uint8_t b[4];
    if (!in.read(b, 4))
        return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool writeU32(ByteSink& out, uint32_t v)
{
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return out.write(b, 4);
}

// memcpy moves the four bytes between float and integer without breaking aliasing rules, so stored
// bits round-trip exactly.
uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

float floatOf(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

}  // namespace

// On false, state.values may already be resized and partly filled; setState and setComponentState
// use state only after true, so a rejected blob reaches no effect.
bool readState(ByteSource& in, const AEffect* effect, SavedState& state)
{
    const char* ownName = pluginDeclaration().name;
    const int32_t numParams = effect->numParams;
    const int32_t numPrograms = effect->numPrograms;
    uint32_t magic = 0, version = 0, nameBytes = 0, count = 0;
    if (!readU32(in, magic) || magic != kStateMagic || !readU32(in, version) || version != kStateVersion)
        return false;
    if (!readU32(in, nameBytes) || nameBytes > kMostNameBytes)
        return false;
    char name[kMostNameBytes + 1] = {};
    // name is zeroed and holds at most 64 bytes, so it stays terminated; the length test catches
    // an embedded NUL: nameBytes 5 holding "abc", NUL, "x" passes strcmp against "abc" but fails 3
    // != 5.
    if (!in.read(name, nameBytes) || std::strcmp(name, ownName) != 0 || std::strlen(ownName) != nameBytes)
        return false;
    if (!readU32(in, count) || count != static_cast<uint32_t>(numParams))
        return false;
    state.values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        if (!readU32(in, bits))
            return false;
        const float v = floatOf(bits);
        // The negated range test also refuses NaN, for which both comparisons are false.
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        state.values[i] = v;
    }
    uint32_t bypass = 0, program = 0;
    if (!readU32(in, bypass) || bypass > 1 || !readU32(in, program))
        return false;
    if (numPrograms > 0 ? program >= static_cast<uint32_t>(numPrograms) : program != 0)
        return false;
    if (!in.read(state.programName, kProgramNameBytes) || state.programName[kProgramNameBytes - 1] != '\0')
        return false;
    state.bypass = bypass != 0;
    state.program = static_cast<int32_t>(program);
    return true;
}

bool writeState(ByteSink& out, const SavedState& state)
{
    const char* name = pluginDeclaration().name;
    const uint32_t nameBytes = static_cast<uint32_t>(std::strlen(name));
    bool ok = writeU32(out, kStateMagic) && writeU32(out, kStateVersion) && writeU32(out, nameBytes) &&
              out.write(name, nameBytes) && writeU32(out, static_cast<uint32_t>(state.values.size()));
    for (size_t i = 0; ok && i < state.values.size(); ++i) {
        float v = state.values[i];
        // NaN becomes 0, 1.3 becomes 1 and -0.2 becomes 0, so every written value passes
        // readState's range check.
        if (!(v >= 0.0f && v <= 1.0f))
            v = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
        ok = writeU32(out, bitsOf(v));
    }
    return ok && writeU32(out, state.bypass ? 1 : 0) && writeU32(out, static_cast<uint32_t>(state.program)) &&
           out.write(state.programName, kProgramNameBytes);
}

bool writeState(ByteSink& out, AEffect* effect, bool bypass)
{
    SavedState state;
    try {
        state.values.resize(static_cast<size_t>(std::max(effect->numParams, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < state.values.size(); ++i)
        state.values[i] = effect->getParameter(effect, static_cast<int32_t>(i));
    state.bypass = bypass;
    copyBytes(state.programName, sizeof state.programName, effectText(effect, effGetProgramName).c_str());
    const intptr_t program = call(effect, effGetProgram);
    // An out-of-range answer, or any answer with no programs, is written as 0, which readState
    // accepts for any program count.
    state.program = static_cast<int32_t>(program >= 0 && program < effect->numPrograms ? program : 0);
    return writeState(out, state);
}

void applyState(AEffect* effect, const SavedState& state, const std::vector<bool>& reportsOnly)
{
    // The program is switched first because switching it sets the effect's values; the saved
    // values written after it then override those.
    if (effect->numPrograms > 0 && call(effect, effGetProgram) != state.program) {
        call(effect, effBeginSetProgram);
        call(effect, effSetProgram, 0, state.program);
        call(effect, effEndSetProgram);
    }
    char name[kProgramNameBytes];
    std::memcpy(name, state.programName, sizeof name);
    call(effect, effSetProgramName, 0, 0, name);
    for (int32_t i = 0; i < effect->numParams; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (k < state.values.size() && !(k < reportsOnly.size() && reportsOnly[k]))
            effect->setParameter(effect, i, state.values[k]);
    }
}

bool StateHandOver::give(const SavedState& state)
{
    // Take back a state not taken yet; wait out one being set.
    for (int now = slot.load(std::memory_order_acquire); now != kFree; now = slot.load(std::memory_order_acquire)) {
        // A Ready state not yet taken is reclaimed by moving the slot back to Free; a Taken one is
        // being applied, so the loop yields until take stores Free.
        if (now == kReady && slot.compare_exchange_weak(now, kFree, std::memory_order_acquire))
            break;
        std::this_thread::yield();
    }
    try {
        incoming = state;
    } catch (const std::bad_alloc&) {
        return false;
    }
    slot.store(kReady, std::memory_order_release);
    return true;
}

bool StateHandOver::take(AEffect* effect, const std::vector<bool>& reportsOnly)
{
    int ready = kReady;
    // Only a Ready slot is taken; marking it Taken keeps give from overwriting incoming while
    // applyState reads it.
    if (!slot.compare_exchange_strong(ready, kTaken, std::memory_order_acquire))
        return false;
    applyState(effect, incoming, reportsOnly);
    slot.store(kFree, std::memory_order_release);
    return true;
}

}  // namespace kestrune::session
