// The Windows plug-in libraries as a host on Windows sees them: what they
// export and import and the resources they carry (read with the cross
// toolchain's objdump and a PE reader of our own), and, under Wine, that they
// answer and sound as the Linux builds do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// PNG reading for the editor pictures, compiled into this program only.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "demo_bitmaps.h"
#include "editor_gestures.h"
#include "pe_file.h"

namespace {

const std::string kWindowsBuild = KESTRUNE_WINDOWS_BUILD_DIR;
const std::string kLinuxVst = KESTRUNE_LINUX_VST_DIR;
const std::string kLinuxHost = KESTRUNE_LINUX_HOST;
const std::string kWorkDir = KESTRUNE_TEST_WORK_DIR;

const std::vector<std::string> kPlugins = {"sweepling", "quadspan", "twistband", "loudmire", "chambrel", "agedmire"};

std::string dllPath(const std::string& name)
{
    return kWindowsBuild + (name == "kitdemo" ? "/vst-test/" : "/vst/") + name + ".dll";
}
std::string windowsHost() { return kWindowsBuild + "/bin/kestrune-host.exe"; }
// The plug-in in the other formats: what a host is given (a VST 3 bundle, a
// CLAP file), the library in it and the symbols that library exports.
struct FormatFile {
    const char* format;
    std::string (*path)(const std::string& name);
    std::string (*library)(const std::string& name);
    std::vector<std::string> exports;
};
std::string bundlePath(const std::string& name) { return kWindowsBuild + "/vst3/" + name + ".vst3"; }
std::string clapPath(const std::string& name) { return kWindowsBuild + "/clap/" + name + ".clap"; }
const FormatFile kOtherFormats[] = {
    {"vst3", bundlePath,
     [](const std::string& name) { return bundlePath(name) + "/Contents/x86_64-win/" + name + ".vst3"; },
     {"ExitDll", "GetPluginFactory", "InitDll"}},
    {"clap", clapPath, clapPath, {"clap_entry"}},
};

// The text as one shell word.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The same file as Wine's programs see it (drive Z: is the root).
std::string winePath(const std::string& path) { return "Z:" + path; }

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs a shell command; stdout is returned, stderr goes to the test log on failure.
Outcome run(const std::string& command)
{
    Outcome result;
    const std::string errors = kWorkDir + "/stderr-" + std::to_string(getpid()) + ".txt";
    FILE* pipe = popen((command + " 2>" + quoted(errors)).c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    result.status = pclose(pipe);
    if (result.status != 0) {
        std::ifstream in(errors);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << "command failed (" << result.status << "): " << command << "\n" << text;
    }
    std::remove(errors.c_str());
    return result;
}

// A Windows program under Wine, in the Windows build's own prefix; with a
// display, on a virtual framebuffer of its own.
Outcome runWine(const std::string& arguments, bool display = false)
{
    const std::string environment = "WINEPREFIX=" + quoted(kWindowsBuild + "/wineprefix") +
                                    " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='";
    if (!display)
        return run("env " + environment + " " KESTRUNE_WINE " " + arguments);
    // Wine's desktop belongs to the display it was started on: no Wine process
    // may outlive the framebuffer or come into it from an earlier one.
    const std::string session = "export " + environment + "; " KESTRUNE_WINESERVER " -k; " KESTRUNE_WINE " " +
                                arguments + "; status=$?; " KESTRUNE_WINESERVER " -k; exit $status";
    return run(KESTRUNE_XVFB_RUN " -a -s '-screen 0 1600x1200x24' sh -c " + quoted(session));
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- what objdump shows -------------------------------------------------------

struct Exports {
    std::vector<std::string> names;
    std::vector<std::string> addresses;  // one per exported function
};

Exports exportsOf(const std::string& dll)
{
    Exports e;
    bool inAddresses = false;
    bool inNames = false;
    for (const std::string& line : lines(run(KESTRUNE_OBJDUMP " -p " + quoted(dll)).out)) {
        if (line.find("Export Address Table --") != std::string::npos) {
            inAddresses = true;
            continue;
        }
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inAddresses = false;
            inNames = true;
            continue;
        }
        if (line.empty()) {
            inAddresses = inNames = false;
            continue;
        }
        // "\t[   0] +base[   1] 1600 Export RVA" and "\t[   0] VSTPluginMain"
        const size_t close = line.find(']');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        if (inNames) {
            std::string name;
            rest >> name;
            e.names.push_back(name);
        } else if (inAddresses) {
            std::string base, address;
            rest >> base >> address;
            if (base == "+base[")
                rest >> address >> address;
            e.addresses.push_back(address);
        }
    }
    return e;
}

std::vector<std::string> importsOf(const std::string& dll)
{
    std::vector<std::string> names;
    const std::string key = "DLL Name: ";
    for (const std::string& line : lines(run(KESTRUNE_OBJDUMP " -p " + quoted(dll)).out)) {
        const size_t at = line.find(key);
        if (at != std::string::npos)
            names.push_back(lowered(line.substr(at + key.size())));
    }
    return names;
}

// --- WAV files the hosts write ------------------------------------------------

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};

// 32-bit float WAV files only: what both hosts write.
bool readFloatWav(const std::string& path, Audio& audio)
{
    const std::vector<unsigned char> b = fileBytes(path);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = u32(at + 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= b.size()) {
            const uint32_t tag = u16(at + 8);
            audio.channels = static_cast<int>(u16(at + 10));
            audio.rate = static_cast<int>(u32(at + 12));
            if ((tag != 3 && tag != 0xFFFE) || u16(at + 22) != 32)
                return false;
        } else if (std::memcmp(&b[at], "data", 4) == 0 && audio.channels > 0) {
            const size_t count = std::min(size, b.size() - at - 8) / 4;
            audio.samples.resize(count);
            std::memcpy(audio.samples.data(), &b[at + 8], count * 4);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

class WindowsPlugin : public ::testing::TestWithParam<std::string> {};

// --- packaging -----------------------------------------------------------------

TEST_P(WindowsPlugin, ExportsOnlyTheEntryPointUnderBothNames)
{
    const Exports e = exportsOf(dllPath(GetParam()));
    std::vector<std::string> names = e.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
    ASSERT_EQ(e.addresses.size(), 2u);
    EXPECT_EQ(e.addresses[0], e.addresses[1]) << "main and VSTPluginMain must be the same function";
}

TEST_P(WindowsPlugin, NeedsNoRuntimeLibraryBeyondWindowsItself)
{
    // Libraries every Windows installation has; the compiler's runtime is linked in.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll"};
    const std::vector<std::string> imports = importsOf(dllPath(GetParam()));
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(system.count(name)) << GetParam() << " needs " << name;
}

TEST_P(WindowsPlugin, CarriesAVersionResourceExactlyWhereDue)
{
    const std::string name = GetParam();
    std::vector<pe::Resource> resources;
    std::string error;
    ASSERT_TRUE(pe::readResources(dllPath(name), resources, error)) << error;
    std::vector<const pe::Resource*> versions;
    for (const pe::Resource& r : resources)
        if (r.type == pe::kVersionType)
            versions.push_back(&r);

    const std::set<std::string> versioned = {"loudmire", "chambrel", "agedmire"};
    if (!versioned.count(name)) {
        EXPECT_TRUE(versions.empty()) << name << " carries no version resource";
        return;
    }
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]->id, 1u);
    pe::VersionInfo info;
    ASSERT_TRUE(pe::parseVersion(versions[0]->data, info, error)) << error;
    const uint32_t expected[4] = {1, 1, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 4, info.fileVersion));
    EXPECT_TRUE(std::equal(expected, expected + 4, info.productVersion));
    EXPECT_EQ(info.fileType, 2u) << "a DLL";
    std::string internal = name;
    internal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(internal[0])));
    EXPECT_EQ(info.strings["CompanyName"], "kestrune");
    EXPECT_EQ(info.strings["FileDescription"], "VST Plug-In");
    EXPECT_EQ(info.strings["FileVersion"], "1.1");
    EXPECT_EQ(info.strings["InternalName"], internal);
}

