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

// Editor scales: 1 to 2 in quarter steps (1, 1.25, 1.5, 1.75, 2), the
// display scales laptops and desktops run at; 0 where nothing is known. A
// scale in between goes to the nearest quarter, one beyond the range to its
// end; values that are not scales at all (not finite, 0 or less) give 0.
double roundScale(double scale);
// The scale a frame draws its surface at: 1 at scale 1, else 2 (the sharp
// set, reduced to the display scale as it goes on screen).
inline int drawingScale(double scale) { return scale > 1.0 ? 2 : 1; }
// KESTRUNE_UI_SCALE, which overrides what hosts and the desktop say; 0 when
// it is unset or not a number.
double scaleFromEnvironment();
// What the desktop asks for: on X11 the Xft.dpi resource over 96; 1 when
// nothing says otherwise.
double desktopScale();
#if defined(KESTRUNE_KIT_X11)
double x11DesktopScale();
#endif

}  // namespace kit
