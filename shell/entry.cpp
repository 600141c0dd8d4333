// The library's one entry point. Hosts look for VSTPluginMain first and fall
// back to main; both create the plug-in's object and hand back its record.
#include <new>

#include "audioeffect.h"

#if defined(_WIN32)
#define KESTRUNE_EXPORT __declspec(dllexport)
#else
#define KESTRUNE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KESTRUNE_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;  // no host, or one too old for VST 2
    AudioEffect* effect = createEffectInstance(audioMaster);
    if (!effect)
        return nullptr;
    if (effect->editorCreationFailed) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}

#if !defined(_WIN32)
// A C++ function cannot be called main with this signature; give it the
// symbol name instead. (Windows exports main through the module definition.)
extern "C" KESTRUNE_EXPORT AEffect* legacyMain(audioMasterCallback audioMaster) asm("main");
extern "C" AEffect* legacyMain(audioMasterCallback audioMaster) { return VSTPluginMain(audioMaster); }
#endif
