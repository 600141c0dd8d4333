/*
 * Hosts a CLAP audio effect behind WrappedEffect's VST 2 style interface. openClapEffect takes the
 * first plug-in in the entry's factory that declares the audio-effect feature, requires a stereo
 * main input and output, and publishes its non-bypass parameters by index. Parameter changes are
 * queued as CLAP events while the effect is active and go into the next process call; otherwise
 * they go through a params flush. Edits the plug-in sends as output events reach the VST 2 host as
 * automate, begin-edit and end-edit calls. Timers the editor registers run from the editor's idle,
 * and state moves through byte vectors.
 */
#include "clap_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "wrapped_effect.h"

namespace kestrune {

namespace {

#if defined(_WIN32)
// The window system the editor embeds in, Win32 on Windows and X11 elsewhere; it is checked
// against the plug-in's GUI and passed to create and set_parent.
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif
// effVendorSpecific's index and value for a display scale ('PreS', 'AeCs').
constexpr int32_t kScaleIndex = 0x50726553;
// Only when index and value both match, with opcode effVendorSpecific, does dispatchMore pass opt
// on as the editor's scale.
constexpr intptr_t kScaleValue = 0x41654373;

// Kept in the order the plug-in listed them, bypass left out, so a published VST 2 index is a
// position in this vector; max is the parameter's max_value.
struct Parameter {
    clap_id id;
    double max;  // plain value of normalized 1
    std::string name;
};

// The events of one process call, in frame order.
struct EventList {
    std::vector<clap_event_param_value_t> events;

