// The editors as LV2 UIs, loaded from the built bundles the way a host loads
// them: the library opened, the UI found by its URI and made inside a host
// window on a virtual X server, driven by its idle interface. Each is held
// against the VST 2 build's editor in the same situation: the same first
// picture, the same value for the same click, the same picture after the same
// host change.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "editor_window.h"
#include "plugin_host.h"
#include "quadspan_parameters.h"

using testeditor::EditorWindow;
using testeditor::Image;

namespace {

// Not the 44100 a plug-in starts with: quadspan's readouts of corners near
// half the rate show whether the UI took the host's.
constexpr float kSampleRate = 22050.0f;
// Parameter i is control port 4 + i, after two audio inputs and two outputs;
// output values follow the parameters.
constexpr uint32_t kFirstParameterPort = 4;

std::string bundleLibrary(const std::string& plugin)
{
    return std::string(KESTRUNE_LV2_DIR) + "/kestrune-" + plugin + ".lv2/" + plugin + ".so";
}

std::string uiUri(const std::string& plugin) { return "http://kestrune.com/plugins/" + plugin + "#ui"; }

struct PortWrite {
    uint32_t port;
    uint32_t size;
    uint32_t format;
    float value;
};

// The host's side of one UI: its window, the features it offers and what the
// UI wrote.
class HostedUi {
public:
    // What the host offers as the UI's parent.
    enum class Parent { hostWindow, none, missingWindow };

    // Offers the display's scale when one is given.
    explicit HostedUi(const std::string& plugin, float scale = 0.0f, Parent offered = Parent::hostWindow)
    {
        library = dlopen(bundleLibrary(plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            ADD_FAILURE() << dlerror();
            return;
        }
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        if (!entry) {
            ADD_FAILURE() << "no lv2ui_descriptor";
            return;
        }
        for (uint32_t i = 0; const LV2UI_Descriptor* d = entry(i); ++i)
            if (d->URI && uiUri(plugin) == d->URI)
                descriptor = d;
        if (!descriptor) {
            ADD_FAILURE() << "no UI " << uiUri(plugin);
            return;
        }

        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
        XSelectInput(display, host, StructureNotifyMask);
        XMapWindow(display, host);
        for (XEvent e;;) {
            XNextEvent(display, &e);
            if (e.type == MapNotify)
                break;
        }

        map = {this, mapUri};
        resize = {this, resizeHost};
        sampleRate = kSampleRate;
        scaleFactor = scale;
        const LV2_URID floatType = mapUri(this, LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_PARAMETERS__sampleRate), sizeof(float), floatType,
                      &sampleRate};
        if (scale > 0.0f)
            options[1] = {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_UI__scaleFactor), sizeof(float), floatType,
                          &scaleFactor};
        // A window id the server never gave out.
        const Window parent = offered == Parent::missingWindow ? host + 0x1000 : host;
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
        const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        std::vector<const LV2_Feature*> features{&resizeFeature, &mapFeature, &optionsFeature, &idleFeature};
        if (offered != Parent::none)
            features.push_back(&parentFeature);
        features.push_back(nullptr);
        const std::string pluginUri = "http://kestrune.com/plugins/" + plugin;
        handle = descriptor->instantiate(descriptor, pluginUri.c_str(), KESTRUNE_LV2_DIR, recordWrite, this, &widget,
                                         features.data());
        if (handle && descriptor->extension_data)
            idleInterface =
                static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        idle();
    }

