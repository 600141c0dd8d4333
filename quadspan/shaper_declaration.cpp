/*
 * Declares the plugin's 46 parameter slots, 0 to 45, each with its kind, name, unit and default,
 * and registers them under one sorted category string. Slots 0–16 and 45 carry no name, and 17 is
 * only reported to the host. The defaults from 18 up are the same values as the effect's kDefaults
 * table, so the two must change together.
 */
#include "declaration.h"

namespace {

using namespace kestrune;

constexpr ParameterDeclaration kParameters[] = {
    unnamed(0),
    unnamed(1),
    unnamed(2),
    unnamed(3),
    unnamed(4),
    unnamed(5),
    unnamed(6),
    unnamed(7),
    unnamed(8),
    unnamed(9),
    unnamed(10),
    unnamed(11),
    unnamed(12),
    unnamed(13),
    unnamed(14),
    unnamed(15),
    unnamed(16),
    reportOnly(number(17, "SR", "Hz", 0.0441f)),  // the sample rate, in MHz
    toggle(18, "EQ", "", 1.0f, "OFF", "ON"),
    momentary(toggle(19, "Reset", "", 0.0f, "OFF", "ON")),
    number(20, "Mid-Hi", "Hz", 0.75f),
    number(21, "Mid2-Mid", "Hz", 0.5f),
    number(22, "Lo-Mid2", "Hz", 0.25f),
    number(23, "Hi Pan", "", 0.5f),
    number(24, "Hi Width", "", 0.5f),
    number(25, "Hi Gain", "dB", 0.5f),
    number(26, "Mid Pan", "", 0.5f),
    number(27, "Mid Width", "", 0.5f),
    number(28, "Mid Gain", "dB", 0.5f),
    number(29, "Mid2 Pan", "", 0.5f),
    number(30, "Mid2 Width", "", 0.5f),
    number(31, "Mid2 Gain", "dB", 0.5f),
    number(32, "Lo Pan", "", 0.5f),
    number(33, "Lo Width", "", 0.5f),
    number(34, "Lo Gain", "dB", 0.5f),
    toggle(35, "Lo Cut", "", 0.0f, "OFF", "ON"),
    toggle(36, "Hi Cut", "", 0.0f, "OFF", "ON"),
    choice(37, "Lo Cut dB", "", 0.0f, "-12dB", "-24dB"),
    choice(38, "Hi Cut dB", "", 0.0f, "-12dB", "-24dB"),
    number(39, "Lo Cut Fc", "Hz", 0.0f),
    number(40, "Hi Cut Fc", "Hz", 1.0f),
    number(41, "Mst_GainL", "dB", 0.5f),
    number(42, "Mst_GainR", "dB", 0.5f),
    toggle(43, "Mst L<-R Link", "", 1.0f, "OFF", "LINK"),
    toggle(44, "Out Limit", "", 0.0f, "OFF", "ON"),
    unnamed(45),
};

}  // namespace

const PluginDeclaration& pluginDeclaration()
{
    // A function-local static is built once, on the first call, and every later call returns that
    // same object.
    static const PluginDeclaration declaration = sortedAs(declare("quadspan", kParameters), "EQ|Spatial");
    return declaration;
}
