// The VST 3 bundles through their exported entry points (ModuleEntry,
// GetPluginFactory) and the interfaces a host uses, beside the VST 2 builds:
// identity and class IDs, parameters, every golden render bit for bit,
// changes inside a block, bypass, state, and calls a careless host makes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "golden_renders.h"
#include "plugin_host.h"
#include "vst3_effect.h"
#include "vst3_interfaces.h"
#include "wrapped_checks.h"

namespace {

using namespace kestrune::vst3;

std::string bundlePath(const std::string& name) { return std::string(KESTRUNE_VST3_DIR) + "/" + name + ".vst3"; }

// One loaded bundle library and its factory.
struct Bundle {
    // Stays null when dlopen fails; the destructor calls ModuleExit and dlclose only when this is
    // set.
    void* library = nullptr;
    // Stays null unless the library exports both ModuleEntry and GetPluginFactory and ModuleEntry
    // returns true, so tests check it before calling f().
    void* factory = nullptr;

    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than in a
    // later call; RTLD_LOCAL keeps this bundle's symbols out of the global namespace.
    explicit Bundle(const std::string& name)
    {
        library = dlopen(kestrune::vst3Library(bundlePath(name)).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
        auto get = reinterpret_cast<void* (*)()>(dlsym(library, "GetPluginFactory"));
        // The && chain fixes the order: ModuleEntry gets the library handle and must succeed
        // before GetPluginFactory is called. If it returns false, factory stays null but the
        // library stays open until the destructor.
        if (entry && get && entry(library))
            factory = get();
    }
    // ModuleExit runs before dlclose because its code lives in the library. It also runs after a
    // failed ModuleEntry, as long as the library opened.
    ~Bundle()
    {
        if (library) {
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")))
                exit();
            dlclose(library);
        }
    }
    // Reads the factory's function table, so it is only valid while factory is non-null.
    const FactoryTable& f() const { return tableOf<FactoryTable>(factory); }
    // Class 0 is the only one used. IdentityAndPinnedClassId asserts there is exactly one class.
    // The result of get_class_info is ignored, so on failure the zero-initialized info comes back.
    v3_class_info info() const
    {
        v3_class_info i{};
        f().v1.get_class_info(factory, 0, &i);
        return i;
    }
    // A component, initialized; null when the factory makes none.
    void* create() const
    {
        const v3_class_info i = info();
        void* component = nullptr;
        // The instance is asked for by info()'s class ID with the component interface. Any result
        // other than V3_OK gives null.
        if (f().v1.create_instance(factory, i.class_id, v3_component_iid, &component) != V3_OK)
            return nullptr;
        // Initialize gets a null host context and its result is not checked. Instance's destructor
        // pairs it with terminate.
        tableOf<ComponentTable>(component).base.initialize(component, nullptr);
        return component;
    }
};

// A component with its other interfaces, released in order.
struct Instance {
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;