    // Inserts after every event with the same or an earlier time, so the list stays sorted by
    // offset and equal offsets keep their arrival order.
    void add(clap_id id, double value, uint32_t offset)
    {
        clap_event_param_value_t e{};
        // The -1 fields address the parameter as a whole, not one note, port, channel or key.
        e.header = {sizeof e, offset, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        auto at = std::find_if(events.begin(), events.end(),
                               [&](const clap_event_param_value_t& x) { return x.header.time > offset; });
        events.insert(at, e);
    }
    // The returned list reaches this EventList through ctx, so it must not outlive it; size and
    // get read the vector at the moment they are called.
    clap_input_events_t input()
    {
        clap_input_events_t in{};
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
        };
        // An index past the end yields null instead of reading outside the vector.
        in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto& v = static_cast<EventList*>(l->ctx)->events;
            return i < v.size() ? &v[i].header : nullptr;
        };
        return in;
    }
};


class ClapEffect : public WrappedEffect {
public:
    // Handed to the plug-in at creation with host_data pointing at this object, so the object must
    // stay at one address for its whole life.
    clap_host_t clapHost{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    // The editor: made on first need, its size, and the timers it registered.
    bool guiMade = false;
    ERect rect{};
    std::vector<clap_id> timers;
    clap_id nextTimer = 1;
    std::vector<Parameter> parameters;
    EventList pending;
    clap_event_transport_t transport{};
    // Recorded at construction; the thread check calls this thread main only while no audio-thread
    // call runs on it.
    std::thread::id mainThread = std::this_thread::get_id();
    // Set around each call the plug-in must see on its audio thread, because this host makes those
    // calls from the main thread.
    bool inProcess = false;

    // The GUI is destroyed and processing stopped before destroy, since a plug-in is not destroyed
    // while active or with its GUI open.
    ~ClapEffect() override
    {
        closeEditor();
        if (active)
            deactivate();
        if (plugin)
            plugin->destroy(plugin);
    }

    void activate() override
    {
        // Minimum 1 frame, maximum the block size; when activation fails, active stays false, so
        // setAt flushes instead and the destructor skips deactivate.
        if (!plugin->activate(plugin, sampleRate, 1, static_cast<uint32_t>(blockSize)))
            return;
        active = true;
        // The audio thread is this one here: the host runs both in turn.
        inProcess = true;
        plugin->start_processing(plugin);
        inProcess = false;
    }
    void deactivate() override
    {
        inProcess = true;
        plugin->stop_processing(plugin);
        inProcess = false;
        plugin->deactivate(plugin);
        active = false;
    }
    // max 24 with normalized 0.5 gives plain 12; a range whose max is at most 1 is passed on
    // unchanged.
    double plainOf(int32_t index, double normalized) const
    {
        const Parameter& p = parameters[static_cast<size_t>(index)];
        return p.max > 1.0 ? normalized * p.max : normalized;
    }
    void setAt(int32_t index, double normalized, int32_t offset) override
    {
        // Indices outside the published range are ignored.
        if (index < 0 || static_cast<size_t>(index) >= parameters.size())
            return;
        const clap_id id = parameters[static_cast<size_t>(index)].id;
        const double plain = plainOf(index, normalized);
        if (active) {
            // Queued with its frame offset for the next process call, which clears the queue once
            // the plug-in has taken it.
            pending.add(id, plain, static_cast<uint32_t>(offset));
            return;
        }
        // Not processing: the change goes through a flush.
        EventList one;
        one.add(id, plain, 0);
        flush(one);
    }
    float get(int32_t index) override
    {
        // Without the params extension there is nothing to read; the index must be below the
        // published count.
        if (!params)
            return 0.0f;
        const Parameter& p = parameters[static_cast<size_t>(index)];
        double v = 0.0;
        if (!params->get_value(plugin, p.id, &v))
            return 0.0f;
        // Plain back to normalized: 12 with max 24 gives 0.5.
        return static_cast<float>(p.max > 0.0 ? v / p.max : v);
    }
    std::string parameterName(int32_t index) override { return parameters[static_cast<size_t>(index)].name; }
    std::string parameterLabel(int32_t) override { return {}; }
    std::string parameterDisplay(int32_t index) override
    {
        if (!params)
            return {};
        const Parameter& p = parameters[static_cast<size_t>(index)];
        double v = 0.0;
        char text[256] = {};
        if (!params->get_value(plugin, p.id, &v) || !params->value_to_text(plugin, p.id, v, text, sizeof text))
            return {};
        // Forces a terminator in case the plug-in filled the whole buffer.
        text[sizeof text - 1] = '\0';
        return text;
    }
    void fillTransport(bool& valid)
    {
        // Without the host's time info the process call gets no transport at all.
        const VstTimeInfo* time = hostTime();
        valid = time != nullptr;
        if (!time)
            return;
        transport = clap_event_transport_t{};
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        // Falls back to the effect's own rate when the host reports none.
        const double rate = time->sampleRate > 0.0 ? time->sampleRate : sampleRate;
        uint32_t flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        // Sample position to CLAP fixed-point seconds: 96000 samples at 48000 Hz is 2 seconds,
        // times CLAP_SECTIME_FACTOR, rounded to the nearest step.
        transport.song_pos_seconds = static_cast<clap_sectime>(std::llround(time->samplePos / rate * CLAP_SECTIME_FACTOR));
        if (time->flags & kVstTransportPlaying)
            flags |= CLAP_TRANSPORT_IS_PLAYING;
        if (time->flags & kVstPpqPosValid) {
            flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
            // Quarter-note positions become fixed-point beats in the same way; the bar start is
            // taken under the same flag.
            transport.song_pos_beats = static_cast<clap_beattime>(std::llround(time->ppqPos * CLAP_BEATTIME_FACTOR));
            transport.bar_start = static_cast<clap_beattime>(std::llround(time->barStartPos * CLAP_BEATTIME_FACTOR));
        }
        if (time->flags & kVstTempoValid) {
            flags |= CLAP_TRANSPORT_HAS_TEMPO;
            transport.tempo = time->tempo;
        }
        if (time->flags & kVstTimeSigValid) {
            flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
            transport.tsig_num = static_cast<uint16_t>(time->timeSigNumerator);
            transport.tsig_denom = static_cast<uint16_t>(time->timeSigDenominator);
        }
        transport.flags = flags;
    }
    void process(float** inputs, float** outputs, int32_t frames) override
    {
        // The host's channel pointers are passed straight through; two channels each way, as
        // openClapEffect required stereo main ports.
        clap_audio_buffer_t in{};
        in.data32 = inputs;
        in.channel_count = 2;
        clap_audio_buffer_t out{};
        out.data32 = outputs;
        out.channel_count = 2;
        clap_process_t data{};
        // -1 tells the plug-in that no steady sample counter is available.
        data.steady_time = -1;
        data.frames_count = static_cast<uint32_t>(frames);
        bool timeValid = false;
        fillTransport(timeValid);
        data.transport = timeValid ? &transport : nullptr;
        data.audio_inputs = &in;
        data.audio_outputs = &out;
        data.audio_inputs_count = 1;
        data.audio_outputs_count = 1;
        // Both lists refer to objects that live for the call; output events go straight to the
        // host through tellHost.
        const clap_input_events_t events = pending.input();
        const clap_output_events_t edits = relay();
        data.in_events = &events;
        data.out_events = &edits;
        inProcess = true;
        plugin->process(plugin, &data);
        inProcess = false;
        // Cleared only after the call, so events queued for this block are delivered exactly once.
        pending.events.clear();
    }

    intptr_t formatVersion() const override { return 1100; }  // CLAP 1.1
    bool wantsTime() override { return true; }
    // Creates the GUI on first need, embedded rather than floating, and remembers success so
    // create runs once until closeEditor destroys it.
    bool makeEditor()
    {
        if (gui && !guiMade)
            guiMade = gui->create(plugin, kWindowApi, false);
        return guiMade;
    }
    void closeEditor() override
    {
        if (guiMade)
            gui->destroy(plugin);
        guiMade = false;
    }
    bool editorRect(ERect** answer) override
    {
        uint32_t w = 0, h = 0;
        // Sizes that do not fit an ERect's 16-bit fields are refused.
        if (!answer || !makeEditor() || !gui->get_size(plugin, &w, &h) || w == 0 || h == 0 || w > 32767 || h > 32767)
            return false;
        // ERect's order is top, left, bottom, right, so height comes before width; the answer
        // points at the member, which stays valid until the next call.
        rect = ERect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        *answer = &rect;
        return true;
    }
    bool openEditor(void* parent) override
    {
        if (!parent || !makeEditor())
            return false;
        clap_window_t window{};
        window.api = kWindowApi;
#if defined(_WIN32)
        window.win32 = parent;
#else
        // On X11 the parent handle is the window id carried in the pointer's bits.
        window.x11 = static_cast<clap_xwnd>(reinterpret_cast<uintptr_t>(parent));
#endif
        // A failed embedding destroys the GUI, so the next attempt starts again from create.
        if (!gui->set_parent(plugin, &window)) {
            closeEditor();
            return false;
        }
        gui->show(plugin);
        return true;
    }
    // The editor's edits the plug-in sends as output events, told to the host
    // as a VST 2 editor tells them.
    clap_output_events_t relay()
    {
        clap_output_events_t out{};
        out.ctx = this;
        // Every event is accepted; only those tellHost understands reach the host, and the rest
        // are dropped.
        out.try_push = [](const clap_output_events_t* list, const clap_event_header_t* h) {
            static_cast<ClapEffect*>(list->ctx)->tellHost(h);
            return true;
        };
        return out;
    }
    void tellHost(const clap_event_header_t* h)
    {
        if (!host || !h || h->space_id != CLAP_CORE_EVENT_SPACE_ID)
            return;
        clap_id id = CLAP_INVALID_ID;
        double value = 0.0;
        // The size is checked before each cast, so a shorter event is never read past its end.
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
            id = reinterpret_cast<const clap_event_param_value_t*>(h)->param_id;
            value = reinterpret_cast<const clap_event_param_value_t*>(h)->value;
        } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   h->size >= sizeof(clap_event_param_gesture_t)) {
            id = reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id;
        } else {
            return;
        }
        // A CLAP id maps back to its VST 2 index by position; events for bypass or unknown ids are
        // dropped.
        const auto at = std::find_if(parameters.begin(), parameters.end(), [&](const Parameter& p) { return p.id == id; });
        if (at == parameters.end())
            return;
        const auto index = static_cast<int32_t>(at - parameters.begin());
        // Values go out normalized by the same rule that get uses.
        if (h->type == CLAP_EVENT_PARAM_VALUE)
            host(&record, audioMasterAutomate, index, 0, nullptr,
                 static_cast<float>(at->max > 0.0 ? value / at->max : value));
        else
            host(&record, h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? audioMasterBeginEdit : audioMasterEndEdit, index, 0,
                 nullptr, 0.0f);
    }
    void flush(EventList& events)
    {
        const clap_input_events_t in = events.input();
        const clap_output_events_t out = relay();
        // Without the params extension the flush is skipped.
        if (params)
            params->flush(plugin, &in, &out);
    }
    // The timers the editor registered, run from the host's idle, and the
    // edits waiting, taken by a flush when not processing.
    void idleEditor() override
    {
        // An empty flush while inactive lets the plug-in hand over edits made in its editor, which
        // reach the host through relay.
        if (!active) {
            EventList none;
            flush(none);
        }
        // Loops over a copy because a timer callback may register or unregister timers; the find
        // skips an id removed during the loop.
        const std::vector<clap_id> now = timers;
        for (clap_id id : now)
            if (timerSupport && std::find(timers.begin(), timers.end(), id) != timers.end())
                timerSupport->on_timer(plugin, id);
    }
    // The display scale, as a VST 2 host announces it.
    intptr_t dispatchMore(int32_t opcode, int32_t index, intptr_t value, void*, float opt) override
    {
        // Only this exact vendor-specific call is answered; it creates the editor if needed and
        // returns 1 only when set_scale accepts opt.
        return opcode == effVendorSpecific && index == kScaleIndex && value == kScaleValue && makeEditor() &&
                       gui->set_scale(plugin, opt)
                   ? 1
                   : 0;
    }
};

