// Opens a plug-in's editor (a VST 2 DLL, or a VST 3 bundle or a CLAP file
// through kestrune-host's wrappers) as a host on Windows does: a window of the host's
// own, effEditOpen with its HWND, idle calls from the host's message loop.
// Plays clicks and drags as mouse input, then saves what the screen shows as a
// PNG. Prints where the editor's window is, "gesture N" before each gesture and
// every parameter change the editor reports ("automate INDEX VALUE").
//
//   editor-shot PLUGIN OUT.png [--set INDEX=VALUE]... [--click X,Y]
//               [--drag X1,Y1:X2,Y2] [--shift] [--control] [--alt]
//               [--wheel X,Y:N] [--scale S] [--rescale S] [--knob-mode M]
//               [--pointer-scale S]
// A modifier option holds its key down through the next gesture. --scale
// announces the display scale before the editor opens, --rescale while it is
// open (before the gestures), as hosts do through effVendorSpecific; the
// host answers the editor's size requests ("size W H" is printed) and, after
// a rescale, prints the editor's window again ("child X,Y WxH").
// --pointer-scale takes every point of a gesture at a display scale, after
// its path is laid out (the first window pixel of each layout pixel): a
// gesture in an editor's layout pixels plays at its scale. --wheel turns the
// mouse wheel N notches over a point (up positive) as Windows sends it to the
// window with the focus, then lets it rest. Edit gestures print as "begin
// INDEX" and "end INDEX".
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <clap/entry.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/image_codec.h"
#include "vst2.h"
#include "clap_effect.h"
#include "vst3_effect.h"

namespace {

struct Gesture {
    bool drag = false;
    int notches = 0;  // a turn of the wheel at x1, y1
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// effVendorSpecific's index and value for a display scale ('PreS', 'AeCs').
constexpr int32_t kScaleIndex = 0x50726553;
constexpr intptr_t kScaleValue = 0x41654373;

HWND gHost = nullptr;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterAutomate) {
        std::printf("automate %d %.6g\n", static_cast<int>(index), static_cast<double>(opt));
        std::fflush(stdout);
    }
    if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit) {
        std::printf("%s %d\n", opcode == audioMasterBeginEdit ? "begin" : "end", static_cast<int>(index));
        std::fflush(stdout);
    }
    if (opcode == audioMasterCanDo && ptr && std::string(static_cast<const char*>(ptr)) == "sizeWindow")
        return 1;
    if (opcode == audioMasterSizeWindow && gHost && index > 0 && value > 0 && index < 10000 && value < 10000) {
        std::printf("size %d %d\n", static_cast<int>(index), static_cast<int>(value));
        std::fflush(stdout);
        SetWindowPos(gHost, nullptr, 0, 0, static_cast<int>(index), static_cast<int>(value),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 1;
    }
    return 0;
}

// Where the host's window holds the editor's, as "child X,Y WxH".
bool printChild(HWND host)
{
    HWND child = GetWindow(host, GW_CHILD);
    RECT childRect{};
    if (!child || !GetWindowRect(child, &childRect))
        return false;
    POINT topLeft{childRect.left, childRect.top};
    ScreenToClient(host, &topLeft);
    std::printf("child %ld,%ld %ldx%ld\n", topLeft.x, topLeft.y, childRect.right - childRect.left,
                childRect.bottom - childRect.top);
    std::fflush(stdout);
    return true;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "editor-shot: %s\n", message.c_str());
    return 1;
}

