// kestrune-host snapshot: opens a plug-in's editor in a real X11 window (on
// whatever DISPLAY names, e.g. a virtual framebuffer), plays clicks and drags
// on it as real pointer events, and writes what the window shows as a PNG.
// Every parameter change the editor reports to the host is printed.
// --scale announces a display scale to the editor as Windows hosts do, so
// the picture is the editor drawn at that scale; --shift, --control and
// --alt hold the key through the next gesture; --knob-mode chooses the
// host's knob mode (0 circular, 1 relative circular, 2 linear).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli.h"
#include "gui/image_codec.h"
#include "gui/picture.h"
#include "host_plugin.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace kestrune {

namespace {

// One pointer gesture in window pixels. A click uses only x1,y1. A drag presses the button at
// x1,y1 and releases it at x2,y2. The held keys are pressed before the button goes down and
// released after it comes up.
struct Gesture {
    bool drag = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    unsigned modifiers = 0;  // held keys, kShiftKey...
};

// Session::keys reads bit k as the k-th of left Shift, Control and Alt, so these values must stay
// 1, 2 and 4 in that order.
enum HeldKey : unsigned { kShiftKey = 1, kControlKey = 2, kAltKey = 4 };

// Everything parseOptions fills in. The gestures are played in the order they appear on the
// command line, and the settings are applied before the editor opens.
struct SnapshotOptions {
    std::string plugin;
    std::string output;
    std::vector<std::string> settings;
    std::vector<Gesture> gestures;
    double scale = 0.0;  // 0: none announced
    int knobMode = -1;   // -1: the plug-in's default
};

// effVendorSpecific's index and value for a display scale ('PreS', 'AeCs').
constexpr int32_t kScaleIndex = 0x50726553;
constexpr intptr_t kScaleValue = 0x41654373;

// The editor's idle calls between steps: hosts call it every 20 to 60 ms.
constexpr auto kIdlePeriod = std::chrono::milliseconds(10);
// Pixels per pointer step while dragging.
constexpr int kDragStep = 4;

// Splits the text at its first comma, and both parts must be integers from 0 to 32767. On any
// failure it returns false and leaves x and y untouched. For example, "12,300" gives 12 and 300,
// while "12" (no comma) and "-1,5" both fail.
bool parsePoint(const std::string& text, int& x, int& y)
{
    const size_t comma = text.find(',');
    int64_t a = 0;
    int64_t b = 0;
    if (comma == std::string::npos || !parseInteger(text.substr(0, comma), a) ||
        !parseInteger(text.substr(comma + 1), b) || a < 0 || b < 0 || a > 32767 || b > 32767)
        return false;
    x = static_cast<int>(a);
    y = static_cast<int>(b);
    return true;
}

// Walks the arguments once and returns an empty string on success, or else the first usage
// message. The key options only accumulate into held. The next --click or --drag takes that mask
// and clears it, so "--shift --click 5,5 --click 6,6" holds Shift for the first click only. An
// argument that does not start with '-' is positional, and so is a lone "-". Exactly two
// positionals are required.
std::string parseOptions(const Arguments& args, SnapshotOptions& options)
{
    std::vector<std::string> positional;
    unsigned held = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string text;
        if (arg == "--scale") {
            // The scale must lie above 0 and at most 8. An unset scale stays 0, which means no
            // scale is announced.
            if (!optionValue(args, i, text) || !parseNumber(text, options.scale) || options.scale <= 0.0 ||
                options.scale > 8.0)
                return "--scale needs a display scale such as 1 or 2";
        } else if (arg == "--knob-mode") {
            int64_t mode = 0;
            if (!optionValue(args, i, text) || !parseInteger(text, mode) || mode < 0 || mode > 2)
                return "--knob-mode needs 0 (circular), 1 (relative circular) or 2 (linear)";
            options.knobMode = static_cast<int>(mode);
        } else if (arg == "--shift") {
            held |= kShiftKey;
        } else if (arg == "--control") {
            held |= kControlKey;
        } else if (arg == "--alt") {
            held |= kAltKey;
        } else if (arg == "--set") {
            if (!optionValue(args, i, text))
                return "--set needs NAME=VALUE";
            options.settings.push_back(text);
        } else if (arg == "--click") {
            Gesture g;
            // std::exchange hands the keys gathered so far to this gesture and resets held for the
            // next one.
            g.modifiers = std::exchange(held, 0u);
            if (!optionValue(args, i, text) || !parsePoint(text, g.x1, g.y1))
                return "--click needs X,Y in window pixels";
            options.gestures.push_back(g);
        } else if (arg == "--drag") {
            Gesture g;
            g.modifiers = std::exchange(held, 0u);
            g.drag = true;
            // The text is split at its first colon. A missing value and a missing colon both end
            // in the same message.
            const size_t colon = optionValue(args, i, text) ? text.find(':') : std::string::npos;
            if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
                !parsePoint(text.substr(colon + 1), g.x2, g.y2))
                return "--drag needs X1,Y1:X2,Y2 in window pixels";
            options.gestures.push_back(g);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return "snapshot needs PLUGIN OUT.png";
    options.plugin = positional[0];
    options.output = positional[1];
    return {};
}

// The host's side of the editor: a top-level window on its own connection.
class HostWindow {
public:
    // Creates a borderless window of the editor's size at the root origin. It selects
    // StructureNotify so that MapNotify is reported, maps the window and polls for that event. If
    // the event never comes, the constructor still returns and the window is used anyway.
    HostWindow(Display* d, int width, int height) : display(d)
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0);
        XStoreName(display, window, "kestrune-host snapshot");
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        for (int waited = 0; waited < 200; ++waited) {  // at most about 2 s
            XEvent e;
            if (XCheckTypedWindowEvent(display, window, MapNotify, &e))
                return;
            std::this_thread::sleep_for(kIdlePeriod);
        }
    }
    // In runSnapshot, host is declared after closeDisplay, so this destructor runs first, while
    // the connection is still open.
    ~HostWindow()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    Window id() const { return window; }

