// Every LV2 bundle's library driven through lv2_descriptor as an LV2 host
// drives it, beside the VST 2 build of the same plug-in driven through its
// AEffect record:
//  - the same sound, also with the input and output ports on one buffer, the
//    meters reading what the VST 2 build reads, the latency port its delay;
//  - sweepling's LFO following time:Position as it follows a VST 2 host's
//    transport, playing and stopped;
//  - absent or odd features and sample rates, random port values (NaN,
//    infinities, out of range), odd block sizes, hostile audio and garbage
//    transport atoms must not crash, and clean input afterwards (after a
//    deactivate and activate) gives finite output.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "bundle_library.h"
#include "plugin_host.h"

namespace {

// The bundles the Lv2Entry suite runs, each beside the VST 2 build of the same name.
const char* const kPlugins[] = {"sweepling", "quadspan", "twistband", "loudmire", "chambrel", "agedmire"};

// Ports after the parameters, as the bundles lay them out.
struct Extras {
    uint32_t meters;
    uint32_t latency;   // samples, 0 for no latency port
    bool transport;
};
// Fixed per plug-in: the number of meter ports, the value the latency port must read (0 when there
// is no such port), and whether a transport port comes last. For example, loudmire has 6 meters
// and a latency port reading 20.
Extras extrasOf(const std::string& plugin)
{
    if (plugin == "loudmire")
        return {6, 20, false};
    if (plugin == "agedmire")
        return {0, 10, false};
    if (plugin == "sweepling")
        return {0, 0, true};
    return {0, 0, false};
}

// Hands out ids from 1 upward in first-seen order and returns the same id for a repeated URI. No
// URI ever gets 0, which the options lists use as their terminator key.
class UridMap {
public:
    LV2_URID map(const char* uri)
    {
        auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        // The first URI mapped gets 1 and the second gets 2, because the size is read before the
        // insert.
        const LV2_URID id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
    // C entry point for LV2_URID_Map; the handle is the UridMap stored in feature below.
    static LV2_URID callback(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*>(handle)->map(uri);
    }
    // Holds this, so a copied or moved UridMap would still map through the original object.
    LV2_URID_Map feature{this, &UridMap::callback};

private:
    std::map<std::string, LV2_URID> ids;
};

// The largest block any test runs; every audio buffer is this long.
constexpr int32_t kMostFrames = 4096;

// One instance with its ports on buffers of its own.
class Lv2Instance {
public:
    // Every port's control value starts at 0. The default transport port of UINT32_MAX matches no
    // port. handle stays null when instantiate refuses, which the rate checks rely on.
    Lv2Instance(const LV2_Descriptor* d, uint32_t ports, double rate, const LV2_Feature* const* features,
                uint32_t transportPort = UINT32_MAX)
        : descriptor(d), controls(ports, 0.0f), timePort(transportPort)
    {
        for (auto& b : audio)
            b.assign(kMostFrames, 0.0f);
        handle = descriptor->instantiate(descriptor, rate, "/nowhere/", features);
    }
    ~Lv2Instance()
    {
        // cleanup runs only for an instance that was made.
        if (handle)
            descriptor->cleanup(handle);
    }
    // Not copyable, so cleanup cannot run twice on one handle.
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // Audio on the instance's buffers (input on output when inPlace), every
    // other port on its control value; the transport port gets the sequence
    // (none: left unconnected, as it may be).
    void connectAll(bool inPlace = false, void* sequence = nullptr)
    {
        // Ports 0 and 1 are the inputs and 2 and 3 are the outputs. In place, the outputs share
        // the input buffers.
        descriptor->connect_port(handle, 0, audio[0].data());
        descriptor->connect_port(handle, 1, audio[1].data());
        descriptor->connect_port(handle, 2, inPlace ? audio[0].data() : audio[2].data());
        descriptor->connect_port(handle, 3, inPlace ? audio[1].data() : audio[3].data());
        // controls[0..3] are never connected; control port p uses controls[p], and the transport
        // port gets the sequence pointer, possibly null.
        for (uint32_t p = 4; p < controls.size(); ++p)
            descriptor->connect_port(handle, p, p == timePort ? sequence : &controls[p]);
    }
    void activate() { descriptor->activate(handle); }
    void deactivate() { descriptor->deactivate(handle); }
    void run(uint32_t frames) { descriptor->run(handle, frames); }

    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
    std::vector<float> audio[4];
    std::vector<float> controls;
    uint32_t timePort;
};

// Everything a test needs about one bundle, derived from the VST 2 build and extrasOf.
struct Bundle {
    std::string plugin;
    const LV2_Descriptor* descriptor = nullptr;
    uint32_t parameters = 0;
    Extras extras{};
    uint32_t ports = 0;
    std::vector<float> defaults;  // the VST 2 build's values after creation
    // The transport port is always the last port, so a bundle without one gets the unmatched
    // UINT32_MAX.
    uint32_t timePort() const { return extras.transport ? ports - 1 : UINT32_MAX; }
};

Bundle bundleOf(const std::string& plugin)
{
    Bundle b;
    b.plugin = plugin;
    b.descriptor = bundleDescriptor(plugin);
    testhost::Plugin vst(plugin);
    b.parameters = static_cast<uint32_t>(vst.effect->numParams);
    b.extras = extrasOf(plugin);
    // Audio, then parameters, meters, latency and transport. For example, loudmire with N
    // parameters has 4 + N + 6 + 1 ports, and sweepling has 4 + N + 1.
    b.ports = 4 + b.parameters + b.extras.meters + (b.extras.latency ? 1 : 0) + (b.extras.transport ? 1 : 0);
    for (uint32_t i = 0; i < b.parameters; ++i)
        b.defaults.push_back(vst.getParameter(static_cast<int32_t>(i)));
    return b;
}

// Features a host usually gives: a URID map and the block length options.
class HostFeatures {
public:
    // options[0] offers maxBlockLength as an Int pointing at frames, and options[1] is the
    // all-zero terminator. Both point into this object, so it must stay in place while an instance
    // uses it.
    explicit HostFeatures(int32_t blockFrames) : frames(blockFrames)
    {
        // Keys and types are mapped through this object's own map, so the plug-in sees the same
        // ids when it maps these URIs itself.
        options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      urids.map(LV2_ATOM__Int), &frames};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        list[0] = &mapFeature;
        list[1] = &optionsFeature;
        // The feature list is null-terminated, as instantiate requires.
        list[2] = nullptr;
    }
    const LV2_Feature* const* features() const { return list; }
    UridMap urids;

private:
    int32_t frames;
    LV2_Options_Option options[2];
    LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* list[3];
};

// The test signal: a sweep on the left, bursts above full scale on the right.
void fillSignal(std::vector<float>& left, std::vector<float>& right, size_t frames, uint32_t seed = 1)
{
    // Resizes both channels, so callers may pass empty vectors.
    left.resize(frames);
    right.resize(frames);
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        // The frequency rises linearly from 60 Hz at the first frame toward 8060 Hz at the last,
        // with the phase stepped at 48 kHz.
        phase += 2.0 * M_PI * (60.0 + 8000.0 * static_cast<double>(i) / static_cast<double>(frames)) / 48000.0;
        left[i] = static_cast<float>(0.7 * std::sin(phase));
        // A linear congruential generator, so the same seed always gives the same signal.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the state are scaled to [0, 1) and then shifted to [-0.5, 0.5).
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // The noise level alternates every 3000 frames: frames 0–2999 scaled by 0.2, frames
        // 3000–5999 by 1.4, and so on.
        right[i] = ((i / 3000) % 2 ? 1.4f : 0.2f) * noise;
    }
}

