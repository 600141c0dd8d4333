// Many CLAP instances on several threads (ThreadSanitizer build): four
// threads each make, run and end instances of one plug-in again and again
// through the one factory, each the main and audio thread of its own, while
// on a shared instance an audio thread processes with parameter changes
// and transports in its events (and flushes between blocks), and the main
// thread does what the CLAP headers let a host do meanwhile: reads values
// and texts, saves and restores the state, asks for latency and ports, and
// makes and ends the editor (never shown: no display). A host call on the
// wrong thread fails the run, as does a data race report.
//
// usage: clap_threads PLUGIN SECONDS
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include "clap_role_host.h"
#include "robust_run.h"

namespace {

// Set once in main before any thread starts; after that every Instance on every thread only reads
// it to create its plug-in.
const clap_plugin_factory_t* factory = nullptr;
// Any thread sets this on a wrong-thread call, a process error, non-finite output or an instance
// that cannot be made. The worker loops poll it to quit early, and it decides the exit status.
std::atomic<bool> failed{false};

using namespace clap_role;

// One host serves every instance on every thread, because its thread checks answer from the
// calling thread's thread_local role rather than from a fixed thread.
const clap_host_t kHost = clap_role::host("clap_threads");

}  // namespace

// A wrong thread fails the run (reported once).
void clap_role::wrongThread(const char* call)
{
    // The exchange makes only the first failing call print; later ones find the flag already set.
    // The role named is the calling thread's own.
    if (!failed.exchange(true))
        std::fprintf(stderr, "the plug-in called %s on the %s thread\n", call,
                     clap_role::role == clap_role::Role::Main ? "main" : "audio");
}

namespace {

// A state in memory.
struct Stream {
    // save appends here through out, then load reads the same bytes back through in; at is the
    // read position.
    std::vector<uint8_t> bytes;
    size_t at = 0;
    clap_istream_t in{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                          auto& self = *static_cast<Stream*>(s->ctx);
                          // Reads are clamped to what remains. With 10 bytes stored and at = 8, a
                          // request for 64 takes 2; at the end take is 0, which tells the reader
                          // there is no more data.
                          const size_t take = std::min<size_t>(size, self.bytes.size() - self.at);
                          if (take)
                              std::memcpy(buffer, self.bytes.data() + self.at, take);
                          self.at += take;
                          return static_cast<int64_t>(take);
                      }};
    // Writes always take every byte, so the writer never sees a short write.
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                           auto& self = *static_cast<Stream*>(s->ctx);
                           const auto* p = static_cast<const uint8_t*>(buffer);
                           self.bytes.insert(self.bytes.end(), p, p + size);
                           return static_cast<int64_t>(size);
                       }};
};

// A block's events: parameter values and a transport, in frame order.
struct Events {
    // list points into values and transport, so done() must rebuild it after the last set(): a
    // push_back may move values and leave older pointers stale.
    std::vector<clap_event_param_value_t> values;
    // Zeroed, so header.size stays 0 until playing() runs; done() uses that to leave the transport
    // out.
    clap_event_transport_t transport{};
    std::vector<const clap_event_header_t*> list;
    clap_input_events_t in{this,
                           [](const clap_input_events_t* l) {
                               return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
                           },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               const auto& e = static_cast<const Events*>(l->ctx)->list;
                               // An out-of-range index gives null instead of reading past list.
                               return i < e.size() ? e[i] : nullptr;
                           }};

    // The -1 wildcards for note, port, channel and key make the change apply to the whole
    // parameter; time is the frame offset within the block.
    void set(clap_id id, double value, uint32_t time)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        values.push_back(e);
    }
    void playing(int block, uint32_t frames)
    {
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                          CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        // Position from block index and frame count at 48 kHz: block 10 of 512 frames gives 5120 /
        // 48000 ≈ 0.1067 s.
        const double seconds = static_cast<double>(block) * frames / 48000.0;
        transport.song_pos_seconds = static_cast<clap_sectime>(seconds * CLAP_SECTIME_FACTOR);
        // 120 BPM is two beats a second, so 0.1067 s becomes about 0.2133 beats, each then scaled
        // to CLAP fixed point.
        transport.song_pos_beats = static_cast<clap_beattime>(seconds * 2.0 * CLAP_BEATTIME_FACTOR);
    }
    const clap_input_events_t* done()
    {
        list.clear();
        // The transport goes first because its time is 0, ahead of any value event.
        if (transport.header.size)
            list.push_back(&transport.header);
        for (const auto& v : values)
            list.push_back(&v.header);
        return &in;
    }
};