    // When the bundle makes no component, processor and controller stay null as well, and the
    // tests assert on them before use.
    explicit Instance(const Bundle& bundle) : component(bundle.create())
    {
        if (!component)
            return;
        // Each successful query holds its own reference, which the destructor releases.
        query(v3_audio_processor_iid, processor);
        query(v3_edit_controller_iid, controller);
    }
    // The processor and controller references go first. Then the component is deactivated,
    // terminated and released, so its last reference goes after its other interfaces.
    // set_active(0) is called even if the instance was never activated.
    ~Instance()
    {
        if (processor)
            tableOf<v3_funknown>(processor).unref(processor);
        if (controller)
            tableOf<v3_funknown>(controller).unref(controller);
        if (component) {
            comp().set_active(component, 0);
            tableOf<ComponentTable>(component).base.terminate(component);
            tableOf<v3_funknown>(component).unref(component);
        }
    }
    v3_result query(const v3_tuid iid, void*& out)
    {
        return tableOf<v3_funknown>(component).query_interface(component, iid, &out);
    }
    // audio() and edit() dereference processor and controller, so they need the matching query to
    // have succeeded.
    const v3_component& comp() { return tableOf<ComponentTable>(component).component; }
    const v3_audio_processor& audio() { return tableOf<ProcessorTable>(processor).processor; }
    const v3_edit_controller& edit() { return tableOf<ControllerTable>(controller).controller; }
    // Follows the host's order: setup_processing, then set_active, then set_processing. The &&
    // stops at the first refusal, so a false result can leave the instance half started. The setup
    // asks for realtime mode, 32-bit samples, block as the largest frame count, and rate.
    bool start(double rate, int32_t block)
    {
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, rate};
        return audio().setup_processing(processor, &setup) == V3_OK && comp().set_active(component, 1) == V3_OK &&
               audio().set_processing(processor, 1) == V3_OK;
    }
};

// A memory stream, which can also be made to fail or to end early.
struct MemoryStream {
    // Must stay the first member: handle() reinterprets the object's address as a v3_bstream**, so
    // a plug-in calling through the handle finds this table and gets the MemoryStream back as
    // self.
    const v3_bstream* table;
    // Written data is appended here; reads take from it starting at `at`.
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // When set, both read and write return V3_FALSE, which stands for a failing host stream.
    bool failing = false;

