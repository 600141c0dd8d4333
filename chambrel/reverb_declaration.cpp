/*
 * Declares the reverb's nine parameters, two three-way choices and seven numbers, and builds the
 * plugin declaration from them once, on first call, under the name chambrel, sorted as Reverb.
 */
#include "declaration.h"

namespace {

using namespace kestrune;

// The first argument of each entry is its index, running 0 to 8 in array order.
constexpr ParameterDeclaration kParameters[] = {
    choice(0, "Density", "", 1.0f, "1", "2", "3"),
    choice(1, "Reverb Type", "", 0.0f, "Type A", "Type B", "Type C"),
    number(2, "PreDelay", "ms", 0.5f),
    number(3, "Time", "%", 0.7f),
    number(4, "Width", "%", 1.0f),
    number(5, "Hi Damp", "%", 0.5f),
    number(6, "Tone", "%", 0.75f),
    number(7, "Wet", "%", 0.5f),
    number(8, "Dry", "%", 0.0f),
};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    static const PluginDeclaration declaration = sortedAs(declare("chambrel", kParameters), "Reverb");
    return declaration;
}