    ~HostedUi()
    {
        if (handle)
            descriptor->cleanup(handle);
        if (display) {
            if (host)
                XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
        if (library)
            dlclose(library);
    }
    HostedUi(const HostedUi&) = delete;
    HostedUi& operator=(const HostedUi&) = delete;

    bool made() const { return handle && idleInterface && widget; }

    // The host's idle calls (with the X server caught up in between); the
    // last answer.
    int idle(int times = 3)
    {
        int answer = 0;
        for (int i = 0; i < times && idleInterface; ++i) {
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            answer = idleInterface->idle(handle);
        }
        XSync(display, False);
        return answer;
    }

    // What the host window shows of width x height after a few idle calls.
    Image grab(int width, int height)
    {
        idle();
        Image image;
        XImage* shot = XGetImage(display, host, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 AllPlanes, ZPixmap);
        if (!shot)
            return image;
        image.width = width;
        image.height = height;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                image.pixels.push_back(static_cast<uint32_t>(XGetPixel(shot, col, row)) & 0xffffff);
        XDestroyImage(shot);
        return image;
    }

    // Pointer press and release at a point of the host window.
    void click(int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, host, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        idle(1);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        idle(1);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        idle(2);
    }

    // A new display scale through the UI's options interface; its answer.
    uint32_t setScaleFactor(float scale)
    {
        const auto* options =
            static_cast<const LV2_Options_Interface*>(descriptor->extension_data(LV2_OPTIONS__interface));
        if (!options)
            return LV2_OPTIONS_ERR_UNKNOWN;
        scaleFactor = scale;
        const LV2_Options_Option changed[] = {
            {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_UI__scaleFactor), sizeof(float), mapUri(this, LV2_ATOM__Float),
             &scaleFactor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const uint32_t answer = options->set(handle, changed);
        idle();
        return answer;
    }

    void portEvent(uint32_t port, float value, uint32_t size = sizeof(float), uint32_t format = 0)
    {
        descriptor->port_event(handle, port, size, format, &value);
    }

    // The host closes its window while the UI still lives.
    void destroyHostWindow()
    {
        XDestroyWindow(display, host);
        XSync(display, False);
        host = 0;
    }

    Window hostWindow() const { return host; }
    Window widgetWindow() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(widget)); }
    Display* connection() const { return display; }

    std::vector<PortWrite> writes;
    int resizedWidth = 0;
    int resizedHeight = 0;

private:
    static void recordWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                            const void* buffer)
    {
        PortWrite w{port, size, format, std::numeric_limits<float>::quiet_NaN()};
        if (size == sizeof(float))
            std::memcpy(&w.value, buffer, sizeof(float));
        static_cast<HostedUi*>(const_cast<void*>(controller))->writes.push_back(w);
    }

    static int resizeHost(LV2UI_Feature_Handle self, int width, int height)
    {
        auto* ui = static_cast<HostedUi*>(self);
        ui->resizedWidth = width;
        ui->resizedHeight = height;
        XResizeWindow(ui->display, ui->host, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(ui->display, False);
        return 0;
    }

    static LV2_URID mapUri(LV2_URID_Map_Handle self, const char* uri)
    {
        std::vector<std::string>& uris = static_cast<HostedUi*>(self)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    Display* display = nullptr;
    Window host = 0;
    std::vector<std::string> uris;
    LV2_URID_Map map{};
    LV2UI_Resize resize{};
    float sampleRate = 0.0f;
    float scaleFactor = 0.0f;
    LV2_Options_Option options[3]{};  // ends with a zeroed one
};

// One plug-in's UI: a click on one of its controls, a host change of one
// parameter and, where it has meters, a meter level from its output port.
struct UiCase {
    const char* plugin;
    int numParameters;
    int numOutputValues;  // meters, on the ports after the parameters
    int clickX;
    int clickY;
    int clickedParameter;
    int movedParameter;
    float movedValue;
    int meter;  // output value, or -1
    float meterLevel;
};

const UiCase kCases[] = {
    {"loudmire", 4, 6, 60, 292, 1 /* Mode */, 3 /* Make up */, 0.75f, 0 /* input left */, 0.8f},
    {"agedmire", 4, 0, 318, 20, 2 /* LoCut */, 1 /* Gain */, 0.8f, -1, 0.0f},
    {"chambrel", 9, 0, 50, 119, 0 /* Density */, 3 /* Time */, 0.7f, -1, 0.0f},
    {"quadspan", 46, 0, 225, 439, quadspanparam::kLoCutSlope, quadspanparam::kMidHi, 1.0f, -1, 0.0f},
    {"sweepling", 50, 0, 440, 68, 0 /* type */, 1 /* cutoff */, 1.0f, -1, 0.0f},
};

// Where a window sits and how many windows it holds.
struct Placement {
    Window root = 0;
    Window parent = 0;
    unsigned children = 0;
};
Placement placementOf(Display* display, Window window)
{
    Placement p;
    Window* children = nullptr;
    if (!XQueryTree(display, window, &p.root, &p.parent, &children, &p.children))
        ADD_FAILURE() << "no window " << window;
    if (children)
        XFree(children);
    return p;
}

uint32_t parameterPort(int parameter) { return kFirstParameterPort + static_cast<uint32_t>(parameter); }

class EditorUi : public ::testing::TestWithParam<UiCase> {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    }

    // The VST 2 editor at the same rate: opened, grabbed, played with, grabbed
    // again and closed before the UI opens where its window was.
    struct Reference {
        int width = 0;
        int height = 0;
        Image first;
        Image after;
        int afterWidth = 0;
        int afterHeight = 0;
        std::vector<testhost::AutomateCall> automated;
    };
    template <class Steps>
    static Reference reference(const UiCase& c, Steps steps, float scale = 0.0f)
    {
        Reference r;
        testhost::Plugin plugin(c.plugin);
        if (!plugin.loaded())
            return r;
        plugin.setSampleRate(kSampleRate);
        EditorWindow window(plugin, scale);
        if (!window.opened())
            return r;
        r.width = window.width();
        r.height = window.height();
        r.first = window.grab();
        steps(plugin, window);
        r.automated = plugin.automateCalls;
        r.after = window.grab();
        r.afterWidth = window.width();
        r.afterHeight = window.height();
        return r;
    }
};

