/*
 * Implements the plugin itself: the host's parameter calls go through kParams, one row per
 * parameter from 17 to 44, to a setter and getter pair, and other indexes are ignored. Each setter
 * records its value in the current program with remember, keeps a copy for its getter and forwards
 * the value to the engine that processes the audio. Programs hold parameters 18 to 44 in order,
 * and setProgram replays them through setParameter after a band reset. Two couplings cross
 * parameters: the three crossovers stay ordered by pushing one another, and the right master gain
 * follows the left while linked.
 */
#include "shaper_effect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "display.h"
#include "shaper_editor.h"

using quadspan::Band;

namespace {

// Longest parameter name or label written; hosts pass at least 64 bytes.
constexpr size_t kNameChars = 31;

// Packs four characters into the 32-bit id given to setUniqueID, the first character in the top
// byte.
constexpr int32_t kUniqueId = ('t' << 24) | ('e' << 16) | ('s' << 8) | 't';

// Program defaults, parameters 18..44 in order.
constexpr float kDefaults[ShaperEffect::kNumStored] = {
    1.0f,                          // EQ
    0.0f,                          // Reset
    0.75f, 0.5f, 0.25f,            // Mid-Hi, Mid2-Mid, Lo-Mid2
    0.5f, 0.5f, 0.5f,              // Hi Pan, Width, Gain
    0.5f, 0.5f, 0.5f,              // Mid
    0.5f, 0.5f, 0.5f,              // Mid2
    0.5f, 0.5f, 0.5f,              // Lo
    0.0f, 0.0f, 0.0f, 0.0f,        // Lo Cut, Hi Cut, Lo Cut dB, Hi Cut dB
    0.0f, 1.0f,                    // Lo Cut Fc, Hi Cut Fc
    0.5f, 0.5f, 1.0f,              // Mst_GainL, Mst_GainR, link
    0.0f,                          // Out Limit
};

// Truncation toward zero for the triggers; values no float-to-int conversion
// can hold (and NaN) become 2, which triggers nothing.
int truncated(float v) { return (v > -2.0f && v < 2.0f) ? static_cast<int>(v) : 2; }

// Switches turn on from 0.5 up: 0.5 is on, 0.49 is off.
bool isOn(float v) { return v >= 0.5f; }

// Band parameters come in Pan, Width, Gain triples laid out band after band, so three per step of
// the band's value moves from Hi's parameter of a kind to that kind in the next band.
int32_t bandIndex(Band band, int32_t firstOfHi) { return firstOfHi + 3 * static_cast<int32_t>(band); }

}  // namespace

