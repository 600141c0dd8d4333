// Runs the effect over a host's block the way every format needs it: split
// at the frames where parameters change so each change takes effect at its
// sample, and followed by the bypass, which passes the input delayed by the
// effect's latency and fades between the two so switching does not click.
// Nothing here allocates, locks or calls a host once prepared.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vst2.h"

namespace kestrune::session {

// The bypass fades over this long.
constexpr double kBypassFadeSeconds = 0.005;
// Changes taken from one block; more are dropped.
constexpr int32_t kMostChanges = 4096;

struct Change {
    int32_t offset;
    uint32_t id;
    float value;
};

// The changes of one block, in the order of their frames.
class ChangeList {
public:
    // Not on the audio thread.
    void reserve()
    {
        points.resize(kMostChanges);
        spare.resize(kMostChanges);
    }
    void clear() { count = 0; }
    // offset is taken into 0 .. frames; a value outside 0 .. 1 is dropped.
    void add(int32_t offset, uint32_t id, double value, int32_t frames)
    {
        if (count >= static_cast<int32_t>(points.size()) || !(value >= 0.0 && value <= 1.0))
            return;
        points[static_cast<size_t>(count++)] = {std::min(std::max(offset, 0), std::max(frames, 0)), id,
                                                static_cast<float>(value)};
    }
    // A stable merge sort by frame, in place of std::stable_sort, which may
    // allocate.
    void sort()
    {
        for (int32_t width = 1; width < count; width *= 2) {
            for (int32_t lo = 0; lo < count; lo += 2 * width) {
                const int32_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
                int32_t a = lo, b = mid, k = lo;
                while (a < mid && b < hi)
                    spare[static_cast<size_t>(k++)] =
                        points[static_cast<size_t>(at(b).offset < at(a).offset ? b++ : a++)];
                while (a < mid)
                    spare[static_cast<size_t>(k++)] = points[static_cast<size_t>(a++)];
                while (b < hi)
                    spare[static_cast<size_t>(k++)] = points[static_cast<size_t>(b++)];
            }
            points.swap(spare);
        }
    }
    int32_t size() const { return count; }
    const Change& at(int32_t i) const { return points[static_cast<size_t>(i)]; }

private:
    std::vector<Change> points;
    std::vector<Change> spare;
    int32_t count = 0;
};

class BlockRunner {
public:
    // Not on the audio thread; false when the buffers cannot be had.
    bool prepare(AEffect* effect, double sampleRate, int32_t maxFrames);
    int32_t maxFrames() const { return most; }
    // At activation: an empty delay line and no fade under way.
    void reset()
    {
        std::fill(delayLine.begin(), delayLine.end(), 0.0f);
        delayAt = 0;
        bypassMix = bypass() ? 1.0f : 0.0f;
    }
    bool bypass() const { return bypassOn.load(std::memory_order_relaxed); }
    // Any thread: a state the host restores while processing sets it too.
    void setBypass(bool on) { bypassOn.store(on, std::memory_order_relaxed); }
    // Outside processing the bypass is where it is set, with no fade.
    void settleBypass() { bypassMix = bypass() ? 1.0f : 0.0f; }

    // Runs frames of in (two channels, or null for silence) into out (two
    // channels, or null). apply(change) is called for each change at its
    // frame; before(from) ahead of each piece, after() after it.
    template <class Apply, class Before, class After>
    void run(const ChangeList& changes, int32_t frames, const float* const* in, float* const* out, Apply&& apply,
             Before&& before, After&& after)
    {
        int32_t next = 0;
        int32_t at = 0;
        while (most > 0 && at < frames) {
            while (next < changes.size() && changes.at(next).offset <= at)
                apply(changes.at(next++));
            int32_t end = next < changes.size() ? changes.at(next).offset : frames;
            end = std::min(end, at + most);
            before(at);
            runPiece(in, out, at, end - at);
            after();
            at = end;
        }
        while (next < changes.size())
            apply(changes.at(next++));
    }

private:
    void runPiece(const float* const* in, float* const* out, int32_t from, int32_t frames);

    AEffect* effect = nullptr;
    int32_t most = 0;
    std::vector<float> work;       // two inputs, two outputs of most frames each
    std::vector<float> delayLine;  // latency frames per channel
    int32_t delayAt = 0;
    std::atomic<bool> bypassOn{false};
    float bypassMix = 0.0f;  // 0 the effect, 1 the delayed input
    float bypassStep = 1.0f;
};

}  // namespace kestrune::session
