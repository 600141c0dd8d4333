/*
 * Builds the rows from the declaration, keeping only parameters whose VST 2 index lies within the
 * effect's count, and keeps the values hosts read. build must run first, because showEffect and
 * showState are bounded by the vectors it sizes.
 */
#include "parameter_rows.h"

namespace kestrune::session {

void ParameterRows::build(const PluginDeclaration& declaration, AEffect* effect)
{
    for (int32_t i = 0; i < declaration.numParameters; ++i) {
        const ParameterDeclaration& p = declaration.parameters[i];
        if (p.index >= 0 && p.index < effect->numParams)
            rows.push_back(&p);
    }
    // Sized by the effect's count and indexed by VST 2 index; indices with no declared row stay
    // false.
    reportsOnly.assign(static_cast<size_t>(effect->numParams), false);
    for (const ParameterDeclaration* p : rows)
        reportsOnly[static_cast<size_t>(p->index)] = p->readOnly;
    // Atomics cannot be copied, so the whole vector is replaced with one of the new size.
    values = std::vector<std::atomic<float>>(static_cast<size_t>(effect->numParams));
}

const ParameterDeclaration* ParameterRows::find(uint32_t index) const
{
    for (const ParameterDeclaration* p : rows)
        if (static_cast<uint32_t>(p->index) == index)
            return p;
    return nullptr;
}

int32_t ParameterRows::stepsOf(uint32_t index) const
{
    const ParameterDeclaration* p = find(index);
    if (!p || p->kind == ParameterKind::continuous)
        return 0;
    // A parameter of 5 steps has positions 0 .. 4 and returns 4; one step or none returns 0.
    return p->stepCount() > 1 ? p->stepCount() - 1 : 0;
}

void ParameterRows::showEffect(AEffect* effect, bool bypassOn)
{
    for (int32_t i = 0; i < effect->numParams && static_cast<size_t>(i) < values.size(); ++i)
        values[static_cast<size_t>(i)].store(effect->getParameter(effect, i), std::memory_order_relaxed);
    showBypass(bypassOn);
}

void ParameterRows::showState(const std::vector<float>& state, bool bypassOn)
{
    // Values the effect only reports keep what was last shown instead of the state's.
    for (size_t i = 0; i < state.size() && i < values.size(); ++i)
        if (!reportsOnly[i])
            values[i].store(state[i], std::memory_order_relaxed);
    showBypass(bypassOn);
}

}  // namespace kestrune::session
