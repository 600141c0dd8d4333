// Moving the corner of a sounding second-order section.
//
// A direct-form section remembers its last inputs and outputs, and those mean
// something only to the coefficients that made them: after a far jump of the
// corner (an automation step, a fast drag) the new recursion reads them as a
// swing many times the signal's size, and repeated jumps drive it off to
// infinity. retune() rewrites the memory so that the new section continues
// from the state of the old one: the two integrators of a state-variable
// filter with the old poles, which keep their meaning when the corner moves,
// like the capacitors of an analogue filter whose knob is turned. A section
// whose coefficients stay the same is never touched, so it runs as before.
#pragma once

namespace dsp {

enum class SectionResponse { lowPass, highPass };

// Normalized coefficients (a0 divided out) of one section.
struct SectionCoefficients {
    float b0, b1, b2, a1, a2;
};

// Last two inputs and outputs of one direct-form-I section.
struct SectionMemory {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

// Rewrites memory, left by a section with `from`, for a section with `to`. A
// side that is no stable section (an empty band, nothing designed yet) leaves
// the memory as it is; a result that would not be finite clears it.
void retune(SectionResponse response, const SectionCoefficients& from, const SectionCoefficients& to,
            SectionMemory& memory);

}  // namespace dsp
