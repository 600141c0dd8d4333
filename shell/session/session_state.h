// What a session saves of a plug-in, the same for every format that keeps a
// blob: magic, version, the plug-in's name, every parameter value, the bypass,
// the program and its name, little-endian. A blob is read and checked whole
// before any of it is used: a broken or foreign one changes nothing.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

#include "vst2.h"

namespace kestrune::session {

constexpr uint32_t kStateMagic = 0x6B737633;  // "ksv3"
constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMostNameBytes = 64;
constexpr size_t kProgramNameBytes = 24;

// Where a blob comes from and goes to: each call moves all bytes or fails.
class ByteSource {
public:
    virtual bool read(void* out, uint32_t bytes) = 0;

protected:
    ~ByteSource() = default;
};
class ByteSink {
public:
    virtual bool write(const void* data, uint32_t bytes) = 0;

protected:
    ~ByteSink() = default;
};

struct SavedState {
    std::vector<float> values;
    bool bypass = false;
    int32_t program = 0;
    char programName[kProgramNameBytes] = {};
};

// Reads and checks a blob for this effect; false and nothing used otherwise.
bool readState(ByteSource& in, const AEffect* effect, SavedState& state);
// Writes the effect's current state.
bool writeState(ByteSink& out, AEffect* effect, bool bypass);
// Writes a state the adapter holds (values clamped to 0 .. 1, the program
// taken as it is).
bool writeState(ByteSink& out, const SavedState& state);
// Gives the effect a checked state: the program first (its values), then its
// name and every value in index order, as a VST 2 host restores a session.
// reportsOnly[i] marks the values the effect only reports.
void applyState(AEffect* effect, const SavedState& state, const std::vector<bool>& reportsOnly);

// While the audio thread sets the effect's values (its parameter changes), a
// state the host loads on another thread waits here, and the audio thread
// sets it at the start of its next block: one writer of the effect's values.
// Lock-free; the loading side waits out only a state being set.
class StateHandOver {
public:
    // The loading thread; false when memory for the state cannot be had.
    bool give(const SavedState& state);
    // The audio thread, or the loading one once processing has stopped:
    // applies a state given and not yet taken; true when there was one.
    bool take(AEffect* effect, const std::vector<bool>& reportsOnly);

private:
    enum : int { kFree, kReady, kTaken };
    SavedState incoming;
    std::atomic<int> slot{kFree};
};

}  // namespace kestrune::session
