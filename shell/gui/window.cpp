#include "window.h"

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
    if (factory)
        gFactory = factory;
}

std::unique_ptr<Window> createWindow() { return gFactory(); }

}  // namespace kit
