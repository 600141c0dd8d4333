// Agedmire: the vintage maximizer as the host sees it.
#pragma once

#include "audioeffect.h"
#include "editeffect.h"
#include "program.h"
#include "relaxed.h"
#include "vintage_maximizer_engine.h"

// Holds what the host talks to: the program of normalized values, the value each setter last
// received, and the engine those values drive.
class VintageMaximizerEffect : public AudioEffectX {
public:
    // This order is also the host's parameter index and must match the kParameters table and the
    // editor's indices.
    enum Parameter : int32_t { kOutCelling, kGain, kLoCut, kDeepProcessing, kNumParams };

    explicit VintageMaximizerEffect(audioMasterCallback audioMaster);

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;

    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override { return 1000; }
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

    void setSampleRate(float rate) override;
    // Both suspend and resume clear the engine's delay line, filters, detectors and smoother, and
    // restart its fade.
    void suspend() override { engine.reset(); }
    void resume() override { engine.reset(); }

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    // Fills the program with the default values and name.
    virtual void setDefaults();
    // Setters take the normalized value and update what depends on it.
    virtual void setOutCelling(float value);
    virtual float getOutCelling() const { return outCelling; }
    virtual void setGain(float value);
    virtual float getGain() const { return gain; }
    virtual void setLoCut(float value);
    virtual float getLoCut() const { return loCut; }
    virtual void setDeepProcessing(float value);
    virtual float getDeepProcessing() const { return deepProcessing; }

private:
    static bool isParameter(int32_t index) { return index >= 0 && index < kNumParams; }

    // The single program's normalized values, written by setParameter and read back by setProgram
    // to reapply them.
    EffectProgram<kNumParams> program;
    // The setters' last values, returned by the getters and therefore by getParameter.
    RelaxedFloat outCelling{0.0f};
    RelaxedFloat gain{0.0f};
    RelaxedFloat loCut{0.0f};
    RelaxedFloat deepProcessing{0.0f};
    maximizer::VintageMaximizerEngine engine;
};

class VintageMaximizerEditor;

// The class the host gets: creates the editor and forwards every parameter
// change to it.
class VintageMaximizerEditEffect : public EditEffect<VintageMaximizerEffect, VintageMaximizerEditor> {
public:
    using EditEffect::EditEffect;

    // Overridden again so the wrapper reports the same name as the effect.
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
};
