// An open editor's idle driven from the UI thread's message loop, for hosts
// that call no effEditIdle on Windows (VST 3 hosts, CLAP hosts without timer
// support): a thread timer, no thread of its own.
#pragma once

#include <cstdint>

#include "../vst2.h"

class IdleTimer {
public:
    IdleTimer() = default;
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;
    ~IdleTimer() { stop(); }

    // On the UI thread, with the editor open.
    void start(AEffect* effect, unsigned milliseconds);
    void stop();

private:
    uintptr_t id = 0;
};
