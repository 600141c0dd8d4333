// The modulated filter's editor through the built plug-in: its window on a
// virtual X server compared with the artwork and with the texts the editor
// is meant to show.
#include <gtest/gtest.h>

#include <string>

#include "editor_window.h"
#include "plugin_host.h"

using testeditor::EditorWindow;
using testeditor::Image;

namespace {

// The handle's leftmost position on every track. kHandleRange, 438 - 245 = 193 pixels, is how far
// the handle moves from value 0 to value 1.
constexpr int kSliderLeft = 245;
constexpr int kHandleRange = 438 - 245;

// Readouts stack 24 pixels apart. Parameter 0 spans 145..205 across and 71..85 down; parameter 2
// starts at 71 + 48 = 119.
kit::Rect readoutRect(int parameter) { return {145, 71 + 24 * parameter, 205, 85 + 24 * parameter}; }

// A readout's look on screen: background and frame in one dark colour, and bold text in font 4 in
// a lighter colour.
testeditor::ReadoutLook readout(int parameter)
{
    testeditor::ReadoutLook look;
    look.rect = readoutRect(parameter);
    look.back = {15, 46, 62};
    look.frame = {15, 46, 62};
    look.style.font = 4;
    look.style.face = kit::kBoldFace;
    look.style.colour = {170, 211, 234};
    return look;
}

// The handle's top left corner for a value: the track's first handle place
// plus the handle offset (1, 1).
int handleX(float value) { return kSliderLeft + static_cast<int>(value * kHandleRange + 1e-4f) + 1; }
// Tracks sit 36 pixels apart from y 60, plus the handle offset: parameter 0 is at 61, parameter 6
// at 60 + 216 + 1 = 277. In handleX, value 0.5 gives 245 + 96 + 1 = 342 (96.5 is truncated), and
// the 1e-4 lifts a product that lands just under a whole number.
int handleY(int parameter) { return 60 + 36 * parameter + 1; }

class SweeplingEditor : public testeditor::EditorTest {
protected:
    // Each test gets a plug-in loaded as sweepling through the fixture.
    SweeplingEditor() : EditorTest("sweepling") {}

    bool handleAt(const Image& window, int parameter, float value)
    {
        // Looks for the handle artwork in the shot at the place the value should put it.
        return testeditor::showsAt(window, handle, handleX(value), handleY(parameter));
    }

    // Artwork 2 is the handle image; artwork 1 is the background the tests compare against.
    Image handle = testeditor::artwork("sweepling", 2);
};

}  // namespace

TEST(SweeplingEditorSize, RectangleIsTheBackgroundsSizeBeforeOpen)
{
    // The rectangle is asked for before any window opens, and it must match the background
    // artwork's size.
    testhost::Plugin p("sweepling");
    testeditor::expectEditorRect(p, 500, 344);
    const Image background = testeditor::artwork("sweepling", 1);
    EXPECT_EQ(500, background.width);
    EXPECT_EQ(344, background.height);
}

TEST_F(SweeplingEditor, DefaultsShowTheEditorsOwnTexts)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image shot = window.grab();
    // One text per parameter, in order. The Type readout frames its name with "=" signs and spells
    // it differently from the "QEL LPF" display text the plug-in gives the host.
    const char* const texts[] = {"= Qel LPF =", "11025 Hz", "50 %", "1 / 2", "0 %", "40 %", "90 %"};
    // The load values, so each handle sits where its default puts it.
    const float defaults[] = {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.4f, 0.9f};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(i), texts[i]));
        EXPECT_TRUE(handleAt(shot, i, defaults[i]));
    }
    // Outside the controls the background shows.
    EXPECT_TRUE(testeditor::showsAt(shot, testeditor::artwork("sweepling", 1).crop({0, 0, 140, 60}), 0, 0));
}

