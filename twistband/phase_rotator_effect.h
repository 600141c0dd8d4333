// The band phase rotator as the host sees it: eight parameters, three
// programs, no editor.
#pragma once

#include <cstdint>
#include <vector>

#include "audioeffect.h"
#include "band_splitter.h"
#include "program.h"
#include "relaxed.h"

// Effect whose eight host parameters are normalized floats held in the fields below; the setters
// and getters are virtual, so a subclass can override how a value is applied or read.
class PhaseRotatorEffect : public AudioEffectX {
public:
    // Program numbers from the host are checked against this count.
    static constexpr int32_t kNumPrograms = 3;
    // Must match the rows of kParameters and kDefaults and the declaration's list.
    static constexpr int32_t kNumParams = 8;
    using Program = EffectProgram<kNumParams>;

    explicit PhaseRotatorEffect(audioMasterCallback audioMaster);

    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;

    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    virtual void setFreq(float value);
    virtual float getFreq();
    virtual void setBandWidth(float value);
    virtual float getBandWidth();
    virtual void setPhase(float value);
    virtual float getPhase();
    virtual void setDryPhase(float value);
    virtual float getDryPhase();
    virtual void setWetPhase(float value);
    virtual float getWetPhase();
    virtual void bandWidthText(char* text);

private:
    struct Parameter;
    static const Parameter kParameters[kNumParams];
    static const Parameter* parameter(int32_t index);

    RotatorMix currentMix() const;
    // Audio thread: the band for the latest Freq, Band Width and rate, designed
    // anew at the start of a block when one of them has changed.
    const BandSplitter::Coefficients& currentBand();
    void resetBands();

    // One row of kNumParams normalized values per program; setParameter updates the row of
    // curProgram.
    std::vector<Program> programs;
    // Per-channel filter state, reset on suspend and resume and retuned when the band changes.
    BandSplitter left, right;
    // Starts at 44100 until the host calls setSampleRate. The Freq display reads the base class
    // rate, not this field.
    RelaxedFloat bandRate{44100.0f};
    BandSplitter::Coefficients band{};                  // audio thread only
    BandSettings bandDesignedFor{0.0f, -1.0f, -1.0f};  // no settings yet
    // Written by host calls and read on the audio thread through currentMix and currentBand. Each
    // holds a normalized value, or a raw 0 or 1 for the three flags.
    RelaxedFloat masterGain;
    RelaxedFloat freq;
    RelaxedFloat bandWidth;
    RelaxedFloat phaseFlag;
    RelaxedFloat dryGain;
    RelaxedFloat dryPhaseFlag;
    RelaxedFloat wetGain;
    RelaxedFloat wetPhaseFlag;
};
