// kestrune-host info PLUGIN: what a host learns about a plug-in after loading it.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"
#include "host_plugin.h"

namespace kestrune {

namespace {

// Counts from the record are the plug-in's word; print no more than this many.
constexpr int32_t kMostListed = 4096;

// Packs the four bytes of code from most to least significant into characters, so 0x41424344
// prints as "ABCD". Any byte outside printable ASCII (32 to 126) becomes '?', so the text is
// always four characters long.
std::string fourChars(int32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Indexes a table of twelve names by the plug-in's answer; a negative answer, or one of 12 or
// more, prints as "other" instead of reading past the table.
const char* categoryName(intptr_t category)
{
    static const char* const names[] = {"unknown",   "effect",      "synth",           "analysis",
                                        "mastering", "spatializer", "room effect",     "surround effect",
                                        "restoration", "offline process", "shell",    "generator"};
    return category >= 0 && category < static_cast<intptr_t>(sizeof names / sizeof names[0]) ? names[category]
                                                                                                  : "other";
}

// Joins the names of the known bits set in flags, in table order and separated by single spaces.
// Bits not in the table are left out here and show only in the hex number printed beside this
// text; flags with no known bit give an empty string.
std::string flagNames(int32_t flags)
{
    static const struct {
        int32_t flag;
        const char* name;
    } known[] = {
        {effFlagsHasEditor, "HasEditor"},         {effFlagsHasClip, "HasClip"},
        {effFlagsHasVu, "HasVu"},                 {effFlagsCanMono, "CanMono"},
        {effFlagsCanReplacing, "CanReplacing"},   {effFlagsProgramChunks, "ProgramChunks"},
        {effFlagsIsSynth, "IsSynth"},             {effFlagsNoSoundInStop, "NoSoundInStop"},
        {effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
    };
    std::string text;
    for (const auto& k : known) {
        if (flags & k.flag)
            text += std::string(text.empty() ? "" : " ") + k.name;
    }
    return text;
}

// A negative count lists no rows, and a count above kMostListed lists only the first kMostListed,
// so a wrong record cannot make the loops below run long.
int32_t listed(int32_t count) { return std::clamp(count, 0, kMostListed); }

}  // namespace

int runInfo(const Arguments& args)
{
    // Exactly one argument is accepted; with two or more, the message quotes the second one.
    if (args.size() != 1)
        return fail(args.empty() ? "info needs a PLUGIN" : "info takes one PLUGIN, got more: " + args[1], kExitUsage);
    std::string error;
    const std::string path = resolvePlugin(args[0], error);
    if (path.empty())
        return fail(error);
    // A null result means loading failed, and error then holds the text passed to fail.
    std::unique_ptr<HostPlugin> plugin = HostPlugin::load(path, error);
    if (!plugin)
        return fail(error);

    AEffect& e = plugin->effect();
    // Asked only once, so the number and the name printed for the category come from the same
    // answer.
    const intptr_t category = plugin->dispatch(effGetPlugCategory);
    std::printf("plugin:          %s\n", path.c_str());
    std::printf("effect name:     %s\n", plugin->text(effGetEffectName).c_str());
    std::printf("product:         %s\n", plugin->text(effGetProductString).c_str());
    std::printf("vendor:          %s\n", plugin->text(effGetVendorString).c_str());
    std::printf("vendor version:  %lld\n", static_cast<long long>(plugin->dispatch(effGetVendorVersion)));
    std::printf("version:         %d\n", static_cast<int>(e.version));
    std::printf("VST version:     %lld\n", static_cast<long long>(plugin->dispatch(effGetVstVersion)));
    // The identifier is printed both as four characters and as a plain integer, since fourChars
    // turns unprintable bytes into '?'.
    std::printf("uniqueID:        %s (%d)\n", fourChars(e.uniqueID).c_str(), static_cast<int>(e.uniqueID));
    std::printf("category:        %lld (%s)\n", static_cast<long long>(category), categoryName(category));
    std::printf("flags:           0x%x (%s)\n", static_cast<unsigned>(e.flags), flagNames(e.flags).c_str());
    std::printf("initial delay:   %d samples\n", static_cast<int>(e.initialDelay));
    std::printf("inputs/outputs:  %d/%d\n", static_cast<int>(e.numInputs), static_cast<int>(e.numOutputs));
    std::printf("programs:        %d\n", static_cast<int>(e.numPrograms));
    std::printf("parameters:      %d\n", static_cast<int>(e.numParams));

    std::printf("\nparameter  %-16s %-8s %-10s %s\n", "name", "label", "value", "display");
    // Each row asks the plug-in for the name, the label, the current value (printed with six
    // decimals) and the plug-in's own display text for parameter i. The display is bracketed so
    // that leading or trailing spaces stay visible.
    for (int32_t i = 0; i < listed(e.numParams); ++i) {
        std::printf("%9d  %-16s %-8s %-10.6f [%s]\n", static_cast<int>(i), plugin->parameterName(i).c_str(),
                    plugin->parameterLabel(i).c_str(), static_cast<double>(plugin->getParameter(i)),
                    plugin->parameterDisplay(i).c_str());
    }
    std::printf("\nprogram  name\n");
    for (int32_t i = 0; i < listed(e.numPrograms); ++i)
        std::printf("%7d  %s\n", static_cast<int>(i), plugin->programName(i).c_str());
    return 0;
}

}  // namespace kestrune