// The AEffect's object points at the WrappedEffect base; the cast down holds only for effects made
// by openClapEffect.
ClapEffect* of(AEffect* e) { return static_cast<ClapEffect*>(static_cast<WrappedEffect*>(e->object)); }

// The plug-in's requests to rescan, clear or flush parameters are accepted and ignored.
const clap_host_params_t kHostParams = {
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) {},
};

// Timers on Linux, where a host must offer them for an X11 editor's idle; on
// Windows this host offers none, as some do not, and the editor keeps its own.
#if !defined(_WIN32)
const clap_host_timer_support_t kTimerSupport = {
    [](const clap_host_t* h, uint32_t, clap_id* id) {
        // The requested period is not stored: every registered timer runs on each editor idle.
        auto* x = static_cast<ClapEffect*>(h->host_data);
        if (!id)
            return false;
        *id = x->nextTimer++;
        // Ids start at 1 and only grow, so an id is not reused within one effect.
        x->timers.push_back(*id);
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        auto& timers = static_cast<ClapEffect*>(h->host_data)->timers;
        const auto at = std::find(timers.begin(), timers.end(), id);
        if (at == timers.end())
            return false;
        timers.erase(at);
        return true;
    },
};
#endif

const clap_host_thread_check_t kThreadCheck = {
    [](const clap_host_t* h) {
        const auto* x = static_cast<const ClapEffect*>(h->host_data);
        // Main thread means the construction thread outside a process call; during one, that same
        // thread counts as the audio thread.
        return std::this_thread::get_id() == x->mainThread && !x->inProcess;
    },
    [](const clap_host_t* h) { return static_cast<const ClapEffect*>(h->host_data)->inProcess; },
};

}  // namespace