    MemoryStream();
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
};

// One static table is shared by every MemoryStream, so the pointer each stream keeps stays valid
// for the whole run.
const v3_bstream* streamTable()
{
    // query_interface refuses every interface and ref/unref always return 1. No count is kept
    // because the streams live on the test's stack.
    static const struct {
        v3_funknown unknown;
        v3_bstream stream;
    } table = {
        {[](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; },
         [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
        {[](void* self, void* buffer, int32_t n, int32_t* done) -> v3_result {
             auto& s = *static_cast<MemoryStream*>(self);
             if (s.failing || n < 0)
                 return V3_FALSE;
             // Reading past the end is not an error. The read copies what is left, possibly 0
             // bytes, and returns V3_OK, so a truncated state shows up as a short read. Example:
             // 20 bytes held, at 16, n 8 gives take 4.
             const size_t take = std::min(static_cast<size_t>(n), s.bytes.size() - s.at);
             std::memcpy(buffer, s.bytes.data() + s.at, take);
             s.at += take;
             if (done)
                 *done = static_cast<int32_t>(take);
             return V3_OK;
         },
         [](void* self, void* buffer, int32_t n, int32_t* done) -> v3_result {
             auto& s = *static_cast<MemoryStream*>(self);
             if (s.failing || n < 0)
                 return V3_FALSE;
             const auto* p = static_cast<const uint8_t*>(buffer);
             // Writes always append all n bytes, whatever `at` is.
             s.bytes.insert(s.bytes.end(), p, p + n);
             if (done)
                 *done = n;
             return V3_OK;
         },
         [](void* self, int64_t pos, int32_t, int64_t* result) -> v3_result {
             auto& s = *static_cast<MemoryStream*>(self);
             // The origin argument is ignored: pos is taken from the start and clamped to 0..size.
             // Example: pos -3 gives 0, and pos 99 on 20 bytes gives 20.
             s.at = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(pos, 0), s.bytes.size()));
             if (result)
                 *result = static_cast<int64_t>(s.at);
             return V3_OK;
         },
         [](void* self, int64_t* pos) -> v3_result {
             if (pos)
                 *pos = static_cast<int64_t>(static_cast<MemoryStream*>(self)->at);
             return V3_OK;
         }}};
    return reinterpret_cast<const v3_bstream*>(&table);
}

MemoryStream::MemoryStream() : table(streamTable()) {}


// Opens the bundle's factory as an AEffect, so the VST 2 checks in wrapped_checks can drive it.
// bundle is declared first, so it is built first and destroyed last, and effClose runs while the
// library is still loaded.
struct Wrapped {
    Bundle bundle;
    AEffect* effect = nullptr;
    explicit Wrapped(const std::string& name) : bundle(name)
    {
        std::string error;
        if (bundle.factory)
            effect = kestrune::openVst3Effect(bundle.factory, &wrapped::testHost, error);
        // EXPECT_NE records the failure but lets construction finish with a null effect. Tests
        // assert on effect before use.
        EXPECT_NE(effect, nullptr) << name << ": " << error;
    }
    ~Wrapped()
    {
        if (effect)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
};

class Vst3 : public ::testing::TestWithParam<std::string> {};

// Once released, these may never change: sessions find the plug-ins by them.
const std::map<std::string, std::string>& pinnedClassIds()
{
    // IdentityAndPinnedClassId compares each entry with the upper-case hex of the class ID's 16
    // bytes.
    static const std::map<std::string, std::string> ids = {
        {"sweepling", "C12214EB2B958E028EDE3ED57D83BC8C"},
        {"quadspan", "A43342EE6D3E686D2DEC499C4B05AE33"},
        {"twistband", "A3C01D87CB31CA5E4CA22CC112AE7BD0"},
        {"loudmire", "BA2428429EAA0941D8693B60E2EEC1EF"},
        {"chambrel", "D33E771DD364FEF6B184B57FACD379D0"},
        {"agedmire", "90708A3710F8CB4C04F87CAD447CAF6A"},
    };
    return ids;
}

// Two upper-case digits per byte, so 16 bytes make the 32 characters stored in pinnedClassIds.
std::string hex(const uint8_t* bytes, size_t n)
{
    std::string out;
    // Two digits plus the terminator snprintf writes.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

TEST_P(Vst3, IdentityAndPinnedClassId)
{
    Bundle bundle(GetParam());
    ASSERT_NE(bundle.factory, nullptr);
    v3_factory_info factoryInfo{};
    ASSERT_EQ(bundle.f().v1.get_factory_info(bundle.factory, &factoryInfo), V3_OK);
    EXPECT_STREQ(factoryInfo.vendor, "kestrune");
    // Exactly one class is required, because info() and create() only ever use class 0.
    ASSERT_EQ(bundle.f().v1.num_classes(bundle.factory), 1);
    const v3_class_info info = bundle.info();
    EXPECT_STREQ(info.category, "Audio Module Class");
    const auto pinned = pinnedClassIds().find(GetParam());
    ASSERT_NE(pinned, pinnedClassIds().end()) << "no pinned class ID for " << GetParam();
#if defined(_WIN32)
    (void)pinned;
#else
    EXPECT_EQ(hex(info.class_id, 16), pinned->second);
#endif
    void* f2 = nullptr;
    // The factory must answer for the second factory interface before get_class_info_2 is called
    // through the same table.
    ASSERT_EQ(bundle.f().unknown.query_interface(bundle.factory, v3_plugin_factory_2_iid, &f2), V3_OK);
    v3_class_info_2 info2{};
    ASSERT_EQ(bundle.f().v2.get_class_info_2(bundle.factory, 0, &info2), V3_OK);
    EXPECT_STREQ(info2.vendor, "kestrune");
    EXPECT_STREQ(info2.version, KESTRUNE_VERSION);
    // rfind with position 0 can only match at the start, so this checks that sub_categories begins
    // with "Fx|".
    EXPECT_EQ(std::string(info2.sub_categories).rfind("Fx|", 0), 0u) << info2.sub_categories;

    testhost::Plugin vst2(GetParam());
    ASSERT_TRUE(vst2.loaded());
    // The class name must equal the VST 2 build's effect name.
    EXPECT_EQ(std::string(info.name), vst2.effectName());
}

TEST_P(Vst3, ParametersAsTheVst2BuildShowsThem)
{
    Wrapped vst3(GetParam());
    ASSERT_NE(vst3.effect, nullptr);
    testhost::Plugin vst2(GetParam());
    ASSERT_TRUE(vst2.loaded());
    // Both builds must expose the same number of programs before their parameters are compared.
    ASSERT_EQ(vst3.effect->numPrograms, vst2.effect->numPrograms);
    wrapped::expectParametersAsVst2(vst3.effect, vst2);
}

TEST_P(Vst3, ParameterFlagsBypassAndProgramChange)
{
    Bundle bundle(GetParam());
    Instance x(bundle);
    ASSERT_NE(x.controller, nullptr);
    const int32_t count = x.edit().get_parameter_count(x.controller);
    int bypasses = 0, programs = 0;
    for (int32_t i = 0; i < count; ++i) {
        v3_param_info info{};
        ASSERT_EQ(x.edit().get_parameter_info(x.controller, i, &info), V3_OK);
        // There must be exactly one bypass parameter: a two-state switch (step_count 1) that the
        // host may automate.
        if (info.flags & V3_PARAM_IS_BYPASS) {
            ++bypasses;
            EXPECT_EQ(info.step_count, 1);
            EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
        }
        // At most one program-change parameter, and it must be a list.
        if (info.flags & V3_PARAM_PROGRAM_CHANGE) {
            ++programs;
            EXPECT_TRUE(info.flags & V3_PARAM_IS_LIST);
        }
        // A hidden parameter may not be automatable.
        if (info.flags & V3_PARAM_IS_HIDDEN) {
            EXPECT_FALSE(info.flags & V3_PARAM_CAN_AUTOMATE);
        }
        // Every value's text reads back to a value showing the same text.
        v3_str_128 shown{};
        // The round trip is skipped when the plug-in cannot show 0.375, and for hidden or
        // read-only parameters.
        if (x.edit().get_parameter_string_for_value(x.controller, info.param_id, 0.375, shown) == V3_OK &&
            !(info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY))) {
            double back = -1.0;
            // The text must be stable, not the value. A stepped display may parse "shown" back to
            // a value other than 0.375, but that value must print the same text.
            if (x.edit().get_parameter_value_for_string(x.controller, info.param_id, shown, &back) == V3_OK) {
                v3_str_128 again{};
                x.edit().get_parameter_string_for_value(x.controller, info.param_id, back, again);
                EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown)),
                          std::u16string(reinterpret_cast<const char16_t*>(again)))
                    << "parameter " << info.param_id;
            }
        }
    }
    EXPECT_EQ(bypasses, 1);
    EXPECT_LE(programs, 1);
    v3_param_info none{};
    // Indexes just past the end and below zero must both be refused.
    EXPECT_NE(x.edit().get_parameter_info(x.controller, count, &none), V3_OK);
    EXPECT_NE(x.edit().get_parameter_info(x.controller, -1, &none), V3_OK);
}

