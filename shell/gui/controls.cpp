/*
 * Implements the editor's controls: each holds a 0..1 value, turns mouse and wheel input into new
 * values and draws the frame of its bitmap that matches the value. User input goes through
 * changeByUser, which limits the value, calls notify only when the value really moved (opening a
 * gesture with beginEdit before the first valueChanged) and redraws. endGesture closes the gesture
 * with endEdit on mouse up or right after a reset. Drags keep an anchor point and value, so
 * switching Shift between coarse and fine carries on from the pointer instead of jumping. Strip
 * bitmaps pick their frame by adding frameNumber() * frameHeight to the source offset.
 */
#include "controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame.h"

namespace kit {

namespace {

// The negated comparison is what sends NaN to 0, since NaN >= 0 is false; e.g. -0.2 gives 0 and
// 1.7 gives 1.
float limit(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;  // also NaN
    return v > 1.0f ? 1.0f : v;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// --- Control

Control::Control(const Rect& r, ControlListener* l, int32_t t) : size(r), listener(l), tag(t) {}

void Control::setValue(float v) { value = limit(v); }

// lastDrawn starts as NaN, which equals nothing, and forceDraw starts true, so every control is
// dirty until its first draw.
bool Control::isDirty() const { return forceDraw || value.load() != lastDrawn; }

void Control::redraw()
{
    // Off the frame's thread, or before the frame has attached the control, nothing is drawn here;
    // the frame's idle finds the control through isDirty instead.
    if (frame && frame->onFrameThread())
        frame->redraw(this);
}

void Control::endGesture()
{
    // gestureOpen is set only by notify, so endEdit is sent once per gesture, and never for a
    // gesture that told the listener nothing.
    if (!gestureOpen)
        return;
    gestureOpen = false;
    if (listener)
        listener->endEdit(this);
}

void Control::changeByUser(float v)
{
    // Compares after limiting, so a drag past an end (value already 1, asked for 1.3) sends no
    // valueChanged, but the control is still redrawn.
    const float before = getValue();
    setValue(v);
    if (getValue() != before)
        notify();
    redraw();
}

// --- Knob

Knob::Knob(const Rect& r, ControlListener* l, int32_t t, int n, int h, Bitmap* bitmap, Point o)
    : Control(r, l, t), frames(n > 0 ? n : 1), frameHeight(h), strip(SharedBitmap::share(bitmap)), offset(o)
{
}

// Truncates: value 0.99 with 11 frames gives 9 (9.9), so only value 1 shows the last frame; with
// one frame it is always 0.
int Knob::frameNumber() const { return clampInt(static_cast<int>(getValue() * (frames - 1)), 0, frames - 1); }

void Knob::draw(Surface& surface)
{
    if (strip)
        surface.drawBitmap(*strip, size, Point{offset.x, offset.y + frameNumber() * frameHeight});
}

float Knob::valueFromAngle(Point p) const
{
    // y is flipped so that up is positive, as atan2 expects.
    const double dx = p.x - (size.left + size.right) / 2.0;
    const double dy = (size.top + size.bottom) / 2.0 - p.y;
    double degrees = std::atan2(dy, dx) * 180.0 / M_PI;  // counter-clockwise from the right
    // Moves -180..-135 to 180..225, so the range becomes (-135, 225]: the lower-left end is 225
    // and the lower-right end is -45.
    if (degrees <= -135.0)
        degrees += 360.0;
    // Below the knob, between the two ends, the nearer end holds.
    if (degrees < -45.0)
        return degrees < -90.0 ? 0.0f : 1.0f;
    // Maps 225 to 0, 90 (straight up) to 0.5 and -45 to 1, e.g. 0 degrees (pointer to the right)
    // gives 225 / 270 = 0.833.
    return limit(static_cast<float>((225.0 - degrees) / 270.0));
}

void Knob::anchor(const MouseEvent& e)
{
    // The anchor is the base a linear drag measures from; lastPoint is the base of a relative
    // circular step.
    anchorPoint = e.where;
    anchorValue = getValue();
    anchorModifiers = e.modifiers;
    lastPoint = e.where;
}

void Knob::mouseDown(const MouseEvent& e)
{
    // A Control-click or double-click resets to the default and closes the gesture at once;
    // dragging stays false, so the following moves do nothing.
    if ((e.modifiers & kControl) || e.doubleClick) {
        changeByUser(getDefaultValue());
        endGesture();
        return;
    }
    // Without a frame, absolute circular mode applies; Alt makes any mode linear.
    const int mode = getFrame() ? getFrame()->getKnobMode() : kCircularMode;
    linear = mode == kLinearMode || (e.modifiers & kAlt);
    dragging = true;
    anchor(e);
    // Only absolute circular mode jumps to the angle pressed; relative mode and Shift-presses
    // start from the current value.
    if (!linear && mode == kCircularMode && !(e.modifiers & kShift))
        changeByUser(valueFromAngle(e.where));
}

void Knob::mouseMoved(const MouseEvent& e)
{
    if (!dragging)
        return;
    if ((e.modifiers & kShift) != (anchorModifiers & kShift))
        anchor(e);  // switching between fine and coarse does not jump
    const bool fine = e.modifiers & kShift;
    float v = getValue();
    if (linear) {
        // Right and up both raise the value: 50 px right and 30 px up give 80 / 200 = +0.4, or
        // 0.04 with Shift.
        const float pixels = static_cast<float>((e.where.x - anchorPoint.x) + (anchorPoint.y - e.where.y));
        v = anchorValue + pixels / (kLinearRange * (fine ? kFineFactor : 1.0f));
    } else {
        const int mode = getFrame() ? getFrame()->getKnobMode() : kCircularMode;
        if (mode == kCircularMode && !fine) {
            v = valueFromAngle(e.where);
        } else {
            // Adds the angle turned since the last event, so the knob turns as far as the pointer
            // goes round it rather than to where it points.
            const float step = valueFromAngle(e.where) - valueFromAngle(lastPoint);
            v += fine ? step / kFineFactor : step;
        }
    }
    // Stored before changeByUser, so the next relative step measures from this event.
    lastPoint = e.where;
    changeByUser(v);
}

void Knob::mouseUp(const MouseEvent&)
{
    dragging = false;
    endGesture();
}

// --- Slider

Slider::Slider(const Rect& r, ControlListener* l, int32_t t, int firstPosition, int lastPosition, Bitmap* h,
               Bitmap* b, Point o, SliderDirection d)
    : Control(r, l, t),
      first(firstPosition),
      last(lastPosition),
      handle(SharedBitmap::share(h)),
      background(SharedBitmap::share(b)),
      offset(o),
      direction(d)
{
}

Point Slider::handleOrigin() const
{
    const double v = reversed() ? 1.0 - getValue() : getValue();
    // The small bias keeps a value made from a pixel (valueAt) on that pixel.
    const int position = static_cast<int>(first + v * (last - first) + 1e-4);
    if (horizontal())
        return Point{position + handleOffset.x, size.top + handleOffset.y};
    return Point{size.left + handleOffset.x, position + handleOffset.y};
}

void Slider::draw(Surface& surface)
{
    if (background)
        surface.drawBitmap(*background, size, offset);
    if (handle) {
        const Point o = handleOrigin();
        surface.drawBitmap(*handle, Rect::fromSize(o.x, o.y, handle->getWidth(), handle->getHeight()), Point{});
    }
}

float Slider::valueAt(Point p) const
{
    // A zero span would divide by zero below.
    if (last == first)
        return 0.0f;
    // The handle's middle goes under the pointer.
    float position;
    // Subtracts half the handle so its middle lands under the pointer: handle 20 wide, first 10,
    // last 110, pointer at x 70 gives position 60 and value 0.5.
    if (horizontal())
        position = p.x - (handle ? handle->getWidth() / 2 : 0) - handleOffset.x;
    else
        position = p.y - (handle ? handle->getHeight() / 2 : 0) - handleOffset.y;
    const float v = limit((position - first) / static_cast<float>(last - first));
    return reversed() ? 1.0f - v : v;
}

void Slider::follow(const MouseEvent& e)
{
    // Re-anchors when Shift changes, so fine dragging starts from the current value and pointer.
    if ((e.modifiers & kShift) != (anchorModifiers & kShift)) {
        anchorPoint = e.where;
        anchorValue = getValue();
        anchorModifiers = e.modifiers;
    }
    // Without Shift the handle follows the pointer absolutely.
    if (!(e.modifiers & kShift)) {
        changeByUser(valueAt(e.where));
        return;
    }
    if (last == first)
        return;
    // Fine mode moves a tenth of the pointer: span 100 and 50 px moved give +0.05.
    const int moved = horizontal() ? e.where.x - anchorPoint.x : e.where.y - anchorPoint.y;
    float delta = moved / static_cast<float>(last - first) / kFineFactor;
    // In the reversed directions a move right or down lowers the value.
    if (reversed())
        delta = -delta;
    changeByUser(anchorValue + delta);
}

void Slider::mouseDown(const MouseEvent& e)
{
    // Same reset as the knob: the default, then the gesture closed at once.
    if ((e.modifiers & kControl) || e.doubleClick) {
        changeByUser(getDefaultValue());
        endGesture();
        return;
    }
    dragging = true;
    anchorPoint = e.where;
    anchorValue = getValue();
    anchorModifiers = e.modifiers;
    // A Shift-press does not jump, so fine dragging starts from the current value.
    if (!(e.modifiers & kShift))
        changeByUser(valueAt(e.where));
}

void Slider::mouseMoved(const MouseEvent& e)
{
    if (dragging)
        follow(e);
}

void Slider::mouseUp(const MouseEvent&)
{
    dragging = false;
    endGesture();
}

// --- PositionSwitch

PositionSwitch::PositionSwitch(const Rect& r, ControlListener* l, int32_t t, int p, int h, Bitmap* b, Point o,
                               Selection s)
    : Control(r, l, t), positions(p > 1 ? p : 2), frameHeight(h), bitmap(SharedBitmap::share(b)), offset(o), selection(s)
{
}

int PositionSwitch::frameNumber() const
{
    // Rounds to the nearest position: value 0.6 with 3 positions gives floor(1.2 + 0.5) = 1.
    return clampInt(static_cast<int>(std::floor(getValue() * (positions - 1) + 0.5f)), 0, positions - 1);
}

void PositionSwitch::draw(Surface& surface)
{
    if (bitmap)
        surface.drawBitmap(*bitmap, size, Point{offset.x, offset.y + frameNumber() * frameHeight});
}

int PositionSwitch::positionAt(Point p) const
{
    int band;
    if (selection == Selection::vertical) {
        // Splits frameHeight into equal bands: frameHeight 60, 3 positions and a pointer 45 below
        // the top give 45 * 3 / 60 = 2.
        band = frameHeight > 0 ? (p.y - size.top) * positions / frameHeight : 0;
    } else {
        // Horizontal selection splits the bitmap's width, or the control's width when there is no
        // bitmap.
        const int width = bitmap ? bitmap->getWidth() : size.width();
        band = width > 0 ? (p.x - size.left) * positions / width : 0;
    }
    return clampInt(band, 0, positions - 1);
}

void PositionSwitch::choose(Point p, bool always)
{
    // positions is at least 2, so the divisor is never 0: position 1 of 3 gives 0.5.
    const float v = static_cast<float>(positionAt(p)) / static_cast<float>(positions - 1);
    // A press on the position already chosen still notifies and redraws, so every click reaches
    // the listener; moves report only real changes.
    if (always && v == getValue()) {
        notify();
        redraw();
        return;
    }
    changeByUser(v);
}

void PositionSwitch::mouseDown(const MouseEvent& e)
{
    dragging = true;
    choose(e.where, true);
}

void PositionSwitch::mouseMoved(const MouseEvent& e)
{
    if (dragging)
        choose(e.where, false);
}

void PositionSwitch::mouseUp(const MouseEvent&)
{
    dragging = false;
    endGesture();
}

void PositionSwitch::wheel(const MouseEvent&, int notches)
{
    // Steps whole positions: position 1 of 4 plus 3 notches is 4, clamped to 3, which is value 1.
    const int now = frameNumber() + notches;
    changeByUser(static_cast<float>(clampInt(now, 0, positions - 1)) / static_cast<float>(positions - 1));
}

// --- ToggleButton

ToggleButton::ToggleButton(const Rect& r, ControlListener* l, int32_t t, int h, Bitmap* b, Point o)
    : Control(r, l, t), frameHeight(h), bitmap(SharedBitmap::share(b)), offset(o)
{
}

void ToggleButton::draw(Surface& surface)
{
    if (bitmap)
        surface.drawBitmap(*bitmap, size, Point{offset.x, offset.y + frameNumber() * frameHeight});
}

void ToggleButton::mouseDown(const MouseEvent& e)
{
    pressed = true;
    valueAtPress = getValue();
    // The press only shows the new state; the listener hears nothing until the release.
    setValue(valueAtPress == 0.0f ? 1.0f : 0.0f);
    redraw();
    (void)e;
}

void ToggleButton::mouseMoved(const MouseEvent& e)
{
    if (!pressed)
        return;
    // The toggled state shows only while the pointer is over the button; dragging off shows the
    // old state again.
    const float shown = hitTest(e.where) ? (valueAtPress == 0.0f ? 1.0f : 0.0f) : valueAtPress;
    if (shown != getValue()) {
        setValue(shown);
        redraw();
    }
}

void ToggleButton::mouseUp(const MouseEvent& e)
{
    if (!pressed)
        return;
    // Applies the release point first, so releasing outside the button cancels the toggle.
    mouseMoved(e);
    pressed = false;
    // Notifies only when the value differs from the one at the press, and endGesture closes that
    // gesture in the same call.
    if (getValue() != valueAtPress)
        notify();
    endGesture();
    redraw();
}

void ToggleButton::wheel(const MouseEvent&, int notches)
{
    // Ignored during a press; a turn up sets 1 and a turn down sets 0.
    if (!pressed && notches != 0)
        changeByUser(notches > 0 ? 1.0f : 0.0f);
}

// --- Readout

Readout::Readout(const Rect& r, Bitmap* b, int32_t t) : Control(r, nullptr, t), background(SharedBitmap::share(b)) {}

// v == v is false only for NaN; other values are stored unlimited.
void Readout::setValue(float v) { value = v == v ? v : 0.0f; }

void Readout::text(char (&out)[kReadoutTextSize]) const
{
    // Zeroed first so a routine writing a short string leaves it terminated; the last byte is
    // forced to 0 in case the routine filled the buffer.
    std::memset(out, 0, sizeof out);
    if (ValueToText routine = toText.load(std::memory_order_relaxed))
        routine(getValue(), out);
    else
        std::snprintf(out, sizeof out, "%2.2f", getValue());
    out[kReadoutTextSize - 1] = '\0';
}

void Readout::draw(Surface& surface)
{
    if (background) {
        surface.drawBitmap(*background, size, Point{});
    } else {
        surface.fillRect(size, backColour);
        surface.frameRect(size, frameColour);
    }
    char shownText[kReadoutTextSize];
    text(shownText);
    surface.drawText(shownText, size, style);
}

// --- BarMeter

BarMeter::BarMeter(const Rect& r, Bitmap* onBitmap, Bitmap* offBitmap, int s, MeterOrientation o)
    : Control(r, nullptr, -1),
      on(SharedBitmap::share(onBitmap)),
      off(SharedBitmap::share(offBitmap)),
      steps(s > 0 ? s : 1),
      orientation(o)
{
}

int BarMeter::boundaryFor(float v) const
{
    // emptyFromRight lights the complement, so value 0.2 lights the same width as 0.8 does with
    // fillFromLeft.
    const double q = orientation == MeterOrientation::fillFromLeft ? v : 1.0 - v;
    // Rounds to whole steps: 10 steps, value 0.46 and width 200 light 5 steps, a boundary of 100.
    const long long lit = static_cast<long long>(std::floor(steps * q + 0.5));
    const int width = on ? on->getWidth() : size.width();
    return clampInt(static_cast<int>(lit * width / steps), 0, width);
}

// Stays dirty while the shown level is above the value, so idle redraws keep it falling.
bool BarMeter::isDirty() const { return Control::isDirty() || shown > getValue(); }

void BarMeter::draw(Surface& surface)
{
    const float v = getValue();
    // Falls by one step per draw but never below the value: shown 0.8, value 0.3 and step 0.1 give
    // 0.7, then 0.6, and so on down to 0.3.
    shown -= fallStep;
    if (shown < v)
        shown = v;
    const int x = boundaryFor(shown);
    if (on)
        surface.drawBitmap(*on, Rect(size.left, size.top, size.left + x, size.bottom), Point{});
    // The off bitmap's source starts at column x, so it lines up with its own left edge.
    if (off)
        surface.drawBitmap(*off, Rect(size.left + x, size.top, size.right, size.bottom), Point{x, 0});
}

// --- SplashArea

SplashArea::SplashArea(const Rect& r, ControlListener* l, int32_t t, Bitmap* b, const Rect& d, Point o)
    : Control(r, l, t), image(SharedBitmap::share(b)), display(d), offset(o)
{
}

// While shown, the image's area also catches clicks, so clicking on the image hides it.
bool SplashArea::hitTest(Point p) const { return size.contains(p) || (shown && display.contains(p)); }

void SplashArea::drawImage(Surface& surface)
{
    if (shown && image)
        surface.drawBitmap(*image, display, offset);
}

void SplashArea::mouseDown(const MouseEvent&)
{
    // The click toggles, notifies and closes the gesture at once; the whole frame is invalidated
    // because the image covers or uncovers other controls, and redrawn now only when called on the
    // frame's thread.
    shown = !shown;
    setValue(shown ? 1.0f : 0.0f);
    notify();
    endGesture();
    if (getFrame()) {
        getFrame()->invalidateAll();
        if (getFrame()->onFrameThread())
            getFrame()->redrawAll();
    }
}

}  // namespace kit
