// Dispatcher fuzzer: each input is a sequence of host calls on a fresh effect:
// any opcode 0..79 (and beyond) with any index, value and opt, text pointers
// to buffers of exactly the size a host may pass, parameters set and read
// with any float, processing with any block size and hostile audio, and host
// time answers with any values. The plug-in comes from the sanitizer build,
// so an out-of-bounds access or undefined behaviour stops the run.
//
// Editors: DISPLAY is cleared, so effEditOpen must fail without an X server
// whatever window id it is given. With a display, the id would be trusted:
// a made-up id is the host's fault, not a case to survive.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "robust_host.h"

namespace {

robust::Library* library = nullptr;

constexpr int32_t kMaxFrames = 8192;
constexpr int kMaxActions = 96;
constexpr int64_t kMaxFramesPerInput = 4 * kMaxFrames;

// A buffer of exactly the given size on the heap: one byte beyond it is
// outside what the host owns.
class Exact {
public:
    explicit Exact(size_t bytes) : data_(static_cast<char*>(std::malloc(bytes ? bytes : 1))), size_(bytes) {}
    ~Exact() { std::free(data_); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    char* data() { return data_; }
    size_t size() const { return size_; }

private:
    char* data_;
    size_t size_;
};

float anyFloat(FuzzedDataProvider& in)
{
    static const float special[] = {
        0.0f, -0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 0.999999f, 1.000001f, 1e-39f, -1e-39f, 1e30f, -1e30f,
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), 2147483648.0f,
        -2147483904.0f, 44100.0f, 8000.0f, 384000.0f, 1e-30f};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.PickValueInArray(special);
    case 1: {
        const uint32_t bits = in.ConsumeIntegral<uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    default:
        return in.ConsumeFloatingPointInRange(0.0f, 1.0f);
    }
}

double anyDouble(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return static_cast<double>(anyFloat(in));
    case 1:
        return in.ConsumeFloatingPoint<double>();
    default:
        return in.ConsumeFloatingPointInRange(-100.0, 100000.0);
    }
}

int32_t anyIndex(FuzzedDataProvider& in, const AEffect& effect)
{
    if (in.ConsumeBool())
        return in.ConsumeIntegralInRange<int32_t>(-2, effect.numParams + 8);
    return in.ConsumeIntegral<int32_t>();
}

intptr_t anyValue(FuzzedDataProvider& in, const AEffect& effect)
{
    if (in.ConsumeBool())
        return in.ConsumeIntegralInRange<intptr_t>(-2, effect.numPrograms + 2);
    return in.ConsumeIntegral<intptr_t>();
}

// The smallest buffer a host may hand for a text the plug-in writes; 0 when
// the opcode writes no text.
size_t textBufferSize(int32_t opcode)
{
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return 64;  // what hosts pass; the shell caps these texts there
    case effGetEffectName:
        return kVstMaxEffectNameLen;
    case effGetVendorString:
        return kVstMaxVendorStrLen;
    case effGetProductString:
        return kVstMaxProductStrLen;
    default:
        return 0;
    }
}

// A NUL-terminated host string of any content, in a buffer of its own size.
std::unique_ptr<Exact> hostString(FuzzedDataProvider& in)
{
    const std::string text = in.ConsumeRandomLengthString(300);
    auto buffer = std::make_unique<Exact>(text.size() + 1);
    std::memcpy(buffer->data(), text.c_str(), text.size() + 1);
    return buffer;
}

void dispatchAny(FuzzedDataProvider& in, robust::Plugin& plugin)
{
    int32_t opcode = in.ConsumeIntegralInRange<int32_t>(0, 79);
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        opcode = in.ConsumeIntegral<int32_t>();  // beyond the table
    const int32_t index = anyIndex(in, *plugin.effect);
    const intptr_t value = anyValue(in, *plugin.effect);
    const float opt = anyFloat(in);

    // Texts the plug-in writes get a buffer of the size hosts give; any other
    // pointer may be null, a string or zeroed memory.
    const bool writesText = textBufferSize(opcode) != 0 || opcode == effEditGetRect;
    std::unique_ptr<Exact> buffer;
    void* ptr = nullptr;
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        break;  // null
    case 1:
        if (writesText)
            break;
        buffer = hostString(in);
        ptr = buffer->data();
        break;
    case 2:
        // A window id, a Display* or a record address a host might hand.
        ptr = reinterpret_cast<void*>(in.ConsumeIntegralInRange<uintptr_t>(1, 1u << 30));
        if (opcode != effEditOpen)
            ptr = nullptr;  // other opcodes get real memory from any host
        break;
    default:
        if (const size_t size = textBufferSize(opcode)) {
            buffer = std::make_unique<Exact>(size);
            std::memset(buffer->data(), '#', size);
        } else if (opcode == effEditGetRect) {
            buffer = std::make_unique<Exact>(sizeof(ERect*));
        } else if (opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter) {
            buffer = hostString(in);
        } else {
            buffer = std::make_unique<Exact>(256);
            std::memset(buffer->data(), 0, 256);
        }
        ptr = buffer->data();
        break;
    }
    plugin.dispatch(opcode, index, value, ptr, opt);
}

