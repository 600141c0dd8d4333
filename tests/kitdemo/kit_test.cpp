// The editor kit on the headless surface: what each control shows for a value
// and what the mouse does to it, checked pixel by pixel against the
// demonstration bitmaps, and the demonstration editor's value flow.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_bitmaps.h"
#include "gui/aeffguieditor.h"
#include "gui/controls.h"
#include "gui/frame.h"
#include "kitdemo.h"

using namespace kit;

namespace {

// Collects one (tag, value) pair per valueChanged call, in call order, so a test can check both
// how many notifications a gesture caused and which control sent each one.
struct Recorder : ControlListener {
    std::vector<std::pair<int32_t, float>> calls;
    void valueChanged(Control* c) override { calls.push_back({c->getTag(), c->getValue()}); }
};

// Loads a demonstration bitmap and records a non-fatal failure naming the id when the load returns
// null; the handle is returned either way, so callers that must stop still check it.
SharedBitmap bitmap(int32_t id)
{
    SharedBitmap b(Bitmap::load(id));
    EXPECT_TRUE(b) << "bitmap " << id;
    return b;
}

// Builds a pointer event at a frame point; modifiers default to none.
MouseEvent at(int x, int y, int modifiers = 0) { return MouseEvent{Point{x, y}, modifiers}; }

// A press and a release at the same point with no move between them.
void click(Frame& f, int x, int y, int modifiers = 0)
{
    f.onMouseDown(at(x, y, modifiers));
    f.onMouseUp(at(x, y, modifiers));
}

// The frames of these tests show the demonstration background.
struct TestFrame : Frame {
    // Every TestFrame is 300 x 200, the background bitmap's size. The local handle goes at the end
    // of the constructor, so the pixel checks against backgroundAt rely on the frame keeping the
    // bitmap it was given.
    explicit TestFrame() : Frame(Rect(0, 0, 300, 200), nullptr)
    {
        SharedBitmap background(Bitmap::load(demo::kBackground));
        setBackground(background.get());
    }
};

class KitTest : public ::testing::Test {
protected:
    // Installs the headless window factory before each test body, so frames draw into an in-memory
    // surface that the pixel checks can read.
    void SetUp() override { setWindowFactory(makeHeadlessWindow); }

    // Hands the control to the fixture's frame and returns the same typed pointer, so a test can
    // add a control and keep a handle to it in one step. The tests never delete controls they add.
    template <typename T>
    T* add(T* control)
    {
        frame.addView(control);
        return control;
    }
    // A surface pixel packed as 0xRRGGBB, the same form demo::rgb builds.
    uint32_t pixel(int x, int y) const { return frame.getSurface().pixel(x, y); }

    TestFrame frame;
    // One listener shared by all controls in a test; entries are told apart by their tag.
    Recorder listener;
};

}  // namespace

TEST_F(KitTest, DecodesTrueColourAndPaletteBitmaps)
{
    SharedBitmap trueColour = bitmap(demo::kTruePattern);
    SharedBitmap palette = bitmap(demo::kPalettePattern);
    ASSERT_TRUE(trueColour && palette);
    ASSERT_EQ(7, trueColour->getWidth());
    ASSERT_EQ(5, trueColour->getHeight());
    ASSERT_EQ(7, palette->getWidth());
    ASSERT_EQ(5, palette->getHeight());
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int i = x + 7 * y;
            // Example: x = 6, y = 4 gives (180, 160, 10) for the 24-bit pattern and palette index
            // 34, so (102, 170, 238), for the 8-bit one.
            EXPECT_EQ(demo::rgb(30 * x, 40 * y, x + y), trueColour->pixel(x, y)) << x << "," << y;
            EXPECT_EQ(demo::rgb(3 * i, 5 * i, 7 * i), palette->pixel(x, y)) << x << "," << y;
        }
    }
    // An id with no resource gives null rather than an empty bitmap.
    EXPECT_EQ(nullptr, Bitmap::load(4242));
}

TEST_F(KitTest, BitmapReferencesReturnToZero)
{
    // The live count is global, so the test compares against the value at its start instead of
    // zero.
    const int before = Bitmap::liveCount();
    {
        Frame local(Rect(0, 0, 50, 50), nullptr);
        Bitmap* strip = Bitmap::load(demo::kKnobStrip);
        ASSERT_NE(nullptr, strip);
        EXPECT_EQ(1, strip->referenceCount());
        local.addView(new Knob(Rect(0, 0, 20, 20), nullptr, 0, 41, 20, strip));
        // The knob took a reference of its own, which is why forget below leaves exactly one.
        EXPECT_EQ(2, strip->referenceCount());
        strip->forget();  // the control holds the only reference now
        EXPECT_EQ(1, strip->referenceCount());
        EXPECT_EQ(before + 1, Bitmap::liveCount());
    }
    // Leaving the scope destroys the frame and its knob, which drops the last reference and frees
    // the bitmap.
    EXPECT_EQ(before, Bitmap::liveCount());
}

// Loads of one resource at one scale share one bitmap while anyone holds it;
// its size comes from the header and its pixels on first use.
TEST(SharedBitmaps, OneResourceIsOneBitmapDecodedWhenFirstDrawn)
{
    // Both counters are global, so the checks are relative to their values at the start.
    const int live = Bitmap::liveCount();
    const int decoded = Bitmap::decodedCount();
    {
        SharedBitmap a(Bitmap::load(demo::kTruePattern));
        SharedBitmap b(Bitmap::load(demo::kTruePattern));
        SharedBitmap doubled(Bitmap::load(demo::kTruePattern, 2));
        ASSERT_TRUE(a && b && doubled);
        EXPECT_EQ(a.get(), b.get());
        // A second scale is a separate bitmap, even for the same resource.
        EXPECT_NE(a.get(), doubled.get());
        // Two loads at scale 1 give one object holding two references.
        EXPECT_EQ(2, a->referenceCount());
        EXPECT_EQ(live + 2, Bitmap::liveCount());
        EXPECT_EQ(7, a->getWidth());
        EXPECT_EQ(5, a->getHeight());
        EXPECT_EQ(7, doubled->getWidth());
        // Width stays in layout units (7); pixelWidth is the decoded size, doubled at scale 2.
        EXPECT_EQ(14, doubled->pixelWidth());
        EXPECT_FALSE(a->isDecoded());
        EXPECT_EQ(decoded, Bitmap::decodedCount());
        // Reading a pixel through b decodes the object that a shares, so a reports decoded
        // straight after.
        EXPECT_EQ(demo::rgb(30 * 6, 40 * 4, 10), b->pixel(6, 4));
        EXPECT_TRUE(a->isDecoded());
        EXPECT_FALSE(doubled->isDecoded());
        // Pixel (13, 9) at scale 2 is layout pixel (6, 4) doubled, so it has the same colour; this
        // read is the second decode.
        EXPECT_EQ(demo::rgb(30 * 6, 40 * 4, 10), doubled->pixel(13, 9));
        EXPECT_EQ(decoded + 2, Bitmap::decodedCount());
    }
    EXPECT_EQ(live, Bitmap::liveCount());
    // Decoded pixels go with their bitmap, so releasing the handles brings both counters back.
    EXPECT_EQ(decoded, Bitmap::decodedCount());
}

