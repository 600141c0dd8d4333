// A plug-in of another format behind a VST 2 effect record, so kestrune-host's
// commands (and the tests that share this code) drive every format alike.
// What each format's wrapper shares: the record and its entry points, the
// rate and block size a host gives, activation through effMainsChanged and
// the texts every wrapper answers alike.
#pragma once

#include <cstdint>
#include <string>

#include "vst2.h"

namespace kestrune {

class WrappedEffect {
public:
    virtual ~WrappedEffect() = default;

    AEffect record{};
    audioMasterCallback host = nullptr;
    std::string name, vendor, version;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    bool active = false;

    // Points the record's entry points at this wrapper and gives it its
    // counts; the record then owns it (effClose deletes it).
    AEffect* publish(int32_t numParams, int32_t numPrograms, bool hasEditor, int32_t latency);
    // A change the next block takes at frame offset.
    virtual void setAt(int32_t index, double value, int32_t offset) = 0;

protected:
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual float get(int32_t index) = 0;
    virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
    virtual std::string parameterName(int32_t index) = 0;
    virtual std::string parameterLabel(int32_t index) = 0;
    virtual std::string parameterDisplay(int32_t index) = 0;
    // The editor: its size, opened in a parent window, closed, idled.
    virtual bool editorRect(ERect** answer) = 0;
    virtual bool openEditor(void* parent) = 0;
    virtual void closeEditor() = 0;
    virtual void idleEditor() = 0;
    // What kestrune-host info shows as the version of the format.
    virtual intptr_t formatVersion() const = 0;
    virtual bool wantsTime() = 0;
    // The opcodes of the format's own; the shared ones are answered first.
    virtual intptr_t dispatchMore(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    // The host's transport for the next block, or null.
    VstTimeInfo* hostTime();

private:
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
};

// Copies text into a host's buffer of limit bytes, always terminated.
void answer(void* ptr, const std::string& text, size_t limit);

// The next process call of a wrapped plug-in takes this change at frame
// offset within the block (setParameter takes it at frame 0).
void setParameterAt(AEffect* effect, int32_t index, float value, int32_t offset);

}  // namespace kestrune
