// CLAP fuzzer: each input is a sequence of host calls on a fresh instance of
// one plug-in (clap_entry, its factory, the plug-in and its extensions):
// lifetime calls in any order (process before activation, start twice,
// deactivate while processing, destroy at any point), extension queries
// before init and with unknown ids, any sample rate and block sizes (refused
// ones among them), garbage and cut states through streams that fail or read
// short, any parameter id and value through flush and process events (at
// any frame, beyond the block too, with unknown types and sizes, transports
// with any flags), value texts into buffers of 0, 1 or 2 bytes, the gui
// extension without a window, and processing with any frame count and odd
// or missing buffers. One thread plays both the host's main and audio
// threads; thread_check answers the role it plays at the moment, and a host
// call the plug-in makes on the wrong one stops the run. The library comes
// from the sanitizer build, so an out-of-bounds access or undefined
// behaviour stops the run too.
#include <fuzzer/FuzzedDataProvider.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "clap_role_host.h"
#include "robust_run.h"

// A wrong thread stops the run.
void clap_role::wrongThread(const char* call)
{
    // Prints which host call came on the wrong thread and which role the single thread was playing
    // at that moment, taken from clap_role::role.
    std::fprintf(stderr, "the plug-in called %s on the %s thread\n", call,
                 clap_role::role == clap_role::Role::Main ? "main" : "audio");
    // Aborting rather than returning makes the fuzzer record the current input as a crash.
    std::abort();
}

namespace {

using robust::anyDouble;

// Upper bound on frames in one process call and one of the largest block sizes offered to
// activate; each channel buffer holds at most this many floats.
constexpr uint32_t kMaxFrames = 8192;
// Caps host calls per input so that one long input cannot run without end.
constexpr int kMaxActions = 64;
// Most events one input list can hold for a single process or flush call.
constexpr size_t kMaxEvents = 24;
// Output events accepted per list; from then on the push callback answers false and the event is
// refused.
constexpr size_t kMaxPushed = 64;

// Set once in LLVMFuzzerInitialize and shared by every input afterwards.
const clap_plugin_factory_t* factory = nullptr;

using namespace clap_role;

// What the plug-in took of this input: the last activation.
bool active = false;

// One host struct, built once from clap_role::host, handed to every create_plugin call.
const clap_host_t kHost = clap_role::host("fuzz_clap");

// A stream over the fuzzer's bytes or into a buffer: it may fail, stop
// early or hand over a few bytes at a time.
struct Stream {
    // Whole moves all that is asked; Short moves 1 to 3 bytes per call; Ending and Failing stop at
    // failAfter. When nothing more may be moved, a read returns 0 for Ending and -1 for Failing,
    // while a write returns -1 for both.
    enum Mode : uint8_t { Whole, Short, Ending, Failing } mode = Whole;
    // The bytes a read takes from, or the bytes writes have appended.
    std::vector<uint8_t> bytes;
    // Bytes read so far or bytes written so far; allowed() uses it for the Short pattern and the
    // failAfter limit.
    size_t at = 0;
    size_t failAfter = 0;  // Ending and Failing: bytes moved before it stops
    // ctx holds this Stream, so the capture-free lambda can find it again. The Stream must stay at
    // one address while a plug-in holds either stream.
    clap_istream_t in{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                          return static_cast<Stream*>(s->ctx)->read(buffer, size);
                      }};
    // Same pattern as in, for the stream handed to save.
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                           return static_cast<Stream*>(s->ctx)->write(buffer, size);
                       }};

    // Caps a request by mode. With Short and at 4 the cap is 1 + 4 % 3 = 2 bytes. With Ending,
    // failAfter 10 and at 7 the cap is 3; once at reaches failAfter the cap is 0.
    uint64_t allowed(uint64_t size) const
    {
        if (mode == Short)
            size = std::min<uint64_t>(size, 1 + at % 3);
        if (mode == Ending || mode == Failing)
            size = std::min<uint64_t>(size, failAfter > at ? failAfter - at : 0);
        return size;
    }
    // Reads are also limited by the bytes left. Reaching the end of the data therefore looks like
    // an error under Failing and like a clean end under the other modes.
    int64_t read(void* buffer, uint64_t size)
    {
        // For example, with 5 bytes held and at 5, take is 0 whatever the mode allows.
        uint64_t take = std::min<uint64_t>(allowed(size), bytes.size() - at);
        if (take == 0)
            return mode == Failing && size > 0 ? -1 : 0;
        std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        return static_cast<int64_t>(take);
    }
    int64_t write(const void* buffer, uint64_t size)
    {
        // A single write moves at most 1 << 24 bytes. The shift is done in int, which holds that
        // value.
        const uint64_t take = std::min<uint64_t>(allowed(size), 1 << 24);
        // A zero-size write succeeds with 0, but a nonzero write that may move nothing is reported
        // as an error.
        if (take == 0)
            return size == 0 ? 0 : -1;
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + take);
        at += take;
        return static_cast<int64_t>(take);
    }
    // The mode is Whole for 4 of the 7 values of the first draw; otherwise it is Short, Ending or
    // Failing. Resetting at lets one Stream be reused, first to save and then to load.
    void choose(FuzzedDataProvider& fuzz)
    {
        mode = static_cast<Mode>(fuzz.ConsumeIntegralInRange(0, 6) > 3 ? fuzz.ConsumeIntegralInRange(1, 3) : 0);
        failAfter = fuzz.ConsumeIntegralInRange<size_t>(0, 300);
        at = 0;
    }
};

