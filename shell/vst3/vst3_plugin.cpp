// The plug-in as a VST 3 plug-in: one object that is component, processor,
// edit controller and unit information at once, driving the effect class
// through its AEffect record with the same calls a VST 2 host makes.
// Parameters come from the plug-in's declaration: parameter ID = VST 2 index,
// the same normalized values; the adapter adds a bypass and a program-change
// parameter of its own. Compiled into each bundle's library with
// KESTRUNE_VST3_NAME and KESTRUNE_VST3_VERSION.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "audioeffect.h"
#include "declaration.h"
#include "vst3_interfaces.h"
#include "vst3_view.h"

#ifndef KESTRUNE_VST3_NAME
#error "KESTRUNE_VST3_NAME names the plug-in"
#endif
#ifndef KESTRUNE_VST3_VERSION
#error "KESTRUNE_VST3_VERSION is the product's version"
#endif

namespace kestrune::vst3 {
namespace {

constexpr intptr_t kHostVersion = 2400;
// Parameter points taken from one process call; more are dropped.
constexpr int32_t kMostPoints = 4096;
constexpr int32_t kMostQueues = 4096;
constexpr uint32_t kStateMagic = 0x6B737633;  // "ksv3"
constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMostNameBytes = 64;
constexpr size_t kProgramNameBytes = 24;
// The bypass fades over this long, so switching it does not click.
constexpr double kBypassFadeSeconds = 0.005;

void toUtf16(const char* text, v3_str_128 out)
{
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s && n < 127) {
        uint32_t c = *s++;
        if (c >= 0xC0 && (*s & 0xC0) == 0x80) {
            if (c < 0xE0) {
                c = ((c & 0x1F) << 6) | (*s++ & 0x3F);
            } else if (c < 0xF0 && (s[1] & 0xC0) == 0x80) {
                c = ((c & 0x0F) << 12) | ((s[0] & 0x3F) << 6) | (s[1] & 0x3F);
                s += 2;
            }
        }
        out[n++] = static_cast<int16_t>(c <= 0xFFFF ? c : '?');
    }
    out[n] = 0;
}

std::string fromUtf16(const int16_t* text)
{
    std::string out;
    for (size_t i = 0; text && i < 128 && text[i]; ++i) {
        const uint32_t c = static_cast<uint16_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void copyBytes(char* out, size_t size, const char* text)
{
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

const PluginDeclaration& declared() { return pluginDeclaration(); }

// The VST 2 effect the adapter drives, made as the VST 2 entry point makes it.
AEffect* createEffect(audioMasterCallback callback, void* user)
{
    AudioEffect* object = nullptr;
    try {
        object = createEffectInstance(callback);
    } catch (...) {
        object = nullptr;
    }
    if (!object)
        return nullptr;
    if (object->editorCreationFailed) {
        delete object;
        return nullptr;
    }
    AEffect* effect = object->getAeffect();
    effect->user = user;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    return effect;
}

intptr_t call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string effectText(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                       bool* answered = nullptr)
{
    char text[256] = {};
    const intptr_t answer = call(effect, opcode, index, value, text);
    if (answered)
        *answered = answer != 0;
    text[sizeof text - 1] = '\0';
    return text;
}

// A stream the host hands over, read or written whole or not at all.
class Stream {
public:
    explicit Stream(v3_bstream** s) : stream(s) {}
    bool read(void* out, int32_t bytes)
    {
        if (!stream || !*stream)
            return false;
        int32_t got = 0;
        auto* p = static_cast<uint8_t*>(out);
        while (got < bytes) {
            int32_t now = 0;
            if (tableOf<StreamTable>(stream).stream.read(stream, p + got, bytes - got, &now) != V3_OK || now <= 0 || now > bytes - got)
                return false;
            got += now;
        }
        return true;
    }
    bool write(const void* data, int32_t bytes)
    {
        if (!stream || !*stream)
            return false;
        int32_t done = 0;
        const auto* p = static_cast<const uint8_t*>(data);
        while (done < bytes) {
            int32_t now = 0;
            if (tableOf<StreamTable>(stream).stream.write(stream, const_cast<uint8_t*>(p + done), bytes - done, &now) != V3_OK || now <= 0 ||
                now > bytes - done)
                return false;
            done += now;
        }
        return true;
    }
    bool readU32(uint32_t& v)
    {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool writeU32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        return write(b, 4);
    }

private:
    v3_bstream** stream;
};

// Everything a state holds, read and checked before any of it is used.
struct State {
    std::vector<float> values;
    bool bypass = false;
    int32_t program = 0;
    char programName[kProgramNameBytes] = {};
};

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

float floatOf(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

bool readState(v3_bstream** s, int32_t numParams, int32_t numPrograms, State& state)
{
    Stream in(s);
    uint32_t magic = 0, version = 0, nameBytes = 0, count = 0;
    if (!in.readU32(magic) || magic != kStateMagic || !in.readU32(version) || version != kStateVersion)
        return false;
    if (!in.readU32(nameBytes) || nameBytes > kMostNameBytes)
        return false;
    char name[kMostNameBytes + 1] = {};
    if (!in.read(name, static_cast<int32_t>(nameBytes)) || std::strcmp(name, declared().name) != 0 ||
        std::strlen(declared().name) != nameBytes)
        return false;
    if (!in.readU32(count) || count != static_cast<uint32_t>(numParams))
        return false;
    state.values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        if (!in.readU32(bits))
            return false;
        const float v = floatOf(bits);
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        state.values[i] = v;
    }
    uint32_t bypass = 0, program = 0;
    if (!in.readU32(bypass) || bypass > 1 || !in.readU32(program))
        return false;
    if (numPrograms > 0 ? program >= static_cast<uint32_t>(numPrograms) : program != 0)
        return false;
    if (!in.read(state.programName, kProgramNameBytes) || state.programName[kProgramNameBytes - 1] != '\0')
        return false;
    state.bypass = bypass != 0;
    state.program = static_cast<int32_t>(program);
    return true;
}

struct Point {
    int32_t offset;
    v3_param_id id;
    float value;
};

class Plugin;

// The host of an effect that only answers texts.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? kHostVersion : 0;
}

// One interface of the object: the table a host calls through and the object.
template <class Table>
struct Face {
    const Table* table;
    Plugin* owner;
};

class Plugin final : public ViewOwner {
public:
    static Plugin* create();
    ~Plugin() override;

    v3_result queryInterface(const v3_tuid iid, void** obj);
    uint32_t addRef() { return ++refs; }
    uint32_t release()
    {
        const uint32_t left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase
    v3_result initialize(v3_funknown** context);
    v3_result terminate();
    // IComponent
    int32_t busCount(int32_t type, int32_t direction) const
    {
        return type == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) ? 1 : 0;
    }
    v3_result busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info);
    v3_result activateBus(int32_t type, int32_t direction, int32_t index, v3_bool state);
    v3_result setActive(bool state);
    v3_result setState(v3_bstream** stream);
    v3_result getState(v3_bstream** stream);
    // IAudioProcessor
    v3_result setBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                 const v3_speaker_arrangement* outputs, int32_t numOutputs);
    v3_result busArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement);
    uint32_t latency() const { return effect->initialDelay > 0 ? static_cast<uint32_t>(effect->initialDelay) : 0; }
    uint32_t tail();
    v3_result setupProcessing(const v3_process_setup* setup);
    v3_result setProcessing(bool state);
    v3_result process(v3_process_data* data);
    uint32_t contextRequirements() const { return wantsTime ? 0x7FC : 0; }
    // IEditController
    v3_result setComponentState(v3_bstream** stream);
    int32_t parameterCount() const { return static_cast<int32_t>(rows.size()); }
    v3_result parameterInfo(int32_t index, v3_param_info* info);
    v3_result stringForValue(v3_param_id id, double value, v3_str_128 out);
    v3_result valueForString(v3_param_id id, const int16_t* text, double* value);
    double toPlain(v3_param_id id, double normalized);
    double toNormalized(v3_param_id id, double plain);
    double normalized(v3_param_id id);
    v3_result setNormalized(v3_param_id id, double value);
    v3_result setComponentHandler(v3_component_handler** handler);
    v3_plugin_view** createView(const char* name);
    // IUnitInfo
    v3_result unitInfo(int32_t index, v3_unit_info* info);
    v3_result programListInfo(int32_t index, v3_program_list_info* info);
    v3_result programName(int32_t list, int32_t index, v3_str_128 name);

