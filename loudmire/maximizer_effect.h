// Loudmire: the loudness maximizer as the host sees it.
#pragma once

#include <array>

#include "audioeffect.h"
#include "editeffect.h"
#include "maximizer_engine.h"
#include "program.h"

class MaximizerEffect : public AudioEffectX, protected maximizer::MeterSink {
public:
    enum Parameter : int32_t { kOutCelling, kMode, kPeak, kMakeUp, kNumParams };
    // The meters appear to host and editor as the indices after the parameters.
    static constexpr int32_t kFirstMeter = kNumParams;
    static constexpr int32_t kLastMeter = kFirstMeter + maximizer::kNumMeters - 1;

    explicit MaximizerEffect(audioMasterCallback audioMaster);
    int32_t getNumOutputValues() const override { return maximizer::kNumMeters; }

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
    void suspend() override { resetState(); }
    void resume() override { resetState(); }

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    // Setters take the normalized value and update what depends on it.
    virtual void setOutCelling(float value);
    virtual float getOutCelling() const { return outCelling; }
    virtual void setMode(float value);
    virtual float getMode() const { return mode; }
    virtual void setPeak(float value);
    virtual float getPeak() const { return peak; }
    virtual void setMakeUp(float value);
    virtual float getMakeUp() const { return makeUp; }

protected:
    // Turns signed levels into the meter's display values and publishes
    // them through setParameter, so an editor follows.
    void updateMeter(int32_t meter, const float* levels, int32_t count) override;

private:
    void resetState();
    static bool isParameter(int32_t index) { return index >= 0 && index < kNumParams; }
    static bool isMeter(int32_t index) { return index >= kFirstMeter && index <= kLastMeter; }

    EffectProgram<kNumParams> program;
    RelaxedFloat outCelling{0.0f};
    RelaxedFloat mode{0.0f};
    RelaxedFloat peak{0.0f};
    RelaxedFloat makeUp{0.0f};
    std::array<RelaxedFloat, maximizer::kNumMeters> meterValues{};
    std::array<maximizer::MeterBallistics, maximizer::kNumMeters> meterBallistics{};
    maximizer::MaximizerEngine engine;
};

class MaximizerEditor;

// The class the host gets: creates the editor and forwards every parameter
// and meter change to it.
class MaximizerEditEffect : public EditEffect<MaximizerEffect, MaximizerEditor> {
public:
    using EditEffect::EditEffect;
};
