// The effect's editor as an IPlugView: opened as a child of the host's window
// (an X11 window ID on Linux, an HWND on Windows) with the same effEdit*
// calls a VST 2 host makes. On Linux the host's run loop calls the editor's
// idle through a timer, on Windows a thread timer of the message loop, so
// the editor needs no thread of its own; the host's
// content scale reaches the editor as a Windows VST 2 host announces it.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "gui/picture.h"
#include "vst3_view.h"
#if defined(_WIN32)
#include "win32/idle_timer.h"
#endif

namespace kestrune::vst3 {
namespace {

// Period of the editor's idle in milliseconds, used for both the Windows thread timer and the host
// run loop's timer; 30 ms gives about 33 idle calls a second.
constexpr uint64_t kIdleMilliseconds = 30;
// The index and value pair that setScale sends with effVendorSpecific, carrying the factor in the
// float argument.
constexpr int32_t kScaleIndex = 0x50726553;  // 'PreS'
constexpr intptr_t kScaleValue = 0x41654373;  // 'AeCs'

#if defined(_WIN32)
// The platform type that attached and the view table's platform check compare against; any other
// type is refused.
constexpr const char* kPlatform = V3_VIEW_PLATFORM_TYPE_HWND;
#else
constexpr const char* kPlatform = V3_VIEW_PLATFORM_TYPE_X11;
#endif

class View;

// Each interface pointer handed to the host points at one of these: the table pointer comes first,
// where the host looks for the functions, and owner lets viewOf get from any face back to its
// View.
template <class Table>
struct Face {
    const Table* table;
    View* owner;
};

const ViewTable& viewTable();
const ContentScaleTable& scaleTable();
const TimerTable& timerTable();
const VendorTable& vendorTable();

// All four faces share one reference count, which starts at 1 for the pointer that handle() gives
// out.
class View final : public ViewLink {
public:
    View(AEffect* e, ViewOwner* o) : effect(e), owner(o) {}
    // The editor is closed while effect is still usable, and only then is the owner told; after
    // ownerGone both are null, so nothing is called.
    ~View() override
    {
        close();
        if (owner)
            owner->viewClosed();
    }

