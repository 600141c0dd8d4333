// Editor tests: a plug-in's editor opened through the dispatcher in a real
// window on a virtual X server, what it shows read back as pixels and
// compared with the plug-in's artwork files and with text drawn by the kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/surface.h"
#include "plugin_host.h"

namespace testeditor {

// 0x00RRGGBB pixels, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The area r (clipped to the image).
    Image crop(const kit::Rect& r) const;
};

// A BMP file decoded by the kit (empty when it cannot be read).
Image loadImage(const std::string& path);
// An artwork file of a plug-in: ARTWORK_DIR/plugin/id.bmp.
Image artwork(const std::string& plugin, int id);

// Whether the area at (x, y) of the window shows the image exactly; why not
// goes to the test's output.
bool showsAt(const Image& window, const Image& image, int x, int y);
// The same for frame `frame` of a strip of frames of frameHeight.
bool showsFrameAt(const Image& window, const Image& strip, int frameHeight, int frame, int x, int y);

// A readout's look, for drawing a text the way the kit draws it.
struct ReadoutLook {
    kit::Rect rect;
    Image background;  // empty: filled with back and outlined with frame
    kit::Colour back;
    kit::Colour frame;
    kit::TextStyle style;
};
// The readout's area as it shows the text.
Image readoutShowing(const ReadoutLook& look, const std::string& text);
// Whether the window's readout shows exactly the text; says what differs.
bool readoutShows(const Image& window, const ReadoutLook& look, const std::string& text);

// The plug-in has an editor whose rectangle, asked before any open, is
// width x height at the origin.
void expectEditorRect(testhost::Plugin& plugin, int width, int height);

// One virtual X server per test program, started on first use; the size of
// its screen fits the largest editor.
bool haveDisplay(std::string& problem);

// A test of one plug-in's editor: it runs with the virtual X server up and
// the plug-in loaded.
class EditorTest : public ::testing::Test {
protected:
    explicit EditorTest(const std::string& name) : plugin(name) {}
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(haveDisplay(problem)) << problem;
        ASSERT_TRUE(plugin.loaded());
    }

    testhost::Plugin plugin;
};

// Keys held through a gesture; they combine.
enum HeldKeys : unsigned { kNoKeys = 0, kShiftKey = 1, kControlKey = 2, kAltKey = 4 };

// effVendorSpecific's index and value for a host's display scale.
constexpr int32_t kScaleIndex = 0x50726553;   // 'PreS'
constexpr intptr_t kScaleValue = 0x41654373;  // 'AeCs'

class EditorWindow {
public:
    // Asks the editor's rectangle, makes a host window of that size and opens
    // the editor in it; opened() tells whether all of that worked. A display
    // scale, when given, is announced first, as Windows hosts do.
    explicit EditorWindow(testhost::Plugin& plugin, float scale = 0.0f);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool opened() const { return isOpen; }
    int width() const { return w; }
    int height() const { return h; }

    // The host's idle calls (with the X server caught up in between).
    void idle(int times = 3);
    // What the window shows after a few idle calls.
    Image grab();
    // Pointer press and release at a window point, then idle.
    void click(int x, int y, unsigned keys = kNoKeys);
    // Press at the first point, move in small steps to the second, release.
    void drag(int x1, int y1, int x2, int y2, unsigned keys = kNoKeys);
    // Notches of the mouse wheel at a point (up positive), then idle.
    void wheel(int x, int y, int notches, unsigned keys = kNoKeys);
    // Two clicks at a point in quick succession.
    void doubleClick(int x, int y);
    // A drag's press and moves, without the release.
    void pressAndMove(int x1, int y1, int x2, int y2);
    // Closes the editor (the host's window stays).
    void close();
    // Closes the editor and opens it again in the same window.
    bool reopen();
    // From now on the points of click and drag are taken at this scale: a
    // gesture given in an editor's layout pixels plays at its scale along
    // the same path, each point on the first window pixel of its layout pixel.
    void setPointerScale(double scale) { pointerScale = scale; }
    // Announces a display scale while the editor is open, then sizes the host
    // window to the editor's rectangle as a host does; false when the editor
    // did not take it.
    bool announceScale(float scale);

private:
    void pointerTo(int x, int y);
    void pressKeys(unsigned keys, bool down);

    testhost::Plugin& plugin;
    struct Connection;
    std::unique_ptr<Connection> x;
    int w = 0;
    int h = 0;
    bool isOpen = false;
    double pointerScale = 1.0;
};

}  // namespace testeditor
