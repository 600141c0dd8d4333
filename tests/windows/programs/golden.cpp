// The golden renders (tests/golden_renders.h) through the Windows plug-ins, as
// a Windows host loads them, checked against the same table as on Linux.
// Every render must match, apart from the few listed below; a listed one that
// starts to match must leave the list. Prints one line per render that does
// not do as expected and exits with 1 if any does not.
//
//   golden VST_DIR [--write TABLE.h] [--raw DIR] [--format vst3|clap]
// VST_DIR holds the plug-in DLLs (with --format vst3 the bundles,
// NAME.vst3/Contents/x86_64-win/NAME.vst3, loaded as a VST 3 host does; with
// --format clap the NAME.clap files);
// --write writes this platform's table instead; --raw keeps every render's
// samples in DIR (see golden::writeRaw).
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <clap/entry.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "golden_renders.h"
#include "golden_table.h"
#include "vst2.h"
#include "clap_effect.h"
#include "vst3_effect.h"

namespace {

// What the callback answers to the time query for the render running now.
VstTimeInfo* timeAnswer = nullptr;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<intptr_t>(timeAnswer);
    return 0;
}

// Renders whose corners or curves come from the C library's float sine,
// cosine or power: MinGW-w64's runtime (linked into the DLLs) computes them on
// the x87 unit and rounds some results to the other neighbouring float than
// glibc does, so these outputs differ in the last bits.
const std::set<std::string> kRuntimeMathDiffers = {
    // sweepling's IIR types: sin and cos of the corner frequency
    "sweepling/iir-lpf/noise/44100/512",
    "sweepling/iir-lpf/sines/44100/512",
    "sweepling/iir-lpf-resonant/noise/44100/512",
    "sweepling/iir-lpf-resonant/sines/44100/512",
    "sweepling/iir-lpf-resonant/burst/44100/512",
    "sweepling/iir-hpf/noise/44100/512",
    "sweepling/iir-hpf/sines/44100/512",
    "sweepling/iir-hpf/burst/44100/512",
    "sweepling/iir-hpf-low/noise/44100/512",
    "sweepling/iir-hpf-low/sines/44100/512",
    "sweepling/iir-hpf-low/burst/44100/512",
    // quadspan's output limiter: the cosine of its knee
    "quadspan/cuts-24-limiter/noise/44100/512",
    // agedmire's strong curve: the power of the level
    "agedmire/deep/noise/44100/512",
    "agedmire/deep/burst/44100/512",
    "agedmire/all/burst/44100/512",
};

using EntryProc = AEffect* (*)(audioMasterCallback);
using BoolProc = bool (*)();
using FactoryProc = void* (*)();

enum class Format { vst, vst3, clap };

const clap_plugin_entry_t* clapEntry(HMODULE library)
{
    return reinterpret_cast<const clap_plugin_entry_t*>(reinterpret_cast<void*>(GetProcAddress(library, "clap_entry")));
}

// The plug-in of one render: a VST 2 DLL, or a VST 3 bundle or a CLAP file
// behind a VST 2 record; null with the reason printed.
AEffect* openEffect(HMODULE library, Format format, const std::string& path, const std::string& name)
{
    if (format == Format::vst) {
        auto entry = reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(library, "VSTPluginMain")));
        return entry ? entry(hostCallback) : nullptr;
    }
    std::string error;
    AEffect* effect = nullptr;
    if (format == Format::clap) {
        const clap_plugin_entry_t* entry = clapEntry(library);
        if (entry && entry->init(path.c_str()))
            effect = kestrune::openClapEffect(entry, hostCallback, error);
        else
            error = "no clap_entry that initializes";
        if (!effect)
            std::printf("%s: %s\n", name.c_str(), error.c_str());
        return effect;
    }
    auto init = reinterpret_cast<BoolProc>(reinterpret_cast<void*>(GetProcAddress(library, "InitDll")));
    auto factory = reinterpret_cast<FactoryProc>(reinterpret_cast<void*>(GetProcAddress(library, "GetPluginFactory")));
    if (!init || !factory || !init())
        return nullptr;
    effect = kestrune::openVst3Effect(factory(), hostCallback, error);
    if (!effect)
        std::printf("%s: %s\n", name.c_str(), error.c_str());
    return effect;
}

void closeEffect(HMODULE library, Format format)
{
    if (format == Format::clap) {
        if (const clap_plugin_entry_t* entry = clapEntry(library))
            entry->deinit();
        return;
    }
    if (format == Format::vst)
        return;
    if (auto done = reinterpret_cast<BoolProc>(reinterpret_cast<void*>(GetProcAddress(library, "ExitDll"))))
        done();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string write, raw;
    Format format = Format::vst;
    bool usage = argc < 2 || argc % 2 != 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--write")
            write = value;
        else if (option == "--raw")
            raw = value;
        else if (option == "--format" && (value == "vst3" || value == "clap" || value == "vst"))
            format = value == "vst3" ? Format::vst3 : value == "clap" ? Format::clap : Format::vst;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: golden VST_DIR [--write TABLE.h] [--raw DIR] [--format vst3|clap]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::map<std::string, uint64_t> table;
    for (const golden::Entry& e : golden::kTable)
        table[e.name] = e.checksum;

    std::vector<std::pair<std::string, uint64_t>> rows;
    int unexpected = 0, listedDiffering = 0;
    for (const golden::Case& c : golden::cases()) {
        const std::string path = format == Format::vst3
                                     ? dir + "\\" + c.plugin + ".vst3\\Contents\\x86_64-win\\" + c.plugin + ".vst3"
                                 : format == Format::clap ? dir + "\\" + c.plugin + ".clap"
                                                          : dir + "\\" + c.plugin + ".dll";
        HMODULE library = LoadLibraryA(path.c_str());
        if (!library) {
            std::printf("%s: cannot load %s\n", c.name().c_str(), path.c_str());
            return 1;
        }
        AEffect* effect = openEffect(library, format, path, c.name());
        if (!effect) {
            std::printf("%s: no effect from %s\n", c.name().c_str(), path.c_str());
            return 1;
        }
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        const golden::Output out = golden::render(effect, c, timeAnswer);
        const uint64_t sum = out.checksum();
        if (!raw.empty())
            golden::writeRaw(raw, c, out);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        closeEffect(library, format);
        FreeLibrary(library);

        rows.emplace_back(c.name(), sum);
        const auto known = table.find(c.name());
        const bool same = known != table.end() && known->second == sum;
        const bool mayDiffer = kRuntimeMathDiffers.count(c.name()) != 0;
        if (!same && !mayDiffer) {
            ++unexpected;
            std::printf("differs: %s\n", c.name().c_str());
        } else if (same && mayDiffer) {
            ++unexpected;
            std::printf("now the same (take it off the list): %s\n", c.name().c_str());
        } else if (!same) {
            ++listedDiffering;
        }
    }
    if (!write.empty()) {
        std::ofstream(write, std::ios::binary) << golden::tableText(rows);
        return 0;
    }
    std::printf("%zu renders: %d as on Linux, %d differing through the runtime's maths as listed, %d not as "
                "expected\n",
                rows.size(), static_cast<int>(rows.size()) - listedDiffering - unexpected, listedDiffering, unexpected);
    return unexpected ? 1 : 0;
}