    // ViewOwner
    void viewClosed() override { view = nullptr; }

private:
    Plugin() = default;
    bool build();
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    const ParameterDeclaration* row(v3_param_id id) const;
    int32_t stepsOf(v3_param_id id) const;
    void apply(const Point& point);
    void applyProgram(int32_t program);
    void runSegment(v3_process_data* data, int32_t from, int32_t frames, bool haveInput, bool haveOutput);
    void fillTime(const v3_process_context* context, int32_t offset);
    void refreshCache();
    std::string programNameOf(int32_t index);
    int32_t programOfValue(double value) const
    {
        const int32_t n = effect->numPrograms;
        if (n <= 1)
            return 0;
        const double v = std::min(1.0, std::max(0.0, value));
        return std::min(n - 1, static_cast<int32_t>(std::floor(v * (n - 1) + 0.5)));
    }

    Face<ComponentTable> componentFace{};
    Face<ProcessorTable> processorFace{};
    Face<ControllerTable> controllerFace{};
    Face<UnitInfoTable> unitFace{};
    Face<ContextRequirementsTable> requirementsFace{};
    std::atomic<uint32_t> refs{1};

    AEffect* effect = nullptr;
    // A second effect for texts of values other than the current one; only
    // ever touched under its lock, never on the audio thread.
    AEffect* scratch = nullptr;
    std::mutex scratchLock;
    std::vector<const ParameterDeclaration*> rows;
    std::vector<bool> reportsOnly;
    // What the controller shows: the last value of each parameter.
    std::vector<std::atomic<float>> shown;
    std::atomic<float> shownBypass{0.0f};
    bool wantsTime = false;

    int32_t initializations = 0;
    v3_component_handler** handler = nullptr;
    ViewLink* view = nullptr;

    // Processing, set up by setupProcessing (never on the audio thread).
    bool active = false;
    bool resumePending = false;
    bool processing = false;
    double sampleRate = 44100.0;
    int32_t maxFrames = 0;
    std::vector<float> work;  // two inputs, two outputs of maxFrames each
    std::vector<float> delayLine;  // latency frames per channel
    int32_t delayAt = 0;
    std::vector<Point> points;
    std::vector<Point> sorted;
    // Set by a state the host restores on its own thread while processing.
    std::atomic<bool> bypass{false};
    float bypassMix = 0.0f;  // 0 the effect, 1 the delayed input
    float bypassStep = 1.0f;
    VstTimeInfo timeInfo{};
    bool timeValid = false;
};

const ComponentTable& componentTable();
const ProcessorTable& processorTable();
const ControllerTable& controllerTable();
const UnitInfoTable& unitTable();
const ContextRequirementsTable& requirementsTable();

template <class Table>
Plugin* ownerOf(void* self)
{
    return static_cast<Face<Table>*>(self)->owner;
}

Plugin* Plugin::create()
{
    Plugin* plugin = new (std::nothrow) Plugin;
    if (!plugin)
        return nullptr;
    try {
        if (plugin->build())
            return plugin;
    } catch (...) {
    }
    delete plugin;
    return nullptr;
}

bool Plugin::build()
{
    componentFace = {&componentTable(), this};
    processorFace = {&processorTable(), this};
    controllerFace = {&controllerTable(), this};
    unitFace = {&unitTable(), this};
    requirementsFace = {&requirementsTable(), this};
    effect = createEffect(&Plugin::hostCallback, this);
    scratch = createEffect(&quietHost, nullptr);
    if (!effect || !scratch)
        return false;
    const PluginDeclaration& d = declared();
    for (int32_t i = 0; i < d.numParameters; ++i) {
        if (d.parameters[i].index >= 0 && d.parameters[i].index < effect->numParams)
            rows.push_back(&d.parameters[i]);
    }
    reportsOnly.assign(static_cast<size_t>(effect->numParams), false);
    for (const ParameterDeclaration* p : rows)
        reportsOnly[static_cast<size_t>(p->index)] = p->readOnly;
    shown = std::vector<std::atomic<float>>(static_cast<size_t>(effect->numParams));
    refreshCache();
    char wants[] = "receiveVstTimeInfo";
    wantsTime = call(effect, effCanDo, 0, 0, wants) == 1;
    points.resize(kMostPoints);
    sorted.resize(kMostPoints);
    return true;
}

Plugin::~Plugin()
{
    if (view)
        view->ownerGone();
    if (effect) {
        if (active && !resumePending)
            call(effect, effMainsChanged, 0, 0);
        call(effect, effClose);
    }
    if (scratch)
        call(scratch, effClose);
    if (handler)
        tableOf<HandlerTable>(handler).unknown.unref(handler);
}

