/*
 * Presents a VST 3 plug-in through the VST 2 style interface of WrappedEffect. openVst3Effect
 * takes the factory's first audio effect class. It creates and initializes the component, queries
 * the processor, the controller and the optional unit information, sets stereo buses, collects the
 * parameter ids, registers the handler and publishes the effect. Vst3Effect then translates each
 * VST 2 call. A parameter set goes to the controller at once and into pending, which the next
 * process call, or flushChanges when no audio runs, hands to the processor. The objects the
 * plug-in calls back are static function tables, each paired with its data or owner, and their
 * reference counts are fixed at 1.
 */
#include "vst3_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "vst3_interfaces.h"
#include "wrapped_effect.h"

namespace kestrune {

namespace {

using namespace kestrune::vst3;

#if defined(_WIN32)
// These build the library path inside a bundle as Contents/<arch>/<name><suffix>.
constexpr const char* kArch = "x86_64-win";
constexpr const char* kLibrarySuffix = ".vst3";
#else
constexpr const char* kArch = "x86_64-linux";
constexpr const char* kLibrarySuffix = ".so";
#endif
// Compared against each class's category to pick the class to instantiate.
constexpr const char* kAudioEffectCategory = "Audio Module Class";
#if defined(_WIN32)
constexpr const char* kPlatformType = "HWND";
#else
// Offered to the view both when asking whether the platform is supported and when attaching the
// editor.
constexpr const char* kPlatformType = "X11EmbedWindowID";
#endif
// effVendorSpecific's index and value for a display scale ('PreS', 'AeCs').
constexpr int32_t kScaleIndex = 0x50726553;
constexpr intptr_t kScaleValue = 0x41654373;

// The parameter changes of one process call: one queue per parameter, in the
// order their first change came.
struct Queue {
    // The queue is handed to the plug-in as an interface pointer. Because table is its first
    // member, a Queue* passes for that pointer, and the table's functions cast it back. The points
    // stay sorted by sample offset.
    const v3_param_value_queue_cpp* table;
    v3_param_id id;
    std::vector<std::pair<int32_t, double>> points;
};

struct Changes {
    // The first member, so that &pending serves as the parameter changes interface passed in
    // process data.
    const v3_param_changes_cpp* table;
    std::vector<Queue> queues;

