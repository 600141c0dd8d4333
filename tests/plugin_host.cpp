/*
 * Loads a plug-in shared object with dlopen, finds its VST 2 entry point and wraps the returned
 * AEffect in Plugin, which records what the plug-in asks of the host through one static callback.
 * Plugin stores its own address in the effect's resvd1 so the callback can reach the instance,
 * while gEntryVersion carries the host version to callbacks made during the entry call itself,
 * before resvd1 is set. The remaining helpers push vectors through processReplacing or process,
 * whole or block by block, and compare the results exactly. pluginNames splits the built-in list
 * once and keeps it for the program's life.
 */
#include "plugin_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testhost {

namespace {

using EntryProc = AEffect* (*)(audioMasterCallback);

// Set just before each entry call and read by version queries that arrive with a null effect.
intptr_t gEntryVersion = 2400;

// Used only by rawEntry: it answers the version query and returns 0 for every other opcode.
intptr_t entryCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? gEntryVersion : 0;
}

// Tries "VSTPluginMain" first and falls back to "main"; returns null if neither symbol exists.
EntryProc findEntry(void* library)
{
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
    return entry ? entry : reinterpret_cast<EntryProc>(dlsym(library, "main"));
}

}  // namespace

// A bare name such as "quadspan" becomes KESTRUNE_VST_DIR + "/quadspan.so".
std::string pluginPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;  // already a path (a test-only plug-in)
    return std::string(KESTRUNE_VST_DIR) + "/" + name + ".so";
}

// Calls the entry point and nothing more: the library handle is not kept, effOpen is not
// dispatched and resvd1 is not set, so callbacks reach only entryCallback. Returns null if loading
// or the symbol lookup fails.
AEffect* rawEntry(const std::string& name, intptr_t hostVersion)
{
    void* library = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    EntryProc entry = findEntry(library);
    if (!entry)
        return nullptr;
    gEntryVersion = hostVersion;
    return entry(entryCallback);
}

// A failed load or lookup adds a non-fatal gtest failure and returns early, and a null effect from
// the entry point returns without effOpen.
Plugin::Plugin(const std::string& name, intptr_t hostVersion)
{
    library = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        ADD_FAILURE() << "cannot load " << pluginPath(name) << ": " << dlerror();
        return;
    }
    EntryProc entry = findEntry(library);
    if (!entry) {
        ADD_FAILURE() << "no entry point in " << name;
        return;
    }
    gEntryVersion = hostVersion;
    effect = entry(callback);
    if (!effect)
        return;
    // Set before effOpen so that callbacks made during effOpen already reach this instance.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
}

// effClose goes out before dlclose because the plug-in's code lives in the library; dispatch then
// clears effect.
Plugin::~Plugin()
{
    if (effect)
        dispatch(effClose);
    if (library)
        dlclose(library);
}

intptr_t Plugin::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    // A null effect means the call came from inside the entry point, which is answered with the
    // version requested for this load; later calls are always answered with 2400.
    if (opcode == audioMasterVersion)
        return effect ? 2400 : gEntryVersion;
    if (!effect || !effect->resvd1)
        return 0;
    Plugin& host = *reinterpret_cast<Plugin*>(effect->resvd1);
    switch (opcode) {
    case audioMasterAutomate:
        // Automation is recorded in both lists, so editCalls keeps its order relative to begin and
        // end edit.
        host.automateCalls.push_back({index, opt});
        host.editCalls.push_back({opcode, index, opt});
        return 0;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        host.editCalls.push_back({opcode, index, 0.0f});
        return 0;
    case audioMasterGetTime:
        ++host.getTimeCalls;
        // value carries the flags the plug-in asked for. onGetTime runs before the pointer is
        // returned, so it can change timeInfo, which may be null.
        host.getTimeFilters.push_back(static_cast<int32_t>(value));
        if (host.onGetTime)
            host.onGetTime(host);
        return reinterpret_cast<intptr_t>(host.timeInfo);
    case audioMasterIdle:
        ++host.idleCalls;
        return 0;
    default:
        return 0;
    }
}

// Needs a non-null effect. Clearing it after effClose keeps the destructor from closing the
// plug-in a second time.
intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    intptr_t answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (opcode == effClose)
        effect = nullptr;
    return answer;
}

std::vector<char> Plugin::rawText(int32_t opcode, int32_t index, intptr_t value)
{
    // Prefilled with '#' so callers can tell which bytes the plug-in wrote.
    std::vector<char> buffer(256, '#');
    dispatch(opcode, index, value, buffer.data());
    return buffer;
}

std::string Plugin::text(int32_t opcode, int32_t index, intptr_t value)
{
    std::vector<char> buffer = rawText(opcode, index, value);
    // If no terminator was written, the text ends at the first '#'. A plug-in that writes "Gain"
    // without a terminator gives "Gain", and one that writes nothing gives "".
    auto end = std::find(buffer.begin(), buffer.end(), '\0');
    if (end == buffer.end())
        return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '#'));  // untouched
    return std::string(buffer.begin(), end);
}

