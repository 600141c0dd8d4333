// The base of every plug-in editor built with the kit: owns the frame between
// open and close, answers the editor rectangle, runs the idle processing and
// keeps the host's knob mode. A derived editor loads its background in its
// constructor (setting rect from it), builds its controls in open after
// calling createFrame, and is the listener of its controls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../aeffeditor.h"
#include "controls.h"
#include "frame.h"
#include "layout.h"
#include "picture.h"

class AEffGUIEditor : public AEffEditor, public kit::ControlListener {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    bool getRect(ERect** r) override;
    // Records the host's window; the derived editor then builds its frame.
    bool open(void* parentWindow) override;
    // Destroys the frame with every control in it.
    void close() override;
    // Clears a posted update, handles the window's events and redraws the
    // controls whose values changed.
    void idle() override;
    bool setKnobMode(int32_t mode) override;
    // The host's display scale ('PreS' with 'AeCs', the scale in opt): the
    // editor takes it (answer 1) and, when open, asks the host for the new
    // window size and draws itself again at the new scale.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // The display scale the editor is drawn at: 1 to 2 in quarter steps.
    // KESTRUNE_UI_SCALE decides if set, else the host's announcement, else
    // the desktop (Xft.dpi on X11). The layout stays in scale-1 pixels.
    double getScale() const { return scale; }

    // Any thread: asks for the next idle's redraw; only sets a flag.
    void postUpdate() { updateFlag.store(true, std::memory_order_relaxed); }
    bool isUpdatePosted() const { return updateFlag.load(std::memory_order_relaxed); }

    kit::Frame* getFrame() const { return frame; }
    bool isOpen() const { return opened.load(std::memory_order_relaxed); }
    // The control built from row i of the layout while open, else null. On a
    // thread other than the window's, only inside a ControlAccess.
    kit::Control* control(size_t row) const { return frame && row < built.size() ? built[row] : nullptr; }

    // Any thread, without waiting: while an access that tests true lives, the
    // editor stays open and its controls stay in place (close waits for the
    // access to end). Parameter updates from the host's other threads touch
    // controls only inside one.
    class ControlAccess {
    public:
        explicit ControlAccess(const AEffGUIEditor& editor);
        ~ControlAccess();
        ControlAccess(const ControlAccess&) = delete;
        ControlAccess& operator=(const ControlAccess&) = delete;
        explicit operator bool() const { return open; }

    private:
        const AEffGUIEditor& editor;
        bool open;
    };
    int32_t getKnobMode() const { return knobMode.load(std::memory_order_relaxed); }

protected:
    // Sets the editor rectangle to the background's size (top and left 0),
    // times the scale.
    void setRectFrom(const kit::Bitmap* background);
    // Creates the frame of the editor rectangle's size in the host's window
    // with the background (its bitmap for the editor's scale); false (and no
    // frame) when no window can be made.
    bool createFrame(kit::Bitmap* background);
    // Creates the frame, then the rows' controls in order; every control that
    // follows a parameter starts from the effect's getParameter(tag), meters
    // and splash areas at 0. False (and closed) when a window or a bitmap
    // cannot be had.
    bool openLayout(kit::Bitmap* background, const kit::LayoutRow* rows, size_t count);
    // While open: every layout control bound to index takes the effect's
    // getParameter(index), redrawn at once or at the next idle as its row
    // says. Then posts an update (in every case). Safe on the audio thread
    // for rows redrawn at idle.
    void followParameter(int32_t index);
    // For a control whose tag lies in first..last: tells the effect through
    // setParameterAutomated and redraws the control. Other tags are ignored.
    void automate(kit::Control* control, int32_t first, int32_t last);
    // For a control whose tag lies in first..last: tells the host that the
    // user's gesture on the parameter begins or ends.
    void gesture(kit::Control* control, int32_t first, int32_t last, bool begins);

    ERect rect{};
    kit::Frame* frame = nullptr;

private:
    // Marks the editor closed and waits until no ControlAccess holds it.
    void retire();
    double pickScale() const;
    // Chooses the scale (while closed) and sizes the rectangle for it.
    void settleScale();
    // While open, on the window's thread: a host's new scale takes effect.
    void applyHostScale();
    // Copies what the open editor shows (kit::PictureRequest); false when
    // closed, asked from another thread or given too little room.
    bool picture(kit::PictureRequest* request);

    // The rectangle at scale 1 (the background's size).
    ERect layoutRect{};
    double scale = 1.0;
    bool scaleSettled = false;
    // The host's announced scale in quarters, 0 for none; may arrive on any thread.
    std::atomic<int> hostScale{0};
    std::atomic<bool> hostScaleChanged{false};

    std::atomic<bool> updateFlag{false};
    // Read by meter updates from the audio thread; cleared before the frame goes.
    std::atomic<bool> opened{false};
    // ControlAccess objects alive on any thread.
    mutable std::atomic<int> users{0};
    const kit::LayoutRow* layout = nullptr;
    std::vector<kit::Control*> built;
    std::atomic<int32_t> knobMode{kit::kCircularMode};
};

// An editor that is one background and a layout table: takes the background
// (its header gives the editor's size; its pixels are decoded when first
// drawn, once for every editor in the process), builds the layout on open, lets every layout control
// follow the effect's parameter changes and tells the effect about control
// changes of parameters first..last.
class LayoutEditor : public AEffGUIEditor {
public:
    template <size_t count>
    LayoutEditor(AudioEffect* effect, int32_t backgroundId, const kit::LayoutRow (&rows)[count], int32_t first,
                 int32_t last)
        : LayoutEditor(effect, backgroundId, rows, count, first, last)
    {
    }
    LayoutEditor(AudioEffect* effect, int32_t backgroundId, const kit::LayoutRow* rows, size_t count, int32_t first,
                 int32_t last);
    ~LayoutEditor() override;

    // False when the plug-in has no readable background: the editor cannot work.
    bool hasBackground() const { return background != nullptr; }
    // The layout table, for those who describe the editor's controls.
    const kit::LayoutRow* layoutRows() const { return rows; }
    size_t layoutRowCount() const { return rowCount; }

    bool open(void* parentWindow) override;
    void setParameter(int32_t index, float value) override;
    void valueChanged(kit::Control* control) override;
    void beginEdit(kit::Control* control) override;
    void endEdit(kit::Control* control) override;

private:
    kit::Bitmap* background;
    const kit::LayoutRow* rows;
    size_t rowCount;
    int32_t firstParameter;
    int32_t lastParameter;
};
