// A VST 3 plug-in seen through a VST 2 effect record (wrapped_effect.h).
// The plug-in is reached only through its exported factory and the
// interfaces a host uses: component, processor and edit controller.
#pragma once

#include <cstdint>
#include <string>

#include "vst2.h"

namespace kestrune {

// The library of a bundle: <bundle>/Contents/<arch>/<name>.<ext>; a path that
// is no bundle folder is taken as the library itself.
std::string vst3Library(const std::string& path);
bool isVst3Path(const std::string& path);

// Creates the first audio effect class of the factory (GetPluginFactory's
// answer), initializes it and wraps it (setParameterAt takes changes within
// a block). Null with a reason in error. effClose on the record ends it.
AEffect* openVst3Effect(void* factory, audioMasterCallback host, std::string& error);

}  // namespace kestrune
