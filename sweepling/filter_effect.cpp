#include "filter_effect.h"

#include <cstring>
#include <new>

#include "display.h"
#include "filter_editor.h"

using sweepling::FilterSettings;
using sweepling::FilterType;

namespace {

constexpr size_t kTextChars = 23;

void typeText(float value, const FilterSettings&, char* text)
{
    static const char* const names[] = {"QEL LPF", "IIR LPF", "IIR HPF"};
    const FilterType type = sweepling::filterTypeOf(value);
    copyText(text, type == FilterType::none ? "" : names[static_cast<int>(type)], kTextChars);
}

// Always shown at 44100 Hz, whatever the sample rate.
void cutoffText(float value, const FilterSettings&, char* text) { float2string(value * value * 44100.0f, text); }

void numberText(float value, const FilterSettings&, char* text) { float2string(value, text); }

void rateText(float value, const FilterSettings&, char* text)
{
    static const char* const rates[] = {"  1/16  ", "  1/8  ", "  1/4  ", "  1/2  ",
                                        "  1/1  ",  "  2/1  ", "  3/1  ", "  4/1  "};
    copyText(text, rates[sweepling::lfoRateStepOf(value)], kTextChars);
}

void amountText(float, const FilterSettings& settings, char* text) { float2string(settings.modAmount * 100.0f, text); }

void outputText(float value, const FilterSettings&, char* text) { dB2string(value, text); }

struct ParameterInfo {
    const char* name;
    const char* label;
    RelaxedFloat FilterSettings::*value;
    void (*display)(float value, const FilterSettings& settings, char* text);
};

const ParameterInfo kParameters[] = {
    {"Type", " ", &FilterSettings::type, typeText},
    {"Cutoff", " ", &FilterSettings::cutoff, cutoffText},
    {"Q", " ", &FilterSettings::q, numberText},
    {"LFO Rate", " ", &FilterSettings::lfoRate, rateText},
    {"LFO Wave Phase", " ", &FilterSettings::lfoWavePhase, numberText},
    {"LFO Amount", " ", &FilterSettings::lfoAmount, amountText},
    {"Output", " ", &FilterSettings::output, outputText},
};
constexpr int32_t kUsedParams = static_cast<int32_t>(sizeof kParameters / sizeof kParameters[0]);

const ParameterInfo* parameterAt(int32_t index)
{
    return index >= 0 && index < kUsedParams ? &kParameters[index] : nullptr;
}

}  // namespace

FilterEffect::FilterEffect(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono();
    canProcessReplacing();
    copyText(programName, "Default", kProgramNameChars);
    recompute();
}

void FilterEffect::setParameter(int32_t index, float value)
{
    if (const ParameterInfo* parameter = parameterAt(index))
        (settings.*(parameter->value)).store(value);
    recompute();
}

float FilterEffect::getParameter(int32_t index)
{
    const ParameterInfo* parameter = parameterAt(index);
    return parameter ? (settings.*(parameter->value)).load() : 0.0f;
}

void FilterEffect::getParameterName(int32_t index, char* text)
{
    if (const ParameterInfo* parameter = parameterAt(index))
        copyText(text, parameter->name, kTextChars);
}

void FilterEffect::getParameterLabel(int32_t index, char* label)
{
    if (const ParameterInfo* parameter = parameterAt(index))
        copyText(label, parameter->label, kTextChars);
}

void FilterEffect::getParameterDisplay(int32_t index, char* text)
{
    if (const ParameterInfo* parameter = parameterAt(index))
        parameter->display((settings.*(parameter->value)).load(), settings, text);
}

void FilterEffect::setProgramName(char* name) { copyText(programName, name, kProgramNameChars); }

void FilterEffect::getProgramName(char* name) { copyText(name, programName, kProgramNameChars); }

bool FilterEffect::getProductString(char* text)
{
    copyText(text, "Sweepling", kTextChars);
    return true;
}

bool FilterEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kTextChars);
    return true;
}

int32_t FilterEffect::canDo(char* text) { return std::strcmp(text, "receiveVstTimeInfo") == 0 ? 1 : -1; }

void FilterEffect::resume() { engine.tempoFollower().restart(); }

void FilterEffect::recompute() { settings.modAmount = settings.lfoAmount.load(); }

void FilterEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames, 0);
}

void FilterEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames, 1);
}

void FilterEffect::processBlock(float** inputs, float** outputs, int32_t sampleFrames, int32_t replace)
{
    sweepling::TempoFollower& tempo = engine.tempoFollower();
    if (tempo.queryDue()) {
        // The record's flags are not examined: a host that answers at all is
        // taken at its word for position and tempo.
        if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid))
            tempo.hostAnswered(time->ppqPos, time->tempo);
        else
            tempo.hostSilent();
    }
    engine.processBlock(settings, inputs, outputs, sampleFrames, replace != 0, getSampleRate());
}

bool FilterEditEffect::getEffectName(char* text)
{
    copyText(text, "Filter", kTextChars);
    return true;
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return createEditEffect<FilterEditEffect>(audioMaster);
}
