// A virtual X server for the tests that need real windows: started on a free
// display of its own choosing and stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace testx {

class VirtualDisplay {
public:
    // screen: Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit VirtualDisplay(const std::string& screen = "640x480x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return !display.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return display; }
    // Why it is not running.
    const std::string& problem() const { return error; }

private:
    pid_t pid = -1;
    std::string display;
    std::string error;
};

}  // namespace testx
