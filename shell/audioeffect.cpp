/*
 * Connects the C-style AEffect record to the effect classes. The constructor fills the record with
 * static entry functions; each one recovers the object from the record's object field and calls a
 * virtual method. The dispatchers turn host opcodes into those methods: AudioEffectX handles the
 * extended opcodes and passes every other one down to AudioEffect. Text answers pass through a
 * scratch buffer, so a routine that writes nothing leaves the host's buffer alone. An editor
 * registers itself with its effect when it is constructed, and the effect deletes that editor in
 * its own destructor.
 */
#include "audioeffect.h"

#include <cmath>
#include <cstring>

#include "display.h"

namespace {

// The object field holds the AudioEffect that the constructor stored there, and every entry
// function below depends on it.
AudioEffect* effectOf(AEffect* e) { return static_cast<AudioEffect*>(e->object); }

// effClose is forwarded first so that the editor and the effect close, and only then is the object
// deleted. The record lives inside that object, so e is not touched after the delete and 0 is
// returned directly.
intptr_t dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffect* effect = effectOf(e);
    if (opcode == effClose) {
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 0;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

// Both process entries skip a block that has no frames or whose first two input or output channel
// pointers are null, so the effect always gets a left and a right buffer each way.
bool usableBlock(float** inputs, float** outputs, int32_t sampleFrames)
{
    return sampleFrames > 0 && inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1];
}

void processEntry(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames)
{
    if (usableBlock(inputs, outputs, sampleFrames))
        effectOf(e)->process(inputs, outputs, sampleFrames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames)
{
    if (usableBlock(inputs, outputs, sampleFrames))
        effectOf(e)->processReplacing(inputs, outputs, sampleFrames);
}

void setParameterEntry(AEffect* e, int32_t index, float value) { effectOf(e)->setParameter(index, value); }

float getParameterEntry(AEffect* e, int32_t index) { return effectOf(e)->getParameter(index); }

// Largest text a plug-in routine may write into the scratch buffer below.
constexpr size_t kScratchSize = 256;
// Parameter texts are nominally 8 bytes; hosts pass 64 or more.
constexpr size_t kParamTextSize = 64;
// Fill byte of the scratch buffer. If the first byte still holds it after the routine has run, the
// routine wrote nothing.
constexpr char kUntouched = '\x01';

// Lets a plug-in routine write into a scratch buffer, then copies only the
// text it wrote (never more than limit bytes with the terminator) to the host.
// A routine that wrote nothing leaves the host's buffer as it was.
template <typename Write>
intptr_t answerText(void* hostText, size_t limit, Write write)
{
    // Without a host buffer the answer is 0 and the routine is not called at all.
    if (!hostText)
        return 0;
    char scratch[kScratchSize];
    std::memset(scratch, kUntouched, sizeof scratch);
    // The last byte is a terminator, so a routine that writes no terminator of its own still
    // leaves a bounded string.
    scratch[kScratchSize - 1] = '\0';
    // The routine's return value becomes the opcode's answer, but only when the routine wrote
    // something.
    const intptr_t answer = write(scratch);
    // Only the first byte is checked. A routine that writes an empty string has written, so the
    // host receives that empty text.
    if (scratch[0] == kUntouched)
        return 0;
    // limit counts the terminator, so limit - 1 is the character budget; a program name, for
    // example, gets kVstMaxProgNameLen - 1 characters.
    copyText(static_cast<char*>(hostText), scratch, limit - 1);
    return answer;
}

}  // namespace

// Attaching sets the effect's has-editor flag and gives the effect ownership. A null effect leaves
// the editor unattached.
AEffEditor::AEffEditor(AudioEffect* owner) : effect(owner)
{
    if (effect)
        effect->setEditor(this);
}

AudioEffect::AudioEffect(audioMasterCallback master, int32_t numPrograms, int32_t numParams) : audioMaster(master)
{
    // The whole record is zeroed first, so every field not set below starts at zero (flags,
    // uniqueID, initialDelay). Subclasses change these through the setup calls.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // This is what lets the static entries find this instance again.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

// An attached editor is deleted together with its effect.
AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    // The flag follows whether an editor is present, so passing null clears it.
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    // The value is set before the host is told, so a host that reads it back from inside the
    // callback sees the new value.
    setParameter(index, value);
    if (audioMaster)
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::beginEdit(int32_t index)
{
    if (audioMaster)
        audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f);
}

void AudioEffect::endEdit(int32_t index)
{
    if (audioMaster)
        audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f);
}

