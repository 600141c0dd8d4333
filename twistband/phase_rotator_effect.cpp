/*
 * Presents the band phase rotator to the host: each of eight table rows ties a parameter index to
 * its name, label, display formatter, setter and getter. setParameter drops NaN, clamps non-switch
 * values to 0..1, records the value in the current program and then applies it, and setProgram
 * replays a stored row through it. Parameter fields are RelaxedFloat values shared with the audio
 * thread. Each block first redesigns the splitter coefficients, only if rate, Freq or Band Width
 * changed, then hands both channels and the current mix to rotateBlock.
 */
#include "phase_rotator_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "display.h"

namespace {

// Normalized startup values in kParameters order; the constructor copies this row into every
// program.
constexpr float kDefaults[PhaseRotatorEffect::kNumParams] = {
    0.5f,         // Freq: 5537.5 Hz at 44100 Hz
    0.333333f,    // Band Width: 1.00 oct
    0.0f,         // Phase
    0.5f,         // Dry
    0.0f,         // Dry Phase
    0.5f,         // Wet
    0.0f,         // Wet Phase
    0.70794576f,  // Master Out: -3 dB
};
constexpr char kDefaultName[] = "Default";
// Hosts hand parameter texts of 64 bytes; names may be longer than the nominal 8.
constexpr size_t kParameterTextChars = 31;

// A switch is set only by a value that truncates to exactly 0 or 1; the range
// test first keeps huge values and NaN out of the integer conversion.
void setSwitch(RelaxedFloat& flag, float value)
{
    // Truncation toward zero makes 1.9 set 1 and -0.9 set 0, while 2.0 or -1.0 leave the flag as
    // it was.
    if (value > -1.0f && value < 2.0f)
        flag = static_cast<float>(static_cast<int>(value));
}

// Truncation toward zero, saturating where a host's odd value would not fit.
int32_t truncated(float value)
{
    // NaN fails this test too, and since it is not below zero it yields 0; -3e9 yields INT32_MIN.
    if (!(value > -2147483648.0f))
        return value < 0.0f ? INT32_MIN : 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Gain 0.5 shows as 50; the value is cut, not rounded, so 0.999 shows 99.
void percentText(float gain, char* text) { long2string(truncated(gain * 100.0f), text); }
void degreeText(float flag, char* text) { long2string(truncated(flag * 180.0f), text); }

}  // namespace

// Everything the host learns about one parameter, in one row.
struct PhaseRotatorEffect::Parameter {
    const char* name;
    const char* label;
    // A switch takes only values that truncate to 0 or 1 and ignores the
    // rest; every other parameter holds a value beyond 0..1 at the end.
    bool isSwitch;
    void (*display)(PhaseRotatorEffect& effect, char* text);
    void (*set)(PhaseRotatorEffect& effect, float value);
    float (*get)(PhaseRotatorEffect& effect);
};

// Rows are indexed by host parameter number and keep the order of kDefaults and the declaration's
// list. Dry, Wet and Master Out write their fields directly; the others go through the virtual
// setters.
const PhaseRotatorEffect::Parameter PhaseRotatorEffect::kParameters[kNumParams] = {
    {"Freq", "Hz", false,
     [](PhaseRotatorEffect& e, char* text) {
         const float v = e.freq;
         // Quadratic map from 0..1 to hertz: at 44100 Hz, 0 shows 50 and 1 shows 50 + 43900 × 0.5
         // = 22000.
         float2string(50.0f + v * v * (e.getSampleRate() - 200.0f) * 0.5f, text);
     },
     [](PhaseRotatorEffect& e, float v) { e.setFreq(v); }, [](PhaseRotatorEffect& e) { return e.getFreq(); }},
    {"Band Width", "oct", false, [](PhaseRotatorEffect& e, char* text) { e.bandWidthText(text); },
     [](PhaseRotatorEffect& e, float v) { e.setBandWidth(v); }, [](PhaseRotatorEffect& e) { return e.getBandWidth(); }},
    {"Phase", "degree", true, [](PhaseRotatorEffect& e, char* text) { degreeText(e.phaseFlag, text); },
     [](PhaseRotatorEffect& e, float v) { e.setPhase(v); }, [](PhaseRotatorEffect& e) { return e.getPhase(); }},
    {"Dry", "%", false, [](PhaseRotatorEffect& e, char* text) { percentText(e.dryGain, text); },
     [](PhaseRotatorEffect& e, float v) { e.dryGain = v; }, [](PhaseRotatorEffect& e) { return e.dryGain.load(); }},
    {"Dry Phase", "degree", true, [](PhaseRotatorEffect& e, char* text) { degreeText(e.dryPhaseFlag, text); },
     [](PhaseRotatorEffect& e, float v) { e.setDryPhase(v); }, [](PhaseRotatorEffect& e) { return e.getDryPhase(); }},
    {"Wet", "%", false, [](PhaseRotatorEffect& e, char* text) { percentText(e.wetGain, text); },
     [](PhaseRotatorEffect& e, float v) { e.wetGain = v; }, [](PhaseRotatorEffect& e) { return e.wetGain.load(); }},
    {"Wet Phase", "degree", true, [](PhaseRotatorEffect& e, char* text) { degreeText(e.wetPhaseFlag, text); },
     [](PhaseRotatorEffect& e, float v) { e.setWetPhase(v); }, [](PhaseRotatorEffect& e) { return e.getWetPhase(); }},
    {"Master Out", "dB", false, [](PhaseRotatorEffect& e, char* text) { dB2string(e.masterGain, text); },
     [](PhaseRotatorEffect& e, float v) { e.masterGain = v; },
     [](PhaseRotatorEffect& e) { return e.masterGain.load(); }},
};

const PhaseRotatorEffect::Parameter* PhaseRotatorEffect::parameter(int32_t index)
{
    // Out-of-range indices give nullptr, which each caller below turns into doing nothing or
    // returning 0.
    return index >= 0 && index < kNumParams ? &kParameters[index] : nullptr;
}

PhaseRotatorEffect::PhaseRotatorEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode("test"));
    canMono();
    canProcessReplacing();
    // Filter state is cleared before the programs exist. setProgram(0) then pushes the default row
    // through setParameter, so every parameter field holds a value before any block runs.
    resetBands();
    programs.assign(kNumPrograms, Program(kDefaults, kDefaultName));
    setProgram(0);
}

