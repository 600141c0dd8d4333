// kestrune-host snapshot on the demonstration plug-in, on a virtual
// framebuffer: the clicks and drags reach the editor as pointer events, the
// automation is printed and the PNG shows the result.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo_bitmaps.h"
#include "command.h"
#include "gui/image_codec.h"
#include "xvfb.h"

namespace {

// Builds the shell line for the host's snapshot mode on the demo plug-in, with DISPLAY set just
// for that command; the options go last and unquoted, so each space-separated word becomes its own
// argument.
std::string snapshotCommand(const std::string& display, const std::string& png, const std::string& options)
{
    return "DISPLAY=" + display + " " + KESTRUNE_HOST_EXE + " snapshot " + KITDEMO_PATH + " " + png + " " + options;
}

// Splits on newlines with getline, which drops them; empty text gives an empty vector, and a
// trailing newline adds no empty last entry.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

}  // namespace

TEST(Snapshot, PlaysGesturesPrintsAutomationAndWritesThePicture)
{
    testx::VirtualDisplay server;
    ASSERT_TRUE(server.running()) << server.problem();
    const std::string png = ::testing::TempDir() + "kitdemo_snapshot.png";
    // Removing an earlier picture makes sure the decode below reads only what this run wrote.
    std::remove(png.c_str());
    const Outcome r = run(snapshotCommand(server.name(), png, "--set Gain=0.5 --click 45,15 --drag 20,65:100,65"));
    ASSERT_EQ(0, r.status) << r.out;

    const std::vector<std::string> printed = lines(r.out);
    // Three lines at least: the first automation, the drag's last automation and the "wrote" line.
    ASSERT_GE(printed.size(), 3u) << r.out;
    EXPECT_EQ("automate 1 1", printed.front());
    // The drag ends with the handle's middle under x = 100: (100 - 3 - 1 - 10) / 113.
    float last = -1.0f;
    int index = -1;
    // The line before the last is the drag's final automation; sscanf must fill both the index and
    // the value.
    ASSERT_EQ(2, std::sscanf(printed[printed.size() - 2].c_str(), "automate %d %f", &index, &last)) << r.out;
    EXPECT_EQ(3, index);
    EXPECT_NEAR(86.0f / 113.0f, last, 1e-5);
    // rfind from position 0 matches only at the start, so this checks that the last line begins
    // with "wrote ".
    EXPECT_EQ(0u, printed.back().rfind("wrote ", 0)) << printed.back();

    std::ifstream file(png, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(kit::decodeImage(bytes.data(), bytes.size(), width, height, pixels));
    ASSERT_EQ(300, width);
    ASSERT_EQ(200, height);
    // Pixels are stored row by row, so (x, y) sits at y * width + x.
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    EXPECT_EQ(demo::backgroundAt(5, 5), at(5, 5));
    EXPECT_EQ(demo::knobFrameColour(20), at(15, 15));  // from --set
    EXPECT_EQ(demo::kToggleOn, at(45, 15));            // from the click
    // With the handle at column 97 and the track at 96, the handle's left edge falls exactly on
    // column 97.
    EXPECT_EQ(demo::kHandle, at(97, 61));              // from the drag
    EXPECT_EQ(demo::kTrack, at(96, 61));
}

TEST(Snapshot, WithoutDisplaySaysSoAndFails)
{
    // Display ":32767" is expected to have no server, so the host must fail and name the missing
    // display.
    const Outcome r = run(snapshotCommand(":32767", ::testing::TempDir() + "never.png", ""));
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("no X display")) << r.out;
}

TEST(Snapshot, RefusesMalformedGestures)
{
    // Each option lacks a coordinate or gives non-numbers, and each must end with exit status 2.
    for (const char* options : {"--click 10", "--drag 1,2", "--click a,b", "--drag 1,2:3"}) {
        const Outcome r = run(snapshotCommand(":32767", "x.png", options));
        EXPECT_EQ(2, r.status) << options << ": " << r.out;
    }
}
