// The plug-in as a CLAP plug-in: one clap_plugin driving the effect class
// through its AEffect record with the same calls a VST 2 host makes.
// Parameters come from the plug-in's declaration: parameter ID = VST 2 index;
// a stepped parameter's plain value is its position, any other's is the
// normalized value. The adapter adds a bypass parameter of its own. State,
// bypass and the split at parameter changes are shared with the VST 3
// adapter (shell/session). Compiled into each library with KESTRUNE_CLAP_NAME
// and KESTRUNE_CLAP_VERSION.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "audioeffect.h"
#include "block_runner.h"
#include "declaration.h"
#include "effect_link.h"
#include "parameter_rows.h"
#include "scratch_texts.h"
#include "session_state.h"
#if defined(_WIN32)
#include "win32/idle_timer.h"
#endif

#ifndef KESTRUNE_CLAP_NAME
#error "KESTRUNE_CLAP_NAME names the plug-in"
#endif
#ifndef KESTRUNE_CLAP_VERSION
#error "KESTRUNE_CLAP_VERSION is the product's version"
#endif

namespace kestrune::clap {
namespace {

using namespace kestrune::session;

// The adapter's own bypass parameter. apply, value, the text conversions and parameterInfo all
// handle this id apart from the declared rows.
constexpr clap_id kBypassId = 0x10000;
// Transport events inside a block ride the change list under these ids.
constexpr clap_id kTransportId = 0x20000;
// At most this many transport events are kept per block; later ones are dropped.
constexpr uint32_t kMostTransports = 16;
// Events past this count in one input list are not read.
constexpr uint32_t kMostEvents = 4096;
// Period of the editor's idle timer, whether the host's timer or the Windows thread timer drives
// it.
constexpr uint32_t kIdleMilliseconds = 30;
constexpr int32_t kScaleIndex = 0x50726553;   // 'PreS'
constexpr intptr_t kScaleValue = 0x41654373;  // 'AeCs'
// Edits from the editor waiting for the next process or flush.
constexpr uint32_t kGestureSlots = 1024;

#if defined(_WIN32)
// The only window API the editor is offered. guiCreate, guiParent and the GUI table's support
// check all reject any other.
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

const PluginDeclaration& declared() { return pluginDeclaration(); }

// Set while this thread is inside process: no host calls from there.
thread_local bool onAudioPath = false;

// The descriptor's features: an effect, stereo, and the kinds the
// declaration names.
const char** features()
{
    // Room for the two fixed features, up to five kinds and the terminating null: the check n < 7
    // keeps index 7 free for that null.
    static const char* list[8] = {};
    // Filled on the first call only; a static local's initializer runs once, even when threads
    // call at the same time.
    static const bool made = [] {
        int n = 0;
        list[n++] = CLAP_PLUGIN_FEATURE_AUDIO_EFFECT;
        list[n++] = CLAP_PLUGIN_FEATURE_STEREO;
        // Wrapping the kinds in bars makes each lookup match a whole kind between separators. For
        // example, Filter|EQ becomes |Filter|EQ|, so a kind is never found inside a longer name.
        const std::string kinds = std::string("|") + declared().kinds + "|";
        const struct {
            const char* kind;
            const char* feature;
        } map[] = {{"|Filter|", CLAP_PLUGIN_FEATURE_FILTER},
                   {"|EQ|", CLAP_PLUGIN_FEATURE_EQUALIZER},
                   {"|Dynamics|", CLAP_PLUGIN_FEATURE_LIMITER},
                   {"|Reverb|", CLAP_PLUGIN_FEATURE_REVERB}};
        for (const auto& m : map)
            if (kinds.find(m.kind) != std::string::npos && n < 7)
                list[n++] = m.feature;
        list[n] = nullptr;
        return true;
    }();
    (void)made;
    return list;
}

const clap_plugin_descriptor_t& descriptor()
{
    // Static, so the descriptor's pointer into this text stays valid for as long as the library is
    // loaded.
    static const std::string description = std::string("kestrune ") + declared().name + " (" + declared().kinds + ")";
    static const clap_plugin_descriptor_t d = {
        CLAP_VERSION_INIT,
        "com.kestrune." KESTRUNE_CLAP_NAME,
        KESTRUNE_CLAP_NAME,
        "kestrune",
        "",
        "",
        "",
        KESTRUNE_CLAP_VERSION,
        description.c_str(),
        features(),
    };
    return d;
}

// The host's stream, read or written whole or not at all.
class InStream final : public ByteSource {
public:
    explicit InStream(const clap_istream_t* s) : stream(s) {}
    // Loops because a stream may return fewer bytes than asked for. A zero, negative or oversized
    // count fails the whole read.
    bool read(void* out, uint32_t bytes) override
    {
        if (!stream || !stream->read)
            return false;
        auto* p = static_cast<uint8_t*>(out);
        uint32_t got = 0;
        while (got < bytes) {
            const int64_t now = stream->read(stream, p + got, bytes - got);
            if (now <= 0 || now > static_cast<int64_t>(bytes - got))
                return false;
            got += static_cast<uint32_t>(now);
        }
        return true;
    }

private:
    const clap_istream_t* stream;
};

class OutStream final : public ByteSink {
public:
    explicit OutStream(const clap_ostream_t* s) : stream(s) {}
    // Same rule as reading: partial writes are continued, and a zero, negative or oversized count
    // fails the whole write.
    bool write(const void* data, uint32_t bytes) override
    {
        if (!stream || !stream->write)
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        uint32_t done = 0;
        while (done < bytes) {
            const int64_t now = stream->write(stream, p + done, bytes - done);
            if (now <= 0 || now > static_cast<int64_t>(bytes - done))
                return false;
            done += static_cast<uint32_t>(now);
        }
        return true;
    }

private:
    const clap_ostream_t* stream;
};

// An edit of the editor for the host: begin, a value, or end.
struct Gesture {
    // One of the CLAP event types for a value, a gesture begin or a gesture end.
    uint16_t type;
    clap_id id;
    // The plain value in the host's units for a value event; 0 for the others.
    double value;
};

// One object per host instance. The clap_plugin callbacks recover it from plugin_data. It drives
// the effect through its record, keeps a scratch effect for value texts, and runs each block
// through a runner that cuts the block at parameter changes.
class Plugin {
public:
    explicit Plugin(const clap_host_t* h) : host(h)
    {
        plugin.desc = &descriptor();
        plugin.plugin_data = this;
        plugin.init = [](const clap_plugin_t* p) { return of(p)->init(); };
        // destroy deletes the object; its destructor deactivates the plug-in and closes the GUI
        // and the effect.
        plugin.destroy = [](const clap_plugin_t* p) { delete of(p); };
        plugin.activate = [](const clap_plugin_t* p, double rate, uint32_t least, uint32_t most) {
            return of(p)->activate(rate, least, most);
        };
        plugin.deactivate = [](const clap_plugin_t* p) { of(p)->deactivate(); };
        plugin.start_processing = [](const clap_plugin_t* p) { return of(p)->startProcessing(); };
        plugin.stop_processing = [](const clap_plugin_t* p) { of(p)->processing = false; };
        plugin.reset = [](const clap_plugin_t* p) { of(p)->reset(); };
        plugin.process = [](const clap_plugin_t* p, const clap_process_t* data) { return of(p)->process(data); };
        plugin.get_extension = [](const clap_plugin_t* p, const char* id) { return of(p)->extension(id); };
        plugin.on_main_thread = [](const clap_plugin_t*) {};
    }
    ~Plugin();