void PhaseRotatorEffect::setProgram(int32_t program)
{
    // Out-of-range program numbers are ignored, and curProgram stays as it was.
    if (program < 0 || program >= kNumPrograms)
        return;
    curProgram = program;
    // Each stored value goes back through setParameter, which clamps it and writes it into the
    // same row, so loading a program also normalizes its row.
    for (int32_t i = 0; i < kNumParams; ++i)
        setParameter(i, programs[static_cast<size_t>(program)].values[i]);
}

void PhaseRotatorEffect::setProgramName(char* name) { programs[static_cast<size_t>(curProgram)].setName(name); }

void PhaseRotatorEffect::getProgramName(char* name)
{
    initNumberedName(programs[static_cast<size_t>(curProgram)].name, curProgram, name);
}

bool PhaseRotatorEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text)
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    copyText(text, programs[static_cast<size_t>(index)].name, kProgramNameChars);
    return true;
}

void PhaseRotatorEffect::setParameter(int32_t index, float value)
{
    const Parameter* p = parameter(index);
    // A NaN from the host keeps the value there was.
    if (!p || std::isnan(value))
        return;
    // Non-switch values are pinned to 0..1, so 1.4 becomes 1; switches keep the raw value and rely
    // on setSwitch.
    if (!p->isSwitch)
        value = std::clamp(value, 0.0f, 1.0f);
    // For a switch the raw value is recorded even when setSwitch then ignores it, so the row can
    // hold 5 while getParameter still reports the old flag.
    programs[static_cast<size_t>(curProgram)].values[index] = value;
    p->set(*this, value);
}

float PhaseRotatorEffect::getParameter(int32_t index)
{
    const Parameter* p = parameter(index);
    return p ? p->get(*this) : 0.0f;
}

void PhaseRotatorEffect::getParameterName(int32_t index, char* text)
{
    if (const Parameter* p = parameter(index))
        copyText(text, p->name, kParameterTextChars);
}

void PhaseRotatorEffect::getParameterLabel(int32_t index, char* label)
{
    if (const Parameter* p = parameter(index))
        copyText(label, p->label, kParameterTextChars);
}

