// The CLAP editors through the gui and timer-support extensions, in a window
// on a virtual X server: embedded in the host's X11 window, the host's scale
// 1 or 2, idle through the host's timer, and the timer given back.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "kitdemo/xvfb.h"
#include "windows/editor_gestures.h"

namespace {

// Counters the host callbacks below raise; they are global and shared by every test and parameter,
// so the checks compare against a snapshot taken before the step they measure rather than against
// zero.
struct HostLog {
    int flushRequests = 0;
    int registered = 0;
    int unregistered = 0;
    // The one id every successful timer registration receives; the tests pass it back to on_timer
    // to stand for the host's tick.
    clap_id timer = 7;
    int resizeRequests = 0;
};
HostLog gLog;

// The host's timer support: a registration with a null id pointer or a zero period is refused and
// not counted, and an unregistration counts only when it gives back the id handed out.
const clap_host_timer_support_t kTimers = {
    [](const clap_host_t*, uint32_t period, clap_id* id) {
        if (!id || period == 0)
            return false;
        ++gLog.registered;
        *id = gLog.timer;
        return true;
    },
    [](const clap_host_t*, clap_id id) {
        gLog.unregistered += id == gLog.timer ? 1 : 0;
        return true;
    },
};
// In clap_host_gui_t order: resize hints changed, request_resize (counted and granted),
// request_show and request_hide (both refused), closed.
const clap_host_gui_t kGuiHost = {
    [](const clap_host_t*) {},
    [](const clap_host_t*, uint32_t, uint32_t) {
        ++gLog.resizeRequests;
        return true;
    },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*, bool) {},
};
// In clap_host_params_t order: rescan, clear, request_flush; only the last is recorded, so a test
// can see the plug-in ask for a flush.
const clap_host_params_t kParamsHost = {
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) { ++gLog.flushRequests; },
};
// get_extension answers only timer support, gui and params by string comparison, and returns null
// for any other id.
const clap_host_t kHost = {
    CLAP_VERSION_INIT, nullptr, "test", "kestrune", "", "1",
    [](const clap_host_t*, const char* id) -> const void* {
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &kTimers;
        if (std::strcmp(id, CLAP_EXT_GUI) == 0)
            return &kGuiHost;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &kParamsHost;
        return nullptr;
    },
    [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};

// Started once on the first call as a function-local static; DISPLAY is set again on each call
// while the server runs.
testx::VirtualDisplay& server()
{
    static testx::VirtualDisplay display("1600x1200x24");
    // The editors connect to the display the environment names.
    if (display.running())
        setenv("DISPLAY", display.name().c_str(), 1);
    return display;
}

class ClapGui : public ::testing::TestWithParam<std::string> {};

TEST_P(ClapGui, EmbeddedScaledAndIdledByTheHostsTimer)
{
    ASSERT_TRUE(server().running()) << server().problem();
    const std::string path = std::string(KESTRUNE_CLAP_DIR) + "/" + GetParam() + ".clap";
    // RTLD_LOCAL keeps each plug-in's symbols to its own handle, so the parameterized runs do not
    // bind to one another's code.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    // The entry must be initialised with the bundle path before get_factory may be called.
    ASSERT_TRUE(entry && entry->init(path.c_str()));
    const auto* f = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // The first descriptor of the factory is the plug-in under test.
    const clap_plugin_t* p = f->create_plugin(f, &kHost, f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    if (GetParam() == "twistband") {
        // No editor: no gui.
        EXPECT_EQ(gui, nullptr);
    } else {
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(timer, nullptr);
        // Only embedded X11 editors are accepted: a floating X11 window and Win32, asked or
        // created, are refused.
        EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
        EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_WIN32, false));
        // The editor is destroyed and created again for scale 2 because set_scale is called right
        // after create; at scale 2 both sides are exactly twice scale 1, e.g. 400 x 300 becomes
        // 800 x 600.
        uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        // At scale 1, then at 2 (a new editor, as a host opens one).
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(p, 1.0));
        ASSERT_TRUE(gui->get_size(p, &w1, &h1));
        gui->destroy(p);
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(p, 2.0));
        ASSERT_TRUE(gui->get_size(p, &w2, &h2));
        EXPECT_GT(w1, 0u);
        EXPECT_EQ(w2, 2 * w1);
        EXPECT_EQ(h2, 2 * h1);
        // A fixed-size editor: adjust_size turns any request, here 5 x 5, into the current size,
        // and set_size accepts only that size.
        EXPECT_FALSE(gui->can_resize(p));
        uint32_t aw = 5, ah = 5;
        EXPECT_TRUE(gui->adjust_size(p, &aw, &ah));
        EXPECT_EQ(aw, w2);
        EXPECT_FALSE(gui->set_size(p, w2 + 1, h2));
        EXPECT_TRUE(gui->set_size(p, w2, h2));

        // The test's own connection acts as the host, with a parent window sized for the scale 2
        // editor.
        Display* display = XOpenDisplay(server().name().c_str());
        ASSERT_NE(display, nullptr);
        const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w2, h2, 0, 0, 0);
        XMapWindow(display, parent);
        // The sync makes the parent exist on the server before the plug-in creates its window
        // inside it.
        XSync(display, False);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        // Snapshot of the global counters, so the timer checks below count only what this editor
        // does.
        const HostLog before = gLog;
        ASSERT_TRUE(gui->set_parent(p, &window));
        EXPECT_FALSE(gui->set_parent(p, &window));  // once
        EXPECT_TRUE(gui->show(p));
        // Showing the editor registers exactly one timer with the host.
        EXPECT_EQ(gLog.registered, before.registered + 1);
        // Five ticks with the host's id give the editor its idle time.
        for (int i = 0; i < 5; ++i)
            timer->on_timer(p, gLog.timer);
        timer->on_timer(p, 12345);  // not ours: nothing
        // The editor is a child of the host's window.
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned count = 0;
        // At least one child of the parent means the editor's window was created inside the host's
        // window.
        XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
        EXPECT_GE(count, 1u);
        if (children)
            XFree(children);
        EXPECT_TRUE(gui->hide(p));
        gui->destroy(p);
        // Destroying the editor gives back the same id it was given, counted only on a match.
        EXPECT_EQ(gLog.unregistered, before.unregistered + 1);
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    // Teardown order: the plug-in is destroyed before deinit, and both before dlclose unmaps the
    // code they run in.
    p->destroy(p);
    entry->deinit();
    dlclose(library);
}

