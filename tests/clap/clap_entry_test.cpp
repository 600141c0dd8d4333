// The CLAP plug-ins through their exported clap_entry, the factory and the
// extensions a host uses, beside the VST 2 builds: identity, parameters,
// every golden render bit for bit, changes inside a block, bypass, state,
// and the order of the lifetime calls.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include "clap_effect.h"
#include "golden_renders.h"
#include "plugin_host.h"
#include "wrapped_checks.h"

namespace {

// Builds the bundle path from the KESTRUNE_CLAP_DIR build definition. For a name "x" it gives
// "<dir>/x.clap".
std::string libraryPath(const std::string& name) { return std::string(KESTRUNE_CLAP_DIR) + "/" + name + ".clap"; }

// One loaded library and its initialized entry.
struct Library {
    // Stays null when dlopen fails. entry stays null when the library has no clap_entry symbol or
    // its init refuses, so callers need to check only entry, or factory().
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;

    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than in the
    // middle of a test. RTLD_LOCAL keeps the plug-in's symbols out of the global namespace shared
    // with the VST 2 build loaded in the same process.
    explicit Library(const std::string& name)
    {
        const std::string path = libraryPath(name);
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        // A refused init clears entry, so the destructor never calls deinit on an entry that was
        // not initialized.
        if (entry && !entry->init(path.c_str()))
            entry = nullptr;
    }
    // deinit runs before dlclose because its code lives in the library being closed.
    ~Library()
    {
        if (entry)
            entry->deinit();
        if (handle)
            dlclose(handle);
    }
    // Returns null without an entry. Tests assert non-null before calling through it.
    const clap_plugin_factory_t* factory() const
    {
        return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID)) : nullptr;
    }
};


// A CLAP plug-in behind a VST 2 record, as kestrune-host drives it.
struct Wrapped {
    // Declared before effect, so the library is loaded before the constructor body uses
    // library.entry. The destructor body closes the effect first; the library is then destroyed,
    // which deinitializes and unloads it afterwards.
    Library library;
    AEffect* effect = nullptr;
    // A failed open records the plug-in name and the error text. Callers then assert effect is
    // non-null before using it.
    explicit Wrapped(const std::string& name) : library(name)
    {
        std::string error;
        if (library.entry)
            effect = kestrune::openClapEffect(library.entry, &wrapped::testHost, error);
        EXPECT_NE(effect, nullptr) << name << ": " << error;
    }
    ~Wrapped()
    {
        // effClose is sent only when the open succeeded.
        if (effect)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
};

// A bare host for calls made directly.
const clap_host_t* bareHost()
{
    // A function-local static, so the pointer stays valid for any plug-in holding it.
    // get_extension answers null for every id, so plug-ins see a host with no extensions. The
    // three request callbacks do nothing and host_data is null.
    static const clap_host_t host = {
        CLAP_VERSION_INIT, nullptr, "test", "kestrune", "", "1",
        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
        [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
    return &host;
}

// Each test runs once per plug-in name, as instantiated at the end of the file.
class Clap : public ::testing::TestWithParam<std::string> {};

TEST_P(Clap, IdentityAndFeatures)
{
    Library library(GetParam());
    ASSERT_NE(library.entry, nullptr);
    const clap_plugin_factory_t* f = library.factory();
    ASSERT_NE(f, nullptr);
    // Each library must expose exactly one plug-in, at index 0.
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    // The id, name and vendor must follow the fixed scheme, and the version must equal the build's
    // KESTRUNE_VERSION.
    EXPECT_EQ(std::string(d->id), "com.kestrune." + GetParam());
    EXPECT_EQ(std::string(d->name), GetParam());
    EXPECT_EQ(std::string(d->vendor), "kestrune");
    EXPECT_EQ(std::string(d->version), KESTRUNE_VERSION);
    EXPECT_TRUE(d->description && *d->description);
    std::vector<std::string> features;
    // Reads the null-terminated feature list. A null list leaves features empty, which the size
    // check below then fails.
    for (const char* const* x = d->features; x && *x; ++x)
        features.push_back(*x);
    ASSERT_GE(features.size(), 3u);
    EXPECT_EQ(features[0], "audio-effect");
    EXPECT_EQ(features[1], "stereo");
    // Index 1 is past the single plug-in, and an unknown id must not create an instance.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->create_plugin(f, bareHost(), "com.kestrune.none"), nullptr);
}

TEST_P(Clap, LifetimeOrder)
{
    Library library(GetParam());
    const clap_plugin_factory_t* f = library.factory();
    ASSERT_NE(f, nullptr);
    const clap_plugin_t* p = f->create_plugin(f, bareHost(), f->get_plugin_descriptor(f, 0)->id);
    ASSERT_NE(p, nullptr);
    // Before init: no extension, no activation.
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_STATE), nullptr);
    // Activation is refused before init, even with valid arguments.
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 512));
    ASSERT_TRUE(p->init(p));
    EXPECT_NE(p->get_extension(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_NE(p->get_extension(p, CLAP_EXT_AUDIO_PORTS), nullptr);
    EXPECT_EQ(p->get_extension(p, "clap.none"), nullptr);
    // Processing only when active; nothing past the end of the buffers.
    EXPECT_FALSE(p->start_processing(p));
    // A maximum of zero frames is refused, and so is a negative sample rate.
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 0));
    EXPECT_FALSE(p->activate(p, -1.0, 1, 512));
    ASSERT_TRUE(p->activate(p, 44100.0, 1, 512));
    // A second activate while already active is refused.
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 512));
    EXPECT_TRUE(p->start_processing(p));
    // Buffers of 512 frames match the maximum given to activate.
    std::vector<float> l(512, 0.25f), r(512, -0.25f), ol(512), orr(512);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    // The fields are the 32-bit channel pointers, no 64-bit data, two channels, zero latency and
    // no constant channels.
    clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
    // Value-initialized, so transport, in_events and out_events are null. The call must still
    // return CONTINUE.
    clap_process_t data{};
    data.frames_count = 512;
    data.audio_inputs = &in;
    data.audio_outputs = &out;
    data.audio_inputs_count = 1;
    data.audio_outputs_count = 1;
    EXPECT_EQ(p->process(p, &data), CLAP_PROCESS_CONTINUE);
    // A host that lists no buffers is given nothing written.
    data.audio_outputs_count = 0;
    data.audio_inputs_count = 0;
    EXPECT_EQ(p->process(p, &data), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p);
    p->deactivate(p);
    // Destroyed while active is ended in order too.
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 64));
    p->destroy(p);
}

