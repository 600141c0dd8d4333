// The editor's window contents: a background, the controls in the order they
// were added, and the software surface they are drawn on.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "controls.h"
#include "surface.h"
#include "window.h"

namespace kit {

class Frame : public WindowEvents {
public:
    // Opens a window of the given size as a child of parent; isOpen() tells
    // whether that worked. size is in layout pixels; the window is that size
    // times the display scale (1 to 2, rounded to whole pixels), and mouse
    // positions come back to layout pixels, so controls work the same at
    // every scale. Above 1 the surface is drawn at 2; a scale between 1 and
    // 2 shows it reduced to the window's size.
    Frame(const Rect& size, void* parent, double scale = 1.0);
    ~Frame() override;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool isOpen() const { return window != nullptr; }

    // Takes a reference of its own.
    void setBackground(Bitmap* bitmap);
    // Takes ownership of the control.
    void addView(Control* control);
    const std::vector<Control*>& getControls() const { return controls; }

    // The scale the surface is drawn at (1 or 2): the bitmaps' scale.
    int getScale() const { return surface.getScale(); }

    void setKnobMode(int mode) { knobMode = mode; }
    int getKnobMode() const { return knobMode; }

    // Handles pending window events, then redraws every control whose value
    // changed since it was last drawn (everything on the first call).
    void idle();
    // Draws everything now.
    void redrawAll();
    // Draws one control now (on the frame's thread only).
    void redraw(Control* control);
    // Draws everything at the next idle.
    void invalidateAll() { fullRedraw = true; }
    bool onFrameThread() const { return std::this_thread::get_id() == owner; }

    const Surface& getSurface() const { return surface; }
    // What the window shows: the surface, or its reduction at a scale between 1 and 2.
    const Surface& getShown() const { return shown ? *shown : surface; }

    // Window events: positions and areas in the window's own pixels.
    void onMouseDown(const MouseEvent& e) override;
    void onMouseMoved(const MouseEvent& e) override;
    void onMouseUp(const MouseEvent& e) override;
    void onWheel(const MouseEvent& e, int notches) override;
    void onExpose(const Rect& area) override;

private:
    // The event at the layout pixel its window pixel lies in.
    MouseEvent inLayout(const MouseEvent& e) const;
    // The control that takes a press or the wheel at p, or null.
    Control* controlAt(Point p) const;
    // Ends the wheel's gesture, if one is open.
    void restWheel();

    // Fills the area of the reduced picture (its own pixels) from the surface.
    void reduce(const Rect& area);

    void drawArea(const Rect& area);
    void drawControl(Control* control);
    void present();

    // The surface pixels one shown pixel averages, with their shares.
    struct Taps {
        int first;
        float weight[3];
    };

    Rect size;
    double displayScale;
    std::unique_ptr<Window> window;
    Surface surface;
    std::unique_ptr<Surface> shown;  // only between 1 and 2
    std::vector<Taps> columns, rows;
    SharedBitmap background;
    std::vector<Control*> controls;
    Control* tracking = nullptr;
    // The control the wheel turns, until the wheel rests.
    Control* wheeling = nullptr;
    std::chrono::steady_clock::time_point lastNotch;
    // The last press, for telling a double-click.
    Control* lastPressed = nullptr;
    MouseEvent lastPress;
    int knobMode = kCircularMode;
    bool fullRedraw = true;
    std::thread::id owner;
};

}  // namespace kit