intptr_t Plugin::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* /*ptr*/,
                              float opt)
{
    if (opcode == audioMasterVersion)
        return kHostVersion;
    Plugin* self = effect ? static_cast<Plugin*>(effect->user) : nullptr;
    if (!self)
        return 0;
    switch (opcode) {
    case audioMasterGetTime:
        return self->timeValid ? reinterpret_cast<intptr_t>(&self->timeInfo) : 0;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(self->sampleRate);
    case audioMasterGetBlockSize:
        return self->maxFrames;
    case audioMasterAutomate:
        // An edit in the editor: the controller shows it and tells the host.
        if (index >= 0 && index < effect->numParams) {
            self->shown[static_cast<size_t>(index)].store(opt, std::memory_order_relaxed);
            if (self->handler)
                tableOf<HandlerTable>(self->handler).handler.perform_edit(self->handler, static_cast<v3_param_id>(index), opt);
        }
        return 0;
    case audioMasterBeginEdit:
        if (self->handler && index >= 0 && index < effect->numParams)
            tableOf<HandlerTable>(self->handler).handler.begin_edit(self->handler, static_cast<v3_param_id>(index));
        return 0;
    case audioMasterEndEdit:
        if (self->handler && index >= 0 && index < effect->numParams)
            tableOf<HandlerTable>(self->handler).handler.end_edit(self->handler, static_cast<v3_param_id>(index));
        return 0;
    case audioMasterCanDo:
        return 0;
    case audioMasterSizeWindow:
        return self->view && self->view->resize(static_cast<int32_t>(index), static_cast<int32_t>(value)) ? 1 : 0;
    default:
        return 0;
    }
}

void Plugin::refreshCache()
{
    for (int32_t i = 0; i < effect->numParams; ++i)
        shown[static_cast<size_t>(i)].store(effect->getParameter(effect, i), std::memory_order_relaxed);
    shownBypass.store(bypass ? 1.0f : 0.0f, std::memory_order_relaxed);
}

v3_result Plugin::queryInterface(const v3_tuid iid, void** obj)
{
    if (!obj)
        return V3_INVALID_ARG;
    void* face = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_component_iid))
        face = &componentFace;
    else if (sameId(iid, v3_audio_processor_iid))
        face = &processorFace;
    else if (sameId(iid, v3_edit_controller_iid))
        face = &controllerFace;
    else if (sameId(iid, v3_unit_information_iid))
        face = &unitFace;
    else if (sameId(iid, v3_process_context_requirements_iid))
        face = &requirementsFace;
    if (!face) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    addRef();
    *obj = face;
    return V3_OK;
}

v3_result Plugin::initialize(v3_funknown**)
{
    // The host initializes the component and, through the same object, the
    // controller: each call is answered, the second changes nothing.
    ++initializations;
    return V3_OK;
}

v3_result Plugin::terminate()
{
    if (initializations == 0)
        return V3_FALSE;
    --initializations;
    if (initializations == 0 && handler) {
        tableOf<HandlerTable>(handler).unknown.unref(handler);
        handler = nullptr;
    }
    return V3_OK;
}

v3_result Plugin::busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info)
{
    if (!info || type != V3_AUDIO || (direction != V3_INPUT && direction != V3_OUTPUT) || index != 0)
        return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = 2;
    toUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name);
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
}

v3_result Plugin::activateBus(int32_t type, int32_t direction, int32_t index, v3_bool)
{
    if (type != V3_AUDIO || (direction != V3_INPUT && direction != V3_OUTPUT) || index != 0)
        return V3_INVALID_ARG;
    return V3_OK;
}

v3_result Plugin::setActive(bool state)
{
    if (state == active)
        return V3_OK;
    if (state) {
        if (maxFrames <= 0)
            return V3_FALSE;  // not set up yet
        std::fill(delayLine.begin(), delayLine.end(), 0.0f);
        delayAt = 0;
        bypassMix = bypass ? 1.0f : 0.0f;
        // The effect resumes at the first block, after the changes at its
        // first frame: a VST 2 host too sets values before it resumes.
        resumePending = true;
    } else {
        if (!resumePending)
            call(effect, effMainsChanged, 0, 0);
        resumePending = false;
        processing = false;
    }
    active = state;
    return V3_OK;
}

v3_result Plugin::getState(v3_bstream** s)
{
    Stream out(s);
    const char* name = declared().name;
    const uint32_t nameBytes = static_cast<uint32_t>(std::strlen(name));
    bool ok = out.writeU32(kStateMagic) && out.writeU32(kStateVersion) && out.writeU32(nameBytes) &&
              out.write(name, static_cast<int32_t>(nameBytes)) &&
              out.writeU32(static_cast<uint32_t>(effect->numParams));
    for (int32_t i = 0; ok && i < effect->numParams; ++i) {
        float v = effect->getParameter(effect, i);
        if (!(v >= 0.0f && v <= 1.0f))
            v = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
        ok = out.writeU32(bitsOf(v));
    }
    char programName[kProgramNameBytes] = {};
    copyBytes(programName, sizeof programName, effectText(effect, effGetProgramName).c_str());
    const intptr_t program = call(effect, effGetProgram);
    ok = ok && out.writeU32(bypass ? 1 : 0) &&
         out.writeU32(static_cast<uint32_t>(program >= 0 && program < effect->numPrograms ? program : 0)) &&
         out.write(programName, kProgramNameBytes);
    return ok ? V3_OK : V3_FALSE;
}

v3_result Plugin::setState(v3_bstream** s)
{
    State state;
    if (!readState(s, effect->numParams, effect->numPrograms, state))
        return V3_FALSE;
    // The program first (its values), then its name and every value in index
    // order, as a VST 2 host restores a session in one pass.
    if (effect->numPrograms > 0 && call(effect, effGetProgram) != state.program)
        applyProgram(state.program);
    call(effect, effSetProgramName, 0, 0, state.programName);
    for (int32_t i = 0; i < effect->numParams; ++i) {
        if (!reportsOnly[static_cast<size_t>(i)])
            effect->setParameter(effect, i, state.values[static_cast<size_t>(i)]);
    }
    bypass = state.bypass;
    if (!active)
        bypassMix = bypass ? 1.0f : 0.0f;
    refreshCache();
    return V3_OK;
}

v3_result Plugin::setComponentState(v3_bstream** s)
{
    // The component is this object and has taken the state already; the
    // controller checks it and shows its values.
    State state;
    if (!readState(s, effect->numParams, effect->numPrograms, state))
        return V3_FALSE;
    for (int32_t i = 0; i < effect->numParams; ++i)
        shown[static_cast<size_t>(i)].store(state.values[static_cast<size_t>(i)], std::memory_order_relaxed);
    shownBypass.store(state.bypass ? 1.0f : 0.0f, std::memory_order_relaxed);
    return V3_OK;
}