    void add(v3_param_id id, int32_t offset, double value);
};

template <class T>
T* self(void* p)
{
    // Recovers the host object from the interface pointer the plug-in passes back. This works
    // because each object starts with its table pointer.
    return static_cast<T*>(p);
}

// Every host object here lives exactly as long as its owner, so query on the shared entries finds
// nothing, and ref and unref just report 1 without freeing anything.
v3_result V3_API noQuery(void*, const v3_tuid, void**) { return V3_NO_INTERFACE; }
uint32_t V3_API oneRef(void*) { return 1; }

// The queue is read-only to the plug-in. get_point checks the index and both out pointers, and
// add_point is refused with V3_FALSE.
const v3_param_value_queue_cpp kQueueTable = [] {
    v3_param_value_queue_cpp t{};
    t.query_interface = noQuery;
    t.ref = oneRef;
    t.unref = oneRef;
    t.queue.get_param_id = [](void* s) { return self<Queue>(s)->id; };
    t.queue.get_point_count = [](void* s) { return static_cast<int32_t>(self<Queue>(s)->points.size()); };
    t.queue.get_point = [](void* s, int32_t index, int32_t* offset, double* value) -> v3_result {
        Queue& q = *self<Queue>(s);
        if (index < 0 || static_cast<size_t>(index) >= q.points.size() || !offset || !value)
            return V3_INVALID_ARG;
        *offset = q.points[static_cast<size_t>(index)].first;
        *value = q.points[static_cast<size_t>(index)].second;
        return V3_OK;
    };
    t.queue.add_point = [](void*, int32_t, double, int32_t*) -> v3_result { return V3_FALSE; };
    return t;
}();

// get_param_data returns the Queue's own address as the queue interface. Adding parameter data
// from the plug-in side is refused by returning null.
const v3_param_changes_cpp kChangesTable = [] {
    v3_param_changes_cpp t{};
    t.query_interface = noQuery;
    t.ref = oneRef;
    t.unref = oneRef;
    t.changes.get_param_count = [](void* s) { return static_cast<int32_t>(self<Changes>(s)->queues.size()); };
    t.changes.get_param_data = [](void* s, int32_t index) -> v3_param_value_queue** {
        Changes& c = *self<Changes>(s);
        if (index < 0 || static_cast<size_t>(index) >= c.queues.size())
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&c.queues[static_cast<size_t>(index)]);
    };
    t.changes.add_param_data = [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; };
    return t;
}();

// Inserts before the first point with a larger offset, so equal offsets keep their arrival order.
// With points at 0 and 5, a new 5 goes after the existing 5. A new id gets a queue at the end, so
// the queues stay in the order of their first change.
void Changes::add(v3_param_id id, int32_t offset, double value)
{
    for (Queue& q : queues) {
        if (q.id == id) {
            auto at = std::find_if(q.points.begin(), q.points.end(),
                                   [&](const std::pair<int32_t, double>& p) { return p.first > offset; });
            q.points.insert(at, {offset, value});
            return;
        }
    }
    queues.push_back(Queue{&kQueueTable, id, {{offset, value}}});
}

class Vst3Effect;

// The host's objects the plug-in talks back to: the component handler (edits
// from the editor) and the editor's frame, which on Linux also is the run
// loop whose timers effEditIdle drives. Each is a table pointer followed by
// its owner.
struct HandlerFace {
    const HandlerTable* table;
    Vst3Effect* owner;
};
struct FrameFace {
    const FrameTable* table;
    Vst3Effect* owner;
};
struct LoopFace {
    const RunLoopTable* table;
    Vst3Effect* owner;
};

// Compares the whole id byte by byte.
bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// The host's side of the plug-in object: the interfaces it asks for.
class Vst3Effect : public WrappedEffect {
public:
    // Each of these interface pointers comes from a query on the component and is released in the
    // destructor.
    void* component = nullptr;   // v3_component**
    void* processor = nullptr;   // v3_audio_processor**
    void* controller = nullptr;  // v3_edit_controller**
    void* units = nullptr;       // v3_unit_information**
    // The number of programs in the first program list. It stays 0 without unit information.
    int32_t numPrograms = 0;
    // Parameter ids in the controller's order, with program-change and bypass parameters left out.
    // A VST 2 parameter index is a position in this vector.
    std::vector<v3_param_id> ids;
    // Changes waiting for the next process call. Every process call and every flush clears it.
    Changes pending{&kChangesTable, {}};
    v3_process_context context{};
    // The editor: its view while open, its size, and the timers it registered.
    void* view = nullptr;  // v3_plugin_view**
    ERect rect{};
    // Timers the editor registered through the run loop. They are cleared when the editor closes.
    std::vector<v3_timer_handler**> timers;
    // The address of each face is what the plug-in gets as the interface, and its owner leads back
    // to this effect.
    HandlerFace handlerFace;
    FrameFace frameFace;
    LoopFace loopFace;
    Vst3Effect();

    // Closes the editor, detaches the handler and stops processing before releasing the
    // interfaces. The component is terminated before its own release.
    ~Vst3Effect() override
    {
        closeEditor();
        if (controller)
            edit().set_component_handler(controller, nullptr);
        if (active)
            deactivate();
        release(units);
        release(processor);
        if (controller)
            release(controller);
        if (component) {
            tableOf<ComponentTable>(component).base.terminate(component);
            release(component);
        }
    }
    // Unrefs and then nulls the pointer in every case, so a second release of the same field does
    // nothing.
    static void release(void*& object)
    {
        if (object)
            tableOf<v3_funknown>(object).unref(object);
        object = nullptr;
    }
    const v3_edit_controller& edit() { return tableOf<ControllerTable>(controller).controller; }
    const v3_audio_processor& audio() { return tableOf<ProcessorTable>(processor).processor; }