// Half the ids are small values from 0 to 64. A quarter are a few fixed large ids, including
// CLAP_INVALID_ID. The rest are any 32-bit value.
clap_id anyId(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
        return in.ConsumeIntegralInRange<clap_id>(0, 64);
    case 2:
        return in.PickValueInArray<clap_id>({0x10000, 0x20000, 0x20001, CLAP_INVALID_ID, 0x7fffffff});
    default:
        return in.ConsumeIntegral<clap_id>();
    }
}

// A plain value: within 0 .. a few steps, or anything.
double anyValue(FuzzedDataProvider& in)
{
    // Either anyDouble scaled by 1, 4, 12 or 1e6, or a whole number from 0 to 12.
    return in.ConsumeBool() ? anyDouble(in) * in.PickValueInArray({1.0, 4.0, 12.0, 1e6}) : in.ConsumeIntegralInRange(0, 12);
}

// One time in five is any 32-bit value, and one in five lies from frames up to frames + 3, at or
// past the block's end. Otherwise it lies in 0..frames. With frames 0 the last case always gives
// 0.
uint32_t anyTime(FuzzedDataProvider& in, uint32_t frames)
{
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return in.ConsumeIntegral<uint32_t>();
    case 1:
        return frames + in.ConsumeIntegralInRange<uint32_t>(0, 3);
    default:
        return in.ConsumeIntegralInRange<uint32_t>(0, frames);
    }
}

// Builds a transport event whose flags are either any 32-bit value or only the low 8 bits.
clap_event_transport_t anyTransport(FuzzedDataProvider& in)
{
    clap_event_transport_t t{};
    // Time 0 in the core space: event lists overwrite time and space, while process passes this
    // header unchanged as data.transport.
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 0xff);
    // Drawn once, so all positions of one transport are either within ±2^40 or anywhere in the
    // int64 range.
    const bool wild = in.ConsumeBool();
    auto position = [&] {
        return wild ? in.ConsumeIntegral<int64_t>() : in.ConsumeIntegralInRange<int64_t>(-(int64_t(1) << 40), int64_t(1) << 40);
    };
    t.song_pos_beats = position();
    t.song_pos_seconds = position();
    t.tempo = anyDouble(in) * 300.0;
    t.tempo_inc = anyDouble(in);
    t.loop_start_beats = position();
    t.loop_end_beats = position();
    t.loop_start_seconds = position();
    t.loop_end_seconds = position();
    t.bar_start = position();
    t.bar_number = in.ConsumeIntegral<int32_t>();
    t.tsig_num = in.ConsumeIntegral<uint16_t>();
    t.tsig_denom = in.ConsumeIntegral<uint16_t>();
    return t;
}