// The bitmaps a plug-in's build lists (id and BMP file per line), or none.
std::vector<std::pair<uint32_t, std::string>> listedBitmaps(const std::string& name)
{
    std::vector<std::pair<uint32_t, std::string>> listed;
    std::ifstream in(kWindowsBuild + "/bitmaps/" + name + ".txt");
    uint32_t id;
    std::string file;
    while (in >> id >> file)
        listed.emplace_back(id, file);
    return listed;
}

// An RT_BITMAP resource is the BMP file without its 14-byte file header.
void expectBitmapResources(const std::string& name)
{
    std::vector<pe::Resource> resources;
    std::string error;
    ASSERT_TRUE(pe::readResources(dllPath(name), resources, error)) << error;
    std::set<uint32_t> present;
    for (const pe::Resource& r : resources)
        if (r.type == pe::kBitmapType)
            present.insert(r.id);

    std::set<uint32_t> wanted;
    for (const auto& [id, file] : listedBitmaps(name)) {
        wanted.insert(id);
        const std::vector<unsigned char> bmp = fileBytes(file);
        ASSERT_GT(bmp.size(), 14u) << file;
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [&](const pe::Resource& r) { return r.type == pe::kBitmapType && r.id == id; });
        ASSERT_NE(found, resources.end()) << name << " lacks bitmap " << id;
        EXPECT_TRUE(found->data == std::vector<unsigned char>(bmp.begin() + 14, bmp.end()))
            << name << " bitmap " << id << " differs from " << file;
    }
    EXPECT_EQ(present, wanted) << name;
}

