/*
 * Implements the editor test helpers: one virtual X server for the program, pixel comparisons of a
 * grabbed window against decoded artwork or readouts drawn by the kit, and EditorWindow, which
 * hosts a plug-in's editor through its dispatcher. EditorWindow opens its own X connection,
 * creates and maps a host window the size of the editor's rectangle and opens the editor in it.
 * Every gesture is faked with XTest in root coordinates and interleaved with idle(), which syncs
 * the X server and sends effEditIdle so the editor handles the events. grab reads the host window
 * back as 0x00RRGGBB pixels for showsAt, showsFrameAt and readoutShows. The gestures return at
 * once when the editor is not open.
 */
#include "editor_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "gui/bitmap.h"
#include "gui/image_codec.h"
#include "kitdemo/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testeditor {

namespace {

// Room for the largest editor at scale 2 (1276 x 1062).
constexpr const char* kScreen = "1400x1100x24";
// Pointer steps while dragging, in pixels.
constexpr int kDragStep = 4;

// Created by the lambda on the first call only and kept for the rest of the program; DISPLAY is
// set so the editors connect to this server.
testx::VirtualDisplay* server()
{
    static testx::VirtualDisplay* running = [] {
        auto* s = new testx::VirtualDisplay(kScreen);
        if (s->running())
            setenv("DISPLAY", s->name().c_str(), 1);
        return s;
    }();
    return running;
}

// Six lowercase hex digits, zero-padded: 0xff8000 gives "ff8000", 0x80 gives "000080".
std::string hex(uint32_t p)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06x", p);
    return text;
}

// Whether the window's area at (x, y) equals the image; reports the first
// difference.
bool sameArea(const Image& window, const Image& image, int x, int y, const std::string& what)
{
    // An empty image fails rather than matching with zero pixels compared.
    if (image.empty()) {
        ADD_FAILURE() << what << ": no image to compare with";
        return false;
    }
    // Keeps every window.at below inside the window's pixels.
    if (x < 0 || y < 0 || x + image.width > window.width || y + image.height > window.height) {
        ADD_FAILURE() << what << " does not fit the window at " << x << ", " << y;
        return false;
    }
    // All differing pixels are counted, but only the first in row-major order is reported with
    // both colours.
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int row = 0; row < image.height; ++row)
        for (int col = 0; col < image.width; ++col)
            if (window.at(x + col, y + row) != image.at(col, row)) {
                // True only on the first difference, since differing is incremented after the
                // comparison.
                if (differing++ == 0) {
                    firstX = col;
                    firstY = row;
                }
            }
    if (differing == 0)
        return true;
    ADD_FAILURE() << what << " at " << x << ", " << y << ": " << differing << " pixels differ, first at +" << firstX
                  << ", +" << firstY << " (window " << hex(window.at(x + firstX, y + firstY)) << ", expected "
                  << hex(image.at(firstX, firstY)) << ")";
    return false;
}

}  // namespace

// The intersection with the image bounds keeps at() in range for any requested rectangle; rows are
// copied top to bottom, each left to right.
Image Image::crop(const kit::Rect& r) const
{
    const kit::Rect c = r.intersect(kit::Rect(0, 0, width, height));
    Image out;
    out.width = c.width();
    out.height = c.height();
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x)
            out.pixels.push_back(at(x, y));
    return out;
}

// Reads the whole file; a missing or unreadable file gives no bytes, and a decode failure returns
// a fresh empty image rather than the partly filled one.
Image loadImage(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Image image;
    if (bytes.empty() || !kit::decodeImage(bytes.data(), bytes.size(), image.width, image.height, image.pixels))
        return Image{};
    return image;
}

// For example, plug-in "x" and id 12 give KESTRUNE_ARTWORK_DIR/x/12.bmp.
Image artwork(const std::string& plugin, int id)
{
    return loadImage(std::string(KESTRUNE_ARTWORK_DIR) + "/" + plugin + "/" + std::to_string(id) + ".bmp");
}