private:
    Display* display;
    Window window;
};

// Drives the open editor. Pointer and key events go through XTest to the server, and idle rounds
// between them pump effEditIdle, so the editor receives each event and redraws before the next
// one.
class Session {
public:
    Session(Display* d, HostPlugin& p, Window w) : display(d), plugin(p), window(w) {}

    // Each round is one effEditIdle, then an XSync so pending requests reach the server, then a
    // kIdlePeriod sleep. idle(10) therefore lasts at least 100 ms.
    void idle(int times)
    {
        for (int i = 0; i < times; ++i) {
            plugin.dispatch(effEditIdle);
            XSync(display, False);
            std::this_thread::sleep_for(kIdlePeriod);
        }
    }

    // XTest moves the real pointer in root coordinates, so the window-relative point is translated
    // to the root first.
    void moveTo(int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
    }

    void button(bool down)
    {
        // Button 1 is the primary pointer button.
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }

    // Presses or releases the held keys of a gesture.
    void keys(unsigned modifiers, bool down)
    {
        // The order matches the HeldKey bits. A keysym with no keycode on this server is skipped
        // without error.
        const KeySym symbols[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
        for (unsigned k = 0; k < 3; ++k) {
            if (!(modifiers & (1u << k)))
                continue;
            const KeyCode code = XKeysymToKeycode(display, symbols[k]);
            if (code)
                XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        }
        XSync(display, False);
    }

    // Keys go down first and come up last, so the modifiers surround the whole gesture. A drag
    // takes steps shorter than kDragStep along its longer axis, and the last step lands exactly on
    // x2,y2. From 10,10 to 30,15, dx is 20, which gives 20/4+1 = 6 steps. Integer division then
    // yields 13,10; 16,11; 20,12; 23,13; 26,14; 30,15.
    void play(const Gesture& g)
    {
        keys(g.modifiers, true);
        moveTo(g.x1, g.y1);
        idle(2);
        button(true);
        idle(2);
        if (g.drag) {
            const int dx = g.x2 - g.x1;
            const int dy = g.y2 - g.y1;
            const int steps = std::max(std::abs(dx), std::abs(dy)) / kDragStep + 1;
            for (int s = 1; s <= steps; ++s) {
                moveTo(g.x1 + dx * s / steps, g.y1 + dy * s / steps);
                idle(1);
            }
        }
        button(false);
        idle(2);
        keys(g.modifiers, false);
        idle(1);
    }

    // The window's pixels as 0x00RRGGBB.
    bool capture(int width, int height, std::vector<uint32_t>& pixels)
    {
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        // Finds the mask's lowest set bit, shifts the field down and scales it by 255 over the
        // field's maximum. For a red mask of 0xF800 the shift is 11 and the maximum is 31, so a
        // field of 31 gives 255 and a field of 16 gives 131.
        auto channel = [](unsigned long p, unsigned long mask) {
            if (!mask)
                return 0u;
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            const unsigned long max = mask >> shift;
            return static_cast<unsigned>(((p & mask) >> shift) * 255 / max);
        };
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels[static_cast<size_t>(y) * width + x] = (channel(p, image->red_mask) << 16) |
                                                             (channel(p, image->green_mask) << 8) |
                                                             channel(p, image->blue_mask);
            }
        }
        XDestroyImage(image);
        return true;
    }

