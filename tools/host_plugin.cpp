#include "host_plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrune {

namespace {

using EntryProc = AEffect* (*)(audioMasterCallback);

// What this host reports for audioMasterVersion: VST 2.4.
constexpr intptr_t kHostVersion = 2400;
// Texts from the plug-in land in a buffer far larger than any it should write.
constexpr size_t kTextBuffer = 512;

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableDir()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return ".";
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string resolvePlugin(const std::string& plugin, std::string& error)
{
    const bool bareName = plugin.find('/') == std::string::npos &&
                          (plugin.size() < 3 || plugin.compare(plugin.size() - 3, 3, ".so") != 0);
    if (!bareName) {
        if (isFile(plugin))
            return plugin;
        error = "plug-in file not found: " + plugin;
        return {};
    }
    const std::string candidates[] = {
        executableDir() + "/../vst/" + plugin + ".so",
        "build/vst/" + plugin + ".so",
    };
    for (const std::string& candidate : candidates) {
        if (isFile(candidate)) {
            char* full = realpath(candidate.c_str(), nullptr);
            const std::string found = full ? full : candidate;
            std::free(full);
            return found;
        }
    }
    error = "no plug-in named '" + plugin + "' (looked in " + candidates[0] + " and " + candidates[1] + ")";
    return {};
}

std::unique_ptr<HostPlugin> HostPlugin::load(const std::string& path, std::string& error)
{
    std::unique_ptr<HostPlugin> plugin(new HostPlugin);
    // dlopen looks a name without a slash up in the library path, not here.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    plugin->library_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->library_) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryProc>(dlsym(plugin->library_, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<EntryProc>(dlsym(plugin->library_, "main"));
    if (!entry) {
        error = "not a VST 2 plug-in: " + path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    AEffect* effect = entry(&HostPlugin::callback);
    if (!effect) {
        error = "not a usable plug-in: the entry point of " + path + " returned no effect";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        error = "not a VST 2 plug-in: the effect record of " + path + " has the wrong magic number";
        return nullptr;  // a record of unknown shape: nothing in it may be called
    }
    if (!effect->dispatcher || !effect->processReplacing || !effect->setParameter || !effect->getParameter) {
        error = "not a usable plug-in: the effect record of " + path + " lacks an entry function";
        return nullptr;
    }
    effect->resvd1 = reinterpret_cast<intptr_t>(plugin.get());
    plugin->effect_ = effect;
    plugin->dispatch(effOpen);
    return plugin;
}

HostPlugin::~HostPlugin()
{
    if (effect_)
        dispatch(effClose);
    if (library_)
        dlclose(library_);
}

intptr_t HostPlugin::callback(AEffect* effect, int32_t opcode, int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/,
                              float /*opt*/)
{
    if (opcode == audioMasterVersion)
        return kHostVersion;
    if (!effect || !effect->resvd1)
        return 0;
    HostPlugin& host = *reinterpret_cast<HostPlugin*>(effect->resvd1);
    switch (opcode) {
    case audioMasterGetTime:
        return host.answerTime ? reinterpret_cast<intptr_t>(&host.timeInfo) : 0;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(host.timeInfo.sampleRate);
    default:
        return 0;
    }
}

intptr_t HostPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    const intptr_t answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    if (opcode == effClose)
        effect_ = nullptr;
    return answer;
}

std::string HostPlugin::text(int32_t opcode, int32_t index, intptr_t value, bool* answered)
{
    char buffer[kTextBuffer] = {};
    const intptr_t answer = dispatch(opcode, index, value, buffer);
    if (answered)
        *answered = answer != 0;
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string HostPlugin::programName(int32_t index)
{
    bool answered = false;
    std::string name = text(effGetProgramNameIndexed, index, 0, &answered);
    return answered ? name : text(effGetProgramName);
}

}  // namespace kestrune
