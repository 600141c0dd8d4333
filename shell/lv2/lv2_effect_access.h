// What a bundle's library offers, besides the LV2 plug-in itself, to the
// programs that write its Turtle and its manual at build time and to the
// tests: the effect as a VST 2 host would see it, the plug-in's declaration
// and the editor's switch positions with their names. Handed out through the
// descriptor's extension_data, so the library exports nothing more.
#pragma once

#include <cstdint>

#include "declaration.h"
#include "lv2_ports.h"
#include "vst2.h"

namespace kestrune::lv2 {

constexpr const char* kEffectAccessUri = "http://kestrune.com/plugins/ns#effectAccess";

struct EffectAccess {
    // The plug-in's name, as in its URI and bundle.
    const char* name;
    // Creates the effect as the VST 2 entry point does (null when it cannot);
    // the caller closes it with effClose.
    AEffect* (*create)(audioMasterCallback audioMaster);
    PortLayout (*layout)(AEffect* effect);
    const PluginDeclaration& (*declaration)();
    // The positions of the editor's switch for the parameter (2 or more), or 0
    // where the editor shows it otherwise or there is no editor.
    int32_t (*switchPositions)(AEffect* effect, int32_t parameter);
    // The name the editor's switch for the parameter draws at the position
    // (0 first), or null where it draws none.
    const char* (*switchPositionName)(AEffect* effect, int32_t parameter, int32_t position);
    // True when the bundle holds an editor (an LV2 UI).
    bool hasUi;
};

}  // namespace kestrune::lv2