TEST_P(WindowsPlugin, CarriesItsBitmapsAsBitmapResources) { expectBitmapResources(GetParam()); }

TEST(WindowsKitDemo, CarriesItsBitmapsAsBitmapResources)
{
    ASSERT_EQ(listedBitmaps("kitdemo").size(), 14u);
    expectBitmapResources("kitdemo");
}

// --- the same answers and the same sound as on Linux -----------------------------

// info without the line naming the file, which differs by platform.
std::vector<std::string> identity(const std::string& output)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines(output))
        if (line.rfind("plugin:", 0) != 0)
            kept.push_back(line);
    return kept;
}

TEST_P(WindowsPlugin, InfoUnderWineMatchesTheLinuxBuild)
{
    const std::string name = GetParam();
    const Outcome onLinux = run(quoted(kLinuxHost) + " info " + quoted(kLinuxVst + "/" + name + ".so"));
    const Outcome underWine = runWine(quoted(windowsHost()) + " info " + quoted(winePath(dllPath(name))));
    ASSERT_EQ(onLinux.status, 0);
    ASSERT_EQ(underWine.status, 0);
    const std::vector<std::string> expected = identity(onLinux.out);
    EXPECT_GT(expected.size(), 15u);
    EXPECT_EQ(identity(underWine.out), expected);
}

// Renders the test signal on both platforms with the given render options.
void expectSameSound(const std::string& name, const std::string& options, const std::string& tag)
{
    const std::string input = kWorkDir + "/tone-" + std::to_string(getpid()) + ".wav";
    const std::string linuxOut = kWorkDir + "/" + name + "-" + tag + "-linux.wav";
    const std::string windowsOut = kWorkDir + "/" + name + "-" + tag + "-windows.wav";
    ASSERT_EQ(run(quoted(kLinuxHost) + " tone " + quoted(input)).status, 0);
    ASSERT_EQ(run(quoted(kLinuxHost) + " render " + quoted(kLinuxVst + "/" + name + ".so") + " " + quoted(input) +
                  " " + quoted(linuxOut) + " " + options + " >/dev/null")
                  .status,
              0);
    ASSERT_EQ(runWine(quoted(windowsHost()) + " render " + quoted(winePath(dllPath(name))) + " " +
                      quoted(winePath(input)) + " " + quoted(winePath(windowsOut)) + " " + options + " >/dev/null")
                  .status,
              0);
    Audio a, b;
    ASSERT_TRUE(readFloatWav(linuxOut, a)) << linuxOut;
    ASSERT_TRUE(readFloatWav(windowsOut, b)) << windowsOut;
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.rate, b.rate);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    ASSERT_FALSE(a.samples.empty());
    float peak = 0.0f;
    float worst = 0.0f;
    size_t worstAt = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        peak = std::max(peak, std::fabs(a.samples[i]));
        const float d = std::fabs(a.samples[i] - b.samples[i]);
        if (!(d <= worst)) {  // NaN counts as worst
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_GT(peak, 0.0f) << name << ": the Linux render is silent, nothing was compared";
    // The two C libraries may round sin, exp or pow differently in the last bit;
    // nothing more may differ.
    EXPECT_LE(worst, 1e-5f * std::max(1.0f, peak))
        << name << " " << tag << ": sample " << worstAt << " is " << a.samples[worstAt] << " on Linux and "
        << b.samples[worstAt] << " under Wine";
    std::remove(input.c_str());
    if (!::testing::Test::HasFailure()) {  // a failure keeps both renders for a look
        std::remove(linuxOut.c_str());
        std::remove(windowsOut.c_str());
    }
}

