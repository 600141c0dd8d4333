#include "bench_host.h"

#include <dlfcn.h>

namespace benchhost {

namespace {
using EntryProc = AEffect* (*)(audioMasterCallback);
constexpr intptr_t kHostVersion = 2400;
}  // namespace

std::string pluginPath(const std::string& name) { return std::string(KESTRUNE_VST_DIR) + "/" + name + ".so"; }

Plugin::Plugin(const std::string& name)
{
    library = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<EntryProc>(dlsym(library, "main"));
    if (!entry)
        return;
    effect = entry(callback);
    if (!effect)
        return;
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
}

Plugin::~Plugin()
{
    if (effect) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
    }
    if (library)
        dlclose(library);
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

intptr_t Plugin::callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion)
        return kHostVersion;
    if (opcode == audioMasterGetTime && effect && effect->resvd1) {
        const Plugin& host = *reinterpret_cast<const Plugin*>(effect->resvd1);
        return reinterpret_cast<intptr_t>(host.timeInfo);
    }
    return 0;
}

}  // namespace benchhost
