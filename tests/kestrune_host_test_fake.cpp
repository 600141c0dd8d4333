// Libraries that look like plug-ins to a loader but are not: the host must
// refuse each with a clear message.
#include <cstring>

#include "vst2.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

#if defined(FAKE_no_entry)
EXPORTED int notAnEntryPoint() { return 0; }
#elif defined(FAKE_null_effect)
EXPORTED AEffect* VSTPluginMain(audioMasterCallback) { return nullptr; }
#elif defined(FAKE_bad_magic)
EXPORTED AEffect* VSTPluginMain(audioMasterCallback)
{
    static AEffect record;
    std::memset(&record, 0, sizeof record);
    record.magic = fourCharCode("Nope");
    return &record;
}
#endif