v3_result Plugin::setBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                     const v3_speaker_arrangement* outputs, int32_t numOutputs)
{
    constexpr v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    if (numInputs != 1 || numOutputs != 1 || !inputs || !outputs || inputs[0] != stereo || outputs[0] != stereo)
        return V3_FALSE;
    return V3_OK;
}

v3_result Plugin::busArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement)
{
    if (!arrangement || (direction != V3_INPUT && direction != V3_OUTPUT) || index != 0)
        return V3_INVALID_ARG;
    *arrangement = V3_SPEAKER_L | V3_SPEAKER_R;
    return V3_OK;
}

uint32_t Plugin::tail()
{
    const intptr_t frames = call(effect, effGetTailSize);
    // VST 2: 0 is "not said", 1 is "none".
    return frames > 1 && frames < INT32_MAX ? static_cast<uint32_t>(frames) : 0;
}

v3_result Plugin::setupProcessing(const v3_process_setup* setup)
{
    if (!setup || active || setup->symbolic_sample_size != V3_SAMPLE_32 || setup->max_block_size <= 0 ||
        setup->max_block_size > (1 << 20) || !(setup->sample_rate > 0.0) || !std::isfinite(setup->sample_rate) ||
        setup->sample_rate > 1.0e7)
        return V3_FALSE;
    try {
        work.assign(static_cast<size_t>(setup->max_block_size) * 4, 0.0f);
        delayLine.assign(static_cast<size_t>(latency()) * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        maxFrames = 0;
        return V3_NOMEM;
    }
    maxFrames = setup->max_block_size;
    sampleRate = setup->sample_rate;
    delayAt = 0;
    bypassStep = static_cast<float>(1.0 / std::max(1.0, std::floor(sampleRate * kBypassFadeSeconds)));
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    call(effect, effSetBlockSize, 0, maxFrames);
    std::lock_guard<std::mutex> lock(scratchLock);
    call(scratch, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    return V3_OK;
}

v3_result Plugin::setProcessing(bool state)
{
    if (!active)
        return V3_FALSE;
    processing = state;
    return V3_OK;
}

void Plugin::applyProgram(int32_t program)
{
    call(effect, effBeginSetProgram);
    call(effect, effSetProgram, 0, program);
    call(effect, effEndSetProgram);
}

void Plugin::apply(const Point& point)
{
    if (point.id == kBypassId) {
        bypass = point.value >= 0.5f;
    } else if (point.id == kProgramId) {
        if (effect->numPrograms > 1)
            applyProgram(programOfValue(point.value));
    } else if (point.id < static_cast<v3_param_id>(effect->numParams) && !reportsOnly[point.id]) {
        effect->setParameter(effect, static_cast<int32_t>(point.id), point.value);
    }
}

// The host's transport as a VST 2 host answers it, for the piece of the
// block that starts offset frames in.
void Plugin::fillTime(const v3_process_context* context, int32_t offset)
{
    timeValid = context != nullptr;
    if (!context)
        return;
    VstTimeInfo t{};
    const uint32_t state = context->state;
    const double rate = context->sample_rate > 0.0 ? context->sample_rate : sampleRate;
    // In double: a host's position near the end of the range must not overflow.
    t.samplePos = static_cast<double>(context->project_time_in_samples) + offset;
    t.sampleRate = rate;
    int32_t flags = 0;
    if (state & V3_PROCESS_CTX_PLAYING)
        flags |= kVstTransportPlaying;
    if (state & V3_PROCESS_CTX_CYCLE_ACTIVE)
        flags |= kVstTransportCycleActive;
    if (state & V3_PROCESS_CTX_RECORDING)
        flags |= kVstTransportRecording;
    if (state & V3_PROCESS_CTX_SYSTEM_TIME_VALID) {
        flags |= kVstNanosValid;
        t.nanoSeconds = static_cast<double>(context->system_time_ns);
    }
    if (state & V3_PROCESS_CTX_TEMPO_VALID) {
        flags |= kVstTempoValid;
        t.tempo = context->bpm;
    }
    if (state & V3_PROCESS_CTX_PROJECT_TIME_VALID) {
        flags |= kVstPpqPosValid;
        t.ppqPos = context->project_time_quarters;
        if (offset > 0 && (state & V3_PROCESS_CTX_TEMPO_VALID) && rate > 0.0)
            t.ppqPos += offset / rate * context->bpm / 60.0;
    }
    if (state & V3_PROCESS_CTX_BAR_POSITION_VALID) {
        flags |= kVstBarsValid;
        t.barStartPos = context->bar_position_quarters;
    }
    if (state & V3_PROCESS_CTX_CYCLE_VALID) {
        flags |= kVstCyclePosValid;
        t.cycleStartPos = context->cycle_start_quarters;
        t.cycleEndPos = context->cycle_end_quarters;
    }
    if (state & V3_PROCESS_CTX_TIME_SIG_VALID) {
        flags |= kVstTimeSigValid;
        t.timeSigNumerator = context->time_sig_numerator;
        t.timeSigDenominator = context->time_sig_denom;
    }
    t.flags = flags;
    timeInfo = t;
}

void Plugin::runSegment(v3_process_data* data, int32_t from, int32_t frames, bool haveInput, bool haveOutput)
{
    const size_t n = static_cast<size_t>(maxFrames);
    float* in[2] = {work.data(), work.data() + n};
    float* out[2] = {work.data() + 2 * n, work.data() + 3 * n};
    for (int c = 0; c < 2; ++c) {
        if (haveInput)
            std::memcpy(in[c], data->inputs[0].channel_buffers_32[c] + from, sizeof(float) * frames);
        else
            std::memset(in[c], 0, sizeof(float) * frames);
    }
    fillTime(data->ctx, from);
    effect->processReplacing(effect, in, out, frames);
    timeValid = false;
    if (!haveOutput)
        return;
    const int32_t delay = static_cast<int32_t>(delayLine.size() / 2);
    const float target = bypass ? 1.0f : 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        float dry[2] = {in[0][i], in[1][i]};
        if (delay > 0) {
            for (int c = 0; c < 2; ++c) {
                float& slot = delayLine[static_cast<size_t>(c * delay + delayAt)];
                const float x = dry[c];
                dry[c] = slot;
                slot = x;
            }
            delayAt = delayAt + 1 == delay ? 0 : delayAt + 1;
        }
        if (bypassMix != target)
            bypassMix = target > bypassMix ? std::min(target, bypassMix + bypassStep)
                                           : std::max(target, bypassMix - bypassStep);
        for (int c = 0; c < 2; ++c) {
            float& y = data->outputs[0].channel_buffers_32[c][from + i];
            if (bypassMix == 0.0f)
                y = out[c][i];
            else if (bypassMix == 1.0f)
                y = dry[c];
            else
                y = out[c][i] + bypassMix * (dry[c] - out[c][i]);
        }
    }
}

bool usableBus(const v3_audio_bus_buffers* buses, int32_t count)
{
    return buses && count >= 1 && buses[0].num_channels >= 2 && buses[0].channel_buffers_32 &&
           buses[0].channel_buffers_32[0] && buses[0].channel_buffers_32[1];
}

v3_result Plugin::process(v3_process_data* data)
{
    if (!data)
        return V3_INVALID_ARG;
    if (data->symbolic_sample_size != V3_SAMPLE_32)
        return V3_FALSE;
    const int32_t frames = data->nframes > 0 ? data->nframes : 0;

    // Every point of every queue, in the order of its frame.
    int32_t count = 0;
    if (data->input_params && *data->input_params) {
        v3_param_changes** changes = data->input_params;
        const int32_t queues = std::min(kMostQueues, tableOf<ChangesTable>(changes).changes.get_param_count(changes));
        for (int32_t q = 0; q < queues; ++q) {
            v3_param_value_queue** queue = tableOf<ChangesTable>(changes).changes.get_param_data(changes, q);
            if (!queue || !*queue)
                continue;
            const v3_param_id id = tableOf<QueueTable>(queue).queue.get_param_id(queue);
            const int32_t pointCount = tableOf<QueueTable>(queue).queue.get_point_count(queue);
            for (int32_t p = 0; p < pointCount && count < kMostPoints; ++p) {
                int32_t offset = 0;
                double value = 0.0;
                if (tableOf<QueueTable>(queue).queue.get_point(queue, p, &offset, &value) != V3_OK || !(value >= 0.0 && value <= 1.0))
                    continue;
                points[static_cast<size_t>(count++)] = {std::min(std::max(offset, 0), frames), id,
                                                        static_cast<float>(value)};
            }
        }
    }
    // A stable merge sort by frame, in place of std::stable_sort, which may
    // allocate.
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t lo = 0; lo < count; lo += 2 * width) {
            const int32_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            int32_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi)
                sorted[static_cast<size_t>(k++)] =
                    points[static_cast<size_t>(points[static_cast<size_t>(b)].offset <
                                                       points[static_cast<size_t>(a)].offset
                                                   ? b++
                                                   : a++)];
            while (a < mid)
                sorted[static_cast<size_t>(k++)] = points[static_cast<size_t>(a++)];
            while (b < hi)
                sorted[static_cast<size_t>(k++)] = points[static_cast<size_t>(b++)];
        }
        points.swap(sorted);
    }

    const bool haveOutput = usableBus(data->outputs, data->num_output_buses);
    const bool haveInput = usableBus(data->inputs, data->num_input_buses);
    const bool runAudio = active && maxFrames > 0 && frames > 0;
    int32_t next = 0;
    int32_t at = 0;
    while (runAudio && at < frames) {
        while (next < count && points[static_cast<size_t>(next)].offset <= at)
            apply(points[static_cast<size_t>(next++)]);
        if (resumePending) {
            call(effect, effMainsChanged, 0, 1);
            resumePending = false;
        }
        int32_t end = next < count ? points[static_cast<size_t>(next)].offset : frames;
        end = std::min(end, at + maxFrames);
        runSegment(data, at, end - at, haveInput, haveOutput);
        at = end;
    }
    while (next < count)
        apply(points[static_cast<size_t>(next++)]);
    if (haveOutput) {
        data->outputs[0].channel_silence_bitset = 0;
        if (!runAudio) {
            for (int c = 0; c < 2; ++c)
                std::memset(data->outputs[0].channel_buffers_32[c], 0, sizeof(float) * static_cast<size_t>(frames));
        }
    }
    return V3_OK;
}

