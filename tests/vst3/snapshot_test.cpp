// kestrune-host snapshot on the VST 3 bundles, on a virtual framebuffer: the
// editor opens in the host's X11 window through the plug-in's view, idles
// through the run loop the host provides, and gives the same picture and the
// same edits as the VST 2 build under the same settings and gestures (every
// editor's table, tests/windows/editor_gestures.h), also at scale 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor_gestures.h"
#include "command.h"
#include "gui/image_codec.h"
#include "xvfb.h"

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

bool readPng(const std::string& path, Picture& picture)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return !bytes.empty() &&
           kit::decodeImage(bytes.data(), bytes.size(), picture.width, picture.height, picture.pixels);
}

// The printed edits, without the closing "wrote" line that names the file.
std::string edits(const std::string& out)
{
    const size_t wrote = out.rfind("wrote ");
    return wrote == std::string::npos ? out : out.substr(0, wrote);
}

// snapshot's options for a table's gestures at a scale.
std::string gestureOptions(const gestures::Table& table, int scale)
{
    std::string out = " --knob-mode " + std::to_string(table.knobMode);
    for (const gestures::Gesture& g : table.gestures) {
        if (g.keys & gestures::kShift)
            out += " --shift";
        if (g.keys & gestures::kControl)
            out += " --control";
        if (g.keys & gestures::kAlt)
            out += " --alt";
        const auto point = [&](int x, int y) { return std::to_string(x * scale) + "," + std::to_string(y * scale); };
        out += g.drag ? " --drag " + point(g.x1, g.y1) + ":" + point(g.x2, g.y2) : " --click " + point(g.x1, g.y1);
    }
    return out;
}

// A few values set before the editor opens, so the picture shows them.
std::string settings(const std::string& plugin)
{
    if (plugin == "sweepling")
        return "--set Cutoff=0.3 --set Q=0.8";
    if (plugin == "quadspan")
        return "--set 'Hi Gain=0.7' --set 'Lo Width=0.2'";
    if (plugin == "loudmire")
        return "--set Mode=0.5 --set 'Make up=0.9'";
    if (plugin == "chambrel")
        return "--set Wet=0.3 --set Time=0.8";
    return "--set Gain=0.5 --set LoCut=1";
}

class Vst3Snapshot : public ::testing::TestWithParam<gestures::Table> {};

}  // namespace

TEST_P(Vst3Snapshot, SameEditorPictureAndEditsAsTheVst2Build)
{
    const gestures::Table& table = GetParam();
    const std::string plugin = table.plugin;
    const std::string bundle = std::string(KESTRUNE_VST3_DIR) + "/" + plugin + ".vst3";
    const std::string vst2 = std::string(KESTRUNE_VST_DIR) + "/" + plugin + ".so";
    if (!std::ifstream(vst2) || !std::ifstream(bundle + "/Contents/x86_64-linux/" + plugin + ".so"))
        GTEST_SKIP() << plugin << " is not built";
    if (table.knobMode != 0)
        GTEST_SKIP() << "VST 3 has no host knob mode: the editors keep their own (circular)";
    testx::VirtualDisplay server("1600x1200x24");
    ASSERT_TRUE(server.running()) << server.problem();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(plugin + " at scale " + std::to_string(scale));
        const std::string options = settings(plugin) + (scale == 2 ? " --scale 2" : "") + gestureOptions(table, scale);
        const std::string base = ::testing::TempDir() + "vst3_snapshot_" + plugin;
        const std::string a = base + "_vst2.png";
        const std::string b = base + "_vst3.png";
        std::remove(a.c_str());
        std::remove(b.c_str());
        const std::string head = "DISPLAY=" + server.name() + " " + KESTRUNE_HOST_EXE + " snapshot ";
        const Outcome two = run(head + vst2 + " " + a + " " + options);
        const Outcome three = run(head + bundle + " " + b + " " + options);
        ASSERT_EQ(0, two.status) << two.out;
        ASSERT_EQ(0, three.status) << three.out;
        EXPECT_NE(std::string::npos, two.out.find("automate ")) << "the gestures made no edit: " << two.out;
        EXPECT_EQ(edits(two.out), edits(three.out));
        Picture p2, p3;
        ASSERT_TRUE(readPng(a, p2));
        ASSERT_TRUE(readPng(b, p3));
        EXPECT_EQ(p2.width, p3.width);
        EXPECT_EQ(p2.height, p3.height);
        EXPECT_TRUE(p2.pixels == p3.pixels) << "the pictures differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, Vst3Snapshot, ::testing::ValuesIn(gestures::tables()),
                         [](const ::testing::TestParamInfo<gestures::Table>& info) {
                             return std::string(info.param.plugin) + (info.param.knobMode == 2 ? "_linear" : "");
                         });