// Compares bit patterns, so a NaN equals the same NaN, and 0 and -0 differ. The empty string means
// no difference, which lets EXPECT_EQ against "" print the first mismatch.
std::string sampleMismatch(const std::vector<float>& a, const std::vector<float>& b, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return "first difference at frame " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " +
                   std::to_string(b[i]);
    }
    return {};
}

class Lv2Entry : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Builds the bundle before the asserts, so a missing library still has a plug-in name to
        // report.
        bundle = bundleOf(GetParam());
        ASSERT_NE(bundle.descriptor, nullptr) << "no LV2 library for " << GetParam();
        // The descriptor must be this plug-in's, not merely one the library happens to return for
        // index 0.
        ASSERT_STREQ(bundle.descriptor->URI, ("http://kestrune.com/plugins/" + bundle.plugin).c_str());
    }
    Bundle bundle;
};

// Settings a user might make: every parameter moved to a value of its own.
float settingFor(uint32_t parameter) { return std::fmod(0.37f + 0.29f * static_cast<float>(parameter), 1.0f); }

// The VST 2 build as a host runs it: rate, block size, settings, resume,
// then processReplacing block by block on separate buffers.
testhost::Stereo vstRender(Bundle& b, const std::vector<float>& inL, const std::vector<float>& inR,
                           int32_t blockFrames, std::vector<float>* meters = nullptr)
{
    testhost::Plugin vst(b.plugin);
    vst.setSampleRate(48000.0f);
    vst.setBlockSize(blockFrames);
    // The same settings the LV2 instance gets from settingFor, so both builds render from
    // identical parameter values.
    for (uint32_t i = 0; i < b.parameters; ++i)
        vst.setParameter(static_cast<int32_t>(i), settingFor(i));
    vst.resume();
    testhost::Stereo out;
    vst.run(inL, inR, out.left, out.right, blockFrames);
    // Meters are the parameters after the plug-in's own, read once after the whole render.
    if (meters) {
        for (uint32_t j = 0; j < b.extras.meters; ++j)
            meters->push_back(vst.getParameter(static_cast<int32_t>(b.parameters + j)));
    }
    return out;
}

