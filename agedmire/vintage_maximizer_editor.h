// Agedmire's window: the Gain and OutCelling knobs with their readouts, the
// LoCut and Deep Processing buttons and an about page.
#pragma once

#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

class VintageMaximizerEditor : public AEffGUIEditor {
public:
    // Layout rows in the order open() creates the controls.
    enum Row {
        kGainKnobRow,
        kCeilingKnobRow,
        kLoCutButtonRow,
        kDeepButtonRow,
        kCeilingReadoutRow,
        kGainReadoutRow,
        kSplashRow,
        kRowCount
    };
    static constexpr int32_t kSplashTag = 4;

    explicit VintageMaximizerEditor(AudioEffect* effect);
    ~VintageMaximizerEditor() override;

    // False when the background could not be loaded: the editor is unusable.
    bool hasBackground() const { return background != nullptr; }

    bool open(void* parentWindow) override;
    void setParameter(int32_t index, float value) override;
    void valueChanged(kit::Control* control) override;

private:
    kit::Bitmap* background;
};
