/*
 * Implements the bare host. Library opens the plug-in's shared object and finds its entry point.
 * Plugin creates an effect through that entry point, stores itself in resvd1 and opens it. The
 * static callback finds its Plugin again through resvd1. Both processing calls mark the thread, so
 * the sanitizer's allocation hook counts only heap allocations made while the effect processes.
 */
#include "robust_host.h"

#include <dlfcn.h>
#include <sanitizer/allocator_interface.h>

namespace robust {

namespace {

// The entry point calls the host before the record exists; the effect is
// bound to its Plugin only afterwards, through resvd1.
intptr_t answerVersion(int32_t opcode) { return opcode == audioMasterVersion ? 2400 : 0; }

// Processing must not touch the heap: the sanitizer's allocator reports every
// allocation, and those made while this thread is inside processing count.
thread_local bool processing = false;
std::atomic<long> processingAllocations{0};

void onAllocation(const volatile void*, size_t)
{
    // Only the total is ever read, so relaxed increments are enough.
    if (processing)
        processingAllocations.fetch_add(1, std::memory_order_relaxed);
}
void onFree(const volatile void*) {}

// This runs during static initialization, before main or the fuzzer's setup. A zero result makes
// allocationsWhileProcessing report 0.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);

class ProcessingScope {
public:
    ProcessingScope() { processing = true; }
    ~ProcessingScope() { processing = false; }
};

}  // namespace

long allocationsWhileProcessing() { return hooksInstalled ? processingAllocations.load() : 0; }

std::string pluginPath(const std::string& name) { return std::string(KESTRUNE_VST_DIR) + "/" + name + ".so"; }

Library::Library(const std::string& name)
{
    // RTLD_NOW makes a missing symbol fail here rather than in the middle of a call. The handle is
    // never closed.
    void* handle = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
        return;
    }
    void* symbol = dlsym(handle, "VSTPluginMain");
    if (!symbol) {
        error = "no VSTPluginMain in " + pluginPath(name);
        return;
    }
    entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(symbol);
}

Plugin::Plugin(const Library& library)
{
    effect = library.create(callback);
    if (!effect)
        return;
    // This is set before effOpen so that callbacks made while the effect opens already reach this
    // Plugin.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
}

Plugin::~Plugin() { close(); }

void Plugin::close()
{
    if (!effect)
        return;
    // Clearing effect first makes loaded() false, so a second close, from dispatch or the
    // destructor, returns at once.
    AEffect* closing = effect;
    effect = nullptr;
    closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // effClose is routed through close so the destructor does not close the effect a second time.
    if (opcode == effClose) {
        close();
        return 0;
    }
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void Plugin::processReplacing(float** in, float** out, int32_t frames)
{
    ProcessingScope scope;
    effect->processReplacing(effect, in, out, frames);
}

void Plugin::process(float** in, float** out, int32_t frames)
{
    ProcessingScope scope;
    effect->process(effect, in, out, frames);
}

intptr_t Plugin::callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    // Calls made from inside the entry point, before resvd1 is set, get only the version answer.
    if (!effect || !effect->resvd1)
        return answerVersion(opcode);
    Plugin& host = *reinterpret_cast<Plugin*>(effect->resvd1);
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterAutomate:
        host.automateCalls.fetch_add(1, std::memory_order_relaxed);
        return 0;
    case audioMasterGetTime:
        // The program's record is handed out as it is; a null pointer tells the plug-in that no
        // time is known.
        return reinterpret_cast<intptr_t>(host.timeInfo.load(std::memory_order_relaxed));
    default:
        return 0;
    }
}

}  // namespace robust
