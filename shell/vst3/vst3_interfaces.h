// The VST 3 interfaces as the adapter and the tests see them: the C
// declarations Debian's dpf-source installs (included by path; the build
// points at their folder), plus the tables of functions our objects hand out,
// each starting with FUnknown as every interface does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/unit.h"
#include "travesty/view.h"

namespace kestrune::vst3 {

struct ComponentTable {
    v3_funknown unknown;
    v3_plugin_base base;
    v3_component component;
};

struct ProcessorTable {
    v3_funknown unknown;
    v3_audio_processor processor;
};

struct ControllerTable {
    v3_funknown unknown;
    v3_plugin_base base;
    v3_edit_controller controller;
};

struct UnitInfoTable {
    v3_funknown unknown;
    v3_unit_information units;
};

struct ContextRequirementsTable {
    v3_funknown unknown;
    v3_process_context_requirements requirements;
};

struct FactoryTable {
    v3_funknown unknown;
    v3_plugin_factory v1;
    v3_plugin_factory_2 v2;
    v3_plugin_factory_3 v3;
};

struct ViewTable {
    v3_funknown unknown;
    v3_plugin_view view;
};

struct ContentScaleTable {
    v3_funknown unknown;
    v3_plugin_view_content_scale scale;
};

struct TimerTable {
    v3_funknown unknown;
    v3_timer_handler timer;
};

// The kit's private requests to an open editor (effVendorSpecific as a VST 2
// host makes it: kestrune-host's picture request, shell/gui/picture.h),
// answered by the view for a host that asks for this interface. Other hosts
// never do.
struct KitVendorCalls {
    intptr_t(V3_API* call)(void* self, int32_t index, intptr_t value, void* ptr, float opt);
};

struct VendorTable {
    v3_funknown unknown;
    KitVendorCalls vendor;
};

static constexpr const v3_tuid kit_vendor_iid = V3_ID(0x4B657374, 0x72756E65, 0x50696374, 0x75726521);

// Interfaces the host hands over.
struct StreamTable {
    v3_funknown unknown;
    v3_bstream stream;
};

struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
};

struct ChangesTable {
    v3_funknown unknown;
    v3_param_changes changes;
};

struct QueueTable {
    v3_funknown unknown;
    v3_param_value_queue queue;
};

struct FrameTable {
    v3_funknown unknown;
    v3_plugin_frame frame;
};

struct RunLoopTable {
    v3_funknown unknown;
    v3_run_loop loop;
};

// Calls through an interface pointer as a host holds it (a pointer to the
// object, whose first word points to the table).
template <class Table>
const Table& tableOf(void* object)
{
    return **static_cast<Table**>(object);
}

// Parameter IDs of the adapter's own parameters, above any plug-in's index.
constexpr v3_param_id kBypassId = 0x10000;
constexpr v3_param_id kProgramId = 0x10001;
constexpr int32_t kProgramListId = 1;
constexpr int32_t kRootUnitId = 0;

// The 16 bytes of a class ID from its four 32-bit words, in the byte order
// this platform's hosts read (as the interface IDs are written).
inline void classIdBytes(const uint32_t words[4], uint8_t bytes[16])
{
#if V3_COM_COMPAT
    const uint32_t a = words[0], b = words[1];
    const uint8_t head[8] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b >> 16),
                             static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)};
    for (int i = 0; i < 8; ++i)
        bytes[i] = head[i];
    for (int w = 2; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
#else
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
#endif
}

// A plug-in's class ID, worked out once from its name (FNV-1a over the name
// with four different seeds): fixed for as long as the name is, and pinned
// by a test so it never changes.
inline void classIdWords(const char* name, uint32_t words[4])
{
    for (uint32_t w = 0; w < 4; ++w) {
        uint32_t hash = 2166136261u ^ (0x9E3779B9u * (w + 1));
        for (const char* c = "kestrune vst3 "; *c; ++c)
            hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
        for (const char* c = name; c && *c; ++c)
            hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
        words[w] = hash;
    }
}

// A UTF-16 string of the interface (at most `most` units, or up to its
// terminator) as UTF-8; units beyond the basic plane are taken one by one.
inline std::string utf8Of(const int16_t* text, size_t most)
{
    std::string out;
    for (size_t i = 0; text && i < most && text[i]; ++i) {
        const uint32_t c = static_cast<uint16_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kestrune::vst3
