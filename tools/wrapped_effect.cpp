/*
 * Implements what every wrapper shares. publish fills the VST 2 record with stateless entry points
 * that recover the wrapper from the record's object pointer. dispatch answers the common opcodes
 * and passes the rest to the format's dispatchMore. Audio is skipped until effMainsChanged has
 * activated the wrapper, and effClose deletes the wrapper together with the record it contains.
 */
#include "wrapped_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune {

namespace {

WrappedEffect* of(AEffect* e) { return static_cast<WrappedEffect*>(e->object); }

}  // namespace

void answer(void* ptr, const std::string& text, size_t limit)
{
    if (!ptr)
        return;
    // At most limit - 1 bytes are copied so the terminator fits: a 70-character name into a
    // 64-byte buffer keeps 63 characters.
    const size_t n = std::min(text.size(), limit - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

void setParameterAt(AEffect* effect, int32_t index, float value, int32_t offset)
{
    // A negative offset is clamped to frame 0.
    of(effect)->setAt(index, value, std::max(offset, 0));
}

AEffect* WrappedEffect::publish(int32_t numParams, int32_t numPrograms, bool hasEditor, int32_t latency)
{
    AEffect& r = record;
    r.magic = kEffectMagic;
    r.dispatcher = [](AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) -> intptr_t {
        if (opcode == effClose) {
            // The record is a member of the wrapper, so it is gone after this; the virtual
            // destructor runs the format's own teardown.
            delete of(e);
            return 0;
        }
        return of(e)->dispatch(opcode, index, value, ptr, opt);
    };
    r.processReplacing = [](AEffect* e, float** inputs, float** outputs, int32_t frames) {
        // A non-positive frame count, null buffers or an inactive wrapper leave the outputs
        // untouched.
        if (frames > 0 && inputs && outputs && of(e)->active)
            of(e)->process(inputs, outputs, frames);
    };
    // The accumulating entry point shares the replacing function, so it overwrites the outputs.
    r.process = r.processReplacing;
    r.setParameter = [](AEffect* e, int32_t index, float value) { of(e)->setAt(index, value, 0); };
    // Out-of-range indices read as 0 without reaching get.
    r.getParameter = [](AEffect* e, int32_t index) { return index >= 0 && index < e->numParams ? of(e)->get(index) : 0.0f; };
    r.numParams = numParams;
    r.numPrograms = numPrograms;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = effFlagsCanReplacing | (hasEditor ? effFlagsHasEditor : 0);
    r.initialDelay = latency;
    r.ioRatio = 1.0f;
    r.version = 1;
    r.object = this;
    return &r;
}

VstTimeInfo* WrappedEffect::hostTime()
{
    return host ? reinterpret_cast<VstTimeInfo*>(host(&record, audioMasterGetTime, 0, 0, nullptr, 0.0f)) : nullptr;
}

intptr_t WrappedEffect::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Out-of-range indices answer the text queries with an empty string.
    const bool isParameter = index >= 0 && index < record.numParams;
    switch (opcode) {
    case effSetSampleRate:
        if (std::isfinite(opt) && opt > 0.0f)
            sampleRate = opt;
        return 0;
    case effSetBlockSize:
        if (value > 0)
            blockSize = static_cast<int32_t>(std::min<intptr_t>(value, 1 << 20));
        return 0;
    case effMainsChanged:
        // Only a change of state calls activate or deactivate, so repeating the same value does
        // nothing.
        if (value && !active)
            activate();
        else if (!value && active)
            deactivate();
        return 0;
    case effGetParamName:
        answer(ptr, isParameter ? parameterName(index) : std::string(), 64);
        return 0;
    case effGetParamLabel:
        answer(ptr, isParameter ? parameterLabel(index) : std::string(), 64);
        return 0;
    case effGetParamDisplay:
        answer(ptr, isParameter ? parameterDisplay(index) : std::string(), 64);
        return 0;
    case effGetEffectName:
        answer(ptr, name, kVstMaxEffectNameLen);
        return 1;
    case effGetProductString:
        answer(ptr, name, kVstMaxProductStrLen);
        return 1;
    case effGetVendorString:
        answer(ptr, vendor, kVstMaxVendorStrLen);
        return 1;
    case effGetPlugCategory:
        return kPlugCategEffect;
    case effEditGetRect:
        return editorRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return openEditor(ptr) ? 1 : 0;
    case effEditClose:
        closeEditor();
        return 0;
    case effEditIdle:
        idleEditor();
        return 0;
    case effGetVstVersion:
        return formatVersion();
    case effCanDo:
        // Only "receiveVstTimeInfo" is ever answered with 1, and only when the format wants time.
        return ptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstTimeInfo") == 0 && wantsTime() ? 1 : 0;
    default:
        return dispatchMore(opcode, index, value, ptr, opt);
    }
}

}  // namespace kestrune
