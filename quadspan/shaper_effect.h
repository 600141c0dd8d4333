// The four-band stereo shaper as the host sees it: parameters, programs and
// texts around the shaper engine.
#pragma once

#include <cstdint>
#include <vector>

#include "audioeffect.h"
#include "editeffect.h"
#include "program.h"
#include "relaxed.h"
#include "shaper_engine.h"

// A ParamInfo entry ties one parameter's name, label and display kind to a setter and getter pair
// such as setHiPan and getHiPan. The values the getters report are kept in the RelaxedFloat fields
// below.
class ShaperEffect : public AudioEffectX {
public:
    // Slots 0..16 and 45 exist for the host and do nothing.
    enum ParamIndex : int32_t {
        // Indices count up by one from 17, so kEQ is 18 and kOutLimit is 44. Reordering or
        // inserting an enumerator shifts every later index the host sees.
        kSampleRateParam = 17,
        kEQ,
        kReset,
        // These are the three crossover positions, paired with bands the same way
        // widthCrossoverTerm pairs them: midHi with hi and mid, mid2Mid with mid and mid2, and
        // loMid2 with mid2 and lo.
        kMidHi,
        kMid2Mid,
        kLoMid2,
        kHiPan,
        kHiWidth,
        kHiGain,
        kMidPan,
        kMidWidth,
        kMidGain,
        kMid2Pan,
        kMid2Width,
        kMid2Gain,
        kLoPan,
        kLoWidth,
        kLoGain,
        kLoCut,
        kHiCut,
        kLoCutSlope,
        kHiCutSlope,
        kLoCutFc,
        kHiCutFc,
        kMasterGainL,
        kMasterGainR,
        kLink,
        kOutLimit,
        // This is fixed at 46 rather than following kOutLimit (44), so index 45 is the spare slot.
        // A parameter added after kOutLimit would take 45 and leave no spare.
        kNumParams = 46
    };
    static constexpr int32_t kFirstStored = kEQ;  // programs hold parameters 18..44
    // There are 27 values, 18 to 44 inclusive. The sample-rate slot 17 lies outside this range, so
    // it is never part of a program.
    static constexpr int32_t kNumStored = kOutLimit - kEQ + 1;
    static constexpr int32_t kNumPrograms = 16;

    explicit ShaperEffect(audioMasterCallback audioMaster);
    ~ShaperEffect() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    void setSampleRate(float rate) override;
    void suspend() override;
    void resume() override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    VstPlugCategory getPlugCategory() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;

    virtual float getSampleRateValue();
    virtual void setReset(float v);
    virtual float getReset();
    virtual void setMidHi(float v);
    virtual float getMidHi();
    virtual void setMid2Mid(float v);
    virtual float getMid2Mid();
    virtual void setLoMid2(float v);
    virtual float getLoMid2();
    virtual void setHiPan(float v);
    virtual float getHiPan();
    virtual void setHiWidth(float v);
    virtual float getHiWidth();
    virtual void setHiGain(float v);
    virtual float getHiGain();
    virtual void setMidPan(float v);
    virtual float getMidPan();
    virtual void setMidWidth(float v);
    virtual float getMidWidth();
    virtual void setMidGain(float v);
    virtual float getMidGain();
    virtual void setMid2Pan(float v);
    virtual float getMid2Pan();
    virtual void setMid2Width(float v);
    virtual float getMid2Width();
    virtual void setMid2Gain(float v);
    virtual float getMid2Gain();
    virtual void setLoPan(float v);
    virtual float getLoPan();
    virtual void setLoWidth(float v);
    virtual float getLoWidth();
    virtual void setLoGain(float v);
    virtual float getLoGain();
    virtual void setLink(float v);
    virtual float getLink();
    virtual void setMasterGainL(float v);
    virtual float getMasterGainL();
    virtual void setMasterGainR(float v);
    virtual float getMasterGainR();
    virtual void setLoCutFc(float v);
    virtual float getLoCutFc();
    virtual void setHiCutFc(float v);
    virtual float getHiCutFc();
    virtual void setEQ(float v);
    virtual float getEQ();
    virtual void setLoCut(float v);
    virtual float getLoCut();
    virtual void setHiCut(float v);
    virtual float getHiCut();
    virtual void setLoCutSlope(float v);
    virtual float getLoCutSlope();
    virtual void setHiCutSlope(float v);
    virtual float getHiCutSlope();
    virtual void setOutLimit(float v);
    virtual float getOutLimit();
    // Each writes its text for 0 or 1 (the value truncated) and nothing otherwise.
    virtual void getSwitchText(float value, char* text);
    virtual void getLinkText(float value, char* text);
    virtual void getSlopeText(float value, char* text);
    virtual void processBlock(float** inputs, float** outputs, int32_t sampleFrames, int32_t replacing);

private:
    using Program = EffectProgram<kNumStored>;
    enum class TextKind { sampleRate, onOff, link, slope, fourthPowerHz, squareHz, plain, gainDb };
    struct ParamInfo {
        const char* name;
        const char* label;
        TextKind text;
        // These are pointers to member functions. Because the targets are virtual, a call through
        // one reaches a subclass's override.
        void (ShaperEffect::*set)(float);
        float (ShaperEffect::*get)();
    };
    // This is the static table of per-parameter descriptions; paramInfo takes a host index and
    // returns the matching entry.
    static const ParamInfo kParams[];
    static const ParamInfo* paramInfo(int32_t index);

