#include "frame.h"

namespace kit {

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
    return MouseEvent{Point{down(e.where.x), down(e.where.y)}, e.modifiers};
}

Frame::~Frame()
{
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
    if (fullRedraw) {
        redrawAll();
        return;
    }
    for (Control* c : controls)
        if (c->isDirty())
            drawControl(c);
    present();
}

void Frame::onMouseDown(const MouseEvent& event)
{
    const MouseEvent e = inLayout(event);
    tracking = nullptr;
    // A shown splash image covers everything else.
    for (Control* c : controls)
        if (auto* splash = dynamic_cast<SplashArea*>(c))
            if (splash->isShown() && splash->hitTest(e.where)) {
                splash->mouseDown(e);
                return;
            }
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if ((*it)->hitTest(e.where)) {
            tracking = *it;
            tracking->mouseDown(e);
            return;
        }
    }
}

void Frame::onMouseMoved(const MouseEvent& e)
{
    if (tracking)
        tracking->mouseMoved(inLayout(e));
}

void Frame::onMouseUp(const MouseEvent& e)
{
    if (tracking)
        tracking->mouseUp(inLayout(e));
    tracking = nullptr;
}

void Frame::onExpose(const Rect& area)
{
    if (fullRedraw)
        redrawAll();
    if (window)
        window->present(surface, area.intersect(surface.pixelBounds()));
}

}  // namespace kit
