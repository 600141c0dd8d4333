// Input for holding a side-by-side path against its one-at-a-time twin:
// stretches of noise at several levels (down to just above the denormals),
// denormals of both signs, +0 and -0, short and long silence, one channel
// silent while the other sounds, and (when asked for) samples that are no
// usable number. Both paths get the same samples and must give the same bits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace twininput {

struct Stereo {
    std::vector<float> left, right;
};

inline float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A denormal (or now and then a zero) of either sign.
inline float denormal(std::mt19937& random) { return fromBits(random() & 0x807fffffu); }

// Loudest: the noise's largest level; longestSilence: frames of the longest
// stretch of zeros; outside: also infinities, NaN and samples beyond 1e30.
inline Stereo mixedSignal(size_t frames, uint32_t seed, float loudest, size_t longestSilence, bool outside)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 3e30f, -1e38f};
    Stereo s;
    s.left.reserve(frames);
    s.right.reserve(frames);
    while (s.left.size() < frames) {
        const uint32_t kind = random() % (outside ? 9u : 8u);
        size_t length = 1 + random() % 300;
        if (kind == 2)
            length = 1 + random() % longestSilence;
        float level = loudest;
        for (uint32_t quieter = random() % 4; quieter > 0; --quieter)
            level *= 0.1f;
        for (size_t i = 0; i < length && s.left.size() < frames; ++i) {
            float l = 0.0f, r = 0.0f;
            switch (kind) {
            case 0:  // noise
                l = level * unit(random);
                r = level * unit(random);
                break;
            case 1:  // denormals
                l = denormal(random);
                r = denormal(random);
                break;
            case 2:  // silence
                break;
            case 3:  // one channel sounds, the other is silent or denormal
                l = level * unit(random);
                r = random() % 2 ? denormal(random) : 0.0f;
                if (random() % 2)
                    std::swap(l, r);
                break;
            case 4:  // -0, the smallest normals and denormals
                l = random() % 3 == 0 ? -0.0f : random() % 2 ? 1.17549435e-38f * unit(random) : denormal(random);
                r = random() % 3 == 0 ? -0.0f : denormal(random);
                break;
            case 5:  // noise with zeros and denormals between
                l = random() % 4 ? level * unit(random) : denormal(random);
                r = random() % 4 ? level * unit(random) : 0.0f;
                break;
            case 6:  // a click after silence
                l = r = i == 0 ? level : 0.0f;
                break;
            case 7:  // noise a few steps above the smallest normals, where sums turn denormal
                l = 8e-38f * unit(random);
                r = 8e-38f * unit(random);
                break;
            default:  // no usable number now and then
                l = random() % 8 == 0 ? odd[random() % 5] : level * unit(random);
                r = random() % 8 == 0 ? odd[random() % 5] : level * unit(random);
                break;
            }
            s.left.push_back(l);
            s.right.push_back(r);
        }
    }
    return s;
}

// Empty when both hold the same bits; otherwise where and what they hold.
inline std::string firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (bitsOf(a[i]) != bitsOf(b[i])) {
            char text[96];
            std::snprintf(text, sizeof text, "at %zu: %a and %a", i, static_cast<double>(a[i]),
                          static_cast<double>(b[i]));
            return text;
        }
    }
    return "";
}

}  // namespace twininput