// Editors opening on two threads at once draw the same shared bitmap.
TEST(SharedBitmaps, TwoThreadsDrawingFirstSeeTheSamePixels)
{
    // Twenty rounds give the two first reads more chances to overlap. Each round drops its handle
    // at the end, so the next round's load can start from an undecoded bitmap.
    for (int round = 0; round < 20; ++round) {
        SharedBitmap shared(Bitmap::load(demo::kBackground, 2));
        ASSERT_TRUE(shared);
        bool same[2] = {false, false};
        auto draw = [&](int i) {
            // Each thread takes its own reference before reading, so the first row read on either
            // thread may be the one that decodes.
            SharedBitmap mine = SharedBitmap::share(shared.get());
            bool all = true;
            for (int y = 0; y < mine->pixelHeight(); ++y) {
                const uint32_t* row = mine->row(y);
                for (int x = 0; x < mine->pixelWidth(); ++x)
                    all = all && row[x] == demo::backgroundAt(x / 2, y / 2);
            }
            // Each thread writes only its own slot, and the main thread reads both only after
            // join.
            same[i] = all;
        };
        std::thread one(draw, 0), two(draw, 1);
        one.join();
        two.join();
        EXPECT_TRUE(same[0] && same[1]) << "round " << round;
    }
}

TEST_F(KitTest, KnobShowsFrameOfValue)
{
    SharedBitmap strip = bitmap(demo::kKnobStrip);
    // Arguments after the listener: tag 0, 41 frames, 20 pixels per frame in the strip.
    Knob* knob = add(new Knob(Rect(10, 10, 30, 30), &listener, 0, 41, 20, strip.get()));
    // The cases match value x 40 truncated: 0.03 gives 1.2, shown as frame 1, and 0.99 gives 39.6,
    // shown as 39, not 40.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {0.03f, 1}, {0.5f, 20}, {0.99f, 39}, {1.0f, 40}};
    for (auto [value, expected] : cases) {
        knob->setValue(value);
        frame.idle();
        EXPECT_EQ(expected, knob->frameNumber()) << value;
        EXPECT_EQ(demo::knobFrameColour(expected), pixel(10, 10)) << value;
        // (10, 10) and (29, 29) are the knob's first and last pixels; the pixel at (30, 30)
        // outside shows that the right and bottom edges are exclusive.
        EXPECT_EQ(demo::knobFrameColour(expected), pixel(29, 29)) << value;
    }
    EXPECT_EQ(demo::backgroundAt(30, 30), pixel(30, 30));
}

TEST_F(KitTest, KnobDragging)
{
    SharedBitmap strip = bitmap(demo::kKnobStrip);
    // Tag 7, so the listener entries can be matched to this knob.
    Knob* knob = add(new Knob(Rect(10, 10, 30, 30), &listener, 7, 41, 20, strip.get()));
    // Circular: 0 at the lower left, 0.5 straight up, 1 at the lower right.
    frame.onMouseDown(at(20, 11));
    // In circular mode a press jumps the value to the pointer's angle; straight above the centre
    // (20, 20) is the middle of the range.
    EXPECT_FLOAT_EQ(0.5f, knob->getValue());
    frame.onMouseMoved(at(11, 20));
    // The range covers 270 degrees and starts at the lower left. Pointing left is 45 degrees along
    // it, so the value is 45 / 270, about 0.167.
    EXPECT_NEAR(45.0f / 270.0f, knob->getValue(), 1e-6);
    frame.onMouseMoved(at(29, 20));
    // Pointing right is 225 degrees along, about 0.833.
    EXPECT_NEAR(225.0f / 270.0f, knob->getValue(), 1e-6);
    frame.onMouseMoved(at(20, 60));  // below: the nearer end holds
    EXPECT_FLOAT_EQ(1.0f, knob->getValue());
    frame.onMouseUp(at(20, 60));
    ASSERT_FALSE(listener.calls.empty());
    // The release ends the drag; the last notification carries this knob's tag.
    EXPECT_EQ(7, listener.calls.back().first);

    // Linear: 200 pixels up or right for the whole range; Shift ten times finer.
    const struct {
        // Knob mode set on the frame for this case.
        int mode;
        int modifiers;
        int dx;
        int dy;
        float expected;
    } linear[] = {
        {kLinearMode, 0, 0, -50, 0.75f}, {kLinearMode, 0, 25, -50, 0.875f}, {kLinearMode, 0, 0, 40, 0.3f},
        {kCircularMode, kAlt, 0, -50, 0.75f}, {kLinearMode, kShift, 0, -100, 0.55f},
        {kCircularMode, kAlt | kShift, 0, 100, 0.45f},
    };
    for (const auto& c : linear) {
        frame.setKnobMode(c.mode);
        knob->setValue(0.5f);
        // The press is at the knob's centre, and in linear handling it must not move the value, so
        // each case starts from exactly 0.5.
        frame.onMouseDown(at(20, 20, c.modifiers));
        frame.onMouseMoved(at(20 + c.dx, 20 + c.dy, c.modifiers));
        frame.onMouseUp(at(20 + c.dx, 20 + c.dy, c.modifiers));
        EXPECT_NEAR(c.expected, knob->getValue(), 1e-6) << c.mode << " " << c.modifiers << " " << c.dx << "," << c.dy;
    }

    // Relative circular: a press does not jump; turning a quarter adds a third.
    frame.setKnobMode(kRelativeCircularMode);
    knob->setValue(0.2f);
    // Pointing left would give about 0.167 in circular mode; relative mode keeps the value where
    // it was.
    frame.onMouseDown(at(11, 20));
    EXPECT_FLOAT_EQ(0.2f, knob->getValue());
    // From pointing left to pointing up is 90 of the 270 degrees, a third of the range, added to
    // 0.2.
    frame.onMouseMoved(at(20, 11));
    frame.onMouseUp(at(20, 11));
    EXPECT_NEAR(0.2f + 1.0f / 3.0f, knob->getValue(), 1e-6);
    frame.setKnobMode(kCircularMode);

    // Control-click sets the default value.
    knob->setValue(0.9f);
    // Control takes precedence over the pointer's position: the value becomes the default, 0.5,
    // even though a plain press at the centre would also have moved it.
    click(frame, 20, 20, kControl);
    EXPECT_FLOAT_EQ(0.5f, knob->getValue());
    // 0.5 x 40 = 20, the frame checked by colour below.
    EXPECT_EQ(20, knob->frameNumber());
    EXPECT_EQ(demo::knobFrameColour(20), pixel(15, 15));
}

