/*
 * Makes the VST 2 effect through its entry function and opens it, then serves adapters with small
 * helpers: reading a text the effect writes, copying bytes into a fixed buffer and mapping a
 * normalized value to a program.
 */
#include "effect_link.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audioeffect.h"

namespace kestrune::session {

AEffect* createEffect(audioMasterCallback callback, void* user)
{
    AudioEffect* object = nullptr;
    try {
        object = createEffectInstance(callback);
    } catch (...) {
        // Any exception while making the effect counts as no effect.
        object = nullptr;
    }
    if (!object)
        return nullptr;
    if (object->editorCreationFailed) {
        delete object;
        return nullptr;
    }
    AEffect* effect = object->getAeffect();
    effect->user = user;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    return effect;
}

std::string effectText(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, bool* answered)
{
    // The buffer starts zeroed and its last byte is forced to the terminator, so an unterminated
    // text is cut at 255 characters.
    char text[256] = {};
    const intptr_t answer = call(effect, opcode, index, value, text);
    if (answered)
        *answered = answer != 0;
    text[sizeof text - 1] = '\0';
    return text;
}

void copyBytes(char* out, size_t size, const char* text)
{
    // At most size − 1 bytes are copied, leaving room for the terminator; null text gives an empty
    // string.
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? kHostVersion : 0;
}

int32_t programOfValue(double value, int32_t n)
{
    if (n <= 1)
        return 0;
    const double v = std::min(1.0, std::max(0.0, value));
    // Rounds to the nearest program: with 5 programs, 0.6 × 4 + 0.5 = 2.9 gives program 2.
    return std::min(n - 1, static_cast<int32_t>(std::floor(v * (n - 1) + 0.5)));
}

}  // namespace kestrune::session
