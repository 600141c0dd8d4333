/*
 * Presents the filter engine to a VST 2 host. A table maps each used parameter index to a settings
 * field, a name, a label and a display routine. Every parameter call goes through that table, and
 * indices outside it are ignored or read back as 0. Each write stores into the shared settings and
 * then recomputes the LFO depth. Each audio block first asks the tempo follower whether a host
 * time query is due, reports the host's valid position and tempo, and then hands the settings and
 * buffers to the engine.
 */
#include "filter_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "display.h"
#include "filter_editor.h"

using sweepling::FilterSettings;
using sweepling::FilterType;

namespace {

// The length cap passed to copyText for names, labels, the type text and the product and vendor
// strings.
constexpr size_t kTextChars = 23;

void typeText(float value, const FilterSettings&, char* text)
{
    static const char* const names[] = {"QEL LPF", "IIR LPF", "IIR HPF"};
    const FilterType type = sweepling::filterTypeOf(value);
    // A value that maps to no filter type shows an empty text instead of indexing past the three
    // names.
    copyText(text, type == FilterType::none ? "" : names[static_cast<int>(type)], kTextChars);
}

// Always shown at 44100 Hz, whatever the sample rate.
void cutoffText(float value, const FilterSettings&, char* text) { float2string(value * value * 44100.0f, text); }

void numberText(float value, const FilterSettings&, char* text) { float2string(value, text); }

void rateText(float value, const FilterSettings&, char* text)
{
    static const char* const rates[] = {"  1/16  ", "  1/8  ", "  1/4  ", "  1/2  ",
                                        "  1/1  ",  "  2/1  ", "  3/1  ", "  4/1  "};
    // lfoRateStepOf keeps its result within 0..7, so any value, NaN included, picks one of the
    // eight texts.
    copyText(text, rates[sweepling::lfoRateStepOf(value)], kTextChars);
}

// Shows modAmount, the depth the engine actually uses, rather than the value passed in.
void amountText(float, const FilterSettings& settings, char* text) { float2string(settings.modAmount * 100.0f, text); }

void outputText(float value, const FilterSettings&, char* text) { dB2string(value, text); }

// value is a member pointer into FilterSettings, so one row serves set, get and display for its
// field.
struct ParameterInfo {
    const char* name;
    const char* label;
    RelaxedFloat FilterSettings::*value;
    void (*display)(float value, const FilterSettings& settings, char* text);
    bool heldInRange;  // a value outside 0..1 is taken as the nearest end
};

// Type keeps any value: beyond its three steps no filter runs.
const ParameterInfo kParameters[] = {
    {"Type", " ", &FilterSettings::type, typeText, false},
    {"Cutoff", " ", &FilterSettings::cutoff, cutoffText, true},
    {"Q", " ", &FilterSettings::q, numberText, true},
    {"LFO Rate", " ", &FilterSettings::lfoRate, rateText, true},
    {"LFO Wave Phase", " ", &FilterSettings::lfoWavePhase, numberText, true},
    {"LFO Amount", " ", &FilterSettings::lfoAmount, amountText, true},
    {"Output", " ", &FilterSettings::output, outputText, true},
};
// This comes to 7, so indices 7..49 of the 50 declared parameters fall outside the table.
constexpr int32_t kUsedParams = static_cast<int32_t>(sizeof kParameters / sizeof kParameters[0]);

const ParameterInfo* parameterAt(int32_t index)
{
    return index >= 0 && index < kUsedParams ? &kParameters[index] : nullptr;
}

// A field of the host's time record counts only when the host marks it valid,
// and only as a number the LFO can run with.
std::optional<double> hostPosition(const VstTimeInfo& time)
{
    // A position that is flagged valid but is infinite or NaN still yields no value.
    if (!(time.flags & kVstPpqPosValid) || !std::isfinite(time.ppqPos))
        return std::nullopt;
    return time.ppqPos;
}

std::optional<double> hostTempo(const VstTimeInfo& time)
{
    constexpr double kFastestTempo = 100000.0;  // beats per minute
    // Written as a negated range test, so a NaN tempo, which fails both comparisons, is rejected
    // along with negative ones.
    if (!(time.flags & kVstTempoValid) || !(time.tempo >= 0.0 && time.tempo <= kFastestTempo))
        return std::nullopt;
    return time.tempo;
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
    // Brings modAmount in line with the LFO amount before any parameter has been set.
    recompute();
}

void FilterEffect::setParameter(int32_t index, float value)
{
    // A value no host should send never reaches the filters: a non-finite
    // one changes nothing, and beyond 0..1 the resonance would run away.
    const ParameterInfo* parameter = parameterAt(index);
    // An unknown index or a non-finite value stores nothing, but recompute still runs. Cutoff sent
    // as 1.3 is stored as 1.0, while Type sent as 1.3 is kept as sent.
    if (parameter && std::isfinite(value))
        (settings.*(parameter->value)).store(parameter->heldInRange ? std::clamp(value, 0.0f, 1.0f) : value);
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

// Only the time-info capability is claimed; every other query answers -1.
int32_t FilterEffect::canDo(char* text) { return std::strcmp(text, "receiveVstTimeInfo") == 0 ? 1 : -1; }

void FilterEffect::suspend() { engine.clearFilters(); }

void FilterEffect::resume()
{
    engine.clearFilters();
    // Only resume restarts the tempo follower; suspend leaves it as it was.
    engine.tempoFollower().restart();
}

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
    // The host is asked only when the follower says a query is due; a null time record is reported
    // as silence, not skipped.
    if (tempo.queryDue()) {
        if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid))
            tempo.hostAnswered(hostPosition(*time), hostTempo(*time));
        else
            tempo.hostSilent();
    }
    // The sample rate is read afresh for every block and passed to the engine.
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