    // setup_processing comes before set_active and set_processing. deactivate undoes the last two
    // in reverse order.
    void activate() override
    {
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, blockSize, static_cast<double>(sampleRate)};
        audio().setup_processing(processor, &setup);
        tableOf<ComponentTable>(component).component.set_active(component, 1);
        audio().set_processing(processor, 1);
        active = true;
    }
    void deactivate() override
    {
        audio().set_processing(processor, 0);
        tableOf<ComponentTable>(component).component.set_active(component, 0);
        active = false;
    }
    // The value goes to the controller at once, so get and the editor see it. It is also queued at
    // its offset for the processor's next call.
    void set(v3_param_id id, double value, int32_t offset)
    {
        edit().set_parameter_normalised(controller, id, value);
        pending.add(id, offset, value);
    }
    // An index outside ids is ignored.
    void setAt(int32_t index, double value, int32_t offset) override
    {
        if (index >= 0 && static_cast<size_t>(index) < ids.size())
            set(ids[static_cast<size_t>(index)], value, offset);
    }
    float get(int32_t index) override
    {
        return static_cast<float>(edit().get_parameter_normalised(controller, ids[static_cast<size_t>(index)]));
    }
    std::string parameterLabel(int32_t index) override { return parameterText(index, true); }
    std::string parameterDisplay(int32_t index) override { return parameterText(index, false); }
    // Scans the controller's full list for the id, because ids skips some entries and its
    // positions can differ from the controller's. With label set it returns the units. Otherwise
    // it returns the controller's text for the current normalised value. An unknown id or a
    // failing call gives an empty string.
    std::string parameterText(int32_t index, bool label)
    {
        v3_param_info info{};
        const int32_t count = edit().get_parameter_count(controller);
        for (int32_t i = 0; i < count; ++i) {
            if (edit().get_parameter_info(controller, i, &info) == V3_OK && info.param_id == ids[index]) {
                if (label)
                    return utf8Of(info.units, 128);
                v3_str_128 shown{};
                if (edit().get_parameter_string_for_value(
                        controller, info.param_id, edit().get_parameter_normalised(controller, info.param_id),
                        shown) != V3_OK)
                    return {};
                return utf8Of(shown, 128);
            }
        }
        return {};
    }
    std::string parameterName(int32_t index) override
    {
        v3_param_info info{};
        const int32_t count = edit().get_parameter_count(controller);
        for (int32_t i = 0; i < count; ++i) {
            if (edit().get_parameter_info(controller, i, &info) == V3_OK && info.param_id == ids[index])
                return utf8Of(info.title, 128);
        }
        return {};
    }
    // Maps the program parameter's normalised value to the nearest of numPrograms steps. With 5
    // programs, 0.6 gives floor(0.6×4+0.5) = 2.
    int32_t currentProgram()
    {
        if (numPrograms <= 1)
            return 0;
        const double v = edit().get_parameter_normalised(controller, kProgramId);
        return static_cast<int32_t>(std::floor(v * (numPrograms - 1) + 0.5));
    }
    // Names come from the list kProgramListId. An index out of range or a missing unit interface
    // gives an empty string.
    std::string programName(int32_t index)
    {
        if (!units || index < 0 || index >= numPrograms)
            return {};
        v3_str_128 text{};
        if (tableOf<UnitInfoTable>(units).units.get_program_name(units, kProgramListId, index, text) != V3_OK)
            return {};
        return utf8Of(text, 128);
    }
    // Copies the host's VST 2 time info. Each VST 2 flag that marks a field valid sets the
    // matching state bit and copies that field. Without time info, valid is false and context is
    // left as it was. A sample rate that is not positive falls back to the effect's.
    void fillContext(bool& valid)
    {
        const VstTimeInfo* time = hostTime();
        valid = time != nullptr;
        if (!time)
            return;
        context = v3_process_context{};
        context.sample_rate = time->sampleRate > 0.0 ? time->sampleRate : sampleRate;
        context.project_time_in_samples = static_cast<int64_t>(time->samplePos);
        context.continuous_time_in_samples = context.project_time_in_samples;
        uint32_t state = 0;
        if (time->flags & kVstTransportPlaying)
            state |= V3_PROCESS_CTX_PLAYING;
        if (time->flags & kVstPpqPosValid) {
            state |= V3_PROCESS_CTX_PROJECT_TIME_VALID;
            context.project_time_quarters = time->ppqPos;
        }
        if (time->flags & kVstTempoValid) {
            state |= V3_PROCESS_CTX_TEMPO_VALID;
            context.bpm = time->tempo;
        }
        if (time->flags & kVstBarsValid) {
            state |= V3_PROCESS_CTX_BAR_POSITION_VALID;
            context.bar_position_quarters = time->barStartPos;
        }
        if (time->flags & kVstTimeSigValid) {
            state |= V3_PROCESS_CTX_TIME_SIG_VALID;
            context.time_sig_numerator = time->timeSigNumerator;
            context.time_sig_denom = time->timeSigDenominator;
        }
        context.state = state;
    }
    // Passes one stereo bus each way, pending as the input parameters, and the context only when
    // the host gave time. Pending is cleared after the call whether or not the processor read it.
    void process(float** inputs, float** outputs, int32_t frames) override
    {
        v3_audio_bus_buffers in{};
        in.num_channels = 2;
        in.channel_buffers_32 = inputs;
        v3_audio_bus_buffers out{};
        out.num_channels = 2;
        out.channel_buffers_32 = outputs;
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_input_buses = 1;
        data.num_output_buses = 1;
        data.inputs = &in;
        data.outputs = &out;
        Changes* changes = &pending;
        data.input_params = reinterpret_cast<v3_param_changes**>(changes);
        bool timeValid = false;
        fillContext(timeValid);
        data.ctx = timeValid ? &context : nullptr;
        audio().process(processor, &data);
        pending.queues.clear();
    }