TEST_P(Lv2Entry, SoundsAsTheVst2BuildAlsoInPlaceWithMetersAndLatency)
{
    std::vector<float> inL, inR;
    // 94 blocks of 512, or 48128 frames, a whole number of blocks so the copies below never run
    // past the input.
    constexpr size_t kFrames = 94 * 512;
    constexpr int32_t kBlock = 512;
    fillSignal(inL, inR, kFrames);
    std::vector<float> vstMeters;
    const testhost::Stereo expected = vstRender(bundle, inL, inR, kBlock, &vstMeters);

    // A fresh instance for each layout, so the in-place pass starts from the same state as the VST
    // 2 render.
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "input and output on one buffer" : "separate buffers");
        HostFeatures host(kBlock);
        Lv2Instance lv2(bundle.descriptor, bundle.ports, 48000.0, host.features(), bundle.timePort());
        ASSERT_NE(lv2.handle, nullptr);
        for (uint32_t i = 0; i < bundle.parameters; ++i)
            lv2.controls[4 + i] = settingFor(i);
        lv2.connectAll(inPlace);
        lv2.activate();
        std::vector<float> outL(kFrames), outR(kFrames);
        for (size_t start = 0; start < kFrames; start += kBlock) {
            std::copy(inL.begin() + start, inL.begin() + start + kBlock, lv2.audio[0].begin());
            std::copy(inR.begin() + start, inR.begin() + start + kBlock, lv2.audio[1].begin());
            lv2.run(kBlock);
            // In place, the output is read back from the input buffers that the run overwrote.
            const int outputL = inPlace ? 0 : 2, outputR = inPlace ? 1 : 3;
            std::copy(lv2.audio[outputL].begin(), lv2.audio[outputL].begin() + kBlock, outL.begin() + start);
            std::copy(lv2.audio[outputR].begin(), lv2.audio[outputR].begin() + kBlock, outR.begin() + start);
        }
        EXPECT_EQ(sampleMismatch(outL, expected.left, kFrames), "") << "left";
        EXPECT_EQ(sampleMismatch(outR, expected.right, kFrames), "") << "right";
        for (uint32_t j = 0; j < bundle.extras.meters; ++j)
            EXPECT_EQ(lv2.controls[4 + bundle.parameters + j], vstMeters[j]) << "meter " << j;
        if (bundle.extras.latency) {
            // The latency port follows the meters and must read the fixed delay from extrasOf.
            EXPECT_EQ(lv2.controls[4 + bundle.parameters + bundle.extras.meters],
                      static_cast<float>(bundle.extras.latency));
        }
        lv2.deactivate();
    }
    if (bundle.extras.meters) {
        // Guards against both builds agreeing on meters that never moved.
        float loudest = 0.0f;
        for (const float m : vstMeters)
            loudest = std::max(loudest, m);
        EXPECT_GT(loudest, 0.0f) << "the meters show the signal";
    }
}

