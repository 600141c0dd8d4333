#include "frame.h"

#include <cstdlib>

namespace kit {

namespace {
// A wheel that has not turned for this long has come to rest: its gesture ends.
constexpr auto kWheelRest = std::chrono::milliseconds(300);
// Two presses on one control within this time and distance are a double-click.
constexpr uint32_t kDoubleClickMs = 400;
constexpr int kDoubleClickPixels = 4;
}  // namespace

Frame::Frame(const Rect& r, void* parent, int scale)
    : size(r), window(createWindow()), surface(r.width(), r.height(), scale), owner(std::this_thread::get_id())
{
    if (window && !window->open(parent, surface.getWidth(), surface.getHeight()))
        window.reset();
}

MouseEvent Frame::inLayout(const MouseEvent& e) const
{
    const int s = surface.getScale();
    // Rounded down, also left of and above the window during a drag.
    auto down = [s](int v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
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
    fullRedraw = true;
}

void Frame::addView(Control* control)
{
    if (!control)
        return;
    control->attach(this);
    controls.push_back(control);
}

void Frame::drawArea(const Rect& area)
{
    surface.setClip(area);
    if (background)
        surface.drawBitmap(*background, surface.bounds(), Point{});
    else
        surface.fillRect(surface.bounds(), Colour{});
    surface.resetClip();
}

void Frame::drawControl(Control* control)
{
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
    if (window && !dirty.empty())
        window->present(surface, dirty);
}

void Frame::redrawAll()
{
    fullRedraw = false;
    drawArea(surface.bounds());
    for (Control* c : controls) {
        surface.setClip(c->getViewSize());
        c->draw(surface);
        surface.resetClip();
        c->drawn();
    }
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
    e.doubleClick = pressed == lastPressed && e.time != 0 && lastPress.time != 0 &&
                    e.time - lastPress.time <= kDoubleClickMs && near && !lastPress.doubleClick;
    lastPressed = pressed;
    lastPress = e;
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
    tracking = nullptr;
}

void Frame::onWheel(const MouseEvent& event, int notches)
{
    if (tracking || notches == 0)
        return;  // a drag holds the control
    const MouseEvent e = inLayout(event);
    Control* turned = controlAt(e.where);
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
    if (fullRedraw)
        redrawAll();
    if (window)
        window->present(surface, area.intersect(surface.pixelBounds()));
}

}  // namespace kit
