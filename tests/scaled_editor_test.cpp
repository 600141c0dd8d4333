// Every editor drawn at display scales from 1 to 2 through the built
// plug-ins, in real windows on a virtual X server: the size, the picture, the
// gestures, and how the scale is chosen (the host's announcement,
// KESTRUNE_UI_SCALE, the desktop's Xft.dpi).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor_window.h"
#include "plugin_host.h"
#include "windows/editor_gestures.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using testeditor::EditorWindow;
using testeditor::Image;

namespace {

struct Editor {
    const char* plugin;
    int width;  // at scale 1
    int height;
};

const Editor kEditors[] = {
    {"sweepling", 500, 344}, {"quadspan", 638, 531}, {"loudmire", 329, 364},
    {"chambrel", 313, 241},  {"agedmire", 378, 241},
};

// Sets or clears an environment variable for a scope.
class ScopedVariable {
public:
    // Keeps only the pointer to the name, so the name's string must outlive this object; the
    // fixtures below pass literals.
    ScopedVariable(const char* n, const char* value) : name(n)
    {
        // The old value is copied into a string because the pointer getenv returns may not stay
        // valid once setenv or unsetenv runs.
        if (const char* old = std::getenv(name))
            saved = old, hadValue = true;
        // A null value unsets the variable for the scope rather than setting it to an empty
        // string; the tests treat empty and unset as different cases.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the value the constructor found, or unsets the variable again if it had none.
    ~ScopedVariable()
    {
        if (hadValue)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::string saved;
    bool hadValue = false;
};

// The desktop's resources on the virtual X server's screen (what xrdb sets).
class ScopedResources {
public:
    // If no display can be opened, nothing is set and the destructor does nothing, so the editor
    // sees whatever resources the server already had.
    explicit ScopedResources(const std::string& text) : display(XOpenDisplay(nullptr))
    {
        if (display)
            set(text);
    }
    ~ScopedResources()
    {
        // Deletes the whole resource property instead of restoring earlier contents, so every
        // scope leaves the screen with no desktop resources at all.
        if (!display)
            return;
        XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
        XCloseDisplay(display);
    }

private:
    void set(const std::string& text)
    {
        // PropModeReplace replaces all earlier text, so each scope sets exactly the resources it
        // is given, as one Latin-1 string.
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // Waits until the server has applied the property, so a plug-in created right afterwards
        // reads the new resources and not the old ones.
        XSync(display, False);
    }
    Display* display;
};

// Defaults to 0 x 0, which is what editorSize returns when the plug-in gives no rectangle.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }

// The rectangle a host reads before opening the editor.
Size editorSize(testhost::Plugin& plugin)
{
    ERect* rect = nullptr;
    // Anything other than 1, or a null rectangle, counts as no size.
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect)
        return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
}

int announce(testhost::Plugin& plugin, float scale)
{
    // Sends the scale as the float argument of a vendor-specific call; the plug-in's answer (1
    // taken, 0 refused) is returned unchanged.
    return static_cast<int>(
        plugin.dispatch(effVendorSpecific, testeditor::kScaleIndex, testeditor::kScaleValue, nullptr, scale));
}

// Takes a channel from a 0xRRGGBB pixel, red for c = 0: for example channel(0x123456, 0) is 0x12
// and channel(0x123456, 2) is 0x56.
int channel(uint32_t p, int c) { return static_cast<int>((p >> (16 - 8 * c)) & 0xff); }

// How far apart two colours are: the largest difference of a channel.
int distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int c = 0; c < 3; ++c)
        d = std::max(d, std::abs(channel(a, c) - channel(b, c)));
    return d;
}

// The 2 x 2 block of the scale-2 picture over a scale-1 pixel.
struct Block {
    uint32_t p[4];
    // Averages each channel with rounding to nearest: channels 10, 11, 11, 11 sum to 43, and (43 +
    // 2) / 4 gives 11.
    uint32_t average() const
    {
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            const int sum = channel(p[0], c) + channel(p[1], c) + channel(p[2], c) + channel(p[3], c);
            out |= static_cast<uint32_t>((sum + 2) / 4) << (16 - 8 * c);
        }
        return out;
    }
    // An enlarged picture's blocks are one colour each.
    int spread() const
    {
        int d = 0;
        for (int i = 1; i < 4; ++i)
            d = std::max(d, distance(p[0], p[i]));
        return d;
    }
};