// effEditGetRect must return 1 and hand back the plug-in's own ERect; a failed ASSERT leaves the
// function early.
void expectEditorRect(testhost::Plugin& plugin, int width, int height)
{
    ASSERT_TRUE(plugin.loaded());
    EXPECT_TRUE(plugin.effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(1, plugin.dispatch(effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(0, rect->top);
    EXPECT_EQ(0, rect->left);
    EXPECT_EQ(width, rect->right);
    EXPECT_EQ(height, rect->bottom);
}

bool showsAt(const Image& window, const Image& image, int x, int y)
{
    return sameArea(window, image, x, y, "image");
}

// Frames are stacked vertically, frame n taking rows n * frameHeight up to (n + 1) * frameHeight;
// with frameHeight 40, frame 3 is rows 120 to 160.
bool showsFrameAt(const Image& window, const Image& strip, int frameHeight, int frame, int x, int y)
{
    const Image one = strip.crop(kit::Rect(0, frame * frameHeight, strip.width, (frame + 1) * frameHeight));
    return sameArea(window, one, x, y, "frame " + std::to_string(frame));
}

// The surface reaches from the origin to the rect's bottom-right corner, so r sits at the same
// place as in the window, and only r is cropped out at the end.
Image readoutShowing(const ReadoutLook& look, const std::string& text)
{
    // Drawn where the window has it: the text's sub-pixel placement depends
    // on the position.
    const kit::Rect& r = look.rect;
    kit::Surface surface(r.right, r.bottom);
    // With a background image the readout is that bitmap drawn into r; otherwise r is filled with
    // back and outlined with frame, then the text is drawn over either.
    if (!look.background.empty()) {
        kit::Bitmap* b = kit::Bitmap::fromPixels(look.background.width, look.background.height, look.background.pixels);
        surface.drawBitmap(*b, r, kit::Point{});
        b->forget();
    } else {
        surface.fillRect(r, look.back);
        surface.frameRect(r, look.frame);
    }
    surface.drawText(text.c_str(), r, look.style);
    Image all;
    all.width = r.right;
    all.height = r.bottom;
    all.pixels = surface.getPixels();
    return all.crop(r);
}

// The drawn readout is compared at the rect's top-left corner in the window.
bool readoutShows(const Image& window, const ReadoutLook& look, const std::string& text)
{
    return sameArea(window, readoutShowing(look, text), look.rect.left, look.rect.top, "readout \"" + text + "\"");
}

// The first call starts the server; problem receives its explanation either way.
bool haveDisplay(std::string& problem)
{
    testx::VirtualDisplay* s = server();
    problem = s->problem();
    return s->running();
}

// The X connection and host window; only this file sees the X types, the header holds it as an
// opaque unique_ptr.
struct EditorWindow::Connection {
    Display* display = nullptr;
    Window host = 0;
};

// On any failure the constructor returns early with isOpen false, so opened() reports it and the
// gestures do nothing.
EditorWindow::EditorWindow(testhost::Plugin& p, float scale) : plugin(p), x(new Connection)
{
    std::string problem;
    if (!haveDisplay(problem)) {
        ADD_FAILURE() << "no virtual X server: " << problem;
        return;
    }
    x->display = XOpenDisplay(server()->name().c_str());
    // The scale is announced before the rectangle is asked so that the host window gets the scaled
    // size; a scale of 0 or less announces nothing.
    if (scale > 0.0f && plugin.loaded() && plugin.dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale) != 1)
        ADD_FAILURE() << "the editor does not take a display scale";
    ERect* rect = nullptr;
    // Without a display, a loaded plug-in or a rectangle, no host window is made and w and h stay
    // 0.
    if (!x->display || !plugin.loaded() || plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect)
        return;
    w = rect->right - rect->left;
    h = rect->bottom - rect->top;
    x->host = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), 0, 0, 0);
    // XNextEvent blocks until MapNotify, so the editor is only opened into a viewable window.
    XSelectInput(x->display, x->host, StructureNotifyMask);
    XMapWindow(x->display, x->host);
    for (XEvent e;;) {
        XNextEvent(x->display, &e);
        if (e.type == MapNotify)
            break;
    }
    // The host window's id goes to effEditOpen as the pointer argument; only a reply of 1 counts
    // as open.
    isOpen = plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(x->host)) == 1;
    // Lets the editor handle its first events and paint before the caller looks.
    idle();
}

// The editor is closed before its parent window is destroyed, and the display closed last.
EditorWindow::~EditorWindow()
{
    if (isOpen)
        plugin.dispatch(effEditClose);
    if (x->display) {
        if (x->host)
            XDestroyWindow(x->display, x->host);
        XCloseDisplay(x->display);
    }
}

// Each round syncs, sleeps 2 ms and sends effEditIdle; the last sync makes what the editor drew in
// the final round reach the server before the caller reads it. The default three rounds sleep
// about 6 ms.
void EditorWindow::idle(int times)
{
    for (int i = 0; i < times; ++i) {
        if (x->display)
            XSync(x->display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        plugin.dispatch(effEditIdle);
    }
    if (x->display)
        XSync(x->display, False);
}

// Idles first so pending paints land, then reads the whole host window; the mask keeps the low 24
// bits of each pixel, the 0x00RRGGBB form that Image uses.
Image EditorWindow::grab()
{
    idle();
    Image image;
    if (!isOpen)
        return image;
    XImage* shot = XGetImage(x->display, x->host, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                             ZPixmap);
    if (!shot)
        return image;
    image.width = w;
    image.height = h;
    image.pixels.reserve(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            image.pixels.push_back(static_cast<uint32_t>(XGetPixel(shot, col, row)) & 0xffffff);
    XDestroyImage(shot);
    return image;
}

// Sends the same scale message as the constructor, then sizes the host window to the new
// rectangle; if either the message or the rectangle fails, returns false without resizing.
bool EditorWindow::announceScale(float scale)
{
    if (!isOpen || plugin.dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale) != 1)
        return false;
    ERect* rect = nullptr;
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect)
        return false;
    w = rect->right - rect->left;
    h = rect->bottom - rect->top;
    XResizeWindow(x->display, x->host, static_cast<unsigned>(w), static_cast<unsigned>(h));
    idle();
    return true;
}

