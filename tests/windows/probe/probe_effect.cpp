// A minimal plug-in built only for Windows: it checks the library packaging
// (entry points, load-time module handle, bitmap resources, editor window)
// without depending on any real plug-in's engine. One parameter, a gain.
#include <cstring>

#include "audioeffect.h"
#include "display.h"
#include "relaxed.h"

namespace {

class ProbeEffect : public AudioEffectX {
public:
    // AudioEffectX takes one program and one parameter; the effect has two inputs and two outputs.
    explicit ProbeEffect(audioMasterCallback master) : AudioEffectX(master, 1, 1)
    {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCharCode("kwpr"));
        canProcessReplacing(true);
    }

    void setParameter(int32_t index, float value) override
    {
        if (index == 0)
            gain.store(value);
    }
    // Any other index reads 0.
    float getParameter(int32_t index) override { return index == 0 ? gain.load() : 0.0f; }
    void getParameterName(int32_t index, char* text) override
    {
        if (index == 0)
            copyText(text, "Gain", 8);
    }
    void getParameterDisplay(int32_t index, char* text) override
    {
        if (index == 0)
            float2string(gain.load(), text);
    }
    void getProgramName(char* name) override { copyText(name, "Probe", 23); }
    bool getEffectName(char* name) override
    {
        copyText(name, "Probe", 31);
        return true;
    }

    // Both loops assume two channels and read the gain once, so a change during a block takes
    // effect on the next; processReplacing overwrites the outputs, process adds into them.
    void processReplacing(float** inputs, float** outputs, int32_t frames) override
    {
        const float g = gain.load();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = g * inputs[c][i];
    }
    void process(float** inputs, float** outputs, int32_t frames) override
    {
        const float g = gain.load();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] += g * inputs[c][i];
    }

private:
    // The one parameter, written by setParameter and read by the audio calls; it starts at 0.5.
    RelaxedFloat gain{0.5f};
};

}  // namespace

// The library's creation hook: each call returns a new ProbeEffect.
AudioEffect* createEffectInstance(audioMasterCallback master) { return new ProbeEffect(master); }
