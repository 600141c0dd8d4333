/*
 * Hosts the controls in a window: draws the background and the controls into a surface made at
 * drawingScale(displayScale) and, at display scales other than 1 and 2, area-averages that surface
 * into a second one with precomputed taps before handing it to the window. Mouse and wheel events
 * come in window pixels, are turned into layout pixels and go to the control under the pointer. A
 * pressed control gets every move and the release; a wheel gesture stays with one control until
 * another is turned, a press comes or the wheel rests. Redrawing one control repaints its
 * rectangle over the background, idle repaints the dirty ones, and a pending full redraw takes
 * over both.
 */
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kit {

namespace {
// A wheel that has not turned for this long has come to rest: its gesture ends.
constexpr auto kWheelRest = std::chrono::milliseconds(300);
// Two presses on one control within this time and distance are a double-click.
constexpr uint32_t kDoubleClickMs = 400;
constexpr int kDoubleClickPixels = 4;
}  // namespace

namespace {

// The surface pixels [d * ratio, (d + 1) * ratio) each shown pixel d covers,
// weighted by how much of each it covers (an area average: the 2x drawing
// reduced without losing its edges to blur).
template <typename Taps>
std::vector<Taps> tapsFor(int shownLength, int drawnLength, double ratio)
{
    // Worked for a ratio of 1.333: shown pixel 1 spans 1.333..2.667, so surface pixels 1 and 2
    // each cover 0.667 and get weight 0.5, pixel 3 gets 0. Three taps hold any span up to two
    // surface pixels long wherever it starts.
    std::vector<Taps> taps(static_cast<size_t>(shownLength));
    for (int d = 0; d < shownLength; ++d) {
        const double from = d * ratio;
        // Clamped at the drawn edge so the last shown pixel does not average past it.
        const double to = std::min((d + 1) * ratio, static_cast<double>(drawnLength));
        Taps& t = taps[static_cast<size_t>(d)];
        t.first = std::min(static_cast<int>(from), drawnLength - 1);
        double total = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double c = t.first + k;
            const double covered = std::max(0.0, std::min(c + 1.0, to) - std::max(c, from));
            t.weight[k] = static_cast<float>(covered);
            total += covered;
        }
        for (float& w : t.weight)
            w = total > 0.0 ? static_cast<float>(w / total) : 0.0f;
    }
    return taps;
}

}  // namespace

Frame::Frame(const Rect& r, void* parent, double scale)
    : size(r),
      displayScale(scale >= 1.0 && scale <= 2.0 ? scale : 1.0),
      window(createWindow()),
      surface(r.width(), r.height(), drawingScale(displayScale)),
      owner(std::this_thread::get_id())
{
    // Only other scales get the second surface; at 1 and 2 shown stays null and present hands the
    // drawing surface itself to the window.
    if (displayScale != 1.0 && displayScale != 2.0) {
        const int w = static_cast<int>(std::lround(r.width() * displayScale));
        const int h = static_cast<int>(std::lround(r.height() * displayScale));
        shown = std::make_unique<Surface>(w, h, 1);
        // E.g. a surface at scale 2 shown at 1.5 gives a ratio of 1.333 surface pixels per shown
        // pixel.
        const double ratio = surface.getScale() / displayScale;
        columns = tapsFor<Taps>(w, surface.getWidth(), ratio);
        rows = tapsFor<Taps>(h, surface.getHeight(), ratio);
    }
    const Surface& onScreen = getShown();
    // A window that fails to open is dropped; presenting and event handling then skip it.
    if (window && !window->open(parent, onScreen.getWidth(), onScreen.getHeight()))
        window.reset();
}

MouseEvent Frame::inLayout(const MouseEvent& e) const
{
    const double s = displayScale;
    // Rounded down, also left of and above the window during a drag.
    auto down = [s](int v) { return static_cast<int>(std::floor(v / s)); };
    MouseEvent layout = e;
    layout.where = Point{down(e.where.x), down(e.where.y)};
    return layout;
}