TEST_P(Clap, ParametersAsTheVst2BuildShowsThem)
{
    // The CLAP build is reached through the VST 2 wrapper, so one shared check compares it against
    // the native VST 2 build.
    Wrapped clap(GetParam());
    ASSERT_NE(clap.effect, nullptr);
    testhost::Plugin vst2(GetParam());
    ASSERT_TRUE(vst2.loaded());
    wrapped::expectParametersAsVst2(clap.effect, vst2);
}

// The parameters as the plug-in lists them.
std::vector<clap_param_info_t> listed(const std::string& name)
{
    // Stays empty when the library, factory, creation or init fails.
    std::vector<clap_param_info_t> out;
    Library library(name);
    const clap_plugin_factory_t* f = library.factory();
    const clap_plugin_t* p = f ? f->create_plugin(f, bareHost(), f->get_plugin_descriptor(f, 0)->id) : nullptr;
    if (!p || !p->init(p))
        return out;
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    clap_param_info_t info{};
    // Stops at the first index get_info refuses, so no count call is needed. Each info is copied
    // by value, so names outlive the instance destroyed below.
    for (uint32_t i = 0; params && params->get_info(p, i, &info); ++i)
        out.push_back(info);
    // The instance is destroyed before the local Library unloads at return.
    p->destroy(p);
    return out;
}

