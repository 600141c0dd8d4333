// The room reverb's editor through the built plug-in: its window on a virtual
// X server compared with the artwork and with the readout texts it is meant
// to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "editor_window.h"
#include "plugin_host.h"

using testeditor::EditorWindow;
using testeditor::Image;

namespace {

enum { kDensity, kType, kPreDelay, kTime, kWidth, kHiDamp, kTone, kWet, kDry };

const kit::Rect kUpper{133, 15, 273, 25};
const kit::Rect kLower{133, 167, 273, 177};
// Slider tops by parameter 2..8; the handle's left edge runs from 123 to 262.
constexpr int kSliderTop[] = {0, 0, 34, 58, 82, 106, 130, 186, 210};
constexpr int kHandleFirst = 123;
constexpr int kHandleRange = 262 - 123;

testeditor::ReadoutLook readout(const kit::Rect& r)
{
    testeditor::ReadoutLook look;
    look.rect = r;
    look.background = testeditor::artwork("chambrel", 10003);
    look.style.font = 5;
    look.style.face = kit::kNormalFace;
    look.style.colour = {0, 0, 0};
    return look;
}

// The text a readout gives a parameter: its value times 100, truncated.
std::string readoutText(const char* format, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(static_cast<double>(value) * 100.0));
    return text;
}

class ChambrelEditor : public testeditor::EditorTest {
protected:
    ChambrelEditor() : EditorTest("chambrel") {}

    bool handleAt(const Image& shot, int parameter, float value)
    {
        const int x = kHandleFirst + static_cast<int>(value * kHandleRange + 1e-4f);
        return testeditor::showsAt(shot, handle, x, kSliderTop[parameter]);
    }

    Image handle = testeditor::artwork("chambrel", 10004);
    Image typeStrip = testeditor::artwork("chambrel", 10012);
    Image densityStrip = testeditor::artwork("chambrel", 10013);
};

}  // namespace

TEST(ChambrelEditorSize, RectangleIsTheBackgroundsSizeBeforeOpen)
{
    testhost::Plugin p("chambrel");
    testeditor::expectEditorRect(p, 313, 241);
}

TEST_F(ChambrelEditor, ReadoutsStartBlankAndFollowTheLastMovedSlider)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    Image shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), ":-V"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), ":-V"));
    for (int i = kPreDelay; i <= kDry; ++i)
        EXPECT_TRUE(handleAt(shot, i, plugin.getParameter(i))) << i;

    // A click on the Time slider puts the handle's middle under the pointer.
    window.click(123 + 10 + 50, 63);
    ASSERT_EQ(1u, plugin.automateCalls.size());
    EXPECT_EQ(kTime, plugin.automateCalls[0].index);
    EXPECT_NEAR(50.0f / kHandleRange, plugin.getParameter(kTime), 1e-6);
    shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), readoutText("Time: %d %%", plugin.getParameter(kTime))));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), ":-V"));
    EXPECT_TRUE(handleAt(shot, kTime, plugin.getParameter(kTime)));

    // The lower readout follows Wet and Dry only; the upper one stays on Time.
    window.click(123 + 10 + 100, 191);
    shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), readoutText("Time: %d %%", plugin.getParameter(kTime))));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), readoutText("Wet: %d %%", plugin.getParameter(kWet))));

    // Each slider switches the upper readout to its own text.
    const struct {
        int parameter;
        const char* format;
    } uppers[] = {{kPreDelay, "Pre: %d ms"}, {kWidth, "Width: %d %%"}, {kHiDamp, "HiDamp: %d %%"}, {kTone, "Tone: %d %%"}};
    for (const auto& u : uppers) {
        window.click(123 + 10 + 20, kSliderTop[u.parameter] + 5);
        EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(kUpper),
                                             readoutText(u.format, plugin.getParameter(u.parameter))))
            << u.parameter;
    }
    window.click(123 + 10 + 70, kSliderTop[kDry] + 5);
    EXPECT_TRUE(
        testeditor::readoutShows(window.grab(), readout(kLower), readoutText("Dry: %d %%", plugin.getParameter(kDry))));
}

TEST_F(ChambrelEditor, ProgramChangeLeavesToneAndDryInTheReadouts)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    plugin.setParameter(kTime, 0.7f);
    EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(kUpper), "Time: 69 %"));
    plugin.setProgram(3);
    Image shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), "Tone: 75 %"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), "Dry: 0 %"));

    // Another program's values come along with it.
    plugin.setParameter(kTone, 0.333f);
    plugin.setParameter(kDry, 0.5f);
    plugin.setProgram(0);
    plugin.setProgram(3);
    shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), "Tone: 33 %"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), "Dry: 50 %"));
    EXPECT_TRUE(handleAt(shot, kTone, 0.333f));
    EXPECT_TRUE(handleAt(shot, kDry, 0.5f));
    EXPECT_TRUE(plugin.automateCalls.empty());

    // A fresh open starts blank again.
    ASSERT_TRUE(window.reopen());
    shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kUpper), ":-V"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), ":-V"));
    EXPECT_TRUE(handleAt(shot, kTone, 0.333f));
}

