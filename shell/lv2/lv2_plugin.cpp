// The plug-in as an LV2 plug-in: the effect class driven through its AEffect
// record by the same calls a VST 2 host makes, ports laid out as lv2_ports.h
// says. Compiled into each bundle's library with KESTRUNE_LV2_NAME (the
// plug-in's name) and, for plug-ins with an editor, KESTRUNE_LV2_HAS_EDITOR.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "audioeffect.h"
#include "lv2_effect_access.h"
#include "lv2_ports.h"

#if defined(KESTRUNE_LV2_HAS_EDITOR)
#include "gui/aeffguieditor.h"
#endif

#ifndef KESTRUNE_LV2_NAME
#error "KESTRUNE_LV2_NAME names the plug-in"
#endif

namespace kestrune::lv2 {
namespace {

constexpr const char* kPluginUri = KESTRUNE_LV2_PLUGIN_URI;
constexpr int32_t kHostVersion = 2400;
constexpr int32_t kDefaultBlockFrames = 4096;

// The transport as the last time:Position told it, moved on by every block.
struct Transport {
    bool known = false;     // a position has arrived
    double speed = 0.0;     // 0 stopped, 1 playing
    // The position (in beats from the start) where the host last put it and
    // the frames run since, so each block's position is worked out afresh
    // rather than summed up block by block.
    double anchorBeat = 0.0;
    double framesSinceAnchor = 0.0;
    double beatUnit = 4.0;  // the note value of a beat
    double beatsPerBar = 4.0;
    double beatsPerMinute = 120.0;
    bool tempoKnown = false;
    double frame = 0.0;

    double beat(double sampleRate) const
    {
        if (framesSinceAnchor == 0.0 || !(sampleRate > 0.0))
            return anchorBeat;
        return anchorBeat + framesSinceAnchor / sampleRate * beatsPerMinute / 60.0;
    }
    void anchor(double beatNow)
    {
        anchorBeat = beatNow;
        framesSinceAnchor = 0.0;
    }
};

struct Uris {
    LV2_URID atomBlank = 0, atomObject = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID timePosition = 0, timeBar = 0, timeBarBeat = 0, timeBeat = 0, timeBeatUnit = 0, timeBeatsPerBar = 0,
             timeBeatsPerMinute = 0, timeFrame = 0, timeSpeed = 0;
    LV2_URID maxBlock = 0, nominalBlock = 0;
};

class Instance {
public:
    Instance(double rate, const LV2_Feature* const* features);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool usable() const { return effect != nullptr; }
    void connect(uint32_t port, void* data);
    void activate() { resumePending = true; }
    void deactivate();
    void run(uint32_t frames);

private:
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void readFeatures(const LV2_Feature* const* features);
    void takeTime();
    void readPosition(const LV2_Atom_Object* object);
    static bool numberOf(const Uris& uris, const LV2_Atom* atom, double& number);
    void advanceTransport(uint32_t frames);