// Every golden render through the VST 3 bundle gives the VST 2 build's bits.
TEST_P(Vst3, EveryGoldenRenderBitForBit)
{
    wrapped::expectEveryGoldenRender<Wrapped>(GetParam());
}

// A change inside a block: the VST 3 plug-in splits the block where a VST 2
// host splits its cycle, and sounds the same.
TEST_P(Vst3, ChangesAtTheirFrameWithinABlock)
{
    testhost::Plugin vst2(GetParam());
    Wrapped vst3(GetParam());
    ASSERT_TRUE(vst2.loaded());
    ASSERT_NE(vst3.effect, nullptr);
    // The first parameter a host may move, changed inside blocks.
    int32_t index = -1;
    {
        // A separate bundle and instance read the parameter infos. Both close at the end of this
        // scope, before the wrapped effect processes.
        Bundle bundle(GetParam());
        Instance x(bundle);
        v3_param_info info{};
        // The loop stops at the first automatable parameter that is neither bypass nor program
        // change, or when get_parameter_info refuses an index past the end.
        for (int32_t i = 0; index < 0 && x.edit().get_parameter_info(x.controller, i, &info) == V3_OK; ++i)
            if ((info.flags & V3_PARAM_CAN_AUTOMATE) && !(info.flags & (V3_PARAM_IS_BYPASS | V3_PARAM_PROGRAM_CHANGE)))
                index = static_cast<int32_t>(info.param_id);
    }
    // A plug-in with no such parameter fails here.
    ASSERT_GE(index, 0);
    wrapped::expectChangesAtTheirFrame(vst2, vst3.effect, index);
}

