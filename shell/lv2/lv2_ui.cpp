// The editor as an LV2 X11 UI. The UI makes an effect of its own from the
// plug-in's classes, never touching the host's instance of the plug-in, and
// drives it the way a VST 2 host does: the editor opens in a window inside the
// host's, a control the user moves reaches the host as a written port, and
// every port the host reports (parameters, meters) goes to the effect, whose
// editor follows as it follows a VST 2 host's automation.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include "audioeffect.h"
#include "lv2_ports.h"

namespace {

using kestrune::lv2::PortLayout;

// effVendorSpecific's index and value for the host's display scale ('PreS', 'AeCs').
constexpr int32_t kScaleIndex = 0x50726553;
constexpr intptr_t kScaleValue = 0x41654373;

// The host window may go (taking ours with it) whenever the host likes, so
// the requests on it must not end the host with Xlib's default error handler.
// The handler is process-wide: it is replaced only while this lives.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* d) : display(d)
    {
        XSync(display, False);
        previous = XSetErrorHandler(ignore);
    }
    ~XErrorsIgnored()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display;
    XErrorHandler previous = nullptr;
};

// The URIDs of the options the UI reads (0 where the host has no map).
struct OptionKeys {
    LV2_URID sampleRate = 0;
    LV2_URID scaleFactor = 0;
    LV2_URID floatType = 0;
    LV2_URID doubleType = 0;

    static OptionKeys from(const LV2_URID_Map* map)
    {
        OptionKeys keys;
        if (!map || !map->map)
            return keys;
        keys.sampleRate = map->map(map->handle, LV2_PARAMETERS__sampleRate);
        keys.scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
        keys.floatType = map->map(map->handle, LV2_ATOM__Float);
        keys.doubleType = map->map(map->handle, LV2_ATOM__Double);
        return keys;
    }

    // The option's value as a finite number, else 0.
    float number(const LV2_Options_Option& o) const
    {
        if (!o.value || !floatType)
            return 0.0f;
        if (o.type == floatType && o.size == sizeof(float)) {
            float v;
            std::memcpy(&v, o.value, sizeof v);
            return std::isfinite(v) ? v : 0.0f;
        }
        if (o.type == doubleType && o.size == sizeof(double)) {
            double v;
            std::memcpy(&v, o.value, sizeof v);
            return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
        }
        return 0.0f;
    }

    // The value of the option `key` in the host's list, 0 when not there.
    float find(const LV2_Options_Option* options, LV2_URID key) const
    {
        for (const LV2_Options_Option* o = options; key && o && o->key != 0; ++o)
            if (o->key == key)
                return number(*o);
        return 0.0f;
    }
};

// What the host offers the UI.
struct HostFeatures {
    ::Window parent = 0;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;  // where the host records gestures
    OptionKeys keys;
    float sampleRate = 0.0f;  // 0: not told
    float scale = 0.0f;       // the display's, 0: not told
};

HostFeatures hostFeatures(const LV2_Feature* const* features)
{
    HostFeatures host;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const LV2_Feature& feature = **f;
        if (!feature.URI)
            continue;
        if (std::strcmp(feature.URI, LV2_UI__parent) == 0)
            host.parent = static_cast<::Window>(reinterpret_cast<uintptr_t>(feature.data));
        else if (std::strcmp(feature.URI, LV2_UI__resize) == 0)
            host.resize = static_cast<const LV2UI_Resize*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_UI__touch) == 0)
            host.touch = static_cast<const LV2UI_Touch*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(feature.data);
    }
    host.keys = OptionKeys::from(map);
    host.sampleRate = host.keys.find(options, host.keys.sampleRate);
    host.scale = host.keys.find(options, host.keys.scaleFactor);
    return host;
}

class EditorUi {
public:
    EditorUi(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : write(write), controller(controller), touch(touch)
    {
    }
    ~EditorUi() { shutDown(); }
    EditorUi(const EditorUi&) = delete;
    EditorUi& operator=(const EditorUi&) = delete;

    // Makes the effect and opens its editor in a window inside the host's;
    // false when any of it fails (and nothing is left open).
    bool open(const HostFeatures& host, LV2UI_Widget* widget)
    {
        AudioEffect* created = createEffectInstance(hostCallback);
        if (!created)
            return false;
        if (created->editorCreationFailed || !created->getEditor()) {
            delete created;
            return false;
        }
        effect = created->getAeffect();
        effect->user = this;
        keys = host.keys;
        if (host.resize && host.resize->ui_resize)
            resize = host.resize;
        ports = PortLayout::of(*created);
        dispatch(effOpen);
        if (host.sampleRate > 0.0f)
            dispatch(effSetSampleRate, 0, 0, nullptr, host.sampleRate);
        // The editor's size depends on the scale it is drawn at.
        if (host.scale > 0.0f)
            dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, host.scale);

        ERect* rect = nullptr;
        if (dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect)
            return false;
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        if (width <= 0 || height <= 0 || !openWindow(host.parent, width, height))
            return false;
        if (dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 1)
            return false;
        editorOpen = true;
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(window));
        if (resize)
            resize->ui_resize(resize->handle, width, height);
        return true;
    }

    // The host's options interface: a new display scale redraws the editor
    // at that scale (the editor then asks for its new size).
    uint32_t setOptions(const LV2_Options_Option* options)
    {
        uint32_t status = LV2_OPTIONS_SUCCESS;
        for (const LV2_Options_Option* o = options; o && o->key != 0; ++o) {
            if (!keys.scaleFactor || o->key != keys.scaleFactor) {
                status |= LV2_OPTIONS_ERR_BAD_KEY;
                continue;
            }
            const float scale = keys.number(*o);
            if (scale <= 0.0f || !effect || windowGone ||
                dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale) != 1)
                status |= LV2_OPTIONS_ERR_BAD_VALUE;
        }
        return status;
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (!effect || format != 0 || size != sizeof(float) || !buffer)
            return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        if (!std::isfinite(value))
            return;
        value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
        if (ports.isParameterPort(port))
            effect->setParameter(effect, static_cast<int32_t>(ports.parameterOf(port)), value);
        else if (ports.isOutputValuePort(port))
            effect->setParameter(effect, static_cast<int32_t>(ports.numParameters + ports.outputValueOf(port)),
                                 value);
    }

    // The editor's idle: its events and redraws. Non-zero once the host's
    // window (and the UI's with it) is gone.
    int idle()
    {
        if (windowGone || !effect)
            return 1;
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == window)
                windowGone = true;
        }
        if (windowGone) {
            closeEditor();
            window = 0;
            return 1;
        }
        dispatch(effEditIdle);
        return 0;
    }

