// The demonstration plug-in through its entry point, its editor in a real X11
// window on a virtual framebuffer: a pointer click made by the X server
// reaches the host as automation and changes the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "demo_bitmaps.h"
#include "kitdemo.h"
#include "plugin_host.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

class KitdemoWindow : public ::testing::Test {
protected:
    // Starts one virtual X server for the whole suite and points DISPLAY at it, so the plug-in's
    // own connection opens on the same server as the test's.
    static void SetUpTestSuite()
    {
        server = new testx::VirtualDisplay;
        if (server->running())
            setenv("DISPLAY", server->name().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // Fails each test with the server's reported problem when the virtual display could not
        // start.
        ASSERT_TRUE(server->running()) << server->problem();
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(nullptr, display);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    // A top-level window standing in for the host's editor window.
    Window hostWindow(int width, int height)
    {
        Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0);
        // Waits for MapNotify so the window is viewable before the editor opens in it; XGetImage
        // on an unmapped window would fail.
        XSelectInput(display, w, StructureNotifyMask);
        XMapWindow(display, w);
        for (XEvent e;;) {
            XNextEvent(display, &e);
            if (e.type == MapNotify)
                break;
        }
        return w;
    }

    uint32_t pixel(Window w, int x, int y)
    {
        XImage* image = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        // 0xffffffff cannot equal any colour, since read pixels are masked to 24 bits. A failed
        // read therefore never counts as a match.
        if (!image)
            return 0xffffffff;
        const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return p;
    }

    // Runs the editor's idle until the pixel shows the colour (or a while passed).
    bool waitFor(testhost::Plugin& p, Window w, int x, int y, uint32_t colour)
    {
        // Tries up to 200 times with 10 ms sleeps, about two seconds, driving the editor's idle
        // each round so it can repaint.
        for (int i = 0; i < 200; ++i) {
            p.dispatch(effEditIdle);
            XSync(display, False);
            if (pixel(w, x, y) == colour)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void clickAt(Window w, int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        // XTest moves the pointer in root-window coordinates, so the window-local point is
        // translated first.
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        // Flushes the fake events so the server has delivered the click before the next idle.
        XSync(display, False);
    }

    static testx::VirtualDisplay* server;
    Display* display = nullptr;
};

testx::VirtualDisplay* KitdemoWindow::server = nullptr;

}  // namespace

TEST_F(KitdemoWindow, ClickReachesTheHostAndChangesThePicture)
{
    testhost::Plugin p(KITDEMO_PATH);
    ASSERT_TRUE(p.loaded());
    ERect* rect = nullptr;
    // The host window is sized from the editor's own rectangle, as a host would size it.
    ASSERT_EQ(1, p.dispatch(effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    const Window host = hostWindow(rect->right - rect->left, rect->bottom - rect->top);
    ASSERT_EQ(1, p.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host)));

    // (45, 15) lies inside the toggle's rectangle {40, 10, 60, 20}, which starts off because
    // bypass starts at zero.
    EXPECT_TRUE(waitFor(p, host, 45, 15, demo::kToggleOff));
    // (5, 5) lies outside every row, so it shows the background bitmap itself.
    EXPECT_EQ(demo::backgroundAt(5, 5), pixel(host, 5, 5));
    // Gain starts at 1.0, so the 41-frame knob shows frame 40.
    EXPECT_EQ(demo::knobFrameColour(40), pixel(host, 15, 15));

    clickAt(host, 45, 15);  // the toggle
    EXPECT_TRUE(waitFor(p, host, 45, 15, demo::kToggleOn));
    // One click must produce exactly one automation call, carrying bypass set to 1.
    ASSERT_EQ(1u, p.automateCalls.size());
    EXPECT_EQ(demo::kBypass, p.automateCalls[0].index);
    EXPECT_FLOAT_EQ(1.0f, p.automateCalls[0].value);
    EXPECT_FLOAT_EQ(1.0f, p.getParameter(demo::kBypass));

    // Host automation shows in the open window too.
    p.setParameter(demo::kGain, 0.5f);
    // Gain 0.5 maps to frame 20 of frames 0 to 40.
    EXPECT_TRUE(waitFor(p, host, 15, 15, demo::knobFrameColour(20)));

    p.dispatch(effEditClose);
    XDestroyWindow(display, host);
    XSync(display, False);
}

TEST_F(KitdemoWindow, HostWindowDestroyedBeforeCloseEndsNothing)
{
    testhost::Plugin p(KITDEMO_PATH);
    ASSERT_TRUE(p.loaded());
    const Window host = hostWindow(300, 200);
    ASSERT_EQ(1, p.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host)));
    EXPECT_TRUE(waitFor(p, host, 45, 15, demo::kToggleOff));
    // Destroys the parent while the editor is still open. Later parameter changes, idles and the
    // close must go through, and the value must still be stored.
    XDestroyWindow(display, host);
    XSync(display, False);
    p.setParameter(demo::kGain, 0.25f);
    for (int i = 0; i < 5; ++i)
        p.dispatch(effEditIdle);
    p.dispatch(effEditClose);
    EXPECT_FLOAT_EQ(0.25f, p.getParameter(demo::kGain));
}

TEST_F(KitdemoWindow, UnknownParentFailsTheOpen)
{
    testhost::Plugin p(KITDEMO_PATH);
    ASSERT_TRUE(p.loaded());
    // No window has this id, so the open must report failure. Idle and close after a failed open
    // must still be harmless.
    EXPECT_EQ(0, p.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7ffffff0})));
    p.dispatch(effEditIdle);
    p.dispatch(effEditClose);
}

TEST(KitdemoWithoutDisplay, LoadsAndOpenFailsGracefully)
{
    const char* saved = std::getenv("DISPLAY");
    // Copies the value, because the pointer from getenv may not survive the setenv below.
    const std::string restore = saved ? saved : "";
    setenv("DISPLAY", ":32767", 1);  // no server there
    {
        testhost::Plugin p(KITDEMO_PATH);
        ASSERT_TRUE(p.loaded());
        // The editor flag stays set even though no display can be reached.
        EXPECT_TRUE(p.effect->flags & effFlagsHasEditor);
        EXPECT_EQ(0, p.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x200001})));
        p.dispatch(effEditIdle);
        p.dispatch(effEditClose);
        std::vector<float> in(16, 0.25f);
        std::vector<float> outL;
        std::vector<float> outR;
        p.processReplacing(in, in, outL, outR);
        // Audio still runs without a display. Gain defaults to 1, so 0.25 passes through
        // unchanged.
        EXPECT_FLOAT_EQ(0.25f, outL[5]);
    }
    // Restores DISPLAY for the later tests in this process, which rely on the virtual server's
    // name.
    if (saved)
        setenv("DISPLAY", restore.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