TEST_P(Clap, ParameterFlagsTextsAndBypass)
{
    testhost::Plugin vst2(GetParam());
    ASSERT_TRUE(vst2.loaded());
    Library library(GetParam());
    const clap_plugin_factory_t* f = library.factory();
    const clap_plugin_t* p = f->create_plugin(f, bareHost(), f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    ASSERT_NE(params, nullptr);
    const uint32_t count = params->count(p);
    // The CLAP build lists one parameter more than the VST 2 build: the bypass, checked at the
    // last index after the loop.
    ASSERT_EQ(count, static_cast<uint32_t>(vst2.effect->numParams) + 1);
    clap_param_info_t info{};
    // An index equal to count is out of range, and a null info pointer is refused.
    EXPECT_FALSE(params->get_info(p, count, &info));
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
    // Covers every index but the last, the bypass.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        ASSERT_TRUE(params->get_info(p, i, &info));
        // Ids equal indices, which later tests rely on when passing info.id as a VST 2 index.
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(std::string(info.name), vst2.paramName(static_cast<int32_t>(i)));
        EXPECT_EQ(info.min_value, 0.0);
        // Stepped parameters must have an integral maximum; all others span 0 to 1.
        if (info.flags & CLAP_PARAM_IS_STEPPED)
            EXPECT_EQ(info.max_value, std::floor(info.max_value));
        else
            EXPECT_EQ(info.max_value, 1.0);
        // Hidden and read-only parameters skip the text checks.
        if (info.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY))
            continue;
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // A value's text reads back as a value with the same text.
        char shown[64] = {};
        // For a stepped maximum of 4 this gives 2, and for a maximum of 1 it gives 0. Continuous
        // parameters use 0.37.
        const double mid = info.flags & CLAP_PARAM_IS_STEPPED ? std::floor(info.max_value / 2) : 0.37;
        ASSERT_TRUE(params->value_to_text(p, info.id, mid, shown, sizeof shown)) << i;
        // (A value that follows another, as a linked gain does, has one text.)
        char low[64] = {}, high[64] = {};
        params->value_to_text(p, info.id, 0.0, low, sizeof low);
        params->value_to_text(p, info.id, info.max_value, high, sizeof high);
        double back = -1.0;
        // Equal texts at both ends mean text cannot identify a value, so the round trip is
        // skipped.
        if (std::strcmp(low, high) == 0)
            continue;
        // back may differ from mid when the text rounds. Only its text must match.
        ASSERT_TRUE(params->text_to_value(p, info.id, shown, &back)) << i << " " << shown << " " << low << " " << high;
        char again[64] = {};
        ASSERT_TRUE(params->value_to_text(p, info.id, back, again, sizeof again));
        EXPECT_STREQ(shown, again) << i;
        // A short buffer is never written past.
        char tiny[3] = {'x', 'x', 'x'};
        // A size of 2 allows one character and the terminator. The call must still succeed, and
        // tiny[2] keeps its 'x', proving nothing was written past the given size.
        EXPECT_TRUE(params->value_to_text(p, info.id, mid, tiny, 2));
        EXPECT_EQ(tiny[1], '\0');
        EXPECT_EQ(tiny[2], 'x');
        // NaN has no text and is refused.
        EXPECT_FALSE(params->value_to_text(p, info.id, NAN, shown, sizeof shown));
    }
    ASSERT_TRUE(params->get_info(p, count - 1, &info));
    // The extra last parameter must carry the bypass flag.
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_BYPASS);
    double v = -1.0;
    // Both calls must refuse this id.
    EXPECT_FALSE(params->get_value(p, 0x7FFF, &v));
    EXPECT_FALSE(params->text_to_value(p, 0x7FFF, "1", &v));
    p->destroy(p);
}

TEST_P(Clap, EveryGoldenRenderBitForBit)
{
    // Wrapped is the type the shared check constructs for each plug-in it renders.
    wrapped::expectEveryGoldenRender<Wrapped>(GetParam());
}

// A change inside a block: the CLAP plug-in splits the block where a VST 2
// host splits its cycle, and sounds the same.
TEST_P(Clap, ChangesAtTheirFrameWithinABlock)
{
    testhost::Plugin vst2(GetParam());
    Wrapped clap(GetParam());
    ASSERT_TRUE(vst2.loaded());
    ASSERT_NE(clap.effect, nullptr);
    // The first parameter a host may move.
    int32_t index = -1;
    // listed opens its own copy of the library. The first automatable parameter that is neither
    // bypass nor stepped is chosen; index stays -1 if there is none, which fails the assert.
    for (const clap_param_info_t& info : listed(GetParam()))
        if (index < 0 && (info.flags & CLAP_PARAM_IS_AUTOMATABLE) && !(info.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED)))
            index = static_cast<int32_t>(info.id);
    ASSERT_GE(index, 0);
    wrapped::expectChangesAtTheirFrame(vst2, clap.effect, index);
}