// Processes one block of the instance; points as (id, offset, value).
void processBlock(Instance& x, std::vector<float>& inL, std::vector<float>& inR, std::vector<float>& outL,
                  std::vector<float>& outR, const std::vector<std::tuple<v3_param_id, int32_t, double>>& points = {},
                  bool withChanges = true)
{
    // The table pointer comes first, so a Q's address serves as the queue object the plug-in calls
    // through. Each queue carries exactly one point.
    struct Q {
        const v3_param_value_queue_cpp* table;
        v3_param_id id;
        int32_t offset;
        double value;
    };
    static const v3_param_value_queue_cpp queueTable = [] {
        v3_param_value_queue_cpp t{};
        t.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
        t.ref = t.unref = [](void*) -> uint32_t { return 1; };
        t.queue.get_param_id = [](void* s) { return static_cast<Q*>(s)->id; };
        t.queue.get_point_count = [](void*) -> int32_t { return 1; };
        // Only point 0 exists. Any other index is refused without touching the outputs.
        t.queue.get_point = [](void* s, int32_t i, int32_t* o, double* v) -> v3_result {
            if (i != 0)
                return V3_INVALID_ARG;
            *o = static_cast<Q*>(s)->offset;
            *v = static_cast<Q*>(s)->value;
            return V3_OK;
        };
        return t;
    }();
    // Uses the same first-member layout as Q. queues points into processBlock's own vector.
    struct C {
        const v3_param_changes_cpp* table;
        std::vector<Q>* queues;
    };
    static const v3_param_changes_cpp changesTable = [] {
        v3_param_changes_cpp t{};
        t.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
        t.ref = t.unref = [](void*) -> uint32_t { return 1; };
        // There is one queue per point, so two points for the same ID reach the plug-in as two
        // queues.
        t.changes.get_param_count = [](void* s) { return static_cast<int32_t>(static_cast<C*>(s)->queues->size()); };
        t.changes.get_param_data = [](void* s, int32_t i) -> v3_param_value_queue** {
            auto& q = *static_cast<C*>(s)->queues;
            // An index out of range returns null rather than reading outside the vector.
            return i >= 0 && static_cast<size_t>(i) < q.size() ? reinterpret_cast<v3_param_value_queue**>(&q[i])
                                                                : nullptr;
        };
        return t;
    }();
    // The queue objects handed to the plug-in are elements of this vector, so it must not grow
    // after changes is built.
    std::vector<Q> queues;
    for (const auto& [id, offset, value] : points)
        queues.push_back({&queueTable, id, offset, value});
    C changes{&changesTable, &queues};
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // Two channels, silence flags 0, and the channel pointer array.
    v3_audio_bus_buffers in{2, 0, {ins}};
    v3_audio_bus_buffers out{2, 0, {outs}};
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    // The frame count comes from inL, so the other three vectors must be at least as long.
    // CarelessHostCalls passes four empty vectors to send 0 frames.
    data.nframes = static_cast<int32_t>(inL.size());
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &in;
    data.outputs = &out;
    // withChanges false hands the plug-in a null input_params, as some hosts do.
    data.input_params = withChanges ? reinterpret_cast<v3_param_changes**>(&changes) : nullptr;
    // Every call must return V3_OK, even the one CarelessHostCalls makes before set-up.
    EXPECT_EQ(x.audio().process(x.processor, &data), V3_OK);
}

