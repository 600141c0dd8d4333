/*
 * Declares the filter's fifty parameters, indices 0 to 49 with no gaps: seven named ones with a
 * starting value each, then unnamed placeholders. The declaration is built once and passed through
 * sortedAs with "Filter".
 */
#include "declaration.h"

namespace {

using namespace kestrune;

// LFO Rate's 0.5 lands on step 3 of lfoRateStepOf (0.5 × 7 = 3.5, truncated), which is the 1/2
// choice.
constexpr ParameterDeclaration kParameters[] = {
    choice(0, "Type", "", 0.0f, "QEL LPF", "IIR LPF", "IIR HPF"),
    number(1, "Cutoff", "Hz", 0.5f),
    number(2, "Q", "", 0.5f),
    choice(3, "LFO Rate", "", 0.5f, "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "3/1", "4/1"),
    number(4, "LFO Wave Phase", "", 0.0f),
    number(5, "LFO Amount", "%", 0.4f),
    number(6, "Output", "dB", 0.9f),
    unnamed(7),  unnamed(8),  unnamed(9),  unnamed(10), unnamed(11), unnamed(12), unnamed(13), unnamed(14),
    unnamed(15), unnamed(16), unnamed(17), unnamed(18), unnamed(19), unnamed(20), unnamed(21), unnamed(22),
    unnamed(23), unnamed(24), unnamed(25), unnamed(26), unnamed(27), unnamed(28), unnamed(29), unnamed(30),
    unnamed(31), unnamed(32), unnamed(33), unnamed(34), unnamed(35), unnamed(36), unnamed(37), unnamed(38),
    unnamed(39), unnamed(40), unnamed(41), unnamed(42), unnamed(43), unnamed(44), unnamed(45), unnamed(46),
    unnamed(47), unnamed(48), unnamed(49),
};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    // As a function-local static, it is built on the first call, and every later call returns the
    // same object.
    static const PluginDeclaration declaration = sortedAs(declare("sweepling", kParameters), "Filter");
    return declaration;
}