private:
    static intptr_t hostCallback(AEffect* from, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterAutomate:
            // (user is set once the effect exists; nothing automates before.)
            if (from && from->user)
                static_cast<EditorUi*>(from->user)->controlMoved(index, opt);
            return 0;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            if (from && from->user)
                static_cast<EditorUi*>(from->user)->touched(index, opcode == audioMasterBeginEdit);
            return 0;
        case audioMasterCanDo:
            return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
        case audioMasterSizeWindow:
            return from && from->user && static_cast<EditorUi*>(from->user)->sizeWindow(index, value) ? 1 : 0;
        default:
            return 0;
        }
    }

    void controlMoved(int32_t parameter, float value)
    {
        if (parameter < 0 || !write)
            return;
        const uint32_t port = ports.parameterPort(static_cast<uint32_t>(parameter));
        if (port != kestrune::lv2::kNoPort)
            write(controller, port, sizeof value, 0, &value);
    }

    // A gesture on a parameter begins or ends: the host's touch, where offered.
    void touched(int32_t parameter, bool grabbed)
    {
        if (parameter < 0 || !touch || !touch->touch)
            return;
        const uint32_t port = ports.parameterPort(static_cast<uint32_t>(parameter));
        if (port != kestrune::lv2::kNoPort)
            touch->touch(touch->handle, port, grabbed);
    }

    // The editor's new size (after a new scale): our window and the host's follow.
    bool sizeWindow(int32_t width, int32_t height)
    {
        if (!display || !window || windowGone || width <= 0 || height <= 0 || width > 32767 || height > 32767)
            return false;
        {
            XErrorsIgnored ignored(display);
            XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
        if (resize)
            resize->ui_resize(resize->handle, width, height);
        return true;
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // The UI's own window in the host's, of the editor's size: the widget the
    // host embeds, with the editor's window inside. A host that offers no
    // window of its own gets a top-level window to take in.
    bool openWindow(::Window parent, int width, int height)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        if (!parent)
            parent = DefaultRootWindow(display);
        XErrorsIgnored ignored(display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, parent, &attributes))
            return false;  // no such window
        XSetWindowAttributes settings;
        std::memset(&settings, 0, sizeof settings);
        settings.event_mask = StructureNotifyMask;
        window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &settings);
        XMapWindow(display, window);
        XSync(display, False);
        // The editor makes its window in ours on a connection of its own, so
        // ours must exist on the server first.
        if (!window || !XGetWindowAttributes(display, window, &attributes)) {
            window = 0;
            return false;
        }
        return true;
    }

    void closeEditor()
    {
        if (editorOpen)
            dispatch(effEditClose);
        editorOpen = false;
    }

    void shutDown()
    {
        if (effect) {
            closeEditor();
            dispatch(effClose);  // deletes the effect with its editor
            effect = nullptr;
        }
        if (display) {
            if (window) {
                XErrorsIgnored ignored(display);
                XDestroyWindow(display, window);
            }
            XCloseDisplay(display);
        }
        window = 0;
        display = nullptr;
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    AEffect* effect = nullptr;
    PortLayout ports;
    OptionKeys keys;
    const LV2UI_Resize* resize = nullptr;
    Display* display = nullptr;
    ::Window window = 0;
    bool editorOpen = false;
    bool windowGone = false;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (!widget)
        return nullptr;
    const HostFeatures host = hostFeatures(features);
    EditorUi* ui = new (std::nothrow) EditorUi(write, controller, host.touch);
    if (!ui)
        return nullptr;
    try {
        if (ui->open(host, widget))
            return ui;
    } catch (const std::bad_alloc&) {
    }
    delete ui;
    return nullptr;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<EditorUi*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (handle)
        static_cast<EditorUi*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return handle ? static_cast<EditorUi*>(handle)->idle() : 1; }

uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_BAD_KEY; }

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options)
{
    if (!handle)
        return LV2_OPTIONS_ERR_UNKNOWN;
    return static_cast<EditorUi*>(handle)->setOptions(options);
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface = {idle};
    static const LV2_Options_Interface optionsInterface = {getOptions, setOptions};
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (uri && std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    static const LV2UI_Descriptor descriptor = {KESTRUNE_LV2_UI_URI, instantiate, cleanup, portEvent, extensionData};
    return index == 0 ? &descriptor : nullptr;
}
