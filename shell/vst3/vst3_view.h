// The editor in the host's window (IPlugView), between the plug-in object
// and the effect's editor.
#pragma once

#include <cstdint>

#include "vst2.h"
#include "vst3_interfaces.h"

namespace kestrune::vst3 {

// The plug-in as the view sees it.
class ViewOwner {
public:
    virtual ~ViewOwner() = default;
    // The host has let go of the view.
    virtual void viewClosed() = 0;
};

// The view as the plug-in sees it.
class ViewLink {
public:
    virtual ~ViewLink() = default;
    // The editor asks for a new size (audioMasterSizeWindow).
    virtual bool resize(int32_t width, int32_t height) = 0;
    // The plug-in goes first: the view drives no effect from now on.
    virtual void ownerGone() = 0;
    // The interface pointer handed to the host (with one reference).
    virtual v3_plugin_view** handle() = 0;
};

// A view of the effect's editor, or null.
ViewLink* makeView(AEffect* effect, ViewOwner* owner);

}  // namespace kestrune::vst3
