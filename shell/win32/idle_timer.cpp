/*
 * Links Windows thread timers to the effects whose editors they idle. start stops any earlier
 * timer, makes a windowless thread timer and records its id with the effect in a list shared by
 * all IdleTimers; the shared onTimer callback looks the id up and sends effEditIdle. If the entry
 * cannot be stored, the timer is killed at once. stop kills the timer and removes its entry.
 */
#include "idle_timer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "module.h"

namespace {

// The running timers and their effects; only the UI thread touches them.
std::vector<std::pair<UINT_PTR, AEffect*>> gRunning;

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    for (const auto& [running, effect] : gRunning)
        if (running == id) {
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            return;
        }
}

}  // namespace

void IdleTimer::start(AEffect* effect, unsigned milliseconds)
{
    stop();
    const UINT_PTR made = SetTimer(nullptr, 0, milliseconds, onTimer);
    if (!made)
        return;
    try {
        gRunning.emplace_back(made, effect);
    } catch (...) {
        KillTimer(nullptr, made);
        return;
    }
    id = made;
}

void IdleTimer::stop()
{
    if (!id)
        return;
    KillTimer(nullptr, id);
    gRunning.erase(std::remove_if(gRunning.begin(), gRunning.end(),
                                  [this](const std::pair<UINT_PTR, AEffect*>& t) { return t.first == id; }),
                   gRunning.end());
    id = 0;
}