// The transport of a block and a transport event inside it (a jump): the
// effect hears each from its frame on, as a VST 2 host split there answers.
TEST_P(Clap, TransportEventsAtTheirFrame)
{
    testhost::Plugin vst2(GetParam());
    ASSERT_TRUE(vst2.loaded());
    const double rate = 44100.0;
    // Small blocks: sweepling asks for the time again 21 calls after the
    // host agreed, which here is the piece after the jump.
    const int32_t block = 64;
    // 2048 frames. The jump lands at frame 1312, halfway into block 20 (frames 1280 to 1343).
    const size_t frames = 32 * block;
    const size_t jumpFrame = 20 * block + 32;
    const golden::Input in = golden::makeSignal(golden::Signal::noise, rate, frames);
    // At 44100 Hz this is ten seconds in.
    const double jump = 441000.0;  // where the transport jumps to
    // Position of each frame: before the jump as counted, after it from there.
    auto position = [&](size_t frame) {
        // Frame 1311 maps to 1311, frame 1312 to 441000 and frame 1344 to 441032.
        return frame < jumpFrame ? static_cast<double>(frame) : jump + static_cast<double>(frame - jumpFrame);
    };

    // The VST 2 reference render. time is updated in place before each call, and vst2.timeInfo
    // points at it.
    VstTimeInfo time{};
    time.sampleRate = rate;
    time.tempo = 120.0;
    time.flags = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;
    std::vector<float> l2(frames), r2(frames);
    vst2.timeInfo = &time;
    vst2.setSampleRate(static_cast<float>(rate));
    vst2.setBlockSize(block);
    vst2.resume();
    for (size_t at = 0; at < frames;) {
        // blockEnd is the next multiple of 64. At 1280 it is 1344 and the jump at 1312 lies
        // inside, so the piece ends at 1312. At 1312, at is no longer below jumpFrame, so it runs
        // to 1344. Block 20 thus goes as two calls of 32 frames.
        const size_t blockEnd = (at / block + 1) * block;
        const size_t end = at < jumpFrame && jumpFrame < blockEnd ? jumpFrame : blockEnd;
        time.samplePos = position(at);
        // Quarter notes at 120 BPM: 441000 samples is 10 seconds, which gives 20.
        time.ppqPos = time.samplePos / rate * 120.0 / 60.0;
        float* ins[2] = {const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at)};
        float* outs[2] = {l2.data() + at, r2.data() + at};
        vst2.effect->processReplacing(vst2.effect, ins, outs, static_cast<int32_t>(end - at));
        at = end;
    }
    vst2.suspend();

    // The CLAP render uses whole 64-frame blocks. Each block carries its start transport, and
    // block 20 also carries the jump as an event.
    Library library(GetParam());
    const clap_plugin_factory_t* f = library.factory();
    const clap_plugin_t* p = f->create_plugin(f, bareHost(), f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    ASSERT_TRUE(p->activate(p, rate, 1, block));
    ASSERT_TRUE(p->start_processing(p));
    auto transportAt = [&](double pos, uint32_t offset) {
        clap_event_transport_t t{};
        t.header = {sizeof t, offset, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                  CLAP_TRANSPORT_IS_PLAYING;
        t.tempo = 120.0;
        // Fixed-point beats: seconds times two beats per second, scaled by CLAP_BEATTIME_FACTOR
        // and rounded. The jump gives 20 beats.
        t.song_pos_beats = std::llround(pos / rate * 2.0 * CLAP_BEATTIME_FACTOR);
        t.song_pos_seconds = std::llround(pos / rate * CLAP_SECTIME_FACTOR);
        return t;
    };
    std::vector<float> l3(frames), r3(frames);
    for (size_t start = 0; start < frames; start += block) {
        clap_event_transport_t blockTransport = transportAt(position(start), 0);
        std::vector<clap_event_transport_t> events;
        // Only the block starting at 1280 holds the jump, at offset 32.
        if (start < jumpFrame && jumpFrame < start + block)
            events.push_back(transportAt(jump, static_cast<uint32_t>(jumpFrame - start)));
        clap_input_events_t list{};
        // ctx points at this block's events. get returns null for an index past the end.
        list.ctx = &events;
        list.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<std::vector<clap_event_transport_t>*>(l->ctx)->size());
        };
        list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto& v = *static_cast<std::vector<clap_event_transport_t>*>(l->ctx);
            return i < v.size() ? &v[i].header : nullptr;
        };
        float* ins[2] = {const_cast<float*>(in.left.data() + start), const_cast<float*>(in.right.data() + start)};
        float* outs[2] = {l3.data() + start, r3.data() + start};
        clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0};
        clap_audio_buffer_t ob{outs, nullptr, 2, 0, 0};
        clap_process_t data{};
        data.frames_count = block;
        data.transport = &blockTransport;
        data.audio_inputs = &ib;
        data.audio_outputs = &ob;
        data.audio_inputs_count = 1;
        data.audio_outputs_count = 1;
        data.in_events = &list;
        ASSERT_EQ(p->process(p, &data), CLAP_PROCESS_CONTINUE);
    }
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    // Bitwise comparison, so even a one-ulp difference fails.
    EXPECT_EQ(std::memcmp(l2.data(), l3.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r2.data(), r3.data(), frames * sizeof(float)), 0);
}

