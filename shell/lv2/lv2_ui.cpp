// The editor as an LV2 X11 UI (not built yet: no UI is offered).
#include <lv2/ui/ui.h>

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t /*index*/)
{
    return nullptr;
}
