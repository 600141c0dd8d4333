#include "aeffguieditor.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "../audioeffect.h"
#include "bitmap.h"
#include "picture.h"
#include "window.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {}

AEffGUIEditor::~AEffGUIEditor()
{
    delete frame;
    frame = nullptr;
}

namespace {

// effVendorSpecific's index and value for a host's display scale.
constexpr int32_t kScaleIndex = 0x50726553;  // 'PreS'
constexpr intptr_t kScaleValue = 0x41654373;  // 'AeCs'

// A layout length at a display scale, as the window measures it.
int16_t times(int16_t v, double scale) { return static_cast<int16_t>(std::lround(v * scale)); }

}  // namespace

bool AEffGUIEditor::getRect(ERect** r)
{
    // Hosts ask before the first open too: the size must be the one open makes.
    if (!scaleSettled && !isOpen())
        settleScale();
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow)
{
    settleScale();
    AEffEditor::open(parentWindow);
    return true;
}

double AEffGUIEditor::pickScale() const
{
    double chosen = kit::scaleFromEnvironment();
    if (chosen <= 0.0)
        chosen = hostScale.load(std::memory_order_relaxed) / 4.0;
    if (chosen <= 0.0)
        chosen = kit::desktopScale();
    const double scale = kit::roundScale(chosen);
    return scale > 0.0 ? scale : 1.0;
}

void AEffGUIEditor::settleScale()
{
    scale = pickScale();
    scaleSettled = true;
    hostScaleChanged.store(false, std::memory_order_relaxed);
    // An editor that set its rectangle itself keeps it as its scale-1 size.
    if (layoutRect.right == 0 && layoutRect.bottom == 0)
        return;
    rect.top = times(layoutRect.top, scale);
    rect.left = times(layoutRect.left, scale);
    rect.bottom = times(layoutRect.bottom, scale);
    rect.right = times(layoutRect.right, scale);
}

intptr_t AEffGUIEditor::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    if (index == kit::kPictureIndex && value == kit::kPictureValue)
        return picture(static_cast<kit::PictureRequest*>(ptr)) ? 1 : 0;
    if (index != kScaleIndex || value != kScaleValue)
        return 0;
    const double announced = kit::roundScale(opt);
    if (announced <= 0.0)
        return 0;
    hostScale.store(static_cast<int>(announced * 4.0), std::memory_order_relaxed);
    if (!frame) {
        if (!isOpen())
            scaleSettled = false;  // the next getRect or open takes it
        return 1;
    }
    hostScaleChanged.store(true, std::memory_order_relaxed);
    if (frame->onFrameThread())
        applyHostScale();
    return 1;
}

bool AEffGUIEditor::picture(kit::PictureRequest* request)
{
    if (!request || !frame || !frame->onFrameThread())
        return false;
    frame->idle();
    const kit::Surface& surface = frame->getShown();
    request->width = surface.getWidth();
    request->height = surface.getHeight();
    const std::vector<uint32_t>& pixels = surface.getPixels();
    if (!request->pixels || request->capacity < pixels.size())
        return false;
    std::copy(pixels.begin(), pixels.end(), request->pixels);
    return true;
}

void AEffGUIEditor::applyHostScale()
{
    if (!hostScaleChanged.exchange(false, std::memory_order_relaxed) || !frame || pickScale() == scale)
        return;
    void* parent = systemWindow;
    close();
    settleScale();
    if (effect)
        effect->sizeWindow(rect.right - rect.left, rect.bottom - rect.top);
    // The editor builds itself again, from the effect's values, at the new size.
    open(parent);
}

AEffGUIEditor::ControlAccess::ControlAccess(const AEffGUIEditor& e) : editor(e)
{
    // Sequentially consistent with retire(): either this sees the editor
    // closed, or retire() sees this access and waits for it.
    editor.users.fetch_add(1, std::memory_order_seq_cst);
    open = editor.opened.load(std::memory_order_seq_cst);
}

AEffGUIEditor::ControlAccess::~ControlAccess() { editor.users.fetch_sub(1, std::memory_order_release); }