// Bits 0, 1 and 2 of keys stand for Shift, Control and Alt, matching kShiftKey, kControlKey and
// kAltKey; keys 3 presses Shift and Control, and higher bits are ignored.
void EditorWindow::pressKeys(unsigned keys, bool down)
{
    const KeySym symbols[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
    for (unsigned k = 0; k < 3; ++k)
        if (keys & (1u << k))
            XTestFakeKeyEvent(x->display, XKeysymToKeycode(x->display, symbols[k]), down ? True : False, CurrentTime);
    XSync(x->display, False);
}

// ceil puts a layout pixel on the first window pixel it covers: at scale 2, 13 becomes 26; at 1.5,
// 3 becomes ceil(4.5) = 5. The point is then translated from the host window to the root window
// for XTest.
void EditorWindow::pointerTo(int px, int py)
{
    px = static_cast<int>(std::ceil(px * pointerScale));
    py = static_cast<int>(std::ceil(py * pointerScale));
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(x->display, x->host, DefaultRootWindow(x->display), px, py, &rootX, &rootY, &child);
    XTestFakeMotionEvent(x->display, DefaultScreen(x->display), rootX, rootY, CurrentTime);
    XSync(x->display, False);
}

// Keys go down before the pointer moves so the press sees them; an idle between move, press and
// release lets the editor see each as a separate event.
void EditorWindow::click(int px, int py, unsigned keys)
{
    if (!isOpen)
        return;
    pressKeys(keys, true);
    pointerTo(px, py);
    idle(1);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    XSync(x->display, False);
    idle(1);
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    idle(2);
    pressKeys(keys, false);
}

// About one step per kDragStep layout pixels along the longer axis, at least one: from (0, 0) to
// (30, -10) gives 30 / 4 = 7 steps, and step 3 lands on (90 / 7, -30 / 7) = (12, -4) with
// truncation. A drag to the same point is a press and release in place.
void EditorWindow::drag(int x1, int y1, int x2, int y2, unsigned keys)
{
    if (!isOpen)
        return;
    pressKeys(keys, true);
    pointerTo(x1, y1);
    idle(1);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    idle(1);
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / kDragStep);
    for (int i = 1; i <= steps; ++i) {
        pointerTo(x1 + dx * i / steps, y1 + dy * i / steps);
        idle(1);
    }
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    idle(2);
    pressKeys(keys, false);
}

// Positive notches use button 4 and negative ones button 5, each a press and release followed by
// one idle; zero notches still press and release the keys.
void EditorWindow::wheel(int px, int py, int notches, unsigned keys)
{
    if (!isOpen)
        return;
    pressKeys(keys, true);
    pointerTo(px, py);
    idle(1);
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(x->display, button, True, CurrentTime);
        XTestFakeButtonEvent(x->display, button, False, CurrentTime);
        idle(1);
    }
    pressKeys(keys, false);
}

// The two clicks go out without idle between them, so the editor finds both in one batch; no keys
// are held.
void EditorWindow::doubleClick(int px, int py)
{
    if (!isOpen)
        return;
    pointerTo(px, py);
    idle(1);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
        XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
        XSync(x->display, False);
    }
    idle(2);
}

// Leaves button 1 down; close() releases it.
void EditorWindow::pressAndMove(int x1, int y1, int x2, int y2)
{
    if (!isOpen)
        return;
    pointerTo(x1, y1);
    idle(1);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    idle(1);
    pointerTo(x2, y2);
    idle(2);
}

// The release is faked only after effEditClose, so the editor never sees it and any gesture it had
// open must end through closing.
void EditorWindow::close()
{
    if (isOpen)
        plugin.dispatch(effEditClose);
    isOpen = false;
    if (x->display) {
        XTestFakeButtonEvent(x->display, 1, False, CurrentTime);  // a button left down stays with the test
        XSync(x->display, False);
    }
}

// Reopens in the same host window; when the constructor made no window, x->host is 0 and the
// editor stays closed.
bool EditorWindow::reopen()
{
    if (isOpen)
        plugin.dispatch(effEditClose);
    isOpen = x->host && plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(x->host)) == 1;
    idle();
    return isOpen;
}

}  // namespace testeditor