    static Plugin* of(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }

    clap_plugin_t plugin{};

    // Parameters
    uint32_t parameterCount() const { return static_cast<uint32_t>(params.size()) + 1; }
    bool parameterInfo(uint32_t index, clap_param_info_t* info) const;
    bool value(clap_id id, double* out) const;
    bool valueToText(clap_id id, double value, char* out, uint32_t size);
    bool textToValue(clap_id id, const char* text, double* out);
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    // State
    bool save(const clap_ostream_t* stream);
    bool load(const clap_istream_t* stream);
    // Latency
    uint32_t latency() const { return effect && effect->initialDelay > 0 ? static_cast<uint32_t>(effect->initialDelay) : 0; }
    // GUI
    bool hasEditor() const { return effect && (effect->flags & effFlagsHasEditor); }
    bool guiCreate(const char* api, bool floating);
    void guiDestroy();
    bool guiScale(double scale);
    bool guiSize(uint32_t* width, uint32_t* height);
    bool guiParent(const clap_window_t* window);
    // Only the timer this instance registered drives the editor's idle, and only while the editor
    // is open.
    void onTimer(clap_id id)
    {
        if (id == timerId && editorOpen)
            call(effect, effEditIdle);
    }

private:
    bool init();
    bool activate(double rate, uint32_t least, uint32_t most);
    void deactivate();
    bool startProcessing()
    {
        if (!active)
            return false;
        processing = true;
        return true;
    }
    void reset();
    clap_process_status process(const clap_process_t* data);
    const void* extension(const char* id) const;

    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    // The bypass is a two-position switch (one step); a declared row's step count comes from the
    // rows.
    int32_t stepsOf(clap_id id) const { return id == kBypassId ? 1 : params.stepsOf(id); }
    // Not rounded either way: a value between two positions (a host's VST 2
    // session) reaches the effect as it is.
    double toNormalized(clap_id id, double plain) const
    {
        // For a parameter with 4 steps, plain 3 becomes 0.75 and back again. A step count of 0 or
        // less means the plain value already is the normalized one.
        const int32_t steps = stepsOf(id);
        return steps > 0 ? plain / steps : plain;
    }
    double toPlain(clap_id id, double normalized) const
    {
        const int32_t steps = stepsOf(id);
        return steps > 0 ? normalized * steps : normalized;
    }
    double defaultOf(const ParameterDeclaration& p);
    // Parameter changes of a host's event list, by frame.
    void takeEvents(const clap_input_events_t* in, uint32_t frames);
    void apply(const Change& change);
    void sendGestures(const clap_output_events_t* out);
    void fillTime(const clap_event_transport_t* transport, int32_t offset);
    void queueGesture(uint16_t type, clap_id id, double value);

    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;
    const clap_host_state_t* hostState = nullptr;