TEST_P(Vst3, BypassPassesTheInputDelayedByTheLatency)
{
    Bundle bundle(GetParam());
    Instance x(bundle);
    ASSERT_TRUE(x.start(44100.0, 512));
    // The latency is read after start, so it is the figure for 44.1 kHz.
    const uint32_t latency = x.audio().get_latency_samples(x.processor);
    const golden::Input in = golden::makeSignal(golden::Signal::noise, 44100.0, 512 * 4);
    std::vector<float> inL(512), inR(512), outL(512), outR(512), allL, allR;
    for (int b = 0; b < 4; ++b) {
        std::copy(in.left.begin() + b * 512, in.left.begin() + (b + 1) * 512, inL.begin());
        std::copy(in.right.begin() + b * 512, in.right.begin() + (b + 1) * 512, inR.begin());
        // Bypass is switched on at frame 0 of the first block only. Later blocks carry no points,
        // so it stays on.
        if (b == 0)
            processBlock(x, inL, inR, outL, outR, {{kBypassId, 0, 1.0}});
        else
            processBlock(x, inL, inR, outL, outR);
        allL.insert(allL.end(), outL.begin(), outL.end());
        allR.insert(allR.end(), outR.begin(), outR.end());
    }
    // After the fade (under 512 frames), exactly the input, latency later.
    for (size_t i = 512; i < allL.size(); ++i) {
        ASSERT_EQ(allL[i], in.left[i - latency]) << i;
        ASSERT_EQ(allR[i], in.right[i - latency]) << i;
    }
    // No click: no step larger than the input's own.
    for (size_t i = 1; i < allL.size(); ++i)
        ASSERT_LT(std::fabs(allL[i] - allL[i - 1]), 2.5f) << i;
}

TEST_P(Vst3, StateRoundTripsAndBadStatesChangeNothing)
{
    Bundle bundle(GetParam());
    Instance a(bundle);
    ASSERT_NE(a.controller, nullptr);
    ASSERT_TRUE(a.start(44100.0, 256));
    // Constant inputs keep the processed block simple. Only the parameter values matter for the
    // saved state.
    std::vector<float> inL(256, 0.25f), inR(256, -0.25f), outL(256), outR(256);
    // Every visible parameter moved, the bypass on.
    std::vector<std::tuple<v3_param_id, int32_t, double>> points = {{kBypassId, 0, 1.0}};
    const int32_t count = a.edit().get_parameter_count(a.controller);
    for (int32_t i = 0; i < count; ++i) {
        v3_param_info info{};
        a.edit().get_parameter_info(a.controller, i, &info);
        if ((info.flags & V3_PARAM_CAN_AUTOMATE) && !(info.flags & (V3_PARAM_IS_BYPASS | V3_PARAM_PROGRAM_CHANGE)))
            points.emplace_back(info.param_id, 0, 0.2 + 0.6 * ((i * 7) % 10) / 10.0);
    }
    // All the points sit at offset 0 of a single block, so the saved state holds every moved
    // value.
    processBlock(a, inL, inR, outL, outR, points);
    MemoryStream saved;
    ASSERT_EQ(a.comp().get_state(a.component, saved.handle()), V3_OK);
    // More than 12 bytes are needed because the changed copies below write to bytes 4 and 12.
    ASSERT_GT(saved.bytes.size(), 12u);

    // b is never changed on purpose; its first state is the reference every refused load must
    // leave intact.
    Instance b(bundle);
    MemoryStream fresh;
    ASSERT_EQ(b.comp().get_state(b.component, fresh.handle()), V3_OK);
    // Each bad stream must be refused, and afterwards b's state must still equal fresh byte for
    // byte.
    auto refused = [&](std::vector<uint8_t> bytes, bool failing = false) {
        MemoryStream s;
        s.bytes = std::move(bytes);
        s.failing = failing;
        EXPECT_NE(b.comp().set_state(b.component, s.handle()), V3_OK);
        MemoryStream now;
        b.comp().get_state(b.component, now.handle());
        EXPECT_EQ(now.bytes, fresh.bytes);
    };
    // Every truncation is shorter than the full state. The step grows with n, giving lengths 0
    // through 8, then 10, 12, 14, 16, 19 and so on.
    for (size_t n = 0; n < saved.bytes.size(); n += 1 + n / 8)
        refused(std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + n));
    std::vector<uint8_t> newer = saved.bytes;
    // A copy with byte 4 set to 2 must be refused.
    newer[4] = 2;
    refused(newer);
    std::vector<uint8_t> foreign = saved.bytes;
    foreign[12] ^= 0x20;  // another plug-in's name
    refused(foreign);
    std::vector<uint8_t> garbage(saved.bytes.size());
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    refused(garbage);
    // Even the valid state must be refused when it comes through a failing stream.
    refused(saved.bytes, true);
    MemoryStream failing;
    failing.failing = true;
    // Saving into a failing stream must report failure too.
    EXPECT_NE(a.comp().get_state(a.component, failing.handle()), V3_OK);

    // at is reset before each load so the second load also starts at byte 0, whatever the first
    // one read or sought.
    saved.at = 0;
    ASSERT_EQ(b.comp().set_state(b.component, saved.handle()), V3_OK);
    saved.at = 0;
    // The controller gets the component state as well, as a host does, so get_parameter_normalised
    // reflects the loaded bypass.
    ASSERT_EQ(b.edit().set_component_state(b.controller, saved.handle()), V3_OK);
    MemoryStream again;
    ASSERT_EQ(b.comp().get_state(b.component, again.handle()), V3_OK);
    // Saving the loaded state must give back the same bytes.
    EXPECT_EQ(again.bytes, saved.bytes);
    EXPECT_EQ(b.edit().get_parameter_normalised(b.controller, kBypassId), 1.0);
}