int32_t AudioEffect::getMasterVersion()
{
    if (!audioMaster)
        return 0;
    return static_cast<int32_t>(audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0.0f));
}

void AudioEffect::masterIdle()
{
    if (audioMaster)
        audioMaster(&cEffect, audioMasterIdle, 0, 0, nullptr, 0.0f);
}

bool AudioEffect::sizeWindow(int32_t width, int32_t height)
{
    if (!audioMaster)
        return false;
    // canDo takes a writable string, hence the local array. Only an answer of exactly 1 counts as
    // yes.
    char query[] = "sizeWindow";
    if (audioMaster(&cEffect, audioMasterCanDo, 0, 0, query, 0.0f) != 1)
        return false;
    return audioMaster(&cEffect, audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        if (editor)
            editor->close();
        close();
        return 0;
    case effSetProgram:
        // Program numbers outside 0 to numPrograms - 1 are ignored.
        if (value >= 0 && value < cEffect.numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr) {
            // The host's name is copied into a bounded local buffer, so setProgramName never gets
            // an unterminated or overlong string.
            char name[kVstMaxProgNameLen];
            copyText(name, static_cast<const char*>(ptr), kVstMaxProgNameLen - 1);
            setProgramName(name);
        }
        return 0;
    case effGetProgramName:
        // The four text getters answer 0 whatever they write; answerText only decides whether the
        // host's buffer changes.
        return answerText(ptr, kVstMaxProgNameLen, [&](char* text) {
            getProgramName(text);
            return 0;
        });
    case effGetParamLabel:
        return answerText(ptr, kParamTextSize, [&](char* text) {
            getParameterLabel(index, text);
            return 0;
        });
    case effGetParamDisplay:
        return answerText(ptr, kParamTextSize, [&](char* text) {
            getParameterDisplay(index, text);
            return 0;
        });
    case effGetParamName:
        return answerText(ptr, kParamTextSize, [&](char* text) {
            getParameterName(index, text);
            return 0;
        });
    case effSetSampleRate:
        // A rate a host cannot mean would only poison every coefficient.
        if (std::isfinite(opt) && opt > 0.0f)
            setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        // A nonzero value means the host turns processing on (resume); zero means it turns it off
        // (suspend).
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // ptr is the address where the editor stores a pointer to its own rectangle.
        if (!editor || !ptr)
            return 0;
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effIdentify:
        return kEffectIdentify;
    default:
        return 0;
    }
}

AudioEffectX::AudioEffectX(audioMasterCallback master, int32_t numPrograms, int32_t numParams)
    : AudioEffect(master, numPrograms, numParams)
{
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    if (!audioMaster)
        return nullptr;
    return reinterpret_cast<VstTimeInfo*>(audioMaster(&cEffect, audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

bool AudioEffectX::ioChanged()
{
    return audioMaster && audioMaster(&cEffect, audioMasterIOChanged, 0, 0, nullptr, 0.0f) != 0;
}

// Extended opcodes are handled here. Every other opcode falls through to the base dispatcher, so
// effClose, the text getters and the editor opcodes keep working for AudioEffectX.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // A null text is answered with 0 without asking the effect.
        return ptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        return answerText(ptr, kVstMaxProgNameLen, [&](char* text) {
            // value carries the category and index carries the program index, in the order of the
            // virtual's arguments.
            return getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0;
        });
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return answerText(ptr, kVstMaxEffectNameLen, [&](char* text) { return getEffectName(text) ? 1 : 0; });
    case effGetVendorString:
        return answerText(ptr, kVstMaxVendorStrLen, [&](char* text) { return getVendorString(text) ? 1 : 0; });
    case effGetProductString:
        return answerText(ptr, kVstMaxProductStrLen, [&](char* text) { return getProductString(text) ? 1 : 0; });
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        if (!ptr)
            return 0;
        {
            // The query is copied into a bounded writable buffer, because canDo takes a non-const
            // string.
            char query[kScratchSize];
            copyText(query, static_cast<const char*>(ptr), sizeof query - 1);
            return canDo(query);
        }
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effSetEditKnobMode:
        return editor && editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
    case effVendorSpecific:
        // Vendor-specific opcodes go only to the editor; without an editor the answer is 0.
        return editor ? editor->vendorSpecific(index, value, ptr, opt) : 0;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