bool parsePoint(const std::string& text, int& x, int& y)
{
    // Window pixels; a drag may go past the window's edges.
    return std::sscanf(text.c_str(), "%d,%d", &x, &y) == 2 && std::abs(x) < 10000 && std::abs(y) < 10000;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

class Session {
public:
    Session(AEffect* e, HWND w, double scale) : effect(e), host(w), pointerScale(scale) {}

    // A layout coordinate at the pointer's scale.
    int scaled(int v) const { return static_cast<int>(std::ceil(v * pointerScale)); }

    // What a host's message loop does between idle calls.
    void idle(int times)
    {
        for (int i = 0; i < times; ++i) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            Sleep(10);
        }
    }

    void moveTo(int x, int y)
    {
        POINT p{scaled(x), scaled(y)};
        ClientToScreen(host, &p);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        INPUT input{};
        input.type = INPUT_MOUSE;
        // Absolute positions are in 1/65536 of the screen; aim at the pixel's centre.
        input.mi.dx = static_cast<LONG>((p.x * 65536LL + 32768) / width);
        input.mi.dy = static_cast<LONG>((p.y * 65536LL + 32768) / height);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
    }

    void mouseButton(bool down)
    {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        SendInput(1, &input, sizeof input);
    }

    void key(WORD virtualKey, bool down)
    {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof input);
    }

    void play(const Gesture& g)
    {
        if (g.notches != 0)
            playWheel(g);
        else if (g.shift || g.control || g.alt)
            playPosted(g);
        else
            playInput(g);
    }

    // The wheel message goes to the window with the focus (the editor's, once
    // clicked), with the pointer in screen coordinates.
    void playWheel(const Gesture& g)
    {
        HWND child = GetWindow(host, GW_CHILD);
        POINT p{scaled(g.x1), scaled(g.y1)};
        ClientToScreen(host, &p);
        const int step = g.notches > 0 ? 1 : -1;
        for (int n = 0; n != g.notches; n += step) {
            PostMessageA(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(step * WHEEL_DELTA)),
                         MAKELPARAM(p.x, p.y));
            idle(1);
        }
        Sleep(400);  // the wheel rests
        idle(3);
    }

    // Real mouse input: Windows finds the window under the pointer and routes
    // the drag to the window that captured the mouse.
    void playInput(const Gesture& g)
    {
        moveTo(g.x1, g.y1);
        idle(2);
        mouseButton(true);
        idle(2);
        for (const POINT& p : dragPath(g)) {
            moveTo(p.x, p.y);
            idle(1);
        }
        mouseButton(false);
        idle(3);
    }

    // With modifier keys held. Wine takes the modifier state from the X server
    // at every pointer motion, and a virtual framebuffer holds no keys, so
    // these gestures are posted to the editor's window (the keys are still
    // pressed, for code that asks the keyboard).
    void playPosted(const Gesture& g)
    {
        HWND child = GetWindow(host, GW_CHILD);
        WPARAM keys = 0;
        if (g.shift) {
            key(VK_SHIFT, true);
            keys |= MK_SHIFT;
        }
        if (g.control) {
            key(VK_CONTROL, true);
            keys |= MK_CONTROL;
        }
        if (g.alt)
            key(VK_MENU, true);
        idle(2);
        PostMessageA(child, WM_LBUTTONDOWN, keys | MK_LBUTTON, MAKELPARAM(scaled(g.x1), scaled(g.y1)));
        idle(2);
        for (const POINT& p : dragPath(g)) {
            PostMessageA(child, WM_MOUSEMOVE, keys | MK_LBUTTON, MAKELPARAM(scaled(p.x), scaled(p.y)));
            idle(1);
        }
        const POINT end = g.drag ? POINT{g.x2, g.y2} : POINT{g.x1, g.y1};
        PostMessageA(child, WM_LBUTTONUP, keys, MAKELPARAM(scaled(end.x), scaled(end.y)));
        idle(2);
        if (g.alt)
            key(VK_MENU, false);
        if (g.control)
            key(VK_CONTROL, false);
        if (g.shift)
            key(VK_SHIFT, false);
        idle(3);
    }

    // The pointer's steps of a drag, a few pixels apart, ending at its end.
    static std::vector<POINT> dragPath(const Gesture& g)
    {
        std::vector<POINT> path;
        if (!g.drag)
            return path;
        const int dx = g.x2 - g.x1;
        const int dy = g.y2 - g.y1;
        const int steps = std::max(std::abs(dx), std::abs(dy)) / 4 + 1;
        for (int s = 1; s <= steps; ++s)
            path.push_back(POINT{g.x1 + dx * s / steps, g.y1 + dy * s / steps});
        return path;
    }

    // What the screen shows over the host window's client area, as 0x00RRGGBB.
    bool capture(int width, int height, std::vector<uint32_t>& pixels)
    {
        POINT origin{0, 0};
        ClientToScreen(host, &origin);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool ok = false;
        if (dib && bits) {
            HGDIOBJ old = SelectObject(memory, dib);
            ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
            GdiFlush();
            const auto* p = static_cast<const uint32_t*>(bits);
            pixels.assign(p, p + static_cast<size_t>(width) * height);
            for (uint32_t& v : pixels)
                v &= 0xFFFFFF;
            SelectObject(memory, old);
        }
        if (dib)
            DeleteObject(dib);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return ok;
    }

