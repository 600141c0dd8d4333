/*
 * Lists the eight twistband parameters with their units, defaults and the 0/180 choices of the
 * three phase toggles. pluginDeclaration builds the declaration sorted as "Filter" once, on first
 * use, and returns it.
 */
#include "declaration.h"

namespace {

using namespace kestrune;

constexpr ParameterDeclaration kParameters[] = {
    number(0, "Freq", "Hz", 0.5f),
    number(1, "Band Width", "oct", 0.333333f),
    toggle(2, "Phase", "degree", 0.0f, "0", "180"),
    number(3, "Dry", "%", 0.5f),
    toggle(4, "Dry Phase", "degree", 0.0f, "0", "180"),
    number(5, "Wet", "%", 0.5f),
    toggle(6, "Wet Phase", "degree", 0.0f, "0", "180"),
    number(7, "Master Out", "dB", 0.70794576f),
};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    static const PluginDeclaration declaration = sortedAs(declare("twistband", kParameters), "Filter");
    return declaration;
}