    // Writes a parameter's value into the current program.
    void remember(int32_t index, float v);
    void keepSampleRateValue(float v);
    void updateCrossovers();
    void setBandPan(quadspan::Band band, float v);
    void setBandWidth(quadspan::Band band, float v);
    // Derives the band's width coefficients from its width and the crossovers.
    void applyWidth(quadspan::Band band);
    void setBandGain(quadspan::Band band, float v);
    // state is passed by reference, so one helper can serve several on/off parameters, each with
    // its own field.
    void setSwitch(int32_t index, float v, RelaxedFloat& state);

    // These 0.5 defaults match what the engine's StereoBand constructor sets: unity band gain,
    // centre pan and width 0.5.
    struct BandValues {
        RelaxedFloat pan{0.5f};
        RelaxedFloat width{0.5f};
        RelaxedFloat gain{0.5f};
    };

    std::vector<Program> programs;

    // Normalized values as the getters report them. An editor may read them
    // on a thread of its own while the host sets parameters.
    RelaxedFloat sampleRateValue{0.0f};  // a written SR value is kept and ignored
    // eq starts at 1. The engine takes its bypass path while its own eq is false.
    RelaxedFloat eq{1.0f};
    RelaxedFloat resetFlag{0.0f};
    // The defaults rise 0.25, 0.5, 0.75 from lo-mid2 to mid-hi. At these values widthCrossoverTerm
    // gives hi 0.375, mid 0.3125, mid2 0.1875 and lo 0.125.
    RelaxedFloat midHiCross{0.75f};
    RelaxedFloat mid2MidCross{0.5f};
    RelaxedFloat loMid2Cross{0.25f};
    BandValues bandValues[quadspan::kNumBands];
    RelaxedFloat link{1.0f};
    RelaxedFloat masterL{0.5f};
    RelaxedFloat masterR{0.5f};
    // The low-cut and high-cut corners default to the two ends of the normalized range, 0 and 1.
    RelaxedFloat loCutFc{0.0f};
    RelaxedFloat hiCutFc{1.0f};
    // Switches and slopes default to 0, a value getSwitchText and getSlopeText both write text
    // for.
    RelaxedFloat loCut{0.0f};
    RelaxedFloat hiCut{0.0f};
    RelaxedFloat loCutSlope{0.0f};
    RelaxedFloat hiCutSlope{0.0f};
    RelaxedFloat outLimit{0.0f};

    quadspan::ShaperEngine engine;
};

class ShaperEditor;

// The effect the host gets: forwards every parameter change to the editor.
class ShaperEditEffect : public EditEffect<ShaperEffect, ShaperEditor> {
public:
    using EditEffect::EditEffect;
};
