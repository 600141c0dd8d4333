// Edit gestures as hosts record them: every control that changes a parameter
// tells the host when the user starts and stops (audioMasterBeginEdit and
// audioMasterEndEdit around the audioMasterAutomate values), for touch and
// latch automation and for one undo step per drag. Played on every editor at
// scale 1 and 2 with the gestures of the scale tests, the mouse wheel and
// double-clicks; a gesture cut short by closing the editor still ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editor_window.h"
#include "plugin_host.h"
#include "windows/editor_gestures.h"

namespace {

using testeditor::EditorWindow;
using testhost::EditCall;

// Fails unless the calls are whole gestures on one parameter each: begin,
// one or more values, end; never nested, never left open.
void expectWholeGestures(const std::vector<EditCall>& calls)
{
    // Walks gestures in order, e.g. begin 5, value 5, value 5, end 5, begin 2, value 2, end 2
    // passes; begin 5, end 5 fails for lacking a value. An empty list passes.
    size_t i = 0;
    while (i < calls.size()) {
        // ASSERT stops at the first call out of place, since every later call would be misread.
        ASSERT_EQ(calls[i].opcode, audioMasterBeginEdit) << "call " << i << " opens no gesture";
        const int32_t index = calls[i].index;
        size_t values = 0;
        ++i;
        // Consumes the run of values; one on another parameter is reported but still consumed.
        while (i < calls.size() && calls[i].opcode == audioMasterAutomate) {
            EXPECT_EQ(calls[i].index, index) << "a value for another parameter inside a gesture, call " << i;
            ++values;
            ++i;
        }
        EXPECT_GE(values, 1u) << "a gesture without a value on " << index;
        ASSERT_LT(i, calls.size()) << "the gesture on " << index << " is left open";
        ASSERT_EQ(calls[i].opcode, audioMasterEndEdit) << "call " << i;
        EXPECT_EQ(calls[i].index, index);
        ++i;
    }
}

// How many calls have this opcode.
size_t count(const std::vector<EditCall>& calls, int32_t opcode)
{
    size_t n = 0;
    for (const EditCall& c : calls)
        n += c.opcode == opcode ? 1 : 0;
    return n;
}

class EditGestures : public ::testing::TestWithParam<gestures::Table> {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }
};

// Each scale uses a fresh plug-in, so the gestures start from the same parameter state, with the
// table's knob mode set before the editor opens.
TEST_P(EditGestures, EachClickAndDragIsOneWholeGestureAtEitherScale)
{
    const gestures::Table& table = GetParam();
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        testhost::Plugin plugin(table.plugin);
        ASSERT_TRUE(plugin.loaded());
        plugin.dispatch(effSetEditKnobMode, 0, table.knobMode);
        EditorWindow window(plugin, static_cast<float>(scale));
        ASSERT_TRUE(window.opened());
        // The pointer scale matches the announced scale, so the table's layout coordinates hit the
        // same controls at both scales.
        window.setPointerScale(scale);
        for (size_t g = 0; g < table.gestures.size(); ++g) {
            SCOPED_TRACE("gesture " + std::to_string(g + 1));
            const gestures::Gesture& gesture = table.gestures[g];
            // Cleared before each gesture so it is checked on its own and must open exactly one
            // gesture.
            plugin.editCalls.clear();
            if (gesture.drag)
                window.drag(gesture.x1, gesture.y1, gesture.x2, gesture.y2, gesture.keys);
            else
                window.click(gesture.x1, gesture.y1, gesture.keys);
            expectWholeGestures(plugin.editCalls);
            EXPECT_EQ(count(plugin.editCalls, audioMasterBeginEdit), 1u);
        }
    }
}

// Tables of one plug-in with knob mode 2 get a "_linear" suffix so the two instances of it have
// distinct names.
std::string tableName(const ::testing::TestParamInfo<gestures::Table>& info)
{
    return std::string(info.param.plugin) + (info.param.knobMode == 2 ? "_linear" : "");
}

INSTANTIATE_TEST_SUITE_P(Editors, EditGestures, ::testing::ValuesIn(gestures::tables()), tableName);

// Where each editor has a knob or slider and a switch or key, in layout pixels.
struct Places {
    const char* plugin;
    int knobX, knobY;
    int switchX, switchY;
};

const Places kPlaces[] = {
    {"sweepling", 260, 104, 300, 68}, {"quadspan", 200, 147, 578, 467}, {"loudmire", 169, 293, 60, 290},
    {"chambrel", 150, 87, 75, 40},    {"agedmire", 107, 136, 318, 20},
};

class WheelAndDoubleClick : public ::testing::TestWithParam<Places> {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }
};

// 400 ms without notches, then two idles; the test below relies on the editor ending a wheel
// gesture only after such a pause.
void letWheelRest(EditorWindow& window)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    window.idle(2);
}