    AEffect* effect = nullptr;
    PortLayout layout;
    double sampleRate;
    int32_t blockFrames = kDefaultBlockFrames;
    float* audio[4] = {};
    // A parameter that only reports (declared read-only) is an output port.
    std::vector<float*> parameterPorts;
    std::vector<bool> reportsOnly;
    // What each parameter was last set to (as bits, so a NaN port compares too).
    std::vector<uint32_t> parameterSent;
    std::vector<float*> outputValuePorts;
    float* latencyPort = nullptr;
    const LV2_Atom_Sequence* timePort = nullptr;
    LV2_URID_Map* map = nullptr;
    Uris uris;
    Transport transport;
    VstTimeInfo timeInfo{};
    bool resumePending = false;
    bool running = false;
};

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Instance::Instance(double rate, const LV2_Feature* const* features) : sampleRate(rate)
{
    readFeatures(features);
    AudioEffect* object = createEffectInstance(&Instance::hostCallback);
    if (!object)
        return;
    // The sound instance never shows the editor (the UI makes an effect of its
    // own), so it starts without the editor's pictures.
    effect = object->getAeffect();
    effect->user = this;
    layout = PortLayout::of(*object);
    call(effOpen);
    // The values as the Turtle gives them for defaults, read before the rate
    // is set (some read back in terms of it): a port left at its default is
    // then never handed to the effect, as a VST 2 host sets only what changed.
    parameterPorts.assign(layout.numParameters, nullptr);
    reportsOnly.assign(layout.numParameters, false);
    const kestrune::PluginDeclaration& declared = pluginDeclaration();
    for (int32_t i = 0; i < declared.numParameters; ++i) {
        const uint32_t index = static_cast<uint32_t>(declared.parameters[i].index);
        if (index < layout.numParameters)
            reportsOnly[index] = declared.parameters[i].readOnly;
    }
    parameterSent.resize(layout.numParameters);
    for (uint32_t i = 0; i < layout.numParameters; ++i)
        parameterSent[i] = bitsOf(effect->getParameter(effect, static_cast<int32_t>(i)));
    call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    call(effSetBlockSize, 0, blockFrames);
    outputValuePorts.assign(layout.numOutputValues, nullptr);
}

Instance::~Instance()
{
    if (!effect)
        return;
    if (running)
        call(effMainsChanged, 0, 0);
    call(effClose);  // deletes the effect
}

void Instance::readFeatures(const LV2_Feature* const* features)
{
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!features[i]->URI)
            continue;
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (map && !map->map)
        map = nullptr;
    if (!map)
        return;  // without a map neither time nor options can be read
    auto m = [this](const char* uri) { return map->map(map->handle, uri); };
    uris.atomBlank = m(LV2_ATOM__Blank);
    uris.atomObject = m(LV2_ATOM__Object);
    uris.atomFloat = m(LV2_ATOM__Float);
    uris.atomDouble = m(LV2_ATOM__Double);
    uris.atomInt = m(LV2_ATOM__Int);
    uris.atomLong = m(LV2_ATOM__Long);
    uris.timePosition = m(LV2_TIME__Position);
    uris.timeBar = m(LV2_TIME__bar);
    uris.timeBarBeat = m(LV2_TIME__barBeat);
    uris.timeBeat = m(LV2_TIME__beat);
    uris.timeBeatUnit = m(LV2_TIME__beatUnit);
    uris.timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
    uris.timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    uris.timeFrame = m(LV2_TIME__frame);
    uris.timeSpeed = m(LV2_TIME__speed);
    uris.maxBlock = m(LV2_BUF_SIZE__maxBlockLength);
    uris.nominalBlock = m(LV2_BUF_SIZE__nominalBlockLength);
    // The block size the host names, the nominal one before the largest.
    int32_t nominal = 0, largest = 0;
    for (int i = 0; options && options[i].key != 0 && i < 1000; ++i) {
        const LV2_Options_Option& option = options[i];
        if (option.type != uris.atomInt || option.size != sizeof(int32_t) || !option.value)
            continue;
        int32_t frames;
        std::memcpy(&frames, option.value, sizeof frames);
        if (option.key == uris.nominalBlock)
            nominal = frames;
        else if (option.key == uris.maxBlock)
            largest = frames;
    }
    if (nominal > 0)
        blockFrames = nominal;
    else if (largest > 0)
        blockFrames = largest;
}

void Instance::connect(uint32_t port, void* data)
{
    if (port < kFirstParameterPort)
        audio[port] = static_cast<float*>(data);
    else if (layout.isParameterPort(port))
        parameterPorts[layout.parameterOf(port)] = static_cast<float*>(data);
    else if (layout.isOutputValuePort(port))
        outputValuePorts[layout.outputValueOf(port)] = static_cast<float*>(data);
    else if (port == layout.latencyPort)
        latencyPort = static_cast<float*>(data);
    else if (port == layout.timePort)
        timePort = static_cast<const LV2_Atom_Sequence*>(data);
}

void Instance::deactivate()
{
    if (running)
        call(effMainsChanged, 0, 0);
    running = false;
    resumePending = false;
}

void Instance::run(uint32_t frames)
{
    // Parameter changes first, as a VST 2 host sets them before it processes
    // (and before it resumes, on the first block).
    for (uint32_t i = 0; i < layout.numParameters; ++i) {
        const float* port = parameterPorts[i];
        if (!port || reportsOnly[i])
            continue;
        const uint32_t bits = bitsOf(*port);
        if (bits != parameterSent[i]) {
            parameterSent[i] = bits;
            effect->setParameter(effect, static_cast<int32_t>(i), *port);
        }
    }
    if (resumePending) {
        call(effMainsChanged, 0, 1);
        resumePending = false;
        running = true;
    }
    if (latencyPort)
        *latencyPort = static_cast<float>(effect->initialDelay);
    takeTime();

    const int32_t processed = frames > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(frames);
    if (processed > 0 && audio[0] && audio[1] && audio[2] && audio[3]) {
        float* inputs[2] = {audio[kAudioInLeft], audio[kAudioInRight]};
        float* outputs[2] = {audio[kAudioOutLeft], audio[kAudioOutRight]};
        effect->processReplacing(effect, inputs, outputs, processed);
    }
    for (uint32_t i = 0; i < layout.numParameters; ++i) {
        if (reportsOnly[i] && parameterPorts[i])
            *parameterPorts[i] = effect->getParameter(effect, static_cast<int32_t>(i));
    }
    for (uint32_t j = 0; j < layout.numOutputValues; ++j) {
        if (float* port = outputValuePorts[j])
            *port = effect->getParameter(effect, static_cast<int32_t>(layout.numParameters + j));
    }
    advanceTransport(frames);
}

bool Instance::numberOf(const Uris& uris, const LV2_Atom* atom, double& number)
{
    if (!atom)
        return false;
    double value;
    if (atom->type == uris.atomFloat && atom->size >= sizeof(float))
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == uris.atomDouble && atom->size >= sizeof(double))
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == uris.atomInt && atom->size >= sizeof(int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == uris.atomLong && atom->size >= sizeof(int64_t))
        value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else
        return false;
    if (!std::isfinite(value))
        return false;
    number = value;
    return true;
}