    const v3_plugin_view& viewCalls() { return tableOf<ViewTable>(view).view; }
    // The view, made on first need (also to be asked its size before it opens).
    bool makeView()
    {
        if (!view)
            view = edit().create_view(controller, "editor");
        if (view)
            viewCalls().set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frameFace));
        return view != nullptr;
    }
    // The processor takes values only from a process call, and the editor
    // draws the effect's: before the editor opens and while it idles, the
    // changes waiting go over in a call with no frames, as VST 3 hosts flush
    // them when the transport stands still.
    void flushChanges()
    {
        if (pending.queues.empty())
            return;
        // Activates around the call only when the effect was inactive, and restores that state
        // afterwards.
        const bool wasActive = active;
        if (!wasActive)
            activate();
        // No frames and no buses: the call carries only parameter data.
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.input_params = reinterpret_cast<v3_param_changes**>(&pending);
        audio().process(processor, &data);
        pending.queues.clear();
        if (!wasActive)
            deactivate();
    }
    // Flushes first so the editor draws the current values. A view that rejects the platform or
    // the attach is closed and released. After attaching, the view is told the size it reported.
    bool openEditor(void* parent) override
    {
        flushChanges();
        if (!parent || !makeView())
            return false;
        const char* platform = kPlatformType;
        if (viewCalls().is_platform_type_supported(view, platform) != V3_OK ||
            viewCalls().attached(view, parent, platform) != V3_OK) {
            closeEditor();
            return false;
        }
        v3_view_rect size{};
        if (viewCalls().get_size(view, &size) == V3_OK)
            viewCalls().on_size(view, &size);
        return true;
    }
    void closeEditor() override
    {
        // The view is told it was removed while its frame is still set. The frame is then cleared
        // and the view released, and its timers are dropped along with it.
        if (!view)
            return;
        viewCalls().removed(view);
        viewCalls().set_frame(view, nullptr);
        release(view);
        timers.clear();
    }
    // The view's size becomes a rectangle at 0,0 in ERect's top, left, bottom, right order. Each
    // side must be 1 to 32767 to fit int16_t. The answer points at the member rect, so it stays
    // valid after the call.
    bool editorRect(ERect** answer) override
    {
        v3_view_rect size{};
        if (!answer || !makeView() || viewCalls().get_size(view, &size) != V3_OK)
            return false;
        const int32_t w = size.right - size.left;
        const int32_t h = size.bottom - size.top;
        if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
            return false;
        rect = ERect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        *answer = &rect;
        return true;
    }
    void idleEditor() override
    {
        // Changes are flushed here only while the effect is inactive. While it is active, the next
        // process call carries them.
        if (!active)
            flushChanges();
        // A timer may unregister itself while it runs: walk a copy.
        const std::vector<v3_timer_handler**> now = timers;
        for (v3_timer_handler** t : now) {
            // Skips any timer that an earlier timer in this round has unregistered.
            if (std::find(timers.begin(), timers.end(), t) != timers.end())
                tableOf<TimerTable>(t).timer.on_timer(t);
        }
    }
    // Asks the view through the kit's private interface; 0 when it has none.
    intptr_t askView(int32_t index, intptr_t value, void* ptr, float opt)
    {
        // The scale pair is handled first. It creates the view if needed, so a scale can be set
        // before the editor opens. Any other index needs an existing view and goes through the
        // vendor interface, whose answer is returned. Each queried interface is released after its
        // one call.
        if (index == kScaleIndex && value == kScaleValue) {
            if (!makeView())
                return 0;
            void* scale = nullptr;
            if (tableOf<v3_funknown>(view).query_interface(view, v3_plugin_view_content_scale_iid, &scale) != V3_OK ||
                !scale)
                return 0;
            const bool taken =
                tableOf<ContentScaleTable>(scale).scale.set_content_scale_factor(scale, opt) == V3_OK;
            release(scale);
            return taken ? 1 : 0;
        }
        if (!view)
            return 0;
        void* picture = nullptr;
        if (tableOf<v3_funknown>(view).query_interface(view, kit_vendor_iid, &picture) != V3_OK || !picture)
            return 0;
        const intptr_t answered = tableOf<VendorTable>(picture).vendor.call(picture, index, value, ptr, opt);
        release(picture);
        return answered;
    }

    intptr_t formatVersion() const override { return 3000; }
    // A component without the requirements interface does not get time. Otherwise, any non-zero
    // requirement mask counts as wanting it.
    bool wantsTime() override
    {
        void* requirements = nullptr;
        if (tableOf<v3_funknown>(component).query_interface(component, v3_process_context_requirements_iid,
                                                            &requirements) != V3_OK ||
            !requirements)
            return false;
        const uint32_t wanted =
            tableOf<ContextRequirementsTable>(requirements).requirements.get_process_context_requirements(requirements);
        release(requirements);
        return wanted != 0;
    }
    // Program selection maps the program number to the normalised value value/(numPrograms-1), so
    // program 3 of 5 sets 0.75. With one program or none, selection does nothing and the current
    // program reads as 0.
    intptr_t dispatchMore(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effVendorSpecific:
            return askView(index, value, ptr, opt);
        case effSetProgram:
            if (numPrograms > 1 && value >= 0 && value < numPrograms)
                set(kProgramId, static_cast<double>(value) / (numPrograms - 1), 0);
            return 0;
        case effGetProgram:
            return currentProgram();
        case effGetProgramName:
            answer(ptr, programName(currentProgram()), kVstMaxProgNameLen);
            return 0;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= numPrograms)
                return 0;
            answer(ptr, programName(index), kVstMaxProgNameLen);
            return 1;
        default:
            return 0;
        }
    }
};