    AEffect* effect = nullptr;
    ScratchEffect* scratch = nullptr;
    ParameterRows params;
    // Filled in init in row order, so parameterInfo can index it by row.
    std::vector<double> defaults;  // plain, of each row
    bool wantsTime = false;

    bool initialized = false;
    bool active = false;
    // Set by activate and reset; cleared once the first block has resumed the effect, or by
    // deactivate.
    bool resumePending = false;
    bool processing = false;
    double sampleRate = 44100.0;
    ChangeList changes;
    BlockRunner runner;
    VstTimeInfo timeInfo{};
    // Whether timeInfo holds the transport for the piece of the block now running. hostCallback
    // answers audioMasterGetTime only while this is set.
    bool timeValid = false;
    // The block's transport events, and the one in force with its frame.
    clap_event_transport_t transports[kMostTransports] = {};
    uint32_t transportCount = 0;
    const clap_event_transport_t* transport = nullptr;
    // The frame at which the transport in force took effect; fillTime subtracts it from each
    // piece's start.
    int32_t transportAt = 0;

    // Main thread writes, the audio thread (or flush) reads.
    Gesture gestures[kGestureSlots] = {};
    // A single-writer, single-reader ring. head counts slots written and tail counts slots read.
    // Both are unsigned, so head - tail is the fill level even after the counters wrap.
    std::atomic<uint32_t> gestureHead{0};
    std::atomic<uint32_t> gestureTail{0};

    bool editorMade = false;
    bool editorOpen = false;
    clap_id timerId = CLAP_INVALID_ID;
#if defined(_WIN32)
    IdleTimer idleTimer;
#endif

    // While active only the audio thread sets the effect's values (its
    // events): a state loaded then waits here for its next process or flush.
    StateHandOver incoming;
    // The program and its name as the main thread last set them, for a
    // state saved while the audio thread may be setting values.
    int32_t programNow = 0;
    char programNameNow[kProgramNameBytes] = {};
};

Plugin::~Plugin()
{
    // Deactivating first applies any waiting state and suspends the effect before the editor and
    // the effect close.
    if (active)
        deactivate();
    guiDestroy();
    if (effect)
        call(effect, effClose);
    delete scratch;
}

bool Plugin::init()
{
    // A second init is refused.
    if (initialized)
        return false;
    try {
        // Creation may throw. Any failure here makes init return false, and initialized stays
        // false.
        effect = createEffect(&Plugin::hostCallback, this);
        scratch = new ScratchEffect;
    } catch (...) {
        return false;
    }
    if (!effect || !scratch->made())
        return false;
    try {
        params.build(declared(), effect);
        changes.reserve();
        for (size_t i = 0; i < params.size(); ++i)
            defaults.push_back(defaultOf(params[i]));
    } catch (...) {
        return false;
    }
    params.showEffect(effect, runner.bypass());
    // A negative program answer is taken as 0.
    programNow = static_cast<int32_t>(std::max<intptr_t>(call(effect, effGetProgram), 0));
    copyBytes(programNameNow, sizeof programNameNow, effectText(effect, effGetProgramName).c_str());
    char wants[] = "receiveVstTimeInfo";
    // Only an answer of exactly 1 makes process fill the time info; otherwise the effect is given
    // no transport.
    wantsTime = call(effect, effCanDo, 0, 0, wants) == 1;
    // The host's extensions are fetched once. Each one may be null, and every use checks before
    // calling.
    if (host && host->get_extension) {
        hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
        hostGui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
        hostTimer = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
        hostState = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
    }
    initialized = true;
    return true;
}

bool Plugin::activate(double rate, uint32_t, uint32_t most)
{
    // Rejects a second activation, a maximum block of 0 or more than 2^20 frames, and a rate that
    // is not positive (NaN included), not finite, or above 10 MHz.
    if (!initialized || active || most == 0 || most > (1u << 20) || !(rate > 0.0) || !std::isfinite(rate) ||
        rate > 1.0e7)
        return false;
    if (!runner.prepare(effect, rate, static_cast<int32_t>(most)))
        return false;
    sampleRate = rate;
    // The effect learns the rate (as a float) and the largest block just as a VST 2 host would
    // tell it.
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    call(effect, effSetBlockSize, 0, static_cast<intptr_t>(most));
    // The scratch effect gets the same rate, so its value texts match those of the running effect.
    scratch->setSampleRate(rate);
    runner.reset();
    // The effect resumes at the first block, after the changes at its first
    // frame: a VST 2 host too sets values before it resumes.
    resumePending = true;
    active = true;
    return true;
}

void Plugin::deactivate()
{
    if (!active)
        return;
    // The audio thread has stopped: a state it did not take is set here.
    if (incoming.take(effect, params.reportOnlyFlags()))
        params.showEffect(effect, runner.bypass());
    // A resume still pending means the effect was never resumed, so it is not suspended either.
    if (!resumePending)
        call(effect, effMainsChanged, 0, 0);
    resumePending = false;
    processing = false;
    active = false;
}

void Plugin::reset()
{
    // A reset while inactive does nothing.
    if (!active)
        return;
    // As a VST 2 host resets: suspend, then resume at the next block.
    if (!resumePending)
        call(effect, effMainsChanged, 0, 0);
    // The runner is reset as well, and the effect resumes at the next block.
    runner.reset();
    resumePending = true;
}

intptr_t Plugin::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    // The version is answered without looking up the instance, so it works even when the record
    // has no user pointer.
    if (opcode == audioMasterVersion)
        return kHostVersion;
    // The record's user field holds the Plugin that created it.
    Plugin* self = effect ? static_cast<Plugin*>(effect->user) : nullptr;
    if (!self)
        return 0;
    switch (opcode) {
    case audioMasterGetTime:
        // The address of this instance's time info, which is valid only while a piece of a block
        // runs with a transport.
        return self->timeValid ? reinterpret_cast<intptr_t>(&self->timeInfo) : 0;
    case audioMasterGetSampleRate:
        // The callback returns an integer, so the rate is truncated: 44100.5 is answered as 44100.
        return static_cast<intptr_t>(self->sampleRate);
    case audioMasterGetBlockSize:
        return self->runner.maxFrames();
    case audioMasterAutomate:
        // An edit in the editor: shown, and told to the host at its next
        // process or flush.
        if (index >= 0 && index < effect->numParams) {
            // The new value is shown at once, so the host reads it back, and it is passed on at
            // the next process or flush.
            self->params.show(static_cast<uint32_t>(index), opt);
            self->queueGesture(CLAP_EVENT_PARAM_VALUE, static_cast<clap_id>(index), opt);
        }
        return 0;
    case audioMasterBeginEdit:
        if (index >= 0 && index < effect->numParams)
            self->queueGesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, static_cast<clap_id>(index), 0.0);
        return 0;
    case audioMasterEndEdit:
        if (index >= 0 && index < effect->numParams)
            self->queueGesture(CLAP_EVENT_PARAM_GESTURE_END, static_cast<clap_id>(index), 0.0);
        return 0;
    case audioMasterSizeWindow:
        // index and value carry the width and height. Both must be positive, and the host must
        // offer request_resize.
        return self->hostGui && self->hostGui->request_resize && index > 0 && value > 0 &&
                       self->hostGui->request_resize(self->host, static_cast<uint32_t>(index),
                                                     static_cast<uint32_t>(value))
                   ? 1
                   : 0;
    default:
        return 0;
    }
}