struct Pushed {
    clap_output_events_t out{this, [](const clap_output_events_t*, const clap_event_header_t* e) {
                                 // Every output event is dropped; a null or undersized header is
                                 // refused.
                                 return e && e->size >= sizeof *e;
                             }};
};

struct Instance {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    // Read once at construction; get_info failures are skipped, so it can hold fewer entries than
    // count().
    std::vector<clap_param_info_t> infos;
    bool active = false;
    // active and processing record what actually succeeded, so stop() and the destructor undo only
    // that.
    bool processing = false;

    // On the instance's main thread.
    Instance()
    {
        // Always the factory's first descriptor; a missing descriptor or a failed create leaves
        // plugin null, and ok() is then false.
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
        plugin = d ? factory->create_plugin(factory, &kHost, d->id) : nullptr;
        if (!plugin)
            return;
        // After a failed init the plug-in is destroyed here and plugin set to null, so the
        // destructor does nothing.
        if (!plugin->init(plugin)) {
            plugin->destroy(plugin);
            plugin = nullptr;
            return;
        }
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        for (uint32_t i = 0; params && i < params->count(plugin); ++i) {
            clap_param_info_t info{};
            if (params->get_info(plugin, i, &info))
                infos.push_back(info);
        }
    }
    // On the main thread, after the audio thread is done with it.
    ~Instance()
    {
        if (!plugin)
            return;
        // No stop_processing here: the audio side must have called stop() first.
        if (active)
            plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    // A parameter is required because callers index infos modulo its size, which would divide by
    // zero on an empty list.
    bool ok() const { return plugin && params && state && !infos.empty(); }
    // Main thread.
    void activate() { active = plugin->activate(plugin, 48000.0, 1, 512); }
    // The audio thread's calls.
    void start()
    {
        // For this scope the thread counts as the audio thread, so thread_check and the host-call
        // checks treat it so; the role is restored on return.
        AsAudio audio;
        // Starting only when active, and stop_processing only after a successful start.
        processing = active && plugin->start_processing(plugin);
    }
    void stop()
    {
        AsAudio audio;
        if (processing)
            plugin->stop_processing(plugin);
        processing = false;
    }
    void process(uint32_t frames, int block, Events& events)
    {
        AsAudio audio;
        robust::StereoBlock signal(frames, static_cast<float>(block));
        // One stereo buffer each way, 32-bit only, latency 0, no constant-channel mask.
        clap_audio_buffer_t in{signal.ins, nullptr, 2, 0, 0};
        clap_audio_buffer_t out{signal.outs, nullptr, 2, 0, 0};
        Pushed pushed;
        clap_process_t data{};
        // -1 tells the plug-in no steady time is available.
        data.steady_time = -1;
        data.frames_count = frames;
        data.audio_inputs = &in;
        data.audio_outputs = &out;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        data.in_events = events.done();
        data.out_events = &pushed.out;
        // Either an error return or non-finite output fails the run.
        if (plugin->process(plugin, &data) == CLAP_PROCESS_ERROR || !signal.finite())
            failed = true;
    }
    // A parameter's plain value somewhere in its range.
    double valueOf(const clap_param_info_t& info, int k) const
    {
        // Steps across the range in tenths: with range 0 to 1 and k = 13, 13 % 11 = 2 gives 0.2; k
        // = 10 gives the maximum and k = 11 wraps to the minimum.
        return info.min_value + (info.max_value - info.min_value) * (k % 11) / 10.0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string name;
    double seconds = 0.0;
    // Bad arguments exit with 2, apart from the 1 used for plug-in failures.
    if (!robust::threadArguments(argc, argv, name, seconds))
        return 2;
    const std::string path = std::string(KESTRUNE_CLAP_DIR) + "/" + name + ".clap";
    void* library = robust::openLibrary(path);
    const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    // init runs only if the entry was found, and the factory is assigned inside the condition.
    if (!entry || !entry->init(path.c_str()) ||
        !(factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID)))) {
        std::fprintf(stderr, "no plug-in factory in %s\n", path.c_str());
        return 1;
    }
    std::atomic<long> made{0}, blocks{0}, rounds{0};
    {
        robust::TimedThreads threads;
        const std::atomic<bool>& stop = threads.stop;
        // role is thread_local and starts as Main, so each worker is its instances' main thread
        // until AsAudio switches it.
        for (int t = 0; t < 4; ++t) {
            threads.add([&, t] {
                while (!stop && !failed) {
                    Instance x;
                    if (!x.ok()) {
                        failed = true;
                        return;
                    }
                    // Inactive: the flush comes from the main thread.
                    Events before;
                    // Each thread picks a parameter by its own index: with 4 parameters threads 0
                    // to 3 get 0 to 3, with 2 parameters threads 0 and 2 share one.
                    const clap_param_info_t& info = x.infos[static_cast<size_t>(t) % x.infos.size()];
                    before.set(info.id, x.valueOf(info, t + 3), 0);
                    Pushed pushed;
                    x.params->flush(x.plugin, before.done(), &pushed.out);
                    x.activate();
                    x.start();
                    // Four blocks of 256 frames with value changes at frames 0, 60, 120 and 180,
                    // all inside the block and under the 512 given to activate.
                    for (int b = 0; b < 4; ++b) {
                        Events events;
                        events.set(info.id, x.valueOf(info, b), static_cast<uint32_t>(b * 60));
                        x.process(256, b, events);
                    }
                    // The destructor at the end of this iteration then deactivates and destroys on
                    // this same thread.
                    x.stop();
                    ++made;
                }
            });
        }

        // Made inside this scope, so it is destroyed before entry->deinit() below.
        Instance shared;
        if (!shared.ok())
            return 1;
        shared.activate();
        if (!shared.active)
            return 1;
        threads.add([&] {
            shared.start();
            for (int b = 0; !stop; ++b) {
                const clap_param_info_t& info = shared.infos[static_cast<size_t>(b) % shared.infos.size()];
                // Every seventh block (0, 7, 14, ...) is a single frame; the change then lands at
                // frame 0 instead of 256.
                const uint32_t frames = b % 7 == 0 ? 1 : 512;
                Events events;
                events.playing(b, frames);
                events.set(info.id, shared.valueOf(info, b), frames / 2);
                // Every fifth block is flushed with the same events before processing, on the
                // audio thread between two process calls.
                if (b % 5 == 0) {
                    // Between blocks, on the audio thread.
                    AsAudio audio;
                    Pushed pushed;
                    shared.params->flush(shared.plugin, events.done(), &pushed.out);
                }
                shared.process(frames, b, events);
                ++blocks;
            }
            shared.stop();
        });
        // Any of these may be null, and each use below checks first.
        const auto* latency = static_cast<const clap_plugin_latency_t*>(shared.plugin->get_extension(shared.plugin, CLAP_EXT_LATENCY));
        const auto* ports =
            static_cast<const clap_plugin_audio_ports_t*>(shared.plugin->get_extension(shared.plugin, CLAP_EXT_AUDIO_PORTS));
        const auto* gui = static_cast<const clap_plugin_gui_t*>(shared.plugin->get_extension(shared.plugin, CLAP_EXT_GUI));
        int k = 0;
        threads.run(seconds, failed, [&] {
            const clap_plugin_t* p = shared.plugin;
            const clap_param_info_t& info = shared.infos[static_cast<size_t>(k) % shared.infos.size()];
            double value = 0.0;
            char text[64] = {};
            // The text round trip runs only when both earlier calls succeed; the parsed value is
            // not used further.
            if (shared.params->get_value(p, info.id, &value) &&
                shared.params->value_to_text(p, info.id, value, text, sizeof text))
                shared.params->text_to_value(p, info.id, text, &value);
            // The state is saved to memory and loaded back at once, while the shared instance
            // keeps processing on its audio thread.
            Stream saved;
            if (shared.state->save(p, &saved.out))
                shared.state->load(p, &saved.in);
            if (latency)
                latency->get(p);
            clap_audio_port_info_t port{};
            // Port 0, alternating between input (even rounds) and output.
            if (ports)
                ports->get(p, 0, k % 2 == 0, &port);
            // Every 16th round an embedded X11 editor is made, scaled by 1.0, 1.5 or 2.0 in turn,
            // sized and destroyed without being shown; a failed create skips it.
            if (gui && k % 16 == 0 && gui->create(p, CLAP_WINDOW_API_X11, false)) {
                uint32_t w = 0, h = 0;
                gui->set_scale(p, 1.0 + (k % 3) * 0.5);
                gui->get_size(p, &w, &h);
                gui->destroy(p);
            }
            // The exchange clears the request, so several requests between two rounds get one
            // on_main_thread call.
            if (callbackWanted.exchange(false))
                p->on_main_thread(p);
            ++k;
            ++rounds;
        });
    }
    // After the scope, so no instance is left when the entry is deinitialised.
    entry->deinit();
    std::printf("%s: %ld instances made and run on 4 threads, %ld blocks and %ld main-thread rounds on the shared one%s\n",
                name.c_str(), made.load(), blocks.load(), rounds.load(), failed ? ": FAILED" : "");
    // The exit status follows failed alone, whatever the counters show.
    return failed ? 1 : 0;
}