// Every time:Position in this block's sequence, in order: the last one holds
// for the block, which a VST 2 host too describes by its start alone.
void Instance::takeTime()
{
    if (!timePort || !map || timePort->atom.type == 0)
        return;
    // Every event and every property is checked to lie inside what holds it
    // before it is read: a host's sizes are not taken on trust.
    const auto* body = reinterpret_cast<const uint8_t*>(&timePort->body);
    const uint32_t size = timePort->atom.size;
    uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
    while (size >= offset && size - offset >= sizeof(LV2_Atom_Event)) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
        const uint32_t room = size - offset - static_cast<uint32_t>(sizeof(LV2_Atom_Event));
        if (event->body.size > room)
            break;
        if ((event->body.type == uris.atomObject || event->body.type == uris.atomBlank) &&
            event->body.size >= sizeof(LV2_Atom_Object_Body)) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype == uris.timePosition)
                readPosition(object);
        }
        const uint64_t step = lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + event->body.size);
        if (step > size - offset)
            break;
        offset += static_cast<uint32_t>(step);
    }
}

void Instance::readPosition(const LV2_Atom_Object* object)
{
    const LV2_Atom *bar = nullptr, *barBeat = nullptr, *beat = nullptr, *beatUnit = nullptr,
                   *beatsPerBar = nullptr, *beatsPerMinute = nullptr, *frame = nullptr, *speed = nullptr;
    const auto* body = reinterpret_cast<const uint8_t*>(&object->body);
    const uint32_t size = object->atom.size;
    uint32_t offset = sizeof(LV2_Atom_Object_Body);
    while (size >= offset && size - offset >= sizeof(LV2_Atom_Property_Body)) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(body + offset);
        const uint32_t room = size - offset - static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body));
        if (property->value.size > room)
            break;
        const LV2_Atom* value = &property->value;
        const LV2_URID key = property->key;
        if (key == uris.timeBar)
            bar = value;
        else if (key == uris.timeBarBeat)
            barBeat = value;
        else if (key == uris.timeBeat)
            beat = value;
        else if (key == uris.timeBeatUnit)
            beatUnit = value;
        else if (key == uris.timeBeatsPerBar)
            beatsPerBar = value;
        else if (key == uris.timeBeatsPerMinute)
            beatsPerMinute = value;
        else if (key == uris.timeFrame)
            frame = value;
        else if (key == uris.timeSpeed)
            speed = value;
        const uint64_t step =
            lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body)) + property->value.size);
        if (step > size - offset)
            break;
        offset += static_cast<uint32_t>(step);
    }
    double number;
    // A host may tell the position every block, in numbers rounder than the
    // count kept here (a bar beat as a float): a position that only confirms
    // where the transport has got to, at the same tempo and speed, leaves the
    // count alone.
    double told;
    const bool sameFrame = numberOf(uris, frame, told) && told == transport.frame;
    const bool sameTempo = !numberOf(uris, beatsPerMinute, told) || told == transport.beatsPerMinute;
    const bool sameSpeed = !numberOf(uris, speed, told) || told == transport.speed;
    const bool sameMetre = (!numberOf(uris, beatUnit, told) || told == transport.beatUnit) &&
                           (!numberOf(uris, beatsPerBar, told) || told == transport.beatsPerBar);
    if (transport.known && transport.tempoKnown && sameFrame && sameTempo && sameSpeed && sameMetre)
        return;
    // What ran at the old tempo stays where it got to.
    transport.anchor(transport.beat(sampleRate));
    if (numberOf(uris, beatUnit, number) && number > 0.0)
        transport.beatUnit = number;
    if (numberOf(uris, beatsPerBar, number) && number > 0.0)
        transport.beatsPerBar = number;
    if (numberOf(uris, beatsPerMinute, number) && number >= 0.0) {
        transport.beatsPerMinute = number;
        transport.tempoKnown = true;
    }
    if (numberOf(uris, speed, number))
        transport.speed = number;
    if (numberOf(uris, frame, number))
        transport.frame = number;
    double barNumber = 0.0, beatInBar = 0.0;
    if (numberOf(uris, beat, number)) {
        transport.anchor(number);
        transport.known = true;
    } else if (numberOf(uris, bar, barNumber) && numberOf(uris, barBeat, beatInBar)) {
        transport.anchor(barNumber * transport.beatsPerBar + beatInBar);
        transport.known = true;
    } else if (numberOf(uris, barBeat, beatInBar)) {
        transport.anchor(beatInBar);
        transport.known = true;
    }
}

