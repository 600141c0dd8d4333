// The plug-in library's own module handle on Windows, recorded by the
// load-time entry. Resources of the library (the editor bitmaps) are found
// through it, not through the host's executable.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Null until Windows has loaded the library.
HINSTANCE pluginModule();