const ParameterDeclaration* Plugin::row(v3_param_id id) const
{
    for (const ParameterDeclaration* p : rows)
        if (static_cast<v3_param_id>(p->index) == id)
            return p;
    return nullptr;
}

int32_t Plugin::stepsOf(v3_param_id id) const
{
    if (id == kBypassId)
        return 1;
    if (id == kProgramId)
        return effect->numPrograms > 1 ? effect->numPrograms - 1 : 0;
    const ParameterDeclaration* p = row(id);
    if (!p || p->kind == ParameterKind::continuous)
        return 0;
    return p->stepCount() > 1 ? p->stepCount() - 1 : 0;
}

v3_result Plugin::parameterInfo(int32_t index, v3_param_info* info)
{
    if (!info || index < 0 || index >= parameterCount() + 1 + (effect->numPrograms > 1 ? 1 : 0))
        return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->unit_id = kRootUnitId;
    if (index < parameterCount()) {
        const ParameterDeclaration& p = *rows[static_cast<size_t>(index)];
        info->param_id = static_cast<v3_param_id>(p.index);
        toUtf16(p.name, info->title);
        toUtf16(p.name, info->short_title);
        toUtf16(p.unit, info->units);
        info->step_count = stepsOf(info->param_id);
        info->default_normalised_value = p.defaultValue;
        if (p.hidden)
            info->flags = V3_PARAM_IS_HIDDEN;
        else if (p.readOnly)
            info->flags = V3_PARAM_READ_ONLY;
        else
            info->flags = V3_PARAM_CAN_AUTOMATE | (p.kind == ParameterKind::steps ? V3_PARAM_IS_LIST : 0);
    } else if (index == parameterCount()) {
        info->param_id = kBypassId;
        toUtf16("Bypass", info->title);
        toUtf16("Bypass", info->short_title);
        info->step_count = 1;
        info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS;
    } else {
        info->param_id = kProgramId;
        toUtf16("Program", info->title);
        toUtf16("Program", info->short_title);
        info->step_count = effect->numPrograms - 1;
        info->flags = V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE;
    }
    return V3_OK;
}

std::string Plugin::programNameOf(int32_t index)
{
    bool answered = false;
    std::string name = effectText(effect, effGetProgramNameIndexed, index, -1, &answered);
    if (answered)
        return name;
    if (call(effect, effGetProgram) == index)
        return effectText(effect, effGetProgramName);
    std::lock_guard<std::mutex> lock(scratchLock);
    call(scratch, effSetProgram, 0, index);
    return effectText(scratch, effGetProgramName);
}

