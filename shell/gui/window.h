// The seam between a frame and the system's windows: one implementation per
// window system (X11 here) and a headless one with no window at all.
#pragma once

#include <memory>

#include "controls.h"
#include "geometry.h"

namespace kit {

class Surface;

// What a window reports to its frame.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void onMouseDown(const MouseEvent& e) = 0;
    virtual void onMouseMoved(const MouseEvent& e) = 0;
    virtual void onMouseUp(const MouseEvent& e) = 0;
    // Notches of the vertical wheel at a point: up positive.
    virtual void onWheel(const MouseEvent& e, int notches) = 0;
    // Part of the window needs its pixels again.
    virtual void onExpose(const Rect& area) = 0;
};

class Window {
public:
    virtual ~Window() = default;
    // Creates the window as a child of the host's window at 0, 0; false when
    // that is not possible (no display, no such parent).
    virtual bool open(void* parent, int width, int height) = 0;
    // Puts the given area of the surface on screen.
    virtual void present(const Surface& surface, const Rect& area) = 0;
    // Handles every pending event; never waits.
    virtual void processEvents(WindowEvents& events) = 0;
};

using WindowFactory = std::unique_ptr<Window> (*)();

std::unique_ptr<Window> makeHeadlessWindow();
#if defined(KESTRUNE_KIT_X11)
std::unique_ptr<Window> makeX11Window();
#endif
#if defined(_WIN32)
std::unique_ptr<Window> makeWin32Window();
#endif

// The factory frames use: the system's windows unless replaced (tests use the
// headless one).
void setWindowFactory(WindowFactory factory);
std::unique_ptr<Window> createWindow();

// Editor scales: 1, or 2 for high-density screens; 0 where nothing is known.
// A scale that is not whole goes to the nearer of 1 and 2 (1.5 to 2); values
// that are not scales at all (not finite, 0 or less) give 0.
int roundScale(double scale);
// KESTRUNE_UI_SCALE, which overrides what hosts and the desktop say; 0 when
// it is unset or not a number.
int scaleFromEnvironment();
// What the desktop asks for: on X11 the Xft.dpi resource, 2 from 192 dpi up;
// 1 when nothing says otherwise.
int desktopScale();
#if defined(KESTRUNE_KIT_X11)
int x11DesktopScale();
#endif

}  // namespace kit
