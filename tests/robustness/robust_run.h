// What the VST 3 and CLAP robustness programs share: opening a plug-in
// library of the sanitizer build, the hostile values a fuzzer picks from,
// a stereo block of signal whose output is checked, and threads that run
// for a time budget.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace robust {

// The library at path, kept loaded for the life of the program; null (the
// loader's reason on stderr) when it cannot be had.
inline void* openLibrary(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return library;
}

// A value a host might send: the edges (zeros, denormals, huge, inf, NaN,
// common sample rates) or anything in -2 .. 2. Provider is libFuzzer's
// FuzzedDataProvider.
template <class Provider>
double anyDouble(Provider& in)
{
    static const double edges[] = {0.0, -0.0, 1.0, 0.5, -1.0, 2.0, 1e-310, 1e300, -1e300,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 44100.0, 8000.0, 384000.0};
    if (in.ConsumeBool())
        return in.PickValueInArray(edges);
    return in.ConsumeFloatingPointInRange(-2.0, 2.0);
}

// Two channels of a sine in and room for two out; finite() tells whether
// the plug-in's output held no NaN or inf.
struct StereoBlock {
    std::vector<float> l, r, ol, or_;
    float* ins[2];
    float* outs[2];

    StereoBlock(size_t frames, float phase) : l(frames), r(frames), ol(frames), or_(frames)
    {
        for (size_t i = 0; i < frames; ++i)
            l[i] = r[i] = 0.5f * std::sin(phase + 0.05f * static_cast<float>(i));
        ins[0] = l.data();
        ins[1] = r.data();
        outs[0] = ol.data();
        outs[1] = or_.data();
    }
    bool finite() const
    {
        for (size_t i = 0; i < ol.size(); ++i)
            if (!std::isfinite(ol[i]) || !std::isfinite(or_[i]))
                return false;
        return true;
    }
};

// PROGRAM PLUGIN SECONDS on the command line.
inline bool threadArguments(int argc, char** argv, std::string& name, double& seconds)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN SECONDS\n", argc > 0 ? argv[0] : "program");
        return false;
    }
    name = argv[1];
    seconds = std::atof(argv[2]);
    return true;
}

// Bodies on threads of their own, each looping until stop is set: run()
// lets them go for the given seconds, or until failed is set, then stops
// and joins them.
class TimedThreads {
public:
    std::atomic<bool> stop{false};

    ~TimedThreads()
    {
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
    void add(std::function<void()> body) { threads.emplace_back(std::move(body)); }
    // meanwhile, if given, is called on the calling thread again and again
    // in place of the pause.
    void run(double seconds, const std::atomic<bool>& failed, const std::function<void()>& meanwhile = {})
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until && !failed) {
            if (meanwhile)
                meanwhile();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }

private:
    std::vector<std::thread> threads;
};

}  // namespace robust
