// The host both CLAP robustness programs give the plug-ins. Each program
// thread plays the host's main or audio thread at a time (role); thread_check
// answers that role, and a host call the plug-in makes on a thread the CLAP
// headers do not allow for it goes to wrongThread(), which each program
// defines. Timers are the calling thread's own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

namespace clap_role {

enum class Role { Main, Audio };
inline thread_local Role role = Role::Main;

struct AsAudio {
    Role before = role;
    AsAudio() { role = Role::Audio; }
    ~AsAudio() { role = before; }
};

// A host call on a thread the headers do not allow for it.
void wrongThread(const char* call);
inline void expect(bool ok, const char* call)
{
    if (!ok)
        wrongThread(call);
}

// A host call back to the main thread, asked for from any.
inline std::atomic<bool> callbackWanted{false};
inline thread_local clap_id nextTimer = 0;
inline thread_local std::vector<clap_id> timers;

inline const clap_host_params_t kHostParams = {
    [](const clap_host_t*, clap_param_rescan_flags) { expect(role == Role::Main, "params.rescan"); },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) { expect(role == Role::Main, "params.clear"); },
    [](const clap_host_t*) { expect(role != Role::Audio, "params.request_flush"); },
};

inline const clap_host_thread_check_t kHostThreads = {
    [](const clap_host_t*) { return role == Role::Main; },
    [](const clap_host_t*) { return role == Role::Audio; },
};

inline const clap_host_gui_t kHostGui = {
    [](const clap_host_t*) {},
    [](const clap_host_t*, uint32_t, uint32_t) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*, bool) {},
};

inline const clap_host_timer_support_t kHostTimers = {
    [](const clap_host_t*, uint32_t, clap_id* id) {
        expect(role == Role::Main, "timer_support.register_timer");
        if (!id)
            return false;
        *id = nextTimer++;
        timers.push_back(*id);
        return true;
    },
    [](const clap_host_t*, clap_id id) {
        expect(role == Role::Main, "timer_support.unregister_timer");
        const auto at = std::find(timers.begin(), timers.end(), id);
        if (at == timers.end())
            return false;
        timers.erase(at);
        return true;
    },
};

inline const clap_host_state_t kHostState = {
    [](const clap_host_t*) { expect(role == Role::Main, "state.mark_dirty"); },
};

// The host, named after the program.
inline clap_host_t host(const char* name)
{
    return clap_host_t{
        CLAP_VERSION_INIT,
        nullptr,
        name,
        "kestrune",
        "",
        "1",
        [](const clap_host_t*, const char* id) -> const void* {
            if (!id)
                return nullptr;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
                return &kHostParams;
            if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
                return &kHostThreads;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0)
                return &kHostGui;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
                return &kHostTimers;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0)
                return &kHostState;
            return nullptr;
        },
        [](const clap_host_t*) {},
        [](const clap_host_t*) {},
        [](const clap_host_t*) { callbackWanted = true; },
    };
}

}  // namespace clap_role