TEST_P(EditorUi, ShowsTheVstEditorInTheHostWindow)
{
    const UiCase& c = GetParam();
    const Reference vst = reference(c, [](testhost::Plugin&, EditorWindow&) {});
    ASSERT_FALSE(vst.first.empty());

    HostedUi ui(c.plugin);
    ASSERT_TRUE(ui.made());
    EXPECT_EQ(vst.width, ui.resizedWidth);
    EXPECT_EQ(vst.height, ui.resizedHeight);
    const Placement widget = placementOf(ui.connection(), ui.widgetWindow());
    EXPECT_EQ(ui.hostWindow(), widget.parent);
    EXPECT_EQ(1u, widget.children);  // the editor's window
    EXPECT_TRUE(testeditor::showsAt(ui.grab(vst.width, vst.height), vst.first, 0, 0));
    EXPECT_EQ(0, ui.idle());
}

TEST_P(EditorUi, ClickWritesTheParameterPortAsTheVstEditorAutomates)
{
    const UiCase& c = GetParam();
    const Reference vst = reference(c, [&c](testhost::Plugin&, EditorWindow& w) { w.click(c.clickX, c.clickY); });
    ASSERT_FALSE(vst.automated.empty());
    for (const testhost::AutomateCall& call : vst.automated)
        ASSERT_EQ(c.clickedParameter, call.index);

    HostedUi ui(c.plugin);
    ASSERT_TRUE(ui.made());
    ui.click(c.clickX, c.clickY);
    ASSERT_EQ(vst.automated.size(), ui.writes.size());
    for (size_t i = 0; i < ui.writes.size(); ++i) {
        EXPECT_EQ(parameterPort(c.clickedParameter), ui.writes[i].port);
        EXPECT_EQ(sizeof(float), ui.writes[i].size);
        EXPECT_EQ(0u, ui.writes[i].format);
        EXPECT_EQ(vst.automated[i].value, ui.writes[i].value);
    }
    EXPECT_TRUE(testeditor::showsAt(ui.grab(vst.width, vst.height), vst.after, 0, 0));
}

TEST_P(EditorUi, PortEventsMoveTheControlsAsHostChangesMoveTheVstEditor)
{
    const UiCase& c = GetParam();
    const Reference vst = reference(c, [&c](testhost::Plugin& p, EditorWindow&) {
        p.setParameter(c.movedParameter, c.movedValue);
        if (c.meter >= 0)
            p.setParameter(c.numParameters + c.meter, c.meterLevel);
    });
    ASSERT_FALSE(vst.first.empty());

    HostedUi ui(c.plugin);
    ASSERT_TRUE(ui.made());
    // What no control port carries changes nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t past = parameterPort(c.numParameters + c.numOutputValues);
    ui.portEvent(0, 1.0f);                                         // audio
    ui.portEvent(past, 1.0f);                                      // latency or transport, or none
    ui.portEvent(past + 100, 1.0f);                                // no such port
    ui.portEvent(parameterPort(c.movedParameter), 1.0f, 8);        // wrong size
    ui.portEvent(parameterPort(c.movedParameter), 1.0f, 4, 1234);  // not a float
    ui.portEvent(parameterPort(c.movedParameter), nan);
    EXPECT_TRUE(testeditor::showsAt(ui.grab(vst.width, vst.height), vst.first, 0, 0));
    EXPECT_TRUE(ui.writes.empty());

    ui.portEvent(parameterPort(c.movedParameter), c.movedValue);
    if (c.meter >= 0)
        ui.portEvent(parameterPort(c.numParameters + c.meter), c.meterLevel);
    const Image moved = ui.grab(vst.width, vst.height);
    EXPECT_NE(vst.first.pixels, moved.pixels);
    EXPECT_TRUE(testeditor::showsAt(moved, vst.after, 0, 0));
    EXPECT_TRUE(ui.writes.empty());  // the host's own changes are not sent back
}

