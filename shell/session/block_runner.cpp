/*
 * Prepares and runs one piece of a block. prepare sizes a scratch area of four channels of
 * maxFrames each, and a delay line of the effect's latency per channel. runPiece copies the host's
 * input into that scratch, runs processReplacing on it, and writes the effect's output blended
 * with the delayed input by the bypass fade. prepare must succeed before run is called, since
 * runPiece addresses the scratch by most frames.
 */
#include "block_runner.h"

#include <cmath>
#include <new>

namespace kestrune::session {

bool BlockRunner::prepare(AEffect* target, double sampleRate, int32_t maxFrames)
{
    effect = target;
    const int32_t latency = effect->initialDelay > 0 ? effect->initialDelay : 0;
    try {
        work.assign(static_cast<size_t>(maxFrames) * 4, 0.0f);
        delayLine.assign(static_cast<size_t>(latency) * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        // With most at 0, run processes no piece, so a failed prepare leaves the runner silent
        // rather than indexing empty buffers.
        most = 0;
        return false;
    }
    most = maxFrames;
    delayAt = 0;
    // At least one frame, so the step never exceeds 1; at 48000 Hz, 48000 × 0.005 = 240 frames and
    // the step is 1/240.
    bypassStep = static_cast<float>(1.0 / std::max(1.0, std::floor(sampleRate * kBypassFadeSeconds)));
    return true;
}

void BlockRunner::runPiece(const float* const* input, float* const* output, int32_t from, int32_t frames)
{
    const size_t n = static_cast<size_t>(most);
    // run never passes more than most frames, so each channel fits its quarter of work.
    float* in[2] = {work.data(), work.data() + n};
    float* out[2] = {work.data() + 2 * n, work.data() + 3 * n};
    for (int c = 0; c < 2; ++c) {
        if (input)
            std::memcpy(in[c], input[c] + from, sizeof(float) * static_cast<size_t>(frames));
        else
            std::memset(in[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    effect->processReplacing(effect, in, out, frames);
    if (!output)
        return;
    const int32_t delay = static_cast<int32_t>(delayLine.size() / 2);
    const float target = bypass() ? 1.0f : 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        float dry[2] = {in[0][i], in[1][i]};
        if (delay > 0) {
            for (int c = 0; c < 2; ++c) {
                // Each channel has delay slots starting at c × delay; swapping in the new sample
                // hands back the one from delay frames earlier.
                float& slot = delayLine[static_cast<size_t>(c * delay + delayAt)];
                const float x = dry[c];
                dry[c] = slot;
                slot = x;
            }
            delayAt = delayAt + 1 == delay ? 0 : delayAt + 1;
        }
        // The mix moves one step per frame toward the target and stops exactly on it.
        if (bypassMix != target)
            bypassMix = target > bypassMix ? std::min(target, bypassMix + bypassStep)
                                           : std::max(target, bypassMix - bypassStep);
        for (int c = 0; c < 2; ++c) {
            float& y = output[c][from + i];
            // At the exact ends the blend is skipped, so the output is purely one signal.
            if (bypassMix == 0.0f)
                y = out[c][i];
            else if (bypassMix == 1.0f)
                y = dry[c];
            else
                y = out[c][i] + bypassMix * (dry[c] - out[c][i]);
        }
    }
}

}  // namespace kestrune::session