// The first gesture of the editor tests, played on the embedded editor at
// scale 1: the host hears it at the next flush as gesture begin, values and
// gesture end on one parameter, and was asked for that flush.
TEST_P(ClapGui, EditsReachTheHostAsWholeGestures)
{
    // The first gesture table for this plug-in with knob mode 0; plug-ins without such a table are
    // skipped.
    const gestures::Table* table = nullptr;
    for (const gestures::Table& t : gestures::tables())
        if (!table && GetParam() == t.plugin && t.knobMode == 0)
            table = &t;
    if (!table)
        GTEST_SKIP() << "no editor";
    ASSERT_TRUE(server().running()) << server().problem();
    const std::string path = std::string(KESTRUNE_CLAP_DIR) + "/" + GetParam() + ".clap";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    ASSERT_TRUE(entry && entry->init(path.c_str()));
    const auto* f = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* p = f->create_plugin(f, &kHost, f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    ASSERT_TRUE(gui && timer && params);
    // No set_scale call, so get_size reports the editor at its default scale.
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    Display* display = XOpenDisplay(server().name().c_str());
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0, 0);
    // MapNotify is only delivered with StructureNotifyMask selected; waiting for it makes the
    // parent viewable before the editor is embedded and the pointer events are sent.
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, parent);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify)
            break;
    }
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    // Flushes the faked events to the server, then gives the editor three timer ticks 5 ms apart
    // to handle them.
    auto idle = [&] {
        XSync(display, False);
        for (int i = 0; i < 3; ++i) {
            timer->on_timer(p, gLog.timer);
            usleep(5000);
        }
    };
    idle();
    Window child = 0;
    int rootX = 0, rootY = 0;
    // XTest motion takes screen coordinates, so the parent's origin is translated to the root
    // window; screen -1 in the motion calls means the current screen.
    XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    const gestures::Gesture& g = table->gestures.front();
    // Flush requests before the gesture, to prove the editor asked for one because of it.
    const int flushesBefore = gLog.flushRequests;
    XTestFakeMotionEvent(display, -1, rootX + g.x1, rootY + g.y1, CurrentTime);
    idle();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    idle();
    // Ten straight steps from the first point to the second, skipped for a click; with x1 = 100
    // and x2 = 150, step 3 is 100 + 50 * 3 / 10 = 115.
    const int steps = 10;
    for (int i = 1; g.drag && i <= steps; ++i) {
        XTestFakeMotionEvent(display, -1, rootX + g.x1 + (g.x2 - g.x1) * i / steps,
                             rootY + g.y1 + (g.y2 - g.y1) * i / steps, CurrentTime);
        idle();
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    idle();

    struct Heard {
        std::vector<std::pair<uint16_t, clap_id>> events;
    } heard;
    clap_output_events_t out{};
    out.ctx = &heard;
    // Records only core parameter value and gesture begin/end events as (type, parameter id) and
    // accepts every event, so the queue never reports itself full.
    out.try_push = [](const clap_output_events_t* o, const clap_event_header_t* e) {
        if (e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
            (e->type == CLAP_EVENT_PARAM_VALUE || e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
             e->type == CLAP_EVENT_PARAM_GESTURE_END)) {
            // Value and gesture events keep param_id in different structs, so the header is cast
            // by its type before reading it.
            const clap_id id = e->type == CLAP_EVENT_PARAM_VALUE
                                   ? reinterpret_cast<const clap_event_param_value_t*>(e)->param_id
                                   : reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
            static_cast<Heard*>(o->ctx)->events.emplace_back(e->type, id);
        }
        return true;
    };
    // An empty input queue: the flush only drains what the editor queued.
    clap_input_events_t in{};
    in.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
    in.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
    params->flush(p, &in, &out);
    EXPECT_GT(gLog.flushRequests, flushesBefore);
    // At least begin, one value and end; the loop checks every event between the first and last is
    // a value on the first event's parameter.
    ASSERT_GE(heard.events.size(), 3u);
    EXPECT_EQ(heard.events.front().first, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(heard.events.back().first, CLAP_EVENT_PARAM_GESTURE_END);
    for (size_t i = 1; i + 1 < heard.events.size(); ++i) {
        EXPECT_EQ(heard.events[i].first, CLAP_EVENT_PARAM_VALUE) << i;
        EXPECT_EQ(heard.events[i].second, heard.events.front().second) << i;
    }
    EXPECT_EQ(heard.events.back().second, heard.events.front().second);
    // Heard once.
    heard.events.clear();
    params->flush(p, &in, &out);
    EXPECT_TRUE(heard.events.empty());
    gui->destroy(p);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    p->destroy(p);
    entry->deinit();
    dlclose(library);
}

// Splits the comma-separated KESTRUNE_CLAP_NAMES and drops empty pieces; "a,,b" gives a and b, a
// trailing comma adds nothing, and an empty list gives no names.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    std::string all = KESTRUNE_CLAP_NAMES;
    for (size_t at = 0; at <= all.size();) {
        // A missing comma counts as one at the end of the string, so the last name is taken and at
        // then passes the size, ending the loop.
        const size_t comma = std::min(all.find(',', at), all.size());
        if (comma > at)
            out.push_back(all.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// Each instance is named after its plug-in.
INSTANTIATE_TEST_SUITE_P(Plugins, ClapGui, ::testing::ValuesIn(names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
