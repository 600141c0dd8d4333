// The controls an editor is built from. Every control has a rectangle in
// window pixels, a tag, a value 0..1 (initially 0), a default value (0.5) and
// usually a listener that hears about changes the user makes.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "../relaxed.h"
#include "bitmap.h"
#include "geometry.h"
#include "surface.h"

namespace kit {

class Control;
class Frame;

class ControlListener {
public:
    virtual ~ControlListener() = default;
    // The user changed the control (called on the user-interface thread).
    virtual void valueChanged(Control* control) = 0;
    // Around the changes of one gesture (a drag, a click, a turn of the
    // wheel): begin before the first, end after the last, never nested.
    virtual void beginEdit(Control*) {}
    virtual void endEdit(Control*) {}
};

// Modifier keys held during a mouse event; they combine.
enum Modifier { kShift = 1, kControl = 2, kAlt = 4 };

struct MouseEvent {
    Point where;
    int modifiers = 0;
    bool doubleClick = false;  // the second press of a double-click (the frame tells)
    uint32_t time = 0;         // milliseconds, as the window system counts them; 0 unknown
};

// One notch of the mouse wheel.
constexpr float kWheelStep = 1.0f / 50.0f;
constexpr float kFineWheelStep = kWheelStep / 10.0f;

class Control {
public:
    Control(const Rect& size, ControlListener* listener, int32_t tag);
    // A gesture still open when the control goes (the editor closed during
    // a drag) ends here.
    virtual ~Control() { endGesture(); }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Any thread: only stores the value (limited to 0..1, except in readouts);
    // drawing waits for redraw() or the frame's idle.
    virtual void setValue(float v);
    float getValue() const { return value.load(); }
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }
    int32_t getTag() const { return tag; }
    const Rect& getViewSize() const { return size; }
    ControlListener* getListener() const { return listener; }

    // Draws the control now when called on the frame's thread; elsewhere the
    // next idle does it.
    void redraw();
    // True when the value changed since the control was last drawn.
    virtual bool isDirty() const;
    void setDirty() { forceDraw = true; }

    virtual void draw(Surface& surface) = 0;
    virtual bool hitTest(Point p) const { return size.contains(p); }
    virtual void mouseDown(const MouseEvent&) {}
    virtual void mouseMoved(const MouseEvent&) {}
    virtual void mouseUp(const MouseEvent&) {}
    // Notches of the mouse wheel over the control: up positive.
    virtual void wheel(const MouseEvent&, int /*notches*/) {}

    // Ends the gesture whose changes were told to the listener, if one is open.
    void endGesture();

    Frame* getFrame() const { return frame; }

protected:
    // Sets the value from the user's action, tells the listener and redraws.
    void changeByUser(float v);
    // Tells the listener of a change, opening a gesture before the first.
    void notify()
    {
        if (!listener)
            return;
        if (!gestureOpen) {
            gestureOpen = true;
            listener->beginEdit(this);
        }
        listener->valueChanged(this);
    }
    // The value moved by the wheel: a step per notch, finer with Shift.
    void wheelBy(const MouseEvent& e, int notches)
    {
        changeByUser(getValue() + static_cast<float>(notches) * (e.modifiers & kShift ? kFineWheelStep : kWheelStep));
    }

    Rect size;
    ControlListener* listener;
    int32_t tag;
    RelaxedFloat value{0.0f};
    float defaultValue = 0.5f;

private:
    friend class Frame;
    void attach(Frame* f) { frame = f; }
    void drawn()
    {
        lastDrawn = value.load();
        forceDraw = false;
    }

    Frame* frame = nullptr;
    bool gestureOpen = false;
    float lastDrawn = std::numeric_limits<float>::quiet_NaN();
    std::atomic<bool> forceDraw{true};
};

// knob modes chosen by the host (effSetEditKnobMode).
enum KnobMode { kCircularMode = 0, kRelativeCircularMode = 1, kLinearMode = 2 };

// A vertical strip of frames; shows frame floor(value * (frames - 1)).
class Knob : public Control {
public:
    // Pixels of linear dragging for the whole range; Shift makes it finer.
    static constexpr float kLinearRange = 200.0f;
    static constexpr float kFineFactor = 10.0f;

    Knob(const Rect& size, ControlListener* listener, int32_t tag, int frames, int frameHeight, Bitmap* strip,
         Point offset = {});

    int frameNumber() const;
    void draw(Surface& surface) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMoved(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void wheel(const MouseEvent& e, int notches) override { wheelBy(e, notches); }

    // The value a circular drag gives at p: 0 at the lower left, 1 at the
    // lower right, clockwise over 270 degrees.
    float valueFromAngle(Point p) const;

private:
    void anchor(const MouseEvent& e);

    int frames;
    int frameHeight;
    SharedBitmap strip;
    Point offset;
    bool dragging = false;
    bool linear = false;
    int anchorModifiers = 0;
    Point anchorPoint;
    float anchorValue = 0.0f;
    Point lastPoint;
};

enum class SliderDirection { fromLeft, fromRight, fromTop, fromBottom };

// A handle over a background; left/right slide horizontally, top/bottom
// vertically. Positions are the handle's left (or top) edge in window pixels.
class Slider : public Control {
public:
    static constexpr float kFineFactor = 10.0f;

