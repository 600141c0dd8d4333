/*
 * Describes the plugin to the shared declaration helpers: four parameters and six meter names,
 * built once on the first call and sorted as Dynamics.
 */
#include "declaration.h"

namespace {

using namespace kestrune;

// Indices and defaults match the effect's own parameter table.
constexpr ParameterDeclaration kParameters[] = {
    number(0, "OutCelling", "dB", 1.0f),
    choice(1, "Mode", "", 0.0f, "TRANSPARENT", "LOUDNESS", "EXTREME"),
    choice(2, "Peak", "", 1.0f, "SOFT", "HARD"),
    number(3, "Make up", "dB", 0.0f),
};

// The editor's meters, 0 to 1.
constexpr const char* const kMeters[] = {"Input L", "Input R", "Output L", "Output R", "Reduction L", "Reduction R"};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    static const PluginDeclaration declaration = sortedAs(declare("loudmire", kParameters, kMeters, 20), "Dynamics");
    return declaration;
}