std::optional<std::string> Plugin::programNameIndexed(int32_t index)
{
    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    // A zero reply means there is no name. buffer[255] is always cleared, so the string ends
    // within the buffer even if the plug-in wrote no terminator.
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer) == 0)
        return std::nullopt;
    buffer[255] = '\0';
    return std::string(buffer);
}

void Plugin::processReplacing(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                              std::vector<float>& outR)
{
    // The frame count comes from inL, so inR must be at least that long.
    outL.resize(inL.size());
    outR.resize(inR.size());
    float* in[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* out[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, in, out, static_cast<int32_t>(inL.size()));
}

void Plugin::process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                     std::vector<float>& outR)
{
    outL.resize(inL.size());
    outR.resize(inR.size());
    float* in[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* out[2] = {outL.data(), outR.data()};
    effect->process(effect, in, out, static_cast<int32_t>(inL.size()));
}

void Plugin::run(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR, int32_t blockFrames)
{
    // blockFrames must be positive. The last block may be shorter: 3000 frames in 512-frame blocks
    // give five full blocks and one of 440.
    outL.assign(inL.size(), 0.0f);
    outR.assign(inR.size(), 0.0f);
    for (size_t start = 0; start < inL.size(); start += static_cast<size_t>(blockFrames)) {
        const int32_t frames = static_cast<int32_t>(std::min<size_t>(blockFrames, inL.size() - start));
        float* in[2] = {const_cast<float*>(inL.data()) + start, const_cast<float*>(inR.data()) + start};
        float* out[2] = {outL.data() + start, outR.data() + start};
        effect->processReplacing(effect, in, out, frames);
    }
}

// Row i describes parameter i, and values are compared exactly.
void expectParameterRows(Plugin& p, const std::vector<ParameterRow>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto index = static_cast<int32_t>(i);
        EXPECT_EQ(p.paramName(index), rows[i].name);
        EXPECT_EQ(p.paramLabel(index), rows[i].label);
        EXPECT_EQ(p.getParameter(index), rows[i].value);
        EXPECT_EQ(p.paramDisplay(index), rows[i].display);
    }
}

Stereo render(Plugin& p, const std::vector<float>& inL, const std::vector<float>& inR)
{
    Stereo r;
    p.run(inL, inR, r.left, r.right);
    return r;
}

// Frame last + tail must sound on both channels, and every later frame must be exactly zero.
void expectSilenceAfterTail(const Stereo& out, size_t last, size_t tail)
{
    ASSERT_LT(last + tail, out.left.size());
    ASSERT_EQ(out.left.size(), out.right.size());
    EXPECT_NE(out.left[last + tail], 0.0f);
    EXPECT_NE(out.right[last + tail], 0.0f);
    for (size_t k = last + tail + 1; k < out.left.size(); ++k) {
        ASSERT_EQ(out.left[k], 0.0f) << k;
        ASSERT_EQ(out.right[k], 0.0f) << k;
    }
}

float peakOf(const std::vector<float>& x, size_t from)
{
    float peak = 0.0f;
    for (size_t k = from; k < x.size(); ++k)
        peak = std::max(peak, std::fabs(x[k]));
    return peak;
}

float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths start from infinity, so the result is infinite whatever the
    // shared frames hold.
    float worst = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

void expectProcessAddsWhatReplacingStores(Plugin& replacing, Plugin& adding, const std::vector<float>& inL,
                                          const std::vector<float>& inR, const std::vector<float>& heldL,
                                          const std::vector<float>& heldR)
{
    // Stored over something else, so a processReplacing that added would show.
    std::vector<float> storedL(inL.size(), 9.0f), storedR(inR.size(), 9.0f);
    replacing.processReplacing(inL, inR, storedL, storedR);
    // The adding outputs start out holding heldL and heldR, so process must add onto them; each
    // sum is checked exactly.
    std::vector<float> addedL = heldL, addedR = heldR;
    adding.process(inL, inR, addedL, addedR);
    ASSERT_EQ(storedL.size(), inL.size());
    ASSERT_EQ(addedL.size(), inL.size());
    for (size_t k = 0; k < inL.size(); ++k) {
        ASSERT_EQ(addedL[k], heldL[k] + storedL[k]) << k;
        ASSERT_EQ(addedR[k], heldR[k] + storedR[k]) << k;
    }
}

const std::vector<const char*>& pluginNames()
{
    // KESTRUNE_PLUGIN_NAMES: the names joined by commas.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        const std::string all = KESTRUNE_PLUGIN_NAMES;
        // Empty pieces are skipped: "a,,b," gives {"a", "b"}.
        for (size_t start = 0; start <= all.size();) {
            const size_t comma = std::min(all.find(',', start), all.size());
            if (comma > start)
                list.push_back(all.substr(start, comma - start));
            start = comma + 1;
        }
        return list;
    }();
    // The pointers point into the static strings above, so they stay valid for the rest of the
    // program.
    static const std::vector<const char*> pointers = [] {
        std::vector<const char*> list;
        for (const std::string& name : names)
            list.push_back(name.c_str());
        return list;
    }();
    return pointers;
}

}  // namespace testhost
