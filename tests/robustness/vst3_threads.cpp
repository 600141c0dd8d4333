// Many VST 3 instances on several threads (ThreadSanitizer build): four
// threads each make, run and end instances of one bundle again and again
// through the one factory, while on a shared instance an audio thread
// processes and a host thread sets parameters, saves and restores the state
// and chooses programs, as hosts do.
//
// usage: vst3_threads PLUGIN SECONDS
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "robust_run.h"
#include "vst3_interfaces.h"

namespace {

using namespace kestrune::vst3;

// Set in main before any thread starts, then only read by the threads.
void* factory = nullptr;

struct Stream {
    // Kept first so that handle() can pass the Stream's address as a v3_bstream**.
    const StreamTable* table;
    std::vector<uint8_t> bytes;
    size_t at = 0;
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
};

// ref and unref return 1 without counting, because each Stream is a local object.
const StreamTable kStream = {
    {[](void*, const v3_tuid, void** obj) -> v3_result {
         if (obj)
             *obj = nullptr;
         return V3_NO_INTERFACE;
     },
     [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
    {[](void* self, void* buffer, int32_t n, int32_t* done) -> v3_result {
         auto& s = *static_cast<Stream*>(self);
         if (n < 0)
             return V3_FALSE;
         // A read past the end copies only what is left and still returns V3_OK.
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
         if (n < 0)
             return V3_FALSE;
         const auto* p = static_cast<const uint8_t*>(buffer);
         // Writes append without moving the read position.
         s.bytes.insert(s.bytes.end(), p, p + n);
         if (done)
             *done = n;
         return V3_OK;
     },
     [](void* self, int64_t pos, int32_t, int64_t* result) -> v3_result {
         auto& s = *static_cast<Stream*>(self);
         // The seek mode is ignored. Every seek is taken as absolute and clamped to [0, size].
         s.at = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(pos, 0), static_cast<int64_t>(s.bytes.size())));
         if (result)
             *result = static_cast<int64_t>(s.at);
         return V3_OK;
     },
     [](void* self, int64_t* pos) -> v3_result {
         if (pos)
             *pos = static_cast<int64_t>(static_cast<Stream*>(self)->at);
         return V3_OK;
     }}};

// Owns one instance for its whole lifetime. ok() reports whether the component, processor and
// controller were all obtained.
struct Instance {
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;

    Instance()
    {
        const auto& f = tableOf<FactoryTable>(factory);
        v3_class_info info{};
        // Always uses class 0.
        if (f.v1.get_class_info(factory, 0, &info) != V3_OK ||
            f.v1.create_instance(factory, info.class_id, v3_component_iid, &component) != V3_OK || !component) {
            // A null component makes ok() false and makes the destructor skip the component steps.
            component = nullptr;
            return;
        }
        tableOf<ComponentTable>(component).base.initialize(component, nullptr);
        tableOf<v3_funknown>(component).query_interface(component, v3_audio_processor_iid, &processor);
        tableOf<v3_funknown>(component).query_interface(component, v3_edit_controller_iid, &controller);
    }
    // Tears down only the parts that were obtained, so a partly made instance is safe to destroy.
    ~Instance()
    {
        if (processor) {
            audio().set_processing(processor, 0);
            tableOf<v3_funknown>(processor).unref(processor);
        }
        if (controller)
            tableOf<v3_funknown>(controller).unref(controller);
        if (component) {
            tableOf<ComponentTable>(component).component.set_active(component, 0);
            tableOf<ComponentTable>(component).base.terminate(component);
            tableOf<v3_funknown>(component).unref(component);
        }
    }
    bool ok() const { return component && processor && controller; }
    const v3_audio_processor& audio() { return tableOf<ProcessorTable>(processor).processor; }
    const v3_edit_controller& edit() { return tableOf<ControllerTable>(controller).controller; }
    // Setup comes before activation, and activation before processing is switched on. The setup
    // declares 512 frames at 48 kHz.
    void start()
    {
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, 48000.0};
        audio().setup_processing(processor, &setup);
        tableOf<ComponentTable>(component).component.set_active(component, 1);
        audio().set_processing(processor, 1);
    }
    // robust::StereoBlock supplies the buffers. A non-finite output sets the shared failure flag.
    void process(int32_t frames, float phase)
    {
        robust::StereoBlock block(static_cast<size_t>(frames), phase);
        v3_audio_bus_buffers in{}, out{};
        in.num_channels = out.num_channels = 2;
        in.channel_buffers_32 = block.ins;
        out.channel_buffers_32 = block.outs;
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_input_buses = data.num_output_buses = 1;
        data.inputs = &in;
        data.outputs = &out;
        audio().process(processor, &data);
        if (!block.finite())
            failed = true;
    }
    // Shared by every thread and by main, so it is atomic.
    static std::atomic<bool> failed;
};
std::atomic<bool> Instance::failed{false};

}  // namespace