void Plugin::queueGesture(uint16_t type, clap_id id, double value)
{
    // Only the editor's (main) thread: never from inside process.
    if (onAudioPath)
        return;
    // A relaxed load of head is enough, because only this thread writes it.
    const uint32_t head = gestureHead.load(std::memory_order_relaxed);
    const uint32_t tail = gestureTail.load(std::memory_order_acquire);
    // A full ring drops the new gesture rather than overwrite unread ones. With 1024 slots, head
    // 1030 and tail 6 counts as full.
    if (head - tail >= kGestureSlots)
        return;
    // Values are stored plain, in the host's units: a 4-step parameter at 0.5 is queued as 2.
    const double plain = type == CLAP_EVENT_PARAM_VALUE ? toPlain(id, value) : 0.0;
    gestures[head % kGestureSlots] = {type, id, plain};
    // The release store publishes the slot's contents before the reader can see the new head.
    gestureHead.store(head + 1, std::memory_order_release);
    // Asks the host for a flush, so the edit reaches it even when no audio is running.
    if (hostParams && hostParams->request_flush)
        hostParams->request_flush(host);
}

void Plugin::sendGestures(const clap_output_events_t* out)
{
    // The acquire load pairs with the writer's release, so every slot below head is complete.
    const uint32_t head = gestureHead.load(std::memory_order_acquire);
    uint32_t tail = gestureTail.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) {
        const Gesture& g = gestures[tail % kGestureSlots];
        // Without an output list the gestures are still consumed, so they are dropped rather than
        // kept for later.
        if (!out || !out->try_push)
            continue;
        if (g.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = g.id;
            // -1 in these fields means the value applies to every note, port, channel and key.
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = g.value;
            out->try_push(out, &e.header);
        } else {
            clap_event_param_gesture_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, g.type, 0};
            e.param_id = g.id;
            out->try_push(out, &e.header);
        }
    }
    // The release store hands the read slots back to the writer.
    gestureTail.store(tail, std::memory_order_release);
}

void Plugin::apply(const Change& change)
{
    // Transport ids are checked first. An id that falls among this block's stored transports makes
    // that transport current from the change's frame.
    if (change.id >= kTransportId && change.id < kTransportId + transportCount) {
        transport = &transports[change.id - kTransportId];
        transportAt = change.offset;
    } else if (change.id == kBypassId) {
        // A value of 0.5 or more means bypassed.
        runner.setBypass(change.value >= 0.5f);
        params.showBypass(change.value >= 0.5f);
    } else if (params.takes(change.id)) {
        // Any other id reaches the effect only if the rows accept it; the value is already
        // normalized.
        effect->setParameter(effect, static_cast<int32_t>(change.id), change.value);
    }
}