// One row per parameter from 17 up: name, label, display text, setter, getter.
const ShaperEffect::ParamInfo ShaperEffect::kParams[] = {
    {"SR", "Hz", TextKind::sampleRate, &ShaperEffect::keepSampleRateValue, &ShaperEffect::getSampleRateValue},
    {"EQ", "", TextKind::onOff, &ShaperEffect::setEQ, &ShaperEffect::getEQ},
    {"Reset", "", TextKind::onOff, &ShaperEffect::setReset, &ShaperEffect::getReset},
    {"Mid-Hi", "Hz", TextKind::fourthPowerHz, &ShaperEffect::setMidHi, &ShaperEffect::getMidHi},
    {"Mid2-Mid", "Hz", TextKind::fourthPowerHz, &ShaperEffect::setMid2Mid, &ShaperEffect::getMid2Mid},
    {"Lo-Mid2", "Hz", TextKind::fourthPowerHz, &ShaperEffect::setLoMid2, &ShaperEffect::getLoMid2},
    {"Hi Pan", "", TextKind::plain, &ShaperEffect::setHiPan, &ShaperEffect::getHiPan},
    {"Hi Width", "", TextKind::plain, &ShaperEffect::setHiWidth, &ShaperEffect::getHiWidth},
    {"Hi Gain", "dB", TextKind::gainDb, &ShaperEffect::setHiGain, &ShaperEffect::getHiGain},
    {"Mid Pan", "", TextKind::plain, &ShaperEffect::setMidPan, &ShaperEffect::getMidPan},
    {"Mid Width", "", TextKind::plain, &ShaperEffect::setMidWidth, &ShaperEffect::getMidWidth},
    {"Mid Gain", "dB", TextKind::gainDb, &ShaperEffect::setMidGain, &ShaperEffect::getMidGain},
    {"Mid2 Pan", "", TextKind::plain, &ShaperEffect::setMid2Pan, &ShaperEffect::getMid2Pan},
    {"Mid2 Width", "", TextKind::plain, &ShaperEffect::setMid2Width, &ShaperEffect::getMid2Width},
    {"Mid2 Gain", "dB", TextKind::gainDb, &ShaperEffect::setMid2Gain, &ShaperEffect::getMid2Gain},
    {"Lo Pan", "", TextKind::plain, &ShaperEffect::setLoPan, &ShaperEffect::getLoPan},
    {"Lo Width", "", TextKind::plain, &ShaperEffect::setLoWidth, &ShaperEffect::getLoWidth},
    {"Lo Gain", "dB", TextKind::gainDb, &ShaperEffect::setLoGain, &ShaperEffect::getLoGain},
    {"Lo Cut", "", TextKind::onOff, &ShaperEffect::setLoCut, &ShaperEffect::getLoCut},
    {"Hi Cut", "", TextKind::onOff, &ShaperEffect::setHiCut, &ShaperEffect::getHiCut},
    {"Lo Cut dB", "", TextKind::slope, &ShaperEffect::setLoCutSlope, &ShaperEffect::getLoCutSlope},
    {"Hi Cut dB", "", TextKind::slope, &ShaperEffect::setHiCutSlope, &ShaperEffect::getHiCutSlope},
    {"Lo Cut Fc", "Hz", TextKind::fourthPowerHz, &ShaperEffect::setLoCutFc, &ShaperEffect::getLoCutFc},
    {"Hi Cut Fc", "Hz", TextKind::squareHz, &ShaperEffect::setHiCutFc, &ShaperEffect::getHiCutFc},
    {"Mst_GainL", "dB", TextKind::gainDb, &ShaperEffect::setMasterGainL, &ShaperEffect::getMasterGainL},
    {"Mst_GainR", "dB", TextKind::gainDb, &ShaperEffect::setMasterGainR, &ShaperEffect::getMasterGainR},
    {"Mst L<-R Link", "", TextKind::link, &ShaperEffect::setLink, &ShaperEffect::getLink},
    {"Out Limit", "", TextKind::onOff, &ShaperEffect::setOutLimit, &ShaperEffect::getOutLimit},
};

// Rows start at the SR parameter, so index 17 gives row 0; indexes 0–16 and 45 give nullptr, which
// each caller here treats as nothing to do.
const ShaperEffect::ParamInfo* ShaperEffect::paramInfo(int32_t index)
{
    // Adding a parameter without its row, or a row without its parameter, stops the build here.
    static_assert(sizeof kParams / sizeof kParams[0] == kOutLimit - kSampleRateParam + 1,
                  "one row per parameter in use");
    if (index < kSampleRateParam || index > kOutLimit)
        return nullptr;
    return &kParams[index - kSampleRateParam];
}

ShaperEffect::ShaperEffect(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono(true);
    canProcessReplacing(true);

    // Every program starts from kDefaults under the same name; setProgram(0) then pushes program
    // 0's values into the members and the engine.
    programs.reserve(kNumPrograms);
    for (int32_t i = 0; i < kNumPrograms; ++i)
        programs.emplace_back(kDefaults, "Default");

    setProgram(0);
}

ShaperEffect::~ShaperEffect() = default;

// Only indexes from kFirstStored up map into a program's values, so the SR slot must not come
// through here.
void ShaperEffect::remember(int32_t index, float v) { programs[curProgram].values[index - kFirstStored] = v; }