// Renders two blocks of noise through a wrapped plug-in.
std::vector<float> renderNoise(AEffect* e)
{
    // Two blocks of 256 frames, 512 in all.
    const int32_t block = 256;
    const golden::Input in = golden::makeSignal(golden::Signal::noise, 44100.0, 2 * block);
    std::vector<float> l(2 * block), r(2 * block);
    // Rate and block size are set before effMainsChanged 1 resumes. Processing happens between
    // that and the suspend.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, effSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int32_t start = 0; start < 2 * block; start += block) {
        float* ins[2] = {const_cast<float*>(in.left.data() + start), const_cast<float*>(in.right.data() + start)};
        float* outs[2] = {l.data() + start, r.data() + start};
        e->processReplacing(e, ins, outs, block);
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    // Returns all left samples followed by all right samples, 1024 floats.
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

TEST_P(Clap, StateRoundTripsAndBadStatesChangeNothing)
{
    std::vector<uint8_t> saved;
    std::vector<float> values;
    std::vector<float> sound;
    {
        Wrapped a(GetParam());
        ASSERT_NE(a.effect, nullptr);
        AEffect* e = a.effect;
        // Every parameter a host may move, as a host moves them.
        for (const clap_param_info_t& info : listed(GetParam()))
            if ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) && !(info.flags & CLAP_PARAM_IS_BYPASS))
                e->setParameter(e, static_cast<int32_t>(info.id), static_cast<float>(0.2 + 0.6 * ((info.id * 7) % 10) / 10.0));
        // The state, values and sound are taken from a. a is destroyed at the end of this scope,
        // so b below is a separate, fresh instance.
        ASSERT_TRUE(kestrune::clapSaveState(e, saved));
        for (int32_t i = 0; i < e->numParams; ++i)
            values.push_back(e->getParameter(e, i));
        sound = renderNoise(e);
    }
    Wrapped b(GetParam());
    ASSERT_NE(b.effect, nullptr);
    AEffect* e = b.effect;
    std::vector<float> before;
    for (int32_t i = 0; i < e->numParams; ++i)
        before.push_back(e->getParameter(e, i));
    // Broken: cut short, a wrong magic, a wrong version, a value out of range.
    std::vector<std::vector<uint8_t>> broken;
    broken.push_back(std::vector<uint8_t>(saved.begin(), saved.end() - 1));
    broken.push_back(saved);
    // Flips the lowest bit of the first byte.
    broken.back()[0] ^= 1;
    broken.push_back(saved);
    broken.back()[4] = 9;
    broken.push_back(saved);
    // For a name of 8 characters this is byte 24.
    const size_t firstValue = 12 + GetParam().size() + 4;
    std::memcpy(&broken.back()[firstValue], "\x00\x00\xC0\x7F", 4);  // NaN
    // An empty state is refused too.
    broken.push_back({});
    // Each broken state must be refused and leave every parameter bitwise equal to its value
    // before.
    for (const auto& bytes : broken) {
        EXPECT_FALSE(kestrune::clapLoadState(e, bytes));
        for (int32_t i = 0; i < e->numParams; ++i)
            EXPECT_EQ(e->getParameter(e, i), before[static_cast<size_t>(i)]) << i;
    }
    // Every truncation, and random bytes changed: refused and nothing
    // changed, or taken whole.
    std::vector<uint8_t> fresh;
    // fresh holds b's untouched state. Every refused load must leave the saved bytes equal to it.
    ASSERT_TRUE(kestrune::clapSaveState(e, fresh));
    // Every prefix, from empty up to one byte short, is refused and leaves the state unchanged.
    for (size_t n = 0; n < saved.size(); ++n) {
        ASSERT_FALSE(kestrune::clapLoadState(e, std::vector<uint8_t>(saved.begin(), saved.begin() + n))) << n;
        std::vector<uint8_t> now;
        ASSERT_TRUE(kestrune::clapSaveState(e, now));
        ASSERT_EQ(now, fresh) << n;
    }
    uint32_t seed = 99;
    // The fixed seed makes all 300 rounds repeat exactly. Each round flips 1 to 4 bits, choosing
    // the byte from bits above 8 and the bit from (seed >> 4) mod 8.
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = saved;
        for (int k = 0; k < 1 + round % 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            bytes[(seed >> 8) % bytes.size()] ^= static_cast<uint8_t>(1u << ((seed >> 4) % 8));
        }
        // A refused state must change nothing. An accepted one becomes the new baseline that later
        // refusals are compared against.
        if (!kestrune::clapLoadState(e, bytes)) {
            std::vector<uint8_t> now;
            ASSERT_TRUE(kestrune::clapSaveState(e, now));
            ASSERT_EQ(now, fresh) << round;
        } else {
            ASSERT_TRUE(kestrune::clapSaveState(e, fresh));
        }
    }
    // The original state must restore values bitwise, save back byte for byte and render the same
    // noise as instance a did.
    ASSERT_TRUE(kestrune::clapLoadState(e, saved));
    for (int32_t i = 0; i < e->numParams; ++i)
        EXPECT_EQ(e->getParameter(e, i), values[static_cast<size_t>(i)]) << i;
    std::vector<uint8_t> resaved;
    ASSERT_TRUE(kestrune::clapSaveState(e, resaved));
    EXPECT_EQ(resaved, saved);
    const std::vector<float> again = renderNoise(e);
    ASSERT_EQ(again.size(), sound.size());
    EXPECT_EQ(std::memcmp(again.data(), sound.data(), sound.size() * sizeof(float)), 0);
}

