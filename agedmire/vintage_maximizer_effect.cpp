/*
 * Presents the maximizer engine to the host as a stereo effect with one program and four
 * parameters. A single table of names, units, defaults and member-function pointers drives every
 * parameter call, so the Parameter enum, this table and the editor's indices must agree in order.
 * Setting a parameter stores its normalized value in the program and calls the matching setter.
 * The setter keeps its own copy and passes a derived gain or flag to the engine, and the getters
 * read that copy back. The editing subclass answers the name queries again.
 */
#include "vintage_maximizer_effect.h"

#include <new>

#include "display.h"
#include "vintage_maximizer_editor.h"

namespace {

constexpr int32_t kUniqueId = ('k' << 24) | ('e' << 16) | ('2' << 8) | '0';
constexpr int32_t kNumPrograms = 1;
constexpr const char* kName = "Agedmire";
constexpr const char* kDefaultProgramName = "Agedmire Default";
// Parameter texts may use the room the host gives (64 bytes), not just 8.
constexpr size_t kTextChars = 63;

struct ParameterInfo {
    const char* name;
    const char* label;
    float defaultValue;
    // These are member-function pointers called as (this->*set)(value), so a subclass's virtual
    // setters and getters are the ones reached.
    void (VintageMaximizerEffect::*set)(float);
    float (VintageMaximizerEffect::*get)() const;
};

// Default: 0 dB ceiling, no input gain, low cut off, gentle curve.
const ParameterInfo kParameters[VintageMaximizerEffect::kNumParams] = {
    {"OutCelling", "dB", 1.0f, &VintageMaximizerEffect::setOutCelling, &VintageMaximizerEffect::getOutCelling},
    {"Gain", "dB", 0.0f, &VintageMaximizerEffect::setGain, &VintageMaximizerEffect::getGain},
    {"LoCut", "", 0.0f, &VintageMaximizerEffect::setLoCut, &VintageMaximizerEffect::getLoCut},
    {"Deep Processing", "", 0.0f, &VintageMaximizerEffect::setDeepProcessing,
     &VintageMaximizerEffect::getDeepProcessing},
};

// Gathers the table's defaults into a plain array at static initialization, for the program's
// constructor. kParameters is defined above it in this file, so it is set up first.
struct DefaultValues {
    float values[VintageMaximizerEffect::kNumParams];
    DefaultValues()
    {
        for (int32_t i = 0; i < VintageMaximizerEffect::kNumParams; ++i)
            values[i] = kParameters[i].defaultValue;
    }
};
const DefaultValues kDefaults;

bool answerName(char* text)
{
    copyText(text, kName, kVstMaxEffectNameLen - 1);
    return true;
}

}  // namespace

// The engine's look-ahead is reported to the host as latency. After the defaults fill the program,
// each value goes through setParameter so the engine starts in step with the program.
VintageMaximizerEffect::VintageMaximizerEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), program(kDefaults.values, kDefaultProgramName)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono();
    canProcessReplacing();
    setInitialDelay(maximizer::VintageMaximizerEngine::kLookAhead);
    setDefaults();
    curProgram = 0;
    for (int32_t i = 0; i < kNumParams; ++i)
        setParameter(i, program.values[i]);
}

void VintageMaximizerEffect::setDefaults()
{
    for (int32_t i = 0; i < kNumParams; ++i)
        program.values[i] = kParameters[i].defaultValue;
    program.setName(kDefaultProgramName);
}

void VintageMaximizerEffect::setParameter(int32_t index, float value)
{
    if (!isParameter(index))
        return;
    // The value stored and applied is normalizedValue of the request given the current value, so
    // the program, the getter and the engine all hold the same number.
    value = maximizer::normalizedValue(value, (this->*kParameters[index].get)());
    program.values[index] = value;
    (this->*kParameters[index].set)(value);
}

float VintageMaximizerEffect::getParameter(int32_t index)
{
    // Indices out of range read as 0.
    return isParameter(index) ? (this->*kParameters[index].get)() : 0.0f;
}

void VintageMaximizerEffect::getParameterName(int32_t index, char* text)
{
    if (isParameter(index))
        copyText(text, kParameters[index].name, kTextChars);
}

void VintageMaximizerEffect::getParameterLabel(int32_t index, char* text)
{
    if (isParameter(index))
        copyText(text, kParameters[index].label, kTextChars);
}

void VintageMaximizerEffect::getParameterDisplay(int32_t index, char* text)
{
    if (isParameter(index))
        float2string((this->*kParameters[index].get)(), text);
}

void VintageMaximizerEffect::setOutCelling(float value)
{
    outCelling = value;
    engine.setCeilingGain(maximizer::ceilingGainFor(value));
}

void VintageMaximizerEffect::setGain(float value)
{
    gain = value;
    engine.setInputGain(maximizer::makeUpGainFor(value));
}

void VintageMaximizerEffect::setLoCut(float value)
{
    loCut = value;
    // The engine reads this flag once per process call and treats it as on only above 0.5.
    engine.setLoCut(value);
}

void VintageMaximizerEffect::setDeepProcessing(float value)
{
    deepProcessing = value;
    engine.setDeepProcessing(value);
}

void VintageMaximizerEffect::setProgram(int32_t index)
{
    // Only program 0 exists. Selecting it reapplies the stored values.
    if (index < 0 || index >= kNumPrograms)
        return;
    curProgram = index;
    for (int32_t i = 0; i < kNumParams; ++i)
        setParameter(i, program.values[i]);
}

void VintageMaximizerEffect::setProgramName(char* name) { program.setName(name); }

void VintageMaximizerEffect::getProgramName(char* name) { copyText(name, program.name, kProgramNameChars); }

bool VintageMaximizerEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text)
{
    if (index != 0)
        return false;
    copyText(text, program.name, kProgramNameChars);
    return true;
}

bool VintageMaximizerEffect::getEffectName(char* name) { return answerName(name); }

bool VintageMaximizerEffect::getProductString(char* text) { return answerName(text); }

bool VintageMaximizerEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kVstMaxVendorStrLen - 1);
    return true;
}

void VintageMaximizerEffect::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    engine.setSampleRate(rate);
}

void VintageMaximizerEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    // process adds into the host's output buffers, while processReplacing overwrites them.
    engine.process<false>(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

void VintageMaximizerEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    engine.process<true>(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

bool VintageMaximizerEditEffect::getEffectName(char* name) { return answerName(name); }

bool VintageMaximizerEditEffect::getProductString(char* text) { return answerName(text); }

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return createEditEffect<VintageMaximizerEditEffect>(audioMaster);
}