TEST_F(KitTest, SliderHandlePositionsInFourDirections)
{
    SharedBitmap track = bitmap(demo::kSliderTrack);
    SharedBitmap handle = bitmap(demo::kSliderHandle);
    SharedBitmap tall = bitmap(demo::kTrackTall);
    SharedBitmap flat = bitmap(demo::kHandleFlat);
    // The handle is 6 pixels wide, so its left edge runs over 10 .. 123 inside the 120-pixel
    // track, a travel of 113 pixels.
    const Rect across(10, 60, 130, 76);  // handle positions 10 .. 123
    // The vertical handle is 6 high, so its top runs over 20 .. 133 inside the 120-pixel track.
    const Rect down(200, 20, 216, 140);  // handle positions 20 .. 133
    const struct {
        SliderDirection direction;
        float value;
        int x;  // handle's top left, offset (1, 1) included
        int y;
    } cases[] = {
        {SliderDirection::fromLeft, 0.0f, 11, 61},    {SliderDirection::fromLeft, 1.0f, 124, 61},
        {SliderDirection::fromLeft, 0.5f, 67, 61},    {SliderDirection::fromRight, 0.0f, 124, 61},
        {SliderDirection::fromRight, 1.0f, 11, 61},   {SliderDirection::fromRight, 0.25f, 95, 61},
        {SliderDirection::fromTop, 0.0f, 201, 21},    {SliderDirection::fromTop, 0.5f, 201, 77},
        {SliderDirection::fromTop, 1.0f, 201, 134},   {SliderDirection::fromBottom, 0.0f, 201, 134},
        {SliderDirection::fromBottom, 1.0f, 201, 21}, {SliderDirection::fromBottom, 0.25f, 201, 105},
    };
    for (const auto& c : cases) {
        // A fresh frame for each case, so no earlier slider shows under the one being checked.
        TestFrame f;
        const bool horizontal = c.direction == SliderDirection::fromLeft || c.direction == SliderDirection::fromRight;
        // The two layouts share tag 3 and differ in rectangle, travel limits and bitmaps.
        Slider* s = horizontal ? new Slider(across, nullptr, 3, 10, 123, handle.get(), track.get(), Point{}, c.direction)
                               : new Slider(down, nullptr, 3, 20, 133, flat.get(), tall.get(), Point{}, c.direction);
        // The offset moves where the handle is drawn, not its travel, which is why every expected
        // corner carries +1.
        s->setHandleOffset(Point{1, 1});
        s->setValue(c.value);
        f.addView(s);
        f.idle();
        const Surface& surface = f.getSurface();
        const int w = horizontal ? 6 : 14;
        const int h = horizontal ? 14 : 6;
        const std::string where = std::to_string(static_cast<int>(c.direction)) + " " + std::to_string(c.value);
        // The first and last pixels of the handle, so both its position and its size are checked.
        EXPECT_EQ(demo::kHandle, surface.pixel(c.x, c.y)) << where;
        EXPECT_EQ(demo::kHandle, surface.pixel(c.x + w - 1, c.y + h - 1)) << where;
        // Next to the handle: the track, or the window's background past its end.
        const Rect& r = horizontal ? across : down;
        for (Point p : horizontal ? std::vector<Point>{{c.x - 1, c.y}, {c.x + w, c.y}}
                                  : std::vector<Point>{{c.x, c.y - 1}, {c.x, c.y + h}}) {
            // Example: fromLeft at 1.0 puts the handle on 124 .. 129, so x = 130, outside the
            // exclusive right edge, shows the window background; at 0.0 the left neighbour, x =
            // 10, lies in the track.
            const uint32_t expected = r.contains(p) ? demo::kTrack : demo::backgroundAt(p.x, p.y);
            EXPECT_EQ(expected, surface.pixel(p.x, p.y)) << where << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(KitTest, SliderFollowsThePointer)
{
    SharedBitmap track = bitmap(demo::kSliderTrack);
    SharedBitmap handle = bitmap(demo::kSliderHandle);
    for (SliderDirection direction : {SliderDirection::fromLeft, SliderDirection::fromRight}) {
        // A fresh frame and listener for each direction, so the four-call count below covers only
        // that direction's gesture.
        Frame f(Rect(0, 0, 300, 200), nullptr);
        Recorder heard;
        Slider* s = new Slider(Rect(10, 60, 130, 76), &heard, 3, 10, 123, handle.get(), track.get(), Point{}, direction);
        s->setHandleOffset(Point{1, 1});
        f.addView(s);
        // A click puts the handle's middle under the pointer; a drag keeps it there.
        f.onMouseDown(at(70, 65));
        EXPECT_EQ(67, s->handleOrigin().x);
        // Only x counts for a horizontal slider; y = 90 lies outside the slider and is ignored.
        f.onMouseMoved(at(100, 90));
        EXPECT_EQ(97, s->handleOrigin().x);
        // Far past either end the value clamps to that end of the track, whatever the direction.
        f.onMouseMoved(at(500, 65));
        EXPECT_FLOAT_EQ(direction == SliderDirection::fromLeft ? 1.0f : 0.0f, s->getValue());
        f.onMouseMoved(at(-50, 65));
        EXPECT_FLOAT_EQ(direction == SliderDirection::fromLeft ? 0.0f : 1.0f, s->getValue());
        f.onMouseUp(at(-50, 65));
        // Four notifications for a press, three moves and a release.
        EXPECT_EQ(4u, heard.calls.size());
        // Both directions end with the handle at the left end here: value 0 for fromLeft, 1 for
        // fromRight.
        EXPECT_EQ(demo::kHandle, f.getSurface().pixel(11, 61));

        // Shift: 113 pixels move a tenth of the range.
        s->setValue(0.5f);
        // With Shift the press does not jump to the pointer: the value stays at 0.5.
        f.onMouseDown(at(66, 65, kShift));
        EXPECT_FLOAT_EQ(0.5f, s->getValue());
        // One full track length, 113 pixels, moves a tenth of the range; fromRight moves the other
        // way, hence 0.4.
        f.onMouseMoved(at(66 + 113, 65, kShift));
        EXPECT_NEAR(direction == SliderDirection::fromLeft ? 0.6f : 0.4f, s->getValue(), 1e-6);
        f.onMouseUp(at(66 + 113, 65, kShift));

        // Control resets to the default 0.5 instead of jumping to x = 20.
        click(f, 20, 65, kControl);
        EXPECT_FLOAT_EQ(0.5f, s->getValue());
    }
}

TEST_F(KitTest, SwitchPositionsFromClickPlaces)
{
    SharedBitmap frames = bitmap(demo::kSwitch);
    PositionSwitch* vertical = add(
        new PositionSwitch(Rect(70, 10, 100, 22), &listener, 2, 3, 12, frames.get(), Point{}, Selection::vertical));
    PositionSwitch* horizontal = add(
        new PositionSwitch(Rect(120, 10, 150, 22), &listener, 5, 3, 12, frames.get(), Point{}, Selection::horizontal));
    const struct {
        PositionSwitch* control;
        int x;
        int y;
        float value;
    } cases[] = {
        {vertical, 80, 10, 0.0f},    {vertical, 99, 13, 0.0f},    {vertical, 71, 14, 0.5f},
        {vertical, 80, 17, 0.5f},    {vertical, 80, 18, 1.0f},    {vertical, 80, 21, 1.0f},
        {horizontal, 120, 15, 0.0f}, {horizontal, 129, 21, 0.0f}, {horizontal, 130, 10, 0.5f},
        {horizontal, 139, 15, 0.5f}, {horizontal, 140, 15, 1.0f}, {horizontal, 149, 15, 1.0f},
    };
    for (const auto& c : cases) {
        listener.calls.clear();
        click(frame, c.x, c.y);
        EXPECT_FLOAT_EQ(c.value, c.control->getValue()) << c.x << "," << c.y;
        // Every click notifies exactly once, with the tag of the switch that was hit.
        ASSERT_EQ(1u, listener.calls.size());
        EXPECT_EQ(c.control->getTag(), listener.calls[0].first);
        // Position index = value x (3 - 1); 0.5 shows frame 1.
        const int shown = static_cast<int>(c.value * 2);
        EXPECT_EQ(demo::switchFrameColour(shown), pixel(c.control->getViewSize().left, 10));
    }
    // Dragging keeps choosing.
    frame.onMouseDown(at(80, 10));
    // Dragging past the bottom clamps to the last position.
    frame.onMouseMoved(at(80, 30));
    EXPECT_FLOAT_EQ(1.0f, vertical->getValue());
    frame.onMouseUp(at(80, 30));
    // The frame shown is the one nearest to value * (P - 1), halves going up.
    const std::pair<float, int> shown[] = {{0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.74f, 1}, {0.75f, 2}, {1.0f, 2}};
    for (auto [value, expected] : shown) {
        vertical->setValue(value);
        frame.idle();
        EXPECT_EQ(expected, vertical->frameNumber()) << value;
        EXPECT_EQ(demo::switchFrameColour(expected), pixel(85, 15)) << value;
    }
}

TEST_F(KitTest, ToggleRevertsWhileThePointerIsOutside)
{
    SharedBitmap frames = bitmap(demo::kToggle);
    // Rectangle 40..59 x 10..19, tag 1, 10-pixel frames.
    ToggleButton* toggle = add(new ToggleButton(Rect(40, 10, 60, 20), &listener, 1, 10, frames.get()));
    frame.idle();
    EXPECT_EQ(demo::kToggleOff, pixel(45, 15));

    frame.onMouseDown(at(45, 15));
    // The pressed state shows at once, before any release, without waiting for idle.
    EXPECT_EQ(demo::kToggleOn, pixel(45, 15));
    frame.onMouseMoved(at(80, 15));
    EXPECT_FLOAT_EQ(0.0f, toggle->getValue());
    // Out of the rectangle, the drawing reverts while the value itself never changed.
    EXPECT_EQ(demo::kToggleOff, pixel(45, 15));
    frame.onMouseMoved(at(50, 12));
    EXPECT_EQ(demo::kToggleOn, pixel(45, 15));
    frame.onMouseMoved(at(50, 40));
    frame.onMouseUp(at(50, 40));  // released outside: nothing changes
    EXPECT_FLOAT_EQ(0.0f, toggle->getValue());
    EXPECT_TRUE(listener.calls.empty());

    click(frame, 45, 15);
    EXPECT_FLOAT_EQ(1.0f, toggle->getValue());
    ASSERT_EQ(1u, listener.calls.size());
    EXPECT_FLOAT_EQ(1.0f, listener.calls[0].second);
    // (59, 19) is the last pixel inside the toggle, so this click still counts and flips it back.
    click(frame, 59, 19);
    EXPECT_FLOAT_EQ(0.0f, toggle->getValue());
    EXPECT_EQ(2u, listener.calls.size());
    EXPECT_EQ(demo::kToggleOff, pixel(45, 15));
}

namespace {

// Columns of a meter row showing the on colour, counted from the left edge;
// fails when on and off columns interleave.
int litColumns(const Surface& s, int left, int y, int width)
{
    // Counts the lit columns from the left edge, then requires every remaining column to be off.
    int lit = 0;
    while (lit < width && s.pixel(left + lit, y) == demo::kOn)
        ++lit;
    for (int x = lit; x < width; ++x)
        EXPECT_EQ(demo::kOff, s.pixel(left + x, y)) << "column " << x;
    return lit;
}

}  // namespace

TEST_F(KitTest, MeterBoundaryIsQuantized)
{
    SharedBitmap on = bitmap(demo::kMeterOn);
    SharedBitmap off = bitmap(demo::kMeterOff);
    // 269 steps over 269 pixels: one column per step.
    BarMeter* filling = add(new BarMeter(Rect(10, 90, 279, 102), on.get(), off.get(), 269));
    BarMeter* emptying =
        add(new BarMeter(Rect(10, 110, 279, 122), on.get(), off.get(), 269, MeterOrientation::emptyFromRight));
    // Only 10 steps across the same 269 pixels, so the boundary moves in coarse jumps.
    BarMeter* coarse = add(new BarMeter(Rect(10, 130, 279, 142), on.get(), off.get(), 10));
    // A fall step of 1 lets any drop show in full, so each case checks quantization rather than
    // falling.
    filling->setFallStep(1.0f);
    emptying->setFallStep(1.0f);
    coarse->setFallStep(1.0f);
    const struct {
        float value;
        int filled;    // 269 steps, filling from the left
        int uncovered; // lit columns left by emptying from the right
        int coarse;    // 10 steps over 269 pixels
    } cases[] = {
        {0.0f, 0, 269, 0},   {0.5f, 135, 135, 134}, {0.25f, 67, 202, 80}, // 67.25+.5, 201.75+.5, 3*269/10
        {1.0f, 269, 0, 269}, {0.999f, 269, 0, 269}, {0.001f, 0, 269, 0},
    };
    for (const auto& c : cases) {
        filling->setValue(c.value);
        emptying->setValue(c.value);
        coarse->setValue(c.value);
        frame.idle();
        frame.idle();
        EXPECT_EQ(c.filled, litColumns(frame.getSurface(), 10, 95, 269)) << c.value;
        EXPECT_EQ(c.uncovered, litColumns(frame.getSurface(), 10, 115, 269)) << c.value;
        EXPECT_EQ(c.coarse, litColumns(frame.getSurface(), 10, 135, 269)) << c.value;
    }
}

TEST_F(KitTest, MeterFallsByItsStepPerRedraw)
{
    SharedBitmap on = bitmap(demo::kMeterOn);
    SharedBitmap off = bitmap(demo::kMeterOff);
    BarMeter* meter = add(new BarMeter(Rect(10, 90, 279, 102), on.get(), off.get(), 269));
    // Rises show at once, so one idle fills the bar.
    meter->setValue(1.0f);
    frame.idle();
    EXPECT_EQ(269, litColumns(frame.getSurface(), 10, 95, 269));
    meter->setValue(0.0f);
    for (int expected : {242, 215, 188, 161}) {  // 269 x 0.9, 0.8, 0.7, 0.6, rounded
        // The bar still falling keeps the meter dirty, asking for another redraw.
        EXPECT_TRUE(meter->isDirty());
        frame.idle();
        EXPECT_EQ(expected, litColumns(frame.getSurface(), 10, 95, 269));
    }
    meter->setValue(0.7f);  // a rise shows at once
    frame.idle();
    EXPECT_EQ(188, litColumns(frame.getSurface(), 10, 95, 269));
    meter->setValue(0.0f);
    // From 0.7 down to 0 takes seven falls of 0.1, one per idle.
    for (int i = 0; i < 7; ++i)
        frame.idle();
    EXPECT_EQ(0, litColumns(frame.getSurface(), 10, 95, 269));
    // Once the bar has reached its value, nothing is left to redraw.
    EXPECT_FALSE(meter->isDirty());
}

namespace {

void eightyEight(float, char* text) { std::strcpy(text, "88"); }
void longText(float, char* text) { std::strcpy(text, "a text far too long for its little field"); }
// Writes at most kReadoutTextSize bytes, the buffer size a readout passes.
void valueText(float v, char* text) { std::snprintf(text, kReadoutTextSize, "%d", static_cast<int>(v * 100)); }

struct Ink {
    // The sentinels make the first ink pixel set all four edges; with count 0 the box means
    // nothing.
    int left = 1 << 30;
    int right = -1;
    int top = 1 << 30;
    int bottom = -1;
    int count = 0;
};

// Pixels inside r (frame excluded) that are neither back nor frame colour.
Ink inkIn(const Surface& s, const Rect& r, uint32_t back)
{
    // Skips the field's outer row and column, where the border is drawn, and counts every other
    // pixel that is not the background colour.
    Ink ink;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
        for (int x = r.left + 1; x < r.right - 1; ++x)
            if (s.pixel(x, y) != back) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}

}  // namespace

TEST_F(KitTest, ReadoutAlignsAndClipsItsText)
{
    const Colour back{15, 46, 62};
    const Colour border{200, 200, 200};
    const Rect r(20, 100, 120, 114);
    auto readout = [&](HAlign align, ValueToText routine, int face = kNormalFace) {
        // A fresh frame per call, so each style is drawn alone over the demonstration background.
        TestFrame f;
        auto* t = new Readout(r);
        t->setFont(5);
        t->setTextFace(face);
        t->setFontColour(Colour{255, 255, 255});
        t->setBackColour(back);
        t->setFrameColour(border);
        t->setHoriAlign(align);
        t->setValueToText(routine);
        f.addView(t);
        f.idle();
        std::vector<uint32_t> pixels = f.getSurface().getPixels();
        // Copies the frame's pixels into a surface of its own before the frame goes, so the result
        // outlives it; the blend at 255 writes each colour unchanged.
        Surface copy(300, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                copy.blend(x, y, Colour{static_cast<unsigned char>(pixels[y * 300 + x] >> 16),
                                         static_cast<unsigned char>(pixels[y * 300 + x] >> 8),
                                         static_cast<unsigned char>(pixels[y * 300 + x])},
                           255);
        return copy;
    };
    const Surface left = readout(HAlign::left, eightyEight);
    const Surface centre = readout(HAlign::centre, eightyEight);
    const Surface right = readout(HAlign::right, eightyEight);

    // The filled field and its outline.
    EXPECT_EQ(border.pixel(), centre.pixel(20, 100));
    EXPECT_EQ(border.pixel(), centre.pixel(119, 113));
    EXPECT_EQ(back.pixel(), centre.pixel(21, 101));
    // The right and bottom edges are exclusive: (120, 114) is window background.
    EXPECT_EQ(demo::backgroundAt(120, 114), centre.pixel(120, 114));

    const Ink l = inkIn(left, r, back.pixel());
    const Ink c = inkIn(centre, r, back.pixel());
    const Ink rt = inkIn(right, r, back.pixel());
    ASSERT_GT(c.count, 0);
    // All three alignments draw the same glyphs, so only their position may differ.
    EXPECT_EQ(c.count, l.count);
    EXPECT_EQ(c.count, rt.count);
    const int inkWidth = c.right - c.left;
    EXPECT_EQ(inkWidth, l.right - l.left);
    // Left: one pixel inside the edge plus the glyph's own bearing.
    EXPECT_GE(l.left, 21);
    EXPECT_LE(l.left, 23);
    EXPECT_LE(rt.right, 118);
    EXPECT_GE(rt.right, 116);
    // The ink's midpoint must lie within a pixel of the field's, 20 + 120 - 1 = 139 in doubled
    // units.
    EXPECT_LE(std::abs((c.left + c.right) - (r.left + r.right - 1)), 2);
    // Vertically centred.
    EXPECT_LE(std::abs((c.top + c.bottom) - (r.top + r.bottom - 1)), 2);

    // Too long a text stays inside the field.
    const Surface clipped = readout(HAlign::left, longText);
    for (int x = 0; x < 300; ++x) {
        // Rows 99 and 114 are just above and below the field; the long text must leave both
        // untouched.
        EXPECT_EQ(demo::backgroundAt(x, 99), clipped.pixel(x, 99));
        EXPECT_EQ(demo::backgroundAt(x, 114), clipped.pixel(x, 114));
    }
    EXPECT_EQ(demo::backgroundAt(120, 107), clipped.pixel(120, 107));

    // Bold inks more; underline adds a line across the text.
    EXPECT_GT(inkIn(readout(HAlign::centre, eightyEight, kBoldFace), r, back.pixel()).count, c.count);
    const Ink under = inkIn(readout(HAlign::centre, eightyEight, kUnderlineFace), r, back.pixel());
    EXPECT_GT(under.bottom, c.bottom);

    // The routine makes the text from the value.
    Frame f(Rect(0, 0, 300, 200), nullptr);
    // Made without a frame of its own drawing checked: only the value-to-text path is used.
    auto* t = new Readout(r, nullptr, 3);
    t->setValueToText(valueText);
    f.addView(t);
    t->setValue(0.42f);
    char text[kReadoutTextSize];
    // text fills the buffer through the routine from the current value, 0.42 shown as 42.
    t->text(text);
    EXPECT_STREQ("42", text);
}

TEST_F(KitTest, EveryFontDrawsAndLargerFontsAreWider)
{
    // Heights 12 bold, 18, 14, 12, 11, 10, 9; then the symbol font.
    const int order[] = {1, 2, 3, 4, 5, 6};
    // Each font in the list must be strictly wider than the next one on the same text.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_GT(textWidth("Level 88", order[i], kNormalFace), textWidth("Level 88", order[i + 1], kNormalFace))
            << order[i];
    // Fonts 0 and 3 share a height; the bold one is wider.
    EXPECT_GT(textWidth("Level 88", 0, kNormalFace), textWidth("Level 88", 3, kNormalFace));  // bold
    // Every font index, the symbol font included, must put more than ten non-black pixels on a
    // fresh surface.
    for (int font = 0; font < kFontCount; ++font) {
        Surface s(100, 30);
        TextStyle style;
        style.font = font;
        s.drawText("abc", Rect(0, 0, 100, 30), style);
        int ink = 0;
        for (uint32_t p : s.getPixels())
            ink += p != 0;
        EXPECT_GT(ink, 10) << "font " << font;
    }
}

TEST_F(KitTest, ReadoutOverItsBackgroundBitmap)
{
    SharedBitmap field = bitmap(demo::kReadoutField);
    // The field bitmap is black, so the readout's background at both corners is 0.
    auto* t = add(new Readout(Rect(237, 134, 293, 148), field.get()));
    t->setValueToText(eightyEight);
    frame.idle();
    EXPECT_EQ(0u, pixel(237, 134));
    EXPECT_EQ(0u, pixel(292, 147));
    // The rectangle is grown by one on each side, so the border that inkIn skips falls just
    // outside the field and its whole area is scanned.
    EXPECT_GT(inkIn(frame.getSurface(), Rect(236, 133, 294, 149), 0).count, 0);
}

TEST_F(KitTest, SplashShowsAndHidesItsImage)
{
    SharedBitmap strip = bitmap(demo::kKnobStrip);
    SharedBitmap image = bitmap(demo::kSplash);
    Knob* knob = add(new Knob(Rect(60, 50, 80, 70), &listener, 0, 41, 20, strip.get()));
    SplashArea* splash =
        add(new SplashArea(Rect(250, 180, 300, 200), &listener, 10, image.get(), Rect(50, 40, 250, 160)));
    knob->setValue(0.25f);
    // 0.25 x 40 = 10, the knob frame seen before the image opens.
    frame.idle();
    EXPECT_EQ(demo::knobFrameColour(10), pixel(65, 55));

    click(frame, 260, 190);
    EXPECT_TRUE(splash->isShown());
    EXPECT_EQ(demo::kSplashColour, pixel(65, 55));  // above the knob
    EXPECT_EQ(demo::kSplashColour, pixel(50, 40));
    EXPECT_EQ(demo::kSplashColour, pixel(249, 159));
    // (250, 160) is just past the image's exclusive corner.
    EXPECT_EQ(demo::backgroundAt(250, 160), pixel(250, 160));
    knob->setValue(0.5f);  // a redraw under the image keeps the image on top
    frame.idle();
    // The knob redraws under the image, yet the image stays on top.
    EXPECT_EQ(demo::kSplashColour, pixel(65, 55));

    click(frame, 70, 60);  // on the image, over the knob: hides it, knob untouched
    EXPECT_FALSE(splash->isShown());
    EXPECT_FLOAT_EQ(0.5f, knob->getValue());
    EXPECT_EQ(demo::knobFrameColour(20), pixel(65, 55));
    // One notification when the image shows and one when it hides, both with tag 10; the knob
    // stays silent.
    ASSERT_EQ(2u, listener.calls.size());
    EXPECT_EQ(10, listener.calls[0].first);
    EXPECT_EQ(10, listener.calls[1].first);
}

TEST_F(KitTest, ValuesFromAnotherThreadWaitForIdle)
{
    SharedBitmap strip = bitmap(demo::kKnobStrip);
    Knob* knob = add(new Knob(Rect(10, 10, 30, 30), &listener, 0, 41, 20, strip.get()));
    frame.idle();
    // setValue and redraw run off the frame's thread; the join guarantees both are done before the
    // checks.
    std::thread([knob] {
        knob->setValue(1.0f);
        knob->redraw();  // not the frame's thread: left for idle
    }).join();
    // Still frame 0: nothing was drawn off the frame's thread.
    EXPECT_EQ(demo::knobFrameColour(0), pixel(15, 15));
    EXPECT_TRUE(knob->isDirty());
    frame.idle();
    // Idle draws the pending change: 1.0 shows frame 40, and the dirty mark clears.
    EXPECT_EQ(demo::knobFrameColour(40), pixel(15, 15));
    EXPECT_FALSE(knob->isDirty());
}

// --- The demonstration editor, in process, driven like a host does.

namespace {

// Every audioMasterAutomate call, as (parameter index, value), in order; cleared by each
// DemoEditorTest SetUp.
std::vector<std::pair<int32_t, float>> gAutomated;

// Answers audioMasterVersion with 2400, records automation and returns 0 for every other opcode.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterAutomate)
        gAutomated.push_back({index, opt});
    return 0;
}

class DemoEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setWindowFactory(makeHeadlessWindow);
        gAutomated.clear();
        // Taken before the effect exists, so TearDown can require every bitmap the effect loaded
        // to be gone.
        bitmapsBefore = Bitmap::liveCount();
        effect = createEffectInstance(hostCallback)->getAeffect();
    }
    void TearDown() override
    {
        // Tests that close the effect themselves null the pointer, so it is never closed twice.
        if (effect)
            dispatch(effClose);
        EXPECT_EQ(bitmapsBefore, Bitmap::liveCount());
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }
    AEffGUIEditor* editor()
    {
        // The AEffect's object field holds the AudioEffect; its editor is the kit editor in these
        // tests.
        return static_cast<AEffGUIEditor*>(static_cast<AudioEffect*>(effect->object)->getEditor());
    }
    // Opens with a non-null parent handle; the editor answers 1 on success.
    bool open() { return dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(intptr_t{0x1234})) == 1; }
    uint32_t pixel(int x, int y) { return editor()->getFrame()->getSurface().pixel(x, y); }

    AEffect* effect = nullptr;
    int bitmapsBefore = 0;
};

}  // namespace