TEST_P(Vst3, CarelessHostCalls)
{
    Bundle bundle(GetParam());
    Instance x(bundle);
    ASSERT_NE(x.processor, nullptr);
    // Unknown interfaces are refused with a null object.
    const v3_tuid unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // obj starts non-null so the check below shows the plug-in cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(x.query(unknown, obj), V3_NO_INTERFACE);
    EXPECT_EQ(obj, nullptr);
    void* again = nullptr;
    // The base interface and unit information must both be answered, and each reference is
    // released at once.
    ASSERT_EQ(x.query(v3_funknown_iid, again), V3_OK);
    tableOf<v3_funknown>(again).unref(again);
    void* units = nullptr;
    ASSERT_EQ(x.query(v3_unit_information_iid, units), V3_OK);
    tableOf<v3_funknown>(units).unref(units);
    // Arrangements other than stereo in and out are refused.
    v3_speaker_arrangement mono = V3_SPEAKER_C, stereo = V3_SPEAKER_L | V3_SPEAKER_R,
                           surround = 0x3F;
    v3_speaker_arrangement two[2] = {stereo, stereo};
    EXPECT_NE(x.audio().set_bus_arrangements(x.processor, &mono, 1, &mono, 1), V3_OK);
    EXPECT_NE(x.audio().set_bus_arrangements(x.processor, &surround, 1, &surround, 1), V3_OK);
    // Two buses per direction are refused even when each is stereo.
    EXPECT_NE(x.audio().set_bus_arrangements(x.processor, two, 2, two, 2), V3_OK);
    // Null arrangement pointers with a count of 1 must be refused.
    EXPECT_NE(x.audio().set_bus_arrangements(x.processor, nullptr, 1, nullptr, 1), V3_OK);
    // Only one stereo bus in and one stereo bus out is accepted.
    EXPECT_EQ(x.audio().set_bus_arrangements(x.processor, &stereo, 1, &stereo, 1), V3_OK);
    EXPECT_NE(x.audio().can_process_sample_size(x.processor, V3_SAMPLE_64), V3_OK);
    v3_bus_info bus{};
    // There is only audio input bus 0, and no event buses at all.
    EXPECT_NE(x.comp().get_bus_info(x.component, V3_AUDIO, V3_INPUT, 1, &bus), V3_OK);
    EXPECT_NE(x.comp().get_bus_info(x.component, V3_EVENT, V3_INPUT, 0, &bus), V3_OK);
    EXPECT_EQ(x.comp().get_bus_count(x.component, V3_EVENT, V3_INPUT), 0);
    // Out of order: processing and activating before set-up.
    std::vector<float> inL(64, 0.1f), inR(64, 0.1f), outL(64, 1.0f), outR(64, 1.0f);
    // Before set-up, set_processing is refused. process still returns V3_OK, but it writes
    // silence: the outputs start at 1.0, so a 0 shows the plug-in wrote them.
    EXPECT_NE(x.audio().set_processing(x.processor, 1), V3_OK);
    processBlock(x, inL, inR, outL, outR);
    EXPECT_EQ(outL[0], 0.0f);
    // Activation is refused before set-up as well.
    EXPECT_NE(x.comp().set_active(x.component, 1), V3_OK);
    // Set-up must refuse 64-bit samples, a largest block of 0 and a NaN rate.
    v3_process_setup bad{V3_REALTIME, V3_SAMPLE_64, 512, 44100.0};
    EXPECT_NE(x.audio().setup_processing(x.processor, &bad), V3_OK);
    bad = {V3_REALTIME, V3_SAMPLE_32, 0, 44100.0};
    EXPECT_NE(x.audio().setup_processing(x.processor, &bad), V3_OK);
    bad = {V3_REALTIME, V3_SAMPLE_32, 512, NAN};
    EXPECT_NE(x.audio().setup_processing(x.processor, &bad), V3_OK);
    // After the refusals, a proper start at 48 kHz with 64-frame blocks must still succeed.
    ASSERT_TRUE(x.start(48000.0, 64));
    // 0 frames only delivers parameters; no parameter-changes object at all.
    std::vector<float> none;
    // Empty vectors give 0 frames with possibly null channel pointers, and parameter 0 is still
    // delivered.
    processBlock(x, none, none, none, none, {{0, 0, 0.5}});
    processBlock(x, inL, inR, outL, outR, {}, false);
    // Points past the block, far before it, NaN and unknown IDs are harmless.
    processBlock(x, inL, inR, outL, outR, {{0, 1 << 30, 0.5}, {0, -5, 0.25}, {0, 3, NAN}, {0x7FFFFFFF, 0, 1.0}});
    for (float v : outL)
        EXPECT_TRUE(std::isfinite(v));
    // Initialize and terminate out of balance.
    EXPECT_EQ(tableOf<ComponentTable>(x.component).base.terminate(x.component), V3_OK);
    EXPECT_NE(tableOf<ComponentTable>(x.component).base.terminate(x.component), V3_OK);
    tableOf<ComponentTable>(x.component).base.initialize(x.component, nullptr);
}

TEST_P(Vst3, ManyInstancesOnSeveralThreads)
{
    // One library and factory are shared by all threads, which create and process instances at the
    // same time.
    Bundle bundle(GetParam());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, so each thread keeps its own t. With 0.1 * t, thread 0 feeds
        // silence on the left.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Instance x(bundle);
                // A missing processor or a failed start counts as a failure, and the round is
                // skipped.
                if (!x.processor || !x.start(44100.0, 128)) {
                    ++failures;
                    continue;
                }
                std::vector<float> inL(128, 0.1f * t), inR(128, -0.1f), outL(128), outR(128);
                for (int b = 0; b < 20; ++b)
                    processBlock(x, inL, inR, outL, outR, {{0, b % 128, (b % 10) / 10.0}});
                // Only the last block's left output is checked for non-finite samples.
                for (float v : outL)
                    if (!std::isfinite(v))
                        ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// One case per name from pluginNames, each named after its plug-in.
INSTANTIATE_TEST_SUITE_P(Bundles, Vst3, ::testing::ValuesIn(wrapped::pluginNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