// A host's features missing, empty or malformed; sample rates no stream has.
TEST_P(Lv2Entry, AbsentAndOddFeaturesAndRates)
{
    UridMap urids;
    LV2_URID_Map noFunction{&urids, nullptr};
    const LV2_Feature nullMap{LV2_URID__map, nullptr};
    const LV2_Feature brokenMap{LV2_URID__map, &noFunction};
    const LV2_Feature nullUri{nullptr, nullptr};
    int32_t zero = 0, negative = -5;
    // A max block length of 0, a negative nominal length, and an entry with size 2 and a null
    // value, all ended by a zero key.
    LV2_Options_Option odd[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         urids.map(LV2_ATOM__Int), &zero},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         urids.map(LV2_ATOM__Int), &negative},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), 2, urids.map(LV2_ATOM__Int), nullptr},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature map{LV2_URID__map, &urids.feature};
    const LV2_Feature options{LV2_OPTIONS__options, odd};
    const LV2_Feature nullOptions{LV2_OPTIONS__options, nullptr};
    const LV2_Feature* none[] = {nullptr};
    const LV2_Feature* broken[] = {&nullMap, &brokenMap, &nullUri, &nullOptions, nullptr};
    const LV2_Feature* oddOptions[] = {&map, &options, nullptr};
    // No list at all, an empty list, malformed entries, and odd options.
    const LV2_Feature* const* featureSets[] = {nullptr, none, broken, oddOptions};
    for (const LV2_Feature* const* features : featureSets) {
        Lv2Instance lv2(bundle.descriptor, bundle.ports, 44100.0, features, bundle.timePort());
        // Each set must still give an instance.
        ASSERT_NE(lv2.handle, nullptr) << "every feature is optional";
        lv2.connectAll();
        lv2.activate();
        // Block sizes of 0, 1, 3 and the full buffer length, all within the connected buffers.
        for (const uint32_t frames : {0u, 1u, 3u, 4096u})
            lv2.run(frames);
        lv2.deactivate();
    }
    for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        Lv2Instance lv2(bundle.descriptor, bundle.ports, rate, nullptr, bundle.timePort());
        // Each of these rates must be refused with a null handle.
        EXPECT_EQ(lv2.handle, nullptr) << "rate " << rate;
    }
    // Never connected, or only some ports: runs without touching them.
    for (const bool someConnected : {false, true}) {
        Lv2Instance lv2(bundle.descriptor, bundle.ports, 48000.0, nullptr, bundle.timePort());
        ASSERT_NE(lv2.handle, nullptr);
        // Only the left input is connected; the rest stay unconnected.
        if (someConnected)
            bundle.descriptor->connect_port(lv2.handle, 0, lv2.audio[0].data());
        lv2.activate();
        lv2.run(64);
        lv2.deactivate();
    }
    // Ports the plug-in does not have.
    Lv2Instance lv2(bundle.descriptor, bundle.ports, 48000.0, nullptr, bundle.timePort());
    float junk = 0.0f;
    // Indices at and beyond the last port, up to UINT32_MAX. Each connect must be ignored, and
    // run(1) must still work with nothing connected.
    for (const uint32_t port : {bundle.ports, bundle.ports + 1, 1000u, UINT32_MAX})
        bundle.descriptor->connect_port(lv2.handle, port, &junk);
    lv2.run(1);
}

// Checks only the first frames samples, the part the last run wrote.
bool finite(const std::vector<float>& b, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(b[i]))
            return false;
    }
    return true;
}

// Clean input after a deactivate and activate: finite output, finite meters.
void expectCleanAfterRestart(Bundle& b, Lv2Instance& lv2, const char* after)
{
    // The precondition is an instance connected on separate buffers, since outputs are read from
    // ports 2 and 3.
    lv2.deactivate();
    for (uint32_t i = 0; i < b.parameters; ++i)
        lv2.controls[4 + i] = b.defaults[i];
    lv2.activate();
    std::vector<float> inL, inR;
    // Seed 7 gives a signal unlike the one the caller played. The same 2048 frames are fed four
    // times so filter state can settle.
    fillSignal(inL, inR, 2048, 7);
    for (int block = 0; block < 4; ++block) {
        std::copy(inL.begin(), inL.end(), lv2.audio[0].begin());
        std::copy(inR.begin(), inR.end(), lv2.audio[1].begin());
        lv2.run(2048);
        EXPECT_TRUE(finite(lv2.audio[2], 2048) && finite(lv2.audio[3], 2048))
            << "non-finite output from clean input after " << after;
    }
    // Meters are checked after the last block.
    for (uint32_t j = 0; j < b.extras.meters; ++j)
        EXPECT_TRUE(std::isfinite(lv2.controls[4 + b.parameters + j])) << "meter " << j << " after " << after;
}