Block blockAt(const Image& two, int x, int y)
{
    // Order is top left, top right, bottom left, bottom right; x and y are scale-1 coordinates, so
    // the picture must be at least twice their size.
    return {{two.at(2 * x, 2 * y), two.at(2 * x + 1, 2 * y), two.at(2 * x, 2 * y + 1), two.at(2 * x + 1, 2 * y + 1)}};
}

class ScaledEditor : public ::testing::TestWithParam<Editor> {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }
    // Constructed before each test and destroyed after it, so KESTRUNE_UI_SCALE is unset while
    // every scaled editor is opened and restored afterwards.
    ScopedVariable noOverride{"KESTRUNE_UI_SCALE", nullptr};
};

std::string nameOf(const ::testing::TestParamInfo<Editor>& info) { return info.param.plugin; }

}  // namespace

TEST_P(ScaledEditor, AtScaleTwoIsTwiceTheSizeTheSameDesignDrawnSharper)
{
    const Editor& e = GetParam();
    testhost::Plugin plain(e.plugin);
    ASSERT_TRUE(plain.loaded());
    EXPECT_EQ(editorSize(plain), (Size{e.width, e.height}));
    Image one;
    {
        EditorWindow window(plain);
        ASSERT_TRUE(window.opened());
        one = window.grab();
    }
    testhost::Plugin sharp(e.plugin);
    EditorWindow window(sharp, 2.0f);
    ASSERT_TRUE(window.opened());
    const Image two = window.grab();
    ASSERT_EQ(two.width, 2 * e.width);
    ASSERT_EQ(two.height, 2 * e.height);

    // The same picture: each block averages to about the scale-1 pixel. And
    // not an enlargement, whose blocks are each one colour: where the scale-1
    // picture has an edge (text, rims, ticks), many blocks carry detail of
    // their own (edges along the pixel grid stay one colour per block).
    double difference = 0.0;
    int edges = 0;
    int detailedEdges = 0;
    // Loops stop one short of the right and bottom edges so that the neighbours at x + 1 and y + 1
    // exist; the mean below divides by the same count.
    for (int y = 0; y + 1 < e.height; ++y) {
        for (int x = 0; x + 1 < e.width; ++x) {
            const Block b = blockAt(two, x, y);
            difference += distance(b.average(), one.at(x, y));
            // A scale-1 pixel counts as an edge when its right or lower neighbour differs by more
            // than 48 in some channel.
            if (std::max(distance(one.at(x, y), one.at(x + 1, y)), distance(one.at(x, y), one.at(x, y + 1))) > 48) {
                ++edges;
                detailedEdges += b.spread() > 16;
            }
        }
    }
    const double meanDifference = difference / (double(e.width - 1) * (e.height - 1));
    EXPECT_LT(meanDifference, 6.0) << "the scale-2 picture is not the same design";
    // Without enough edges, the share checked below could pass or fail by chance.
    ASSERT_GT(edges, 500);
    // At least one edge in eight must have a block whose colours differ by more than 16: with 800
    // edges, more than 100 detailed blocks.
    EXPECT_GT(detailedEdges, edges / 8) << "of " << edges << " edges only " << detailedEdges
                                        << " are drawn finer than an enlargement";
}