TEST_F(DemoEditorTest, RectangleIsTheBackgroundsSizeBeforeOpen)
{
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    // The rectangle is available before any open, sized from the 300 x 200 background.
    ASSERT_EQ(1, dispatch(effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(0, rect->top);
    EXPECT_EQ(0, rect->left);
    EXPECT_EQ(200, rect->bottom);
    EXPECT_EQ(300, rect->right);
}

TEST_F(DemoEditorTest, ReopenShowsCurrentValuesAndEmptyMeters)
{
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    EXPECT_EQ(demo::knobFrameColour(40), pixel(15, 15));  // gain starts at 1
    // Host automation redraws the knob without an idle: 0.5 shows frame 20.
    effect->setParameter(effect, demo::kGain, 0.5f);      // host automation, shown at once
    EXPECT_EQ(demo::knobFrameColour(20), pixel(15, 15));
    effect->setParameter(effect, demo::kMeterChannel, 1.0f);
    dispatch(effEditIdle);
    // x = 278 is the last of the meter's 269 columns starting at 10, so the bar is full.
    EXPECT_EQ(demo::kOn, pixel(278, 95));
    const int openBitmaps = Bitmap::liveCount();
    dispatch(effEditClose);
    EXPECT_EQ(nullptr, editor()->getFrame());
    EXPECT_LT(Bitmap::liveCount(), openBitmaps);
    // One bitmap stays loaded after close, the background the editor keeps.
    EXPECT_EQ(bitmapsBefore + 1, Bitmap::liveCount());  // the editor keeps its background

    // Changed while closed.
    effect->setParameter(effect, demo::kGain, 0.25f);
    effect->setParameter(effect, demo::kMode, 1.0f);
    effect->setParameter(effect, demo::kLevel, 0.5f);
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    EXPECT_EQ(demo::knobFrameColour(10), pixel(15, 15));
    // Mode 1 is the switch's last position, frame 2.
    EXPECT_EQ(demo::switchFrameColour(2), pixel(75, 15));
    // Level 0.5 puts the slider handle at 67, the same truncated position as in the slider tests.
    EXPECT_EQ(demo::kHandle, pixel(67, 61));
    // A meter level seen before the close is not shown again after the reopen.
    EXPECT_EQ(demo::kOff, pixel(10, 95));  // meters start empty
    dispatch(effEditClose);
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    EXPECT_EQ(demo::knobFrameColour(10), pixel(15, 15));
}

TEST_F(DemoEditorTest, ControlsReachTheHostAndEachOther)
{
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    kit::Frame* f = editor()->getFrame();
    click(*f, 45, 15);  // the toggle
    // Exactly one automation for the toggle, carrying the Bypass index and the new value.
    ASSERT_EQ(1u, gAutomated.size());
    EXPECT_EQ(demo::kBypass, gAutomated[0].first);
    EXPECT_FLOAT_EQ(1.0f, gAutomated[0].second);
    EXPECT_FLOAT_EQ(1.0f, effect->getParameter(effect, demo::kBypass));
    EXPECT_EQ(demo::kToggleOn, pixel(45, 15));

    // The slider and the readout share the Level parameter: the readout follows at once.
    auto* readout = static_cast<kit::Readout*>(editor()->control(demo::kReadoutRow));
    ASSERT_NE(nullptr, readout);
    char text[kit::kReadoutTextSize];
    readout->text(text);
    EXPECT_STREQ("0 %", text);
    const Ink before = inkIn(f->getSurface(), Rect(140, 60, 200, 74), demo::rgb(15, 46, 62));
    // Handle width 6 and offset 1 give position 66 under x = 70; (66 - 10) / 113 = 56 / 113, about
    // 0.4956.
    click(*f, 70, 65);  // handle middle under x = 70: value 56 / 113
    ASSERT_EQ(2u, gAutomated.size());
    EXPECT_EQ(demo::kLevel, gAutomated[1].first);
    EXPECT_NEAR(56.0f / 113.0f, gAutomated[1].second, 1e-6);
    readout->text(text);
    // The readout text follows at once, with 49.56 shown as 50 %.
    EXPECT_STREQ("50 %", text);
    const Ink after = inkIn(f->getSurface(), Rect(140, 60, 200, 74), demo::rgb(15, 46, 62));
    // The changed text inks a different number of pixels in the readout field.
    EXPECT_NE(before.count, after.count);

    // The splash area changes no parameter.
    click(*f, 260, 190);
    // Opening the splash sends no automation.
    EXPECT_EQ(2u, gAutomated.size());
    EXPECT_EQ(demo::kSplashColour, pixel(100, 150));
    // A click on the image hides it, and the background shows through again.
    click(*f, 100, 150);
    EXPECT_EQ(demo::backgroundAt(100, 150), pixel(100, 150));
    EXPECT_EQ(2u, gAutomated.size());
}

TEST_F(DemoEditorTest, MeterFromTheAudioThreadWaitsForIdle)
{
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    std::thread([this] {
        // 64 samples at 0.5 on both channels; the input and output buffers are shared by the
        // channels.
        std::vector<float> in(64, 0.5f);
        std::vector<float> out(64);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        effect->processReplacing(effect, ins, outs, 64);  // publishes the peak, 0.5
    }).join();
    // The peak is handed on to the editor as a posted update instead of being drawn on the audio
    // thread.
    EXPECT_TRUE(editor()->isUpdatePosted());
    EXPECT_EQ(demo::kOff, pixel(10, 95));  // nothing drawn off the frame's thread
    dispatch(effEditIdle);
    EXPECT_FALSE(editor()->isUpdatePosted());
    // 0.5 x 269 = 134.5 rounds to 135 lit columns, so x = 144 is the last lit and x = 145 the
    // first dark.
    EXPECT_EQ(demo::kOn, pixel(10 + 134, 95));
    EXPECT_EQ(demo::kOff, pixel(10 + 135, 95));
}

TEST_F(DemoEditorTest, EditorStillOpenAtCloseIsClosed)
{
    ASSERT_TRUE(open());
    dispatch(effEditIdle);
    dispatch(effClose);
    // Already closed, so TearDown must not dispatch effClose again; it still checks the bitmap
    // count.
    effect = nullptr;  // TearDown checks every bitmap is gone
}

TEST_F(DemoEditorTest, KnobModeComesFromTheHost)
{
    // Set before any frame exists, so the frame takes the mode as it opens.
    EXPECT_EQ(1, dispatch(effSetEditKnobMode, 0, kLinearMode));
    ASSERT_TRUE(open());
    EXPECT_EQ(kLinearMode, editor()->getFrame()->getKnobMode());
    kit::Frame* f = editor()->getFrame();
    // A press at the centre does not move a linear knob.
    f->onMouseDown(at(20, 20));
    f->onMouseMoved(at(20, 120));  // 100 pixels down from 1
    f->onMouseUp(at(20, 120));
    // Gain starts at 1; 100 pixels down at 200 per range takes off 0.5.
    EXPECT_FLOAT_EQ(0.5f, effect->getParameter(effect, demo::kGain));
}

TEST_F(DemoEditorTest, KnobModeChosenWhileOpenTakesEffectAtIdle)
{
    ASSERT_TRUE(open());
    // Set while open, the mode reaches the frame only at the next idle.
    EXPECT_EQ(1, dispatch(effSetEditKnobMode, 0, kLinearMode));
    dispatch(effEditIdle);
    EXPECT_EQ(kLinearMode, editor()->getFrame()->getKnobMode());
    kit::Frame* f = editor()->getFrame();
    f->onMouseDown(at(20, 20));
    f->onMouseMoved(at(20, 120));  // 100 pixels down from 1
    f->onMouseUp(at(20, 120));
    EXPECT_FLOAT_EQ(0.5f, effect->getParameter(effect, demo::kGain));
}

// --- Layout editors built on the demonstration effect with other tables.

namespace {

// Leaves the text empty.
void noText(float, char* text) { text[0] = '\0'; }

// A readout that follows no parameter, as editors show derived values.
const kit::LayoutRow kUntaggedReadout[] = {kit::readoutRow({140, 60, 200, 74}, 0, -1, noText)};

class UntaggedReadoutEditor : public LayoutEditor {
public:
    explicit UntaggedReadoutEditor(AudioEffect* effect)
        : LayoutEditor(effect, demo::kBackground, kUntaggedReadout, 0, demo::kNumParams - 1)
    {
    }
};

class MissingBackgroundEditor : public LayoutEditor {
public:
    explicit MissingBackgroundEditor(AudioEffect* effect)
        : LayoutEditor(effect, demo::kBackground + 1000, kUntaggedReadout, 0, demo::kNumParams - 1)
    {
    }
};

}  // namespace

// A sound-only instance decodes no picture; editors of several instances
// draw from one decoded copy, which goes with the last instance.
TEST(SharedBitmaps, InstancesDecodeNoPictureUntilAnEditorIsDrawn)
{
    setWindowFactory(makeHeadlessWindow);
    const int live = Bitmap::liveCount();
    const int decoded = Bitmap::decodedCount();
    // Three instances, each opened like a host would open one.
    AEffect* effects[3] = {};
    for (AEffect*& e : effects) {
        AudioEffect* made = createEffectInstance(hostCallback);
        ASSERT_NE(nullptr, made);
        // Creating an instance must not fail on the editor, even though no picture is decoded yet.
        ASSERT_FALSE(made->editorCreationFailed);
        e = made->getAeffect();
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
        ERect* rect = nullptr;
        // The rectangle comes from the header alone, before any decode.
        ASSERT_EQ(1, e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f));
        EXPECT_EQ(300, rect->right);
        EXPECT_EQ(200, rect->bottom);
    }
    EXPECT_EQ(decoded, Bitmap::decodedCount());
    // Three instances, one live bitmap: loads of one resource at one scale share it.
    EXPECT_EQ(live + 1, Bitmap::liveCount());  // the three share one background
    auto open = [](AEffect* e) {
        return e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(intptr_t{0x1234}), 0.0f) == 1;
    };
    auto surface = [](AEffect* e) -> const Surface& {
        auto* editor = static_cast<AEffGUIEditor*>(static_cast<AudioEffect*>(e->object)->getEditor());
        return editor->getFrame()->getSurface();
    };
    ASSERT_TRUE(open(effects[0]));
    effects[0]->dispatcher(effects[0], effEditIdle, 0, 0, nullptr, 0.0f);
    const int decodedByOne = Bitmap::decodedCount();
    // The first editor drawn decodes the picture.
    EXPECT_GT(decodedByOne, decoded);
    ASSERT_TRUE(open(effects[1]));
    effects[1]->dispatcher(effects[1], effEditIdle, 0, 0, nullptr, 0.0f);
    // The second editor draws from the same decoded copy: nothing more is decoded.
    EXPECT_EQ(decodedByOne, Bitmap::decodedCount());
    // Samples every fifth column and seventh row of the two surfaces.
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 5)
            EXPECT_EQ(surface(effects[0]).pixel(x, y), surface(effects[1]).pixel(x, y)) << x << "," << y;
    EXPECT_EQ(demo::backgroundAt(150, 130), surface(effects[1]).pixel(150, 130));
    for (AEffect* e : effects)
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    // Closing the last instance frees both the bitmap and its decoded pixels.
    EXPECT_EQ(live, Bitmap::liveCount());
    EXPECT_EQ(decoded, Bitmap::decodedCount());
}