// A host's event list: each event in memory of exactly the size its header
// claims (never less than a header), so reading past it is caught.
struct Events {
    // Keeps each event's memory alive for as long as the Events object. list holds the same
    // pointers in the order they are handed out.
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    std::vector<const clap_event_header_t*> list;
    // The size and get callbacks reach the list through ctx; get gives nullptr for an index past
    // the end.
    clap_input_events_t in{this,
                           [](const clap_input_events_t* l) {
                               return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
                           },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               const auto& e = static_cast<const Events*>(l->ctx)->list;
                               return i < e.size() ? e[i] : nullptr;
                           }};

    // With claimed 8 and a 16-byte header, room is 16: the header is copied and its size field
    // then says 8. When claimed exceeds sizeof event, the extra bytes keep the fuzzed fill byte.
    template <class Event>
    void add(const Event& event, uint32_t claimed, FuzzedDataProvider& fuzz)
    {
        // Never less than a header, so the header fields the plug-in reads first are always inside
        // the allocation.
        const size_t room = std::max<size_t>(claimed, sizeof(clap_event_header_t));
        auto bytes = std::make_unique<uint8_t[]>(room);
        std::memset(bytes.get(), fuzz.ConsumeIntegral<uint8_t>(), room);
        std::memcpy(bytes.get(), &event, std::min(room, sizeof event));
        // Written after the copy, so the size field gives the claimed size even when it differs
        // from the bytes copied.
        reinterpret_cast<clap_event_header_t*>(bytes.get())->size = claimed;
        list.push_back(reinterpret_cast<const clap_event_header_t*>(bytes.get()));
        owned.push_back(std::move(bytes));
    }

    // Adds 0 to kMaxEvents events and stops early once the input is used up. The frames value only
    // shapes the event times.
    void fill(FuzzedDataProvider& fuzz, uint32_t frames)
    {
        const size_t count = fuzz.ConsumeIntegralInRange<size_t>(0, kMaxEvents);
        for (size_t i = 0; i < count && fuzz.remaining_bytes() > 0; ++i) {
            const uint32_t time = anyTime(fuzz, frames);
            // One event in eight gets any space id; the rest use the core space.
            const uint16_t space = fuzz.ConsumeIntegralInRange(0, 7) == 0 ? fuzz.ConsumeIntegral<uint16_t>()
                                                                          : CLAP_CORE_EVENT_SPACE_ID;
            // Mostly the size of the event; sometimes cut short or longer.
            auto size = [&](uint32_t real) {
                // One event in eight claims any size from 0 to real + 64; the others claim their
                // true size.
                return fuzz.ConsumeIntegralInRange(0, 7) == 0 ? fuzz.ConsumeIntegralInRange<uint32_t>(0, real + 64) : real;
            };
            switch (fuzz.ConsumeIntegralInRange(0, 5)) {
            case 0:
            case 1: {
                clap_event_param_value_t e{};
                e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_VALUE, 0};
                e.param_id = anyId(fuzz);
                e.cookie = fuzz.ConsumeBool() ? nullptr : &e;
                e.note_id = -1;
                // Port index -1, 0 or 1.
                e.port_index = fuzz.ConsumeIntegralInRange<int16_t>(-1, 1);
                e.channel = -1;
                e.key = -1;
                e.value = anyValue(fuzz);
                // add copies the event, so the local e can go out of scope afterwards.
                add(e, size(sizeof e), fuzz);
                break;
            }
            case 2: {
                clap_event_transport_t e = anyTransport(fuzz);
                e.header.time = time;
                e.header.space_id = space;
                add(e, size(sizeof e), fuzz);
                break;
            }
            case 3: {
                clap_event_param_gesture_t e{};
                e.header = {sizeof e, time, space,
                            static_cast<uint16_t>(fuzz.ConsumeBool() ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                     : CLAP_EVENT_PARAM_GESTURE_END),
                            0};
                e.param_id = anyId(fuzz);
                add(e, size(sizeof e), fuzz);
                break;
            }
            case 4: {
                clap_event_param_mod_t e{};
                e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_MOD, 0};
                e.param_id = anyId(fuzz);
                e.amount = anyValue(fuzz);
                add(e, size(sizeof e), fuzz);
                break;
            }
            default: {
                // Any type, note events among them, with any size.
                clap_event_header_t h{0, time, space, fuzz.ConsumeIntegral<uint16_t>(), fuzz.ConsumeIntegral<uint32_t>()};
                add(h, fuzz.ConsumeIntegralInRange<uint32_t>(0, 256), fuzz);
                break;
            }
            }
        }
    }
};