// The parameter count the Linux build reports.
int parameterCount(const std::string& name)
{
    for (const std::string& line : lines(run(quoted(kLinuxHost) + " info " + quoted(kLinuxVst + "/" + name + ".so")).out))
        if (line.rfind("parameters:", 0) == 0)
            return std::atoi(line.substr(11).c_str());
    return 0;
}

TEST_P(WindowsPlugin, RenderUnderWineMatchesTheLinuxBuild)
{
    expectSameSound(GetParam(), "", "defaults");
    // The first parameters away from their defaults, through the same setters.
    std::string options;
    for (int i = 0; i < std::min(parameterCount(GetParam()), 10); ++i)
        options += " --set " + std::to_string(i) + "=0.7";
    expectSameSound(GetParam(), options, "moved");
}

// --- the VST 3 bundles and the CLAP files ---------------------------------------

TEST_P(WindowsPlugin, OtherFormatsExportOnlyTheirEntryPoints)
{
    for (const FormatFile& f : kOtherFormats) {
        std::vector<std::string> names = exportsOf(f.library(GetParam())).names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, f.exports) << f.format;
    }
}

TEST_P(WindowsPlugin, OtherFormatsNeedNoRuntimeLibraryBeyondWindowsItself)
{
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll",
                                          "ole32.dll"};
    for (const FormatFile& f : kOtherFormats) {
        const std::vector<std::string> imports = importsOf(f.library(GetParam()));
        EXPECT_FALSE(imports.empty()) << f.format;
        for (const std::string& name : imports)
            EXPECT_TRUE(system.count(name)) << GetParam() << " " << f.format << " needs " << name;
    }
}

// kestrune-host.exe renders the other format's file and the DLL under Wine:
// the same bits (both carry the same runtime maths), with the settings given.
void expectSoundsAsTheDll(const FormatFile& f, const std::string& name, const std::string& options,
                          const std::string& tag)
{
    const std::string input = kWorkDir + "/tone-" + std::to_string(getpid()) + ".wav";
    const std::string dllOut = kWorkDir + "/" + name + "-" + tag + "-dll.wav";
    const std::string bundleOut = kWorkDir + "/" + name + "-" + tag + "-" + f.format + ".wav";
    ASSERT_EQ(run(quoted(kLinuxHost) + " tone " + quoted(input)).status, 0);
    for (const auto& [plugin, out] : {std::make_pair(dllPath(name), dllOut), std::make_pair(f.path(name), bundleOut)})
        ASSERT_EQ(runWine(quoted(windowsHost()) + " render " + quoted(winePath(plugin)) + " " + quoted(winePath(input)) +
                          " " + quoted(winePath(out)) + " " + options + " >/dev/null")
                      .status,
                  0);
    Audio a, b;
    ASSERT_TRUE(readFloatWav(dllOut, a)) << dllOut;
    ASSERT_TRUE(readFloatWav(bundleOut, b)) << bundleOut;
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.rate, b.rate);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    ASSERT_FALSE(a.samples.empty());
    EXPECT_EQ(0, std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)))
        << name << " " << tag << ": the " << f.format << " render differs from the DLL's";
    std::remove(input.c_str());
    if (!::testing::Test::HasFailure()) {
        std::remove(dllOut.c_str());
        std::remove(bundleOut.c_str());
    }
}

TEST_P(WindowsPlugin, OtherFormatsRenderUnderWineAsTheDllBitForBit)
{
    std::string options;
    for (int i = 0; i < std::min(parameterCount(GetParam()), 10); ++i)
        options += " --set " + std::to_string(i) + "=0.7";
    options += " --set-at 20000:0=0.3";
    for (const FormatFile& f : kOtherFormats) {
        expectSoundsAsTheDll(f, GetParam(), "", "defaults");
        expectSoundsAsTheDll(f, GetParam(), options, "moved");
    }
}