v3_result Plugin::stringForValue(v3_param_id id, double value, v3_str_128 out)
{
    if (!out || !(value >= 0.0 && value <= 1.0))
        return V3_INVALID_ARG;
    if (id == kBypassId) {
        toUtf16(value >= 0.5 ? "On" : "Off", out);
        return V3_OK;
    }
    if (id == kProgramId) {
        if (effect->numPrograms <= 1)
            return V3_INVALID_ARG;
        toUtf16(programNameOf(programOfValue(value)).c_str(), out);
        return V3_OK;
    }
    if (!row(id))
        return V3_INVALID_ARG;
    std::lock_guard<std::mutex> lock(scratchLock);
    scratch->setParameter(scratch, static_cast<int32_t>(id), static_cast<float>(value));
    toUtf16(effectText(scratch, effGetParamDisplay, static_cast<int32_t>(id)).c_str(), out);
    return V3_OK;
}

// A number at the start of text (after spaces), or false.
bool leadingNumber(const std::string& text, double& number)
{
    const char* start = text.c_str();
    char* end = nullptr;
    number = std::strtod(start, &end);
    return end != start && std::isfinite(number);
}

v3_result Plugin::valueForString(v3_param_id id, const int16_t* text, double* value)
{
    if (!text || !value)
        return V3_INVALID_ARG;
    std::string typed = fromUtf16(text);
    while (!typed.empty() && typed.back() == ' ')
        typed.pop_back();
    while (!typed.empty() && typed.front() == ' ')
        typed.erase(typed.begin());
    if (id == kBypassId || id == kProgramId || !row(id)) {
        const int32_t steps = id == kBypassId ? 1 : id == kProgramId ? stepsOf(id) : -1;
        for (int32_t k = 0; k <= steps; ++k) {
            v3_str_128 shownText;
            const double v = steps > 0 ? static_cast<double>(k) / steps : 0.0;
            if (stringForValue(id, v, shownText) == V3_OK && fromUtf16(shownText) == typed) {
                *value = v;
                return V3_OK;
            }
        }
        return V3_FALSE;
    }
    const int32_t index = static_cast<int32_t>(id);
    std::lock_guard<std::mutex> lock(scratchLock);
    auto display = [&](double v) {
        scratch->setParameter(scratch, index, static_cast<float>(v));
        return effectText(scratch, effGetParamDisplay, index);
    };
    auto trimmed = [](std::string t) {
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        while (!t.empty() && t.front() == ' ')
            t.erase(t.begin());
        return t;
    };
    // A step is found by its text; so is a text that is no plain number
    // (a note value), among a thousand values.
    const int32_t steps = stepsOf(id);
    double whole = 0.0;
    char* end = nullptr;
    whole = std::strtod(typed.c_str(), &end);
    const bool plainNumber = end && end != typed.c_str() && *end == '\0' && std::isfinite(whole);
    const int32_t grid = steps > 0 ? steps : plainNumber ? 0 : 1000;
    for (int32_t k = 0; grid > 0 && k <= grid; ++k) {
        const double v = static_cast<double>(k) / grid;
        if (trimmed(display(v)) == typed) {
            *value = v;
            return V3_OK;
        }
    }
    if (!plainNumber)
        return V3_FALSE;
    // A number is found by halving the range, where the texts of 0 and 1
    // are numbers and run one way.
    double target, low, high;
    if (!leadingNumber(typed, target) || !leadingNumber(display(0.0), low) || !leadingNumber(display(1.0), high) ||
        low == high)
        return V3_FALSE;
    const bool rising = high > low;
    double a = 0.0, b = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (a + b);
        double shownNumber;
        if (!leadingNumber(display(mid), shownNumber))
            return V3_FALSE;
        if ((shownNumber < target) == rising)
            a = mid;
        else
            b = mid;
    }
    // Of the two ends, the one whose text is the number typed, else nearer.
    double atA = 0.0, atB = 0.0;
    leadingNumber(display(a), atA);
    leadingNumber(display(b), atB);
    *value = std::fabs(atB - target) <= std::fabs(atA - target) ? b : a;
    return V3_OK;
}

double Plugin::toPlain(v3_param_id id, double normalized)
{
    const int32_t steps = stepsOf(id);
    return steps > 0 ? std::floor(std::min(1.0, std::max(0.0, normalized)) * steps + 0.5) : normalized;
}

double Plugin::toNormalized(v3_param_id id, double plain)
{
    const int32_t steps = stepsOf(id);
    return steps > 0 ? std::min(1.0, std::max(0.0, plain / steps)) : plain;
}

double Plugin::normalized(v3_param_id id)
{
    if (id == kBypassId)
        return shownBypass.load(std::memory_order_relaxed);
    if (id == kProgramId) {
        const intptr_t program = call(effect, effGetProgram);
        return effect->numPrograms > 1 ? static_cast<double>(program) / (effect->numPrograms - 1) : 0.0;
    }
    if (id < static_cast<v3_param_id>(effect->numParams))
        return shown[id].load(std::memory_order_relaxed);
    return 0.0;
}

v3_result Plugin::setNormalized(v3_param_id id, double value)
{
    if (!(value >= 0.0 && value <= 1.0))
        return V3_INVALID_ARG;
    // The controller only shows the value: the processor takes it from the
    // process call, at its frame.
    if (id == kBypassId)
        shownBypass.store(value >= 0.5 ? 1.0f : 0.0f, std::memory_order_relaxed);
    else if (id == kProgramId)
        return effect->numPrograms > 1 ? V3_OK : V3_INVALID_ARG;
    else if (id < static_cast<v3_param_id>(effect->numParams))
        shown[id].store(static_cast<float>(value), std::memory_order_relaxed);
    else
        return V3_INVALID_ARG;
    return V3_OK;
}

v3_result Plugin::setComponentHandler(v3_component_handler** newHandler)
{
    if (newHandler == handler)
        return V3_OK;
    if (newHandler)
        tableOf<HandlerTable>(newHandler).unknown.ref(newHandler);
    if (handler)
        tableOf<HandlerTable>(handler).unknown.unref(handler);
    handler = newHandler;
    return V3_OK;
}

v3_plugin_view** Plugin::createView(const char* name)
{
    if (!name || std::strcmp(name, "editor") != 0 || !(effect->flags & effFlagsHasEditor) || view)
        return nullptr;
    ViewLink* made = makeView(effect, this);
    if (!made)
        return nullptr;
    view = made;
    return made->handle();
}

v3_result Plugin::unitInfo(int32_t index, v3_unit_info* info)
{
    if (!info || index != 0)
        return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->id = kRootUnitId;
    info->parent_unit_id = -1;
    toUtf16("Root", info->name);
    info->program_list_id = effect->numPrograms > 0 ? kProgramListId : -1;
    return V3_OK;
}