TEST_P(EditorUi, AtTheHostsScaleFactorShowsTheVstEditorAtThatScale)
{
    const UiCase& c = GetParam();
    const Reference vst = reference(c, [](testhost::Plugin&, EditorWindow&) {}, 2.0f);
    ASSERT_FALSE(vst.first.empty());

    HostedUi ui(c.plugin, 2.0f);
    ASSERT_TRUE(ui.made());
    EXPECT_EQ(vst.width, ui.resizedWidth);
    EXPECT_EQ(vst.height, ui.resizedHeight);
    EXPECT_TRUE(testeditor::showsAt(ui.grab(vst.width, vst.height), vst.first, 0, 0));
}

TEST_P(EditorUi, ANewScaleFactorWhileOpenRedrawsAsTheVstEditorDoes)
{
    const UiCase& c = GetParam();
    const Reference vst = reference(c, [](testhost::Plugin&, EditorWindow& w) { EXPECT_TRUE(w.announceScale(2.0f)); });
    ASSERT_FALSE(vst.after.empty());
    ASSERT_EQ(2 * vst.width, vst.afterWidth);

    HostedUi ui(c.plugin);
    ASSERT_TRUE(ui.made());
    EXPECT_EQ(static_cast<uint32_t>(LV2_OPTIONS_SUCCESS), ui.setScaleFactor(2.0f));
    EXPECT_EQ(vst.afterWidth, ui.resizedWidth);
    EXPECT_EQ(vst.afterHeight, ui.resizedHeight);
    const Placement widget = placementOf(ui.connection(), ui.widgetWindow());
    EXPECT_EQ(1u, widget.children);  // the editor's new window only
    EXPECT_TRUE(testeditor::showsAt(ui.grab(vst.afterWidth, vst.afterHeight), vst.after, 0, 0));
    EXPECT_EQ(static_cast<uint32_t>(LV2_OPTIONS_ERR_BAD_VALUE), ui.setScaleFactor(std::nanf("")));
}

INSTANTIATE_TEST_SUITE_P(Bundles, EditorUi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UiCase>& info) { return std::string(info.param.plugin); });

TEST(EditorUiHost, WithoutAParentWindowTheUiIsAWindowForTheHostToTakeIn)
{
    std::string problem;
    ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    HostedUi ui("chambrel", 0.0f, HostedUi::Parent::none);
    ASSERT_TRUE(ui.made());
    const Placement widget = placementOf(ui.connection(), ui.widgetWindow());
    EXPECT_EQ(widget.root, widget.parent);
    EXPECT_EQ(1u, widget.children);
    EXPECT_EQ(0, ui.idle());
}

TEST(EditorUiHost, ParentWindowThatDoesNotExistMakesNoUi)
{
    std::string problem;
    ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    HostedUi ui("sweepling", 0.0f, HostedUi::Parent::missingWindow);
    EXPECT_FALSE(ui.made());
}

TEST(EditorUiHost, HostWindowClosedFirstEndsTheUi)
{
    std::string problem;
    ASSERT_TRUE(testeditor::haveDisplay(problem)) << problem;
    HostedUi ui("loudmire");
    ASSERT_TRUE(ui.made());
    ui.destroyHostWindow();
    EXPECT_NE(0, ui.idle());
    ui.portEvent(parameterPort(0), 0.5f);  // late news from the host is ignored
    EXPECT_NE(0, ui.idle());
}

}  // namespace