TEST_F(SweeplingEditor, HostValuesAtTheStepsAndEnds)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    struct Case {
        int parameter;
        float value;
        const char* text;
    };
    // These values sit at step edges. Type 0.49 and 0.5 lie either side of a step. Cutoff 0.25
    // gives 0.25² · 44100 = 2756.25, shown as 2756 Hz. Q 0.125 gives 12.5, rounded to 13 %. LFO
    // Amount 0.004 and 0.006 show 0 % and 1 %. LFO Rate 0.3 picks step int(0.3 · 7) = 2, "1 / 4".
    const Case cases[] = {
        {0, 1.0f, "= IIR HPF ="}, {0, 0.99f, "= IIR LPF ="}, {0, 0.5f, "= IIR LPF ="}, {0, 0.49f, "= Qel LPF ="},
        {1, 1.0f, "44100 Hz"},    {1, 0.0f, "0 Hz"},         {1, 0.25f, "2756 Hz"},    {2, 0.125f, "13 %"},
        {3, 0.0f, "1 / 16"},      {3, 1.0f, "4 / 1"},        {3, 0.99f, "3 / 1"},      {3, 0.3f, "1 / 4"},
        {4, 1.0f, "100 %"},       {5, 0.004f, "0 %"},        {5, 0.006f, "1 %"},       {6, 0.9f, "90 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parameter) + " = " + std::to_string(c.value));
        // A change from the host must reach the open window without reopening it.
        plugin.setParameter(c.parameter, c.value);
        const Image shot = window.grab();
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(c.parameter), c.text));
        EXPECT_TRUE(handleAt(shot, c.parameter, c.value));
    }
    // Changes from the host are never echoed back as automation.
    EXPECT_TRUE(plugin.automateCalls.empty());
}

TEST_F(SweeplingEditor, DraggingTheTypeSliderToItsEndSelectsTheHighPass)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // Dragging along the first track's row to the window edge, past the track's end, pins the
    // value at 1.
    window.drag(300, 68, 499, 68);
    ASSERT_FALSE(plugin.automateCalls.empty());
    // The editor reports the drag to the host as automation of parameter 0.
    EXPECT_EQ(0, plugin.automateCalls.back().index);
    EXPECT_FLOAT_EQ(1.0f, plugin.automateCalls.back().value);
    EXPECT_FLOAT_EQ(1.0f, plugin.getParameter(0));
    EXPECT_EQ("IIR HPF", plugin.paramDisplay(0));
    const Image shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(0), "= IIR HPF ="));
    EXPECT_TRUE(handleAt(shot, 0, 1.0f));

    // The handle's middle under the pointer: a value just short of the end.
    window.click(440, 68);
    // The handle's middle is 3 pixels in and the handle offset is 1, so the value is (440 - 4 -
    // 245) / 193 = 191/193, about 0.9896. Its Type step is int(1.979) = 1, the IIR LPF.
    const float v = plugin.getParameter(0);
    EXPECT_NEAR((440 - 3 - 1 - kSliderLeft) / static_cast<float>(kHandleRange), v, 1e-6);
    EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(0), "= IIR LPF ="));
}

TEST_F(SweeplingEditor, ClosedEditorShowsHostChangesAtTheNextOpen)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // The editor is closed through the dispatcher while the test's window object stays in scope,
    // so reopen can bring it back.
    plugin.dispatch(effEditClose);
    // These changes arrive while no editor is open, and reopening must show them rather than the
    // old look.
    plugin.setParameter(1, 1.0f);
    plugin.setParameter(6, 0.333f);
    ASSERT_TRUE(window.reopen());
    const Image shot = window.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(1), "44100 Hz"));
    // 0.333 shows as 33 %.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(6), "33 %"));
    EXPECT_TRUE(handleAt(shot, 1, 1.0f));
    EXPECT_TRUE(handleAt(shot, 6, 0.333f));
}

TEST_F(SweeplingEditor, InfoButtonShowsTheAboutPageAndChangesNothing)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image before = window.grab();
    const Image about = testeditor::artwork("sweepling", 4);
    ASSERT_EQ(481, about.width);
    ASSERT_EQ(323, about.height);
    // Clicking the info button brings up artwork 4 at (10, 10). The next click, here at (200,
    // 200), takes it away, and the window must then match the earlier shot exactly.
    window.click(130, 291);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), about, 10, 10));
    window.click(200, 200);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), before, 0, 0));
    EXPECT_TRUE(plugin.automateCalls.empty());
    // Neither click changed a parameter.
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(0));
}