// A value past either end counts as that end; NaN leaves the parameter as it was.
void ShaperEffect::setParameter(int32_t index, float value)
{
    // A value of 1.3 is applied as 1.0 and −0.2 as 0.0, so no setter reached from the host sees a
    // value outside 0 to 1.
    const ParamInfo* p = paramInfo(index);
    if (p && !std::isnan(value))
        (this->*p->set)(std::clamp(value, 0.0f, 1.0f));
}

float ShaperEffect::getParameter(int32_t index)
{
    const ParamInfo* p = paramInfo(index);
    // Slots with no row read 0.0.
    return p ? (this->*p->get)() : 0.0f;
}

void ShaperEffect::getParameterName(int32_t index, char* text)
{
    if (const ParamInfo* p = paramInfo(index))
        copyText(text, p->name, kNameChars);
}

void ShaperEffect::getParameterLabel(int32_t index, char* label)
{
    if (const ParamInfo* p = paramInfo(index))
        copyText(label, p->label, kNameChars);
}

void ShaperEffect::getParameterDisplay(int32_t index, char* text)
{
    const ParamInfo* p = paramInfo(index);
    if (!p)
        return;
    // The getter's normalized value is converted per kind: the SR slot's MHz value times 10^6
    // gives Hz (0.0441 gives 44100), and a gain v is shown as the decibels of 2v, so 0.5 reads 0
    // dB and 1.0 about +6 dB.
    const float v = (this->*p->get)();
    switch (p->text) {
    case TextKind::sampleRate:
        float2string(v * 1000000.0f, text);
        break;
    case TextKind::onOff:
        getSwitchText(v, text);
        break;
    case TextKind::link:
        getLinkText(v, text);
        break;
    case TextKind::slope:
        getSlopeText(v, text);
        break;
    case TextKind::fourthPowerHz:
        float2string(quadspan::cornerFrequency(quadspan::FrequencyLaw::fourthPower, v), text);
        break;
    case TextKind::squareHz:
        float2string(quadspan::cornerFrequency(quadspan::FrequencyLaw::square, v), text);
        break;
    case TextKind::plain:
        float2string(v, text);
        break;
    case TextKind::gainDb:
        dB2string(2.0f * v, text);
        break;
    }
}

namespace {
void twoStateText(float value, const char* off, const char* on, char* text)
{
    // Values truncating to neither 0 nor 1 leave text as it was; since the setters see values
    // clamped to 0 to 1, only exactly 1.0 selects the second text.
    switch (truncated(value)) {
    case 0:
        copyText(text, off, 8);
        break;
    case 1:
        copyText(text, on, 8);
        break;
    default:
        break;
    }
}
}  // namespace

void ShaperEffect::getSwitchText(float value, char* text) { twoStateText(value, " OFF ", "  ON  ", text); }
void ShaperEffect::getLinkText(float value, char* text) { twoStateText(value, " OFF ", " LINK ", text); }
void ShaperEffect::getSlopeText(float value, char* text) { twoStateText(value, "-12dB", "-24dB", text); }

// Out-of-range program numbers are ignored; the replay goes through setParameter, so each stored
// value is clamped and coupled just as a host change would be.
void ShaperEffect::setProgram(int32_t program)
{
    if (program < 0 || program >= kNumPrograms)
        return;
    curProgram = program;
    setReset(1.0f);
    // Apply the values as stored after the band reset: while linked, the left
    // master gain writes the right one into the program before it is read.
    const Program stored = programs[curProgram];
    for (int32_t i = 0; i < kNumStored; ++i)
        setParameter(kFirstStored + i, stored.values[i]);
}

void ShaperEffect::setProgramName(char* name) { programs[curProgram].setName(name); }

void ShaperEffect::getProgramName(char* name) { initNumberedName(programs[curProgram].name, curProgram, name); }

// The category is ignored; indexes outside the bank return false and leave text untouched.
bool ShaperEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text)
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    copyText(text, programs[index].name, kProgramNameChars);
    return true;
}

void ShaperEffect::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.0f)
        return;  // no stream runs at such a rate; the sections keep theirs
    // The base class keeps the rate that getSampleRateValue reports; the engine gets it too.
    AudioEffectX::setSampleRate(rate);
    engine.setSampleRate(rate);
}

