// The editor seen from the effect: the host reaches it through the dispatcher's
// effEdit* opcodes. Constructing an editor attaches it to its effect.
#pragma once

#include <cstdint>

#include "vst2.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Stores the address of the editor's own rectangle; it stays valid after the call.
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    // parentWindow: the host's window (X11 Window id or HWND).
    virtual bool open(void* parentWindow)
    {
        systemWindow = parentWindow;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }
    // effVendorSpecific reaches the editor: 0 for what it does not know.
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    // Called by the edit class for every parameter change.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
