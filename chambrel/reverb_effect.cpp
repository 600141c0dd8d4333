/*
 * Presents the reverb to the host as nine parameters kept in ten programs. A descriptor table
 * binds each parameter index to its name, unit label, text style and a setter/getter pair of
 * member functions, so each generic host call looks up an entry and dispatches through it.
 * setParameter clamps a value, records it in the current program and calls the setter, which turns
 * it into engine coefficients. The setters for Time, Hi Damp, Wet, Width and Density then call
 * update() to refresh the comb and width settings. Audio blocks go straight to the engine.
 */
#include "reverb_effect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "display.h"
#include "reverb_editor.h"

namespace {

constexpr int32_t kUniqueId = fourCharCode("ke14");
// Hosts hand over at least 64 bytes for parameter texts.
constexpr size_t kParamTextChars = 31;

// One default per parameter, in ReverbParam order. The constructor copies this set into every
// program, and setProgram(0) then pushes it through the setters.
constexpr float kProgramDefaults[kReverbParams] = {
    1.0f,   // Density
    0.0f,   // Reverb Type
    0.5f,   // PreDelay
    0.7f,   // Time
    1.0f,   // Width
    0.5f,   // Hi Damp
    0.75f,  // Tone
    0.5f,   // Wet
    0.0f,   // Dry
};

// A float truncated toward zero, held inside the int32 range (0 for NaN).
int32_t truncated(double value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, lands here and
    // returns 0 because it is not below zero. For example, -3e9 gives INT32_MIN and 69.99 gives
    // 69.
    if (!(value > -2147483648.0))
        return value < 0.0 ? INT32_MIN : 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

enum class TextKind {
    densityStep,  // "1", "2", "3"
    typeName,     // "Type A", "Type B", "Type C"
    percent,      // hundredths of the value, as an integer
};

struct ParameterInfo {
    const char* name;
    const char* label;
    TextKind text;
    // Member-function pointers are called as (this->*set)(value), so the table dispatches to
    // overridden virtual setters and getters as well.
    void (ReverbEffect::*set)(float);
    float (ReverbEffect::*get)();
};

constexpr ParameterInfo kParameters[kReverbParams] = {
    {"Density", "", TextKind::densityStep, &ReverbEffect::setDensity, &ReverbEffect::getDensity},
    {"Reverb Type", "", TextKind::typeName, &ReverbEffect::setType, &ReverbEffect::getType},
    // The buffer holds 99 ms at most; the text counts to 100.
    {"PreDelay", "ms", TextKind::percent, &ReverbEffect::setPreDelay, &ReverbEffect::getPreDelay},
    {"Time", "%", TextKind::percent, &ReverbEffect::setTime, &ReverbEffect::getTime},
    {"Width", "%", TextKind::percent, &ReverbEffect::setWidth, &ReverbEffect::getWidth},
    {"Hi Damp", "%", TextKind::percent, &ReverbEffect::setHiDamp, &ReverbEffect::getHiDamp},
    {"Tone", "%", TextKind::percent, &ReverbEffect::setTone, &ReverbEffect::getTone},
    {"Wet", "%", TextKind::percent, &ReverbEffect::setWet, &ReverbEffect::getWet},
    {"Dry", "%", TextKind::percent, &ReverbEffect::setDry, &ReverbEffect::getDry},
};

const ParameterInfo* parameterAt(int32_t index)
{
    // Callers treat a null entry as an unknown index: they do nothing, or getParameter reports 0.
    return index >= 0 && index < kReverbParams ? &kParameters[index] : nullptr;
}

}  // namespace

// The density switch: 0 below 0.5, 1 up to just below 1, 2 at exactly 1.
int32_t densityStep(float value) { return truncated(2.0 * static_cast<double>(value)); }

ReverbType reverbTypeOf(float value)
{
    // Thirds of the range: 0.2 is A, 0.5 is B and 0.7 is C.
    return value < 0.3333333f ? ReverbType::A : value < 0.6666666f ? ReverbType::B : ReverbType::C;
}

ReverbEffect::ReverbEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kReverbPrograms, kReverbParams),
      programs(kReverbPrograms, ReverbProgram(kProgramDefaults, "Default"))
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono(true);
    canProcessReplacing(true);
    copyText(programName, "Default", kProgramNameChars);
    // Sends the default values through every setter, so the engine coefficients match the
    // parameters before the first block.
    setProgram(0);
}

