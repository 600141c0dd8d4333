// The room reverb's window: seven sliders, the Density and Reverb Type
// switches, two readouts that show the parameter last changed, and an
// information picture.
#pragma once

#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

namespace chambrel {

// Bitmap resources by id.
enum ReverbBitmap : int32_t {
    kBackgroundBitmap = 10001,
    kSplashBitmap = 10002,
    kReadoutBitmap = 10003,
    kHandleBitmap = 10004,
    kPreDelayTrack = 10005,
    kTimeTrack = 10006,
    kWidthTrack = 10007,
    kHiDampTrack = 10008,
    kToneTrack = 10009,
    kWetTrack = 10010,
    kDryTrack = 10011,
    kTypeSwitchBitmap = 10012,
    kDensitySwitchBitmap = 10013,
};

constexpr int32_t kSplashTag = 9;

// Rows of the layout in creation order.
enum ReverbRow {
    kPreDelayRow,
    kTimeRow,
    kWidthRow,
    kHiDampRow,
    kToneRow,
    kWetRow,
    kDryRow,
    kUpperReadoutRow,
    kLowerReadoutRow,
    kDensityRow,
    kTypeRow,
    kSplashRow,
    kRowCount
};

// What both readouts show until a parameter changes.
void idleText(float value, char* text);

}  // namespace chambrel

class ReverbEditor : public LayoutEditor {
public:
    explicit ReverbEditor(AudioEffect* effect);

    bool open(void* parentWindow) override;
    // The parameter's control follows the effect's value; for PreDelay to Dry
    // the upper or lower readout switches to that parameter's text.
    void setParameter(int32_t index, float value) override;

private:
    // A switch shows the state the reverb runs in, which is not always the
    // frame nearest to the host's value (Density 0.8 runs four stages).
    void showSwitchState(int32_t parameter);
};