TEST(LayoutEditorTables, IndexWithoutParameterChangesNothingOnScreen)
{
    setWindowFactory(makeHeadlessWindow);
    EditEffect<demo::DemoEffect, UntaggedReadoutEditor> effect(hostCallback);
    ASSERT_FALSE(effect.editorCreationFailed);
    AEffect* record = effect.getAeffect();
    ASSERT_EQ(1, record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(intptr_t{0x1234}), 0.0f));
    auto* editor = static_cast<AEffGUIEditor*>(effect.getEditor());
    kit::Control* readout = editor->control(0);
    ASSERT_NE(nullptr, readout);
    // The value the readout must keep through the calls below.
    readout->setValue(0.69f);
    // -1 is the readout's own marker for following no parameter; neither it nor other out-of-range
    // indices may reach a control.
    for (int32_t index : {-1, -2, demo::kNumParams + 100})
        effect.setParameter(index, 0.25f);
    EXPECT_FLOAT_EQ(0.69f, readout->getValue());
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
}

TEST(LayoutEditorTables, EditorCreationFailureBelongsToItsOwnInstance)
{
    // Built first, so a failure flag shared between instances would show on the working one.
    EditEffect<demo::DemoEffect, MissingBackgroundEditor> failing(hostCallback);
    demo::DemoEditEffect working(hostCallback);
    EXPECT_TRUE(failing.editorCreationFailed);
    EXPECT_FALSE(working.editorCreationFailed);
}

