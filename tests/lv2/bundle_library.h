// A built bundle's library, loaded as an LV2 host loads it (it stays loaded).
#pragma once

#include <dlfcn.h>

#include <string>

#include <lv2/core/lv2.h>

inline const LV2_Descriptor* bundleDescriptor(const std::string& plugin)
{
    const std::string path = std::string(KESTRUNE_LV2_DIR) + "/kestrune-" + plugin + ".lv2/" + plugin + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    return entry ? entry(0) : nullptr;
}
