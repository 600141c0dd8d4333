#include "tempo_follower.h"

#include <cmath>

namespace sweepling {

bool TempoFollower::queryDue()
{
    const uint32_t requests = restartRequests_.load();
    if (requests != restartsSeen_) {
        restartsSeen_ = requests;
        timeInfoCountdown_ = 0;
        songPosition_ = 0.0;
        lastHostPosition_.reset();
    }
    --timeInfoCountdown_;
    return timeInfoCountdown_ < 0;
}

void TempoFollower::hostAnswered(std::optional<double> ppqPos, std::optional<double> hostTempo)
{
    if (hostTempo)
        tempo_ = *hostTempo;
    if (!ppqPos) {
        // Nothing to lock to: count on from the own position.
        timeInfoCountdown_ = kAgreedBlocks;
        return;
    }
    const double hostPosition = *ppqPos;
    const bool agrees = std::fabs(hostPosition - songPosition_) < kSamePosition;
    const bool standsStill =
        !agrees && lastHostPosition_ && std::fabs(hostPosition - *lastHostPosition_) < kSamePosition;
    lastHostPosition_ = hostPosition;
    // A host that agrees with the predicted position is left alone for a while;
    // after a jump, a stop or a tempo change it is asked again at the next block.
    timeInfoCountdown_ = agrees ? kAgreedBlocks : 0;
    // A stopped transport answers the same position every block: restarting
    // from it would repeat one short sweep per block.
    if (!standsStill)
        songPosition_ = hostPosition;
}

LfoTiming TempoFollower::blockTiming(int32_t frames, double sampleRate, double lfoPeriod) const
{
    LfoTiming timing;
    if (frames <= 0)
        return timing;
    timing.quarterNotes = frames / sampleRate * tempo_ / 60.0;

    double phase = songPosition_ / lfoPeriod;
    phase -= std::trunc(phase);
    while (phase < 0.0)
        phase += 1.0;
    timing.startPhase = phase;

    int32_t chunks = frames / kChunkFrames;
    if (chunks == 0)
        chunks = 1;
    timing.chunkStep = static_cast<float>(timing.quarterNotes / (chunks * lfoPeriod));
    return timing;
}

}  // namespace sweepling
