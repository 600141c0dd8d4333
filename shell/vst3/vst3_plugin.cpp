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
#include "block_runner.h"
#include "declaration.h"
#include "effect_link.h"
#include "parameter_rows.h"
#include "scratch_texts.h"
#include "session_state.h"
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

using namespace kestrune::session;

// Caps the parameter queues read per block, so a host's count, however large, bounds the loop; a
// negative count runs it zero times.
constexpr int32_t kMostQueues = 4096;

// Writes at most 127 UTF-16 units plus a terminator into the 128-unit buffer; a null text becomes
// empty. Two- and three-byte UTF-8 sequences become one unit, e.g. C3 A9 gives 0xE9; a byte that
// starts no complete such sequence is written as its own value.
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

// Reads no further than 128 units, the size of v3_str_128, even when a host's text has no
// terminator.
std::string fromUtf16(const int16_t* text) { return utf8Of(text, 128); }

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

const PluginDeclaration& declared() { return pluginDeclaration(); }

// A stream the host hands over, read or written whole or not at all.
class Stream final : public ByteSource, public ByteSink {
public:
    explicit Stream(v3_bstream** s) : stream(s) {}
    // A host stream may move fewer bytes than asked, so reads repeat until all arrive, e.g. 4
    // asked, 3 then 1 given; each step must report 1 to the bytes still due, so a stream answering
    // 0 ends in false rather than looping. A size above INT32_MAX turns negative and is refused.
    bool read(void* out, uint32_t size) override
    {
        const int32_t bytes = static_cast<int32_t>(size);
        if (!stream || !*stream || bytes < 0)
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
    // The same loop as read; the const_cast is needed because the interface's write takes a
    // non-const buffer.
    bool write(const void* data, uint32_t size) override
    {
        const int32_t bytes = static_cast<int32_t>(size);
        if (!stream || !*stream || bytes < 0)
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

private:
    v3_bstream** stream;
};

// Lets setState and setComponentState check a blob straight from the host's stream.
bool readState(v3_bstream** s, const AEffect* effect, SavedState& state)
{
    Stream in(s);
    return kestrune::session::readState(in, effect, state);
}

class Plugin;

// One interface of the object: the table a host calls through and the object.
template <class Table>
struct Face {
    // table must stay the first member: a host holds a Face's address as its interface pointer and
    // reads the table through its first word, as tableOf does; owner lets the shared static tables
    // reach this object.
    const Table* table;
    Plugin* owner;
};

// Every face's reference counting goes to the one refs count, so the object is freed only when the
// last reference through any face is released.
class Plugin final : public ViewOwner {
public:
    static Plugin* create();
    ~Plugin() override;

    v3_result queryInterface(const v3_tuid iid, void** obj);
    uint32_t addRef() { return ++refs; }
    // The count is read into left before delete, so nothing of the object is touched afterwards.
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
        // One audio bus each way and no event buses.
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
    // A negative initialDelay is reported as no latency.
    uint32_t latency() const { return effect->initialDelay > 0 ? static_cast<uint32_t>(effect->initialDelay) : 0; }
    uint32_t tail();
    v3_result setupProcessing(const v3_process_setup* setup);
    v3_result setProcessing(bool state);
    v3_result process(v3_process_data* data);
    // Context fields are requested only when the effect said at build time that it receives time
    // info.
    uint32_t contextRequirements() const { return wantsTime ? 0x7FC : 0; }
    // IEditController
    v3_result setComponentState(v3_bstream** stream);
    // Counts only the declared rows; the controller table's count instead probes parameterInfo,
    // which also lists bypass and, with more than one program, the program parameter.
    int32_t parameterCount() const { return static_cast<int32_t>(params.size()); }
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
    // Private, so create is the only way to make one, and every Plugin in use has passed build.
    Plugin() = default;
    bool build();
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    int32_t stepsOf(v3_param_id id) const;
    void apply(const Change& change);
    void applyProgram(int32_t program);
    void fillTime(const v3_process_context* context, int32_t offset);
    std::string programNameOf(int32_t index);

    // Each face's address is an interface pointer that queryInterface hands out; build fills all
    // five before the object is used.
    Face<ComponentTable> componentFace{};
    Face<ProcessorTable> processorFace{};
    Face<ControllerTable> controllerFace{};
    Face<UnitInfoTable> unitFace{};
    Face<ContextRequirementsTable> requirementsFace{};
    // Starts at 1 for the reference create's caller holds.
    std::atomic<uint32_t> refs{1};

    // Created in build and closed in the destructor.
    AEffect* effect = nullptr;
    // A second effect for texts of values other than the current one; only
    // ever touched under its lock, never on the audio thread.
    ScratchEffect scratch;
    // What the controller shows: the last value of each parameter.
    ParameterRows params;
    bool wantsTime = false;

    // The component and the controller each initialize the same object, so initialize and
    // terminate are counted and the handler is dropped only when the count returns to 0.
    int32_t initializations = 0;
    // Held with a reference taken in setComponentHandler and released in terminate or the
    // destructor.
    v3_component_handler** handler = nullptr;
    // Not owned: createView sets it, viewClosed clears it, and the destructor tells a view still
    // open that its owner is gone.
    ViewLink* view = nullptr;

    // Processing, set up by setupProcessing (never on the audio thread).
    bool active = false;
    // True from activation until the first block resumes the effect with effMainsChanged 1; while
    // true the effect never ran, so deactivation and the destructor send no suspend.
    bool resumePending = false;
    bool processing = false;
    // The rate answered to audioMasterGetSampleRate; 44100 until setupProcessing gives one.
    double sampleRate = 44100.0;
    // 0 means not set up: setActive refuses to activate and process runs no audio.
    int32_t maxFrames = 0;
    ChangeList changes;
    BlockRunner runner;
    VstTimeInfo timeInfo{};
    // audioMasterGetTime hands out timeInfo's address only while this is true; fillTime sets it
    // and the last callback given to runner.run clears it.
    bool timeValid = false;
};

const ComponentTable& componentTable();
const ProcessorTable& processorTable();
const ControllerTable& controllerTable();
const UnitInfoTable& unitTable();
const ContextRequirementsTable& requirementsTable();

// self is the Face address the host called through; Table picks the Face type, so the cast matches
// the face actually used.
template <class Table>
Plugin* ownerOf(void* self)
{
    return static_cast<Face<Table>*>(self)->owner;
}

// nothrow new plus the catch-all keep exceptions inside the library; on any failure the half-built
// object is deleted and nullptr returned, which the factory reports as V3_NOMEM.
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

// The scratch member is constructed before build runs, so made() can be checked here; createEffect
// gets hostCallback with this object, and the rows are built from the declaration, then filled
// with the effect's values and the runner's bypass.
bool Plugin::build()
{
    componentFace = {&componentTable(), this};
    processorFace = {&processorTable(), this};
    controllerFace = {&controllerTable(), this};
    unitFace = {&unitTable(), this};
    requirementsFace = {&requirementsTable(), this};
    effect = createEffect(&Plugin::hostCallback, this);
    if (!effect || !scratch.made())
        return false;
    params.build(declared(), effect);
    params.showEffect(effect, runner.bypass());
    // A writable array because the dispatcher's ptr is a non-const void*; only an answer of
    // exactly 1 counts as yes.
    char wants[] = "receiveVstTimeInfo";
    wantsTime = call(effect, effCanDo, 0, 0, wants) == 1;
    changes.reserve();
    return true;
}

// A view still open is told its owner is gone; the effect is suspended only if it was resumed,
// active and past its first block, and then closed.
Plugin::~Plugin()
{
    if (view)
        view->ownerGone();
    if (effect) {
        if (active && !resumePending)
            call(effect, effMainsChanged, 0, 0);
        call(effect, effClose);
    }
    if (handler)
        tableOf<HandlerTable>(handler).unknown.unref(handler);
}

// Answers the effect's requests as a VST 2 host would. audioMasterVersion is answered before the
// object is looked up, so it works even when effect or its user pointer is null; any other request
// without an object gets 0.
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
        // The rate is truncated to a whole number, e.g. 44100.5 gives 44100.
        return static_cast<intptr_t>(self->sampleRate);
    case audioMasterGetBlockSize:
        return self->maxFrames;
    case audioMasterAutomate:
        // An edit in the editor: the controller shows it and tells the host.
        if (index >= 0 && index < effect->numParams) {
            // opt is the new normalized value; it goes to the rows and to the host unchanged, with
            // the VST 2 index as the parameter ID.
            self->params.show(static_cast<uint32_t>(index), opt);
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
        // index and value carry the editor's new width and height; 1 tells the effect the view
        // took the size.
        return self->view && self->view->resize(static_cast<int32_t>(index), static_cast<int32_t>(value)) ? 1 : 0;
    default:
        return 0;
    }
}

// FUnknown, plugin base and component all map to the component face, whose table begins with the
// first two; each interface given adds one reference, and an unknown ID leaves *obj null.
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

// A terminate without a matching initialize is refused; the handler's reference is given up only
// when the last initialize is undone.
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
    // Only audio bus 0 exists in each direction, described as a two-channel main bus, active by
    // default.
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

// The buses are always on, so the requested state is accepted and ignored.
v3_result Plugin::activateBus(int32_t type, int32_t direction, int32_t index, v3_bool)
{
    if (type != V3_AUDIO || (direction != V3_INPUT && direction != V3_OUTPUT) || index != 0)
        return V3_INVALID_ARG;
    return V3_OK;
}

// Activating or deactivating twice changes nothing; activation needs setupProcessing first and
// resets the runner.
v3_result Plugin::setActive(bool state)
{
    if (state == active)
        return V3_OK;
    if (state) {
        if (maxFrames <= 0)
            return V3_FALSE;  // not set up yet
        runner.reset();
        // The effect resumes at the first block, after the changes at its
        // first frame: a VST 2 host too sets values before it resumes.
        resumePending = true;
    } else {
        // No suspend when the effect was never resumed, i.e. it is deactivated before any block
        // ran.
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
    // The bypass saved is the runner's, the one audio follows, not the controller's shown bypass.
    return writeState(out, effect, runner.bypass()) ? V3_OK : V3_FALSE;
}

// The blob is read and checked whole before anything is applied; afterwards the rows are refilled
// from the effect, so the controller shows what the effect now holds, bypass included.
v3_result Plugin::setState(v3_bstream** s)
{
    SavedState state;
    if (!readState(s, effect, state))
        return V3_FALSE;
    applyState(effect, state, params.reportOnlyFlags());
    runner.setBypass(state.bypass);
    // While inactive no audio block runs the runner, so its bypass is settled at once.
    if (!active)
        runner.settleBypass();
    params.showEffect(effect, runner.bypass());
    return V3_OK;
}

v3_result Plugin::setComponentState(v3_bstream** s)
{
    // The component is this object and has taken the state already; the
    // controller checks it and shows its values.
    SavedState state;
    if (!readState(s, effect, state))
        return V3_FALSE;
    // readState has checked that the value count equals numParams, so values[i] is in range for
    // every i.
    for (int32_t i = 0; i < effect->numParams; ++i)
        params.show(static_cast<uint32_t>(i), state.values[static_cast<size_t>(i)]);
    params.showBypass(state.bypass);
    return V3_OK;
}

v3_result Plugin::setBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                     const v3_speaker_arrangement* outputs, int32_t numOutputs)
{
    constexpr v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    // Only one stereo bus each way is accepted; any other request is refused and busArrangement
    // keeps answering stereo.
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
    // Example: 0 or 1 give 0, 48000 gives 48000, and a negative answer or one at INT32_MAX or
    // above gives 0.
    const intptr_t frames = call(effect, effGetTailSize);
    // VST 2: 0 is "not said", 1 is "none".
    return frames > 1 && frames < INT32_MAX ? static_cast<uint32_t>(frames) : 0;
}

v3_result Plugin::setupProcessing(const v3_process_setup* setup)
{
    // Refused while active, for anything but 32-bit samples, for a block size outside 1 to
    // 1048576, and for a rate that is not finite or not above 0 and up to 10 million.
    if (!setup || active || setup->symbolic_sample_size != V3_SAMPLE_32 || setup->max_block_size <= 0 ||
        setup->max_block_size > (1 << 20) || !(setup->sample_rate > 0.0) || !std::isfinite(setup->sample_rate) ||
        setup->sample_rate > 1.0e7)
        return V3_FALSE;
    // If the runner's prepare fails, maxFrames goes back to 0 so activation stays refused.
    if (!runner.prepare(effect, setup->sample_rate, setup->max_block_size)) {
        maxFrames = 0;
        return V3_NOMEM;
    }
    maxFrames = setup->max_block_size;
    sampleRate = setup->sample_rate;
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    call(effect, effSetBlockSize, 0, maxFrames);
    // The scratch effect gets the same rate as the sounding one, so texts it makes for other
    // values are worked out at that rate.
    scratch.setSampleRate(sampleRate);
    return V3_OK;
}

v3_result Plugin::setProcessing(bool state)
{
    // Only an active processor switches processing on or off.
    if (!active)
        return V3_FALSE;
    processing = state;
    return V3_OK;
}

// The begin and end opcodes bracket the switch, as applyState does.
void Plugin::applyProgram(int32_t program)
{
    call(effect, effBeginSetProgram);
    call(effect, effSetProgram, 0, program);
    call(effect, effEndSetProgram);
}

void Plugin::apply(const Change& point)
{
    // Bypass is on from 0.5 up: 0.49 is off, 0.5 is on.
    if (point.id == kBypassId) {
        runner.setBypass(point.value >= 0.5f);
    } else if (point.id == kProgramId) {
        // With one program or none there is nothing to switch, so program changes are dropped;
        // programOfValue maps the normalized value to an index.
        if (effect->numPrograms > 1)
            applyProgram(programOfValue(point.value, effect->numPrograms));
    } else if (params.takes(point.id)) {
        effect->setParameter(effect, static_cast<int32_t>(point.id), point.value);
    }
}

// The host's transport as a VST 2 host answers it, for the piece of the
// block that starts offset frames in.
void Plugin::fillTime(const v3_process_context* context, int32_t offset)
{
    // No context means no time: audioMasterGetTime then answers 0.
    timeValid = context != nullptr;
    if (!context)
        return;
    VstTimeInfo t{};
    const uint32_t state = context->state;
    // A context rate of 0 or below falls back to the rate from setupProcessing.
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
        // Moves the quarter position to the piece's start: offset 24000 at 48000 Hz and 120 bpm
        // adds 0.5 s times 2 quarters a second, one quarter.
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

// A bus is used only when it has at least two channels and both first channel pointers are set; a
// mono or missing bus counts as absent.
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
    // A negative frame count is taken as 0.
    const int32_t frames = data->nframes > 0 ? data->nframes : 0;

    // Every point of every queue, in the order of its frame.
    changes.clear();
    if (data->input_params && *data->input_params) {
        v3_param_changes** queues = data->input_params;
        // Each queue holds one parameter's points; points the host fails to give are skipped, and
        // at most kMostChanges points are gathered in all.
        const int32_t queueCount = std::min(kMostQueues, tableOf<ChangesTable>(queues).changes.get_param_count(queues));
        for (int32_t q = 0; q < queueCount; ++q) {
            v3_param_value_queue** queue = tableOf<ChangesTable>(queues).changes.get_param_data(queues, q);
            if (!queue || !*queue)
                continue;
            const v3_param_id id = tableOf<QueueTable>(queue).queue.get_param_id(queue);
            const int32_t pointCount = tableOf<QueueTable>(queue).queue.get_point_count(queue);
            for (int32_t p = 0; p < pointCount && changes.size() < kMostChanges; ++p) {
                int32_t offset = 0;
                double value = 0.0;
                if (tableOf<QueueTable>(queue).queue.get_point(queue, p, &offset, &value) != V3_OK)
                    continue;
                changes.add(offset, id, value, frames);
            }
        }
    }
    changes.sort();

    const bool haveOutput = usableBus(data->outputs, data->num_output_buses);
    const bool haveInput = usableBus(data->inputs, data->num_input_buses);
    // Audio runs only when active, set up and given at least one frame.
    const bool runAudio = active && maxFrames > 0 && frames > 0;
    auto apply = [this](const Change& change) { this->apply(change); };
    // runner.run calls apply for the changes and the second lambda with a starting frame: its
    // first call resumes the effect, and every call fills time for that frame; the last lambda
    // clears timeValid.
    if (runAudio) {
        runner.run(
            changes, frames, haveInput ? data->inputs[0].channel_buffers_32 : nullptr,
            haveOutput ? data->outputs[0].channel_buffers_32 : nullptr, apply,
            [&](int32_t from) {
                if (resumePending) {
                    call(effect, effMainsChanged, 0, 1);
                    resumePending = false;
                }
                fillTime(data->ctx, from);
            },
            [this] { timeValid = false; });
    } else {
        // Without audio the changes still reach the effect and the bypass, so values sent while
        // inactive are not lost.
        for (int32_t i = 0; i < changes.size(); ++i)
            apply(changes.at(i));
    }
    if (haveOutput) {
        // No output channel is marked silent; when no audio ran, both channels are zeroed for the
        // block's frames.
        data->outputs[0].channel_silence_bitset = 0;
        if (!runAudio) {
            for (int c = 0; c < 2; ++c)
                std::memset(data->outputs[0].channel_buffers_32[c], 0, sizeof(float) * static_cast<size_t>(frames));
        }
    }
    return V3_OK;
}

// Steps count positions minus one: bypass has 2 positions, so 1; 8 programs give 7; 0 means
// continuous.
int32_t Plugin::stepsOf(v3_param_id id) const
{
    if (id == kBypassId)
        return 1;
    if (id == kProgramId)
        return effect->numPrograms > 1 ? effect->numPrograms - 1 : 0;
    return params.stepsOf(id);
}

v3_result Plugin::parameterInfo(int32_t index, v3_param_info* info)
{
    // Indices run through the declared rows, then bypass, then program when there is more than
    // one: with 3 rows and 4 programs, 0 to 2 are rows, 3 is bypass, 4 program, and 5 is refused.
    if (!info || index < 0 || index >= parameterCount() + 1 + (effect->numPrograms > 1 ? 1 : 0))
        return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->unit_id = kRootUnitId;
    if (index < parameterCount()) {
        const ParameterDeclaration& p = params[static_cast<size_t>(index)];
        info->param_id = static_cast<v3_param_id>(p.index);
        toUtf16(p.name, info->title);
        toUtf16(p.name, info->short_title);
        toUtf16(p.unit, info->units);
        info->step_count = stepsOf(info->param_id);
        info->default_normalised_value = p.defaultValue;
        // Hidden wins over read-only; only visible, writable rows are automatable, and stepped
        // rows are also marked as lists.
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
    // Asked through the scratch effect, so the sounding effect's program is never switched just to
    // name another.
    return scratch.programName(effect, index);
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
        toUtf16(programNameOf(programOfValue(value, effect->numPrograms)).c_str(), out);
        return V3_OK;
    }
    if (!params.find(id))
        return V3_INVALID_ARG;
    // The text comes from the scratch effect set to this value, so the sounding effect keeps its
    // own.
    toUtf16(scratch.display(static_cast<int32_t>(id), value).c_str(), out);
    return V3_OK;
}

v3_result Plugin::valueForString(v3_param_id id, const int16_t* text, double* value)
{
    if (!text || !value)
        return V3_INVALID_ARG;
    const std::string typed = trimmed(fromUtf16(text));
    // Bypass and program texts are found by trying each step's text, e.g. "On" matches at k = 1,
    // value 1.0; an ID that is neither and no row gets steps -1, so nothing is tried and V3_FALSE
    // is returned.
    if (id == kBypassId || id == kProgramId || !params.find(id)) {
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
    return scratch.valueOf(static_cast<int32_t>(id), stepsOf(id), typed, *value) ? V3_OK : V3_FALSE;
}

double Plugin::toPlain(v3_param_id id, double normalized)
{
    const int32_t steps = stepsOf(id);
    // Stepped values are clamped and rounded to the nearest step: with 7 steps, 0.5 gives
    // floor(3.5 + 0.5) = 4; continuous values pass unchanged.
    return steps > 0 ? std::floor(std::min(1.0, std::max(0.0, normalized)) * steps + 0.5) : normalized;
}

double Plugin::toNormalized(v3_param_id id, double plain)
{
    const int32_t steps = stepsOf(id);
    // The inverse: plain 4 over 7 steps gives about 0.571, clamped to 0 .. 1.
    return steps > 0 ? std::min(1.0, std::max(0.0, plain / steps)) : plain;
}

double Plugin::normalized(v3_param_id id)
{
    // Bypass reads the controller's shown bypass, not the runner's.
    if (id == kBypassId)
        return params.shownBypass();
    if (id == kProgramId) {
        const intptr_t program = call(effect, effGetProgram);
        // The effect's current program over the step count: program 3 of 8 gives 3/7.
        return effect->numPrograms > 1 ? static_cast<double>(program) / (effect->numPrograms - 1) : 0.0;
    }
    return params.shown(id);
}

// A program value is accepted but shows nothing, since normalized reads the effect's own program;
// IDs at or past numParams other than the adapter's two are refused.
v3_result Plugin::setNormalized(v3_param_id id, double value)
{
    if (!(value >= 0.0 && value <= 1.0))
        return V3_INVALID_ARG;
    // The controller only shows the value: the processor takes it from the
    // process call, at its frame.
    if (id == kBypassId)
        params.showBypass(value >= 0.5);
    else if (id == kProgramId)
        return effect->numPrograms > 1 ? V3_OK : V3_INVALID_ARG;
    else if (id < static_cast<v3_param_id>(effect->numParams))
        params.show(id, static_cast<float>(value));
    else
        return V3_INVALID_ARG;
    return V3_OK;
}

v3_result Plugin::setComponentHandler(v3_component_handler** newHandler)
{
    // The new handler is referenced before the old is released; setting the same one again changes
    // no count.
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
    // Only the "editor" view, only for an effect with an editor, one at a time: a second request
    // while a view is open gets nullptr.
    if (!name || std::strcmp(name, "editor") != 0 || !(effect->flags & effFlagsHasEditor) || view)
        return nullptr;
    ViewLink* made = makeView(effect, this);
    if (!made)
        return nullptr;
    view = made;
    return made->handle();
}

// One root unit with no parent; it names the program list only when the effect has programs.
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
    // The list must be the one programListInfo describes and the index one of the effect's
    // programs.
    if (!name || list != kProgramListId || index < 0 || index >= effect->numPrograms)
        return V3_INVALID_ARG;
    toUtf16(programNameOf(index).c_str(), name);
    return V3_OK;
}

// The tables. Every function finds its object through the face it is called on.
template <class Table>
v3_result V3_API queryOf(void* self, const v3_tuid iid, void** obj)
{
    // Instantiated per Table, so each table's functions cast self to the Face type of that table.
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
// The three FUnknown entries every table starts with.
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

// A function-local static, built on first use and kept until the library unloads; its entries
// follow the order of v3_component.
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
    // can_process_sample_size accepts only 32-bit samples, matching setupProcessing and process.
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
                // Counts by probing parameterInfo until it refuses, so the count includes bypass
                // and, with more than one program, the program parameter: 3 rows and 4 programs
                // give 5.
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
    // The setters and the program data entries refuse with V3_FALSE; only the root unit can be
    // selected, and audio bus 0 in either direction belongs to it.
    static const UnitInfoTable table = {
        unknownOf<U>(),
        {
            [](void*) -> int32_t { return 1; },
            [](void* self, int32_t index, v3_unit_info* info) { return ownerOf<U>(self)->unitInfo(index, info); },
            [](void* self) -> int32_t {
                v3_program_list_info info;
                // One program list exactly when programListInfo accepts index 0, i.e. when the
                // effect has programs.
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
    // The class as the factory describes it, worked out once by identity.
    v3_tuid classId;
    char name[64];
    char subCategories[128];
};

const Identity& identity()
{
    // Built on the first call: a temporary effect made with quietHost is asked its name and closed
    // again. Subcategories are Fx followed by the declared kinds after a |, e.g. kinds "Delay"
    // give "Fx|Delay".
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

// Fills the first factory version's class info; the second version's answer starts from it.
void fillInfo(v3_class_info& info)
{
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.class_id, identity().classId, sizeof(v3_tuid));
    info.cardinality = 0x7FFFFFFF;
    copyBytes(info.category, sizeof info.category, kCategory);
    copyBytes(info.name, sizeof info.name, identity().name);
}

// Laid out like a Face: a host reads the table through the object's first word.
struct Factory {
    const FactoryTable* table;
};

const FactoryTable& factoryTable();
// gFactory's initializer calls factoryTable, building its static table then, so the table exists
// before a host can ask for the factory.
Factory gFactory{&factoryTable()};

v3_result V3_API factoryQuery(void* self, const v3_tuid iid, void** obj)
{
    if (!obj)
        return V3_INVALID_ARG;
    // FactoryTable lays out the FUnknown and the first, second and third factory functions in a
    // row, so this one object answers every factory version.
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
                // The class ID must be this plug-in's; any other names a class this library does
                // not make.
                if (!obj)
                    return V3_INVALID_ARG;
                *obj = nullptr;
                if (!cid || !iid || !sameId(cid, identity().classId))
                    return V3_NO_INTERFACE;
                Plugin* plugin = Plugin::create();
                if (!plugin)
                    return V3_NOMEM;
                // Example: create leaves refs at 1, a successful query makes it 2 and the release
                // 1; after a failed query the release takes 1 to 0 and deletes the object.
                const v3_result answer = plugin->queryInterface(iid, obj);
                plugin->release();  // the interface holds it now, or nothing does
                return answer;
            },
        },
        {
            [](void*, int32_t index, v3_class_info_2* info) -> v3_result {
                // Copies class info 1 and adds subcategories, vendor, version and SDK version.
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
                // The third version carries name, vendor and versions as UTF-16, written through
                // toUtf16.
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
// Exported with C names so a host can find the entry points by name.
#define KESTRUNE_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTRUNE_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The factory's address is its interface pointer; it lives as long as the library, and ref and
// unref change nothing.
KESTRUNE_VST3_EXPORT void* V3_API GetPluginFactory() { return &kestrune::vst3::gFactory; }

#if defined(_WIN32)
// Module entry and exit have nothing to set up or tear down, since the factory is static.
KESTRUNE_VST3_EXPORT bool InitDll() { return true; }
KESTRUNE_VST3_EXPORT bool ExitDll() { return true; }
#else
KESTRUNE_VST3_EXPORT bool ModuleEntry(void*) { return true; }
KESTRUNE_VST3_EXPORT bool ModuleExit() { return true; }
#endif