void AEffGUIEditor::retire()
{
    opened.store(false, std::memory_order_seq_cst);
    // Updates in flight on other threads only store a few values.
    while (users.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void AEffGUIEditor::close()
{
    retire();
    built.clear();
    delete frame;
    frame = nullptr;
    scaleSettled = false;
    AEffEditor::close();
}

void AEffGUIEditor::idle()
{
    if (hostScaleChanged.load(std::memory_order_relaxed))
        applyHostScale();
    updateFlag.store(false, std::memory_order_relaxed);
    if (frame) {
        frame->setKnobMode(getKnobMode());
        frame->idle();
    }
}

// Hosts may choose the mode from any thread: only store it here; the frame
// takes it on the editor's own thread at open and idle.
bool AEffGUIEditor::setKnobMode(int32_t mode)
{
    knobMode.store(mode, std::memory_order_relaxed);
    return true;
}

void AEffGUIEditor::setRectFrom(const kit::Bitmap* background)
{
    rect = ERect{};
    layoutRect = ERect{};
    if (!background)
        return;
    layoutRect.bottom = static_cast<int16_t>(background->getHeight());
    layoutRect.right = static_cast<int16_t>(background->getWidth());
    rect = layoutRect;
    if (scaleSettled) {
        rect.bottom = times(layoutRect.bottom, scale);
        rect.right = times(layoutRect.right, scale);
    }
}

bool AEffGUIEditor::createFrame(kit::Bitmap* background)
{
    delete frame;
    const bool scaledRect = layoutRect.right != 0 || layoutRect.bottom != 0;
    const ERect& size = scaledRect ? layoutRect : rect;
    const double frameScale = scaledRect ? scale : 1.0;
    frame = new kit::Frame(kit::Rect(0, 0, size.right - size.left, size.bottom - size.top), systemWindow, frameScale);
    if (!frame->isOpen()) {
        delete frame;
        frame = nullptr;
        return false;
    }
    frame->setKnobMode(getKnobMode());
    // The background drawn for the frame's scale, when it has a resource.
    kit::SharedBitmap sharp;
    const int drawn = frame->getScale();
    if (background && background->getScale() != drawn && background->getResourceId() != 0)
        sharp = kit::SharedBitmap(kit::Bitmap::load(background->getResourceId(), drawn));
    frame->setBackground(sharp ? sharp.get() : background);
    return true;
}

bool AEffGUIEditor::openLayout(kit::Bitmap* background, const kit::LayoutRow* rows, size_t count)
{
    retire();
    built.clear();
    layout = rows;
    if (!createFrame(background))
        return false;
    for (size_t i = 0; i < count; ++i) {
        kit::Control* c = kit::build(rows[i], this, frame->getScale());
        if (!c) {
            close();
            return false;
        }
        if (rows[i].followsParameter() && effect)
            c->setValue(effect->getParameter(rows[i].tag));
        frame->addView(c);
        built.push_back(c);
    }
    opened.store(true, std::memory_order_seq_cst);
    return true;
}

void AEffGUIEditor::followParameter(int32_t index)
{
    if (index < 0)
        return;  // no parameter: rows without one carry tag -1 and keep their text
    if (ControlAccess access{*this}; access && layout) {
        for (size_t i = 0; i < built.size(); ++i) {
            if (layout[i].tag != index || layout[i].kind == kit::Kind::splash)
                continue;
            built[i]->setValue(effect ? effect->getParameter(index) : 0.0f);
            if (layout[i].redrawNow)
                built[i]->redraw();
        }
    }
    postUpdate();
}

void AEffGUIEditor::automate(kit::Control* c, int32_t first, int32_t last)
{
    if (!c || c->getTag() < first || c->getTag() > last)
        return;
    if (effect)
        effect->setParameterAutomated(c->getTag(), c->getValue());
    c->redraw();
}

void AEffGUIEditor::gesture(kit::Control* c, int32_t first, int32_t last, bool begins)
{
    if (!c || !effect || c->getTag() < first || c->getTag() > last)
        return;
    if (begins)
        effect->beginEdit(c->getTag());
    else
        effect->endEdit(c->getTag());
}

LayoutEditor::LayoutEditor(AudioEffect* effect, int32_t backgroundId, const kit::LayoutRow* layoutRows, size_t count,
                           int32_t first, int32_t last)
    : AEffGUIEditor(effect),
      background(kit::Bitmap::load(backgroundId)),
      rows(layoutRows),
      rowCount(count),
      firstParameter(first),
      lastParameter(last)
{
    setRectFrom(background);
}

LayoutEditor::~LayoutEditor()
{
    // The controls end their open gestures through this editor as they go.
    if (frame)
        close();
    if (background)
        background->forget();
}

bool LayoutEditor::open(void* parentWindow)
{
    AEffGUIEditor::open(parentWindow);
    return background && openLayout(background, rows, rowCount);
}

void LayoutEditor::setParameter(int32_t index, float) { followParameter(index); }

void LayoutEditor::valueChanged(kit::Control* control) { automate(control, firstParameter, lastParameter); }

void LayoutEditor::beginEdit(kit::Control* control) { gesture(control, firstParameter, lastParameter, true); }

void LayoutEditor::endEdit(kit::Control* control) { gesture(control, firstParameter, lastParameter, false); }
