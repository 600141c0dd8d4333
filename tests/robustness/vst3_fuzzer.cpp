// VST 3 fuzzer: each input is a sequence of host calls on a fresh instance of
// one bundle (ModuleEntry, GetPluginFactory, the component and the interfaces
// it answers): calls in any order (process before setup, terminate in the
// middle, activate twice), any sample rate, block size and bus arrangement
// (refused ones among them), garbage and truncated states and streams that
// fail, unknown interface IDs, any parameter ID and value, and processing with
// any frame count, parameter changes at any offset and a process context with
// any values. The bundle comes from the sanitizer build, so an out-of-bounds
// access or undefined behaviour stops the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "robust_run.h"
#include "vst3_interfaces.h"

namespace {

using namespace kestrune::vst3;

// process draws frame counts up to this cap, and queue offsets go up to 10 beyond it.
constexpr int32_t kMaxFrames = 8192;
// Each input drives at most 64 actions, and fewer if its bytes run out first.
constexpr int kMaxActions = 64;

// Set once in LLVMFuzzerInitialize and shared by every input. Each input creates a fresh instance
// from it.
void* factory = nullptr;

using robust::anyDouble;

// A stream over the fuzzer's bytes, or one that writes; it may fail.
struct Stream {
    // Must stay the first member, because handle() passes the Stream's own address as a
    // v3_bstream**, and the plug-in finds the table pointer at offset 0.
    const void* table;
    std::vector<uint8_t> bytes;
    // The read position. Reads advance it, writes append at the end without moving it, and seeks
    // set it.
    size_t at = 0;
    // When set, both read and write return V3_FALSE without touching the bytes.
    bool failing = false;
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
};

// Built once as a function-local static. query_interface refuses every ID, and ref and unref
// always return 1 without counting, because each Stream lives on the caller's stack.
const void* streamTable()
{
    static const StreamTable table = {
        {[](void*, const v3_tuid, void** obj) -> v3_result {
             if (obj)
                 *obj = nullptr;
             return V3_NO_INTERFACE;
         },
         [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
        {[](void* self, void* buffer, int32_t n, int32_t* done) -> v3_result {
             auto& s = *static_cast<Stream*>(self);
             if (s.failing || n < 0 || !buffer)
                 return V3_FALSE;
             // Clamps the read to the bytes left. For example, with 10 bytes and at = 7, a request
             // for 5 copies 3, reports 3 as done, and leaves at = 10 with V3_OK.
             const size_t take = std::min(static_cast<size_t>(n), s.bytes.size() - s.at);
             if (take)
                 std::memcpy(buffer, s.bytes.data() + s.at, take);
             s.at += take;
             if (done)
                 *done = static_cast<int32_t>(take);
             return V3_OK;
         },
         [](void* self, void* buffer, int32_t n, int32_t* done) -> v3_result {
             auto& s = *static_cast<Stream*>(self);
             if (s.failing || n < 0 || !buffer)
                 return V3_FALSE;
             const auto* p = static_cast<const uint8_t*>(buffer);
             // Every write appends, whatever the read position is.
             s.bytes.insert(s.bytes.end(), p, p + n);
             if (done)
                 *done = n;
             return V3_OK;
         },
         [](void* self, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
             auto& s = *static_cast<Stream*>(self);
             // Mode 1 seeks from the current position, mode 2 from the end, and any other value
             // from the start.
             const int64_t base = mode == 1 ? static_cast<int64_t>(s.at) : mode == 2 ? static_cast<int64_t>(s.bytes.size()) : 0;
             // The offset is clamped to ±2^30 before it is added, so the sum cannot overflow, and
             // the target is then clamped to [0, size]. For example, with size 100, at = 40, mode
             // 1 and pos = -70, the result is 0.
             const int64_t to = std::min<int64_t>(std::max<int64_t>(base + std::max<int64_t>(std::min<int64_t>(pos, 1 << 30), -(1 << 30)), 0),
                                                  static_cast<int64_t>(s.bytes.size()));
             s.at = static_cast<size_t>(to);
             if (result)
                 *result = to;
             return V3_OK;
         },
         [](void* self, int64_t* pos) -> v3_result {
             // Reports the read position, or nothing if pos is null.
             if (pos)
                 *pos = static_cast<int64_t>(static_cast<Stream*>(self)->at);
             return V3_OK;
         }}};
    return &table;
}

// Parameter changes of one process call, with points anywhere.
struct Queue {
    // The table comes first for the same cast as in Stream, so a Queue* can be handed over as a
    // v3_param_value_queue**.
    const QueueTable* table;
    v3_param_id id;
    // Pairs of sample offset and value, in draw order, with no sorting or bounds applied.
    std::vector<std::pair<int32_t, double>> points;
};
struct Changes {
    const ChangesTable* table;
    std::vector<Queue> queues;
};

// The queue is read-only: it reports its ID, its point count and a bounds-checked point, and
// adding a point returns V3_FALSE.
const QueueTable kQueue = {
    {[](void*, const v3_tuid, void** obj) -> v3_result {
         if (obj)
             *obj = nullptr;
         return V3_NO_INTERFACE;
     },
     [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
    {[](void* self) { return static_cast<Queue*>(self)->id; },
     [](void* self) { return static_cast<int32_t>(static_cast<Queue*>(self)->points.size()); },
     [](void* self, int32_t i, int32_t* offset, double* value) -> v3_result {
         auto& q = *static_cast<Queue*>(self);
         if (i < 0 || static_cast<size_t>(i) >= q.points.size() || !offset || !value)
             return V3_INVALID_ARG;
         *offset = q.points[static_cast<size_t>(i)].first;
         *value = q.points[static_cast<size_t>(i)].second;
         return V3_OK;
     },
     [](void*, int32_t, double, int32_t*) -> v3_result { return V3_FALSE; }}};

// Returns queues by index with a bounds check. Adding a queue yields nullptr.
const ChangesTable kChanges = {
    {[](void*, const v3_tuid, void** obj) -> v3_result {
         if (obj)
             *obj = nullptr;
         return V3_NO_INTERFACE;
     },
     [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
    {[](void* self) { return static_cast<int32_t>(static_cast<Changes*>(self)->queues.size()); },
     [](void* self, int32_t i) -> v3_param_value_queue** {
         auto& c = *static_cast<Changes*>(self);
         if (i < 0 || static_cast<size_t>(i) >= c.queues.size())
             return nullptr;
         // The address points into the vector, so it stays valid only because process pushes every
         // queue before the plug-in sees them.
         return reinterpret_cast<v3_param_value_queue**>(&c.queues[static_cast<size_t>(i)]);
     },
     [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; }}};

// Picks one of three ranges: a small ID from 0 to 64, the bypass or program ID, or any 32-bit
// value.
v3_param_id anyId(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return in.ConsumeIntegralInRange<v3_param_id>(0, 64);
    case 1:
        return in.ConsumeBool() ? kBypassId : kProgramId;
    default:
        return in.ConsumeIntegral<v3_param_id>();
    }
}

void process(FuzzedDataProvider& in, void* processor)
{
    const auto& audio = tableOf<ProcessorTable>(processor).processor;
    // Zero and negative frame counts are included on purpose.
    const int32_t frames = in.ConsumeIntegralInRange<int32_t>(-4, kMaxFrames);
    // Keeps every buffer at least one sample long, so l[0] can be written even when frames is -4.
    const size_t room = static_cast<size_t>(std::max(frames, 1));
    std::vector<float> l(room), r(room), ol(room), or_(room);
    for (size_t i = 0; i < room; ++i)
        l[i] = r[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    // Half the time the first left sample is a NaN.
    if (in.ConsumeBool())
        l[0] = std::numeric_limits<float>::quiet_NaN();
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), or_.data()};
    v3_audio_bus_buffers inBus{}, outBus{};
    // One draw in four picks 0, 1 or 2 channels instead of 2. Channel pointers exist only for two
    // channels.
    inBus.num_channels = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 2) : 2;
    inBus.channel_buffers_32 = ins;
    outBus.num_channels = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 2) : 2;
    outBus.channel_buffers_32 = outs;
    // Lives on this stack frame until process returns.
    Changes changes{&kChanges, {}};
    const int queues = in.ConsumeIntegralInRange(0, 4);
    for (int q = 0; q < queues; ++q) {
        Queue queue{&kQueue, anyId(in), {}};
        const int points = in.ConsumeIntegralInRange(0, 4);
        for (int p = 0; p < points; ++p)
            queue.points.emplace_back(in.ConsumeIntegralInRange<int32_t>(-10, kMaxFrames + 10), anyDouble(in));
        changes.queues.push_back(queue);
    }
    v3_process_context context{};
    // Every context field is arbitrary, including the state flags and the time signature.
    context.state = in.ConsumeIntegral<uint32_t>();
    context.sample_rate = anyDouble(in) * 96000.0;
    context.project_time_in_samples = in.ConsumeIntegral<int64_t>();
    context.project_time_quarters = anyDouble(in) * 1e6;
    context.bar_position_quarters = anyDouble(in) * 1e6;
    context.bpm = anyDouble(in) * 300.0;
    context.time_sig_numerator = in.ConsumeIntegral<int32_t>();
    context.time_sig_denom = in.ConsumeIntegral<int32_t>();
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    // One draw in six asks for 64-bit samples while only 32-bit buffers are filled in.
    data.symbolic_sample_size = in.ConsumeIntegralInRange(0, 5) == 0 ? V3_SAMPLE_64 : V3_SAMPLE_32;
    data.nframes = frames;
    // Bus counts are 1 except for one draw in six, which picks 0 or 1. A count of 0 comes with a
    // null bus pointer.
    data.num_input_buses = in.ConsumeIntegralInRange(0, 5) == 0 ? in.ConsumeIntegralInRange(0, 1) : 1;
    data.num_output_buses = in.ConsumeIntegralInRange(0, 5) == 0 ? in.ConsumeIntegralInRange(0, 1) : 1;
    data.inputs = data.num_input_buses ? &inBus : nullptr;
    data.outputs = data.num_output_buses ? &outBus : nullptr;
    // Queue changes and the context are each passed only half the time, and null otherwise.
    data.input_params = in.ConsumeBool() ? reinterpret_cast<v3_param_changes**>(&changes) : nullptr;
    data.ctx = in.ConsumeBool() ? &context : nullptr;
    audio.process(processor, &data);
}

}  // namespace

// Loads the bundle once per fuzzer process. A missing entry point or factory exits at once,
// because no input could run without them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // FUZZ_PLUGIN is joined into the path by literal concatenation, so it must be a string literal
    // macro.
    const std::string path =
        std::string(KESTRUNE_VST3_DIR) + "/" FUZZ_PLUGIN ".vst3/Contents/x86_64-linux/" FUZZ_PLUGIN ".so";
    void* library = robust::openLibrary(path);
    auto entry = library ? reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry")) : nullptr;
    auto get = library ? reinterpret_cast<void* (*)()>(dlsym(library, "GetPluginFactory")) : nullptr;
    if (!entry || !get || !entry(library) || !(factory = get())) {
        std::fprintf(stderr, "no factory in %s\n", path.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto& f = tableOf<FactoryTable>(factory);
    v3_class_info info{};
    // A class index from -1 to 1. If it is refused, class 0 is asked instead. If that also fails,
    // info stays zeroed and creation is expected to fail.
    if (f.v1.get_class_info(factory, in.ConsumeIntegralInRange(-1, 1), &info) != V3_OK)
        f.v1.get_class_info(factory, 0, &info);
    void* component = nullptr;
    // An instance that cannot be created ends the input without a finding.
    if (f.v1.create_instance(factory, info.class_id, v3_component_iid, &component) != V3_OK || !component)
        return 0;
    const auto& unknown = tableOf<v3_funknown>(component);
    const auto& base = tableOf<ComponentTable>(component).base;
    const auto& comp = tableOf<ComponentTable>(component).component;
    void* processor = nullptr;
    void* controller = nullptr;
    // Half the inputs initialize before the interfaces are queried, so queries on an uninitialized
    // component are exercised too.
    if (in.ConsumeBool())
        base.initialize(component, nullptr);
    unknown.query_interface(component, v3_audio_processor_iid, &processor);
    unknown.query_interface(component, v3_edit_controller_iid, &controller);
    // Both interfaces are needed. Whichever one was obtained is released before the component.
    if (!processor || !controller) {
        if (processor)
            tableOf<v3_funknown>(processor).unref(processor);
        if (controller)
            tableOf<v3_funknown>(controller).unref(controller);
        unknown.unref(component);
        return 0;
    }
    const auto& audio = tableOf<ProcessorTable>(processor).processor;
    const auto& edit = tableOf<ControllerTable>(controller).controller;

    for (int action = 0; action < kMaxActions && in.remaining_bytes() > 0; ++action) {
        // Sixteen choices. 5 and 6 both process, which doubles its weight, and 15 reaches the
        // default view case.
        switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0:
            base.initialize(component, nullptr);
            break;
        case 1:
            base.terminate(component);
            break;
        case 2: {
            // Mode -1 to 3, sample size -1 to 2, block size -8 to 2^20, and a scaled rate, so
            // invalid setups are included.
            v3_process_setup setup{in.ConsumeIntegralInRange(-1, 3), in.ConsumeIntegralInRange(-1, 2),
                                   in.ConsumeIntegralInRange<int32_t>(-8, 1 << 20), anyDouble(in) * 200000.0};
            audio.setup_processing(processor, &setup);
            break;
        }
        case 3:
            // 2 is neither off nor on.
            comp.set_active(component, in.ConsumeIntegralInRange(0, 2));
            break;
        case 4:
            audio.set_processing(processor, in.ConsumeIntegralInRange(0, 2));
            break;
        case 5:
        case 6:
            process(in, processor);
            break;
        case 7: {
            v3_speaker_arrangement arrangements[3] = {in.ConsumeIntegral<uint64_t>(), in.ConsumeIntegral<uint64_t>(),
                                                      in.ConsumeIntegral<uint64_t>()};
            // The first output arrangement is drawn on its own, and the rest repeat the input
            // ones. Either array may be null and either count may be -1 to 3.
            v3_speaker_arrangement outs[3] = {in.ConsumeIntegral<uint64_t>(), arrangements[1], arrangements[2]};
            audio.set_bus_arrangements(processor, in.ConsumeBool() ? arrangements : nullptr,
                                       in.ConsumeIntegralInRange(-1, 3), in.ConsumeBool() ? outs : nullptr,
                                       in.ConsumeIntegralInRange(-1, 3));
            v3_speaker_arrangement got = 0;
            // Bus indices include negative ones.
            audio.get_bus_arrangement(processor, in.ConsumeIntegralInRange(0, 1), in.ConsumeIntegralInRange(-2, 2),
                                      &got);
            break;
        }
        case 8: {
            // Garbage, or a saved state cut short; a stream that may fail.
            Stream saved{streamTable(), {}, 0, in.ConsumeBool() && in.ConsumeBool()};
            if (in.ConsumeBool()) {
                comp.get_state(component, saved.handle());
                // Cuts the saved state to a random length from 0 to its full size.
                if (!saved.bytes.empty())
                    saved.bytes.resize(in.ConsumeIntegralInRange<size_t>(0, saved.bytes.size()));
                // May XOR one byte with a drawn value, which can be 0 and so leave the byte
                // unchanged.
                if (!saved.bytes.empty() && in.ConsumeBool())
                    saved.bytes[in.ConsumeIntegralInRange<size_t>(0, saved.bytes.size() - 1)] ^= in.ConsumeIntegral<uint8_t>();
            } else {
                // Up to 256 garbage bytes. ConsumeBytes returns fewer when the input runs short.
                saved.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
            }
            // Rewinds so the reader starts at the first byte.
            saved.at = 0;
            // Both bools must be true, so the read fails 1 time in 4.
            saved.failing = in.ConsumeBool() && in.ConsumeBool();
            // The bytes go either to the component or to the controller, never to both.
            if (in.ConsumeBool())
                comp.set_state(component, saved.handle());
            else
                edit.set_component_state(controller, saved.handle());
            break;
        }
        case 9: {
            // Both states are appended to one stream, and it refuses writes half the time.
            Stream out{streamTable(), {}, 0, in.ConsumeBool()};
            comp.get_state(component, out.handle());
            edit.get_state(controller, out.handle());
            break;
        }
        case 10: {
            v3_tuid iid;
            // Every byte of the interface ID comes from the input.
            for (auto& b : iid)
                b = static_cast<char>(in.ConsumeIntegral<uint8_t>());
            void* answer = nullptr;
            // Any interface handed out is released at once, so no reference outlives the action.
            if (unknown.query_interface(component, iid, &answer) == V3_OK && answer)
                tableOf<v3_funknown>(answer).unref(answer);
            answer = nullptr;
            if (tableOf<v3_funknown>(controller).query_interface(controller, iid, &answer) == V3_OK && answer)
                tableOf<v3_funknown>(answer).unref(answer);
            break;
        }
        case 11: {
            // All four calls use the same ID, with independent values.
            const v3_param_id id = anyId(in);
            edit.set_parameter_normalised(controller, id, anyDouble(in));
            edit.get_parameter_normalised(controller, id);
            edit.normalised_parameter_to_plain(controller, id, anyDouble(in));
            edit.plain_parameter_to_normalised(controller, id, anyDouble(in) * 100.0);
            break;
        }
        case 12: {
            v3_str_128 text{};
            const v3_param_id id = anyId(in);
            edit.get_parameter_string_for_value(controller, id, anyDouble(in), text);
            // Up to 130 characters. At most 127 are widened byte by byte into UTF-16 units.
            const std::string typed = in.ConsumeRandomLengthString(130);
            for (size_t i = 0; i < typed.size() && i < 127; ++i)
                text[i] = static_cast<int16_t>(static_cast<unsigned char>(typed[i]));
            // The terminator goes at min(size, 127). For example, a 130-character string keeps 127
            // units and has text[127] = 0.
            text[std::min<size_t>(typed.size(), 127)] = 0;
            double value = 0.0;
            edit.get_parameter_value_for_string(controller, id, text, &value);
            break;
        }
        case 13: {
            v3_param_info pinfo{};
            // The modulo keeps the sign, so indices from -99999 to 99999 are asked.
            edit.get_parameter_info(controller, in.ConsumeIntegral<int32_t>() % 100000, &pinfo);
            v3_bus_info bus{};
            // Media type, direction and bus index each include out-of-range values.
            comp.get_bus_info(component, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                              in.ConsumeIntegralInRange(-2, 2), &bus);
            comp.get_bus_count(component, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2));
            comp.activate_bus(component, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                              in.ConsumeIntegralInRange(-2, 2), in.ConsumeBool());
            audio.can_process_sample_size(processor, in.ConsumeIntegral<int32_t>());
            audio.get_latency_samples(processor);
            audio.get_tail_samples(processor);
            break;
        }
        case 14: {
            void* units = nullptr;
            if (unknown.query_interface(component, v3_unit_information_iid, &units) == V3_OK && units) {
                const auto& u = tableOf<UnitInfoTable>(units).units;
                v3_str_128 name{};
                // List IDs from -1 to 2 and program indices from -999 to 999.
                u.get_program_name(units, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegral<int32_t>() % 1000,
                                   name);
                v3_program_list_info list{};
                u.get_program_list_info(units, in.ConsumeIntegralInRange(-1, 2), &list);
                v3_unit_info unit{};
                u.get_unit_info(units, in.ConsumeIntegralInRange(-1, 2), &unit);
                tableOf<v3_funknown>(units).unref(units);
            }
            break;
        }
        default: {
            // The view without a display: it must refuse to attach.
            if (auto** view = edit.create_view(controller, in.ConsumeBool() ? "editor" : "other")) {
                const auto& v = tableOf<ViewTable>(view).view;
                v3_view_rect rect{};
                v.get_size(view, &rect);
                v.set_frame(view, nullptr);
                v.removed(view);
                tableOf<v3_funknown>(view).unref(view);
            }
            break;
        }
        }
    }
    // Teardown always runs in this order, whether or not the actions initialized, activated or
    // terminated the instance: stop processing, deactivate, terminate, then release both
    // interfaces before the component.
    audio.set_processing(processor, 0);
    comp.set_active(component, 0);
    base.terminate(component);
    tableOf<v3_funknown>(processor).unref(processor);
    tableOf<v3_funknown>(controller).unref(controller);
    unknown.unref(component);
    return 0;
}