// The answer to audioMasterGetTime for the block about to run, as a VST 2
// host fills it: position and tempo valid, playing or not as the transport.
intptr_t timeAnswer(VstTimeInfo& info, const Transport& transport, double sampleRate)
{
    if (!transport.known)
        return 0;
    const double quartersPerBeat = 4.0 / transport.beatUnit;
    info = VstTimeInfo{};
    info.samplePos = transport.frame;
    info.sampleRate = sampleRate;
    info.ppqPos = transport.beat(sampleRate) * quartersPerBeat;
    info.tempo = transport.beatsPerMinute;
    const double barLength = transport.beatsPerBar * quartersPerBeat;
    info.barStartPos = barLength > 0.0 ? std::floor(info.ppqPos / barLength) * barLength : 0.0;
    info.timeSigNumerator = static_cast<int32_t>(transport.beatsPerBar);
    info.timeSigDenominator = static_cast<int32_t>(transport.beatUnit);
    info.flags = kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    if (transport.tempoKnown)
        info.flags |= kVstTempoValid;
    if (transport.speed != 0.0)
        info.flags |= kVstTransportPlaying;
    return reinterpret_cast<intptr_t>(&info);
}

// Moves the transport on by the block just run.
void Instance::advanceTransport(uint32_t frames)
{
    if (!transport.known || transport.speed == 0.0 || !(sampleRate > 0.0))
        return;
    transport.frame += frames * transport.speed;
    transport.framesSinceAnchor += frames * transport.speed;
}

