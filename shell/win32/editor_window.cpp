// The kit's window on Windows: a child window of the host's window that shows
// the frame's surface. The host's message loop calls the window procedure, so
// mouse input reaches the frame as it happens; painting copies the surface.
#include <cstdint>
#include <memory>
#include <vector>

#include "../gui/surface.h"
#include "../gui/window.h"
#include "module.h"

namespace kit {

namespace {

const wchar_t kClassName[] = L"kestrune editor";
// Editor windows alive in this library; the class goes when the last does, so
// no class outlives the library's code.
int gWindows = 0;

int modifiersOf(WPARAM keys)
{
    int modifiers = 0;
    if (keys & MK_SHIFT)
        modifiers |= kShift;
    if (keys & MK_CONTROL)
        modifiers |= kControl;
    // Alt is not in the mouse message; ask the keyboard itself, which also
    // works when the keyboard focus is in another of the host's threads.
    if (GetAsyncKeyState(VK_MENU) & 0x8000)
        modifiers |= kAlt;
    return modifiers;
}

Point pointOf(LPARAM position)
{
    // Signed: while the mouse is captured it may be left of or above the window.
    return Point{static_cast<int16_t>(LOWORD(position)), static_cast<int16_t>(HIWORD(position))};
}

MouseEvent eventOf(Point where, WPARAM keys)
{
    // GetMessageTime never gives 0 for long; a 0 would only cost a double-click.
    return MouseEvent{where, modifiersOf(keys), false, static_cast<uint32_t>(GetMessageTime())};
}

// Copies an area of the surface to a device context, 1:1.
void blit(HDC dc, const Surface& surface, const Rect& area)
{
    const Rect a = area.intersect(surface.pixelBounds());
    if (a.empty())
        return;
    // 0x00RRGGBB pixels are blue, green, red, unused in memory: a 32-bit DIB.
    // Describe only the rows of the area, top-down, so no row order is in doubt.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = surface.getWidth();
    info.bmiHeader.biHeight = -a.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const uint32_t* rows = surface.getPixels().data() + static_cast<size_t>(a.top) * surface.getWidth();
    StretchDIBits(dc, a.left, a.top, a.width(), a.height(), a.left, 0, a.width(), a.height(), rows, &info,
                  DIB_RGB_COLORS, SRCCOPY);
}

class Win32Window : public Window {
public:
    ~Win32Window() override
    {
        if (window)
            DestroyWindow(window);
        if (registered && --gWindows == 0)
            UnregisterClassW(kClassName, pluginModule());
    }

    bool open(void* parent, int width, int height) override
    {
        HWND host = static_cast<HWND>(parent);
        if (!host || !IsWindow(host) || !registerClass())
            return false;
        window = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height, host,
                                 nullptr, pluginModule(), this);
        return window != nullptr;
    }

    void present(const Surface& surface, const Rect& area) override
    {
        shown = &surface;
        if (!window)
            return;
        if (HDC dc = GetDC(window)) {
            blit(dc, surface, area);
            ReleaseDC(window, dc);
        }
    }

    void processEvents(WindowEvents& events) override
    {
        // From now on input goes to the frame as it arrives; what came before
        // the frame's first idle is handed over here.
        listener = &events;
        std::vector<Pending> early;
        early.swap(pending);
        for (const Pending& p : early)
            deliver(p.kind, p.event, p.notches);
    }

private:
    enum class Kind { down, moved, up, wheel };
    struct Pending {
        Kind kind;
        MouseEvent event;
        int notches;
    };
    static constexpr size_t kMaxPending = 64;

    bool registerClass()
    {
        if (gWindows == 0) {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = procedure;
            windowClass.hInstance = pluginModule();
            windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
            windowClass.lpszClassName = kClassName;
            if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                return false;
        }
        ++gWindows;
        registered = true;
        return true;
    }

    void deliver(Kind kind, const MouseEvent& e, int notches = 0)
    {
        if (!listener) {
            if (pending.size() < kMaxPending)
                pending.push_back({kind, e, notches});
            return;
        }
        switch (kind) {
        case Kind::down:
            listener->onMouseDown(e);
            break;
        case Kind::moved:
            listener->onMouseMoved(e);
            break;
        case Kind::up:
            listener->onMouseUp(e);
            break;
        case Kind::wheel:
            listener->onWheel(e, notches);
            break;
        }
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_LBUTTONDOWN:
            SetCapture(window);
            // The wheel goes to the window with the focus: a click gives it ours.
            SetFocus(window);
            dragging = true;
            deliver(Kind::down, eventOf(pointOf(lParam), wParam));
            return 0;
        case WM_MOUSEWHEEL: {
            // Screen coordinates: the control under the pointer turns, not
            // the one that was clicked last.
            POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
            ScreenToClient(window, &p);
            wheelTurn += GET_WHEEL_DELTA_WPARAM(wParam);
            const int notches = wheelTurn / WHEEL_DELTA;
            wheelTurn -= notches * WHEEL_DELTA;
            if (notches != 0)
                deliver(Kind::wheel, eventOf(Point{p.x, p.y}, GET_KEYSTATE_WPARAM(wParam)), notches);
            return 0;
        }
        case WM_MOUSEMOVE:
            last = eventOf(pointOf(lParam), wParam);
            if (dragging)
                deliver(Kind::moved, last);
            return 0;
        case WM_LBUTTONUP:
            last = eventOf(pointOf(lParam), wParam);
            if (dragging) {
                dragging = false;
                ReleaseCapture();  // sends WM_CAPTURECHANGED, which no longer ends anything
                deliver(Kind::up, last);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken away mid-drag (another window, a dialog): end the drag where it was.
            if (dragging) {
                dragging = false;
                deliver(Kind::up, last);
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the surface covers everything
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (HDC dc = BeginPaint(window, &paint)) {
                const RECT& r = paint.rcPaint;
                if (shown)
                    blit(dc, *shown, Rect(r.left, r.top, r.right, r.bottom));
                else
                    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                EndPaint(window, &paint);
            }
            return 0;
        }
        case WM_NCDESTROY:
            // The host may destroy its window, and ours with it, first.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window = nullptr;
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->window = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        return self->handle(message, wParam, lParam);
    }

    HWND window = nullptr;
    bool registered = false;
    const Surface* shown = nullptr;
    WindowEvents* listener = nullptr;
    std::vector<Pending> pending;
    bool dragging = false;
    MouseEvent last;
    int wheelTurn = 0;  // what a high-resolution wheel turned short of a notch
};

}  // namespace

std::unique_ptr<Window> makeWin32Window() { return std::make_unique<Win32Window>(); }

}  // namespace kit