// Both clear the engine and change no parameter, so settings survive a suspend.
void ShaperEffect::suspend() { engine.clear(); }
void ShaperEffect::resume() { engine.clear(); }

VstPlugCategory ShaperEffect::getPlugCategory() { return kPlugCategEffect; }

bool ShaperEffect::getEffectName(char* name)
{
    copyText(name, "Stereo", kVstMaxEffectNameLen - 1);
    return true;
}

bool ShaperEffect::getVendorString(char* text)
{
    copyText(text, "kestrune", kVstMaxVendorStrLen - 1);
    return true;
}

bool ShaperEffect::getProductString(char* text)
{
    copyText(text, "Quadspan", kVstMaxProductStrLen - 1);
    return true;
}

int32_t ShaperEffect::getVendorVersion() { return 1000; }

// Under VST 2, process adds into the outputs and processReplacing overwrites them; the flag tells
// the engine which to do.
void ShaperEffect::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames, 0);
}

void ShaperEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames, 1);
}

void ShaperEffect::processBlock(float** inputs, float** outputs, int32_t sampleFrames, int32_t replacing)
{
    // Zero or negative frame counts return before any channel pointer is read; only channels 0 and
    // 1 are used, matching the two inputs and outputs set in the constructor.
    if (sampleFrames <= 0)
        return;
    engine.process(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, replacing != 0);
}

// Sample rate slot: read-only for the host, in MHz so it fits 0..1.
float ShaperEffect::getSampleRateValue() { return sampleRate * 0.000001f; }
void ShaperEffect::keepSampleRateValue(float v) { sampleRateValue = v; }

void ShaperEffect::setReset(float v)
{
    remember(kReset, v);
    switch (truncated(v)) {
    case 1:
        resetFlag = 1.0f;
        for (int32_t index = kHiPan; index <= kLoGain; ++index)
            setParameter(index, 0.5f);
        setParameter(kReset, 0.0f);
        break;
    case 0:
        resetFlag = 0.0f;
        break;
    default:
        break;
    }
}
float ShaperEffect::getReset() { return resetFlag; }

// Crossovers keep loMid2 <= mid2Mid <= midHi by pushing the others along; a
// pushed crossover changes in the engine only, not in the program.
void ShaperEffect::setMidHi(float v)
{
    // With Mid2-Mid at 0.5 and Lo-Mid2 at 0.25, setting Mid-Hi to 0.3 pulls Mid2-Mid down to 0.3
    // and leaves Lo-Mid2 alone; only the 0.3 for Mid-Hi is remembered.
    remember(kMidHi, v);
    midHiCross = v;
    if (v <= mid2MidCross)
        mid2MidCross = v;
    if (v <= loMid2Cross)
        loMid2Cross = v;
    updateCrossovers();
}
float ShaperEffect::getMidHi() { return midHiCross; }

void ShaperEffect::setMid2Mid(float v)
{
    // The middle crossover can push Mid-Hi up and Lo-Mid2 down, never the other way.
    remember(kMid2Mid, v);
    mid2MidCross = v;
    if (v >= midHiCross)
        midHiCross = v;
    if (v <= loMid2Cross)
        loMid2Cross = v;
    updateCrossovers();
}
float ShaperEffect::getMid2Mid() { return mid2MidCross; }

void ShaperEffect::setLoMid2(float v)
{
    // Lo-Mid2 can only push the other two up.
    remember(kLoMid2, v);
    loMid2Cross = v;
    if (v >= mid2MidCross)
        mid2MidCross = v;
    if (v >= midHiCross)
        midHiCross = v;
    updateCrossovers();
}
float ShaperEffect::getLoMid2() { return loMid2Cross; }

// The width law takes its crossover term from the positions, so the widths
// follow every move of a crossover.
void ShaperEffect::updateCrossovers()
{
    // The engine takes them in ascending order: Lo-Mid2, Mid2-Mid, Mid-Hi.
    engine.setCrossovers(loMid2Cross, mid2MidCross, midHiCross);
    for (Band band : {quadspan::kHi, quadspan::kMid, quadspan::kMid2, quadspan::kLo})
        applyWidth(band);
}