TEST_P(WheelAndDoubleClick, ANotchMovesAFiftiethAndABurstIsOneGesture)
{
    const Places& at = GetParam();
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        testhost::Plugin plugin(at.plugin);
        EditorWindow window(plugin, static_cast<float>(scale));
        ASSERT_TRUE(window.opened());
        window.setPointerScale(scale);
        // Away from both ends first, so every notch moves the value.
        window.drag(at.knobX, at.knobY, at.knobX, at.knobY);
        // The first call of that drag names the parameter under the knob.
        ASSERT_FALSE(plugin.editCalls.empty());
        const int32_t index = plugin.editCalls[0].index;
        const float before = plugin.getParameter(index);
        plugin.editCalls.clear();
        window.wheel(at.knobX, at.knobY, 3);
        window.wheel(at.knobX, at.knobY, -1);
        // The four notches, three up and one down, form one burst with no end yet.
        EXPECT_EQ(count(plugin.editCalls, audioMasterEndEdit), 0u) << "the wheel is still turning";
        letWheelRest(window);
        expectWholeGestures(plugin.editCalls);
        // Each notch moves a fiftieth, 0.02: the values run +0.02, +0.04, +0.06 and back to +0.04
        // from before.
        ASSERT_EQ(plugin.editCalls.size(), 6u) << "begin, four values, end";
        EXPECT_EQ(plugin.editCalls[0].index, index);
        EXPECT_NEAR(plugin.editCalls[1].value - before, 0.02f, 1e-6f);
        EXPECT_NEAR(plugin.editCalls[2].value - before, 0.04f, 1e-6f);
        EXPECT_NEAR(plugin.editCalls[3].value - before, 0.06f, 1e-6f);
        EXPECT_NEAR(plugin.editCalls[4].value - before, 0.04f, 1e-6f);

        // Shift turns ten times finer.
        const float then = plugin.getParameter(index);
        plugin.editCalls.clear();
        window.wheel(at.knobX, at.knobY, -1, testeditor::kShiftKey);
        letWheelRest(window);
        expectWholeGestures(plugin.editCalls);
        ASSERT_EQ(plugin.editCalls.size(), 3u);
        // One notch down with Shift moves a tenth of a fiftieth, -0.002, from the value the burst
        // left.
        EXPECT_NEAR(plugin.editCalls[1].value - then, -0.002f, 1e-6f);
    }
}

TEST_P(WheelAndDoubleClick, ASwitchStepsOnePositionPerNotch)
{
    const Places& at = GetParam();
    testhost::Plugin plugin(at.plugin);
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    plugin.editCalls.clear();
    // One notch away from where it is (down where up is the end) and back.
    window.wheel(at.switchX, at.switchY, 1);
    letWheelRest(window);
    const int back = plugin.editCalls.empty() ? 1 : -1;
    if (plugin.editCalls.empty()) {
        window.wheel(at.switchX, at.switchY, -1);
        letWheelRest(window);
    }
    // Begin, one value and end: one notch steps one position.
    ASSERT_EQ(plugin.editCalls.size(), 3u) << "one notch, one position";
    const int32_t index = plugin.editCalls[0].index;
    // A fresh instance gives the default, which the stepped switch must differ from and then
    // return to.
    testhost::Plugin fresh(at.plugin);
    EXPECT_NE(plugin.getParameter(index), fresh.getParameter(index));
    window.wheel(at.switchX, at.switchY, back);
    letWheelRest(window);
    // editCalls was not cleared, so both notch gestures are checked together.
    expectWholeGestures(plugin.editCalls);
    EXPECT_EQ(plugin.getParameter(index), fresh.getParameter(index)) << "back where it started";
}

TEST_P(WheelAndDoubleClick, DoubleClickSetsTheDefaultAsControlClickDoes)
{
    const Places& at = GetParam();
    // Each run uses a fresh plug-in, so both start at the same value; the drag moves the knob off
    // its default first. The result is the last value before the end call, or -1 when nothing was
    // recorded, which fails the check below since VST parameters lie in 0 to 1.
    const auto valueAfter = [&](bool doubleClick) {
        testhost::Plugin plugin(at.plugin);
        EditorWindow window(plugin);
        window.drag(at.knobX, at.knobY, at.knobX + 30, at.knobY - 30);
        letWheelRest(window);  // apart from the drag's press
        plugin.editCalls.clear();
        if (doubleClick)
            window.doubleClick(at.knobX, at.knobY);
        else
            window.click(at.knobX, at.knobY, testeditor::kControlKey);
        expectWholeGestures(plugin.editCalls);
        return plugin.editCalls.empty() ? -1.0f : plugin.editCalls[plugin.editCalls.size() - 2].value;
    };
    const float byControl = valueAfter(false);
    ASSERT_GE(byControl, 0.0f) << "Control-click moved nothing";
    EXPECT_EQ(valueAfter(true), byControl);
}

TEST_P(WheelAndDoubleClick, ClosingTheEditorDuringADragEndsTheGesture)
{
    const Places& at = GetParam();
    testhost::Plugin plugin(at.plugin);
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    plugin.editCalls.clear();
    // The button stays down, so the editor still has the gesture open when it is closed.
    window.pressAndMove(at.knobX, at.knobY, at.knobX + 40, at.knobY - 40);
    ASSERT_GE(count(plugin.editCalls, audioMasterBeginEdit), 1u);
    window.close();
    // The end must have come from effEditClose, since close() only releases the button after it.
    expectWholeGestures(plugin.editCalls);
}

// Each instance is named after its plug-in.
INSTANTIATE_TEST_SUITE_P(Editors, WheelAndDoubleClick, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Places>& info) { return info.param.plugin; });

}  // namespace