// The host's side of the plug-in's output events: taken up to a limit.
struct Pushed {
    // Events accepted so far in this list.
    size_t count = 0;
    clap_output_events_t out{this, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                 auto& self = *static_cast<Pushed*>(l->ctx);
                                 // A null pointer, or a size smaller than a header, stops the run
                                 // at once.
                                 if (!e || e->size < sizeof *e) {
                                     std::fprintf(stderr, "the plug-in pushed an event without a header\n");
                                     std::abort();
                                 }
                                 // Every byte it claims must be there.
                                 std::vector<uint8_t> copy(e->size);
                                 std::memcpy(copy.data(), e, e->size);
                                 // The copy comes first, so even an event refused past kMaxPushed
                                 // has been checked.
                                 if (self.count >= kMaxPushed)
                                     return false;
                                 ++self.count;
                                 return true;
                             }};
};

// Builds one clap_process_t from the input and makes a single process call. All buffers and lists
// live on this function's stack and end with it.
void process(FuzzedDataProvider& in, const clap_plugin_t* plugin)
{
    // Either a common block size, including 0 and kMaxFrames, or any count up to kMaxFrames.
    const uint32_t frames = in.ConsumeBool() ? in.PickValueInArray<uint32_t>({0, 1, 2, 64, 256, 512, 1024, kMaxFrames})
                                             : in.ConsumeIntegralInRange<uint32_t>(0, kMaxFrames);
    // Ports of any channel count, or none; channels of exactly frames floats.
    std::vector<std::vector<float>> channels;
    // One array of channel pointers per port that gets data32.
    std::vector<std::unique_ptr<float*[]>> pointers;
    // Most ports lists have one port; one in five has 0, 1 or 2. buffers holds at least one entry,
    // so buffers.data() points at a real element even when the count is 0.
    auto ports = [&](uint32_t& count, std::vector<clap_audio_buffer_t>& buffers) {
        count = in.ConsumeIntegralInRange(0, 4) == 0 ? in.ConsumeIntegralInRange<uint32_t>(0, 2) : 1;
        buffers.resize(std::max<uint32_t>(count, 1));
        for (uint32_t p = 0; p < count; ++p) {
            clap_audio_buffer_t& b = buffers[p];
            b = {};
            // Two channels as a rule; one port in five gets 0 to 3.
            b.channel_count = in.ConsumeIntegralInRange(0, 4) == 0 ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : 2;
            b.latency = in.ConsumeIntegral<uint32_t>();
            b.constant_mask = in.ConsumeIntegral<uint64_t>();
            // b = {} left data32 null, so a port skipped here keeps a null channel array.
            if (b.channel_count == 0 || in.ConsumeIntegralInRange(0, 9) == 0)
                continue;  // data32 null
            // make_unique of an array value-initialises it, so a channel skipped below leaves a
            // null pointer.
            pointers.push_back(std::make_unique<float*[]>(b.channel_count));
            for (uint32_t c = 0; c < b.channel_count; ++c) {
                if (in.ConsumeIntegralInRange(0, 15) == 0)
                    continue;  // one channel missing
                // Moving a std::vector keeps its heap buffer, so channel data pointers taken
                // earlier stay valid when channels grows.
                channels.emplace_back(frames);
                for (uint32_t i = 0; i < frames; ++i)
                    channels.back()[i] = static_cast<float>((i * 37 + c * 11) % 200) / 100.0f - 1.0f;
                // One channel in eight has a single sample replaced by NaN, infinity, 1e30 or the
                // subnormal 1e-40.
                if (frames && in.ConsumeIntegralInRange(0, 7) == 0)
                    channels.back()[in.ConsumeIntegralInRange<uint32_t>(0, frames - 1)] =
                        in.PickValueInArray({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                             1e30f, 1e-40f});
                pointers.back()[c] = channels.back().data();
            }
            // Points into an array owned by pointers, which lives until process returns.
            b.data32 = pointers.back().get();
        }
    };
    std::vector<clap_audio_buffer_t> inputs, outputs;
    clap_process_t data{};
    data.frames_count = frames;
    data.steady_time = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int64_t>();
    ports(data.audio_inputs_count, inputs);
    ports(data.audio_outputs_count, outputs);
    // In place: the outputs are the inputs' channels.
    if (data.audio_inputs_count && data.audio_outputs_count && in.ConsumeIntegralInRange(0, 3) == 0)
        outputs[0] = inputs[0];
    // || binds before ?:, so the bool is drawn only when the count is 0. A zero count then comes
    // with either a null pointer or a real array.
    data.audio_inputs = data.audio_inputs_count || in.ConsumeBool() ? inputs.data() : nullptr;
    data.audio_outputs = data.audio_outputs_count || in.ConsumeBool() ? outputs.data() : nullptr;
    // Built every time, so input is consumed alike whether or not the pointer is passed.
    clap_event_transport_t transport = anyTransport(in);
    data.transport = in.ConsumeBool() ? &transport : nullptr;
    Events events;
    // Event times are drawn against this block's frames.
    events.fill(in, frames);
    Pushed pushed;
    // One list in ten is passed as null, for input and for output alike.
    data.in_events = in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : &events.in;
    data.out_events = in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : &pushed.out;
    // Declared just before the call, so its scope covers the process call.
    AsAudio audio;
    plugin->process(plugin, &data);
}