// --- an editor in a window of a Windows host ------------------------------------

// The demonstration plug-in's parameters.
enum DemoParameter { kGain, kBypass, kMode, kLevel };

struct Shot {
    std::vector<std::string> lines;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The last value reported for a parameter during gesture n (1 on), or -1.
    float lastAutomated(int gesture, int index) const
    {
        int current = 0;
        float value = -1.0f;
        for (const std::string& line : lines) {
            int n = 0;
            float v = 0.0f;
            if (std::sscanf(line.c_str(), "gesture %d", &n) == 1)
                current = n;
            else if (current == gesture && std::sscanf(line.c_str(), "automate %d %f", &n, &v) == 2 && n == index)
                value = v;
        }
        return value;
    }
};

// Reads a PNG into the shot and removes the file.
void readPicture(const std::string& png, Shot& shot)
{
    int channels = 0;
    unsigned char* rgb = stbi_load(png.c_str(), &shot.width, &shot.height, &channels, 3);
    if (!rgb) {
        ADD_FAILURE() << "no picture in " << png;
        return;
    }
    for (int i = 0; i < shot.width * shot.height; ++i)
        shot.pixels.push_back((uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2]);
    stbi_image_free(rgb);
    std::remove(png.c_str());
}

// Opens a plug-in's editor under Wine on a virtual framebuffer (the
// demonstration plug-in unless named), plays the gestures and reads back the
// picture.
// The editor of the plug-in's DLL, or of it in another format.
Shot editorShot(const std::string& arguments, const std::string& plugin = "kitdemo",
                const FormatFile* format = nullptr)
{
    Shot shot;
    const std::string png = kWorkDir + "/shot-" + std::to_string(getpid()) + ".png";
    const std::string path = format ? format->path(plugin) : dllPath(plugin);
    const Outcome outcome = runWine(quoted(kWindowsBuild + "/bin/editor-shot.exe") + " " +
                                        quoted(winePath(path)) + " " + quoted(winePath(png)) + " " +
                                        arguments,
                                    true);
    shot.lines = lines(outcome.out);
    readPicture(png, shot);
    return shot;
}

// The same editor opened by the Linux build's host in an X11 window.
Shot linuxSnapshot(const std::string& plugin, const std::string& options = "")
{
    Shot shot;
    const std::string png = kWorkDir + "/linux-" + std::to_string(getpid()) + ".png";
    run(KESTRUNE_XVFB_RUN " -a -s '-screen 0 1600x1200x24' " + quoted(kLinuxHost) + " snapshot " +
        quoted(kLinuxVst + "/" + plugin + ".so") + " " + quoted(png) + " " + options + " >/dev/null");
    readPicture(png, shot);
    return shot;
}

TEST(WindowsEditor, OpensAsAChildOfTheHostWindowShowingTheKitSurface)
{
    const Shot shot = editorShot("");
    ASSERT_FALSE(shot.lines.empty());
    EXPECT_EQ(shot.lines[0], "child 0,0 300x200") << "the first child of the host's window, at 0, 0, in its size";
    ASSERT_EQ(shot.width, 300);
    ASSERT_EQ(shot.height, 200);
    // The background wherever no control is, to the last row and column.
    for (int y : {0, 40, 120, 199})
        for (int x : {0, 150, 299})
            EXPECT_EQ(shot.at(x, y), demo::backgroundAt(x, y)) << x << "," << y;
    // Each control from the effect's values: gain 1 is the knob's last frame.
    EXPECT_EQ(shot.at(20, 20), demo::knobFrameColour(40));
    EXPECT_EQ(shot.at(50, 12), demo::kToggleOff);
    EXPECT_EQ(shot.at(85, 15), demo::switchFrameColour(0));
}