void Plugin::takeEvents(const clap_input_events_t* in, uint32_t frames)
{
    // The change list and the transport store are rebuilt for each block or flush.
    changes.clear();
    transportCount = 0;
    if (!in || !in->size || !in->get)
        return;
    const uint32_t count = std::min(in->size(in), kMostEvents);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // An event past the block's end is moved to the frame count. With flush's count of 0,
        // every event lands at frame 0.
        const int32_t time = h->time > frames ? static_cast<int32_t>(frames) : static_cast<int32_t>(h->time);
        // A transport event is copied because the host's list is only valid during this call. Once
        // sixteen are stored, later ones fail the type check below and are dropped.
        if (h->type == CLAP_EVENT_TRANSPORT && h->size >= sizeof(clap_event_transport_t) &&
            transportCount < kMostTransports) {
            std::memcpy(&transports[transportCount], h, sizeof(clap_event_transport_t));
            changes.add(time, kTransportId + transportCount++, 0.0, static_cast<int32_t>(frames));
            continue;
        }
        if (h->type != CLAP_EVENT_PARAM_VALUE || h->size < sizeof(clap_event_param_value_t))
            continue;
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
        // Events for ids that are neither the bypass nor a declared row are skipped.
        if (e->param_id != kBypassId && !params.find(e->param_id))
            continue;
        // Values are converted to normalized before the list is sorted, so apply receives the
        // effect's range.
        changes.add(time, e->param_id, toNormalized(e->param_id, e->value), static_cast<int32_t>(frames));
    }
    // Sorted by frame, so changes are applied in time order.
    changes.sort();
}

void Plugin::flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (!initialized)
        return;
    // A state waiting from load is applied before the flush's own events, so those events win.
    const bool loaded = incoming.take(effect, params.reportOnlyFlags());
    // A flush has no audio, so all of its events are applied at once, in sorted order.
    takeEvents(in, 0);
    for (int32_t i = 0; i < changes.size(); ++i)
        apply(changes.at(i));
    // The rows are refreshed from the effect only when something may have changed.
    if (loaded || changes.size() > 0)
        params.showEffect(effect, runner.bypass());
    sendGestures(out);
}

// The host's transport as a VST 2 host answers it, for the piece of the
// block that starts offset frames in.
void Plugin::fillTime(const clap_event_transport_t* t, int32_t offset)
{
    // Without a transport the effect is answered with no time at all.
    timeValid = t != nullptr;
    if (!t)
        return;
    VstTimeInfo v{};
    const double rate = sampleRate;
    v.sampleRate = rate;
    int32_t flags = 0;
    if (t->flags & CLAP_TRANSPORT_IS_PLAYING)
        flags |= kVstTransportPlaying;
    if (t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE)
        flags |= kVstTransportCycleActive;
    if (t->flags & CLAP_TRANSPORT_IS_RECORDING)
        flags |= kVstTransportRecording;
    // A VST 2 host counts whole samples.
    const bool haveSamples = (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0;
    // CLAP seconds are fixed-point: dividing by CLAP_SECTIME_FACTOR gives seconds, and multiplying
    // by the rate gives a sample, rounded to a whole one. Without a seconds timeline the position
    // starts at 0.
    const double samplePos =
        haveSamples ? std::nearbyint(static_cast<double>(t->song_pos_seconds) / CLAP_SECTIME_FACTOR * rate) : 0.0;
    // The piece's offset is added, so a piece starting 128 frames after the transport took effect
    // reports 128 samples later.
    v.samplePos = samplePos + offset;
    if (t->flags & CLAP_TRANSPORT_HAS_TEMPO) {
        flags |= kVstTempoValid;
        v.tempo = t->tempo;
    }
    if (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
        flags |= kVstPpqPosValid | kVstBarsValid;
        v.ppqPos = static_cast<double>(t->song_pos_beats) / CLAP_BEATTIME_FACTOR;
        // The beats are rounded to 1/2^31; where the samples at the tempo
        // round to the same beats, they are the position to full precision.
        if (haveSamples && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) && rate > 0.0) {
            // Beats worked out from the rounded sample position: at 120 BPM and 48000 Hz, sample
            // 96000 is 2 s, which is 4 beats. This value replaces the host's beats only when it
            // rounds to the same fixed-point beats.
            const double exact = samplePos / rate * t->tempo / 60.0;
            if (std::isfinite(exact) && std::fabs(exact) < 1.0e9 &&
                std::llround(exact * static_cast<double>(CLAP_BEATTIME_FACTOR)) == t->song_pos_beats)
                v.ppqPos = exact;
        }
        // Later pieces move the beats forward by the offset's time at the tempo: 24000 frames at
        // 48000 Hz and 120 BPM add 1 beat.
        if (offset > 0 && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) && rate > 0.0)
            v.ppqPos += offset / rate * t->tempo / 60.0;
        v.barStartPos = static_cast<double>(t->bar_start) / CLAP_BEATTIME_FACTOR;
        if (t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) {
            flags |= kVstCyclePosValid;
            v.cycleStartPos = static_cast<double>(t->loop_start_beats) / CLAP_BEATTIME_FACTOR;
            v.cycleEndPos = static_cast<double>(t->loop_end_beats) / CLAP_BEATTIME_FACTOR;
        }
    }
    if (t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
        flags |= kVstTimeSigValid;
        v.timeSigNumerator = t->tsig_num;
        v.timeSigDenominator = t->tsig_denom;
    }
    v.flags = flags;
    // Stored in one assignment, so the effect never reads a mix of old and new fields.
    timeInfo = v;
}