Frame::~Frame()
{
    // Controls end their open gestures as they go.
    for (Control* c : controls)
        delete c;
    window.reset();
}

void Frame::setBackground(Bitmap* bitmap)
{
    background = SharedBitmap::share(bitmap);
    // A new background changes every pixel, so the next draw is a full redraw.
    fullRedraw = true;
}

void Frame::addView(Control* control)
{
    if (!control)
        return;
    // Attached before being listed, so the control's redraw() can reach the frame.
    control->attach(this);
    controls.push_back(control);
}

void Frame::drawArea(const Rect& area)
{
    // The whole background is drawn, but the clip keeps it to the area.
    surface.setClip(area);
    if (background)
        surface.drawBitmap(*background, surface.bounds(), Point{});
    else
        surface.fillRect(surface.bounds(), Colour{});
    surface.resetClip();
}

void Frame::drawControl(Control* control)
{
    // Limited to the surface; a control wholly outside is still marked drawn, so it does not stay
    // dirty forever.
    const Rect area = control->getViewSize().intersect(surface.bounds());
    if (!area.empty()) {
        drawArea(area);
        surface.setClip(area);
        control->draw(surface);
        // An image shown by a splash area stays above everything.
        for (Control* c : controls)
            if (auto* splash = dynamic_cast<SplashArea*>(c))
                splash->drawImage(surface);
        surface.resetClip();
    }
    control->drawn();
}

void Frame::present()
{
    const Rect dirty = surface.takeDirty();
    if (dirty.empty())
        return;
    if (!shown) {
        if (window)
            window->present(surface, dirty);
        return;
    }
    // The shown pixels that average any of the dirty ones.
    const double k = displayScale / surface.getScale();
    // k turns surface pixels into shown pixels, and the area is widened by one pixel on each side
    // because neighbouring shown pixels average into the dirty ones: dirty columns 10..20 at k
    // 0.75 give shown columns 6..16.
    const Rect area = Rect(static_cast<int>(std::floor(dirty.left * k)) - 1, static_cast<int>(std::floor(dirty.top * k)) - 1,
                           static_cast<int>(std::ceil(dirty.right * k)) + 1, static_cast<int>(std::ceil(dirty.bottom * k)) + 1)
                          .intersect(shown->pixelBounds());
    reduce(area);
    if (window)
        window->present(*shown, area);
}

void Frame::reduce(const Rect& area)
{
    const std::vector<uint32_t>& from = surface.getPixels();
    const int stride = surface.getWidth();
    for (int y = area.top; y < area.bottom; ++y) {
        const Taps& row = rows[static_cast<size_t>(y)];
        for (int x = area.left; x < area.right; ++x) {
            const Taps& column = columns[static_cast<size_t>(x)];
            float r = 0.0f, g = 0.0f, b = 0.0f;
            for (int j = 0; j < 3; ++j) {
                // Zero weights are skipped, so rows and columns past the surface's edge are never
                // read.
                if (row.weight[j] == 0.0f)
                    continue;
                const uint32_t* line = from.data() + static_cast<size_t>(row.first + j) * stride;
                for (int i = 0; i < 3; ++i) {
                    const float w = row.weight[j] * column.weight[i];
                    if (w == 0.0f)
                        continue;
                    const uint32_t p = line[column.first + i];
                    r += w * static_cast<float>((p >> 16) & 0xff);
                    g += w * static_cast<float>((p >> 8) & 0xff);
                    b += w * static_cast<float>(p & 0xff);
                }
            }
            // Adds 0.5 to round and caps at 255.
            const auto channel = [](float v) { return static_cast<uint32_t>(std::min(255.0f, v + 0.5f)); };
            shown->put(x, y, (channel(r) << 16) | (channel(g) << 8) | channel(b));
        }
    }
}

void Frame::redrawAll()
{
    // Cleared first, so draws made from here see no pending full redraw.
    fullRedraw = false;
    drawArea(surface.bounds());
    for (Control* c : controls) {
        surface.setClip(c->getViewSize());
        c->draw(surface);
        surface.resetClip();
        c->drawn();
    }
    // Splash images go after every control so they stay on top.
    for (Control* c : controls)
        if (auto* splash = dynamic_cast<SplashArea*>(c))
            splash->drawImage(surface);
    present();
}