TEST(WindowsEditor, MouseAndModifierKeysChangeParametersThroughTheHost)
{
    const Shot shot = editorShot(
        "--set 0=0"
        " --click 50,12"                   // 1: the toggle
        " --click 85,20"                   // 2: the switch's lowest band
        " --drag 13,68:400,68"             // 3: the slider's handle, past the window's edge (captured)
        " --alt --drag 20,28:20,8"         // 4: the knob, linear: 20 pixels up of 200
        " --shift --alt --drag 20,28:20,8" // 5: the same, fine: a tenth of that
        " --control --click 20,28");       // 6: back to the default value
    EXPECT_EQ(shot.lastAutomated(1, kBypass), 1.0f);
    EXPECT_EQ(shot.lastAutomated(2, kMode), 1.0f);
    EXPECT_EQ(shot.lastAutomated(3, kLevel), 1.0f);
    EXPECT_NEAR(shot.lastAutomated(4, kGain), 0.1f, 1e-6f);
    EXPECT_NEAR(shot.lastAutomated(5, kGain), 0.11f, 1e-6f);
    EXPECT_EQ(shot.lastAutomated(6, kGain), 0.5f);
    ASSERT_EQ(shot.width, 300);
    EXPECT_EQ(shot.at(50, 12), demo::kToggleOn);
    EXPECT_EQ(shot.at(85, 15), demo::switchFrameColour(2));
    EXPECT_EQ(shot.at(20, 20), demo::knobFrameColour(20));
}

// The lines of each gesture that tell the host of edits: begin, automate, end.
std::vector<std::vector<std::string>> editsByGesture(const Shot& shot)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : shot.lines) {
        if (line.rfind("gesture ", 0) == 0)
            out.emplace_back();
        else if (!out.empty() &&
                 (line.rfind("begin ", 0) == 0 || line.rfind("automate ", 0) == 0 || line.rfind("end ", 0) == 0))
            out.back().push_back(line);
    }
    return out;
}

// Every gesture's edits are whole: begin, one or more values, end, for one index.
void expectWholeGestures(const std::vector<std::vector<std::string>>& edits)
{
    for (size_t g = 0; g < edits.size(); ++g) {
        SCOPED_TRACE("gesture " + std::to_string(g + 1));
        const std::vector<std::string>& e = edits[g];
        if (e.empty())
            continue;
        ASSERT_GE(e.size(), 3u);
        int index = -1;
        ASSERT_EQ(std::sscanf(e.front().c_str(), "begin %d", &index), 1) << e.front();
        EXPECT_EQ(e.back(), "end " + std::to_string(index));
        for (size_t i = 1; i + 1 < e.size(); ++i)
            EXPECT_EQ(e[i].rfind("automate " + std::to_string(index) + " ", 0), 0u) << e[i];
    }
}

TEST(WindowsEditor, TheWheelTurnsTheControlUnderThePointerAsOneGesture)
{
    const Shot shot = editorShot("--set 0=0.5"
                                 " --wheel 20,28:3"  // 1: three notches up, a fiftieth each
                                 " --wheel 20,28:-1" // 2: one down
                                 " --click 50,12");  // 3: the toggle, begin and end around its value
    const auto edits = editsByGesture(shot);
    ASSERT_EQ(edits.size(), 3u);
    expectWholeGestures(edits);
    ASSERT_EQ(edits[0].size(), 5u) << "one gesture of three notches";
    EXPECT_NEAR(shot.lastAutomated(1, kGain), 0.56f, 1e-6f);
    EXPECT_NEAR(shot.lastAutomated(2, kGain), 0.54f, 1e-6f);
    EXPECT_EQ(shot.lastAutomated(3, kBypass), 1.0f);
}

TEST(WindowsEditor, ADragKeepsTheMouseWhenItLeavesTheWindow)
{
    // A circular knob takes its value from the pointer's angle around its
    // centre (20, 20). The first drag ends outside the window, at (-40, 60):
    // left of and below the centre in the proportion 60:40. Only a window that
    // captured the mouse hears of that end point.
    const Shot shot = editorShot("--drag 20,28:-40,60"  // 1
                                 " --drag 20,28:5,30"   // 2: the same angle, inside the window
                                 " --drag 20,28:2,38"); // 3: the first drag's last point inside
    const float outside = shot.lastAutomated(1, kGain);
    EXPECT_NEAR(outside, shot.lastAutomated(2, kGain), 1e-4f);
    EXPECT_GT(std::fabs(outside - shot.lastAutomated(3, kGain)), 0.01f);
}