TEST_P(Lv2Entry, RandomPortValuesAndOddBlockSizes)
{
    // Eleven values, indices 0–10, matching the pick < 11 test below.
    const float kHostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1e30f, -1e30f, 1e-40f,
                              0.0f, 1.0f, 0.5f};
    const uint32_t kBlocks[] = {1, 2, 3, 7, 64, 333, 511, 4096};
    HostFeatures host(kMostFrames);
    Lv2Instance lv2(bundle.descriptor, bundle.ports, 48000.0, host.features(), bundle.timePort());
    ASSERT_NE(lv2.handle, nullptr);
    lv2.connectAll();
    lv2.activate();
    // A fixed seed, so a failing sequence of values and block sizes repeats on every run.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<float> inL, inR;
    fillSignal(inL, inR, kMostFrames, 3);
    for (int block = 0; block < 300; ++block) {
        for (uint32_t i = 0; i < bundle.parameters; ++i) {
            // Picks 0–10 take a hostile value, about 11 in 16. Picks 11–15 take a value in [0, 1]
            // in steps of 0.0001.
            const uint32_t pick = next() % 16;
            lv2.controls[4 + i] = pick < 11 ? kHostile[pick] : static_cast<float>(next() % 10001) / 10000.0f;
        }
        // kBlocks has eight entries, so % 8 covers them all.
        const uint32_t frames = kBlocks[next() % 8];
        std::copy(inL.begin(), inL.begin() + frames, lv2.audio[0].begin());
        std::copy(inR.begin(), inR.begin() + frames, lv2.audio[1].begin());
        lv2.run(frames);
    }
    expectCleanAfterRestart(bundle, lv2, "random port values");
}

TEST_P(Lv2Entry, HostileAudio)
{
    struct Input {
        const char* name;
        float value;
        // Insane inputs must only not crash during play; every input must recover after the
        // restart.
        bool sane;  // finite output expected while it plays
    };
    const Input kInputs[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), false},
                             {"+inf", std::numeric_limits<float>::infinity(), false},
                             {"-inf", -std::numeric_limits<float>::infinity(), false},
                             {"1e30", 1e30f, false},
                             {"denormal", 1e-39f, true},
                             {"DC +1", 1.0f, true}};
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        Lv2Instance lv2(bundle.descriptor, bundle.ports, 48000.0, nullptr, bundle.timePort());
        ASSERT_NE(lv2.handle, nullptr);
        for (uint32_t i = 0; i < bundle.parameters; ++i)
            lv2.controls[4 + i] = bundle.defaults[i];
        lv2.connectAll();
        lv2.activate();
        // Block sizes vary, each within kMostFrames.
        for (const uint32_t frames : {512u, 1u, 333u, 2048u}) {
            for (uint32_t i = 0; i < frames; ++i) {
                // For sane inputs the left channel alternates sign every sample, so DC +1 becomes
                // ±1; the right channel stays constant.
                lv2.audio[0][i] = (i % 2 && input.sane) ? -input.value : input.value;
                lv2.audio[1][i] = input.value;
            }
            lv2.run(frames);
            if (input.sane) {
                EXPECT_TRUE(finite(lv2.audio[2], frames) && finite(lv2.audio[3], frames));
            }
        }
        expectCleanAfterRestart(bundle, lv2, input.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, Lv2Entry, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// sweepling against a VST 2 host's transport: the same position and tempo as
// time:Position must give the same output, playing (the host's position moving
// on with every block) and stopped (standing still).
class Transport {
public:
    // The forge writes into buffer with this map's ids, and data() hands the plug-in that same
    // fixed address every block.
    explicit Transport(UridMap& u) : urids(u)
    {
        lv2_atom_forge_init(&forge, &urids.feature);
        clear();
    }
    // An empty sequence, as a host hands one over each block.
    void clear()
    {
        // Each write restarts at the buffer's start, replacing the sequence the plug-in read in
        // the previous block.
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        lv2_atom_forge_pop(&forge, &frame);
    }
    // One time:Position at frame 0, as a host writes it (the bar beat as a
    // float, as hosts do).
    void position(double bar, double barBeat, double beatsPerMinute, double speed, int64_t frame)
    {
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame sequence, object;
        // Event times are in frames (unit 0), and the single event sits at frame 0.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        // Object id 0 with type time:Position.
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__bar));
        // The bar is truncated to a whole number.
        lv2_atom_forge_long(&forge, static_cast<int64_t>(bar));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__barBeat));
        // The bar beat goes out as a float, so large positions lose precision, for example a bar
        // beat of 0.15625 sent as float.
        lv2_atom_forge_float(&forge, static_cast<float>(barBeat));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        // A fixed 4/4 meter, matching the bar * 4 + barBeat arithmetic of the cases.
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(beatsPerMinute));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, static_cast<float>(speed));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_pop(&forge, &object);
        lv2_atom_forge_pop(&forge, &sequence);
    }
    // Raw bytes as the sequence's events (for garbage).
    void raw(const void* bytes, uint32_t size)
    {
        // Writes the sequence header by hand, so its size is taken on trust: the body header plus
        // size bytes of events.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer);
        sequence->atom.type = urids.map(LV2_ATOM__Sequence);
        sequence->atom.size = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body)) + size;
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        std::memcpy(buffer + sizeof(LV2_Atom_Sequence), bytes, size);
    }
    void* data() { return buffer; }

