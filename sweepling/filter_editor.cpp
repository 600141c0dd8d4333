/*
 * Describes the filter's editor window as a fixed table of rows. There is one slider and one text
 * readout for each parameter 0..6, each placed by stepping down from a top edge by parameter
 * index, plus a splash area. It also supplies the readout texts for normalized values. The table
 * is built once during static initialization and handed to LayoutEditor together with the
 * parameter range.
 */
#include "filter_editor.h"

#include <cstdio>

namespace sweepling {

namespace {

constexpr int kSliderLeft = 245;
constexpr int kSliderTop = 60;
constexpr int kTrackWidth = 200;
constexpr int kTrackHeight = 16;
constexpr int kHandleWidth = 6;
// Sliders step down 36 pixels per parameter; for example, parameter 6's track starts at 60 + 6 ×
// 36 = 276.
constexpr int kSliderPitch = kTrackHeight + 20;
// The handle sits one pixel inside the track's rim at both ends.
constexpr int kHandleLast = kSliderLeft + kTrackWidth - kHandleWidth - 1;

constexpr int kReadoutLeft = 145;
constexpr int kReadoutTop = 71;
constexpr int kReadoutWidth = 60;
constexpr int kReadoutHeight = 14;
constexpr int kReadoutPitch = 24;

constexpr kit::Colour kReadoutBack{15, 46, 62};
constexpr kit::Colour kReadoutText{170, 211, 234};

// Indexed by parameter number, so the order must match the parameters; readoutOf looks up its text
// routine by the same index.
constexpr kit::ValueToText kTextOf[kEditorParams] = {
    typeText, cutoffText, percentText, rateText, percentText, percentText, percentText,
};

kit::LayoutRow sliderOf(int32_t parameter)
{
    const int top = kSliderTop + parameter * kSliderPitch;
    return kit::sliderRow({kSliderLeft, top, kSliderLeft + kTrackWidth, top + kTrackHeight}, kTrackBitmap,
                          kHandleBitmap, parameter, kSliderLeft, kHandleLast, kit::SliderDirection::fromLeft)
        .handleOffset({1, 1})
        .atIdle();
}

kit::LayoutRow readoutOf(int32_t parameter)
{
    const int top = kReadoutTop + parameter * kReadoutPitch;
    return kit::readoutRow({kReadoutLeft, top, kReadoutLeft + kReadoutWidth, top + kReadoutHeight}, 0, parameter,
                           kTextOf[parameter])
        .font(4)
        .face(kit::kBoldFace)
        .fontColour(kReadoutText)
        .colours(kReadoutBack, kReadoutBack)
        .atIdle();
}

const kit::LayoutRow kLayout[kRowCount] = {
    sliderOf(0),  sliderOf(1),  sliderOf(2),  sliderOf(3),  sliderOf(4),  sliderOf(5),  sliderOf(6),
    readoutOf(0), readoutOf(1), readoutOf(2), readoutOf(3), readoutOf(4), readoutOf(5), readoutOf(6),
    kit::splashRow({114, 285, 147, 297}, kSplashBitmap, kSplashTag, {10, 10, 491, 333}),
};

}  // namespace

void typeText(float value, char* text)
{
    static const char* const names[] = {"= Qel LPF =", "= IIR LPF =", "= IIR HPF ="};
    // value × 2 is truncated, so 0.6 gives step 1, IIR LPF. A step outside 0..2 writes nothing and
    // leaves text as it was.
    const int step = static_cast<int>(value * 2.0f);
    if (step >= 0 && step <= 2)
        std::snprintf(text, kit::kReadoutTextSize, "%s", names[step]);
}

void cutoffText(float value, char* text)
{
    // Squares the value and scales it to 44100, truncating the result: 0.5 reads as 11025 Hz.
    std::snprintf(text, kit::kReadoutTextSize, "%d Hz", static_cast<int>(value * value * 44100.0f));
}

void percentText(float value, char* text)
{
    // Adding 0.5 before truncating rounds to the nearest whole percent: 0.456 becomes 45.6 + 0.5,
    // which shows as 46 %.
    std::snprintf(text, kit::kReadoutTextSize, "%d %%", static_cast<int>(value * 100.0f + 0.5f));
}

void rateText(float value, char* text)
{
    static const char* const rates[] = {"1 / 16", "1 / 8", "1 / 4", "1 / 2", "1 / 1", "2 / 1", "3 / 1", "4 / 1"};
    // Truncates value × 7, so 0.5 gives step 3, "1 / 2". Only exactly 1.0 reaches step 7, "4 / 1".
    const int step = static_cast<int>(value * 7.0f);
    if (step >= 0 && step <= 7)
        std::snprintf(text, kit::kReadoutTextSize, "%s", rates[step]);
}

}  // namespace sweepling

// The editor is handed parameters 0 through kEditorParams - 1, which is 6.
FilterEditor::FilterEditor(AudioEffect* effect)
    : LayoutEditor(effect, sweepling::kBackgroundBitmap, sweepling::kLayout, 0, sweepling::kEditorParams - 1)
{
}