ReverbEffect::~ReverbEffect() = default;

void ReverbEffect::setParameter(int32_t index, float value)
{
    const ParameterInfo* info = parameterAt(index);
    // A NaN from the host keeps the value there was; one beyond 0..1 is held
    // at the end of the range, where the reverb still decays.
    if (!info || std::isnan(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    // Stored in the current program so that selecting that program again replays this value.
    programs[static_cast<size_t>(curProgram)].values[index] = value;
    (this->*info->set)(value);
}

float ReverbEffect::getParameter(int32_t index)
{
    const ParameterInfo* info = parameterAt(index);
    return info ? (this->*info->get)() : 0.0f;
}

void ReverbEffect::getParameterName(int32_t index, char* text)
{
    if (const ParameterInfo* info = parameterAt(index))
        copyText(text, info->name, kParamTextChars);
}

void ReverbEffect::getParameterLabel(int32_t index, char* label)
{
    if (const ParameterInfo* info = parameterAt(index))
        copyText(label, info->label, kParamTextChars);
}

void ReverbEffect::getParameterDisplay(int32_t index, char* text)
{
    const ParameterInfo* info = parameterAt(index);
    if (!info)
        return;
    // Wet reads back through the engine gain rather than the stored value.
    const float value = shownValue(index);
    switch (info->text) {
    case TextKind::densityStep: {
        static const char* const kStageTexts[] = {"1", "2", "3"};
        // After setParameter's clamp the value is 0..1, which gives 0, 1 or 2. The range test
        // keeps any other result from indexing past the three texts.
        const int32_t step = densityStep(value);
        if (step >= 0 && step <= 2)
            copyText(text, kStageTexts[step], kParamTextChars);
        break;
    }
    case TextKind::typeName:
        getTypeText(value, text);
        break;
    case TextKind::percent:
        // The product is taken in double so a stored 0.7 reads 69, not a rounded 70.
        long2string(truncated(100.0 * static_cast<double>(value)), text);
        break;
    }
}

float ReverbEffect::shownValue(int32_t index)
{
    if (index == kWet)
        return engine.wetGain() * 0.33333334f;
    return getParameter(index);
}

void ReverbEffect::setProgram(int32_t program)
{
    if (program < 0 || program >= kReverbPrograms)
        return;
    curProgram = program;
    // Each stored value goes through setParameter, so it is clamped again and written back into
    // the same program before its setter runs.
    for (int32_t i = 0; i < kReverbParams; ++i)
        setParameter(i, programs[static_cast<size_t>(program)].values[i]);
}

void ReverbEffect::setProgramName(char* name) { copyText(programName, name, kProgramNameChars); }

void ReverbEffect::getProgramName(char* name) { copyText(name, programName, kProgramNameChars); }

// The category is ignored. Indices outside 0..9 return false and leave the text as it was.
bool ReverbEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text)
{
    if (index < 0 || index >= kReverbPrograms)
        return false;
    copyText(text, programs[static_cast<size_t>(index)].name, kProgramNameChars);
    return true;
}

void ReverbEffect::setSampleRate(float rate)
{
    // A zero, negative or non-finite rate is ignored, and the previous rate stays in force.
    if (!std::isfinite(rate) || rate <= 0.0f)
        return;
    AudioEffectX::setSampleRate(rate);
    engine.setSampleRate(rate);
    // The engine holds pre-delay in samples, and the tone coefficient is scaled by rate, so both
    // are re-derived from the stored parameters for the new rate.
    setPreDelay(preDelay);
    setTone(tone);
}

// Both suspend and resume clear the delay memory and filter states, so no tail from before a pause
// sounds when processing resumes.
void ReverbEffect::suspend() { mute(); }

void ReverbEffect::resume() { mute(); }

void ReverbEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    // Only the first two channels are used, matching the two inputs and outputs set in the
    // constructor. An empty or negative block does nothing.
    if (sampleFrames > 0)
        engine.processAdding(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

void ReverbEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    if (sampleFrames > 0)
        engine.processReplacing(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
}

VstPlugCategory ReverbEffect::getPlugCategory() { return kPlugCategEffect; }

bool ReverbEffect::getEffectName(char* name)
{
    copyText(name, "Chambrel", kVstMaxEffectNameLen - 1);
    return true;
}

bool ReverbEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kVstMaxVendorStrLen - 1);
    return true;
}

