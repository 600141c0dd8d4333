// kestrune-host tone OUT.wav: a short stereo test signal. Left: a rising
// logarithmic sine sweep; right: tone bursts with silence between them, so
// filters, dynamics and reverb tails all have something to show.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio_file.h"
#include "cli.h"
#include "numbers.h"

namespace kestrune {

// The defaults are 2 s at 44100 Hz. The rate is rounded down to a whole number, because the writer
// takes it as an int.
int runTone(const Arguments& args)
{
    std::string outputPath;
    double seconds = 2.0;
    double rate = 44100.0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--seconds" || arg == "--rate") {
            std::string text;
            double number = 0.0;
            if (!optionValue(args, i, text) || !parseNumber(text, number))
                return fail(arg + " needs a number", kExitUsage);
            if (arg == "--seconds") {
                if (number <= 0.0 || number > 600.0)
                    return fail("--seconds must be above 0 and at most 600", kExitUsage);
                seconds = number;
            } else {
                if (number < 8000.0 || number > 384000.0)
                    return fail("--rate must be from 8000 to 384000", kExitUsage);
                rate = std::floor(number);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option '" + arg + "'", kExitUsage);
        } else if (outputPath.empty()) {
            outputPath = arg;
        } else {
            return fail("tone takes one OUT.wav, got more: " + arg, kExitUsage);
        }
    }
    if (outputPath.empty())
        return fail("tone needs OUT.wav", kExitUsage);

    // frames truncates seconds times rate, so 2 s at 44100 Hz gives 88200 frames. The sweep's top
    // is 16 kHz or 45% of the rate, whichever is lower, so at 8000 Hz it stops at 3600 Hz.
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    const double low = 40.0, high = std::min(16000.0, rate * 0.45);
    // A rate of k = ln(high/low)/seconds makes the frequency low·e^(kt) reach high exactly at the
    // end. Going from 40 Hz to 16 kHz over 2 s gives k ≈ 3.0.
    const double sweepRate = std::log(high / low) / seconds;
    const double burstPeriod = 0.25, burstLength = 0.1;

    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Phase of an exponential sweep: integral of low * e^(k t).
        const double sweepPhase = 2.0 * kPi * low * (std::exp(sweepRate * t) - 1.0) / sweepRate;
        // A burst starts every 0.25 s and lasts 0.1 s, then 0.15 s of silence follows. It decays
        // as e^(-30t), reaching about 5% of its start by the end, and its peak of 0.9 stays below
        // full scale.
        const double inBurst = std::fmod(t, burstPeriod);
        const double burst = inBurst < burstLength
                                 ? std::exp(-inBurst * 30.0) *
                                       (0.6 * std::sin(2.0 * kPi * 220.0 * t) + 0.3 * std::sin(2.0 * kPi * 3000.0 * t))
                                 : 0.0;
        // Samples are interleaved: the sweep on the left at half scale, the bursts on the right.
        samples[static_cast<size_t>(2 * i)] = static_cast<float>(0.5 * std::sin(sweepPhase));
        samples[static_cast<size_t>(2 * i + 1)] = static_cast<float>(burst);
    }

    std::string error;
    AudioWriter output;
    if (!output.open(outputPath, static_cast<int>(rate), 2, error) || !output.write(samples.data(), frames, error) ||
        !output.commit(error))
        return fail(error);
    return 0;
}

}  // namespace kestrune