bool usableBuffer(const clap_audio_buffer_t* buffers, uint32_t count)
{
    // A buffer counts only if its first port has at least two channels and both 32-bit channel
    // pointers are set.
    return buffers && count >= 1 && buffers[0].channel_count >= 2 && buffers[0].data32 && buffers[0].data32[0] &&
           buffers[0].data32[1];
}

clap_process_status Plugin::process(const clap_process_t* data)
{
    if (!data || !active)
        return CLAP_PROCESS_ERROR;
    // Marks this thread, so queueGesture queues nothing when the effect's callbacks reach it
    // during the block.
    onAudioPath = true;
    // A state loaded since the last block, before the block's own changes.
    const bool loaded = incoming.take(effect, params.reportOnlyFlags());
    // Frames are capped at 2^30 so the count fits the signed 32-bit value the runner and the
    // effect take.
    const uint32_t frameCount = std::min<uint32_t>(data->frames_count, 1u << 30);
    const int32_t frames = static_cast<int32_t>(frameCount);
    takeEvents(data->in_events, frameCount);
    const bool haveOutput = usableBuffer(data->audio_outputs, data->audio_outputs_count);
    const bool haveInput = usableBuffer(data->audio_inputs, data->audio_inputs_count);
    // The block's own transport is in force from frame 0 until a transport event replaces it.
    transport = data->transport;
    transportAt = 0;
    auto apply = [this](const Change& change) { this->apply(change); };
    if (frames > 0) {
        // The runner cuts the block at each change's frame. Before each piece, the first callback
        // resumes a pending effect and fills the time for that piece; the last callback marks the
        // time invalid.
        runner.run(
            changes, frames, haveInput ? data->audio_inputs[0].data32 : nullptr,
            haveOutput ? data->audio_outputs[0].data32 : nullptr, apply,
            [&](int32_t from) {
                if (resumePending) {
                    call(effect, effMainsChanged, 0, 1);
                    resumePending = false;
                }
                // The offset is measured from the frame where the current transport took effect.
                // When wantsTime is false the effect gets no time.
                fillTime(wantsTime ? transport : nullptr, from - transportAt);
            },
            [this] { timeValid = false; });
    } else {
        // A block of zero frames still applies its changes, so values sent with it reach the
        // effect.
        for (int32_t i = 0; i < changes.size(); ++i)
            apply(changes.at(i));
    }
    // What the effect made of the changes (a placeholder keeps 0, a linked
    // value follows its partner), for the host's reads.
    if (loaded || changes.size() > 0)
        params.showEffect(effect, runner.bypass());
    if (haveOutput)
        data->audio_outputs[0].constant_mask = 0;
    sendGestures(data->out_events);
    // Cleared before returning, so main-thread calls on this thread queue gestures again.
    onAudioPath = false;
    return CLAP_PROCESS_CONTINUE;
}

bool Plugin::parameterInfo(uint32_t index, clap_param_info_t* info) const
{
    if (!info || index >= parameterCount())
        return false;
    std::memset(info, 0, sizeof *info);
    if (index < params.size()) {
        const ParameterDeclaration& p = params[index];
        info->id = static_cast<clap_id>(p.index);
        copyBytes(info->name, sizeof info->name, p.name);
        const int32_t steps = stepsOf(info->id);
        // Stepped rows report positions 0 to steps and the others 0 to 1. A hidden row gets only
        // the hidden flag; a read-only row is not automatable.
        info->flags = steps > 0 ? CLAP_PARAM_IS_STEPPED : 0;
        if (p.hidden)
            info->flags |= CLAP_PARAM_IS_HIDDEN;
        else if (p.readOnly)
            info->flags |= CLAP_PARAM_IS_READONLY;
        else
            info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
        info->min_value = 0.0;
        info->max_value = steps > 0 ? steps : 1.0;
        info->default_value = defaults[index];
    } else {
        info->id = kBypassId;
        copyBytes(info->name, sizeof info->name, "Bypass");
        info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE;
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
    }
    return true;
}

// A stepped parameter's default as the position whose text the declared
// default shows (it may lie between two positions).
double Plugin::defaultOf(const ParameterDeclaration& p)
{
    const clap_id id = static_cast<clap_id>(p.index);
    const int32_t steps = stepsOf(id);
    if (steps <= 0)
        return p.defaultValue;
    // The declared default's text is compared with each position's text, and the first position
    // showing the same text becomes the default.
    const std::string wanted = scratch->display(p.index, p.defaultValue);
    for (int32_t k = 0; k <= steps; ++k)
        if (scratch->display(p.index, static_cast<double>(k) / steps) == wanted)
            return k;
    // When no text matches, the nearest position is used: a default of 0.4 with 2 steps gives
    // floor(0.8 + 0.5) = 1.
    return std::floor(p.defaultValue * steps + 0.5);
}