TEST_F(ChambrelEditor, WetSliderAndReadoutTakeTheEffectsValue)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // Wet reads back exactly as set, but its texts come from the gain read
    // back: 0.29 gives just above 0.29 there, so the readout says 29, as the
    // host text does, where the value itself would say 28.
    const float sent = 0.29f;
    plugin.setParameter(kWet, sent);
    ASSERT_EQ(sent, plugin.getParameter(kWet));
    EXPECT_EQ("     29", plugin.paramDisplay(kWet));
    const Image shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLower), "Wet: 29 %"));
    EXPECT_TRUE(handleAt(shot, kWet, sent));
}

TEST_F(ChambrelEditor, SwitchFramesShowTheStateTheReverbRuns)
{
    // The frame is the one of the state the host text names: Density counts
    // trunc(2 x value) + 3 stages, Reverb Type switches at 1/3 and 2/3.
    const struct {
        float value;
        int densityFrame;
        const char* densityText;
        int typeFrame;
        const char* typeText;
    } cases[] = {
        {0.0f, 0, "1", 0, "Type A"},  {0.3f, 0, "1", 0, "Type A"},  {0.34f, 0, "1", 1, "Type B"},
        {0.49f, 0, "1", 1, "Type B"}, {0.5f, 1, "2", 1, "Type B"},  {0.74f, 1, "2", 2, "Type C"},
        {0.8f, 1, "2", 2, "Type C"},  {0.99f, 1, "2", 2, "Type C"}, {1.0f, 2, "3", 2, "Type C"},
    };
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        plugin.setParameter(kDensity, c.value);
        plugin.setParameter(kType, c.value);
        ASSERT_EQ(c.densityText, plugin.paramDisplay(kDensity));
        ASSERT_EQ(c.typeText, plugin.paramDisplay(kType));
        const Image shot = window.grab();
        EXPECT_TRUE(testeditor::showsFrameAt(shot, densityStrip, 36, c.densityFrame, 31, 89));
        EXPECT_TRUE(testeditor::showsFrameAt(shot, typeStrip, 11, c.typeFrame, 23, 34));
    }

    // A window opened on such values shows the same.
    plugin.setParameter(kDensity, 0.8f);
    plugin.setParameter(kType, 0.3f);
    ASSERT_TRUE(window.reopen());
    const Image shot = window.grab();
    EXPECT_TRUE(testeditor::showsFrameAt(shot, densityStrip, 36, 1, 31, 89));
    EXPECT_TRUE(testeditor::showsFrameAt(shot, typeStrip, 11, 0, 23, 34));
}

TEST_F(ChambrelEditor, SwitchClicksChooseByZone)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // Density: three zones of 12 pixels from the top; Reverb Type: three of 20 from the left.
    const struct {
        int parameter;
        int x;
        int y;
        float value;
    } clicks[] = {
        {kDensity, 50, 89 + 30, 1.0f}, {kDensity, 50, 89 + 2, 0.0f},  {kDensity, 50, 89 + 18, 0.5f},
        {kType, 23 + 45, 40, 1.0f},    {kType, 23 + 25, 40, 0.5f},    {kType, 23 + 5, 40, 0.0f},
    };
    for (const auto& c : clicks) {
        plugin.automateCalls.clear();
        window.click(c.x, c.y);
        ASSERT_FALSE(plugin.automateCalls.empty()) << c.x << ", " << c.y;
        EXPECT_EQ(c.parameter, plugin.automateCalls.back().index);
        EXPECT_FLOAT_EQ(c.value, plugin.automateCalls.back().value);
        EXPECT_FLOAT_EQ(c.value, plugin.getParameter(c.parameter));
    }
    EXPECT_EQ("2", plugin.paramDisplay(kDensity));
    EXPECT_EQ("Type A", plugin.paramDisplay(kType));
}

TEST_F(ChambrelEditor, InformationAreaShowsThePictureAndChangesNothing)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image before = window.grab();
    const Image picture = testeditor::artwork("chambrel", 10002);
    ASSERT_EQ(313, picture.width);
    ASSERT_EQ(241, picture.height);
    window.click(50, 195);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), picture, 0, 0));
    window.click(50, 195);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), before, 0, 0));
    EXPECT_TRUE(plugin.automateCalls.empty());
}