private:
    Display* display;
    HostPlugin& plugin;
    Window window;
};

}  // namespace

// The steps run in a fixed order. Options, the display and XTest are checked before the plug-in
// loads. Then the settings are applied and the knob mode and scale are announced. Only after that
// is the editor size asked. The window is created at that size and passed to effEditOpen as the
// parent.
int runSnapshot(const Arguments& args)
{
    SnapshotOptions options;
    const std::string problem = parseOptions(args, options);
    if (!problem.empty())
        return fail(problem, kExitUsage);

    // This name is used only for the message. XOpenDisplay(nullptr) reads DISPLAY itself.
    const char* displayName = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const std::string where = displayName && *displayName ? std::string("'") + displayName + "'"
                                                               : std::string("(DISPLAY is not set)");
        return fail("no X display " + where + "; run under a virtual framebuffer, e.g. xvfb-run kestrune-host snapshot ...");
    }
    // Closes the connection on every return from here on, failures included.
    struct CloseDisplay {
        Display* d;
        ~CloseDisplay() { XCloseDisplay(d); }
    } closeDisplay{display};
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return fail("the X server has no XTest extension to play pointer events with");

    std::string reason;
    const std::string path = resolvePlugin(options.plugin, reason);
    if (path.empty())
        return fail(reason);
    std::unique_ptr<HostPlugin> plugin = HostPlugin::load(path, reason);
    if (!plugin)
        return fail(reason);
    if (!(plugin->effect().flags & effFlagsHasEditor))
        return fail(options.plugin + " has no editor");
    // Each parameter report is printed as "automate INDEX VALUE". stdout is flushed once the
    // editor has closed.
    plugin->onAutomate = [](int32_t index, float value) { std::printf("automate %d %.6g\n", index, value); };
    for (const std::string& setting : options.settings) {
        int32_t index = 0;
        float value = 0.0f;
        // The first bad setting ends the run with a usage exit, before the editor is opened.
        const std::string bad = parseSetting(*plugin, setting, index, value);
        if (!bad.empty())
            return fail(bad, kExitUsage);
        plugin->setParameter(index, value);
    }

    if (options.knobMode >= 0)
        plugin->dispatch(effSetEditKnobMode, 0, options.knobMode);
    // Any answer other than 1 means the editor did not take the scale. The run only warns and goes
    // on unscaled.
    if (options.scale > 0.0 && plugin->dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr,
                                                 static_cast<float>(options.scale)) != 1)
        std::fprintf(stderr, "kestrune-host: %s does not take a display scale\n", options.plugin.c_str());
    ERect* rect = nullptr;
    // The plug-in fills in a pointer to its rectangle. The width and height taken from it must
    // each be 1 to 8192.
    if (!plugin->dispatch(effEditGetRect, 0, 0, &rect) || !rect)
        return fail(options.plugin + " reports no editor size");
    int width = rect->right - rect->left;
    int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return fail(options.plugin + " reports an editor size of " + std::to_string(width) + " x " +
                    std::to_string(height));
    HostWindow host(display, width, height);
    if (!plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host.id())))
        return fail("the editor of " + options.plugin + " did not open");

    Session session(display, *plugin, host.id());
    // Ten idle rounds before the gestures let the editor draw its first frame, and ten after them
    // let it settle.
    session.idle(10);
    for (const Gesture& g : options.gestures)
        session.play(g);
    session.idle(10);
    // The editor's own surface, whole whatever the screen's size; the
    // window's pixels where an editor does not answer.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    kit::PictureRequest picture{pixels.data(), pixels.size(), 0, 0};
    // The editor is asked first to draw itself into pixels. The X capture runs only when that
    // answer is not 1 or the picture's size differs from the window's.
    const bool captured =
        (plugin->dispatch(effVendorSpecific, kit::kPictureIndex, kit::kPictureValue, &picture) == 1 &&
         picture.width == width && picture.height == height) ||
        session.capture(width, height, pixels);
    // The editor is closed before the capture result is checked, so it also closes when reading
    // failed.
    plugin->dispatch(effEditClose);
    std::fflush(stdout);
    if (!captured)
        return fail("cannot read the editor's window");
    if (!kit::writePng(options.output, width, height, pixels))
        return fail("cannot write " + options.output);
    std::printf("wrote %s (%d x %d)\n", options.output.c_str(), width, height);
    return 0;
}

}  // namespace kestrune
