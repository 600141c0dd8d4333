// A plug-in that stands in front of a real one and writes down every call a
// host makes: the Ardour check puts it on Ardour's plug-in path to see what
// Ardour does on a reopen, under automation and on bypass. Everything is
// handed on unchanged; the only call of its own is a time query per block,
// to write down the timeline position each block starts at.
//
// KESTRUNE_SHIM_TARGET names the real plug-in, KESTRUNE_CALL_LOG the file the
// calls are appended to, one per line:
//   d INSTANCE THREAD OPCODE INDEX VALUE OPT = RESULT [TEXT]   dispatcher
//   s INSTANCE THREAD INDEX VALUE                             setParameter
//   p INSTANCE THREAD POSITION FRAMES NONFINITE               processReplacing
// THREAD numbers the calling threads in the order they first call; POSITION is
// the host's samplePos for the block (-1 without an answer); NONFINITE counts
// output samples that are NaN or infinite.
#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst2.h"

namespace {

struct Instance {
    AEffect outer;  // what the host sees
    AEffect* inner;
    int number;
};

std::mutex logLock;
FILE* logFile = nullptr;
std::vector<std::thread::id> threads;
std::vector<Instance*> instances;
audioMasterCallback host = nullptr;
int instanceCount = 0;

// Call with logLock held.
int threadNumber()
{
    const std::thread::id self = std::this_thread::get_id();
    for (size_t i = 0; i < threads.size(); ++i) {
        if (threads[i] == self)
            return static_cast<int>(i);
    }
    threads.push_back(self);
    return static_cast<int>(threads.size() - 1);
}

void writeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeLine(const char* format, ...)
{
    if (!logFile)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

// The plug-in's own fields, taken over after every call that may change them.
void takeFields(Instance& instance)
{
    const AEffect& from = *instance.inner;
    AEffect& to = instance.outer;
    to.numPrograms = from.numPrograms;
    to.numParams = from.numParams;
    to.numInputs = from.numInputs;
    to.numOutputs = from.numOutputs;
    to.flags = from.flags & ~effFlagsCanDoubleReplacing;
    to.initialDelay = from.initialDelay;
    to.uniqueID = from.uniqueID;
    to.version = from.version;
}

Instance* byOuter(AEffect* effect) { return static_cast<Instance*>(effect->object); }

// Printable text of at most limit bytes from a buffer that may lack a terminator.
std::string shown(const void* ptr, size_t limit)
{
    if (!ptr)
        return "(null)";
    const char* text = static_cast<const char*>(ptr);
    std::string out = "'";
    for (size_t i = 0; i < limit && text[i]; ++i)
        out += (text[i] >= ' ' && text[i] < 127) ? text[i] : '?';
    return out + "'";
}

bool textIn(int32_t opcode)
{
    return opcode == effSetProgramName || opcode == effCanDo;
}
bool textOut(int32_t opcode)
{
    return opcode == effGetProgramName || opcode == effGetProgramNameIndexed || opcode == effGetParamName ||
           opcode == effGetParamLabel || opcode == effGetParamDisplay || opcode == effGetEffectName ||
           opcode == effGetVendorString || opcode == effGetProductString;
}

void renameProgram(Instance& instance)
{
    const char* logPath = std::getenv("KESTRUNE_CALL_LOG");
    if (!logPath)
        return;
    const std::string namePath = std::string(logPath) + ".program-name";
    FILE* file = std::fopen(namePath.c_str(), "r");
    if (!file)
        return;
    char name[kVstMaxProgNameLen] = {};
    const size_t length = std::fread(name, 1, sizeof name - 1, file);
    std::fclose(file);
    std::remove(namePath.c_str());
    name[length] = '\0';
    const intptr_t result = instance.inner->dispatcher(instance.inner, effSetProgramName, 0, 0, name, 0.0f);
    std::lock_guard<std::mutex> hold(logLock);
    writeLine("d %d %d %d 0 0 0 = %lld '%s' (in place of the user)", instance.number, threadNumber(),
              effSetProgramName, static_cast<long long>(result), name);
}

intptr_t dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Instance* instance = byOuter(effect);
    const std::string before = textIn(opcode) ? " " + shown(ptr, 64) : std::string();
    const intptr_t result = instance->inner->dispatcher(instance->inner, opcode, index, value, ptr, opt);
    const bool closing = opcode == effClose;
    if (!closing)
        takeFields(*instance);
    if (opcode != effEditIdle && opcode != effIdle) {
        const std::string after = textOut(opcode) ? " " + shown(ptr, 64) : std::string();
        std::lock_guard<std::mutex> hold(logLock);
        writeLine("d %d %d %d %d %lld %.9g = %lld%s%s", instance->number, threadNumber(), opcode, index,
                  static_cast<long long>(value), opt, static_cast<long long>(result), before.c_str(), after.c_str());
    }
    // Ardour offers no way to rename a program: right after the host has
    // chosen one, a name waiting in LOG.program-name is given to it, as a
    // user would type it into a host that can.
    if (opcode == effEndSetProgram)
        renameProgram(*instance);
    if (closing) {
        std::lock_guard<std::mutex> hold(logLock);
        for (size_t i = 0; i < instances.size(); ++i) {
            if (instances[i] == instance) {
                instances.erase(instances.begin() + static_cast<long>(i));
                break;
            }
        }
        delete instance;
    }
    return result;
}

void setParameter(AEffect* effect, int32_t index, float value)
{
    Instance* instance = byOuter(effect);
    instance->inner->setParameter(instance->inner, index, value);
    std::lock_guard<std::mutex> hold(logLock);
    writeLine("s %d %d %d %.9g", instance->number, threadNumber(), index, value);
}

float getParameter(AEffect* effect, int32_t index)
{
    Instance* instance = byOuter(effect);
    return instance->inner->getParameter(instance->inner, index);
}

void processWith(AEffect* effect, float** inputs, float** outputs, int32_t frames, bool replacing)
{
    Instance* instance = byOuter(effect);
    double position = -1.0;
    if (host) {
        const intptr_t answer = host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f);
        if (answer)
            position = reinterpret_cast<const VstTimeInfo*>(answer)->samplePos;
    }
    if (replacing)
        instance->inner->processReplacing(instance->inner, inputs, outputs, frames);
    else
        instance->inner->process(instance->inner, inputs, outputs, frames);
    int nonFinite = 0;
    for (int32_t c = 0; c < instance->outer.numOutputs && c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i)
            nonFinite += std::isfinite(outputs[c][i]) ? 0 : 1;
    }
    std::lock_guard<std::mutex> hold(logLock);
    writeLine("%c %d %d %.0f %d %d", replacing ? 'p' : 'a', instance->number, threadNumber(), position,
              static_cast<int>(frames), nonFinite);
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    processWith(effect, inputs, outputs, frames, true);
}