void ShaperEffect::setBandPan(Band band, float v)
{
    remember(bandIndex(band, kHiPan), v);
    bandValues[band].pan = v;
    // Pan goes straight to the band; no other parameter depends on it.
    engine.band(band).setPan(v);
}

void ShaperEffect::setBandWidth(Band band, float v)
{
    remember(bandIndex(band, kHiWidth), v);
    bandValues[band].width = v;
    // The stored width is combined with the band's crossover term rather than sent raw, and is
    // kept in bandValues so it can be reapplied whenever a crossover moves.
    applyWidth(band);
}

void ShaperEffect::applyWidth(Band band)
{
    // Reads the width from bandValues, so setBandWidth stores it before calling here.
    engine.band(band).setWidth(bandValues[band].width,
                               quadspan::widthCrossoverTerm(band, loMid2Cross, mid2MidCross, midHiCross));
}

void ShaperEffect::setBandGain(Band band, float v)
{
    remember(bandIndex(band, kHiGain), v);
    bandValues[band].gain = v;
    engine.band(band).setGain(v);
}

// These wrappers are what kParams binds; each getter returns the last value set for its band.
void ShaperEffect::setHiPan(float v) { setBandPan(quadspan::kHi, v); }
float ShaperEffect::getHiPan() { return bandValues[quadspan::kHi].pan; }
void ShaperEffect::setHiWidth(float v) { setBandWidth(quadspan::kHi, v); }
float ShaperEffect::getHiWidth() { return bandValues[quadspan::kHi].width; }
void ShaperEffect::setHiGain(float v) { setBandGain(quadspan::kHi, v); }
float ShaperEffect::getHiGain() { return bandValues[quadspan::kHi].gain; }
void ShaperEffect::setMidPan(float v) { setBandPan(quadspan::kMid, v); }
float ShaperEffect::getMidPan() { return bandValues[quadspan::kMid].pan; }
void ShaperEffect::setMidWidth(float v) { setBandWidth(quadspan::kMid, v); }
float ShaperEffect::getMidWidth() { return bandValues[quadspan::kMid].width; }
void ShaperEffect::setMidGain(float v) { setBandGain(quadspan::kMid, v); }
float ShaperEffect::getMidGain() { return bandValues[quadspan::kMid].gain; }
void ShaperEffect::setMid2Pan(float v) { setBandPan(quadspan::kMid2, v); }
float ShaperEffect::getMid2Pan() { return bandValues[quadspan::kMid2].pan; }
void ShaperEffect::setMid2Width(float v) { setBandWidth(quadspan::kMid2, v); }
float ShaperEffect::getMid2Width() { return bandValues[quadspan::kMid2].width; }
void ShaperEffect::setMid2Gain(float v) { setBandGain(quadspan::kMid2, v); }
float ShaperEffect::getMid2Gain() { return bandValues[quadspan::kMid2].gain; }
void ShaperEffect::setLoPan(float v) { setBandPan(quadspan::kLo, v); }
float ShaperEffect::getLoPan() { return bandValues[quadspan::kLo].pan; }
void ShaperEffect::setLoWidth(float v) { setBandWidth(quadspan::kLo, v); }
float ShaperEffect::getLoWidth() { return bandValues[quadspan::kLo].width; }
void ShaperEffect::setLoGain(float v) { setBandGain(quadspan::kLo, v); }
float ShaperEffect::getLoGain() { return bandValues[quadspan::kLo].gain; }