    // The unknown and plugin-view IDs both give viewFace. Each success adds to the shared count,
    // so an unref through any face releases the same View.
    v3_result query(const v3_tuid iid, void** obj)
    {
        if (!obj)
            return V3_INVALID_ARG;
        void* face = nullptr;
        if (std::memcmp(iid, v3_funknown_iid, 16) == 0 || std::memcmp(iid, v3_plugin_view_iid, 16) == 0)
            face = &viewFace;
        else if (std::memcmp(iid, v3_plugin_view_content_scale_iid, 16) == 0)
            face = &scaleFace;
        else if (std::memcmp(iid, kit_vendor_iid, 16) == 0)
            face = &vendorFace;
        if (!face) {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        ++refs;
        *obj = face;
        return V3_OK;
    }
    uint32_t ref() { return ++refs; }
    uint32_t unref()
    {
        const uint32_t left = --refs;
        // The destructor closes the editor and calls viewClosed, so the View must not be touched
        // after this.
        if (left == 0)
            delete this;
        return left;
    }

    // A second attach while open is refused, and open is set only after effEditOpen returns
    // nonzero. On Linux the idle timer needs a frame already given through setFrame; the run loop
    // reference from query_interface is kept in loop and released in close. When registering
    // fails, that reference is dropped and the editor stays open without idle, still answering
    // V3_OK.
    v3_result attached(void* parent, const char* type)
    {
        if (!effect || !parent || !type || std::strcmp(type, kPlatform) != 0 || open)
            return V3_FALSE;
        if (effect->dispatcher(effect, effEditOpen, 0, 0, parent, 0.0f) == 0)
            return V3_FALSE;
        open = true;
#if defined(_WIN32)
        idleTimer.start(effect, kIdleMilliseconds);
#else
        if (frame && *frame && tableOf<FrameTable>(frame).unknown.query_interface(frame, v3_run_loop_iid, reinterpret_cast<void**>(&loop)) ==
                                   V3_OK &&
            loop) {
            if (tableOf<RunLoopTable>(loop).loop.register_timer(loop, reinterpret_cast<v3_timer_handler**>(&timerFace), kIdleMilliseconds) !=
                V3_OK) {
                tableOf<RunLoopTable>(loop).unknown.unref(loop);
                loop = nullptr;
            }
        }
#endif
        return V3_OK;
    }
    v3_result removed()
    {
        if (!open)
            return V3_FALSE;
        close();
        return V3_OK;
    }
    // Only the editor's width and height are reported, moved to the origin: an ERect with left 10
    // and right 510 gives right 500.
    v3_result size(v3_view_rect* rect)
    {
        if (!rect || !effect)
            return V3_INVALID_ARG;
        ERect* r = nullptr;
        if (effect->dispatcher(effect, effEditGetRect, 0, 0, &r, 0.0f) == 0 || !r)
            return V3_FALSE;
        rect->left = 0;
        rect->top = 0;
        rect->right = r->right - r->left;
        rect->bottom = r->bottom - r->top;
        return V3_OK;
    }
    v3_result setFrame(v3_plugin_frame** newFrame)
    {
        frame = newFrame;
        return V3_OK;
    }
    v3_result setScale(float factor)
    {
        // The negated comparison also rejects NaN, not just zero and negative factors.
        if (!effect || !(factor > 0.0f))
            return V3_FALSE;
        return effect->dispatcher(effect, effVendorSpecific, kScaleIndex, kScaleValue, nullptr, factor) ? V3_OK
                                                                                                       : V3_FALSE;
    }
    // Only the picture request, and only while the editor is open.
    intptr_t vendor(int32_t index, intptr_t value, void* ptr, float opt)
    {
        // Anything else answers 0 without reaching the effect.
        if (!effect || !open || index != kit::kPictureIndex || value != kit::kPictureValue || !ptr)
            return 0;
        return effect->dispatcher(effect, effVendorSpecific, index, value, ptr, opt);
    }
    void idle()
    {
        if (effect && open)
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    }

    // The host is asked to resize through the frame, with viewFace standing for this view; it
    // fails without a frame or for a non-positive size.
    bool resize(int32_t width, int32_t height) override
    {
        if (!frame || !*frame || width <= 0 || height <= 0)
            return false;
        v3_view_rect rect{0, 0, width, height};
        return tableOf<FrameTable>(frame).frame.resize_view(frame, reinterpret_cast<v3_plugin_view**>(&viewFace), &rect) == V3_OK;
    }
    // With effect null, every later host call (idle, size, setScale, vendor) returns early; the
    // View itself lives until the host's last unref.
    void ownerGone() override
    {
        close();
        effect = nullptr;
        owner = nullptr;
    }
    v3_plugin_view** handle() override { return reinterpret_cast<v3_plugin_view**>(&viewFace); }

    Face<ViewTable> viewFace{&viewTable(), this};
    Face<ContentScaleTable> scaleFace{&scaleTable(), this};
    Face<TimerTable> timerFace{&timerTable(), this};
    Face<VendorTable> vendorFace{&vendorTable(), this};

private:
    // Timers stop before effEditClose, so no idle reaches an editor that is closing; close may run
    // twice (removed, then the destructor), and the second run finds nothing to do.
    void close()
    {
#if defined(_WIN32)
        idleTimer.stop();
#endif
        if (loop) {
            tableOf<RunLoopTable>(loop).loop.unregister_timer(loop, reinterpret_cast<v3_timer_handler**>(&timerFace));
            tableOf<RunLoopTable>(loop).unknown.unref(loop);
            loop = nullptr;
        }
        if (open && effect)
            effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        open = false;
    }

    AEffect* effect;
    ViewOwner* owner;
    std::atomic<uint32_t> refs{1};
    bool open = false;
#if defined(_WIN32)
    IdleTimer idleTimer;
#endif
    v3_plugin_frame** frame = nullptr;
    v3_run_loop** loop = nullptr;
};

// Casts the face pointer the host passed back to its Face and returns the View it belongs to.
template <class Table>
View* viewOf(void* self)
{
    return static_cast<Face<Table>*>(self)->owner;
}

// Gives each table the same three unknown entries, all forwarding to the View's shared query and
// count.
template <class Table>
constexpr v3_funknown unknownOf()
{
    return {[](void* self, const v3_tuid iid, void** obj) { return viewOf<Table>(self)->query(iid, obj); },
            [](void* self) { return viewOf<Table>(self)->ref(); },
            [](void* self) { return viewOf<Table>(self)->unref(); }};
}

const ViewTable& viewTable()
{
    static const ViewTable table = {
        unknownOf<ViewTable>(),
        {
            [](void*, const char* type) -> v3_result {
                // Answers from the platform type alone, without the View.
                return type && std::strcmp(type, kPlatform) == 0 ? static_cast<v3_result>(V3_OK) : static_cast<v3_result>(V3_FALSE);
            },
            [](void* self, void* parent, const char* type) { return viewOf<ViewTable>(self)->attached(parent, type); },
            [](void* self) { return viewOf<ViewTable>(self)->removed(); },
            [](void*, float) -> v3_result { return V3_FALSE; },
            [](void*, int16_t, int16_t, int16_t) -> v3_result { return V3_FALSE; },
            [](void*, int16_t, int16_t, int16_t) -> v3_result { return V3_FALSE; },
            [](void* self, v3_view_rect* rect) { return viewOf<ViewTable>(self)->size(rect); },
            [](void*, v3_view_rect* rect) -> v3_result { return rect ? V3_OK : V3_INVALID_ARG; },
            [](void*, v3_bool) -> v3_result { return V3_OK; },
            [](void* self, v3_plugin_frame** frame) { return viewOf<ViewTable>(self)->setFrame(frame); },
            [](void*) -> v3_result { return V3_FALSE; },
            [](void* self, v3_view_rect* rect) -> v3_result {
                // The editor has one size: any other is answered with it.
                return rect ? viewOf<ViewTable>(self)->size(rect) : static_cast<v3_result>(V3_INVALID_ARG);
            },
        }};
    return table;
}

const ContentScaleTable& scaleTable()
{
    static const ContentScaleTable table = {
        unknownOf<ContentScaleTable>(),
        {[](void* self, float factor) { return viewOf<ContentScaleTable>(self)->setScale(factor); }}};
    return table;
}

const VendorTable& vendorTable()
{
    static const VendorTable table = {
        unknownOf<VendorTable>(),
        {[](void* self, int32_t index, intptr_t value, void* ptr, float opt) {
            return viewOf<VendorTable>(self)->vendor(index, value, ptr, opt);
        }}};
    return table;
}

// ref and unref always return 1, so the run loop's hold on the timer never changes the View's
// lifetime; close unregisters it before the View can be deleted.
const TimerTable& timerTable()
{
    // The run loop holds the timer only while the view lives; its counting
    // leaves the view alone.
    static const TimerTable table = {
        {[](void* self, const v3_tuid iid, void** obj) -> v3_result {
             if (!obj)
                 return V3_INVALID_ARG;
             if (std::memcmp(iid, v3_funknown_iid, 16) == 0 || std::memcmp(iid, v3_timer_handler_iid, 16) == 0) {
                 *obj = self;
                 return V3_OK;
             }
             *obj = nullptr;
             return V3_NO_INTERFACE;
         },
         [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }},
        {[](void* self) { viewOf<TimerTable>(self)->idle(); }}};
    return table;
}

}  // namespace

// A view is made only for an effect that reports an editor rectangle; a failed allocation also
// gives null.
ViewLink* makeView(AEffect* effect, ViewOwner* owner)
{
    ERect* rect = nullptr;
    if (!effect || effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f) == 0 || !rect)
        return nullptr;
    return new (std::nothrow) View(effect, owner);
}

}  // namespace kestrune::vst3