bool Plugin::value(clap_id id, double* out) const
{
    if (!out)
        return false;
    // The bypass as last shown, for the host's reads.
    if (id == kBypassId) {
        *out = params.shownBypass();
        return true;
    }
    if (!params.find(id))
        return false;
    *out = toPlain(id, params.shown(id));
    return true;
}

bool Plugin::valueToText(clap_id id, double plain, char* out, uint32_t size)
{
    if (!out || size == 0 || !std::isfinite(plain))
        return false;
    const double v = toNormalized(id, plain);
    // A plain value outside the range once normalized has no text.
    if (!(v >= 0.0 && v <= 1.0))
        return false;
    if (id == kBypassId) {
        copyBytes(out, size, v >= 0.5 ? "On" : "Off");
        return true;
    }
    if (!params.find(id))
        return false;
    // The scratch effect makes the text, so the running effect's values are not disturbed.
    copyBytes(out, size, scratch->display(static_cast<int32_t>(id), v).c_str());
    return true;
}

bool Plugin::textToValue(clap_id id, const char* text, double* out)
{
    if (!text || !out)
        return false;
    // Surrounding spaces are ignored.
    const std::string typed = trimmed(text);
    if (id == kBypassId) {
        // Only the exact words On and Off are accepted, matching what valueToText writes.
        if (typed == "On" || typed == "Off") {
            *out = typed == "On" ? 1.0 : 0.0;
            return true;
        }
        return false;
    }
    double v = 0.0;
    // The scratch effect parses the text against the row's step count; an unknown id or text that
    // does not parse fails.
    if (!params.find(id) || !scratch->valueOf(static_cast<int32_t>(id), stepsOf(id), typed, v))
        return false;
    *out = toPlain(id, v);
    return true;
}