template <class Face>
Vst3Effect& ownerOf(void* self)
{
    return *static_cast<Face*>(self)->owner;
}

// Gives -1 for an id not in ids, such as a program-change or bypass parameter.
int32_t indexOf(Vst3Effect& x, v3_param_id id)
{
    const auto at = std::find(x.ids.begin(), x.ids.end(), id);
    return at == x.ids.end() ? -1 : static_cast<int32_t>(at - x.ids.begin());
}

// The editor's edits reach the host as a VST 2 editor's do; the value also
// goes to the processor with the next block, as a VST 3 host passes it on.
const HandlerTable kHandlerTable = {
    {[](void* self, const v3_tuid iid, void** obj) -> v3_result {
         if (!obj)
             return V3_INVALID_ARG;
         if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_component_handler_iid)) {
             *obj = self;
             return V3_OK;
         }
         *obj = nullptr;
         return V3_NO_INTERFACE;
     },
     oneRef, oneRef},
    {[](void* self, v3_param_id id) -> v3_result {
         Vst3Effect& x = ownerOf<HandlerFace>(self);
         const int32_t index = indexOf(x, id);
         if (index >= 0 && x.host)
             x.host(&x.record, audioMasterBeginEdit, index, 0, nullptr, 0.0f);
         return index >= 0 ? V3_OK : V3_INVALID_ARG;
     },
     [](void* self, v3_param_id id, double value) -> v3_result {
         // Rejects unknown ids and values that are not finite. The change is queued at offset 0 so
         // the processor gets it with the next block, and it is reported to the host as an
         // automation.
         Vst3Effect& x = ownerOf<HandlerFace>(self);
         const int32_t index = indexOf(x, id);
         if (index < 0 || !std::isfinite(value))
             return V3_INVALID_ARG;
         x.pending.add(id, 0, value);
         if (x.host)
             x.host(&x.record, audioMasterAutomate, index, 0, nullptr, static_cast<float>(value));
         return V3_OK;
     },
     [](void* self, v3_param_id id) -> v3_result {
         Vst3Effect& x = ownerOf<HandlerFace>(self);
         const int32_t index = indexOf(x, id);
         if (index >= 0 && x.host)
             x.host(&x.record, audioMasterEndEdit, index, 0, nullptr, 0.0f);
         return index >= 0 ? V3_OK : V3_INVALID_ARG;
     },
     [](void*, int32_t) -> v3_result { return V3_OK; }}};

