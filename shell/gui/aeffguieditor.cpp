#include "aeffguieditor.h"

#include <thread>

#include "../audioeffect.h"
#include "bitmap.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {}

AEffGUIEditor::~AEffGUIEditor()
{
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** r)
{
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow)
{
    AEffEditor::open(parentWindow);
    return true;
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
    AEffEditor::close();
}

void AEffGUIEditor::idle()
{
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
    if (!background)
        return;
    rect.bottom = static_cast<int16_t>(background->getHeight());
    rect.right = static_cast<int16_t>(background->getWidth());
}

bool AEffGUIEditor::createFrame(kit::Bitmap* background)
{
    delete frame;
    frame = new kit::Frame(kit::Rect(0, 0, rect.right - rect.left, rect.bottom - rect.top), systemWindow);
    if (!frame->isOpen()) {
        delete frame;
        frame = nullptr;
        return false;
    }
    frame->setKnobMode(getKnobMode());
    frame->setBackground(background);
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
        kit::Control* c = kit::build(rows[i], this);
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
