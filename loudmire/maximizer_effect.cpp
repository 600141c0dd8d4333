/*
 * Presents the maximizer engine to the host as a stereo effect with four parameters, followed by
 * six read-only meter indices. A table of member-function pointers routes each parameter index to
 * its setter and getter, so every per-index call shares one lookup. The engine calls updateMeter,
 * which runs each meter's ballistics and publishes the results through setParameter. The
 * constructor, suspend and resume all reset the engine and the meters.
 */
#include "maximizer_effect.h"

#include <new>

#include "display.h"
#include "maximizer_editor.h"

namespace {

// A four-character plugin id packed into one integer, most significant byte first.
constexpr int32_t kUniqueId = ('k' << 24) | ('e' << 16) | ('1' << 8) | '9';
constexpr int32_t kNumPrograms = 1;
constexpr const char* kName = "Loudmire";
// Parameter texts may use the room the host gives (64 bytes), not just 8.
constexpr size_t kTextChars = 63;

struct ParameterInfo {
    const char* name;
    const char* label;
    float defaultValue;
    // Member pointers let this one table drive all per-index dispatch.
    void (MaximizerEffect::*set)(float);
    float (MaximizerEffect::*get)() const;
};

// Default: 0 dB ceiling, Transparent, Hard peaks, no make-up gain.
const ParameterInfo kParameters[MaximizerEffect::kNumParams] = {
    {"OutCelling", "dB", 1.0f, &MaximizerEffect::setOutCelling, &MaximizerEffect::getOutCelling},
    {"Mode", "", 0.0f, &MaximizerEffect::setMode, &MaximizerEffect::getMode},
    {"Peak", "", 1.0f, &MaximizerEffect::setPeak, &MaximizerEffect::getPeak},
    {"Make up", "dB", 0.0f, &MaximizerEffect::setMakeUp, &MaximizerEffect::getMakeUp},
};

// Collects the defaults into a contiguous array for the program. kParameters is defined earlier in
// this unit, so it is already initialised when this runs.
struct DefaultValues {
    float values[MaximizerEffect::kNumParams];
    DefaultValues()
    {
        for (int32_t i = 0; i < MaximizerEffect::kNumParams; ++i)
            values[i] = kParameters[i].defaultValue;
    }
};
const DefaultValues kDefaults;

}  // namespace

MaximizerEffect::MaximizerEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), program(kDefaults.values, "Loudmire Default")
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono();
    canProcessReplacing();
    // Reports the look-ahead as latency so the host can compensate for it.
    setInitialDelay(maximizer::MaximizerEngine::kLookAhead);
    // resetState clears the engine and zeroes every meter. The loop then pushes each stored
    // default through its setter into the engine.
    resetState();
    curProgram = 0;
    for (int32_t i = 0; i < kNumParams; ++i)
        setParameter(i, program.values[i]);
}

void MaximizerEffect::setParameter(int32_t index, float value)
{
    if (isParameter(index)) {
        // normalizedValue receives both the incoming value and the current one, and its result is
        // what gets stored and applied.
        value = maximizer::normalizedValue(value, (this->*kParameters[index].get)());
        program.values[index] = value;
        (this->*kParameters[index].set)(value);
    } else if (isMeter(index)) {
        // For meter indices, only the value is stored here.
        RelaxedFloat& meter = meterValues[static_cast<size_t>(index - kFirstMeter)];
        meter = maximizer::normalizedValue(value, meter);
    }
}

float MaximizerEffect::getParameter(int32_t index)
{
    if (isParameter(index))
        return (this->*kParameters[index].get)();
    if (isMeter(index))
        return meterValues[static_cast<size_t>(index - kFirstMeter)];
    return 0.0f;
}

void MaximizerEffect::getParameterName(int32_t index, char* text)
{
    // Meters get empty names, labels and displays; for other indices the buffer is left untouched.
    if (isParameter(index))
        copyText(text, kParameters[index].name, kTextChars);
    else if (isMeter(index))
        text[0] = '\0';
}