bool Plugin::save(const clap_ostream_t* stream)
{
    OutStream out(stream);
    // While inactive, the effect's own values are current and are written directly.
    if (!active)
        return writeState(out, effect, runner.bypass());
    // The audio thread may be setting the effect's values: the state is
    // what the host was last shown of them.
    SavedState state;
    try {
        state.values.resize(static_cast<size_t>(std::max(effect->numParams, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The shown values are taken in index order, one for each of the effect's parameters.
    for (size_t i = 0; i < state.values.size(); ++i)
        state.values[i] = params.shown(static_cast<uint32_t>(i));
    state.bypass = runner.bypass();
    state.program = programNow;
    std::memcpy(state.programName, programNameNow, sizeof state.programName);
    return writeState(out, state);
}

bool Plugin::load(const clap_istream_t* stream)
{
    InStream in(stream);
    SavedState state;
    // The stream is read and checked against the effect before anything changes.
    if (!readState(in, effect, state))
        return false;
    // The saved program and name become those that a later save writes.
    programNow = state.program;
    std::memcpy(programNameNow, state.programName, sizeof programNameNow);
    // The bypass goes to the runner in both cases.
    runner.setBypass(state.bypass);
    if (!active) {
        // No audio thread runs while inactive, so the state is applied at once and the bypass
        // settles immediately.
        applyState(effect, state, params.reportOnlyFlags());
        runner.settleBypass();
        params.showEffect(effect, runner.bypass());
    } else {
        // If the hand-over cannot take the state, the load fails.
        if (!incoming.give(state))
            return false;
        // The host reads the new values at once.
        params.showState(state.values, state.bypass);
        if (hostParams && hostParams->request_flush)
            hostParams->request_flush(host);
    }
    // The host is asked to read the values again, both when active and when inactive.
    if (hostParams && hostParams->rescan)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

bool Plugin::guiCreate(const char* api, bool floating)
{
    // Only an embedded window of the platform's API, and only once per instance. Creation also
    // requires the editor to report a rectangle.
    if (!hasEditor() || editorMade || floating || !api || std::strcmp(api, kWindowApi) != 0)
        return false;
    ERect* r = nullptr;
    if (call(effect, effEditGetRect, 0, 0, &r) == 0 || !r)
        return false;
    editorMade = true;
    return true;
}

void Plugin::guiDestroy()
{
#if defined(_WIN32)
    idleTimer.stop();
#endif
    // The timer is unregistered before the editor closes, so no idle call reaches a closed editor.
    if (timerId != CLAP_INVALID_ID && hostTimer && hostTimer->unregister_timer)
        hostTimer->unregister_timer(host, timerId);
    timerId = CLAP_INVALID_ID;
    if (editorOpen)
        call(effect, effEditClose);
    editorOpen = false;
    editorMade = false;
}

bool Plugin::guiScale(double scale)
{
    if (!editorMade || !(scale > 0.0) || !std::isfinite(scale))
        return false;
    // The scale travels as the float opt of the vendor-specific call; a nonzero answer means the
    // editor took it.
    return call(effect, effVendorSpecific, kScaleIndex, kScaleValue, nullptr, static_cast<float>(scale)) != 0;
}

bool Plugin::guiSize(uint32_t* width, uint32_t* height)
{
    if (!editorMade || !width || !height)
        return false;
    ERect* r = nullptr;
    if (call(effect, effEditGetRect, 0, 0, &r) == 0 || !r)
        return false;
    *width = static_cast<uint32_t>(std::max(0, r->right - r->left));
    *height = static_cast<uint32_t>(std::max(0, r->bottom - r->top));
    return true;
}

bool Plugin::guiParent(const clap_window_t* window)
{
    if (!editorMade || editorOpen || !window || !window->api || std::strcmp(window->api, kWindowApi) != 0)
        return false;
#if defined(_WIN32)
    void* parent = window->win32;
#else
    // X11 windows are integer ids, passed as a pointer because effEditOpen takes one.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
#endif
    // A null parent or an editor that fails to open leaves the GUI closed.
    if (!parent || call(effect, effEditOpen, 0, 0, parent) == 0)
        return false;
    editorOpen = true;
    // The host's run loop drives the editor's idle: no thread of its own.
    if (hostTimer && hostTimer->register_timer && !hostTimer->register_timer(host, kIdleMilliseconds, &timerId))
        timerId = CLAP_INVALID_ID;
#if defined(_WIN32)
    // A Windows host without timer support: the message loop's thread timer.
    if (timerId == CLAP_INVALID_ID)
        idleTimer.start(effect, kIdleMilliseconds);
#endif
    return true;
}

// The entries follow the field order of clap_plugin_params, each forwarding to the instance.
const clap_plugin_params_t kParams = {
    [](const clap_plugin_t* p) { return Plugin::of(p)->parameterCount(); },
    [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
        return Plugin::of(p)->parameterInfo(index, info);
    },
    [](const clap_plugin_t* p, clap_id id, double* value) { return Plugin::of(p)->value(id, value); },
    [](const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t size) {
        return Plugin::of(p)->valueToText(id, value, out, size);
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
        return Plugin::of(p)->textToValue(id, text, value);
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        Plugin::of(p)->flush(in, out);
    },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* s) { return Plugin::of(p)->save(s); },
    [](const clap_plugin_t* p, const clap_istream_t* s) { return Plugin::of(p)->load(s); },
};

const clap_plugin_latency_t kLatency = {[](const clap_plugin_t* p) { return Plugin::of(p)->latency(); }};

// One stereo main port in each direction, with no in-place pairing.
const clap_plugin_audio_ports_t kPorts = {
    [](const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [](const clap_plugin_t*, uint32_t index, bool input, clap_audio_port_info_t* info) {
        if (!info || index != 0)
            return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        copyBytes(info->name, sizeof info->name, input ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

// The GUI table; entries forward to the instance where the editor is involved.
const clap_plugin_gui_t kGui = {
    [](const clap_plugin_t*, const char* api, bool floating) {
        return !floating && api && std::strcmp(api, kWindowApi) == 0;
    },
    [](const clap_plugin_t*, const char** api, bool* floating) {
        if (!api || !floating)
            return false;
        *api = kWindowApi;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) { return Plugin::of(p)->guiCreate(api, floating); },
    [](const clap_plugin_t* p) { Plugin::of(p)->guiDestroy(); },
    [](const clap_plugin_t* p, double scale) { return Plugin::of(p)->guiScale(scale); },
    [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return Plugin::of(p)->guiSize(w, h); },
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    // The editor has one size: any other is answered with it.
    [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return Plugin::of(p)->guiSize(w, h); },
    [](const clap_plugin_t* p, uint32_t w, uint32_t h) {
        uint32_t ownW = 0, ownH = 0;
        return Plugin::of(p)->guiSize(&ownW, &ownH) && ownW == w && ownH == h;
    },
    [](const clap_plugin_t* p, const clap_window_t* window) { return Plugin::of(p)->guiParent(window); },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) { return true; },
};

const clap_plugin_timer_support_t kTimer = {
    [](const clap_plugin_t* p, clap_id id) { Plugin::of(p)->onTimer(id); }};

const void* Plugin::extension(const char* id) const
{
    // Nothing before init.
    if (!initialized || !id)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &kLatency;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kPorts;
    // The GUI and timer extensions are offered only when the effect has an editor.
    if (hasEditor() && std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &kGui;
    if (hasEditor() && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &kTimer;
    return nullptr;
}

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
        return index == 0 ? &descriptor() : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t* {
        // Only this library's single id is created, and only for a host whose CLAP version is
        // compatible.
        if (!host || !id || std::strcmp(id, descriptor().id) != 0 || !clap_version_is_compatible(host->clap_version))
            return nullptr;
        // With nothrow, a failed allocation returns null to the host instead of throwing across
        // the C boundary.
        Plugin* made = new (std::nothrow) Plugin(host);
        return made ? &made->plugin : nullptr;
    },
};

// Counts init calls against deinit calls; the factory is handed out only while the count is
// positive.
std::atomic<int> entered{0};

}  // namespace
}  // namespace kestrune::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [](const char*) {
        ++kestrune::clap::entered;
        return true;
    },
    [] {
        // Never goes below zero, even if deinit is called more often than init.
        if (kestrune::clap::entered > 0)
            --kestrune::clap::entered;
    },
    [](const char* id) -> const void* {
        if (kestrune::clap::entered <= 0 || !id || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0)
            return nullptr;
        return &kestrune::clap::kFactory;
    },
};