// While linked the right master gain follows the left one, and the program
// keeps the last right gain set: unlinking applies it, so a restore in index
// order (left, right, then the link) brings both gains back.
void ShaperEffect::setLink(float v)
{
    // right is read from the program before any setter runs. Unlinking reapplies the left gain and
    // that stored right gain; linking sets both to the left gain, and since setMasterGainL already
    // sees the link on, the right gain is written twice with the same value. After the clamp only
    // exactly 1.0 truncates to 1.
    remember(kLink, v);
    const float left = masterL;
    const float right = programs[curProgram].values[kMasterGainR - kFirstStored];
    switch (truncated(v)) {
    case 1:
        link = 1.0f;
        setParameter(kMasterGainL, left);
        setParameter(kMasterGainR, left);
        break;
    case 0:
        link = 0.0f;
        setParameter(kMasterGainL, left);
        setParameter(kMasterGainR, right);
        break;
    default:
        break;
    }
}
float ShaperEffect::getLink() { return link; }

void ShaperEffect::setMasterGainL(float v)
{
    remember(kMasterGainL, v);
    masterL = v;
    // The engine gain is 2v, so 0.5 is unity and 1.0 doubles; while linked the right gain follows
    // through setParameter, which also records it in the program.
    engine.setMasterGainL(2.0f * v);
    if (link != 0.0f)
        setParameter(kMasterGainR, v);
}
float ShaperEffect::getMasterGainL() { return masterL; }

// While linked the engine takes the left gain; the value set stays in the program.
void ShaperEffect::setMasterGainR(float v)
{
    remember(kMasterGainR, v);
    // masterL is read with load() so both branches give a plain float.
    masterR = link != 0.0f ? masterL.load() : v;
    engine.setMasterGainR(2.0f * masterR);
}
float ShaperEffect::getMasterGainR() { return masterR; }

void ShaperEffect::setLoCutFc(float v)
{
    // The engine maps the position to a frequency; the display reads Lo Cut with the fourth-power
    // law and Hi Cut with the square law.
    remember(kLoCutFc, v);
    loCutFc = v;
    engine.setLowCutPosition(v);
}
float ShaperEffect::getLoCutFc() { return loCutFc; }

void ShaperEffect::setHiCutFc(float v)
{
    remember(kHiCutFc, v);
    hiCutFc = v;
    engine.setHighCutPosition(v);
}
float ShaperEffect::getHiCutFc() { return hiCutFc; }

void ShaperEffect::setSwitch(int32_t index, float v, RelaxedFloat& state)
{
    // The raw value is recorded but the state is kept at exactly 0 or 1, so 0.7 is stored as 0.7
    // and reads back as 1.0.
    remember(index, v);
    state = isOn(v) ? 1.0f : 0.0f;
}

void ShaperEffect::setEQ(float v)
{
    // EQ, both cuts, both slopes and the limiter all go through setSwitch and give the engine a
    // bool.
    setSwitch(kEQ, v, eq);
    engine.setEQ(eq != 0.0f);
}
float ShaperEffect::getEQ() { return eq; }

void ShaperEffect::setLoCut(float v)
{
    setSwitch(kLoCut, v, loCut);
    engine.setLowCut(loCut != 0.0f);
}
float ShaperEffect::getLoCut() { return loCut; }

void ShaperEffect::setHiCut(float v)
{
    setSwitch(kHiCut, v, hiCut);
    engine.setHighCut(hiCut != 0.0f);
}
float ShaperEffect::getHiCut() { return hiCut; }

void ShaperEffect::setLoCutSlope(float v)
{
    setSwitch(kLoCutSlope, v, loCutSlope);
    engine.setLowCutSteep(loCutSlope != 0.0f);
}
float ShaperEffect::getLoCutSlope() { return loCutSlope; }

void ShaperEffect::setHiCutSlope(float v)
{
    setSwitch(kHiCutSlope, v, hiCutSlope);
    engine.setHighCutSteep(hiCutSlope != 0.0f);
}
float ShaperEffect::getHiCutSlope() { return hiCutSlope; }

void ShaperEffect::setOutLimit(float v)
{
    setSwitch(kOutLimit, v, outLimit);
    engine.setOutLimit(outLimit != 0.0f);
}
float ShaperEffect::getOutLimit() { return outLimit; }

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // Host entry point that returns a new instance built by createEditEffect.
    return createEditEffect<ShaperEditEffect>(audioMaster);
}