bool isClapPath(const std::string& path)
{
    // Needs at least one character before the extension; the comparison is case-sensitive.
    return path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0;
}

AEffect* openClapEffect(const void* entryObject, audioMasterCallback hostCallback, std::string& error)
{
    const auto* entry = static_cast<const clap_plugin_entry_t*>(entryObject);
    if (!entry || !entry->get_factory) {
        error = "no clap_entry";
        return nullptr;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) {
        error = "the entry offers no plug-in factory";
        return nullptr;
    }
    const clap_plugin_descriptor_t* found = nullptr;
    // At most 1000 descriptors are checked, and the first with the audio-effect feature wins.
    const uint32_t count = std::min<uint32_t>(factory->get_plugin_count(factory), 1000);
    for (uint32_t i = 0; i < count && !found; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        // A null descriptor or feature list is skipped; the feature list ends at a null entry.
        for (const char* const* f = d && d->features ? d->features : nullptr; f && *f && !found; ++f)
            if (std::strcmp(*f, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) == 0)
                found = d;
    }
    if (!found || !found->id) {
        error = "the factory offers no audio effect";
        return nullptr;
    }
    // The unique_ptr frees the effect on every failure below; it is released only on success, when
    // publish takes the effect over.
    auto effect = std::make_unique<ClapEffect>();
    effect->name = found->name ? found->name : "";
    effect->vendor = found->vendor ? found->vendor : "";
    effect->version = found->version ? found->version : "";
    clap_host_t& h = effect->clapHost;
    h.clap_version = CLAP_VERSION;
    // host_data lets the static host callbacks find this effect.
    h.host_data = effect.get();
    h.name = "kestrune-host";
    h.vendor = "kestrune";
    h.url = "";
    h.version = "1";
    // Captures nothing, so it converts to the plain function pointer CLAP expects; only params,
    // thread check and, off Windows, timer support are offered.
    h.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        if (id && std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &kHostParams;
        if (id && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
            return &kThreadCheck;
#if !defined(_WIN32)
        if (id && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &kTimerSupport;
#endif
        return nullptr;
    };
    // Restart, process and callback requests are accepted and ignored.
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    effect->plugin = factory->create_plugin(factory, &effect->clapHost, found->id);
    if (!effect->plugin) {
        error = "the factory made no plug-in";
        return nullptr;
    }
    if (!effect->plugin->init(effect->plugin)) {
        error = "the plug-in did not initialize";
        return nullptr;
    }
    const clap_plugin_t* p = effect->plugin;
    effect->params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    effect->state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    clap_audio_port_info_t port{};
    // Port 0 in each direction must have two channels; the second get reuses port for the output's
    // info.
    if (!ports || ports->count(p, true) < 1 || ports->count(p, false) < 1 || !ports->get(p, 0, true, &port) ||
        port.channel_count != 2 || !ports->get(p, 0, false, &port) || port.channel_count != 2) {
        error = "the plug-in has no stereo main input and output";
        return nullptr;
    }
    if (effect->params) {
        const uint32_t n = std::min<uint32_t>(effect->params->count(p), 100000);
        for (uint32_t i = 0; i < n; ++i) {
            clap_param_info_t info{};
            // Bypass parameters are left out, so the published indices skip them.
            if (!effect->params->get_info(p, i, &info) || (info.flags & CLAP_PARAM_IS_BYPASS))
                continue;
            effect->parameters.push_back(
                {info.id, info.max_value, std::string(info.name, strnlen(info.name, sizeof info.name))});
        }
    }
    effect->gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    effect->timerSupport =
        static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    // An editor is announced only when the plug-in's GUI supports this platform's window API,
    // embedded.
    const bool hasEditor = effect->gui && effect->gui->is_api_supported(p, kWindowApi, false);
    const auto* latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    effect->host = hostCallback;
    ClapEffect* made = effect.release();
    // The latency, when the plug-in reports one, is read once here at open.
    return made->publish(static_cast<int32_t>(made->parameters.size()), 0, hasEditor,
                         latency ? static_cast<int32_t>(latency->get(p)) : 0);
}

bool clapSaveState(AEffect* effect, std::vector<uint8_t>& bytes)
{
    ClapEffect& x = *of(effect);
    // Without the state extension nothing is saved and the vector keeps its contents.
    if (!x.state)
        return false;
    bytes.clear();
    clap_ostream_t out{};
    out.ctx = &bytes;
    // Appends every byte offered and reports all of them as written.
    out.write = [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
        auto& v = *static_cast<std::vector<uint8_t>*>(s->ctx);
        const auto* p = static_cast<const uint8_t*>(data);
        v.insert(v.end(), p, p + size);
        return static_cast<int64_t>(size);
    };
    return x.state->save(x.plugin, &out);
}

bool clapLoadState(AEffect* effect, const std::vector<uint8_t>& bytes)
{
    ClapEffect& x = *of(effect);
    if (!x.state)
        return false;
    struct Reader {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } reader{&bytes, 0};
    clap_istream_t in{};
    in.ctx = &reader;
    in.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& r = *static_cast<Reader*>(s->ctx);
        // Returns fewer bytes than asked near the end and 0 at the end, which a CLAP stream reads
        // as end of stream.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, r.bytes->size() - r.at));
        if (take > 0)
            std::memcpy(buffer, r.bytes->data() + r.at, take);
        r.at += take;
        return static_cast<int64_t>(take);
    };
    return x.state->load(x.plugin, &in);
}

}  // namespace kestrune