// Between 1 and 2 (the display scales of laptops and desktops: 1.25, 1.5,
// 1.75) the editor is its scale-1 size times the scale, and its picture is
// the sharp design, not an enlarged scale-1 picture: each pixel is nearer to
// the scale-2 picture at the same place than to the scale-1 picture there.
TEST_P(ScaledEditor, AtQuarterScalesIsTheScaledSizeAndTheSharpDesign)
{
    const Editor& e = GetParam();
    // An editor that does not open yields an empty image, so the width checks below fail instead
    // of reading pixels.
    const auto picture = [&](float scale) {
        testhost::Plugin plugin(e.plugin);
        EditorWindow window(plugin, scale);
        return window.opened() ? window.grab() : Image{};
    };
    const Image one = picture(1.0f);
    const Image two = picture(2.0f);
    ASSERT_EQ(one.width, e.width);
    ASSERT_EQ(two.width, 2 * e.width);
    for (const double scale : {1.25, 1.5, 1.75}) {
        SCOPED_TRACE(scale);
        testhost::Plugin plugin(e.plugin);
        // Announcing before the editor opens sets the size the host reads: the next check expects
        // lround(500 x 1.25) = 625 by lround(344 x 1.25) = 430 for sweepling.
        EXPECT_EQ(announce(plugin, static_cast<float>(scale)), 1);
        const int width = static_cast<int>(std::lround(e.width * scale));
        const int height = static_cast<int>(std::lround(e.height * scale));
        EXPECT_EQ(editorSize(plugin), (Size{width, height}));
        EditorWindow window(plugin, static_cast<float>(scale));
        ASSERT_TRUE(window.opened());
        const Image shown = window.grab();
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, height);
        double nearSharp = 0.0, nearPlain = 0.0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Maps the centre of a shown pixel back to layout units: at scale 1.5, x = 2 gives
                // cx = 1.667, so x1 = 1 in the scale-1 picture and x2 = 3 in the scale-2 picture.
                const double cx = (x + 0.5) / scale, cy = (y + 0.5) / scale;  // in layout pixels
                // The min calls keep the indices inside both pictures when lround has rounded the
                // shown size up, as with 531 x 1.25 = 663.75 rounding to 664.
                const int x1 = std::min(static_cast<int>(cx), e.width - 1), y1 = std::min(static_cast<int>(cy), e.height - 1);
                const int x2 = std::min(static_cast<int>(cx * 2), 2 * e.width - 1);
                const int y2 = std::min(static_cast<int>(cy * 2), 2 * e.height - 1);
                nearSharp += distance(shown.at(x, y), two.at(x2, y2));
                nearPlain += distance(shown.at(x, y), one.at(x1, y1));
            }
        }
        const double pixels = static_cast<double>(width) * height;
        EXPECT_LT(nearSharp / pixels, 8.0) << "not the same design";
        // Compares the sums over all pixels, so single pixels may still lie nearer to the scale-1
        // picture.
        EXPECT_LT(nearSharp, nearPlain) << "closer to the scale-1 picture enlarged than to the sharp one";
    }
}