// Outside Windows, the frame also answers for the run loop, so a plug-in that asks its frame for
// the run loop gets loopFace.
v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** obj)
{
    if (!obj)
        return V3_INVALID_ARG;
    Vst3Effect& x = ownerOf<FrameFace>(self);
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_frame_iid)) {
        *obj = &x.frameFace;
        return V3_OK;
    }
#if !defined(_WIN32)
    if (sameId(iid, v3_run_loop_iid)) {
        *obj = &x.loopFace;
        return V3_OK;
    }
#endif
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

const FrameTable kFrameTable = {
    {frameQuery, oneRef, oneRef},
    {[](void* self, v3_plugin_view** asking, v3_view_rect* size) -> v3_result {
         // Acts only for the view currently held. The host is asked to size the window, and only
         // if the host agrees is the view told its new size.
         Vst3Effect& x = ownerOf<FrameFace>(self);
         if (!asking || !size || static_cast<void*>(asking) != x.view)
             return V3_INVALID_ARG;
         const int32_t w = size->right - size->left;
         const int32_t h = size->bottom - size->top;
         if (w <= 0 || h <= 0 || !x.host || !x.host(&x.record, audioMasterSizeWindow, w, h, nullptr, 0.0f))
             return V3_FALSE;
         x.viewCalls().on_size(x.view, size);
         return V3_OK;
     }}};

// The run loop: timers only (the kit's editors watch no file descriptors).
const RunLoopTable kLoopTable = {
    {[](void* self, const v3_tuid iid, void** obj) -> v3_result {
         if (!obj)
             return V3_INVALID_ARG;
         if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_run_loop_iid)) {
             *obj = self;
             return V3_OK;
         }
         // Anything else is answered the way the frame answers it.
         return frameQuery(&ownerOf<LoopFace>(self).frameFace, iid, obj);
     },
     oneRef, oneRef},
    {[](void*, v3_event_handler**, int) -> v3_result { return V3_FALSE; },
     [](void*, v3_event_handler**) -> v3_result { return V3_FALSE; },
     [](void* self, v3_timer_handler** timer, uint64_t) -> v3_result {
         // A timer already registered is not added twice. The interval is ignored, so each timer
         // fires once per idleEditor call.
         Vst3Effect& x = ownerOf<LoopFace>(self);
         if (!timer || !*timer)
             return V3_INVALID_ARG;
         if (std::find(x.timers.begin(), x.timers.end(), timer) == x.timers.end())
             x.timers.push_back(timer);
         return V3_OK;
     },
     [](void* self, v3_timer_handler** timer) -> v3_result {
         // Unregistering a timer that was never registered fails with V3_INVALID_ARG.
         Vst3Effect& x = ownerOf<LoopFace>(self);
         const auto at = std::find(x.timers.begin(), x.timers.end(), timer);
         if (at == x.timers.end())
             return V3_INVALID_ARG;
         x.timers.erase(at);
         return V3_OK;
     }}};

// Points each face at its table and at this effect.
Vst3Effect::Vst3Effect() : handlerFace{&kHandlerTable, this}, frameFace{&kFrameTable, this}, loopFace{&kLoopTable, this}
{
}

}  // namespace

// Trailing slashes are stripped first. At least one character must come before ".vst3", so
// "a.vst3/" matches and ".vst3" does not.
bool isVst3Path(const std::string& path)
{
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    return p.size() > 5 && p.compare(p.size() - 5, 5, ".vst3") == 0;
}

// Builds the library path inside the bundle. For "/p/Foo.vst3/" on Linux it gives
// "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string vst3Library(const std::string& path)
{
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    const size_t slash = p.find_last_of("/\\");
    std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.size() - 5);
    return p + "/Contents/" + kArch + "/" + name + kLibrarySuffix;
}

