// The parameters a format adapter exposes: the declared rows the effect has,
// by their VST 2 index, and the last value of each for the host's reads on
// its own threads (relaxed atomics: the audio thread and the editor write).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "declaration.h"
#include "vst2.h"

namespace kestrune::session {

class ParameterRows {
public:
    // Not on the audio thread; may throw std::bad_alloc.
    void build(const PluginDeclaration& declaration, AEffect* effect);

    size_t size() const { return rows.size(); }
    const ParameterDeclaration& operator[](size_t i) const { return *rows[i]; }
    // The row of a VST 2 index, or null.
    const ParameterDeclaration* find(uint32_t index) const;
    // The top position of a stepped parameter (positions 0 .. steps); 0 for
    // a continuous one or an unknown index.
    int32_t stepsOf(uint32_t index) const;
    // Whether a host may set it: declared and not one the effect only reports.
    bool takes(uint32_t index) const { return index < reportsOnly.size() && find(index) && !reportsOnly[index]; }
    // Per VST 2 index, the values the effect only reports.
    const std::vector<bool>& reportOnlyFlags() const { return reportsOnly; }

    float shown(uint32_t index) const
    {
        return index < values.size() ? values[index].load(std::memory_order_relaxed) : 0.0f;
    }
    void show(uint32_t index, float value)
    {
        if (index < values.size())
            values[index].store(value, std::memory_order_relaxed);
    }
    float shownBypass() const { return bypass.load(std::memory_order_relaxed); }
    void showBypass(bool on) { bypass.store(on ? 1.0f : 0.0f, std::memory_order_relaxed); }
    // Every value as the effect has it now.
    void showEffect(AEffect* effect, bool bypassOn);
    // The values of a state about to be set, but for those the effect only
    // reports.
    void showState(const std::vector<float>& state, bool bypassOn);

private:
    std::vector<const ParameterDeclaration*> rows;
    std::vector<bool> reportsOnly;
    std::vector<std::atomic<float>> values;
    std::atomic<float> bypass{0.0f};
};

}  // namespace kestrune::session