// A frame at scale 2: the same layout on twice the pixels. Bitmaps without a
// double-resolution twin (the demonstration's) show their pixels doubled,
// text is drawn anew at twice the size, and the pointer lands on the layout
// pixel under it.
TEST(KitScale, AFrameAtScaleTwoKeepsItsLayoutAndDrawsTextAtTheScale)
{
    setWindowFactory(makeHeadlessWindow);
    Recorder heard[2];
    Frame one(Rect(0, 0, 300, 200), nullptr);
    // The third argument is the scale: the same 300 x 200 layout on 600 x 400 pixels.
    Frame two(Rect(0, 0, 300, 200), nullptr, 2);
    Frame* frames[2] = {&one, &two};
    const Rect readoutArea(237, 134, 293, 148);
    for (int s = 0; s < 2; ++s) {
        // Scale s + 1 loads the bitmap at that scale; its layout width stays 300.
        SharedBitmap background(Bitmap::load(demo::kBackground, s + 1));
        SharedBitmap strip(Bitmap::load(demo::kKnobStrip, s + 1));
        ASSERT_TRUE(background && strip);
        EXPECT_EQ(300, background->getWidth());
        EXPECT_EQ(300 * (s + 1), background->pixelWidth());
        frames[s]->setBackground(background.get());
        frames[s]->addView(new Knob(Rect(10, 10, 30, 30), &heard[s], 0, 41, 20, strip.get()));
        auto* text = new Readout(readoutArea);
        // The readout shows 0.25 as text in both frames, so the text area has content to compare.
        text->setValue(0.25f);
        text->setFontColour({255, 255, 255});
        frames[s]->addView(text);
        frames[s]->idle();
    }
    ASSERT_EQ(600, two.getSurface().getWidth());
    ASSERT_EQ(400, two.getSurface().getHeight());
    // Window pixel (301, 201) lies in layout pixel (150, 100).
    EXPECT_EQ(demo::backgroundAt(150, 100), two.getSurface().pixel(301, 201));
    // (59, 59) is the last window pixel of layout pixel (29, 29), the knob's corner, still frame
    // 0.
    EXPECT_EQ(demo::knobFrameColour(0), two.getSurface().pixel(59, 59));

    // Outside the text every pixel is the scale-1 pixel doubled; inside, the
    // letters have detail of their own.
    int textDetail = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 600; ++x) {
            // x / 2 and y / 2 are the layout pixel under window pixel (x, y).
            const bool doubled = two.getSurface().pixel(x, y) == one.getSurface().pixel(x / 2, y / 2);
            if (readoutArea.contains(Point{x / 2, y / 2}))
                textDetail += !doubled;
            else
                ASSERT_TRUE(doubled) << x << "," << y;
        }
    }
    // Text redrawn at twice the size differs from its scale-1 copy in more than 40 pixels.
    EXPECT_GT(textDetail, 40);

    // Window pixels of the scale-2 frame: both of a pixel's halves are that
    // layout pixel, also left of and above the window during a drag.
    struct Gesture {
        Point from;
        Point to;
        int modifiers;
    };
    const Gesture gestures[] = {
        {{20, 28}, {20, 28}, 0}, {{25, 12}, {3, 29}, 0}, {{20, 20}, {-9, -3}, 0},
        {{20, 28}, {21, 2}, kAlt}, {{20, 28}, {35, 20}, kShift | kAlt}, {{14, 14}, {14, 14}, kControl},
    };
    for (const Gesture& g : gestures) {
        for (int s = 0; s < 2; ++s) {
            const int k = s + 1;
            const int half = s;  // the second window pixel of a scale-2 layout pixel
            // Each gesture puts the half offset on different coordinates of the press, move and
            // release, so both pixels of a layout pixel are tried.
            frames[s]->onMouseDown(at(g.from.x * k + half, g.from.y * k + half, g.modifiers));
            frames[s]->onMouseMoved(at(g.to.x * k + half, g.to.y * k, g.modifiers));
            frames[s]->onMouseUp(at(g.to.x * k, g.to.y * k + half, g.modifiers));
        }
    }
    ASSERT_FALSE(heard[0].calls.empty());
    // Identical notifications, value for value, show that both frames turned every gesture into
    // the same layout points.
    EXPECT_EQ(heard[0].calls, heard[1].calls);
}