intptr_t Instance::hostCallback(AEffect* effect, int32_t opcode, int32_t /*index*/, intptr_t /*value*/,
                                void* /*ptr*/, float /*opt*/)
{
    if (opcode == audioMasterVersion)
        return kHostVersion;
    Instance* self = effect ? static_cast<Instance*>(effect->user) : nullptr;
    if (!self)
        return 0;
    switch (opcode) {
    case audioMasterGetTime:
        return timeAnswer(self->timeInfo, self->transport, self->sampleRate);
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(self->sampleRate);
    case audioMasterGetBlockSize:
        return self->blockFrames;
    default:
        return 0;  // automation and the rest: an LV2 plug-in writes no input port
    }
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return nullptr;
    Instance* instance = new (std::nothrow) Instance(rate, features);
    if (instance && !instance->usable()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { static_cast<Instance*>(handle)->connect(port, data); }
void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->activate(); }
void run(LV2_Handle handle, uint32_t frames) { static_cast<Instance*>(handle)->run(frames); }
void deactivate(LV2_Handle handle) { static_cast<Instance*>(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

// For the Turtle writer.
AEffect* createForAccess(audioMasterCallback audioMaster)
{
    AudioEffect* object = createEffectInstance(audioMaster);
    if (object && object->editorCreationFailed) {
        delete object;
        object = nullptr;
    }
    return object ? object->getAeffect() : nullptr;
}

PortLayout layoutForAccess(AEffect* effect) { return PortLayout::of(*static_cast<AudioEffect*>(effect->object)); }

#if defined(KESTRUNE_LV2_HAS_EDITOR)
// The editor's switch or toggle for the parameter, or null.
const kit::LayoutRow* switchRowFor(AEffect* effect, int32_t parameter)
{
    const auto* editor = dynamic_cast<const LayoutEditor*>(static_cast<AudioEffect*>(effect->object)->getEditor());
    if (!editor)
        return nullptr;
    for (size_t i = 0; i < editor->layoutRowCount(); ++i) {
        const kit::LayoutRow& row = editor->layoutRows()[i];
        if (row.tag == parameter && (row.kind == kit::Kind::positionSwitch || row.kind == kit::Kind::toggle))
            return &row;
    }
    return nullptr;
}
#endif

int32_t switchPositions(AEffect* effect, int32_t parameter)
{
#if defined(KESTRUNE_LV2_HAS_EDITOR)
    const kit::LayoutRow* row = switchRowFor(effect, parameter);
    if (!row)
        return 0;
    if (row->kind == kit::Kind::positionSwitch && row->count > 1)
        return row->count;
    return 2;
#else
    (void)effect;
    (void)parameter;
    return 0;
#endif
}

const char* switchPositionName(AEffect* effect, int32_t parameter, int32_t position)
{
#if defined(KESTRUNE_LV2_HAS_EDITOR)
    const kit::LayoutRow* row = switchRowFor(effect, parameter);
    return row ? row->positionName(position) : nullptr;
#else
    (void)effect;
    (void)parameter;
    (void)position;
    return nullptr;
#endif
}

#if defined(KESTRUNE_LV2_HAS_EDITOR)
constexpr bool kHasUi = true;
#else
constexpr bool kHasUi = false;
#endif

const EffectAccess kAccess = {KESTRUNE_LV2_NAME,  createForAccess,    layoutForAccess, pluginDeclaration,
                               switchPositions,    switchPositionName, kHasUi};

const void* extensionData(const char* uri)
{
    if (uri && std::strcmp(uri, kEffectAccessUri) == 0)
        return &kAccess;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup,
                                    extensionData};

}  // namespace
}  // namespace kestrune::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kestrune::lv2::kDescriptor : nullptr;
}