v3_result Plugin::programListInfo(int32_t index, v3_program_list_info* info)
{
    if (!info || index != 0 || effect->numPrograms <= 0)
        return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramListId;
    toUtf16("Programs", info->name);
    info->programCount = effect->numPrograms;
    return V3_OK;
}

v3_result Plugin::programName(int32_t list, int32_t index, v3_str_128 name)
{
    if (!name || list != kProgramListId || index < 0 || index >= effect->numPrograms)
        return V3_INVALID_ARG;
    toUtf16(programNameOf(index).c_str(), name);
    return V3_OK;
}

// The tables. Every function finds its object through the face it is called on.
template <class Table>
v3_result V3_API queryOf(void* self, const v3_tuid iid, void** obj)
{
    return ownerOf<Table>(self)->queryInterface(iid, obj);
}
template <class Table>
uint32_t V3_API refOf(void* self)
{
    return ownerOf<Table>(self)->addRef();
}
template <class Table>
uint32_t V3_API unrefOf(void* self)
{
    return ownerOf<Table>(self)->release();
}
template <class Table>
constexpr v3_funknown unknownOf()
{
    return {queryOf<Table>, refOf<Table>, unrefOf<Table>};
}

template <class Table>
v3_result V3_API initializeOf(void* self, v3_funknown** context)
{
    return ownerOf<Table>(self)->initialize(context);
}
template <class Table>
v3_result V3_API terminateOf(void* self)
{
    return ownerOf<Table>(self)->terminate();
}

using C = ComponentTable;
using P = ProcessorTable;
using E = ControllerTable;
using U = UnitInfoTable;
using R = ContextRequirementsTable;

const ComponentTable& componentTable()
{
    static const ComponentTable table = {
        unknownOf<C>(),
        {initializeOf<C>, terminateOf<C>},
        {
            [](void*, v3_tuid cid) -> v3_result {
                // One object is both: there is no separate controller class.
                if (cid)
                    std::memset(cid, 0, sizeof(v3_tuid));
                return V3_FALSE;
            },
            [](void*, int32_t) -> v3_result { return V3_OK; },
            [](void* self, int32_t type, int32_t direction) { return ownerOf<C>(self)->busCount(type, direction); },
            [](void* self, int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
                return ownerOf<C>(self)->busInfo(type, direction, index, info);
            },
            [](void*, v3_routing_info*, v3_routing_info*) -> v3_result { return V3_FALSE; },
            [](void* self, int32_t type, int32_t direction, int32_t index, v3_bool state) {
                return ownerOf<C>(self)->activateBus(type, direction, index, state);
            },
            [](void* self, v3_bool state) { return ownerOf<C>(self)->setActive(state != 0); },
            [](void* self, v3_bstream** stream) { return ownerOf<C>(self)->setState(stream); },
            [](void* self, v3_bstream** stream) { return ownerOf<C>(self)->getState(stream); },
        }};
    return table;
}

const ProcessorTable& processorTable()
{
    static const ProcessorTable table = {
        unknownOf<P>(),
        {
            [](void* self, v3_speaker_arrangement* inputs, int32_t numInputs, v3_speaker_arrangement* outputs,
               int32_t numOutputs) {
                return ownerOf<P>(self)->setBusArrangements(inputs, numInputs, outputs, numOutputs);
            },
            [](void* self, int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) {
                return ownerOf<P>(self)->busArrangement(direction, index, arrangement);
            },
            [](void*, int32_t size) -> v3_result { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; },
            [](void* self) { return ownerOf<P>(self)->latency(); },
            [](void* self, v3_process_setup* setup) { return ownerOf<P>(self)->setupProcessing(setup); },
            [](void* self, v3_bool state) { return ownerOf<P>(self)->setProcessing(state != 0); },
            [](void* self, v3_process_data* data) { return ownerOf<P>(self)->process(data); },
            [](void* self) { return ownerOf<P>(self)->tail(); },
        }};
    return table;
}

const ControllerTable& controllerTable()
{
    static const ControllerTable table = {
        unknownOf<E>(),
        {initializeOf<E>, terminateOf<E>},
        {
            [](void* self, v3_bstream** stream) { return ownerOf<E>(self)->setComponentState(stream); },
            // The controller keeps nothing of its own.
            [](void*, v3_bstream**) -> v3_result { return V3_OK; },
            [](void*, v3_bstream**) -> v3_result { return V3_OK; },
            [](void* self) {
                Plugin* p = ownerOf<E>(self);
                v3_param_info info;
                int32_t n = 0;
                while (p->parameterInfo(n, &info) == V3_OK)
                    ++n;
                return n;
            },
            [](void* self, int32_t index, v3_param_info* info) { return ownerOf<E>(self)->parameterInfo(index, info); },
            [](void* self, v3_param_id id, double value, v3_str_128 out) {
                return ownerOf<E>(self)->stringForValue(id, value, out);
            },
            [](void* self, v3_param_id id, int16_t* text, double* value) {
                return ownerOf<E>(self)->valueForString(id, text, value);
            },
            [](void* self, v3_param_id id, double value) { return ownerOf<E>(self)->toPlain(id, value); },
            [](void* self, v3_param_id id, double value) { return ownerOf<E>(self)->toNormalized(id, value); },
            [](void* self, v3_param_id id) { return ownerOf<E>(self)->normalized(id); },
            [](void* self, v3_param_id id, double value) { return ownerOf<E>(self)->setNormalized(id, value); },
            [](void* self, v3_component_handler** handler) { return ownerOf<E>(self)->setComponentHandler(handler); },
            [](void* self, const char* name) { return ownerOf<E>(self)->createView(name); },
        }};
    return table;
}

const UnitInfoTable& unitTable()
{
    static const UnitInfoTable table = {
        unknownOf<U>(),
        {
            [](void*) -> int32_t { return 1; },
            [](void* self, int32_t index, v3_unit_info* info) { return ownerOf<U>(self)->unitInfo(index, info); },
            [](void* self) -> int32_t {
                v3_program_list_info info;
                return ownerOf<U>(self)->programListInfo(0, &info) == V3_OK ? 1 : 0;
            },
            [](void* self, int32_t index, v3_program_list_info* info) {
                return ownerOf<U>(self)->programListInfo(index, info);
            },
            [](void* self, int32_t list, int32_t index, v3_str_128 name) {
                return ownerOf<U>(self)->programName(list, index, name);
            },
            [](void*, int32_t, int32_t, const char*, v3_str_128) -> v3_result { return V3_FALSE; },
            [](void*, int32_t, int32_t) -> v3_result { return V3_FALSE; },
            [](void*, int32_t, int32_t, int16_t, v3_str_128) -> v3_result { return V3_FALSE; },
            [](void*) -> int32_t { return kRootUnitId; },
            [](void*, int32_t unit) -> v3_result { return unit == kRootUnitId ? V3_OK : V3_FALSE; },
            [](void*, int32_t type, int32_t, int32_t index, int32_t, int32_t* unit) -> v3_result {
                if (!unit || type != V3_AUDIO || index != 0)
                    return V3_FALSE;
                *unit = kRootUnitId;
                return V3_OK;
            },
            [](void*, int32_t, int32_t, v3_bstream**) -> v3_result { return V3_FALSE; },
        }};
    return table;
}