void MaximizerEffect::getParameterLabel(int32_t index, char* text)
{
    if (isParameter(index))
        copyText(text, kParameters[index].label, kTextChars);
    else if (isMeter(index))
        text[0] = '\0';
}

void MaximizerEffect::getParameterDisplay(int32_t index, char* text)
{
    if (isParameter(index))
        float2string((this->*kParameters[index].get)(), text);
    else if (isMeter(index))
        text[0] = '\0';
}

void MaximizerEffect::setOutCelling(float value)
{
    // Each setter keeps the normalized value for its getter and hands the engine a converted gain
    // or blend.
    outCelling = value;
    engine.setCeilingGain(maximizer::ceilingGainFor(value));
}

void MaximizerEffect::setMode(float value)
{
    mode = value;
    engine.setMode(value);
}

void MaximizerEffect::setPeak(float value)
{
    peak = value;
    engine.setKneeBlend(maximizer::kneeBlendFor(value));
}

void MaximizerEffect::setMakeUp(float value)
{
    makeUp = value;
    engine.setMakeUpGain(maximizer::makeUpGainFor(value));
}

void MaximizerEffect::setProgram(int32_t index)
{
    // Only program 0 exists, so any other index is ignored.
    if (index < 0 || index >= kNumPrograms)
        return;
    curProgram = index;
    for (int32_t i = 0; i < kNumParams; ++i)
        setParameter(i, program.values[i]);
}

void MaximizerEffect::setProgramName(char* name) { program.setName(name); }

void MaximizerEffect::getProgramName(char* name) { copyText(name, program.name, kProgramNameChars); }

bool MaximizerEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text)
{
    if (index != 0)
        return false;
    copyText(text, program.name, kProgramNameChars);
    return true;
}

bool MaximizerEffect::getEffectName(char* name)
{
    copyText(name, kName, kVstMaxEffectNameLen - 1);
    return true;
}

bool MaximizerEffect::getProductString(char* text)
{
    copyText(text, kName, kVstMaxProductStrLen - 1);
    return true;
}

bool MaximizerEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kVstMaxVendorStrLen - 1);
    return true;
}

void MaximizerEffect::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    for (auto& ballistics : meterBallistics)
        ballistics.reset();
    engine.setSampleRate(rate);
}

void MaximizerEffect::resetState()
{
    engine.reset();
    for (int32_t meter = 0; meter < maximizer::kNumMeters; ++meter) {
        meterBallistics[static_cast<size_t>(meter)].reset();
        // Each meter is published as zero through setParameter, the same path updateMeter uses.
        setParameter(kFirstMeter + meter, 0.0f);
    }
}

void MaximizerEffect::updateMeter(int32_t meter, const float* levels, int32_t count)
{
    const size_t slot = static_cast<size_t>(meter);
    // publish stores the value as the meter's parameter and returns what was stored after
    // normalizing, so the ballistics continue from the published value.
    const auto publish = [this, meter, slot](float value) {
        setParameter(kFirstMeter + meter, value);
        return static_cast<float>(meterValues[slot]);
    };
    maximizer::MeterBallistics& ballistics = meterBallistics[slot];
    // Meters from kMeterReductionLeft onward are reduction meters and take the run<true> variant.
    if (meter >= maximizer::kMeterReductionLeft)
        ballistics.run<true>(levels, count, meterValues[slot], publish);
    else
        ballistics.run<false>(levels, count, meterValues[slot], publish);
}

void MaximizerEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    // The false flag makes the engine add into the outputs, and silent frames leave them
    // untouched; processReplacing overwrites them instead.
    engine.process<false>(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, *this);
}

void MaximizerEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    engine.process<true>(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, *this);
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // The host receives the editing wrapper, not MaximizerEffect itself.
    return createEditEffect<MaximizerEditEffect>(audioMaster);
}