void Frame::redraw(Control* control)
{
    if (!onFrameThread())
        return;
    if (fullRedraw) {
        redrawAll();
        return;
    }
    drawControl(control);
    present();
}

void Frame::idle()
{
    if (window)
        window->processEvents(*this);
    // A wheel idle for kWheelRest ends its gesture, so one spin of the wheel is one edit.
    if (wheeling && std::chrono::steady_clock::now() - lastNotch >= kWheelRest)
        restWheel();
    if (fullRedraw) {
        redrawAll();
        return;
    }
    for (Control* c : controls)
        if (c->isDirty())
            drawControl(c);
    present();
}

Control* Frame::controlAt(Point p) const
{
    // A shown splash image covers everything else.
    for (Control* c : controls)
        if (auto* splash = dynamic_cast<SplashArea*>(c))
            if (splash->isShown() && splash->hitTest(p))
                return splash;
    // Searched from the last added, which is drawn last and so lies on top.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if ((*it)->hitTest(p))
            return *it;
    return nullptr;
}

void Frame::restWheel()
{
    if (wheeling)
        wheeling->endGesture();
    wheeling = nullptr;
}

void Frame::onMouseDown(const MouseEvent& event)
{
    // A press ends any wheel gesture first, so gestures never nest.
    restWheel();
    MouseEvent e = inLayout(event);
    tracking = nullptr;
    Control* pressed = controlAt(e.where);
    if (!pressed) {
        lastPressed = nullptr;
        return;
    }
    const bool near = std::abs(e.where.x - lastPress.where.x) <= kDoubleClickPixels &&
                      std::abs(e.where.y - lastPress.where.y) <= kDoubleClickPixels;
    // Same control, both times known, within 400 ms and 4 px, and the previous press not itself a
    // double-click: presses at 1000 and 1300 ms give a double-click, but a third at 1500 ms does
    // not.
    e.doubleClick = pressed == lastPressed && e.time != 0 && lastPress.time != 0 &&
                    e.time - lastPress.time <= kDoubleClickMs && near && !lastPress.doubleClick;
    lastPressed = pressed;
    lastPress = e;
    // A splash area only toggles; it is not tracked, so moves and the release go nowhere.
    if (dynamic_cast<SplashArea*>(pressed)) {
        pressed->mouseDown(e);
        return;
    }
    tracking = pressed;
    tracking->mouseDown(e);
}

void Frame::onMouseMoved(const MouseEvent& event)
{
    if (!tracking)
        return;
    const MouseEvent e = inLayout(event);
    // A press that became a drag is no first click of a double-click.
    if (std::abs(e.where.x - lastPress.where.x) > kDoubleClickPixels ||
        std::abs(e.where.y - lastPress.where.y) > kDoubleClickPixels)
        lastPressed = nullptr;
    tracking->mouseMoved(e);
}

void Frame::onMouseUp(const MouseEvent& e)
{
    if (tracking)
        tracking->mouseUp(inLayout(e));
    // Cleared even when no control was tracked, so a later move finds nothing to drive.
    tracking = nullptr;
}

void Frame::onWheel(const MouseEvent& event, int notches)
{
    if (tracking || notches == 0)
        return;  // a drag holds the control
    const MouseEvent e = inLayout(event);
    Control* turned = controlAt(e.where);
    // Turning another control, or empty space, ends the gesture of the one turned before.
    if (turned != wheeling)
        restWheel();
    if (!turned || dynamic_cast<SplashArea*>(turned))
        return;
    wheeling = turned;
    lastNotch = std::chrono::steady_clock::now();
    turned->wheel(e, notches);
}

void Frame::onExpose(const Rect& area)
{
    // A full redraw pending is done first so the exposed area shows current pixels.
    if (fullRedraw)
        redrawAll();
    if (window)
        window->present(getShown(), area.intersect(getShown().pixelBounds()));
}

}  // namespace kit
