#include "module.h"

namespace {
HINSTANCE moduleHandle = nullptr;
}

HINSTANCE pluginModule() { return moduleHandle; }

// The load-time entry only records the handle; everything else waits for the
// host's call of the entry point.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
        moduleHandle = instance;
    return TRUE;
}
