// The effect base classes: own the AEffect record the host sees, map the
// host's opcodes onto virtual operations and give every operation a default.
#pragma once

#include <cstdint>

#include "aeffeditor.h"
#include "vst2.h"

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // Setup calls, made in the constructor.
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    // The editor attaches itself here; the effect owns it from then on.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return cEffect.numPrograms; }
    int32_t getNumParams() const { return cEffect.numParams; }
    // Values the effect publishes after its parameters (meters), read with
    // getParameter(getNumParams() + i).
    virtual int32_t getNumOutputValues() const { return 0; }

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = '\0'; }

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Sets the parameter as if the host had, then reports the change for recording.
    virtual void setParameterAutomated(int32_t index, float value);
    // Tell the host that the user starts and ends changing a parameter, so
    // it records the changes between (touch automation) as one edit.
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

    // Texts are written into a buffer of at least 64 bytes; an index the plug-in
    // does not know leaves the buffer untouched.
    virtual void getParameterLabel(int32_t /*index*/, char* /*label*/) {}
    virtual void getParameterDisplay(int32_t /*index*/, char* /*text*/) {}
    virtual void getParameterName(int32_t /*index*/, char* /*text*/) {}

    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }

    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}

    // Host services.
    int32_t getMasterVersion();
    void masterIdle();
    // Asks the host to make the editor's window width x height; true when
    // the host can and did.
    bool sizeWindow(int32_t width, int32_t height);

    // Set by an edit class whose editor could not be created; the entry point
    // then refuses to load this instance. Per instance: a host may create
    // several at once on different threads.
    bool editorCreationFailed = false;

protected:
    void setFlag(int32_t flag, bool state)
    {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t curProgram = 0;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
    // 1 yes, -1 no, 0 don't know.
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual int32_t getVstVersion() { return kVstVersion23; }
    virtual int32_t getGetTailSize() { return 0; }
    virtual bool setBypass(bool /*onOff*/) { return false; }

    // Asks the host for its transport; null when it has none. filter: the
    // kVst*Valid fields wanted.
    VstTimeInfo* getTimeInfo(int32_t filter);
    // Tells the host that the initial delay or the channel counts changed.
    bool ioChanged();
};

// Each plug-in defines this: it creates the object the host drives (its edit
// class, or the effect class where there is no editor), or null.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