bool ReverbEffect::getProductString(char* text)
{
    copyText(text, "Chambrel", kVstMaxProductStrLen - 1);
    return true;
}

int32_t ReverbEffect::getVendorVersion() { return 1000; }

void ReverbEffect::mute() { engine.mute(); }

void ReverbEffect::update()
{
    engine.setCombGain(0.01f);
    const float w = width;
    // Width 1 gives a mix of 1 and 0, which keeps each channel's combs on its own side. Width 0
    // gives 0.5 and 0.5, the same blend on both sides.
    engine.setWidthMix((w + 1.0f) * 0.5f, (1.0f - w) * 0.5f);
    engine.setCombFeedback(roomSize, damp);
}

void ReverbEffect::setType(float value)
{
    type = value;
    engine.setType(reverbTypeOf(value));
}

float ReverbEffect::getType() { return type; }

void ReverbEffect::getTypeText(float value, char* text)
{
    static const char* const kTypeTexts[] = {"Type A", "Type B", "Type C"};
    copyText(text, kTypeTexts[static_cast<int32_t>(reverbTypeOf(value))], kParamTextChars);
}

void ReverbEffect::setPreDelay(float value)
{
    preDelay = value;
    // The value scales 99 ms of samples: 0.5 at 44.1 kHz asks for 2182.95 samples, and 1.0 asks
    // for 4365.9.
    engine.setPreDelay(value * getSampleRate() * 0.099f);
}

float ReverbEffect::getPreDelay() { return preDelay; }

void ReverbEffect::setTime(float value)
{
    time = value;
    // Room size runs from 0.7 at value 0 to 0.98 at value 1. The default 0.7 gives (1.05 - 0.245)
    // x 0.28 + 0.7 = 0.9254.
    roomSize = (1.5f * value - 0.5f * value * value) * 0.28f + 0.7f;
    update();
}

float ReverbEffect::getTime() { return time; }

void ReverbEffect::setHiDamp(float value)
{
    hiDamp = value;
    // Damping runs from 0.2 to 0.4; the default 0.5 gives 0.3.
    damp = (value + 1.0f) * 0.5f * 0.4f;
    update();
}

float ReverbEffect::getHiDamp() { return hiDamp; }

void ReverbEffect::setWet(float value)
{
    wet = value;
    // The engine's wet gain is three times the value, which is 1.5 at the default 0.5.
    engine.setWetGain(3.0f * value);
    update();
}

float ReverbEffect::getWet() { return wet; }

void ReverbEffect::setDry(float value) { engine.setDryGain(2.0f * value); }

// Dry keeps no field of its own. Its value is read back as half the engine's dry gain, which
// setDry set to twice the value.
float ReverbEffect::getDry() { return engine.dryGain() * 0.5f; }

void ReverbEffect::setWidth(float value)
{
    width = value;
    update();
}

float ReverbEffect::getWidth() { return width; }

void ReverbEffect::setDensity(float value)
{
    density = value;
    const int32_t step = densityStep(value);
    // Density 0 to below 0.5 runs three all-pass stages, 0.5 to below 1 runs four, and exactly 1
    // runs five. An out-of-range step gives 0 stages.
    engine.setAllpassStages(step >= 0 && step <= 2 ? step + 3 : 0);
    update();
}

float ReverbEffect::getDensity() { return density; }

void ReverbEffect::setTone(float value)
{
    tone = value;
    // The coefficient runs from 0.2 at value 0 to 1.0 at value 1; the default 0.75 gives 0.8.
    float coef = 0.8f * value + 0.2f;
    // Keeps the corner frequency where it is at 44.1 kHz.
    const float rate = getSampleRate();
    // Only rates above 44.1 kHz scale the coefficient down. At 96 kHz, 0.8 becomes 0.8 x 44100 /
    // 96000 = 0.3675, and lower rates keep it unscaled.
    if (rate > 44100.0f)
        coef *= 44100.0f / rate;
    engine.setToneCoef(coef);
}

float ReverbEffect::getTone() { return tone; }

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // The host receives the effect wrapped with its editor, so parameter changes also reach the
    // window.
    return createEditEffect<ReverbEditEffect>(audioMaster);
}
