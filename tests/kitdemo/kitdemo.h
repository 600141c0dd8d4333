// A small plug-in whose editor shows each kind of control; it proves the kit
// through a real entry point and window. Not one of the deliverables.
#pragma once

#include "audioeffect.h"
#include "editeffect.h"
#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

namespace demo {

enum Parameter { kGain, kBypass, kMode, kLevel, kNumParams };
constexpr int32_t kMeterChannel = 4;
constexpr int32_t kSplashTag = 10;

// Rows of the demonstration layout, in creation order.
enum Row { kKnobRow, kToggleRow, kSwitchRow, kSliderRow, kReadoutRow, kMeterRow, kSplashRow, kRowCount };
extern const kit::LayoutRow kLayout[kRowCount];

class DemoEffect : public AudioEffectX {
public:
    explicit DemoEffect(audioMasterCallback audioMaster);

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    bool getEffectName(char* name) override;

private:
    RelaxedFloat values[kNumParams + 1];
};

class DemoEditor : public LayoutEditor {
public:
    explicit DemoEditor(AudioEffect* effect);
};

class DemoEditEffect : public EditEffect<DemoEffect, DemoEditor> {
public:
    using EditEffect::EditEffect;
};

}  // namespace demo
