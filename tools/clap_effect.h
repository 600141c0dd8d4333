// A CLAP plug-in seen through a VST 2 effect record (wrapped_effect.h).
// The plug-in is reached only through its exported clap_entry, the factory
// and the extensions a host uses, each on the thread the headers name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst2.h"

namespace kestrune {

bool isClapPath(const std::string& path);

// Creates the first audio effect of the entry's factory (entry: the library's
// clap_entry, already initialized with its path), initializes it and wraps it
// (setParameterAt takes changes within a block).
// Null with a reason in error. effClose on the record ends it.
AEffect* openClapEffect(const void* entry, audioMasterCallback host, std::string& error);

// The plug-in's state through its state extension; false when refused.
bool clapSaveState(AEffect* effect, std::vector<uint8_t>& bytes);
bool clapLoadState(AEffect* effect, const std::vector<uint8_t>& bytes);

}  // namespace kestrune
