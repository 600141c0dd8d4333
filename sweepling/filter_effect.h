// The modulated filter as the host sees it: parameters, texts, identity and
// the time query, around the filter engine.
#pragma once

#include <cstdint>

#include "audioeffect.h"
#include "editeffect.h"
#include "filter_engine.h"
#include "program.h"

class FilterEffect : public AudioEffectX {
public:
    static constexpr int32_t kNumPrograms = 10;
    static constexpr int32_t kNumParams = 50;  // 0..6 in use
    static constexpr int32_t kUniqueId = ('k' << 24) | ('e' << 16) | ('0' << 8) | '1';

    explicit FilterEffect(audioMasterCallback audioMaster);

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;

    // All programs share the live values and this one name.
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;

    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t canDo(char* text) override;

    // Both start the filters again from rest; resume also starts the tempo
    // following over. The fade-in of the very first block is not repeated.
    void suspend() override;
    void resume() override;

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    // Takes the LFO depth into use after any parameter change.
    virtual void recompute();
    // replace 1 overwrites the outputs, 0 adds into them.
    virtual void processBlock(float** inputs, float** outputs, int32_t sampleFrames, int32_t replace);

protected:
    sweepling::FilterSettings settings;
    sweepling::FilterEngine engine;
    char programName[kProgramNameChars + 1];
};

class FilterEditor;

class FilterEditEffect : public EditEffect<FilterEffect, FilterEditor> {
public:
    using EditEffect::EditEffect;

    bool getEffectName(char* text) override;
    int32_t getVendorVersion() override { return 1000; }
};
