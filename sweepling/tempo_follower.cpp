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
    }
    --timeInfoCountdown_;
    return timeInfoCountdown_ < 0;
}

void TempoFollower::hostAnswered(double ppqPos, double hostTempo)
{
    tempo_ = hostTempo;
    take(ppqPos);
}

void TempoFollower::hostSilent() { take(0.0); }

void TempoFollower::take(double hostPosition)
{
    // A host that agrees with the predicted position is left alone for a while;
    // after a jump, a stop or a tempo change it is asked again at the next block.
    timeInfoCountdown_ = std::fabs(hostPosition - songPosition_) < 0.001 ? kAgreedBlocks : 0;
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
