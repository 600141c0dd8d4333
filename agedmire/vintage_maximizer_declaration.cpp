/*
 * Declares the four parameters in the effect's index order, each with its name, unit and default,
 * and files the plug-in under Dynamics.
 */
#include "declaration.h"

namespace {

using namespace kestrune;

constexpr ParameterDeclaration kParameters[] = {
    number(0, "OutCelling", "dB", 1.0f),
    number(1, "Gain", "dB", 0.0f),
    toggle(2, "LoCut", "", 0.0f, "OFF", "ON"),
    toggle(3, "Deep Processing", "", 0.0f, "OFF", "ON"),
};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    static const PluginDeclaration declaration = sortedAs(declare("agedmire", kParameters, 10), "Dynamics");
    return declaration;
}