TEST_P(ScaledEditor, HostsScaleWhileOpenResizesTheEditorAndBack)
{
    const Editor& e = GetParam();
    testhost::Plugin reference(e.plugin);
    Image twice;
    {
        EditorWindow window(reference, 2.0f);
        ASSERT_TRUE(window.opened());
        twice = window.grab();
    }
    testhost::Plugin plugin(e.plugin);
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image once = window.grab();
    ASSERT_EQ(once.width, e.width);

    ASSERT_TRUE(window.announceScale(2.0f));
    EXPECT_EQ(editorSize(plugin), (Size{2 * e.width, 2 * e.height}));
    const Image grown = window.grab();
    ASSERT_EQ(grown.width, twice.width);
    // Compared with a fresh editor opened at scale 2, so a resize that only enlarges the scale-1
    // picture fails here.
    EXPECT_TRUE(grown.pixels == twice.pixels) << "the editor is not drawn again at scale 2";

    ASSERT_TRUE(window.announceScale(1.0f));
    EXPECT_EQ(editorSize(plugin), (Size{e.width, e.height}));
    const Image back = window.grab();
    ASSERT_EQ(back.width, e.width);
    EXPECT_TRUE(back.pixels == once.pixels);
    // Changing the scale while open must not have reported any parameter change to the host.
    EXPECT_TRUE(plugin.automateCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(Editors, ScaledEditor, ::testing::ValuesIn(kEditors), nameOf);

// --- gestures ------------------------------------------------------------------

class ScaledGestures : public ::testing::TestWithParam<gestures::Table> {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }
    ScopedVariable noOverride{"KESTRUNE_UI_SCALE", nullptr};
};

namespace {

// The parameter changes each gesture reported.
using Reports = std::vector<std::vector<testhost::AutomateCall>>;

Reports play(const gestures::Table& table, double scale)
{
    testhost::Plugin plugin(table.plugin);
    // An empty result from either early return makes the size assertion in the test fail instead
    // of comparing nothing.
    if (!plugin.loaded())
        return {};
    // The knob mode is set before the editor opens, so that the table's gestures are played in the
    // mode the table was written for.
    plugin.dispatch(effSetEditKnobMode, 0, table.knobMode);
    EditorWindow window(plugin, static_cast<float>(scale));
    if (!window.opened())
        return {};
    // Every scale plays the same table, and the window turns its coordinates into screen pixels
    // through this scale.
    window.setPointerScale(scale);
    Reports reports;
    for (const gestures::Gesture& g : table.gestures) {
        // Cleared before each gesture so that each report holds only the changes that gesture
        // caused.
        plugin.automateCalls.clear();
        if (g.drag)
            window.drag(g.x1, g.y1, g.x2, g.y2, g.keys);
        else
            window.click(g.x1, g.y1, g.keys);
        reports.push_back(plugin.automateCalls);
    }
    return reports;
}

std::string tableName(const ::testing::TestParamInfo<gestures::Table>& info)
{
    // Tables played in knob mode 2 get a suffix, so two tables for one plug-in get different test
    // names.
    return std::string(info.param.plugin) + (info.param.knobMode == 2 ? "_linear" : "");
}

}  // namespace

TEST_P(ScaledGestures, GiveTheSameAutomationAtEveryScale)
{
    const Reports once = play(GetParam(), 1.0);
    ASSERT_EQ(once.size(), GetParam().gestures.size());
    for (const double scale : {1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Reports scaled = play(GetParam(), scale);
        ASSERT_EQ(scaled.size(), once.size());
        for (size_t g = 0; g < once.size(); ++g) {
            SCOPED_TRACE("gesture " + std::to_string(g + 1));
            EXPECT_FALSE(once[g].empty()) << "changes nothing";
            ASSERT_EQ(once[g].size(), scaled[g].size());
            for (size_t i = 0; i < once[g].size(); ++i) {
                EXPECT_EQ(once[g][i].index, scaled[g][i].index) << i;
                // Values must match exactly: a scale that moves a drag by even a fraction of a
                // step shows up here.
                EXPECT_EQ(once[g][i].value, scaled[g][i].value) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, ScaledGestures, ::testing::ValuesIn(gestures::tables()), tableName);

// --- choosing the scale --------------------------------------------------------------

class ScaleChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }
    ScopedVariable noOverride{"KESTRUNE_UI_SCALE", nullptr};
};

// A layout length at a display scale, rounded as the window measures it.
int at(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

TEST_F(ScaleChoice, HostsScaleBeforeOpenGoesToTheNearestQuarterFromOneToTwo)
{
    struct Case {
        float announced;
        int answer;
        double scale;
    };
    // Accepted scales go to the nearest quarter and are clamped to 1..2: 1.1 gives 1.0, 1.2 gives
    // 1.25, 1.49 gives 1.5, 3.0 gives 2.0, 0.5 gives 1.0. Zero, negative, NaN and infinite
    // announcements are refused with 0 and leave the scale at 1.
    const Case cases[] = {
        {2.0f, 1, 2.0},   {1.0f, 1, 1.0},   {1.25f, 1, 1.25}, {1.49f, 1, 1.5},   {1.5f, 1, 1.5},
        {1.75f, 1, 1.75}, {1.1f, 1, 1.0},   {1.2f, 1, 1.25},  {3.0f, 1, 2.0},    {0.5f, 1, 1.0},
        {0.0f, 0, 1.0},   {-2.0f, 0, 1.0},  {std::numeric_limits<float>::quiet_NaN(), 0, 1.0},
        {std::numeric_limits<float>::infinity(), 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        testhost::Plugin plugin("sweepling");
        ASSERT_TRUE(plugin.loaded());
        EXPECT_EQ(announce(plugin, c.announced), c.answer);
        EXPECT_EQ(editorSize(plugin), (Size{at(500, c.scale), at(344, c.scale)}));
    }
    // Another vendor's request is not taken for a scale.
    testhost::Plugin plugin("sweepling");
    // Either half of the pair alone is answered with 0 and leaves the size at 500 x 344.
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, testeditor::kScaleIndex, 0, nullptr, 2.0f), 0);
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, 0, testeditor::kScaleValue, nullptr, 2.0f), 0);
    EXPECT_EQ(editorSize(plugin), (Size{500, 344}));
}

TEST_F(ScaleChoice, EnvironmentOverridesHostAndDesktop)
{
    // The desktop alone would give scale 2 (192 / 96), so a case expecting anything else shows
    // that the variable or the host took precedence.
    ScopedResources desktop("Xft.dpi:\t192\n");
    struct Case {
        const char* variable;  // null: unset
        float announced;       // 0: nothing announced
        double scale;
    };
    // The variable wins over the host, which wins over the desktop: "1" beats an announced 2, an
    // announced 1 beats the desktop's 2. "1.6" snaps to 1.5. An empty, unreadable or zero value is
    // ignored, so "" and "0" fall back to the announced 1 and "big" to the desktop's 2.
    const Case cases[] = {
        {nullptr, 0.0f, 2.0}, {nullptr, 1.0f, 1.0}, {"1", 0.0f, 1.0},   {"1", 2.0f, 1.0},  {"2", 1.0f, 2.0},
        {"1.6", 0.0f, 1.5},   {"1.2", 2.0f, 1.25},  {"", 1.0f, 1.0},    {"big", 0.0f, 2.0}, {"0", 1.0f, 1.0},
        {"1.75", 1.0f, 1.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " + std::to_string(c.announced));
        ScopedVariable variable("KESTRUNE_UI_SCALE", c.variable);
        testhost::Plugin plugin("agedmire");
        ASSERT_TRUE(plugin.loaded());
        // An announced value of 0 means the case sends nothing, so the scale comes from the
        // variable or the desktop.
        if (c.announced > 0.0f) {
            EXPECT_EQ(announce(plugin, c.announced), 1);
        }
        EXPECT_EQ(editorSize(plugin), (Size{at(378, c.scale), at(241, c.scale)}));
    }
}

TEST_F(ScaleChoice, DesktopDpiOver96GivesTheScale)
{
    struct Case {
        const char* resources;
        double scale;
    };
    // The scale is dpi / 96 snapped to a quarter and clamped to 1..2: 120 gives 1.25, 191 gives
    // 1.99 and so 2.0, 288 gives 3 and so 2.0, 72 gives 1.0. No Xft.dpi, or one that is not a
    // number, gives 1.0, and other resources around it are skipped.
    const Case cases[] = {
        {"", 1.0},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xft.dpi:\t120\n", 1.25},
        {"Xft.dpi:\t144\n", 1.5},
        {"Xft.dpi:\t168\n", 1.75},
        {"Xft.dpi:\t191\n", 2.0},
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
        {"Xft.dpi:\t288\n", 2.0},
        {"Xft.dpi:\t72\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xcursor.size:\t192\n", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        ScopedResources desktop(c.resources);
        testhost::Plugin plugin("chambrel");
        ASSERT_TRUE(plugin.loaded());
        EXPECT_EQ(editorSize(plugin), (Size{at(313, c.scale), at(241, c.scale)}));
        EditorWindow window(plugin);
        ASSERT_TRUE(window.opened());
        // Checks the opened window as well as the reported rectangle, so both must follow the
        // desktop's scale.
        EXPECT_EQ(window.width(), at(313, c.scale));
    }
}

TEST_F(ScaleChoice, SnapshotWritesTheScaleTwoPicture)
{
    // The process id keeps concurrent test runs from writing the same file.
    const std::string png = ::testing::TempDir() + "scaled-" + std::to_string(getpid()) + ".png";
    // KESTRUNE_HOST_EXE is the host program's path, set by the build; paths are quoted because the
    // temporary directory may contain spaces.
    const std::string command = std::string("'") + KESTRUNE_HOST_EXE + "' snapshot chambrel '" + png +
                                "' --scale 2 --click 366,126 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Image shot = testeditor::loadImage(png);
    std::remove(png.c_str());
    // Twice chambrel's 313 x 241, so the snapshot is taken at scale 2 even after the click.
    EXPECT_EQ(shot.width, 626);
    EXPECT_EQ(shot.height, 482);
}

// quadspan at scale 2 is taller than a 1280 x 1024 screen: the picture comes
// from the editor's own surface, whole and the same as on a larger screen.
TEST_F(ScaleChoice, SnapshotOfAnEditorLargerThanTheScreenIsWhole)
{
    const auto shoot = [](const std::string& screen) {
        const std::string png = ::testing::TempDir() + "large-" + std::to_string(getpid()) + ".png";
        // xvfb-run -a picks a free display number, so each shot runs its own server of the given
        // screen size, independent of the suite's display.
        const std::string command = "xvfb-run -a -s '-screen 0 " + screen + "' '" + KESTRUNE_HOST_EXE +
                                    "' snapshot quadspan '" + png + "' --scale 2 > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        // A failed command gives an empty image, and the size assertions below fail on it.
        Image shot = status == 0 ? testeditor::loadImage(png) : Image{};
        std::remove(png.c_str());
        return shot;
    };
    const Image small = shoot("1280x1024x24");
    // Twice quadspan's 638 x 531, taller than the 1024-pixel screen.
    ASSERT_EQ(small.width, 1276);
    ASSERT_EQ(small.height, 1062);
    const Image large = shoot("2560x2048x24");
    // Exact equality with the shot on a screen large enough for the whole editor shows nothing was
    // clipped to the smaller screen.
    EXPECT_EQ(small.pixels, large.pixels);
}
