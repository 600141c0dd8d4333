#include "scratch_texts.h"

#include <cmath>
#include <cstdlib>

#include "effect_link.h"

namespace kestrune::session {
namespace {

// A number at the start of text (after spaces), or false.
bool leadingNumber(const std::string& text, double& number)
{
    const char* start = text.c_str();
    char* end = nullptr;
    number = std::strtod(start, &end);
    return end != start && std::isfinite(number);
}

}  // namespace

std::string trimmed(std::string t)
{
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    while (!t.empty() && t.front() == ' ')
        t.erase(t.begin());
    return t;
}

ScratchEffect::ScratchEffect() : effect(createEffect(&quietHost, nullptr)) {}

ScratchEffect::~ScratchEffect()
{
    if (effect)
        call(effect, effClose);
}

void ScratchEffect::setSampleRate(double rate)
{
    std::lock_guard<std::mutex> hold(lock);
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

std::string ScratchEffect::display(int32_t index, double value)
{
    std::lock_guard<std::mutex> hold(lock);
    effect->setParameter(effect, index, static_cast<float>(value));
    return effectText(effect, effGetParamDisplay, index);
}

std::string ScratchEffect::programName(AEffect* sounding, int32_t index)
{
    bool answered = false;
    std::string name = effectText(sounding, effGetProgramNameIndexed, index, -1, &answered);
    if (answered)
        return name;
    if (call(sounding, effGetProgram) == index)
        return effectText(sounding, effGetProgramName);
    std::lock_guard<std::mutex> hold(lock);
    call(effect, effSetProgram, 0, index);
    return effectText(effect, effGetProgramName);
}

bool ScratchEffect::valueOf(int32_t index, int32_t steps, const std::string& typed, double& value)
{
    std::lock_guard<std::mutex> hold(lock);
    auto display = [&](double v) {
        effect->setParameter(effect, index, static_cast<float>(v));
        return effectText(effect, effGetParamDisplay, index);
    };
    // A step is found by its text; so is a text that is no plain number
    // (a note value), among a thousand values.
    char* end = nullptr;
    const double whole = std::strtod(typed.c_str(), &end);
    const bool plainNumber = end && end != typed.c_str() && *end == '\0' && std::isfinite(whole);
    const int32_t grid = steps > 0 ? steps : plainNumber ? 0 : 1000;
    for (int32_t k = 0; grid > 0 && k <= grid; ++k) {
        const double v = static_cast<double>(k) / grid;
        if (trimmed(display(v)) == typed) {
            value = v;
            return true;
        }
    }
    if (!plainNumber)
        return false;
    // A number is found by halving the range, where the texts of 0 and 1
    // are numbers and run one way.
    // An end whose text is no number (-inf) is stepped in from.
    double target, low, high;
    double a = 0.0, b = 1.0;
    for (const double in : {1e-4, 1e-3, 1e-2}) {
        if (leadingNumber(display(a), low))
            break;
        a = in;
    }
    for (const double in : {1e-4, 1e-3, 1e-2}) {
        if (leadingNumber(display(b), high))
            break;
        b = 1.0 - in;
    }
    if (!leadingNumber(typed, target) || !leadingNumber(display(a), low) || !leadingNumber(display(b), high) ||
        low == high)
        return false;
    const bool rising = high > low;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (a + b);
        double shownNumber;
        if (!leadingNumber(display(mid), shownNumber))
            return false;
        if ((shownNumber < target) == rising)
            a = mid;
        else
            b = mid;
    }
    // Of the two ends, the one whose text is the number typed, else nearer.
    double atA = 0.0, atB = 0.0;
    leadingNumber(display(a), atA);
    leadingNumber(display(b), atB);
    value = std::fabs(atB - target) <= std::fabs(atA - target) ? b : a;
    return true;
}

}  // namespace kestrune::session