const ContextRequirementsTable& requirementsTable()
{
    static const ContextRequirementsTable table = {
        unknownOf<R>(),
        {[](void* self) { return ownerOf<R>(self)->contextRequirements(); }},
    };
    return table;
}

// The factory: one class, the plug-in.
struct Identity {
    v3_tuid classId;
    char name[64];
    char subCategories[128];
};

const Identity& identity()
{
    static const Identity id = [] {
        Identity made{};
        uint32_t words[4];
        classIdWords(declared().name, words);
        classIdBytes(words, made.classId);
        // The name the effect gives a VST 2 host, else the plug-in's.
        std::string name = declared().name;
        if (AEffect* effect = createEffect(&quietHost, nullptr)) {
            bool answered = false;
            const std::string told = effectText(effect, effGetEffectName, 0, 0, &answered);
            if (answered && !told.empty())
                name = told;
            call(effect, effClose);
        }
        copyBytes(made.name, sizeof made.name, name.c_str());
        std::string sub = "Fx";
        if (declared().kinds && *declared().kinds)
            sub += std::string("|") + declared().kinds;
        copyBytes(made.subCategories, sizeof made.subCategories, sub.c_str());
        return made;
    }();
    return id;
}

constexpr const char* kVendor = "kestrune";
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSdkVersion = "VST 3.7.0";

void fillInfo(v3_class_info& info)
{
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.class_id, identity().classId, sizeof(v3_tuid));
    info.cardinality = 0x7FFFFFFF;
    copyBytes(info.category, sizeof info.category, kCategory);
    copyBytes(info.name, sizeof info.name, identity().name);
}

struct Factory {
    const FactoryTable* table;
};

const FactoryTable& factoryTable();
Factory gFactory{&factoryTable()};

v3_result V3_API factoryQuery(void* self, const v3_tuid iid, void** obj)
{
    if (!obj)
        return V3_INVALID_ARG;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) || sameId(iid, v3_plugin_factory_2_iid) ||
        sameId(iid, v3_plugin_factory_3_iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// The factory lives as long as the library: counting changes nothing.
uint32_t V3_API factoryRef(void*) { return 1; }

const FactoryTable& factoryTable()
{
    static const FactoryTable table = {
        {factoryQuery, factoryRef, factoryRef},
        {
            [](void*, v3_factory_info* info) -> v3_result {
                if (!info)
                    return V3_INVALID_ARG;
                std::memset(info, 0, sizeof *info);
                copyBytes(info->vendor, sizeof info->vendor, kVendor);
                copyBytes(info->url, sizeof info->url, "https://kestrune.com");
                info->flags = 0x10;  // texts in UTF-16
                return V3_OK;
            },
            [](void*) -> int32_t { return 1; },
            [](void*, int32_t index, v3_class_info* info) -> v3_result {
                if (!info || index != 0)
                    return V3_INVALID_ARG;
                fillInfo(*info);
                return V3_OK;
            },
            [](void*, const v3_tuid cid, const v3_tuid iid, void** obj) -> v3_result {
                if (!obj)
                    return V3_INVALID_ARG;
                *obj = nullptr;
                if (!cid || !iid || !sameId(cid, identity().classId))
                    return V3_NO_INTERFACE;
                Plugin* plugin = Plugin::create();
                if (!plugin)
                    return V3_NOMEM;
                const v3_result answer = plugin->queryInterface(iid, obj);
                plugin->release();  // the interface holds it now, or nothing does
                return answer;
            },
        },
        {
            [](void*, int32_t index, v3_class_info_2* info) -> v3_result {
                if (!info || index != 0)
                    return V3_INVALID_ARG;
                v3_class_info base;
                fillInfo(base);
                std::memset(info, 0, sizeof *info);
                std::memcpy(info->class_id, base.class_id, sizeof(v3_tuid));
                info->cardinality = base.cardinality;
                std::memcpy(info->category, base.category, sizeof info->category);
                std::memcpy(info->name, base.name, sizeof info->name);
                copyBytes(info->sub_categories, sizeof info->sub_categories, identity().subCategories);
                copyBytes(info->vendor, sizeof info->vendor, kVendor);
                copyBytes(info->version, sizeof info->version, KESTRUNE_VST3_VERSION);
                copyBytes(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
                return V3_OK;
            },
        },
        {
            [](void*, int32_t index, v3_class_info_3* info) -> v3_result {
                if (!info || index != 0)
                    return V3_INVALID_ARG;
                std::memset(info, 0, sizeof *info);
                std::memcpy(info->class_id, identity().classId, sizeof(v3_tuid));
                info->cardinality = 0x7FFFFFFF;
                copyBytes(info->category, sizeof info->category, kCategory);
                toUtf16(identity().name, reinterpret_cast<int16_t*>(info->name));
                copyBytes(info->sub_categories, sizeof info->sub_categories, identity().subCategories);
                toUtf16(kVendor, reinterpret_cast<int16_t*>(info->vendor));
                toUtf16(KESTRUNE_VST3_VERSION, reinterpret_cast<int16_t*>(info->version));
                toUtf16(kSdkVersion, reinterpret_cast<int16_t*>(info->sdk_version));
                return V3_OK;
            },
            [](void*, v3_funknown**) -> v3_result { return V3_OK; },
        },
    };
    return table;
}

}  // namespace
}  // namespace kestrune::vst3

#if defined(_WIN32)
#define KESTRUNE_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTRUNE_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KESTRUNE_VST3_EXPORT void* V3_API GetPluginFactory() { return &kestrune::vst3::gFactory; }

#if defined(_WIN32)
KESTRUNE_VST3_EXPORT bool InitDll() { return true; }
KESTRUNE_VST3_EXPORT bool ExitDll() { return true; }
#else
KESTRUNE_VST3_EXPORT bool ModuleEntry(void*) { return true; }
KESTRUNE_VST3_EXPORT bool ModuleExit() { return true; }
#endif
