// What a plug-in states once about its parameters, for every format and for
// its manual: what a host needs to present, automate and save them. The VST 2
// answers come from the plug-in's own parameter code; a test holds the two to
// each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune {

enum class ParameterKind {
    continuous,
    steps,   // positions at k / (n - 1), k = 0 .. n - 1, each with a name
    toggle,  // two positions, off at 0 and on at 1
};

constexpr int32_t kMostSteps = 8;

struct ParameterDeclaration {
    int32_t index;
    const char* name;  // empty: kept for its place in saved sessions only
    const char* unit;  // of the value the display text shows; empty for none
    float defaultValue;
    ParameterKind kind = ParameterKind::continuous;
    // Names of the positions of steps and toggles, as the editor and the
    // host's texts show them.
    const char* stepNames[kMostSteps] = {};
    bool hidden = false;     // a host neither shows nor automates it
    bool readOnly = false;   // reports a value of the plug-in's, takes none
    bool momentary = false;  // an action: set to 1 it acts, then reads 0 again

    int32_t stepCount() const
    {
        int32_t n = 0;
        while (kind != ParameterKind::continuous && n < kMostSteps && stepNames[n])
            ++n;
        return n;
    }
    // The normalized value of position k.
    float stepValue(int32_t k) const
    {
        const int32_t n = stepCount();
        return n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
    }
};

// Rows of a declaration table.
constexpr ParameterDeclaration number(int32_t index, const char* name, const char* unit, float defaultValue)
{
    return ParameterDeclaration{index, name, unit, defaultValue};
}

template <typename... Names>
constexpr ParameterDeclaration choice(int32_t index, const char* name, const char* unit, float defaultValue,
                                      Names... names)
{
    static_assert(sizeof...(Names) >= 2 && sizeof...(Names) <= kMostSteps, "a choice has 2 to 8 positions");
    return ParameterDeclaration{index, name, unit, defaultValue, ParameterKind::steps, {names...}};
}

constexpr ParameterDeclaration toggle(int32_t index, const char* name, const char* unit, float defaultValue,
                                      const char* off, const char* on)
{
    return ParameterDeclaration{index, name, unit, defaultValue, ParameterKind::toggle, {off, on}};
}

// A parameter kept for its place only.
constexpr ParameterDeclaration unnamed(int32_t index)
{
    ParameterDeclaration p{index, "", "", 0.0f};
    p.hidden = true;
    return p;
}

constexpr ParameterDeclaration reportOnly(ParameterDeclaration p)
{
    p.readOnly = true;
    return p;
}

constexpr ParameterDeclaration momentary(ParameterDeclaration p)
{
    p.momentary = true;
    return p;
}

struct PluginDeclaration {
    const char* name;  // the deliverable's
    const ParameterDeclaration* parameters;
    int32_t numParameters;
    // Values the plug-in reports after its parameters (read at numParameters + j).
    const char* const* outputNames;
    int32_t numOutputs;
    int32_t latency;  // frames
    // What kind of effect it is, in the words hosts sort effects by (Filter,
    // EQ, Dynamics, Reverb, Spatial), joined by '|'; empty when unsaid.
    const char* kinds = "";
};

// A declaration with the kinds of effect it belongs to.
constexpr PluginDeclaration sortedAs(PluginDeclaration declaration, const char* kinds)
{
    declaration.kinds = kinds;
    return declaration;
}

template <size_t N>
constexpr PluginDeclaration declare(const char* name, const ParameterDeclaration (&parameters)[N],
                                    int32_t latency = 0)
{
    return PluginDeclaration{name, parameters, static_cast<int32_t>(N), nullptr, 0, latency};
}

template <size_t N, size_t M>
constexpr PluginDeclaration declare(const char* name, const ParameterDeclaration (&parameters)[N],
                                    const char* const (&outputNames)[M], int32_t latency)
{
    return PluginDeclaration{name, parameters, static_cast<int32_t>(N), outputNames, static_cast<int32_t>(M), latency};
}

}  // namespace kestrune

// Each plug-in defines its own.
const kestrune::PluginDeclaration& pluginDeclaration();