TEST_P(WindowsPlugin, EditorUnderWineLooksAsOnLinux)
{
    const std::string name = GetParam();
    const std::string info = run(quoted(kLinuxHost) + " info " + quoted(kLinuxVst + "/" + name + ".so")).out;
    if (info.find("HasEditor") == std::string::npos)
        GTEST_SKIP() << name << " has no editor";
    const Shot onLinux = linuxSnapshot(name);
    const Shot underWine = editorShot("", name);
    ASSERT_GT(onLinux.width, 0);
    ASSERT_EQ(underWine.width, onLinux.width);
    ASSERT_EQ(underWine.height, onLinux.height);
    // The same software surface on both systems: every pixel the same.
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < onLinux.pixels.size(); ++i)
        if (onLinux.pixels[i] != underWine.pixels[i] && differing++ == 0)
            first = i;
    EXPECT_EQ(differing, 0u) << name << ": first at " << first % onLinux.width << "," << first / onLinux.width;
}

// --- editors at scale 2 ----------------------------------------------------------

// Width and height of a BMP file.
bool bmpSize(const std::string& path, int& width, int& height)
{
    const std::vector<unsigned char> b = fileBytes(path);
    if (b.size() < 26)
        return false;
    auto i32 = [&](size_t at) { return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)); };
    width = i32(18);
    height = std::abs(i32(22));
    return true;
}

TEST_P(WindowsPlugin, CarriesEachBitmapAlsoAtTwiceTheResolution)
{
    constexpr uint32_t kDoubleScaleIdOffset = 20000;
    const auto listed = listedBitmaps(GetParam());
    std::map<uint32_t, std::string> byId(listed.begin(), listed.end());
    size_t plain = 0;
    for (const auto& [id, file] : listed) {
        if (id >= kDoubleScaleIdOffset)
            continue;
        ++plain;
        const auto sharp = byId.find(id + kDoubleScaleIdOffset);
        ASSERT_NE(sharp, byId.end()) << GetParam() << " bitmap " << id << " has no double-resolution twin";
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        ASSERT_TRUE(bmpSize(file, w1, h1) && bmpSize(sharp->second, w2, h2)) << file;
        EXPECT_EQ(w2, 2 * w1) << id;
        EXPECT_EQ(h2, 2 * h1) << id;
    }
    EXPECT_EQ(listed.size(), 2 * plain) << "every bitmap once at each scale";
}

// The display scale announced before the editor opens and while it is open:
// the editor under Wine looks exactly as on Linux at that scale, and asks the
// host for its new size.
TEST_P(WindowsPlugin, EditorAtScaleTwoUnderWineLooksAsOnLinuxBeforeAndWhileOpen)
{
    const std::string name = GetParam();
    if (name == "twistband")
        GTEST_SKIP() << name << " has no editor";
    const Shot onLinux = linuxSnapshot(name, "--scale 2");
    const Shot once = editorShot("", name);
    ASSERT_GT(once.width, 0);
    ASSERT_EQ(onLinux.width, 2 * once.width);
    ASSERT_EQ(onLinux.height, 2 * once.height);
    const std::string doubled = std::to_string(onLinux.width) + "x" + std::to_string(onLinux.height);

    const Shot before = editorShot("--scale 2", name);
    ASSERT_FALSE(before.lines.empty());
    EXPECT_EQ(before.lines[0], "child 0,0 " + doubled);
    ASSERT_EQ(before.width, onLinux.width);
    EXPECT_TRUE(before.pixels == onLinux.pixels) << name << " opened at scale 2";

    const Shot during = editorShot("--rescale 2", name);
    const std::vector<std::string> expected = {
        "child 0,0 " + std::to_string(once.width) + "x" + std::to_string(once.height),
        "size " + std::to_string(onLinux.width) + " " + std::to_string(onLinux.height), "child 0,0 " + doubled};
    EXPECT_EQ(during.lines, expected);
    ASSERT_EQ(during.width, onLinux.width);
    EXPECT_TRUE(during.pixels == onLinux.pixels) << name << " rescaled while open";
}

