// The editor's window on X11: a child of the host's window on a connection of
// its own. Linux hosts have no shared event loop, so the frame's idle (driven
// by effEditIdle) drains this connection's events without waiting.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "surface.h"
#include "window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kit {

namespace {

bool gErrorSeen = false;

int trapError(Display*, XErrorEvent*)
{
    gErrorSeen = true;
    return 0;
}

// Catches the errors of the requests made while it lives (after waiting for
// their answers) instead of letting Xlib's default handler end the host. The
// handler is process-wide, so it is set only for that short span.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display(d)
    {
        XSync(display, False);
        gErrorSeen = false;
        previous = XSetErrorHandler(trapError);
    }
    ~ErrorTrap() { release(); }
    // Waits for the answers; true when any request failed.
    bool failed()
    {
        release();
        return gErrorSeen;
    }

private:
    void release()
    {
        if (!display)
            return;
        XSync(display, False);
        XSetErrorHandler(previous);
        display = nullptr;
    }
    Display* display;
    XErrorHandler previous = nullptr;
};

int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int bitsOf(unsigned long mask)
{
    int bits = 0;
    for (; mask; mask >>= 1)
        bits += mask & 1;
    return bits;
}

int modifiersOf(unsigned int state)
{
    int m = 0;
    if (state & ShiftMask)
        m |= kShift;
    if (state & ControlMask)
        m |= kControl;
    if (state & Mod1Mask)
        m |= kAlt;
    return m;
}

MouseEvent eventOf(const XButtonEvent& b)
{
    return MouseEvent{Point{b.x, b.y}, modifiersOf(b.state), false, static_cast<uint32_t>(b.time)};
}

class X11Window : public Window {
public:
    ~X11Window() override { destroy(); }

    bool open(void* parent, int width, int height) override
    {
        if (!parent || width <= 0 || height <= 0)
            return false;
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const ::Window parentId = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));

        // A parent that does not exist must fail the open, not end the host.
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes;
        const Status known = XGetWindowAttributes(display, parentId, &parentAttributes);
        if (known && !gErrorSeen) {
            XSetWindowAttributes attributes;
            std::memset(&attributes, 0, sizeof attributes);
            attributes.event_mask =
                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
            attributes.background_pixel = 0;
            window = XCreateWindow(display, parentId, 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWEventMask | CWBackPixel, &attributes);
        }
        if (trap.failed() || !known || !window) {
            window = 0;
            destroy();
            return false;
        }
        visual = parentAttributes.visual;
        depth = parentAttributes.depth;
        if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
            destroy();
            return false;
        }
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (!image) {
            destroy();
            return false;
        }
        // The usual 24-bit layout takes our pixels as they are.
        direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                 image->blue_mask == 0xff && image->byte_order == LSBFirst && isLittleEndian();
        if (depth == 32)
            opaque = 0xffffffffUL & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
        image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * height, 1));
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        XFlush(display);
        return true;
    }

    void present(const Surface& surface, const Rect& area) override
    {
        if (!image || !window)
            return;
        const Rect r = area.intersect(Rect(0, 0, image->width, image->height)).intersect(surface.pixelBounds());
        if (r.empty())
            return;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = surface.pixel(x, y);
                if (direct) {
                    reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line)[x] =
                        static_cast<uint32_t>(p | opaque);
                    continue;
                }
                XPutPixel(image, x, y, convert(p));
            }
        }
        // The host may have destroyed its window (and ours) before closing us.
        ErrorTrap trap(display);
        XPutImage(display, window, gc, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()));
        if (trap.failed())
            window = 0;
    }

    void processEvents(WindowEvents& events) override
    {
        if (!display)
            return;
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.xany.window != window)
                continue;
            switch (e.type) {
            case ButtonPress: {
                const MouseEvent m = eventOf(e.xbutton);
                // Buttons 4 and 5 are the wheel's notches up and down; 6 and
                // 7, the horizontal wheel, move nothing.
                if (e.xbutton.button == Button1)
                    events.onMouseDown(m);
                else if (e.xbutton.button == Button4 || e.xbutton.button == Button5)
                    events.onWheel(m, e.xbutton.button == Button4 ? 1 : -1);
                break;
            }
            case ButtonRelease:
                if (e.xbutton.button == Button1)
                    events.onMouseUp(eventOf(e.xbutton));
                break;
            case MotionNotify:
                // Only the latest position matters.
                while (XCheckTypedWindowEvent(display, window, MotionNotify, &e)) {
                }
                events.onMouseMoved(MouseEvent{Point{e.xmotion.x, e.xmotion.y}, modifiersOf(e.xmotion.state), false,
                                               static_cast<uint32_t>(e.xmotion.time)});
                break;
            case DestroyNotify:
                // The host destroyed its window (and ours with it) before closing us.
                window = 0;
                return;
            case Expose:
                events.onExpose(Rect::fromSize(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height));
                break;
            default:
                break;
            }
        }
    }

private:
    static bool isLittleEndian()
    {
        const uint16_t probe = 1;
        return *reinterpret_cast<const unsigned char*>(&probe) == 1;
    }

    unsigned long convert(uint32_t p) const
    {
        auto channel = [](unsigned value, unsigned long mask) {
            const int bits = bitsOf(mask);
            const unsigned scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
            return (static_cast<unsigned long>(scaled) << shiftOf(mask)) & mask;
        };
        return channel((p >> 16) & 0xff, visual->red_mask) | channel((p >> 8) & 0xff, visual->green_mask) |
               channel(p & 0xff, visual->blue_mask) | opaque;
    }

    void destroy()
    {
        if (!display)
            return;
        if (image)
            XDestroyImage(image);  // frees its data too
        image = nullptr;
        if (gc)
            XFreeGC(display, gc);
        gc = nullptr;
        // The host may destroy the parent as soon as we return, so the window
        // goes now; a host that destroyed it already causes an error to ignore.
        {
            ErrorTrap trap(display);
            if (window)
                XDestroyWindow(display, window);
            window = 0;
        }
        XCloseDisplay(display);
        display = nullptr;
    }

    Display* display = nullptr;
    ::Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    XImage* image = nullptr;
    GC gc = nullptr;
    bool direct = false;
    // The alpha bits of a 32-bit (compositing) visual, all set: the editor is opaque.
    unsigned long opaque = 0;
};

}  // namespace

std::unique_ptr<Window> makeX11Window() { return std::make_unique<X11Window>(); }

double x11DesktopScale()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1.0;
    // The desktop's font resolution, as its toolkits set it for scaling:
    // "Xft.dpi:\t192" among the screen's resources.
    double dpi = 0.0;
    if (const char* resources = XResourceManagerString(display)) {
        const char* key = "Xft.dpi:";
        const size_t keyLength = std::strlen(key);
        for (const char* line = resources; line && *line;) {
            if (std::strncmp(line, key, keyLength) == 0) {
                dpi = std::strtod(line + keyLength, nullptr);
                break;
            }
            line = std::strchr(line, '\n');
            if (line)
                ++line;
        }
    }
    XCloseDisplay(display);
    const double scale = roundScale(dpi / 96.0);
    return scale > 0.0 ? scale : 1.0;
}

}  // namespace kit
