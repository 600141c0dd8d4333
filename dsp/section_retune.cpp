#include "section_retune.h"

#include <algorithm>
#include <cmath>


#include "flush.h"

namespace dsp {

namespace {

// A state-variable filter with trapezoidal integrators (g = tan(w0 / 2),
// k = 1 / Q), the analogue of the section: its band-pass and low-pass values
// are the two capacitors, which a moved corner leaves as they are.
struct StateVariable {
    double g, k;
    bool lowPass;

    // The next two outputs with no more input, from the integrators' state
    // after the last sample.
    void freeResponse(double ic1, double ic2, double& first, double& second) const
    {
        const auto step = [&](double& s1, double& s2) {
            const double v1 = (s1 - g * s2) / (1.0 + g * (g + k));
            const double v2 = s2 + g * v1;
            s1 = 2.0 * v1 - s1;
            s2 = 2.0 * v2 - s2;
            return lowPass ? v2 : -k * v1 - v2;
        };
        first = step(ic1, ic2);
        second = step(ic1, ic2);
    }
};

// The state-variable filter with the section's poles; false when the poles
// are not those of a stable section.
bool stateVariableFor(SectionResponse response, const SectionCoefficients& s, StateVariable& f)
{
    const double a1 = s.a1, a2 = s.a2;
    const double atDc = 1.0 + a1 + a2;       // 4 g^2 / a0
    const double atNyquist = 1.0 - a1 + a2;  // 4 / a0
    if (!(atDc > 0.0 && atNyquist > 0.0 && a2 < 1.0))
        return false;
    f.g = std::sqrt(atDc / atNyquist);
    f.k = 2.0 * (1.0 - a2) / (atNyquist * f.g);
    f.lowPass = response == SectionResponse::lowPass;
    return std::isfinite(f.g) && std::isfinite(f.k) && f.g > 0.0;
}

}  // namespace

void retune(SectionResponse response, const SectionCoefficients& from, const SectionCoefficients& to,
            SectionMemory& memory)
{
    StateVariable before, after;
    if (!stateVariableFor(response, from, before) || !stateVariableFor(response, to, after))
        return;
    const double x1 = memory.x1, x2 = memory.x2, y1 = memory.y1, y2 = memory.y2;

    // The capacitors at the last sample, from the last two samples: each
    // integrator's step is g times the sum of its input at both.
    double bandPass, lowPass;
    {
        const double g = before.g, k = before.k;
        double sum, difference;  // of the band-pass at the last two samples
        if (before.lowPass) {
            sum = (y1 - y2) / g;
            difference = g * (x1 + x2 - y1 - y2) - k * (y1 - y2);
            lowPass = y1;
        } else {
            difference = g * (y1 + y2);
            sum = ((x1 - y1) - (x2 - y2) - k * difference) / g;
        }
        bandPass = (sum + difference) / 2.0;
        if (!before.lowPass)
            lowPass = x1 - k * bandPass - y1;
    }

    // The new filter's integrators holding those values after the last
    // sample, and what it gives from there with no more input.
    const double highPass = x1 - after.k * bandPass - lowPass;
    double next0, next1;
    after.freeResponse(bandPass + after.g * highPass, lowPass + after.g * bandPass, next0, next1);

    // A corner near half the rate rings there for long after any step of
    // its state; such a section starts as if it had followed the input.
    const double nearHalfRate = std::max(0.0, static_cast<double>(to.a1) / (1.0 + to.a2));
    const double stiffness = nearHalfRate * nearHalfRate;
    if (stiffness > 0.0) {
        const double track1 = after.lowPass ? x1 : 0.0, track2 = after.lowPass ? x2 : 0.0;
        const double t0 = to.b1 * x1 + to.b2 * x2 - to.a1 * track1 - to.a2 * track2;
        const double t1 = to.b2 * x1 - to.a2 * track1 - to.a1 * t0;
        next0 += stiffness * (t0 - next0);
        next1 += stiffness * (t1 - next1);
    }

    // The memory that makes the new section's recursion give the same: the
    // inputs stay where they can.
    const double q = next1 + to.a1 * next0;  // = b2 x1 - a2 y1
    double nx1 = x1, nx2 = x2, ny1 = y1, ny2 = y2;
    if (std::fabs(to.a2) >= std::fabs(to.b2)) {
        ny1 = (to.b2 * x1 - q) / to.a2;
        ny2 = (to.b1 * x1 + to.b2 * x2 - to.a1 * ny1 - next0) / to.a2;
    } else {
        nx1 = (q + to.a2 * y1) / to.b2;
        nx2 = (next0 - to.b1 * nx1 + to.a1 * y1 + to.a2 * y2) / to.b2;
    }
    const SectionMemory result{static_cast<float>(nx1), static_cast<float>(nx2), flush(static_cast<float>(ny1)),
                               flush(static_cast<float>(ny2))};
    if (std::isfinite(result.x1) && std::isfinite(result.x2) && std::isfinite(result.y1) &&
        std::isfinite(result.y2))
        memory = result;
    else
        memory = SectionMemory();
}

}  // namespace dsp