void processAdding(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    processWith(effect, inputs, outputs, frames, false);
}

// What the plug-in asks of the host goes on with the record the host knows.
intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AEffect* seen = effect;
    {
        std::lock_guard<std::mutex> hold(logLock);
        for (Instance* instance : instances) {
            if (instance->inner == effect) {
                takeFields(*instance);
                seen = &instance->outer;
                break;
            }
        }
    }
    return host(seen, opcode, index, value, ptr, opt);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback master)
{
    host = master;
    {
        std::lock_guard<std::mutex> hold(logLock);
        if (!logFile) {
            // Stay loaded once loaded, so instances keep counting up when the
            // host unloads the library between them.
            Dl_info self{};
            if (dladdr(reinterpret_cast<void*>(&threadNumber), &self) && self.dli_fname)
                dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
            const char* logPath = std::getenv("KESTRUNE_CALL_LOG");
            logFile = logPath ? std::fopen(logPath, "a") : nullptr;
        }
    }
    const char* target = std::getenv("KESTRUNE_SHIM_TARGET");
    void* library = target ? dlopen(target, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library)
        return nullptr;
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    AEffect* inner = entry ? entry(hostCallback) : nullptr;
    if (!inner || inner->magic != kEffectMagic)
        return nullptr;

    auto* instance = new Instance{};
    std::memcpy(&instance->outer, inner, sizeof(AEffect));
    instance->inner = inner;
    AEffect& outer = instance->outer;
    outer.dispatcher = dispatch;
    outer.setParameter = setParameter;
    outer.getParameter = getParameter;
    outer.processReplacing = inner->processReplacing ? processReplacing : nullptr;
    outer.process = inner->process ? processAdding : nullptr;
    outer.processDoubleReplacing = nullptr;
    outer.flags &= ~effFlagsCanDoubleReplacing;
    outer.object = instance;
    outer.resvd1 = 0;
    outer.resvd2 = 0;
    std::lock_guard<std::mutex> hold(logLock);
    instance->number = instanceCount++;
    instances.push_back(instance);
    writeLine("i %d %d %s", instance->number, threadNumber(), target);
    return &outer;
}
