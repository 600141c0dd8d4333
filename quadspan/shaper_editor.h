// The four-band stereo shaper's window: the band diagram with the crossover
// sliders, four band columns, the cut rows, the switches, the master gains
// and an about page.
#pragma once

#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

namespace quadspan {

// Bitmap resources by id.
enum ShaperBitmap : int32_t {
    kBackgroundBitmap = 10001,
    kSplashBitmap = 10002,
    kMasterHandle = 10003,
    kMasterTrack = 10004,
    kCrossoverHandle = 10005,
    kCrossoverTrack = 10006,
    kCutHandle = 10007,
    kCutTrack = 10008,
    kBandHandle = 10009,
    kBandTrack = 10010,
    kLinkButton = 10011,
    kEQButton = 10012,
    kResetButton = 10013,
    kHiCutButton = 10014,
    kLoCutButton = 10015,
    kSlopeSwitch = 10016,
    kOutLimitButton = 10017,
    kReadoutField = 10018,
};

constexpr int32_t kSplashTag = 45;

// Rows of the layout in creation order.
enum ShaperRow {
    kMasterLRow,
    kMasterRRow,
    kMidHiRow,
    kMid2MidRow,
    kLoMid2Row,
    kFirstBandSliderRow,  // Hi Pan, Hi Width, Hi Gain, then Mid, Mid2 and Lo
    kEQRow = kFirstBandSliderRow + 12,
    kResetRow,
    kLinkRow,
    kHiCutRow,
    kLoCutRow,
    kOutLimitRow,
    kLoCutSlopeRow,
    kHiCutSlopeRow,
    kLoCutFcRow,
    kHiCutFcRow,
    kLoCutReadoutRow,
    kHiCutReadoutRow,
    kMasterLReadoutRow,
    kMasterRReadoutRow,
    kMidHiReadoutRow,
    kMid2MidReadoutRow,
    kLoMid2ReadoutRow,
    kHiReadoutRow,
    kMidReadoutRow,
    kMid2ReadoutRow,
    kLoReadoutRow,
    kSplashRow,
    kRowCount
};

// The readouts' texts.
void frequencyText(float hertz, char* text);
void cutoffText(float hertz, char* text);
void leftMasterText(float value, char* text);
void rightMasterText(float value, char* text);
void gainText(float value, char* text);
void panText(float value, char* text);
void widthText(float value, char* text);

}  // namespace quadspan

class ShaperEditor : public LayoutEditor {
public:
    explicit ShaperEditor(AudioEffect* effect);

    bool open(void* parentWindow) override;
    // The parameter's controls and readout follow the effect's value at the
    // next idle; a crossover brings the other two along (they may have been
    // pushed), a band parameter turns its band's readout to its own text.
    void setParameter(int32_t index, float value) override;

private:
    // Gives the parameter's readout (if it has one) its value and text.
    void showReadout(int32_t index);
};
