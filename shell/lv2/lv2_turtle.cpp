// Writes a bundle's manifest.ttl and <name>.ttl from its built library: loads
// it, reads the plug-in's declaration of its parameters from the descriptor's
// effect access, and asks the effect for its identity and programs, so the
// Turtle always says what the code does.
//
// usage: kestrune-lv2-turtle LIBRARY BUNDLE_DIR
#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "lv2_effect_access.h"
#include "lv2_ports.h"

using kestrune::lv2::EffectAccess;
using kestrune::lv2::PortLayout;

namespace {

// Host callback for an effect that is only being inspected: it answers the version query with a
// fixed number and every other request with zero, so the effect gets no host services while its
// Turtle is written.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Owns one opened AEffect and closes it with effClose when destroyed; copying is deleted so the
// close is sent once. The early returns in main's block still close the effect through this
// destructor.
class Effect {
public:
    explicit Effect(AEffect* e) : effect(e) {}
    ~Effect() { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Text queries hand the effect a zeroed 256-byte buffer; the last byte is forced to NUL
    // afterwards, so an effect that fills the buffer still yields a terminated string. The
    // answered flag reports whether the call returned nonzero, which lets callers tell an
    // unanswered query from an empty name.
    std::string text(int32_t opcode, int32_t index = 0, bool* answered = nullptr)
    {
        char buffer[256] = {};
        const intptr_t answer = call(opcode, index, 0, buffer);
        if (answered)
            *answered = answer != 0;
        buffer[sizeof buffer - 1] = '\0';
        return trimmed(buffer);
    }
    float get(int32_t index) { return effect->getParameter(effect, index); }
    void set(int32_t index, float value) { effect->setParameter(effect, index, value); }

    // Strips spaces and tabs from both ends; an all-blank or empty string gives an empty result,
    // which the callers treat as "no answer" and replace with a fallback.
    static std::string trimmed(const std::string& s)
    {
        const size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos)
            return {};
        return s.substr(first, s.find_last_not_of(" \t") - first + 1);
    }

    AEffect* effect;
};

// Makes a Turtle string literal by escaping quotes and backslashes and dropping control characters
// below 0x20, such as newlines and tabs; bytes of 0x80 and above pass through unchanged. For
// example, say "hi" becomes "say \"hi\"".
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

// Shortest text that reads back as the same float.
std::string number(float value)
{
    char text[64];
    // Tries 6, 7, 8 and then 9 significant digits and stops at the first that reads back equal.
    // For example, 0.5f gives "0.5" at 6 digits. A value that never compares equal, such as NaN,
    // keeps the 9-digit text.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    std::string s = text;
    // Turtle reads a number without a point or exponent as an integer.
    if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("ni") == std::string::npos)
        s += ".0";
    return s;
}

// An LV2 symbol from a name: letters, digits and underscores, not starting
// with a digit; a name taken already gets a number.
std::string symbolFor(const std::string& name, const std::string& fallback, std::set<std::string>& taken)
{
    std::string symbol;
    bool gap = false;
    // Non-ASCII bytes and punctuation count as gaps. A gap becomes one underscore only between
    // kept characters, so leading and trailing gaps vanish. For example, "Dry/Wet  Mix" gives
    // "dry_wet_mix".
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) {
            if (gap && !symbol.empty())
                symbol += '_';
            symbol += static_cast<char>(std::tolower(u));
            gap = false;
        } else {
            gap = true;
        }
    }
    if (symbol.empty())
        symbol = fallback;
    // "3 Band" would give "3_band", so it becomes "_3_band".
    if (std::isdigit(static_cast<unsigned char>(symbol[0])))
        symbol = "_" + symbol;
    std::string unique = symbol;
    // A clash appends _2, then _3 and so on; for example, a second "dry_wet_mix" becomes
    // "dry_wet_mix_2". The result is recorded in taken so later calls avoid it too.
    for (int n = 2; taken.count(unique); ++n)
        unique = symbol + "_" + std::to_string(n);
    taken.insert(unique);
    return unique;
}

// Only the room-effects category gets a specific LV2 class; every other category, including an
// unknown one, is plain lv2:Plugin.
const char* pluginClass(int32_t category)
{
    switch (category) {
    case kPlugCategRoomFx:
        return "lv2:ReverbPlugin";
    default:
        return "lv2:Plugin";
    }
}

constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "kestrune-lv2-turtle: %s\n", message.c_str());
    return 1;
}

// Truncates any existing file. The result is the stream's state after flushing, so failing to open
// or write both give false.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: kestrune-lv2-turtle LIBRARY BUNDLE_DIR");
    const std::string library = argv[1];
    const std::string bundle = argv[2];
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols is rejected
    // here rather than failing later in a call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(std::string("cannot load ") + library + ": " + dlerror());
    auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    // Only descriptor index 0 is read; the bundle is expected to hold one plug-in.
    const LV2_Descriptor* descriptor = descriptorOf ? descriptorOf(0) : nullptr;
    if (!descriptor || !descriptor->extension_data)
        return fail(library + " has no LV2 plug-in");
    // The kestrune access structure comes through the descriptor's extension_data, which returns
    // null for a library that is LV2 but not built from this shell.
    const auto* access =
        static_cast<const EffectAccess*>(descriptor->extension_data(kestrune::lv2::kEffectAccessUri));
    if (!access)
        return fail(library + " is not a kestrune plug-in");
    AEffect* created = access->create(quietHost);
    if (!created)
        return fail("the effect of " + library + " could not be made");

    const std::string name = access->name;
    // If the path has no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole
    // argument is used as the binary name.
    const std::string binary = library.substr(library.find_last_of('/') + 1);
    const std::string uri = descriptor->URI;
    const std::string uiUri = uri + "#ui";
    std::ostringstream manifest, ttl;
    {
        // effOpen must come before any query. Each later query goes through this wrapper.
        Effect effect(created);
        effect.call(effOpen);
        const PortLayout layout = access->layout(effect.effect);
        // The title falls back from the product string to the effect name and then to the bundle
        // name.
        std::string title = effect.text(effGetProductString);
        if (title.empty())
            title = effect.text(effGetEffectName);
        if (title.empty())
            title = name;
        std::string vendor = effect.text(effGetVendorString);
        if (vendor.empty())
            vendor = "kestrune";

        manifest << kPrefixes;
        manifest << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <"
                 << name << ".ttl> .\n\n";
        if (access->hasUi) {
            manifest << "<" << uiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << binary
                     << "> ;\n    rdfs:seeAlso <" << name << ".ttl> .\n\n";
        }

        ttl << kPrefixes;
        // When the class is more specific than lv2:Plugin, lv2:Plugin is listed as well.
        ttl << "<" << uri << ">\n    a " << pluginClass(static_cast<int32_t>(effect.call(effGetPlugCategory)));
        if (std::string(pluginClass(static_cast<int32_t>(effect.call(effGetPlugCategory)))) != "lv2:Plugin")
            ttl << ", lv2:Plugin";
        ttl << ", doap:Project ;\n    doap:name " << quoted(title) << " ;\n";
        ttl << "    doap:maintainer [ foaf:name " << quoted(vendor) << " ] ;\n";
        ttl << "    lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n";
        if (access->hasUi)
            ttl << "    ui:ui <" << uiUri << "> ;\n";

        std::set<std::string> symbols;
        std::vector<std::string> parameterSymbols;
        std::vector<std::string> ports;
        const char* audioNames[4][3] = {{"lv2:InputPort", "in_l", "In L"},
                                        {"lv2:InputPort", "in_r", "In R"},
                                        {"lv2:OutputPort", "out_l", "Out L"},
                                        {"lv2:OutputPort", "out_r", "Out R"}};
        // The four audio symbols go into symbols first, so no parameter or meter can be given
        // in_l, out_r and the like.
        for (uint32_t i = 0; i < 4; ++i) {
            symbols.insert(audioNames[i][1]);
            std::ostringstream port;
            port << "a lv2:AudioPort, " << audioNames[i][0] << " ;\n        lv2:index " << i
                 << " ;\n        lv2:symbol \"" << audioNames[i][1] << "\" ;\n        lv2:name \"" << audioNames[i][2]
                 << "\"";
            ports.push_back(port.str());
        }
        const kestrune::PluginDeclaration& declared = access->declaration();
        // The ports rely on the declaration and the effect's layout having the same counts; a
        // mismatch stops the run before anything is written.
        if (declared.numParameters != static_cast<int32_t>(layout.numParameters) ||
            declared.numOutputs != static_cast<int32_t>(layout.numOutputValues))
            return fail("the declaration of " + library + " does not match its effect");
        // Each program's name and values, as the effect holds them once the
        // program is chosen.
        struct Program {
            std::string label;
            std::vector<float> values;
        };
        std::vector<Program> programs;
        // Programs are capped at 1024. effSetProgram really switches the effect, so the values
        // read below are the ones it holds under program k.
        for (int32_t k = 0; k < effect.effect->numPrograms && k < 1024; ++k) {
            Program program;
            bool answered = false;
            program.label = effect.text(effGetProgramNameIndexed, k, &answered);
            effect.call(effSetProgram, 0, k);
            // If the indexed name query goes unanswered or returns empty, the name of the
            // now-current program is asked for instead, and then "Program k+1" is used.
            if (!answered || program.label.empty())
                program.label = effect.text(effGetProgramName);
            if (program.label.empty())
                program.label = "Program " + std::to_string(k + 1);
            for (uint32_t i = 0; i < layout.numParameters; ++i)
                program.values.push_back(effect.get(static_cast<int32_t>(i)));
            programs.push_back(program);
        }
        for (uint32_t i = 0; i < layout.numParameters; ++i) {
            const kestrune::ParameterDeclaration& parameter = declared.parameters[i];
            // Declarations must be listed in index order, because parameter i is written to port
            // parameterPort(i) from parameters[i].
            if (parameter.index != static_cast<int32_t>(i))
                return fail("the declaration of " + library + " is out of order");
            std::string label = parameter.name;
            if (label.empty())
                label = "Parameter " + std::to_string(i + 1);
            const std::string symbol = symbolFor(label, "parameter_" + std::to_string(i + 1), symbols);
            parameterSymbols.push_back(symbol);
            std::ostringstream port;
            // A value the plug-in only reports is an output; the host sets none.
            port << (parameter.readOnly ? "a lv2:ControlPort, lv2:OutputPort" : "a lv2:ControlPort, lv2:InputPort")
                 << " ;\n        lv2:index " << layout.parameterPort(i) << " ;\n        lv2:symbol \"" << symbol
                 << "\" ;\n        lv2:name " << quoted(label);
            // Read-only parameters are outputs, so they carry no default.
            if (!parameter.readOnly)
                port << " ;\n        lv2:default " << number(parameter.defaultValue);
            port << " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0";
            // unit is read as a C string; an empty one adds no comment.
            if (*parameter.unit)
                port << " ;\n        rdfs:comment "
                     << quoted(std::string("0 to 1 as the plug-in takes it; shown in ") + parameter.unit);
            if (parameter.hidden)
                port << " ;\n        lv2:portProperty pprops:notOnGUI";
            if (parameter.momentary)
                port << " ;\n        lv2:portProperty pprops:trigger";
            const int32_t steps = parameter.stepCount();
            if (steps > 1) {
                // A host offers only the points of an enumeration: only where
                // the default and every program sit on one.
                auto onPoint = [&](float value) {
                    for (int32_t k = 0; k < steps; ++k) {
                        if (parameter.stepValue(k) == value)
                            return true;
                    }
                    return false;
                };
                bool enumeration = onPoint(parameter.defaultValue);
                for (const Program& program : programs)
                    enumeration = enumeration && onPoint(program.values[i]);
                if (enumeration)
                    port << " ;\n        lv2:portProperty lv2:enumeration";
                // Scale points are listed whenever there are at least two steps, even when the
                // port is not marked as an enumeration.
                for (int32_t k = 0; k < steps; ++k) {
                    port << (k == 0 ? " ;\n        lv2:scalePoint " : " ,\n            ") << "[ rdfs:label "
                         << quoted(parameter.stepNames[k]) << " ; rdf:value " << number(parameter.stepValue(k))
                         << " ]";
                }
            }
            ports.push_back(port.str());
        }
        std::vector<std::string> outputSymbols;
        for (uint32_t j = 0; j < layout.numOutputValues; ++j) {
            // Meter symbols fall back to meter_1, meter_2 and so on when the name yields no
            // letters or digits.
            const std::string label = declared.outputNames[j];
            const std::string symbol = symbolFor(label, "meter_" + std::to_string(j + 1), symbols);
            outputSymbols.push_back(symbol);
            std::ostringstream port;
            port << "a lv2:ControlPort, lv2:OutputPort ;\n        lv2:index " << layout.outputValuePort(j)
                 << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name " << quoted(label)
                 << " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0";
            ports.push_back(port.str());
        }
        // The latency port's maximum is the declared latency, and its minimum is 0.
        if (layout.latencyPort != kestrune::lv2::kNoPort) {
            const std::string symbol = symbolFor("latency", "latency", symbols);
            std::ostringstream port;
            port << "a lv2:ControlPort, lv2:OutputPort ;\n        lv2:index " << layout.latencyPort
                 << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name \"Latency\""
                 << " ;\n        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency, "
                    "lv2:integer ;\n        lv2:minimum 0 ;\n        lv2:maximum "
                 << declared.latency;
            ports.push_back(port.str());
        }
        if (layout.timePort != kestrune::lv2::kNoPort) {
            const std::string symbol = symbolFor("transport", "transport", symbols);
            std::ostringstream port;
            // The transport port is marked connectionOptional, so a host may leave it unconnected.
            port << "a atom:AtomPort, lv2:InputPort ;\n        lv2:index " << layout.timePort
                 << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name \"Transport\""
                 << " ;\n        atom:bufferType atom:Sequence ;\n        atom:supports time:Position"
                 << " ;\n        lv2:portProperty lv2:connectionOptional";
            ports.push_back(port.str());
        }
        // The ports are joined into one lv2:port list in the order they were built, which is the
        // same order as their indexes. The final " ." after the loop closes the plug-in subject.
        for (size_t p = 0; p < ports.size(); ++p)
            ttl << (p == 0 ? "    lv2:port [\n        " : " , [\n        ") << ports[p] << "\n    ]";
        ttl << " .\n\n";

        if (access->hasUi) {
            ttl << "<" << uiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << binary << "> ;\n"
                << "    lv2:optionalFeature ui:parent, ui:idleInterface, ui:resize, ui:touch, opts:options, urid:map ;\n"
                << "    lv2:extensionData ui:idleInterface, opts:interface ;\n"
                << "    opts:supportedOption ui:scaleFactor";
            // Each meter gets a port notification, so the host sends its float value on to the UI.
            for (size_t j = 0; j < outputSymbols.size(); ++j) {
                ttl << (j == 0 ? " ;\n    ui:portNotification " : " ,\n        ") << "[ ui:plugin <" << uri
                    << "> ; lv2:symbol \"" << outputSymbols[j] << "\" ; ui:protocol ui:floatProtocol ]";
            }
            ttl << " .\n\n";
        }

        // The programs as presets, each with every parameter's value.
        for (size_t k = 0; k < programs.size(); ++k) {
            // The preset URI matches the uri#preset-index scheme, and each preset is also listed
            // in the manifest, pointing to the same .ttl file.
            const std::string preset = uri + "#preset-" + std::to_string(k);
            manifest << "<" << preset << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri
                     << "> ;\n    rdfs:seeAlso <" << name << ".ttl> .\n\n";
            ttl << "<" << preset << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri << "> ;\n    rdfs:label "
                << quoted(programs[k].label);
            // If every parameter is read-only, no lv2:port block is written and the preset has
            // only its label.
            bool first = true;
            for (uint32_t i = 0; i < layout.numParameters; ++i) {
                if (declared.parameters[i].readOnly)
                    continue;  // an output holds no setting
                ttl << (first ? " ;\n    lv2:port [\n" : " , [\n") << "        lv2:symbol \"" << parameterSymbols[i]
                    << "\" ;\n        pset:value " << number(programs[k].values[i]) << "\n    ]";
                first = false;
            }
            ttl << " .\n\n";
        }
    }
    // The .ttl write is skipped if the manifest write fails; either failure gives exit status 1.
    if (!writeFile(bundle + "/manifest.ttl", manifest.str()) || !writeFile(bundle + "/" + name + ".ttl", ttl.str()))
        return fail("cannot write the Turtle files into " + bundle);
    return 0;
}