// On every failure return, the unique_ptr destroys the partly built effect, and its destructor
// releases whatever had been obtained.
AEffect* openVst3Effect(void* factoryObject, audioMasterCallback host, std::string& error)
{
    auto** factory = static_cast<v3_funknown**>(factoryObject);
    if (!factory || !*factory) {
        error = "GetPluginFactory returned no factory";
        return nullptr;
    }
    const FactoryTable& f = tableOf<FactoryTable>(factory);
    void* factory2 = nullptr;
    // The second factory is optional. It supplies the vendor and version and is unreffed once the
    // scan is done.
    const bool hasFactory2 = f.unknown.query_interface(factory, v3_plugin_factory_2_iid, &factory2) == V3_OK;
    const int32_t classes = f.v1.num_classes(factory);
    auto effect = std::make_unique<Vst3Effect>();
    v3_tuid cid{};
    bool found = false;
    // The scan stops at the first audio effect class and looks at no more than 1000 classes.
    for (int32_t i = 0; i < classes && i < 1000 && !found; ++i) {
        v3_class_info info{};
        if (f.v1.get_class_info(factory, i, &info) != V3_OK ||
            std::strncmp(info.category, kAudioEffectCategory, sizeof info.category) != 0)
            continue;
        std::memcpy(cid, info.class_id, sizeof cid);
        effect->name.assign(info.name, strnlen(info.name, sizeof info.name));
        if (hasFactory2) {
            v3_class_info_2 info2{};
            if (tableOf<FactoryTable>(factory2).v2.get_class_info_2(factory2, i, &info2) == V3_OK) {
                effect->vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
                effect->version.assign(info2.version, strnlen(info2.version, sizeof info2.version));
            }
        }
        found = true;
    }
    if (hasFactory2 && factory2)
        tableOf<v3_funknown>(factory2).unref(factory2);
    if (!found) {
        error = "the factory offers no audio effect class";
        return nullptr;
    }
    if (f.v1.create_instance(factory, cid, v3_component_iid, &effect->component) != V3_OK || !effect->component) {
        effect->component = nullptr;
        error = "the factory made no component";
        return nullptr;
    }
    if (tableOf<ComponentTable>(effect->component).base.initialize(effect->component, nullptr) != V3_OK) {
        Vst3Effect::release(effect->component);
        error = "the component did not initialize";
        return nullptr;
    }
    auto query = [&](const v3_tuid iid, void*& out) {
        return tableOf<v3_funknown>(effect->component).query_interface(effect->component, iid, &out) == V3_OK &&
               out;
    };
    if (!query(v3_audio_processor_iid, effect->processor) || !query(v3_edit_controller_iid, effect->controller)) {
        error = "the component is no audio processor with an edit controller";
        return nullptr;
    }
    // Unit information is optional. Without it there are no programs.
    query(v3_unit_information_iid, effect->units);
    if (effect->units) {
        v3_program_list_info list{};
        if (tableOf<UnitInfoTable>(effect->units).units.get_program_list_info(effect->units, 0, &list) == V3_OK)
            effect->numPrograms = std::max(0, list.programCount);
    }
    // One bus each way, with left and right channels.
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    if (effect->audio().set_bus_arrangements(effect->processor, &stereo, 1, &stereo, 1) != V3_OK) {
        error = "the processor refused stereo in and out";
        return nullptr;
    }
    const v3_edit_controller& e = effect->edit();
    const int32_t count = e.get_parameter_count(effect->controller);
    // No more than 100000 parameters are examined. A parameter whose info cannot be read is
    // skipped.
    for (int32_t i = 0; i < count && i < 100000; ++i) {
        v3_param_info info{};
        if (e.get_parameter_info(effect->controller, i, &info) != V3_OK)
            continue;
        if (!(info.flags & (V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_BYPASS)))
            effect->ids.push_back(info.param_id);
    }
    // An editor is there when the controller makes a view of it.
    bool hasEditor = false;
    // The view is created only to test whether an editor exists, and is released at once.
    if (auto** view = e.create_view(effect->controller, "editor")) {
        hasEditor = true;
        tableOf<v3_funknown>(view).unref(view);
    }
    // The handler is registered after ids is complete, so every edit it receives can be mapped to
    // an index.
    e.set_component_handler(effect->controller, reinterpret_cast<v3_component_handler**>(&effect->handlerFace));
    const auto latency = static_cast<int32_t>(effect->audio().get_latency_samples(effect->processor));
    effect->host = host;
    // From here the effect is no longer owned by the unique_ptr. publish takes the parameter and
    // program counts, the editor flag and the latency.
    Vst3Effect* made = effect.release();
    return made->publish(static_cast<int32_t>(made->ids.size()), made->numPrograms, hasEditor, latency);
}

}  // namespace kestrune
