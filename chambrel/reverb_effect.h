// The room reverb as the host sees it: nine parameters, ten programs sharing
// one name, and the reverberator it drives.
#pragma once

#include <cstdint>
#include <vector>

#include "audioeffect.h"
#include "editeffect.h"
#include "program.h"
#include "relaxed.h"
#include "reverb_engine.h"

constexpr int32_t kReverbPrograms = 10;
constexpr int32_t kReverbParams = 9;

enum ReverbParam : int32_t {
    kDensity,
    kReverbType,
    kPreDelay,
    kTime,
    kWidth,
    kHiDamp,
    kTone,
    kWet,
    kDry,
};

using ReverbProgram = EffectProgram<kReverbParams>;

// The states the two switches select, counted as the switch positions 0..2.
// Density: 3, 4 or 5 all-pass stages, 2 only at exactly 1.
int32_t densityStep(float value);
ReverbType reverbTypeOf(float value);

class ReverbEffect : public AudioEffectX {
public:
    explicit ReverbEffect(audioMasterCallback audioMaster);
    ~ReverbEffect() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    // The number a parameter's text is made from: its value, but for Wet the
    // gain read back (gain x 0.33333334), so 0.29 reads 29 as it always has.
    float shownValue(int32_t index);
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

    // Clears all delay memory and filter states.
    virtual void mute();
    virtual void setType(float value);
    virtual float getType();
    virtual void getTypeText(float value, char* text);
    virtual void setPreDelay(float value);
    virtual float getPreDelay();
    virtual void setTime(float value);
    virtual float getTime();
    virtual void setHiDamp(float value);
    virtual float getHiDamp();
    virtual void setWet(float value);
    virtual float getWet();
    virtual void setDry(float value);
    virtual float getDry();
    virtual void setWidth(float value);
    virtual float getWidth();
    virtual void setDensity(float value);
    virtual float getDensity();
    virtual void setTone(float value);
    virtual float getTone();

protected:
    // Re-derives the width mix and hands room size and damping to the combs.
    void update();

private:
    std::vector<ReverbProgram> programs;
    char programName[32];

    RelaxedFloat density{1.0f};
    RelaxedFloat type{0.0f};
    RelaxedFloat preDelay{0.5f};
    RelaxedFloat time{0.7f};
    RelaxedFloat width{1.0f};
    RelaxedFloat hiDamp{0.5f};
    RelaxedFloat tone{0.75f};
    // Kept as set: the wet gain read back is not always the value set, and a
    // host that saves and restores it would drift.
    RelaxedFloat wet{0.5f};
    RelaxedFloat roomSize{0.7f};
    RelaxedFloat damp{0.2f};

    ReverbEngine engine;
};

class ReverbEditor;

// The class the host gets: the effect plus its editor, which follows every
// parameter change.
class ReverbEditEffect : public EditEffect<ReverbEffect, ReverbEditor> {
public:
    using EditEffect::EditEffect;
};
