// Follows the host's song position and tempo with as few time queries as
// possible: while the host's position advances exactly as predicted, it asks
// only every 21st block and otherwise counts on its own. While the host has
// no position, or answers the same one again (transport stopped), the LFO
// runs on from its own count.
#pragma once

#include <cstdint>
#include <optional>

#include "relaxed.h"

namespace sweepling {

// LFO timing for one block.
struct LfoTiming {
    double startPhase = 0.0;  // cycles, 0..1
    float chunkStep = 0.0f;   // phase advance before each chunk of 64 samples
    double quarterNotes = 0.0;  // song position covered by the block
};

class TempoFollower {
public:
    static constexpr int32_t kAgreedBlocks = 20;  // blocks without a query once the host agrees
    static constexpr double kSamePosition = 0.001;  // quarter notes
    static constexpr int kChunkFrames = 64;

    // Thread of the host's mains switch: start over from position 0 with a
    // query at the next block. Taken over by the audio thread at its next block.
    void restart() { restartRequests_.store(restartRequests_.load() + 1); }

    // Audio thread, at the start of every block: true when the host should be
    // asked for its position and tempo now.
    bool queryDue();
    // The host's answer to the query: position in quarter notes and tempo in
    // beats per minute, each empty when the host did not mark it valid. A
    // missing tempo keeps the last one.
    void hostAnswered(std::optional<double> ppqPos, std::optional<double> hostTempo);
    // The host had no time information: the same as an answer with neither.
    void hostSilent() { hostAnswered(std::nullopt, std::nullopt); }

    // Phase and step for a block of frames; lfoPeriod in quarter notes per LFO cycle.
    LfoTiming blockTiming(int32_t frames, double sampleRate, double lfoPeriod) const;
    // Moves the tracked position past the block.
    void advance(const LfoTiming& timing) { songPosition_ += timing.quarterNotes; }

    double tempo() const { return tempo_; }
    double songPosition() const { return songPosition_; }

private:
    int32_t timeInfoCountdown_ = 0;
    double tempo_ = 0.0;
    double songPosition_ = 0.0;
    std::optional<double> lastHostPosition_;  // the host's position at the last query, if any
    Relaxed<uint32_t> restartRequests_{0};
    uint32_t restartsSeen_ = 0;
};

// Quarter notes per LFO cycle for each LFO Rate step: twice the note value.
constexpr double kLfoPeriods[8] = {0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 24.0, 32.0};

}  // namespace sweepling
