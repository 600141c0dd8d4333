// A CLAP plug-in seen through a VST 2 effect record, so kestrune-host's
// commands (and the tests that share this code) drive every format alike.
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
// clap_entry, already initialized with its path), initializes it and wraps it.
// Null with a reason in error. effClose on the record ends it.
AEffect* openClapEffect(const void* entry, audioMasterCallback host, std::string& error);

// The next process call takes this change at frame offset within the block
// (setParameter takes it at frame 0).
void clapSetParameterAt(AEffect* effect, int32_t index, float value, int32_t offset);

// The plug-in's state through its state extension; false when refused.
bool clapSaveState(AEffect* effect, std::vector<uint8_t>& bytes);
bool clapLoadState(AEffect* effect, const std::vector<uint8_t>& bytes);

}  // namespace kestrune
