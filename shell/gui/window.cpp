/*
 * Picks the Window implementation that createWindow builds through a factory pointer, chosen at
 * compile time (X11, then Win32, else headless) and replaceable at run time. It also turns a
 * requested scale, from the environment or the desktop, into one of the editor's quarter steps.
 */
#include "window.h"

#include <cmath>
#include <cstdlib>

namespace kit {

namespace {

// Draws into the frame's surface only; tests read the pixels from there.
class HeadlessWindow : public Window {
public:
    bool open(void*, int, int) override { return true; }
    void present(const Surface&, const Rect&) override {}
    void processEvents(WindowEvents&) override {}
};

#if defined(KESTRUNE_KIT_X11)
WindowFactory gFactory = makeX11Window;
#elif defined(_WIN32)
WindowFactory gFactory = makeWin32Window;
#else
WindowFactory gFactory = makeHeadlessWindow;
#endif

}  // namespace

std::unique_ptr<Window> makeHeadlessWindow() { return std::make_unique<HeadlessWindow>(); }

void setWindowFactory(WindowFactory factory)
{
    // A null factory is ignored, so createWindow always has a factory to call.
    if (factory)
        gFactory = factory;
}

std::unique_ptr<Window> createWindow() { return gFactory(); }

double roundScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0.0)
        return 0.0;
    // Rounds to the nearest quarter, then clamps to 1..2: 1.3 gives floor(5.7) / 4 = 1.25, 0.5
    // gives 1 and 3 gives 2.
    const double quarters = std::floor(scale * 4.0 + 0.5) / 4.0;
    return quarters < 1.0 ? 1.0 : (quarters > 2.0 ? 2.0 : quarters);
}

double scaleFromEnvironment()
{
    const char* text = std::getenv("KESTRUNE_UI_SCALE");
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only a string that strtod consumes entirely counts, so "1.5x" gives 0, not 1.5.
    return *end == '\0' ? roundScale(value) : 0;
}

double desktopScale()
{
#if defined(KESTRUNE_KIT_X11)
    return x11DesktopScale();
#else
    return 1.0;
#endif
}

}  // namespace kit