void PhaseRotatorEffect::getParameterDisplay(int32_t index, char* text)
{
    if (const Parameter* p = parameter(index))
        p->display(*this, text);
}

bool PhaseRotatorEffect::getEffectName(char* name)
{
    copyText(name, "Twistband", kVstMaxEffectNameLen - 1);
    return true;
}

bool PhaseRotatorEffect::getProductString(char* text)
{
    copyText(text, "Twistband", kVstMaxProductStrLen - 1);
    return true;
}

bool PhaseRotatorEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kVstMaxVendorStrLen - 1);
    return true;
}

int32_t PhaseRotatorEffect::getVendorVersion() { return 1000; }

VstPlugCategory PhaseRotatorEffect::getPlugCategory() { return kPlugCategEffect; }

// Both suspend and resume clear the splitters, so the next block starts from reset filter state.
void PhaseRotatorEffect::suspend() { resetBands(); }

void PhaseRotatorEffect::resume() { resetBands(); }

void PhaseRotatorEffect::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    bandRate = rate;  // the next block designs the band for it
}

void PhaseRotatorEffect::resetBands()
{
    left.reset();
    right.reset();
}

RotatorMix PhaseRotatorEffect::currentMix() const
{
    // Flag 0 gives +1 and flag 1 gives -1, so a 180-degree toggle becomes a factor of -1.
    const auto sign = [](float flag) { return 1.0f - 2.0f * flag; };
    return {phaseFlag != 0.0f, sign(dryPhaseFlag), sign(wetPhaseFlag), dryGain, wetGain, masterGain};
}

const BandSplitter::Coefficients& PhaseRotatorEffect::currentBand()
{
    // Each value is read whole, and any combination of them is a stable band.
    const BandSettings now{bandRate, freq, bandWidth};
    // The initial bandDesignedFor holds -1 for Freq and Band Width, values the clamp in
    // setParameter never produces, so the first block designs a band.
    if (now != bandDesignedFor) {
        const BandSplitter::Coefficients next = BandSplitter::design(now);
        // Both channels get the old and the new coefficients while band still holds the old set,
        // so band may be replaced only after these calls.
        left.retune(band, next);
        right.retune(band, next);
        band = next;
        bandDesignedFor = now;
    }
    return band;
}

void PhaseRotatorEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    // process and processReplacing differ only in the output tag given to rotateBlock. Pointers 0
    // and 1 are the two inputs and outputs set in the constructor.
    rotateBlock<AddToOutput>(left, right, currentBand(), currentMix(), inputs[0], inputs[1], outputs[0], outputs[1],
                             sampleFrames);
}

void PhaseRotatorEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    rotateBlock<ReplaceOutput>(left, right, currentBand(), currentMix(), inputs[0], inputs[1], outputs[0],
                               outputs[1], sampleFrames);
}

void PhaseRotatorEffect::setFreq(float value) { freq = value; }

float PhaseRotatorEffect::getFreq() { return freq; }

void PhaseRotatorEffect::setBandWidth(float value) { bandWidth = value; }

float PhaseRotatorEffect::getBandWidth() { return bandWidth; }

void PhaseRotatorEffect::setPhase(float value) { setSwitch(phaseFlag, value); }
float PhaseRotatorEffect::getPhase() { return phaseFlag; }
void PhaseRotatorEffect::setDryPhase(float value) { setSwitch(dryPhaseFlag, value); }
float PhaseRotatorEffect::getDryPhase() { return dryPhaseFlag; }
void PhaseRotatorEffect::setWetPhase(float value) { setSwitch(wetPhaseFlag, value); }
float PhaseRotatorEffect::getWetPhase() { return wetPhaseFlag; }

void PhaseRotatorEffect::bandWidthText(char* text)
{
    char number[32];
    // Linear map: 0 shows 0.50 oct, 0.333333 shows 1.00 and 1 shows 2.00.
    std::snprintf(number, sizeof number, "%.2f", static_cast<double>(bandWidth * 1.5f + 0.5f));
    copyText(text, number, kParameterTextChars);
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // The nothrow form of new returns nullptr instead of throwing when allocation fails, so a
    // failure reaches the caller as nullptr.
    return new (std::nothrow) PhaseRotatorEffect(audioMaster);
}
