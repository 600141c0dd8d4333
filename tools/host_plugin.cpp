/*
 * Turns a plug-in given by name or path into a loaded HostPlugin and plays the host's side of the
 * VST 2 record. resolvePlugin finds the file, and load picks VST 3, CLAP or VST 2 from the path.
 * Each loader stores the HostPlugin in the record's resvd1 so the static callback can reach
 * timeInfo, answerTime and onAutomate. Later calls go through dispatch, which forgets the record
 * after effClose, and the destructor closes the effect before any CLAP deinit or VST 3 module
 * exit.
 */
#include "host_plugin.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <clap/entry.h>

#include "clap_effect.h"
#include "cli.h"
#include "vst3_effect.h"

namespace kestrune {

namespace {

using EntryProc = AEffect* (*)(audioMasterCallback);

// What this host reports for audioMasterVersion: VST 2.4.
constexpr intptr_t kHostVersion = 2400;
// Texts from the plug-in land in a buffer far larger than any it should write.
constexpr size_t kTextBuffer = 512;

// Each char is passed to tolower as an unsigned char, because a negative char value is undefined
// input for it.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Empty text is not a number, and signs are not digits, so "-1" or "+2" is looked up as a
// parameter name instead.
bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string resolvePlugin(const std::string& plugin, std::string& error)
{
    const std::string suffix = kPluginSuffix;
    // A bare name has no slash of either kind and does not already end in kPluginSuffix; the size
    // test keeps compare in range for names shorter than the suffix.
    const bool bareName = plugin.find_first_of("/\\") == std::string::npos &&
                          (plugin.size() < suffix.size() ||
                           plugin.compare(plugin.size() - suffix.size(), suffix.size(), suffix) != 0);
    if (isVst3Path(plugin)) {
        // A bundle by path, or by its bare name (NAME.vst3) beside the build
        // or the install, as the VST 2 libraries are found.
        std::vector<std::string> candidates = {plugin};
        if (plugin.find_first_of("/\\") == std::string::npos)
            candidates = {executableDir() + "/../vst3/" + plugin, executableDir() + "/../lib/vst3/" + plugin,
                          "build/vst3/" + plugin};
        for (const std::string& candidate : candidates) {
            // A candidate counts when the library inside the bundle exists or when the candidate
            // is itself a file.
            if (isFile(vst3Library(candidate)) || isFile(candidate))
                return absolutePath(candidate);
        }
        error = "no VST 3 bundle at " + plugin + " (looked for " + vst3Library(candidates.front()) + ")";
        return {};
    }
    if (isClapPath(plugin) && plugin.find_first_of("/\\") == std::string::npos) {
        // NAME.clap beside the build or the install.
        const std::string candidates[] = {executableDir() + "/../clap/" + plugin,
                                          executableDir() + "/../lib/clap/" + plugin, "build/clap/" + plugin};
        for (const std::string& candidate : candidates) {
            if (isFile(candidate))
                return absolutePath(candidate);
        }
        error = "no CLAP plug-in at " + plugin + " (looked for " + candidates[0] + ")";
        return {};
    }
    // A path, or a name that already carries the suffix, is checked as given and returned as
    // written, not made absolute.
    if (!bareName) {
        if (isFile(plugin))
            return plugin;
        error = "plug-in file not found: " + plugin;
        return {};
    }
    // Beside the build the host belongs to, where an install puts them, and
    // in the build of the current folder.
    const std::string candidates[] = {
        executableDir() + "/../vst/" + plugin + suffix,
        executableDir() + "/../lib/vst/" + plugin + suffix,
        "build/vst/" + plugin + suffix,
    };
    std::string looked;
    for (const std::string& candidate : candidates) {
        if (isFile(candidate))
            return absolutePath(candidate);
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    error = "no plug-in named '" + plugin + "' (looked in " + looked + ")";
    return {};
}

std::unique_ptr<HostPlugin> HostPlugin::load(const std::string& path, std::string& error)
{
    // The HostPlugin exists before anything loads, so each early return destroys it; while effect_
    // is still null, the destructor sends no effClose.
    std::unique_ptr<HostPlugin> plugin(new HostPlugin);
    std::string reason;
    if (isVst3Path(path))
        return loadVst3(std::move(plugin), path, error);
    if (isClapPath(path))
        return loadClap(std::move(plugin), path, error);
    if (!plugin->library_.open(path, reason)) {
        error = "cannot load " + path + ": " + reason;
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryProc>(plugin->library_.symbol("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<EntryProc>(plugin->library_.symbol("main"));
    if (!entry) {
        error = "not a VST 2 plug-in: " + path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    // The plug-in may call back from inside its entry point, before resvd1 is set; callback
    // answers audioMasterVersion then and returns 0 for everything else.
    AEffect* effect = entry(&HostPlugin::callback);
    if (!effect) {
        error = "not a usable plug-in: the entry point of " + path + " returned no effect";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        error = "not a VST 2 plug-in: the effect record of " + path + " has the wrong magic number";
        return nullptr;  // a record of unknown shape: nothing in it may be called
    }
    // The members call these four pointers without checking, so a record that lacks any of them is
    // refused here.
    if (!effect->dispatcher || !effect->processReplacing || !effect->setParameter || !effect->getParameter) {
        error = "not a usable plug-in: the effect record of " + path + " lacks an entry function";
        return nullptr;
    }
    // resvd1 is how callback finds this host from the record it is given.
    effect->resvd1 = reinterpret_cast<intptr_t>(plugin.get());
    plugin->effect_ = effect;
    // Only this VST 2 path sends effOpen; the VST 3 and CLAP loaders return their record without
    // it.
    plugin->dispatch(effOpen);
    return plugin;
}

// A VST 3 bundle: its library, the module entry a host calls first, the
// factory, then the plug-in behind a VST 2 record (tools/vst3_effect.h).
std::unique_ptr<HostPlugin> HostPlugin::loadVst3(std::unique_ptr<HostPlugin> plugin, const std::string& path,
                                                 std::string& error)
{
    // The path may name the library file itself or a bundle, from which vst3Library gives the
    // library inside.
    const std::string library = isFile(path) ? path : vst3Library(path);
    std::string reason;
    if (!plugin->library_.open(library, reason)) {
        error = "cannot load " + library + ": " + reason;
        return nullptr;
    }
#if defined(_WIN32)
    using ModuleEntry = bool (*)();
    auto entry = reinterpret_cast<ModuleEntry>(plugin->library_.symbol("InitDll"));
    auto exit = reinterpret_cast<ModuleEntry>(plugin->library_.symbol("ExitDll"));
    // On Windows a missing InitDll counts as entered; elsewhere ModuleEntry must exist and return
    // true.
    const bool entered = !entry || entry();
#else
    using ModuleEntry = bool (*)(void*);
    auto entry = reinterpret_cast<ModuleEntry>(plugin->library_.symbol("ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(plugin->library_.symbol("ModuleExit"));
    const bool entered = entry && entry(nullptr);
#endif
    if (!entered) {
        error = "not a usable VST 3 plug-in: the module entry of " + library + " is missing or failed";
        return nullptr;
    }
    // It is stored before the factory lookup, so every failure after a successful module entry
    // still runs the exit in the destructor.
    plugin->moduleExit_ = reinterpret_cast<void (*)()>(exit);
    using FactoryProc = void* (*)();
    auto factory = reinterpret_cast<FactoryProc>(plugin->library_.symbol("GetPluginFactory"));
    if (!factory) {
        error = "not a VST 3 plug-in: " + library + " exports no GetPluginFactory";
        return nullptr;
    }
    AEffect* effect = openVst3Effect(factory(), &HostPlugin::callback, reason);
    if (!effect) {
        error = "not a usable VST 3 plug-in: " + library + ": " + reason;
        return nullptr;
    }
    effect->resvd1 = reinterpret_cast<intptr_t>(plugin.get());
    plugin->effect_ = effect;
    plugin->vst3_ = true;
    return plugin;
}

// A CLAP plug-in: its library, clap_entry initialized with the path, then
// the plug-in behind a VST 2 record (tools/clap_effect.h).
std::unique_ptr<HostPlugin> HostPlugin::loadClap(std::unique_ptr<HostPlugin> plugin, const std::string& path,
                                                 std::string& error)
{
    std::string reason;
    if (!plugin->library_.open(path, reason)) {
        error = "cannot load " + path + ": " + reason;
        return nullptr;
    }
    // clap_entry is exported as a data record, not a function, so the symbol's address is read as
    // the struct itself.
    const auto* entry = static_cast<const clap_plugin_entry_t*>(plugin->library_.symbol("clap_entry"));
    if (!entry || !entry->init || !entry->deinit || !clap_version_is_compatible(entry->clap_version)) {
        error = "not a CLAP plug-in: " + path + " exports no clap_entry of version 1";
        return nullptr;
    }
    if (!entry->init(path.c_str())) {
        error = "not a usable CLAP plug-in: the entry of " + path + " did not initialize";
        return nullptr;
    }
    // It is kept only after init succeeded, so deinit pairs with init even when openClapEffect
    // then fails and the plug-in is destroyed.
    plugin->clapDeinit_ = entry->deinit;
    AEffect* effect = openClapEffect(entry, &HostPlugin::callback, reason);
    if (!effect) {
        error = "not a usable CLAP plug-in: " + path + ": " + reason;
        return nullptr;
    }
    effect->resvd1 = reinterpret_cast<intptr_t>(plugin.get());
    plugin->effect_ = effect;
    return plugin;
}

HostPlugin::~HostPlugin()
{
    // The effect is closed first, while the plug-in's library is still initialized; only then do
    // the CLAP deinit or the VST 3 module exit run.
    if (effect_)
        dispatch(effClose);
    if (clapDeinit_)
        clapDeinit_();
    if (moduleExit_)
        reinterpret_cast<bool (*)()>(moduleExit_)();
}

intptr_t HostPlugin::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t /*value*/, void* /*ptr*/,
                              float opt)
{
    // This is answered before the resvd1 check, so it works even while the entry point is still
    // running.
    if (opcode == audioMasterVersion)
        return kHostVersion;
    if (!effect || !effect->resvd1)
        return 0;
    HostPlugin& host = *reinterpret_cast<HostPlugin*>(effect->resvd1);
    switch (opcode) {
    case audioMasterAutomate:
        if (host.onAutomate)
            host.onAutomate(index, opt);
        return 0;
    case audioMasterGetTime:
        // The pointer stays valid for as long as the HostPlugin lives.
        return host.answerTime ? reinterpret_cast<intptr_t>(&host.timeInfo) : 0;
    case audioMasterGetSampleRate:
        // The rate is truncated to an integer: 44100.0 gives 44100, and 48000.7 gives 48000.
        return static_cast<intptr_t>(host.timeInfo.sampleRate);
    default:
        return 0;
    }
}

intptr_t HostPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // effect_ must be non-null here; after effClose it is cleared so the destructor never closes
    // the effect twice.
    const intptr_t answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    if (opcode == effClose)
        effect_ = nullptr;
    return answer;
}

std::string HostPlugin::text(int32_t opcode, int32_t index, intptr_t value, bool* answered)
{
    // The zeroed buffer gives an empty string when the plug-in writes nothing, and the last byte
    // is forced to end the text even if the plug-in fills all 512 bytes.
    char buffer[kTextBuffer] = {};
    const intptr_t answer = dispatch(opcode, index, value, buffer);
    if (answered)
        *answered = answer != 0;
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string parseSetting(HostPlugin& plugin, const std::string& setting, int32_t& index, float& value)
{
    // The last '=' splits, so a name that holds '=' stays whole: "mix=wet=0.25" gives name
    // "mix=wet" and value 0.25. A leading '=' means an empty name.
    const size_t equals = setting.rfind('=');
    if (equals == std::string::npos || equals == 0)
        return "--set '" + setting + "' is not NAME=VALUE";
    const std::string name = setting.substr(0, equals);
    double number = 0.0;
    if (!parseNumber(setting.substr(equals + 1), number) || number < 0.0 || number > 1.0)
        return "value of '" + name + "' must be a number from 0 to 1, got '" + setting.substr(equals + 1) + "'";
    value = static_cast<float>(number);

    // numParams comes from the plug-in, so it is clamped to 0..100000 to bound the loops and the
    // names vector below.
    const int32_t count = std::clamp(plugin.numParams(), 0, 100000);
    int64_t asIndex = -1;
    // A digit-only name below the count is an index: with 10 parameters, "3" selects index 3,
    // while "12" falls through to a name search.
    if (allDigits(name) && parseInteger(name, asIndex) && asIndex < count) {
        index = static_cast<int32_t>(asIndex);
        return {};
    }
    // Each name is fetched once and reused by both passes and by the error; within a pass, the
    // lowest matching index wins.
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(plugin.parameterName(i));
    for (int pass = 0; pass < 2; ++pass) {  // exact first, then ignoring case
        for (int32_t i = 0; i < count; ++i) {
            const std::string& candidate = names[static_cast<size_t>(i)];
            if (pass == 0 ? candidate == name : lowered(candidate) == lowered(name)) {
                index = i;
                return {};
            }
        }
    }
    std::string valid;
    for (int32_t i = 0; i < count; ++i) {
        if (!names[static_cast<size_t>(i)].empty())
            valid += (valid.empty() ? "" : ", ") + std::to_string(i) + " '" + names[static_cast<size_t>(i)] + "'";
    }
    return "unknown parameter '" + name + "'; valid: " + (valid.empty() ? "none" : valid);
}

std::string HostPlugin::programName(int32_t index)
{
    bool answered = false;
    std::string name = text(effGetProgramNameIndexed, index, 0, &answered);
    return answered ? name : text(effGetProgramName);
}

}  // namespace kestrune