private:
    UridMap& urids;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame frame;
    alignas(8) uint8_t buffer[4096];
};

struct TransportCase {
    const char* name;
    double beatsPerMinute;
    // For example, bar 3 at 4 beats per bar gives 12.
    double startQuarter;  // bar * 4 + barBeat
    bool playing;
    bool toldEveryBlock;  // the host repeats the position (rounded) every block
};

TEST(Lv2Transport, SweeplingFollowsTimePositionAsAVst2HostsTransport)
{
    Bundle b = bundleOf("sweepling");
    ASSERT_NE(b.descriptor, nullptr);
    const TransportCase kCases[] = {{"playing at 120", 120.0, 0.0, true, false},
                                    {"playing at 93.75 from bar 3, told every block", 93.75, 12.0, true, true},
                                    {"playing at 100, told every block", 100.0, 0.0, true, true},
                                    {"stopped at beat 6.5", 110.0, 6.5, false, false}};
    constexpr int32_t kBlock = 256;
    constexpr size_t kFrames = 96000;
    std::vector<float> inL, inR;
    fillSignal(inL, inR, kFrames, 11);
    // Parameter index 5 is set to 0.9 in both builds so that the LFO's effect shows in the output.
    const int32_t lfoAmount = 5;

    for (const TransportCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The VST 2 build: the host's position computed for each block.
        testhost::Plugin vst("sweepling");
        VstTimeInfo time{};
        time.sampleRate = 48000.0;
        time.tempo = c.beatsPerMinute;
        // Only the playing cases set the playing flag; the stopped case still reports position and
        // tempo.
        time.flags = kVstPpqPosValid | kVstTempoValid | (c.playing ? kVstTransportPlaying : 0);
        vst.timeInfo = &time;
        size_t done = 0;
        // Recomputed at every time query from done, which the loop below advances. At 120 bpm
        // after 48000 frames, ppq moves 1 s × 120 / 60 = 2 quarters.
        vst.onGetTime = [&](testhost::Plugin&) {
            time.samplePos = static_cast<double>(done);
            time.ppqPos = c.startQuarter + (c.playing ? time.samplePos / 48000.0 * c.beatsPerMinute / 60.0 : 0.0);
        };
        vst.setSampleRate(48000.0f);
        vst.setBlockSize(kBlock);
        vst.setParameter(lfoAmount, 0.9f);
        vst.resume();
        std::vector<float> vstL(kFrames), vstR(kFrames);
        std::vector<float> blockL(kBlock), blockR(kBlock), outL(kBlock), outR(kBlock);

        // The transport borrows host.urids, so its ids match those the plug-in maps through the
        // same feature.
        HostFeatures host(kBlock);
        Transport transport(host.urids);
        Lv2Instance lv2(b.descriptor, b.ports, 48000.0, host.features(), b.timePort());
        ASSERT_NE(lv2.handle, nullptr);
        // Defaults first, then the amount, matching the VST 2 build's single change.
        for (uint32_t i = 0; i < b.parameters; ++i)
            lv2.controls[4 + i] = b.defaults[i];
        lv2.controls[4 + lfoAmount] = 0.9f;
        lv2.connectAll(false, transport.data());
        lv2.activate();
        std::vector<float> lv2L(kFrames), lv2R(kFrames);

        // 96000 / 256 = 375 whole blocks.
        for (done = 0; done < kFrames; done += kBlock) {
            std::copy(inL.begin() + done, inL.begin() + done + kBlock, blockL.begin());
            std::copy(inR.begin() + done, inR.begin() + done + kBlock, blockR.begin());
            vst.processReplacing(blockL, blockR, outL, outR);
            std::copy(outL.begin(), outL.end(), vstL.begin() + done);
            std::copy(outR.begin(), outR.end(), vstR.begin() + done);

            // The host tells the position where the roll starts; then the
            // plug-in counts on by itself.
            if (done == 0 || c.toldEveryBlock) {
                // For case two at done = 4800: 12 + 0.1 s × 93.75 / 60 = 12.15625, sent as bar 3
                // and bar beat 0.15625. The stopped case sends bar 1 and bar beat 2.5 with speed
                // 0.
                const double quarter =
                    c.startQuarter + (c.playing ? static_cast<double>(done) / 48000.0 * c.beatsPerMinute / 60.0 : 0.0);
                transport.position(std::floor(quarter / 4.0), std::fmod(quarter, 4.0), c.beatsPerMinute,
                                   c.playing ? 1.0 : 0.0, static_cast<int64_t>(done));
            } else {
                // Other blocks get an empty sequence, so the plug-in must count on by itself.
                transport.clear();
            }
            std::copy(blockL.begin(), blockL.end(), lv2.audio[0].begin());
            std::copy(blockR.begin(), blockR.end(), lv2.audio[1].begin());
            lv2.run(kBlock);
            std::copy(lv2.audio[2].begin(), lv2.audio[2].begin() + kBlock, lv2L.begin() + done);
            std::copy(lv2.audio[3].begin(), lv2.audio[3].begin() + kBlock, lv2R.begin() + done);
        }
        // The VST 2 build must have asked for the time at least once, or the match above would
        // compare two untimed runs.
        EXPECT_GT(vst.getTimeCalls, 0);
        EXPECT_EQ(sampleMismatch(lv2L, vstL, kFrames), "") << "left";
        EXPECT_EQ(sampleMismatch(lv2R, vstR, kFrames), "") << "right";

        // The transport matters: without it the LFO runs elsewhere.
        testhost::Plugin alone("sweepling");
        alone.setSampleRate(48000.0f);
        alone.setBlockSize(kBlock);
        alone.setParameter(lfoAmount, 0.9f);
        alone.resume();
        testhost::Stereo untimed;
        alone.run(inL, inR, untimed.left, untimed.right, kBlock);
        EXPECT_GT(testhost::maxAbsDiff(untimed.left, lv2L), 1e-3f) << "the LFO ignores the transport";
    }
}

