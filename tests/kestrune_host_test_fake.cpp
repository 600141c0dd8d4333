// Stand-ins for plug-ins in the host tests: libraries that look like plug-ins
// to a loader but are not (the host must refuse each with a clear message),
// and a probe that plays back the host's time answers.
#include <cstring>

#include "vst2.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

#if defined(FAKE_no_entry)
EXPORTED int notAnEntryPoint() { return 0; }
#elif defined(FAKE_null_effect)
EXPORTED AEffect* VSTPluginMain(audioMasterCallback) { return nullptr; }
#elif defined(FAKE_bad_magic)
EXPORTED AEffect* VSTPluginMain(audioMasterCallback)
{
    static AEffect record;
    std::memset(&record, 0, sizeof record);
    record.magic = fourCharCode("Nope");
    return &record;
}
#endif

#if defined(FAKE_time_probe)
// A plug-in that plays back what the host answers to audioMasterGetTime: the
// left output holds ppqPos all block long (-1 without an answer), the right
// output starts each block with flags, tempo, sampleRate and samplePos.
namespace {

audioMasterCallback host = nullptr;

intptr_t dispatch(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }
void setParameter(AEffect*, int32_t, float) {}
float getParameter(AEffect*, int32_t) { return 0.0f; }

void processReplacing(AEffect* effect, float**, float** outputs, int32_t frames)
{
    const int32_t filter = kVstPpqPosValid | kVstTempoValid;
    const auto* time = reinterpret_cast<const VstTimeInfo*>(host(effect, audioMasterGetTime, 0, filter, nullptr, 0.0f));
    for (int32_t i = 0; i < frames; ++i) {
        outputs[0][i] = time ? static_cast<float>(time->ppqPos) : -1.0f;
        const double fields[] = {time ? double(time->flags) : -1.0, time ? time->tempo : -1.0,
                                 time ? time->sampleRate : -1.0, time ? time->samplePos : -1.0};
        outputs[1][i] = static_cast<float>(i < 4 ? fields[i] : 0.0);
    }
}

}  // namespace

EXPORTED AEffect* VSTPluginMain(audioMasterCallback master)
{
    static AEffect record;
    static int object;
    host = master;
    std::memset(&record, 0, sizeof record);
    record.magic = kEffectMagic;
    record.dispatcher = dispatch;
    record.process = processReplacing;
    record.processReplacing = processReplacing;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.uniqueID = fourCharCode("tprb");
    record.object = &object;
    return &record;
}
#endif
