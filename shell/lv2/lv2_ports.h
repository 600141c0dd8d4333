// The port layout every kestrune LV2 bundle shares, worked out from the
// effect itself so the plug-in, its Turtle and its UI always agree:
//
//   0, 1                      audio in, left and right
//   2, 3                      audio out, left and right
//   4 + i                     control in: parameter i, normalized 0..1,
//                             exactly the value setParameter(i) takes
//   parameterPorts + j        control out: output value j (meters), the value
//                             getParameter(numParameters + j) reads
//   latencyPort               control out, lv2:latency: the effect's initial
//                             delay in samples (only where it has one)
//   timePort                  atom in, time:Position (only where the effect
//                             asks for the host's transport)
//
// A UI that mirrors the plug-in on an effect of its own maps a written
// parameter port p to setParameter(p - kFirstParameterPort) and an output
// value port to setParameter(numParameters + j).
#pragma once

#include <cstdint>

#include "audioeffect.h"

namespace kestrune::lv2 {

// Every plug-in and UI URI starts here: <base><name>, <base><name>#ui,
// <base><name>#preset-<program index>.
constexpr const char* kBaseUri = "http://kestrune.com/plugins/";

// A bundle's sources are compiled with KESTRUNE_LV2_NAME defined as the
// plug-in's name (a string literal) and, where it has an editor,
// KESTRUNE_LV2_HAS_EDITOR.
#if defined(KESTRUNE_LV2_NAME)
#define KESTRUNE_LV2_PLUGIN_URI "http://kestrune.com/plugins/" KESTRUNE_LV2_NAME
#define KESTRUNE_LV2_UI_URI KESTRUNE_LV2_PLUGIN_URI "#ui"
#endif

constexpr uint32_t kNoPort = UINT32_MAX;
constexpr uint32_t kAudioInLeft = 0;
constexpr uint32_t kAudioInRight = 1;
constexpr uint32_t kAudioOutLeft = 2;
constexpr uint32_t kAudioOutRight = 3;
constexpr uint32_t kFirstParameterPort = 4;

struct PortLayout {
    uint32_t numParameters = 0;
    uint32_t numOutputValues = 0;
    uint32_t latencyPort = kNoPort;
    uint32_t timePort = kNoPort;
    uint32_t numPorts = kFirstParameterPort;

    static PortLayout of(AudioEffect& effect)
    {
        PortLayout layout;
        const int32_t parameters = effect.getNumParams();
        const int32_t outputValues = effect.getNumOutputValues();
        layout.numParameters = parameters > 0 ? static_cast<uint32_t>(parameters) : 0;
        layout.numOutputValues = outputValues > 0 ? static_cast<uint32_t>(outputValues) : 0;
        uint32_t next = kFirstParameterPort + layout.numParameters + layout.numOutputValues;
        if (effect.getAeffect()->initialDelay > 0)
            layout.latencyPort = next++;
        char wantsTime[] = "receiveVstTimeInfo";
        if (effect.dispatcher(effCanDo, 0, 0, wantsTime, 0.0f) == 1)
            layout.timePort = next++;
        layout.numPorts = next;
        return layout;
    }

    uint32_t parameterPort(uint32_t parameter) const
    {
        return parameter < numParameters ? kFirstParameterPort + parameter : kNoPort;
    }
    uint32_t outputValuePort(uint32_t value) const
    {
        return value < numOutputValues ? kFirstParameterPort + numParameters + value : kNoPort;
    }
    bool isParameterPort(uint32_t port) const
    {
        return port >= kFirstParameterPort && port < kFirstParameterPort + numParameters;
    }
    bool isOutputValuePort(uint32_t port) const
    {
        return port >= kFirstParameterPort + numParameters &&
               port < kFirstParameterPort + numParameters + numOutputValues;
    }
    // The parameter a port carries, for isParameterPort(port).
    uint32_t parameterOf(uint32_t port) const { return port - kFirstParameterPort; }
    // The output value a port carries, for isOutputValuePort(port); the effect
    // reads it at index numParameters + outputValueOf(port).
    uint32_t outputValueOf(uint32_t port) const { return port - kFirstParameterPort - numParameters; }
};

}  // namespace kestrune::lv2