    Slider(const Rect& size, ControlListener* listener, int32_t tag, int firstPosition, int lastPosition,
           Bitmap* handle, Bitmap* background, Point offset = {}, SliderDirection direction = SliderDirection::fromLeft);

    void setHandleOffset(Point p) { handleOffset = p; }
    Point getHandleOffset() const { return handleOffset; }
    // The handle's left edge (horizontal) or top edge (vertical), offset included.
    Point handleOrigin() const;

    void draw(Surface& surface) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMoved(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void wheel(const MouseEvent& e, int notches) override { wheelBy(e, notches); }

private:
    bool horizontal() const
    {
        return direction == SliderDirection::fromLeft || direction == SliderDirection::fromRight;
    }
    bool reversed() const
    {
        return direction == SliderDirection::fromRight || direction == SliderDirection::fromBottom;
    }
    float valueAt(Point p) const;
    void follow(const MouseEvent& e);

    int first;
    int last;
    SharedBitmap handle;
    SharedBitmap background;
    Point offset;
    Point handleOffset;
    SliderDirection direction;
    bool dragging = false;
    int anchorModifiers = 0;
    Point anchorPoint;
    float anchorValue = 0.0f;
};

enum class Selection { vertical, horizontal };

// P frames stacked vertically; shows the frame nearest to value * (P - 1).
class PositionSwitch : public Control {
public:
    PositionSwitch(const Rect& size, ControlListener* listener, int32_t tag, int positions, int frameHeight,
                   Bitmap* bitmap, Point offset = {}, Selection selection = Selection::vertical);

    int frameNumber() const;
    int positionAt(Point p) const;
    void draw(Surface& surface) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMoved(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    // The next position up, the previous one down.
    void wheel(const MouseEvent& e, int notches) override;

private:
    void choose(Point p, bool always);

    int positions;
    int frameHeight;
    SharedBitmap bitmap;
    Point offset;
    Selection selection;
    bool dragging = false;
};

// Two frames stacked vertically: frame 0 for value 0, frame 1 otherwise.
class ToggleButton : public Control {
public:
    ToggleButton(const Rect& size, ControlListener* listener, int32_t tag, int frameHeight, Bitmap* bitmap,
                 Point offset = {});

    int frameNumber() const { return getValue() == 0.0f ? 0 : 1; }
    void draw(Surface& surface) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMoved(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    // On up, off down.
    void wheel(const MouseEvent& e, int notches) override;

private:
    int frameHeight;
    SharedBitmap bitmap;
    Point offset;
    bool pressed = false;
    float valueAtPress = 0.0f;
};

// Text size a value-to-text routine may write, terminator included.
constexpr int kReadoutTextSize = 256;
// Writes the text for a value into text (kReadoutTextSize bytes, zeroed).
using ValueToText = void (*)(float value, char* text);

// A value shown as text over a background bitmap or a framed filled rectangle.
class Readout : public Control {
public:
    explicit Readout(const Rect& size, Bitmap* background = nullptr, int32_t tag = -1);

    // Any number the text routine can show (a frequency in hertz, say); NaN
    // becomes 0.
    void setValue(float v) override;
    void setFont(int index) { style.font = index; }
    void setTextFace(int face) { style.face = face; }
    void setFontColour(Colour c) { style.colour = c; }
    void setBackColour(Colour c) { backColour = c; }
    void setFrameColour(Colour c) { frameColour = c; }
    void setHoriAlign(HAlign a) { style.align = a; }
    // May be called on any thread.
    void setValueToText(ValueToText routine) { toText.store(routine, std::memory_order_relaxed); }
    const TextStyle& getStyle() const { return style; }

    // The text shown for the current value.
    void text(char (&out)[kReadoutTextSize]) const;
    void draw(Surface& surface) override;

private:
    SharedBitmap background;
    TextStyle style;
    Colour backColour{0, 0, 0};
    Colour frameColour{0, 0, 0};
    std::atomic<ValueToText> toText{nullptr};
};

enum class MeterOrientation { fillFromLeft, emptyFromRight };

// A level bar: the on bitmap up to a boundary, the off bitmap after it. The
// shown value falls by the fall step per redraw and jumps up at once.
class BarMeter : public Control {
public:
    BarMeter(const Rect& size, Bitmap* onBitmap, Bitmap* offBitmap, int steps,
             MeterOrientation orientation = MeterOrientation::fillFromLeft);

    void setFallStep(float step) { fallStep = step; }
    float getShownValue() const { return shown; }
    // The boundary column (from the left edge) for a shown value.
    int boundaryFor(float shownValue) const;
    bool isDirty() const override;
    void draw(Surface& surface) override;

private:
    SharedBitmap on;
    SharedBitmap off;
    int steps;
    MeterOrientation orientation;
    float fallStep = 0.1f;
    float shown = 0.0f;
};

// A click area that shows an image over a display rectangle, above every
// control, until the next click.
class SplashArea : public Control {
public:
    SplashArea(const Rect& clickArea, ControlListener* listener, int32_t tag, Bitmap* image, const Rect& displayArea,
               Point offset = {});

    bool isShown() const { return shown; }
    const Rect& getDisplayArea() const { return display; }
    bool hitTest(Point p) const override;
    void draw(Surface&) override {}
    void drawImage(Surface& surface);
    void mouseDown(const MouseEvent& e) override;

private:
    SharedBitmap image;
    Rect display;
    Point offset;
    bool shown = false;
};

}  // namespace kit