private:
    AEffect* effect;
    HWND host;
    double pointerScale;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::vector<std::pair<int, float>> settings;
    std::vector<Gesture> gestures;
    Gesture held;  // modifiers for the next gesture
    float scale = 0.0f;
    float rescale = 0.0f;
    int knobMode = -1;
    double pointerScale = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--scale" || arg == "--rescale") && hasValue) {
            float& to = arg == "--scale" ? scale : rescale;
            if (std::sscanf(argv[++i], "%f", &to) != 1 || !(to > 0.0f && to <= 8.0f))
                return fail(arg + " needs a display scale");
        } else if (arg == "--pointer-scale" && hasValue) {
            if (std::sscanf(argv[++i], "%lf", &pointerScale) != 1 || !(pointerScale >= 1.0 && pointerScale <= 4.0))
                return fail("--pointer-scale needs 1 to 4");
        } else if (arg == "--knob-mode" && hasValue) {
            if (std::sscanf(argv[++i], "%d", &knobMode) != 1 || knobMode < 0 || knobMode > 2)
                return fail("--knob-mode needs 0, 1 or 2");
        } else if (arg == "--set" && hasValue) {
            int index = 0;
            float value = 0.0f;
            if (std::sscanf(argv[++i], "%d=%f", &index, &value) != 2)
                return fail("--set needs INDEX=VALUE");
            settings.emplace_back(index, value);
        } else if (arg == "--click" && hasValue) {
            Gesture g = held;
            held = Gesture();
            if (!parsePoint(argv[++i], g.x1, g.y1))
                return fail("--click needs X,Y");
            gestures.push_back(g);
        } else if (arg == "--drag" && hasValue) {
            Gesture g = held;
            held = Gesture();
            g.drag = true;
            const std::string text = argv[++i];
            const size_t colon = text.find(':');
            if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
                !parsePoint(text.substr(colon + 1), g.x2, g.y2))
                return fail("--drag needs X1,Y1:X2,Y2");
            gestures.push_back(g);
        } else if (arg == "--wheel" && hasValue) {
            Gesture g = held;
            held = Gesture();
            const std::string text = argv[++i];
            const size_t colon = text.find(':');
            if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
                std::sscanf(text.c_str() + colon + 1, "%d", &g.notches) != 1 || g.notches == 0 ||
                std::abs(g.notches) > 100)
                return fail("--wheel needs X,Y:N");
            gestures.push_back(g);
        } else if (arg == "--shift") {
            held.shift = true;
        } else if (arg == "--control") {
            held.control = true;
        } else if (arg == "--alt") {
            held.alt = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return fail("usage: editor-shot PLUGIN OUT.png [--set I=V]... [--click X,Y] [--drag X1,Y1:X2,Y2]");

    const bool vst3 = kestrune::isVst3Path(positional[0]);
    const bool clap = kestrune::isClapPath(positional[0]);
    HMODULE library = LoadLibraryA((vst3 ? kestrune::vst3Library(positional[0]) : positional[0]).c_str());
    if (!library)
        return fail("cannot load " + positional[0]);
    const auto symbol = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    using Entry = AEffect* (*)(audioMasterCallback);
    using BoolProc = bool (*)();
    using FactoryProc = void* (*)();
    AEffect* effect = nullptr;
    const auto* clapEntry = clap ? static_cast<const clap_plugin_entry_t*>(symbol("clap_entry")) : nullptr;
    if (clap) {
        std::string error;
        if (clapEntry && clapEntry->init(positional[0].c_str()))
            effect = kestrune::openClapEffect(clapEntry, hostCallback, error);
    } else if (vst3) {
        auto init = reinterpret_cast<BoolProc>(symbol("InitDll"));
        auto factory = reinterpret_cast<FactoryProc>(symbol("GetPluginFactory"));
        std::string error;
        if (init && factory && init())
            effect = kestrune::openVst3Effect(factory(), hostCallback, error);
    } else if (auto entry = reinterpret_cast<Entry>(symbol("VSTPluginMain"))) {
        effect = entry(hostCallback);
    }
    if (!effect || effect->magic != kEffectMagic)
        return fail("no effect from " + positional[0]);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    for (const auto& [index, value] : settings)
        effect->setParameter(effect, index, value);

    if (knobMode >= 0)
        effect->dispatcher(effect, effSetEditKnobMode, 0, knobMode, nullptr, 0.0f);
    if (scale > 0.0f && effect->dispatcher(effect, effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale) != 1)
        return fail("the display scale was not taken");
    ERect* rect = nullptr;
    if (!(effect->flags & effFlagsHasEditor) || !effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f) ||
        !rect)
        return fail("no editor");
    int width = rect->right - rect->left;
    int height = rect->bottom - rect->top;

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = hostProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "editor-shot host";
    RegisterClassA(&windowClass);
    HWND host = CreateWindowExA(0, windowClass.lpszClassName, "editor-shot", WS_POPUP | WS_VISIBLE, 40, 40, width,
                                height, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!host)
        return fail("cannot create the host window");
    gHost = host;
    SetForegroundWindow(host);

    if (!effect->dispatcher(effect, effEditOpen, 0, 0, host, 0.0f))
        return fail("the editor did not open");

    // Hosts find the editor as the first child of their window, at 0, 0, in its size.
    if (!printChild(host))
        return fail("the editor made no child window");

    Session session(effect, host, pointerScale);
    session.idle(10);
    if (rescale > 0.0f) {
        if (effect->dispatcher(effect, effVendorSpecific, kScaleIndex, kScaleValue, nullptr, rescale) != 1)
            return fail("the display scale was not taken");
        session.idle(10);
        rect = nullptr;
        if (!effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f) || !rect)
            return fail("no editor size after the new scale");
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        if (!printChild(host))
            return fail("no editor window after the new scale");
    }
    for (size_t i = 0; i < gestures.size(); ++i) {
        std::printf("gesture %d\n", static_cast<int>(i + 1));
        std::fflush(stdout);
        session.play(gestures[i]);
    }
    session.idle(10);
    std::vector<uint32_t> pixels;
    const bool captured = session.capture(width, height, pixels);

    HWND child = GetWindow(host, GW_CHILD);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    const bool childGone = !IsWindow(child);
    DestroyWindow(host);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    if (vst3)
        reinterpret_cast<BoolProc>(symbol("ExitDll"))();
    if (clapEntry)
        clapEntry->deinit();
    FreeLibrary(library);
    std::fflush(stdout);
    if (!childGone)
        return fail("the editor window outlived effEditClose");
    if (!captured)
        return fail("cannot read the screen");
    if (!kit::writePng(positional[1], width, height, pixels))
        return fail("cannot write " + positional[1]);
    return 0;
}