void fill(FuzzedDataProvider& in, float* samples, int32_t frames)
{
    const int kind = in.ConsumeIntegralInRange(0, 9);
    const float constant = anyFloat(in);
    uint32_t noise = in.ConsumeIntegral<uint32_t>() | 1u;
    for (int32_t i = 0; i < frames; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float white = static_cast<float>(noise) / 2147483648.0f - 1.0f;
        switch (kind) {
        case 0:
            samples[i] = 0.0f;
            break;
        case 1:
            samples[i] = white;
            break;
        case 2:
            samples[i] = constant;  // DC of any value: NaN, inf, huge, denormal
            break;
        case 3:
            samples[i] = white * 1e-39f;  // denormals only
            break;
        case 4:
            samples[i] = i == frames / 2 ? constant : white;  // one odd sample in noise
            break;
        case 5: {
            float raw;
            std::memcpy(&raw, &noise, sizeof raw);
            samples[i] = raw;  // any bit pattern
            break;
        }
        default:
            samples[i] = white * 0.5f;
            break;
        }
    }
}

int32_t anyFrames(FuzzedDataProvider& in)
{
    static const int32_t sizes[] = {0, 1, 2, 3, 7, 63, 64, 65, 127, 129, 511, 512, 1023, 4097, 8191, kMaxFrames, -1};
    if (in.ConsumeBool())
        return in.PickValueInArray(sizes);
    return in.ConsumeIntegralInRange<int32_t>(0, kMaxFrames);
}

void processAny(FuzzedDataProvider& in, robust::Plugin& plugin, int64_t& framesLeft)
{
    int32_t frames = anyFrames(in);
    if (frames > framesLeft)
        frames = static_cast<int32_t>(framesLeft);
    framesLeft -= frames > 0 ? frames : 0;
    const size_t length = frames > 0 ? static_cast<size_t>(frames) : 0;
    Exact inL(length * sizeof(float)), inR(length * sizeof(float));
    Exact outL(length * sizeof(float)), outR(length * sizeof(float));
    auto f = [](Exact& e) { return reinterpret_cast<float*>(e.data()); };
    fill(in, f(inL), frames);
    fill(in, f(inR), frames);
    fill(in, f(outL), frames);  // what process adds to
    fill(in, f(outR), frames);
    float* inputs[2] = {f(inL), f(inR)};
    float* outputs[2] = {f(outL), f(outR)};
    const bool inPlace = in.ConsumeIntegralInRange(0, 3) == 0;
    float** out = inPlace ? inputs : outputs;
    if (in.ConsumeIntegralInRange(0, 3) == 0)
        plugin.process(inputs, out, frames);
    else
        plugin.processReplacing(inputs, out, frames);
    if (robust::allocationsWhileProcessing() != 0) {
        std::fprintf(stderr, "processing allocated heap memory\n");
        std::abort();
    }
}

void timeAnswer(FuzzedDataProvider& in, robust::Plugin& plugin, VstTimeInfo& time)
{
    if (in.ConsumeBool()) {
        plugin.timeInfo = nullptr;
        return;
    }
    time.samplePos = anyDouble(in);
    time.sampleRate = anyDouble(in);
    time.ppqPos = anyDouble(in);
    time.tempo = anyDouble(in);
    time.barStartPos = anyDouble(in);
    time.flags = in.ConsumeIntegral<int32_t>();
    plugin.timeInfo = &time;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsetenv("DISPLAY");
    library = new robust::Library(FUZZ_PLUGIN);
    if (!library->loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", FUZZ_PLUGIN, library->problem().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    VstTimeInfo time{};
    robust::Plugin plugin(*library);
    if (!plugin.loaded())
        return 0;
    int64_t framesLeft = kMaxFramesPerInput;
    for (int action = 0; action < kMaxActions && in.remaining_bytes() > 0 && plugin.loaded(); ++action) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
            dispatchAny(in, plugin);
            break;
        case 3:
        case 4: {
            const int32_t index = anyIndex(in, *plugin.effect);
            plugin.setParameter(index, anyFloat(in));
            break;
        }
        case 5:
            plugin.getParameter(anyIndex(in, *plugin.effect));
            break;
        case 6:
        case 7:
        case 8:
            processAny(in, plugin, framesLeft);
            break;
        default:
            timeAnswer(in, plugin, time);
            break;
        }
    }
    return 0;
}