// A host that counts the plug-in's flush requests and rescans.
struct CountingHost {
    // Counts made by the params callbacks, in order rescan, clear (ignored) and request_flush.
    int flushes = 0;
    int rescans = 0;
    clap_host_params_t params{[](const clap_host_t* h, clap_param_rescan_flags) { of(h).rescans++; },
                              [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                              [](const clap_host_t* h) { of(h).flushes++; }};
    // host_data is this, so of() finds the object from any callback. The object must stay put
    // while a plug-in holds &host.
    clap_host_t host{CLAP_VERSION_INIT, this, "test", "kestrune", "", "1",
                     [](const clap_host_t* h, const char* id) -> const void* {
                         // Only the params extension is offered; every other id gets null.
                         return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &of(h).params : nullptr;
                     },
                     [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
    static CountingHost& of(const clap_host_t* h) { return *static_cast<CountingHost*>(h->host_data); }
};

// An in-memory stream whose ctx is this, so it must not be copied or moved while in use.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    clap_istream_t in{this, [](const clap_istream_t* s, void* out, uint64_t n) -> int64_t {
                          auto& m = *static_cast<MemoryStream*>(s->ctx);
                          // Returns fewer bytes than asked near the end, and 0 once at reaches the
                          // end, which ends the stream.
                          const size_t take = std::min<size_t>(n, m.bytes.size() - m.at);
                          std::memcpy(out, m.bytes.data() + m.at, take);
                          m.at += take;
                          return static_cast<int64_t>(take);
                      }};
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* data, uint64_t n) -> int64_t {
                           auto& m = *static_cast<MemoryStream*>(s->ctx);
                           // Every write is taken whole and appended.
                           m.bytes.insert(m.bytes.end(), static_cast<const uint8_t*>(data),
                                          static_cast<const uint8_t*>(data) + n);
                           return static_cast<int64_t>(n);
                       }};
};

