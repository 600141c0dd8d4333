// Writes the parameter table of a plug-in's manual page from its built
// library: the declaration (names, units, steps, defaults, what a host shows)
// and the plug-in's own display texts for the range and the defaults. The page
// is copied with the part between the two markers replaced.
//
// usage: kestrune-manual LIBRARY PAGE OUTPUT
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <lv2/core/lv2.h>

#include "lv2_effect_access.h"

namespace {

using kestrune::ParameterDeclaration;
using kestrune::PluginDeclaration;

// The page must hold both markers, with begin before end. Everything between them is replaced on
// each run while the markers themselves stay, so the tool can be run again on its own output.
constexpr const char* kBegin = "<!-- parameters: written from the plug-in's declaration -->";
constexpr const char* kEnd = "<!-- end of parameters -->";

// Host callback for the throwaway instances: it answers only the version query and returns 0 to
// every other request.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Strips leading and trailing spaces only, not tabs, so "  -6.0 dB " becomes "-6.0 dB" and a text
// of only spaces becomes empty.
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// What a fresh instance shows for the parameter at a value.
std::string displayAt(const kestrune::lv2::EffectAccess& access, int32_t index, float value)
{
    // Each call builds a fresh instance, so the text depends only on this one parameter at this
    // value, over otherwise untouched settings; "?" stands for an instance that could not be
    // created.
    AEffect* effect = access.create(quietHost);
    if (!effect)
        return "?";
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->setParameter(effect, index, value);
    char text[256] = {};
    effect->dispatcher(effect, effGetParamDisplay, index, 0, text, 0.0f);
    // Forces termination in case the plug-in filled the whole buffer.
    text[sizeof text - 1] = '\0';
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return trimmed(text);
}

std::string table(const kestrune::lv2::EffectAccess& access)
{
    const PluginDeclaration& d = access.declaration();
    std::ostringstream out;
    out << "| # | Parameter | Unit | Range or positions | Default |\n|---|---|---|---|---|\n";
    std::string hidden;  // runs of hidden indices, "0 to 16, 45"
    for (int32_t i = 0; i < d.numParameters; ++i) {
        const ParameterDeclaration& p = d.parameters[i];
        // Consecutive hidden parameters collapse into one run. With indices 0 to 16 and 45 hidden,
        // hidden becomes "0 to 16, 45", and i jumps to each run's last index so the loop resumes
        // after it.
        if (p.hidden) {
            int32_t last = i;
            while (last + 1 < d.numParameters && d.parameters[last + 1].hidden)
                ++last;
            hidden += (hidden.empty() ? "" : ", ") + std::to_string(i) + (last > i ? " to " + std::to_string(last) : "");
            i = last;
            continue;
        }
        std::string range;
        const int32_t steps = p.stepCount();
        // A stepped parameter lists its step names as its positions. A continuous, settable one
        // shows the plug-in's texts at 0 and 1, and a read-only one gets no range.
        if (steps > 0) {
            for (int32_t k = 0; k < steps; ++k)
                range += (k ? ", " : "") + std::string(p.stepNames[k]);
        } else if (!p.readOnly) {
            // A text that stays put follows other settings (a linked gain).
            const std::string low = displayAt(access, i, 0.0f), high = displayAt(access, i, 1.0f);
            if (low != high)
                range = low + " to " + high;
        }
        std::string value;
        // The default is named by the first step whose value equals it exactly. If no step does,
        // or there are no steps, the plug-in's own text at the default value is used.
        for (int32_t k = 0; k < steps && value.empty(); ++k) {
            if (p.stepValue(k) == p.defaultValue)
                value = p.stepNames[k];
        }
        if (value.empty())
            value = displayAt(access, i, p.defaultValue);
        if (p.readOnly)
            value = "reports " + value + "; takes no setting";
        if (p.momentary)
            value += " (an action: ON acts once and returns to OFF)";
        out << "| " << i << " | " << p.name << " | " << (*p.unit ? p.unit : "") << " | " << range << " | " << value
            << " |\n";
    }
    if (!hidden.empty()) {
        out << "\nParameters " << hidden
            << " have no name and no effect on the sound; they keep their places for saved sessions, and hosts do not "
               "show them.\n";
    }
    // Output names follow the table on one line, joined by commas.
    if (d.numOutputs > 0) {
        out << "\nThe plug-in reports " << d.numOutputs << " values to its editor and to hosts that show outputs:";
        for (int32_t j = 0; j < d.numOutputs; ++j)
            out << (j ? ", " : " ") << d.outputNames[j];
        out << " (0 to 1).\n";
    }
    // One frame reads "1 frame"; zero reads "0 frames." with no mention of compensation.
    out << "\nLatency: " << d.latency << (d.latency == 1 ? " frame" : " frames")
        << (d.latency ? ", reported to the host, which compensates for it." : ".") << "\n";
    return out.str();
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "kestrune-manual: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: kestrune-manual LIBRARY PAGE OUTPUT");
    // RTLD_NOW makes unresolved symbols fail the load here rather than at a later call.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return fail(std::string("cannot load ") + argv[1] + ": " + dlerror());
    auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    // Only the first descriptor (index 0) is examined. A library without lv2_descriptor, without
    // extension data, or not answering the access URI is rejected with the same message.
    const LV2_Descriptor* descriptor = descriptorOf ? descriptorOf(0) : nullptr;
    const auto* access = descriptor && descriptor->extension_data
                             ? static_cast<const kestrune::lv2::EffectAccess*>(
                                   descriptor->extension_data(kestrune::lv2::kEffectAccessUri))
                             : nullptr;
    if (!access)
        return fail(std::string(argv[1]) + " is not a kestrune plug-in");

    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    const size_t begin = text.find(kBegin);
    const size_t end = text.find(kEnd);
    // The check on in also catches a page that could not be opened, and find takes the first
    // occurrence of each marker.
    if (!in || begin == std::string::npos || end == std::string::npos || end < begin)
        return fail(std::string(argv[2]) + " has no parameter markers");
    const size_t afterBegin = begin + std::string(kBegin).size();
    // Keeps everything up to and including the begin marker, then writes a blank line, the table,
    // a newline, and the rest from the end marker on; whatever stood between the markers is
    // dropped.
    const std::string written = text.substr(0, afterBegin) + "\n\n" + table(*access) + "\n" + text.substr(end);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << written;
    // The flush result is checked so that a failed write is reported here rather than lost when
    // the stream is destroyed.
    if (!out.flush())
        return fail(std::string("cannot write ") + argv[3]);
    return 0;
}