TEST(Lv2Transport, GarbageTimeAtomsDoNotCrash)
{
    Bundle b = bundleOf("sweepling");
    ASSERT_NE(b.descriptor, nullptr);
    HostFeatures host(512);
    Transport transport(host.urids);
    Lv2Instance lv2(b.descriptor, b.ports, 48000.0, host.features(), b.timePort());
    ASSERT_NE(lv2.handle, nullptr);
    lv2.connectAll(false, transport.data());
    lv2.activate();
    // Positions with numbers no transport has.
    for (const double tempo : {std::nan(""), -120.0, 1e300, 0.0}) {
        transport.position(std::nan(""), 1e300, tempo, std::numeric_limits<double>::infinity(), -5);
        lv2.run(512);
    }
    // Events whose sizes lie: larger than the sequence, truncated objects.
    struct {
        int64_t frames;
        uint32_t size, type;
        uint32_t id, otype;
    } lying = {0, 100000, host.urids.map(LV2_ATOM__Object), 0, host.urids.map(LV2_TIME__Position)};
    transport.raw(&lying, sizeof lying);
    lv2.run(512);
    lying.size = 4;
    transport.raw(&lying, sizeof lying);
    lv2.run(512);
    uint8_t noise[512];
    uint32_t seed = 99;
    // Fifty rounds of 512 bytes from the top byte of the generator's state, seeded with 99.
    for (int round = 0; round < 50; ++round) {
        for (uint8_t& byte : noise) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        transport.raw(noise, sizeof noise);
        lv2.run(512);
    }
    // Garbage must leave the instance able to run clean input after a restart.
    expectCleanAfterRestart(b, lv2, "garbage transport atoms");
}

}  // namespace