// Casts whatever get_extension returns to the extension's struct type.
template <class Extension>
const Extension* extension(const clap_plugin_t* plugin, const char* id)
{
    return static_cast<const Extension*>(plugin->get_extension(plugin, id));
}

const char* anyApi(FuzzedDataProvider& in)
{
    // Real window API names, near misses, an empty string and null.
    return in.PickValueInArray<const char*>({CLAP_WINDOW_API_X11, CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_COCOA,
                                             CLAP_WINDOW_API_WAYLAND, "", "x1", "x11 ", nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library path is built from the two build-time macros.
    const std::string path = std::string(KESTRUNE_CLAP_DIR) + "/" FUZZ_PLUGIN ".clap";
    void* library = robust::openLibrary(path);
    // The entry symbol is looked up only if the library opened.
    const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    // Checked in order, with short-circuiting: the entry exists, it has init, init succeeds, and
    // the factory is found. factory is assigned inside the condition, and any failure exits before
    // the first input.
    if (!entry || !entry->init || !entry->init(path.c_str()) ||
        !(factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID)))) {
        std::fprintf(stderr, "no plug-in factory in %s\n", path.c_str());
        std::exit(1);
    }
    // Asked for what it does not have: nothing.
    if (entry->get_factory("clap.none") || entry->get_factory(""))
        std::exit(1);
    // Returns 0, telling libFuzzer that initialisation succeeded.
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    // Role, callback request, activation and timers are shared across inputs, so each input starts
    // from the main thread with nothing pending.
    role = Role::Main;
    callbackWanted = false;
    active = false;
    timers.clear();
    // Index 0 to 2; with exactly one plug-in, indices 1 and 2 should give null, and the code falls
    // back to 0.
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, in.ConsumeIntegralInRange(0, 2));
    if (!descriptor)
        descriptor = factory->get_plugin_descriptor(factory, 0);
    // Stops the run if there is no descriptor or the count is not exactly one.
    if (!descriptor || factory->get_plugin_count(factory) != 1)
        std::abort();
    const char* wrongIds[] = {"", "com.kestrune.", "com.kestrune.none"};
    // Any of these ids must be refused.
    if (factory->create_plugin(factory, &kHost, in.PickValueInArray(wrongIds)))
        std::abort();
    const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, descriptor->id);
    // A plug-in that cannot be created ends the input without a crash.
    if (!plugin)
        return 0;
    // Half the inputs start with init; the rest reach init only through action 0.
    if (in.ConsumeBool())
        plugin->init(plugin);

    for (int action = 0; action < kMaxActions && in.remaining_bytes() > 0; ++action) {
        // Eighteen actions. Values 6 and 7 both process, making a process call twice as likely as
        // the others, and 17 falls to default.
        switch (in.ConsumeIntegralInRange(0, 17)) {
        case 0:
            plugin->init(plugin);
            break;
        case 1: {
            // The smallest and largest block sizes are drawn apart, so the largest may be below
            // the smallest, 0, or far beyond kMaxFrames.
            uint32_t least = in.ConsumeIntegralInRange<uint32_t>(0, 4096);
            uint32_t most = in.ConsumeBool() ? in.PickValueInArray<uint32_t>({0, 1, 64, 512, 4096, kMaxFrames, 1u << 20,
                                                                              (1u << 20) + 1, 0xffffffffu})
                                             : in.ConsumeIntegralInRange<uint32_t>(0, kMaxFrames);
            const double rate = in.ConsumeBool() ? in.PickValueInArray({8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
                                                 : anyDouble(in) * 200000.0;
            // Only a successful activate sets active; a refused one leaves the earlier value.
            if (plugin->activate(plugin, rate, least, most))
                active = true;
            break;
        }
        case 2:
            plugin->deactivate(plugin);
            // Cleared whatever the plug-in made of the call.
            active = false;
            break;
        case 3: {
            // Kept in scope for this one call only, as in cases 4 and 5.
            AsAudio audio;
            plugin->start_processing(plugin);
            break;
        }
        case 4: {
            AsAudio audio;
            plugin->stop_processing(plugin);
            break;
        }
        case 5: {
            AsAudio audio;
            plugin->reset(plugin);
            break;
        }
        case 6:
        case 7:
            process(in, plugin);
            break;
        case 8: {
            // Destroyed at any point; the rest of the input goes to a new one.
            plugin->destroy(plugin);
            active = false;
            plugin = factory->create_plugin(factory, &kHost, descriptor->id);
            if (!plugin)
                return 0;
            break;
        }
        case 9: {
            // Known ids before and after init, and any other.
            const std::string id = in.ConsumeBool()
                                       ? in.PickValueInArray<std::string>({CLAP_EXT_PARAMS, CLAP_EXT_STATE,
                                                                           CLAP_EXT_GUI, CLAP_EXT_LATENCY,
                                                                           CLAP_EXT_AUDIO_PORTS, CLAP_EXT_TIMER_SUPPORT,
                                                                           CLAP_EXT_THREAD_CHECK, "clap.params.draft"})
                                       : in.ConsumeRandomLengthString(40);
            // One query in sixteen passes a null id; on_main_thread follows whether or not
            // anything was found.
            plugin->get_extension(plugin, in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : id.c_str());
            plugin->on_main_thread(plugin);
            break;
        }
        case 10:
        case 11: {
            const auto* params = extension<clap_plugin_params_t>(plugin, CLAP_EXT_PARAMS);
            if (!params)
                break;
            const uint32_t count = params->count(plugin);
            clap_param_info_t info{};
            // The index is either 0 to count + 1, reaching one and two past the end, or any value.
            // Because info starts zeroed, a failed get_info leaves info.id at 0.
            params->get_info(plugin, in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, count + 1)
                                                      : in.ConsumeIntegral<uint32_t>(),
                             &info);
            const clap_id id = in.ConsumeBool() ? info.id : anyId(in);
            double value = 0.0;
            // value stays 0 if get_value fails.
            params->get_value(plugin, id, &value);
            // Texts into buffers of exactly the size given.
            const uint32_t room = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2)
                                                   : in.ConsumeIntegralInRange<uint32_t>(0, 300);
            // The buffer is zero-filled and exactly room bytes long, so a write past it is caught;
            // with room 0 it has no bytes.
            auto text = std::make_unique<char[]>(room);
            // Success with a room of 0, or with no terminator within room, stops the run.
            if (params->value_to_text(plugin, id, in.ConsumeBool() ? value : anyValue(in), text.get(), room) &&
                (room == 0 || std::memchr(text.get(), 0, room) == nullptr))
                std::abort();  // a text without its end
            // Either the text just written, up to its first terminator, or any string of up to 300
            // characters.
            const std::string typed = in.ConsumeBool() && room > 0 ? std::string(text.get(), strnlen(text.get(), room))
                                                                 : in.ConsumeRandomLengthString(300);
            params->text_to_value(plugin, id, typed.c_str(), &value);
            break;
        }
        case 12: {
            // A flush: from the audio thread while active, else from the main one.
            const auto* params = extension<clap_plugin_params_t>(plugin, CLAP_EXT_PARAMS);
            if (!params)
                break;
            // Frames 0: event times are 0, 1 to 3, or any value.
            Events events;
            events.fill(in, 0);
            Pushed pushed;
            // Saved and restored, so the role played for the flush does not carry over into later
            // actions.
            const Role before = role;
            role = active ? Role::Audio : Role::Main;
            params->flush(plugin, in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : &events.in,
                          in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : &pushed.out);
            role = before;
            break;
        }
        case 13: {
            const auto* state = extension<clap_plugin_state_t>(plugin, CLAP_EXT_STATE);
            if (!state)
                break;
            // One Stream serves first for saving and then for loading.
            Stream saved;
            // The write mode is drawn here, so under Ending or Failing a save fails once failAfter
            // bytes have been written.
            saved.choose(in);
            if (in.ConsumeBool()) {
                // Its own state, whole, cut short, with a byte changed or
                // with more after it.
                state->save(plugin, &saved.out);
                // An empty save is always left as it is.
                switch (saved.bytes.empty() ? 0 : in.ConsumeIntegralInRange(0, 3)) {
                case 1:
                    // Cut to 0 .. size - 1 bytes, always shorter than the saved state.
                    saved.bytes.resize(in.ConsumeIntegralInRange<size_t>(0, saved.bytes.size() - 1));
                    break;
                case 2:
                    // XOR with a fuzzed byte, which may be 0 and leave the byte unchanged.
                    saved.bytes[in.ConsumeIntegralInRange<size_t>(0, saved.bytes.size() - 1)] ^= in.ConsumeIntegral<uint8_t>();
                    break;
                case 3:
                    // Appends 1 to 8 bytes of 0xff.
                    saved.bytes.resize(saved.bytes.size() + in.ConsumeIntegralInRange<size_t>(1, 8), 0xff);
                    break;
                default:
                    break;
                }
            } else {
                // Or any bytes from the input, up to 300 of them.
                saved.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
            }
            // Drawn again, so the load gets its own mode and limit; at returns to 0, so reading
            // starts at the first byte.
            saved.choose(in);
            state->load(plugin, &saved.in);
            break;
        }
        case 14: {
            const auto* gui = extension<clap_plugin_gui_t>(plugin, CLAP_EXT_GUI);
            if (!gui)
                break;
            const char* api = anyApi(in);
            // One call in four asks for a floating window.
            const bool floating = in.ConsumeIntegralInRange(0, 3) == 0;
            gui->is_api_supported(plugin, api, floating);
            const char* preferred = nullptr;
            bool preferredFloating = false;
            // preferred stays null if the call fails, and create then falls back to api.
            gui->get_preferred_api(plugin, &preferred, &preferredFloating);
            // Made but never given a window: no display is needed.
            if (in.ConsumeBool())
                gui->create(plugin, in.ConsumeBool() && preferred ? preferred : api, floating);
            gui->set_scale(plugin, anyDouble(in) * 4.0);
            // Filled from the input first, so a failed get_size leaves arbitrary values in w and
            // h.
            uint32_t w = in.ConsumeIntegral<uint32_t>(), h = in.ConsumeIntegral<uint32_t>();
            gui->get_size(plugin, &w, &h);
            gui->can_resize(plugin);
            clap_gui_resize_hints_t hints{};
            gui->get_resize_hints(plugin, &hints);
            // A fresh width with the height from get_size goes to adjust_size.
            w = in.ConsumeIntegral<uint32_t>();
            gui->adjust_size(plugin, &w, &h);
            gui->set_size(plugin, w, in.ConsumeIntegral<uint32_t>());
            gui->suggest_title(plugin, in.ConsumeRandomLengthString(20).c_str());
            // Shown and hidden without ever being given a parent window.
            gui->show(plugin);
            gui->hide(plugin);
            // Half the time the gui is left for the plug-in's destroy to clean up.
            if (in.ConsumeBool())
                gui->destroy(plugin);
            break;
        }
        case 15: {
            const auto* timer = extension<clap_plugin_timer_support_t>(plugin, CLAP_EXT_TIMER_SUPPORT);
            if (timer)
                timer->on_timer(plugin, !timers.empty() && in.ConsumeBool() ? timers.back() : anyId(in));
            break;
        }
        case 16: {
            if (const auto* latency = extension<clap_plugin_latency_t>(plugin, CLAP_EXT_LATENCY))
                latency->get(plugin);
            if (const auto* ports = extension<clap_plugin_audio_ports_t>(plugin, CLAP_EXT_AUDIO_PORTS)) {
                const bool input = in.ConsumeBool();
                const uint32_t count = ports->count(plugin, input);
                clap_audio_port_info_t info{};
                // Index 0 to count + 1, or any value, for the side chosen above.
                ports->get(plugin, in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, count + 1) : in.ConsumeIntegral<uint32_t>(),
                           input, &info);
            }
            break;
        }
        default:
            // Cleared before the call, so a request the plug-in makes during on_main_thread is
            // kept for a later action.
            if (callbackWanted) {
                callbackWanted = false;
                plugin->on_main_thread(plugin);
            }
            break;
        }
    }
    // Destroys the last instance, whether the first one or a replacement from action 8.
    plugin->destroy(plugin);
    // After destroy, every timer the plug-in registered must have been unregistered; otherwise the
    // run stops with the number still left.
    if (!timers.empty()) {
        std::fprintf(stderr, "the plug-in left %zu timers registered\n", timers.size());
        std::abort();
    }
    return 0;
}