// A state loaded while the plug-in processes (the main thread, as CLAP
// allows) is not set on the effect there, where it would race the audio
// thread's events: the host sees its values at once, a save meanwhile
// gives it back, and the effect takes it at the next block (or at
// deactivation, if no block comes).
TEST_P(Clap, StateLoadedWhileProcessingReachesTheEffectAtTheNextBlock)
{
    Library library(GetParam());
    const clap_plugin_factory_t* f = library.factory();
    ASSERT_NE(f, nullptr);
    const char* id = f->get_plugin_descriptor(f, 0)->id;
    const std::vector<clap_param_info_t> infos = listed(GetParam());
    ASSERT_FALSE(infos.empty());
    // Looked up on every call, so it also works for the throwaway instances made in valuesIn.
    auto paramsOf = [](const clap_plugin_t* p) {
        return static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    };
    auto stateOf = [](const clap_plugin_t* p) {
        return static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    };
    // The values a host may set (not the ones the effect only reports).
    auto valuesOf = [&](const clap_plugin_t* p) {
        // Values follow the order of infos, so two results compare position by position.
        std::vector<double> out;
        for (const clap_param_info_t& info : infos) {
            if (info.flags & CLAP_PARAM_IS_READONLY)
                continue;
            double v = -1.0;
            EXPECT_TRUE(paramsOf(p)->get_value(p, info.id, &v));
            out.push_back(v);
        }
        return out;
    };
    auto save = [&](const clap_plugin_t* p) {
        MemoryStream m;
        EXPECT_TRUE(stateOf(p)->save(p, &m.out));
        return m.bytes;
    };
    auto load = [&](const clap_plugin_t* p, const std::vector<uint8_t>& bytes) {
        MemoryStream m;
        m.bytes = bytes;
        return stateOf(p)->load(p, &m.in);
    };
    // The values a state gives an inactive instance.
    auto valuesIn = [&](const std::vector<uint8_t>& bytes) {
        // A separate inactive instance reads what the bytes hold, independent of b's pending
        // state.
        const clap_plugin_t* r = f->create_plugin(f, bareHost(), id);
        EXPECT_TRUE(r && r->init(r));
        EXPECT_TRUE(load(r, bytes));
        const std::vector<double> out = valuesOf(r);
        r->destroy(r);
        return out;
    };
    auto block = [](const clap_plugin_t* p) {
        // 64 frames, the maximum given to activate below.
        std::vector<float> l(64, 0.25f), r(64, -0.25f), ol(64), orr(64);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
        clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
        clap_process_t data{};
        data.frames_count = 64;
        data.audio_inputs = &in;
        data.audio_outputs = &out;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        return p->process(p, &data);
    };

    // The state to load: every parameter a host may move, moved.
    CountingHost hostA;
    const clap_plugin_t* a = f->create_plugin(f, &hostA.host, id);
    ASSERT_TRUE(a && a->init(a));
    std::vector<clap_event_param_value_t> moves;
    for (const clap_param_info_t& info : infos) {
        if (!(info.flags & CLAP_PARAM_IS_AUTOMATABLE) || (info.flags & CLAP_PARAM_IS_BYPASS))
            continue;
        clap_event_param_value_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = info.id;
        // -1 in the note, port, channel and key fields applies the change to all of them.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        const double x = 0.2 + 0.6 * ((info.id * 7) % 10) / 10.0;
        // Scales the same fractions as the VST 2 test into each range. Stepped values are floored,
        // so a 0 to 4 parameter with id 0 gets 0.8 and then 0.
        e.value = info.min_value + (info.max_value - info.min_value) * x;
        if (info.flags & CLAP_PARAM_IS_STEPPED)
            e.value = std::floor(e.value);
        moves.push_back(e);
    }
    clap_input_events_t in{&moves,
                           [](const clap_input_events_t* l) {
                               return static_cast<uint32_t>(
                                   static_cast<const std::vector<clap_event_param_value_t>*>(l->ctx)->size());
                           },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               // No bounds check; flush asks only for indices below size.
                               return &(*static_cast<const std::vector<clap_event_param_value_t>*>(l->ctx))[i].header;
                           }};
    // Flush with no output events.
    paramsOf(a)->flush(a, &in, nullptr);
    const std::vector<uint8_t> moved = save(a);
    const std::vector<double> movedValues = valuesOf(a);
    a->destroy(a);

    // Processing: the values show at once, a save gives the state back,
    // and after the next block the effect holds them.
    CountingHost hostB;
    const clap_plugin_t* b = f->create_plugin(f, &hostB.host, id);
    ASSERT_TRUE(b && b->init(b));
    const std::vector<uint8_t> fresh = save(b);
    // The moves must change the saved state, or the checks below would prove nothing.
    ASSERT_NE(fresh, moved);
    ASSERT_TRUE(b->activate(b, 44100.0, 1, 64));
    ASSERT_TRUE(b->start_processing(b));
    // One block first, so the instance is processing when the load arrives.
    ASSERT_EQ(block(b), CLAP_PROCESS_CONTINUE);
    ASSERT_TRUE(load(b, moved));
    // A load while processing asks the host for exactly one flush and one rescan.
    EXPECT_EQ(hostB.flushes, 1);
    EXPECT_EQ(hostB.rescans, 1);
    EXPECT_EQ(valuesOf(b), movedValues);
    EXPECT_EQ(valuesIn(save(b)), movedValues);
    ASSERT_EQ(block(b), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(valuesOf(b), movedValues);
    // A second load before any block: the later one is the one taken.
    ASSERT_TRUE(load(b, fresh));
    ASSERT_TRUE(load(b, moved));
    ASSERT_EQ(block(b), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(valuesOf(b), movedValues);
    EXPECT_EQ(valuesIn(save(b)), movedValues);
    b->stop_processing(b);
    b->deactivate(b);
    // Inactive, the save reads the effect itself.
    EXPECT_EQ(valuesIn(save(b)), movedValues);
    EXPECT_EQ(valuesOf(b), movedValues);

    // Loaded while active but deactivated before any block: the effect
    // takes it at deactivation.
    ASSERT_TRUE(b->activate(b, 44100.0, 1, 64));
    ASSERT_TRUE(load(b, fresh));
    b->deactivate(b);
    // Compared through fresh instances, since b now holds whatever the deactivation applied.
    EXPECT_EQ(valuesIn(save(b)), valuesIn(fresh));
    b->destroy(b);
}

// A careless or hostile host: events out of range, out of order, of the
// wrong size or space, a list that claims more events than it has, a wild
// transport, and buffers with guards past their end.
TEST_P(Clap, HostileEventsAndBuffers)
{
    Library library(GetParam());
    const clap_plugin_factory_t* f = library.factory();
    const clap_plugin_t* p = f->create_plugin(f, bareHost(), f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    const int32_t block = 128;
    ASSERT_TRUE(p->activate(p, 44100.0, 1, block));
    ASSERT_TRUE(p->start_processing(p));
    // claimed can exceed the real events. get answers null past them.
    struct List {
        std::vector<clap_event_param_value_t> events;
        uint32_t claimed;
    };
    clap_input_events_t in{};
    in.size = [](const clap_input_events_t* l) { return static_cast<const List*>(l->ctx)->claimed; };
    in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        auto* list = static_cast<const List*>(l->ctx);
        return i < list->events.size() ? &list->events[i].header : nullptr;
    };
    clap_output_events_t out{};
    // Refuses every output event.
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return false; };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const double wild[] = {NAN, INFINITY, -INFINITY, -1.0, 0.0, 0.5, 1.0, 7.0, 1e30, -1e-30};
    // 64 guard floats after the block's 128 frames. The outputs are prefilled with 42 so any write
    // is visible.
    const size_t guard = 64;
    for (int round = 0; round < 300; ++round) {
        List list;
        const uint32_t n = next() % 40;
        for (uint32_t i = 0; i < n; ++i) {
            clap_event_param_value_t e{};
            // One event in eight claims a size of 4 bytes, smaller than the event.
            e.header.size = next() % 8 == 0 ? 4 : sizeof e;
            // Times run from 0 to 258, well past any frame count.
            e.header.time = next() % (2 * block + 3);
            // One in sixteen uses a foreign space id, and one in ten a random type from 0 to 19.
            e.header.space_id = next() % 16 == 0 ? 7 : CLAP_CORE_EVENT_SPACE_ID;
            e.header.type = static_cast<uint16_t>(next() % 10 == 0 ? next() % 20 : static_cast<uint32_t>(CLAP_EVENT_PARAM_VALUE));
            // Ids are either a random 24-bit number or 0 to 59. One in five is then replaced by
            // 0x10000.
            e.param_id = next() % 4 == 0 ? next() : next() % 60;
            if (next() % 5 == 0)
                e.param_id = 0x10000;
            e.value = wild[next() % 10];
            list.events.push_back(e);
        }
        // One list in four claims 0xFFFFFFFF events.
        list.claimed = next() % 4 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(list.events.size());
        in.ctx = &list;
        // From 0 to 128 frames, zero included.
        const int32_t frames = static_cast<int32_t>(next() % (block + 1));
        std::vector<float> l(block + guard, 0.1f), r(block + guard, -0.1f);
        std::vector<float> ol(block + guard, 42.0f), orr(block + guard, 42.0f);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        clap_audio_buffer_t ib{ins, nullptr, 2, 0, 0};
        clap_audio_buffer_t ob{outs, nullptr, 2, 0, 0};
        clap_event_transport_t t{};
        t.flags = next();
        t.tempo = wild[next() % 10];
        // Shifts of up to 29 bits push positions far out of range.
        t.song_pos_beats = static_cast<clap_beattime>(next()) << (next() % 30);
        t.song_pos_seconds = static_cast<clap_sectime>(next()) << (next() % 30);
        t.tsig_num = static_cast<uint16_t>(next());
        clap_process_t data{};
        data.frames_count = static_cast<uint32_t>(frames);
        data.transport = next() % 2 ? &t : nullptr;
        data.audio_inputs = &ib;
        data.audio_outputs = &ob;
        // One call in eight lists no input buffer, with outputs still listed.
        data.audio_inputs_count = next() % 8 == 0 ? 0 : 1;
        data.audio_outputs_count = 1;
        data.in_events = &in;
        data.out_events = &out;
        EXPECT_EQ(p->process(p, &data), CLAP_PROCESS_CONTINUE);
        // Checks from the frame count on, including unused frames inside the block as well as the
        // guard.
        for (size_t i = static_cast<size_t>(frames); i < ol.size(); ++i) {
            ASSERT_EQ(ol[i], 42.0f) << "written past the frames at " << i;
            ASSERT_EQ(orr[i], 42.0f) << "written past the frames at " << i;
        }
        // At rounds 0, 50 and so on up to 250: stop processing, flush the same hostile list while
        // active but not processing, reset, then start again.
        if (round % 50 == 0) {
            const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
            p->stop_processing(p);
            params->flush(p, &in, &out);
            p->reset(p);
            ASSERT_TRUE(p->start_processing(p));
        }
    }
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}

// Each test's name ends in the plug-in name, so names must be valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Plugins, Clap, ::testing::ValuesIn(wrapped::pluginNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