// Between 1 and 2 as well: the same size and every pixel as on Linux.
TEST_P(WindowsPlugin, EditorAtQuarterScalesUnderWineLooksAsOnLinux)
{
    const std::string name = GetParam();
    if (name == "twistband")
        GTEST_SKIP() << name << " has no editor";
    for (const char* scale : {"1.25", "1.5", "1.75"}) {
        SCOPED_TRACE(scale);
        const Shot onLinux = linuxSnapshot(name, std::string("--scale ") + scale);
        const Shot underWine = editorShot(std::string("--scale ") + scale, name);
        ASSERT_GT(onLinux.width, 0);
        ASSERT_EQ(underWine.width, onLinux.width);
        ASSERT_EQ(underWine.height, onLinux.height);
        EXPECT_TRUE(underWine.pixels == onLinux.pixels);
    }
}

class WindowsScaledGestures : public ::testing::TestWithParam<gestures::Table> {};

// The automation each gesture reported, as its lines.
std::vector<std::vector<std::string>> automationByGesture(const Shot& shot)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : shot.lines) {
        if (line.rfind("gesture ", 0) == 0)
            out.emplace_back();
        else if (line.rfind("automate ", 0) == 0 && !out.empty())
            out.back().push_back(line);
    }
    return out;
}

// The table's gestures as editor-shot's options.
std::string played(const gestures::Table& table)
{
    std::string played = "--knob-mode " + std::to_string(table.knobMode);
    for (const gestures::Gesture& g : table.gestures) {
        if (g.keys & gestures::kShift)
            played += " --shift";
        if (g.keys & gestures::kControl)
            played += " --control";
        if (g.keys & gestures::kAlt)
            played += " --alt";
        char gesture[96];
        if (g.drag)
            std::snprintf(gesture, sizeof gesture, " --drag %d,%d:%d,%d", g.x1, g.y1, g.x2, g.y2);
        else
            std::snprintf(gesture, sizeof gesture, " --click %d,%d", g.x1, g.y1);
        played += gesture;
    }
    return played;
}

TEST_P(WindowsScaledGestures, GiveTheSameAutomationAtEveryScaleAsWholeGestures)
{
    const gestures::Table& table = GetParam();
    const std::string played = ::played(table);
    const Shot plain = editorShot(played, table.plugin);
    expectWholeGestures(editsByGesture(plain));
    const auto once = automationByGesture(plain);
    ASSERT_EQ(once.size(), table.gestures.size());
    for (const char* scale : {"1.25", "1.5", "1.75", "2"}) {
        SCOPED_TRACE(scale);
        const std::string at = std::string("--scale ") + scale + " --pointer-scale " + scale + " ";
        const auto scaled = automationByGesture(editorShot(at + played, table.plugin));
        ASSERT_EQ(scaled.size(), once.size());
        for (size_t g = 0; g < once.size(); ++g) {
            EXPECT_FALSE(once[g].empty()) << "gesture " << g + 1 << " changes nothing";
            EXPECT_EQ(once[g], scaled[g]) << "gesture " << g + 1;
        }
    }
}

// The editor of the VST 3 bundle and of the CLAP file in the host's HWND,
// idling on its own (neither kind of host calls an idle): the same gestures
// give the same edits, each a whole gesture, and leave the same picture as
// the DLL's.
TEST_P(WindowsScaledGestures, ActTheSameInTheOtherFormatsEditors)
{
    const gestures::Table& table = GetParam();
    if (table.knobMode != 0)
        GTEST_SKIP() << "VST 3 and CLAP hosts set no knob mode";
    const std::string played = ::played(table);
    const Shot dll = editorShot(played, table.plugin);
    ASSERT_GT(dll.width, 0);
    for (const FormatFile& f : kOtherFormats) {
        SCOPED_TRACE(f.format);
        const Shot other = editorShot(played, table.plugin, &f);
        expectWholeGestures(editsByGesture(other));
        EXPECT_EQ(automationByGesture(other), automationByGesture(dll));
        ASSERT_EQ(other.width, dll.width);
        ASSERT_EQ(other.height, dll.height);
        EXPECT_TRUE(other.pixels == dll.pixels) << table.plugin << ": the editor looks different";
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, WindowsScaledGestures, ::testing::ValuesIn(gestures::tables()),
                         [](const ::testing::TestParamInfo<gestures::Table>& info) {
                             return std::string(info.param.plugin) + (info.param.knobMode == 2 ? "_linear" : "");
                         });

INSTANTIATE_TEST_SUITE_P(All, WindowsPlugin, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