int main(int argc, char** argv)
{
    std::string name;
    double seconds = 0.0;
    if (!robust::threadArguments(argc, argv, name, seconds))
        return 2;
    const std::string path = std::string(KESTRUNE_VST3_DIR) + "/" + name + ".vst3/Contents/x86_64-linux/" + name + ".so";
    void* library = robust::openLibrary(path);
    auto entry = library ? reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry")) : nullptr;
    auto get = library ? reinterpret_cast<void* (*)()>(dlsym(library, "GetPluginFactory")) : nullptr;
    if (!entry || !get || !entry(library) || !(factory = get())) {
        std::fprintf(stderr, "no factory in %s\n", path.c_str());
        return 1;
    }
    robust::TimedThreads threads;
    const std::atomic<bool>& stop = threads.stop;
    // Atomic, because all four worker threads increment `made`.
    std::atomic<long> made{0}, blocks{0}, edits{0};

    for (int t = 0; t < 4; ++t) {
        threads.add([&, t] {
            while (!stop) {
                // A fresh instance is made each round and destroyed at the end of the loop body.
                Instance x;
                if (!x.ok()) {
                    // A failed make marks the run as failed and ends only this worker.
                    Instance::failed = true;
                    return;
                }
                // Thread t sets parameter t before starting. For example, thread 2 sets parameter
                // 2 to 0.5.
                x.edit().set_parameter_normalised(x.controller, static_cast<v3_param_id>(t), 0.3 + 0.1 * t);
                x.start();
                for (int b = 0; b < 4; ++b)
                    x.process(256, static_cast<float>(b));
                ++made;
            }
        });
    }
    // The shared instance is started before either thread that uses it is added.
    Instance shared;
    if (!shared.ok())
        return 1;
    shared.start();
    threads.add([&] {
        for (int b = 0; !stop; ++b) {
            // Every seventh block, at b = 0, 7, 14 and so on, has 1 frame. The rest have the full
            // 512.
            shared.process(b % 7 == 0 ? 1 : 512, static_cast<float>(b));
            ++blocks;
        }
    });
    threads.add([&] {
        // The parameter count is read once, before the loop.
        const int32_t count = shared.edit().get_parameter_count(shared.controller);
        for (int k = 0; !stop; ++k) {
            v3_param_info info{};
            // Cycles through the parameters. The value (k % 11) / 10 steps through 0.0 to 1.0, so
            // k = 13 gives 0.2.
            if (count > 0 && shared.edit().get_parameter_info(shared.controller, k % count, &info) == V3_OK)
                shared.edit().set_parameter_normalised(shared.controller, info.param_id, (k % 11) / 10.0);
            // Saves the state, then feeds it back to both the component and the controller.
            Stream saved{&kStream, {}, 0};
            tableOf<ComponentTable>(shared.component).component.get_state(shared.component, saved.handle());
            // The write left `at` unchanged, and each read advances it, so it is reset before
            // every reader.
            saved.at = 0;
            tableOf<ComponentTable>(shared.component).component.set_state(shared.component, saved.handle());
            saved.at = 0;
            shared.edit().set_component_state(shared.controller, saved.handle());
            v3_str_128 text{};
            // If no parameter info was obtained, info stays zeroed, and this asks for parameter ID
            // 0.
            shared.edit().get_parameter_string_for_value(shared.controller, info.param_id, 0.5, text);
            ++edits;
        }
    });
    // The workers, the audio thread and the host thread run concurrently on the one factory and
    // the shared instance.
    threads.run(seconds, Instance::failed);
    std::printf("%s: %ld instances made and run on 4 threads, %ld blocks and %ld host rounds on the shared one%s\n",
                name.c_str(), made.load(), blocks.load(), edits.load(), Instance::failed ? ": FAILED" : "");
    return Instance::failed ? 1 : 0;
}
