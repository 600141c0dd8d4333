// The four-band stereo shaper driven through its entry point, as a host does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "numbers.h"
#include "plugin_host.h"
#include "quadspan_parameters.h"
#include "reference_biquad.h"

using testhost::Plugin;

namespace {

using namespace quadspanparam;
// The twelve band parameters, Hi to Lo, each band as Pan, Width, Gain; this is also their order in
// the enum.
constexpr int32_t kBandParams[] = {kHiPan,  kHiWidth,  kHiGain,  kMidPan, kMidWidth, kMidGain,
                                   kMid2Pan, kMid2Width, kMid2Gain, kLoPan,  kLoWidth,  kLoGain};
// In these three lists index b names the same band (0 Hi, 1 Mid, 2 Mid2, 3 Lo), which the
// band-gain test relies on when it pairs them with reference bands.
constexpr int32_t kPans[] = {kHiPan, kMidPan, kMid2Pan, kLoPan};
constexpr int32_t kWidths[] = {kHiWidth, kMidWidth, kMid2Width, kLoWidth};
constexpr int32_t kGains[] = {kHiGain, kMidGain, kMid2Gain, kLoGain};

// Level of the bands' sum at the default width for equal and opposite channels.
constexpr double kEqualGain = 0.67 * 1.375;
constexpr double kOppositeGain = 0.67 * 0.875;

// A linear congruential generator, wrapping at 2^32. The top 24 bits divided by 2^23 fall in [0,
// 2), so each sample lies in [-amplitude, amplitude). The same seed always gives the same signal,
// so two instances can be fed identical input.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// The product is formed in double and then rounded to float.
std::vector<float> scaled(const std::vector<float>& v, double gain)
{
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<float>(gain * v[i]);
    return out;
}

// Textbook second-order section with quality factor 1, in double precision.
struct RefSection : ReferenceBiquad {
    // A biquad with quality factor 1, so alpha = sin(w0)/2. Every coefficient is divided by a0 so
    // the leading feedback term is 1. Both kinds share b2 = b0.
    RefSection(bool highpass, double frequency, double rate)
    {
        const double w0 = 2.0 * kPi * frequency / rate;
        const double alpha = std::sin(w0) / 2.0;
        const double a0 = 1.0 + alpha;
        const double c = std::cos(w0);
        if (highpass) {
            b0 = (1.0 + c) / 2.0 / a0;
            b1 = -(1.0 + c) / a0;
        } else {
            b0 = (1.0 - c) / 2.0 / a0;
            b1 = (1.0 - c) / a0;
        }
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
};

// Runs `stages` equal sections one after another over a copy of the input. Two stages give the 24
// dB slope and one gives 12 dB.
std::vector<double> filtered(const std::vector<double>& in, bool highpass, double frequency, int stages,
                             double rate = 44100.0)
{
    std::vector<double> out = in;
    for (int s = 0; s < stages; ++s) {
        // A new section is built for each stage, so no stage shares state with another.
        RefSection section(highpass, frequency, rate);
        for (double& x : out)
            x = section(x);
    }
    return out;
}

// ASSERT inside this helper returns only from the helper, so the calling test goes on after the
// first mismatching frame is reported.
void expectNear(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance,
                const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at frame " << i;
}

// The host fills the buffer with '#' before the call, so a first byte still '#' means the plug-in
// wrote nothing.
bool untouched(Plugin& p, int32_t opcode, int32_t index) { return p.rawText(opcode, index)[0] == '#'; }

// Sets all three crossovers to one position (lowest first pushes the rest up).
void setAllCrossovers(Plugin& p, float position)
{
    // Mid-Hi goes first: setting it pulls any crossover above the position down to it. Lo-Mid2
    // then pushes any crossover below it up, so all three end at the position from any starting
    // state.
    p.setParameter(kMidHi, position);
    p.setParameter(kLoMid2, position);
}

}  // namespace

TEST(QuadspanHost, Identity)
{
    // A host that answers version 0 gets no record at all.
    EXPECT_EQ(testhost::rawEntry("quadspan", 0), nullptr);
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.effect->uniqueID, ('t' << 24) | ('e' << 16) | ('s' << 8) | 't');
    EXPECT_EQ(p.effect->numPrograms, 16);
    EXPECT_EQ(p.effect->numParams, 46);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    // Among these four flags only mono and replacing may be set: not a synth, and no chunk-based
    // programs.
    EXPECT_EQ(p.effect->flags & (effFlagsCanMono | effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks),
              effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(p.effectName(), "Stereo");
    EXPECT_EQ(p.productString(), "Quadspan");
    EXPECT_EQ(p.vendorString(), "kestrune");
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), kPlugCategEffect);
    char query[] = "receiveVstTimeInfo";
    // The plug-in answers 0 to the receiveVstTimeInfo query.
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, query), 0);
}

TEST(QuadspanParameters, DefaultsNamesLabelsAndTexts)
{
    struct Row {
        int32_t index;
        const char* name;
        const char* label;
        float value;
        const char* display;
    };
    // Numeric displays in these rows are eight characters wide, for example "105.9375" and
    // "22020.00", and switches show padded words. SR stores the rate over 1e6: 0.0441 for 44100
    // Hz.
    const Row rows[] = {
        {kSampleRate, "SR", "Hz", 0.0441f, "44100.00"},
        {kEQ, "EQ", "", 1.0f, "  ON  "},
        {kReset, "Reset", "", 0.0f, " OFF "},
        {kMidHi, "Mid-Hi", "Hz", 0.75f, "6980.938"},
        {kMid2Mid, "Mid2-Mid", "Hz", 0.5f, "1395.000"},
        {kLoMid2, "Lo-Mid2", "Hz", 0.25f, "105.9375"},
        {kHiPan, "Hi Pan", "", 0.5f, "0.500000"},
        {kHiWidth, "Hi Width", "", 0.5f, "0.500000"},
        {kHiGain, "Hi Gain", "dB", 0.5f, "0.000000"},
        {kMidPan, "Mid Pan", "", 0.5f, "0.500000"},
        {kMidWidth, "Mid Width", "", 0.5f, "0.500000"},
        {kMidGain, "Mid Gain", "dB", 0.5f, "0.000000"},
        {kMid2Pan, "Mid2 Pan", "", 0.5f, "0.500000"},
        {kMid2Width, "Mid2 Width", "", 0.5f, "0.500000"},
        {kMid2Gain, "Mid2 Gain", "dB", 0.5f, "0.000000"},
        {kLoPan, "Lo Pan", "", 0.5f, "0.500000"},
        {kLoWidth, "Lo Width", "", 0.5f, "0.500000"},
        {kLoGain, "Lo Gain", "dB", 0.5f, "0.000000"},
        {kLoCut, "Lo Cut", "", 0.0f, " OFF "},
        {kHiCut, "Hi Cut", "", 0.0f, " OFF "},
        {kLoCutSlope, "Lo Cut dB", "", 0.0f, "-12dB"},
        {kHiCutSlope, "Hi Cut dB", "", 0.0f, "-12dB"},
        {kLoCutFc, "Lo Cut Fc", "Hz", 0.0f, "20.00000"},
        {kHiCutFc, "Hi Cut Fc", "Hz", 1.0f, "22020.00"},
        {kMasterGainL, "Mst_GainL", "dB", 0.5f, "0.000000"},
        {kMasterGainR, "Mst_GainR", "dB", 0.5f, "0.000000"},
        {kLink, "Mst L<-R Link", "", 1.0f, " LINK "},
        {kOutLimit, "Out Limit", "", 0.0f, " OFF "},
    };
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.programName(), "Default");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p.paramName(row.index), row.name);
        // Every parameter writes its label, even when the label is empty, so the buffer's first
        // byte changes.
        EXPECT_FALSE(untouched(p, effGetParamLabel, row.index));
        EXPECT_EQ(p.paramLabel(row.index), row.label);
        EXPECT_FLOAT_EQ(p.getParameter(row.index), row.value);
        EXPECT_EQ(p.paramDisplay(row.index), row.display);
    }

    // Slots without a parameter: no text, no value, no effect.
    for (int32_t index : {0, 5, 16, 45}) {
        EXPECT_TRUE(untouched(p, effGetParamName, index)) << index;
        EXPECT_TRUE(untouched(p, effGetParamLabel, index)) << index;
        EXPECT_TRUE(untouched(p, effGetParamDisplay, index)) << index;
        p.setParameter(index, 0.7f);
        EXPECT_EQ(p.getParameter(index), 0.0f) << index;
    }
    // Writes to unused slots must leave every real parameter at its default.
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(p.getParameter(row.index), row.value) << row.name;
}

TEST(QuadspanParameters, TextsAtOtherValues)
{
    struct Case {
        int32_t index;
        float value;
        const char* display;
    };
    // Two corner laws show here: Lo Cut Fc and the crossovers use 22000·v^4 + 20 (0.5 gives 1395),
    // while Hi Cut Fc uses 22000·v^2 + 20 (0.5 gives 5520). Both reach 22020 at 1. Slope switches
    // turn at 0.5: 0.49 stays at -12dB. A gain of 1 reads 20·log10(2) = 6.0206.
    const Case cases[] = {
        {kMidHi, 0.5f, "1395.000"},   {kHiCutFc, 0.5f, "5520.000"}, {kLoCutFc, 0.5f, "1395.000"},
        {kLoCut, 1.0f, "  ON  "},     {kHiCutSlope, 0.5f, "-24dB"},    {kLoCutSlope, 0.49f, "-12dB"},
        {kLink, 0.0f, " OFF "},       {kHiGain, 1.0f, "6.020600"},  {kMidGain, 0.0f, "-oo"},
        {kLoPan, 0.25f, "0.250000"},  {kMasterGainL, 0.25f, "-6.02060"},  {kOutLimit, 0.5f, "  ON  "},
        {kEQ, 0.2f, " OFF "},
    };
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    for (const Case& c : cases) {
        p.setParameter(c.index, c.value);
        EXPECT_EQ(p.paramDisplay(c.index), c.display) << c.index << " at " << c.value;
    }
    // Switches read back exactly 0 or 1.
    EXPECT_EQ(p.getParameter(kHiCutSlope), 1.0f);
    EXPECT_EQ(p.getParameter(kLoCutSlope), 0.0f);

    // The sample-rate slot is read-only and follows the host's rate.
    p.setParameter(kSampleRate, 0.3f);
    // A write to the SR slot is ignored, so it keeps the host's rate: 0.0441 for 44100 Hz.
    EXPECT_FLOAT_EQ(p.getParameter(kSampleRate), 0.0441f);
    p.setSampleRate(48000.0f);
    // 48000 Hz is stored as 48000 / 1e6 = 0.048.
    EXPECT_FLOAT_EQ(p.getParameter(kSampleRate), 0.048f);
    EXPECT_EQ(p.paramDisplay(kSampleRate), "48000.00");
}

TEST(QuadspanPrograms, NamesAndInitRule)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // There are 16 programs, 0 to 15. Index 16 gets false and the buffer is left as it was.
    EXPECT_EQ(p.programNameIndexed(15), std::optional<std::string>("Default"));
    EXPECT_FALSE(p.programNameIndexed(16).has_value());
    EXPECT_TRUE(untouched(p, effGetProgramNameIndexed, 16));

    p.setProgram(3);
    char init[] = "Init";
    p.dispatch(effSetProgramName, 0, 0, init);
    // When read as the current program, the name "Init" has the program's number counted from 1
    // appended (program 3 reads "Init 4"). The indexed read gives the stored name as typed.
    EXPECT_EQ(p.programName(), "Init 4");
    EXPECT_EQ(p.programNameIndexed(3), std::optional<std::string>("Init"));
    char longer[] = "Init patch with a name that is far too long";
    p.dispatch(effSetProgramName, 0, 0, longer);
    // Names longer than 23 characters are cut to their first 23.
    EXPECT_EQ(p.programName(), std::string(longer, 23));
    // An out-of-range program is ignored, and program 3 stays selected.
    p.setProgram(16);
    EXPECT_EQ(p.dispatch(effGetProgram), 3);
}

TEST(QuadspanPrograms, ChangeKeepsEditsButResetsBands)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // Edits made on program 0 are kept in it: after a switch away and back, Lo Cut Fc and Out
    // Limit return to these values.
    p.setParameter(kLoCutFc, 0.3f);
    p.setParameter(kOutLimit, 1.0f);
    for (int32_t index : kBandParams)
        p.setParameter(index, 0.1f);
    // Program 1 has its own defaults: corner at 0, limiter off.
    p.setProgram(1);
    EXPECT_FLOAT_EQ(p.getParameter(kLoCutFc), 0.0f);
    EXPECT_EQ(p.getParameter(kOutLimit), 0.0f);
    p.setParameter(kHiGain, 0.9f);
    p.setProgram(0);
    EXPECT_FLOAT_EQ(p.getParameter(kLoCutFc), 0.3f);
    EXPECT_EQ(p.getParameter(kOutLimit), 1.0f);
    // Every band parameter is back at 0.5 after the program change, unlike the other edits.
    for (int32_t index : kBandParams)
        EXPECT_EQ(p.getParameter(index), 0.5f) << index;
    // The reset went into the programs as well.
    p.setProgram(1);
    EXPECT_EQ(p.getParameter(kHiGain), 0.5f);
}

// The crossovers keep Mid-Hi ≥ Mid2-Mid ≥ Lo-Mid2. Setting one drags any crossover that would
// break this order to the same value. For example, Mid-Hi at 0.4 pulls Mid2-Mid down from 0.5 but
// leaves Lo-Mid2 at 0.25. Each case starts on a fresh instance.
TEST(QuadspanParameters, CrossoverPushRule)
{
    struct Case {
        int32_t index;
        float value;
        float midHi, mid2Mid, loMid2;
    };
    // From the defaults 0.75, 0.5, 0.25.
    const Case cases[] = {
        {kMidHi, 0.1f, 0.1f, 0.1f, 0.1f},    {kMidHi, 0.4f, 0.4f, 0.4f, 0.25f},
        {kMidHi, 0.5f, 0.5f, 0.5f, 0.25f},   {kMid2Mid, 0.9f, 0.9f, 0.9f, 0.25f},
        {kMid2Mid, 0.1f, 0.75f, 0.1f, 0.1f}, {kLoMid2, 0.6f, 0.75f, 0.6f, 0.6f},
        {kLoMid2, 0.95f, 0.95f, 0.95f, 0.95f},
    };
    for (const Case& c : cases) {
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        p.setParameter(c.index, c.value);
        EXPECT_FLOAT_EQ(p.getParameter(kMidHi), c.midHi) << c.index << " " << c.value;
        EXPECT_FLOAT_EQ(p.getParameter(kMid2Mid), c.mid2Mid) << c.index << " " << c.value;
        EXPECT_FLOAT_EQ(p.getParameter(kLoMid2), c.loMid2) << c.index << " " << c.value;
    }

    // Pushed crossovers are not written into the program: selecting it again
    // applies Mid-Hi 0.1, then Mid2-Mid 0.5 (pushing Mid-Hi up), then Lo-Mid2 0.25.
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kMidHi, 0.1f);
    EXPECT_FLOAT_EQ(p.getParameter(kMid2Mid), 0.1f);
    p.setProgram(0);
    // Program 0 still holds Mid-Hi 0.1 but the unpushed 0.5 and 0.25. Replaying them in order ends
    // with Mid2-Mid pushing Mid-Hi up to 0.5.
    EXPECT_FLOAT_EQ(p.getParameter(kMidHi), 0.5f);
    EXPECT_FLOAT_EQ(p.getParameter(kMid2Mid), 0.5f);
    EXPECT_FLOAT_EQ(p.getParameter(kLoMid2), 0.25f);
}

TEST(QuadspanParameters, BandResetTrigger)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // Each band parameter gets its own value, 0.05 to 0.6, so a reset of any one of them would
    // show.
    for (size_t i = 0; i < std::size(kBandParams); ++i)
        p.setParameter(kBandParams[i], 0.05f * static_cast<float>(i + 1));
    p.setParameter(kLoCutFc, 0.4f);

    p.setParameter(kReset, 0.7f);  // truncates to 0: clears the flag only
    EXPECT_EQ(p.getParameter(kReset), 0.0f);
    for (size_t i = 0; i < std::size(kBandParams); ++i)
        EXPECT_FLOAT_EQ(p.getParameter(kBandParams[i]), 0.05f * static_cast<float>(i + 1));

    // A value of 1 moves all twelve back to 0.5 and then clears the trigger.
    p.setParameter(kReset, 1.0f);
    for (int32_t index : kBandParams)
        EXPECT_EQ(p.getParameter(index), 0.5f) << index;
    EXPECT_EQ(p.getParameter(kReset), 0.0f);
    EXPECT_EQ(p.paramDisplay(kReset), " OFF ");
    // The reset leaves everything outside the bands alone.
    EXPECT_FLOAT_EQ(p.getParameter(kLoCutFc), 0.4f);
    // A reset driven by the host reports none of its changes back as automate calls.
    EXPECT_TRUE(p.automateCalls.empty());
}

TEST(QuadspanParameters, MasterGainLink)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // Linked: the right gain follows the left and cannot be set apart.
    p.setParameter(kMasterGainL, 0.3f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.3f);
    p.setParameter(kMasterGainR, 0.9f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.3f);
    EXPECT_EQ(p.paramDisplay(kMasterGainR), p.paramDisplay(kMasterGainL));
    // The 0.9 set while linked was kept: unlinking applies it.
    p.setParameter(kLink, 0.0f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.9f);
    p.setParameter(kMasterGainR, 0.8f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.8f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainL), 0.3f);
    // 0.7 truncates to 0: still unlinked.
    p.setParameter(kLink, 0.7f);
    EXPECT_EQ(p.getParameter(kLink), 0.0f);
    // Unlinked, the left gain moves alone.
    p.setParameter(kMasterGainL, 0.6f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.8f);
    // Relinking copies the left value over.
    p.setParameter(kLink, 1.0f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.6f);
}

TEST(QuadspanPrograms, UnlinkedProgramSelectedWhileLinkedKeepsItsRightGain)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // Program 1 is stored unlinked, with left 0.2 and right 0.7. Program 0 keeps its default link.
    p.setProgram(1);
    p.setParameter(kMasterGainL, 0.2f);
    p.setParameter(kLink, 0.0f);
    p.setParameter(kMasterGainR, 0.7f);
    p.setProgram(0);  // linked
    ASSERT_EQ(p.getParameter(kLink), 1.0f);

    // Mst_GainR arrives while still linked: the engine follows the left gain
    // until the unlink applies the stored right value.
    p.setProgram(1);
    // Mst_GainR (index 42) comes before Link (index 43) in index order, so it arrives while the
    // link is still on. The stored 0.7 must still win once the unlink applies.
    EXPECT_EQ(p.getParameter(kLink), 0.0f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainL), 0.2f);
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.7f);
    // Program 1 is selected again while already unlinked; the right gain arrives unlinked this
    // time.
    p.setProgram(1);  // now unlinked on arrival
    EXPECT_FLOAT_EQ(p.getParameter(kMasterGainR), 0.7f);
}

// A host reopening a session sets every parameter again, in index order, on a
// fresh instance; a program switch and back replays the program the same way.
TEST(QuadspanPrograms, MasterGainsSurviveARestoreInIndexOrder)
{
    struct Case {
        float link, left, right;
    };
    // Unlinked pairs in both orders and at both ends of the range, plus one linked pair.
    const Case cases[] = {{0.0f, 0.3f, 0.9f}, {0.0f, 0.9f, 0.3f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.4f, 0.4f}};
    const std::vector<float> s = noise(1024, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link << " " << c.left << " " << c.right);
        Plugin saved("quadspan");
        ASSERT_TRUE(saved.loaded());
        saved.setParameter(kLink, c.link);
        saved.setParameter(kMasterGainL, c.left);
        saved.setParameter(kMasterGainR, c.right);
        std::vector<float> values;
        // Every setting from EQ to Out Limit (indices 18 to 44) is read; the read-only SR slot is
        // left out.
        for (int32_t index = kEQ; index <= kOutLimit; ++index)
            values.push_back(saved.getParameter(index));

        Plugin restored("quadspan");
        ASSERT_TRUE(restored.loaded());
        // Replayed in index order, Mst_GainR is set while the fresh instance is still linked,
        // since Link defaults to 1 and only arrives afterwards.
        for (int32_t index = kEQ; index <= kOutLimit; ++index)
            restored.setParameter(index, values[static_cast<size_t>(index - kEQ)]);
        // A switch to program 1 and back replays program 0 in the same order.
        saved.setProgram(1);
        saved.setProgram(0);
        for (Plugin* p : {&restored, &saved}) {
            EXPECT_EQ(p->getParameter(kLink), c.link);
            EXPECT_FLOAT_EQ(p->getParameter(kMasterGainL), c.left);
            EXPECT_FLOAT_EQ(p->getParameter(kMasterGainR), c.right);
            std::vector<float> outL, outR;
            p->run(s, s, outL, outR);
            for (size_t i = 0; i < s.size(); ++i) {
                // A gain g scales by 2g, so 0.5 is unity. For example, left 0.3 gives
                // 0.6·0.92125·s.
                ASSERT_NEAR(outL[i], 2.0 * c.left * kEqualGain * s[i], 2e-6) << i;
                ASSERT_NEAR(outR[i], 2.0 * c.right * kEqualGain * s[i], 2e-6) << i;
            }
        }
    }
}

TEST(QuadspanProcessing, DefaultTransferFromTheFirstFrame)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    const std::vector<float> s = noise(4096, 1);
    std::vector<float> minus = scaled(s, -1.0);
    std::vector<float> outL, outR;

    // With equal channels the default output is 0.67·1.375 = 0.92125 times the input from frame 0,
    // with no ramp. 1.375 is the default width matrix's 1.125 + 0.25.
    p.run(s, s, outL, outR);
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(outL[i], 0.92125 * s[i], 2e-6) << i;
        ASSERT_NEAR(outR[i], 0.92125 * s[i], 2e-6) << i;
    }
    // With opposite channels the output is 0.67·(1.125 - 0.25) = 0.58625, and each channel keeps
    // its own sign.
    p.run(s, minus, outL, outR);
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(outL[i], 0.58625 * s[i], 2e-6) << i;
        ASSERT_NEAR(outR[i], -0.58625 * s[i], 2e-6) << i;
    }
}

TEST(QuadspanProcessing, BypassPassesInputExactly)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // The limiter and Lo Cut are switched on first, so bypass must pass the input unchanged even
    // with both set. The amplitude of 3 is well past the limiter's knee.
    p.setParameter(kOutLimit, 1.0f);
    p.setParameter(kLoCut, 1.0f);
    p.setParameter(kEQ, 0.0f);
    const std::vector<float> inL = noise(1000, 2, 3.0f), inR = noise(1000, 3, 3.0f);
    std::vector<float> outL, outR;
    p.processReplacing(inL, inR, outL, outR);
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);

    // In adding mode the bypassed input is added to what the output buffers held, exactly.
    std::vector<float> accL = noise(1000, 4), accR = noise(1000, 5);
    const std::vector<float> heldL = accL, heldR = accR;
    p.process(inL, inR, accL, accR);
    for (size_t i = 0; i < inL.size(); ++i) {
        ASSERT_EQ(accL[i], heldL[i] + inL[i]) << i;
        ASSERT_EQ(accR[i], heldR[i] + inR[i]) << i;
    }
}

// Reference split of a trimmed signal into the default bands.
struct RefBands {
    // One band each of the trimmed signal. The four add up to it exactly.
    std::vector<double> lo, mid2, mid, hi;
};

// Three low-passes of the signal trimmed by 0.67. Each band is the difference of two neighbouring
// low-passes, with the plain trimmed signal above the top one, so the bands sum back to it.
RefBands referenceBands(const std::vector<float>& in, double loMid2Hz, double mid2MidHz, double midHiHz)
{
    std::vector<double> t(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        t[i] = 0.67 * in[i];
    const std::vector<double> f1 = filtered(t, false, loMid2Hz, 1);
    const std::vector<double> f2 = filtered(t, false, mid2MidHz, 1);
    const std::vector<double> f3 = filtered(t, false, midHiHz, 1);
    // lo is final here. The other three are filled only to get the right size and are overwritten
    // below.
    RefBands b{f1, f2, f3, t};
    for (size_t i = 0; i < t.size(); ++i) {
        b.mid2[i] = f2[i] - f1[i];
        b.mid[i] = f3[i] - f2[i];
        b.hi[i] = t[i] - f3[i];
    }
    return b;
}

TEST(QuadspanProcessing, BandGainZeroRemovesThatBand)
{
    const std::vector<float> s = noise(4096, 6);
    // The default crossovers at 44100 Hz by the v^4 law: positions 0.25, 0.5 and 0.75.
    const RefBands ref = referenceBands(s, 105.9375, 1395.0, 6980.9375);
    // Ordered Hi, Mid, Mid2, Lo to line up with kGains.
    const std::vector<double>* bands[] = {&ref.hi, &ref.mid, &ref.mid2, &ref.lo};
    for (int b = 0; b < 4; ++b) {
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        p.setParameter(kGains[b], 0.0f);
        std::vector<float> outL, outR;
        p.run(s, s, outL, outR);
        std::vector<double> expected(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            expected[i] = 1.375 * (0.67 * s[i] - (*bands[b])[i]);
        // The single-precision filters are compared with double-precision ones, hence the looser
        // 5e-5.
        expectNear(outL, expected, 5e-5, "left");
        expectNear(outR, expected, 5e-5, "right");
    }

    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // With all four bands at gain 0, both channels must be exact zeros.
    for (int32_t gain : kGains)
        p.setParameter(gain, 0.0f);
    std::vector<float> outL, outR;
    p.run(s, s, outL, outR);
    EXPECT_EQ(outL, std::vector<float>(s.size(), 0.0f));
    EXPECT_EQ(outR, std::vector<float>(s.size(), 0.0f));
}

TEST(QuadspanProcessing, PanMatrix)
{
    struct Case {
        float pan;
        // xl and yl mix the two width-matrix outputs into left, and xr and yr into right. At 0.5
        // the pan passes them through unchanged.
        double xl, yl, xr, yr;  // worked out by hand
    };
    const Case cases[] = {
        {0.0f, 0.5, 0.5, 0.0, 0.0},   {0.25f, 0.75, 0.25, 0.0, 0.5}, {0.5f, 1.0, 0.0, 0.0, 1.0},
        {0.75f, 0.5, 0.0, 0.25, 0.75}, {1.0f, 0.0, 0.0, 0.5, 0.5},
    };
    const std::vector<float> inL = noise(2048, 7), inR = noise(2048, 8);
    for (const Case& c : cases) {
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        for (int32_t pan : kPans)
            p.setParameter(pan, c.pan);
        std::vector<float> outL, outR;
        p.run(inL, inR, outL, outR);
        std::vector<double> expectedL(inL.size()), expectedR(inL.size());
        for (size_t i = 0; i < inL.size(); ++i) {
            // x and y are the channels after the trim and the default width matrix (a = 1.125, b =
            // 0.25); the pan then mixes them.
            const double x = 0.67 * (1.125 * inL[i] + 0.25 * inR[i]);
            const double y = 0.67 * (1.125 * inR[i] + 0.25 * inL[i]);
            expectedL[i] = c.xl * x + c.yl * y;
            expectedR[i] = c.xr * x + c.yr * y;
        }
        SCOPED_TRACE(c.pan);
        expectNear(outL, expectedL, 2e-6, "left");
        expectNear(outR, expectedR, 2e-6, "right");
        // Hard left must leave the right channel at exact zeros, not merely near zero.
        if (c.pan == 0.0f) {
            EXPECT_EQ(outR, std::vector<float>(inL.size(), 0.0f));
        }
    }
}

TEST(QuadspanProcessing, WidthMatrix)
{
    struct Case {
        float crossovers;  // all three at this position when the width is set
        float width;
        float movedTo;     // crossovers moved here afterwards: the widths follow
        // The left output is a·l1 + b·r1 after crossfeed k is subtracted. Here b = 0.5·(1 - width)
        // throughout. Up to width 0.5, k is 0 and a = 0.75 + 0.75·width. Above 0.5, k and a depend
        // on where the crossovers sit: width 1 gives k 0.4375 at 0.75 but 0.375 at 0.5.
        double k, a, b;    // worked out by hand for the crossovers at movedTo
    };
    const Case cases[] = {
        {0.75f, 0.0f, 0.75f, 0.0, 0.75, 0.5},
        {0.75f, 0.25f, 0.75f, 0.0, 0.9375, 0.375},
        {0.75f, 0.5f, 0.75f, 0.0, 1.125, 0.25},
        {0.75f, 0.75f, 0.75f, 0.21875, 1.43212890625, 0.125},
        {0.75f, 1.0f, 0.75f, 0.4375, 1.7734375, 0.0},
        {0.5f, 1.0f, 0.5f, 0.375, 1.78125, 0.0},
        {0.75f, 1.0f, 0.5f, 0.375, 1.78125, 0.0},
        {0.5f, 1.0f, 0.75f, 0.4375, 1.7734375, 0.0},
        {0.75f, 0.25f, 0.1f, 0.0, 0.9375, 0.375},
    };
    const std::vector<float> inL = noise(2048, 9), inR = noise(2048, 10);
    for (const Case& c : cases) {
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        // The crossovers are moved after the widths are set; the later cases check that the widths
        // follow the move in both directions, and that width 0.25 does not depend on the
        // crossovers at all.
        setAllCrossovers(p, c.crossovers);
        for (int32_t width : kWidths)
            p.setParameter(width, c.width);
        setAllCrossovers(p, c.movedTo);
        std::vector<float> outL, outR;
        p.run(inL, inR, outL, outR);
        std::vector<double> expectedL(inL.size()), expectedR(inL.size());
        for (size_t i = 0; i < inL.size(); ++i) {
            const double l1 = 0.67 * (inL[i] - c.k * inR[i]);
            const double r1 = 0.67 * (inR[i] - c.k * inL[i]);
            expectedL[i] = c.a * l1 + c.b * r1;
            expectedR[i] = c.a * r1 + c.b * l1;
        }
        SCOPED_TRACE(testing::Message() << c.crossovers << " " << c.width << " " << c.movedTo);
        expectNear(outL, expectedL, 5e-6, "left");
        expectNear(outR, expectedR, 5e-6, "right");
    }
}

TEST(QuadspanProcessing, SoftLimiter)
{
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    p.setParameter(kOutLimit, 1.0f);
    // Levels reaching the limiter (the default transfer scales equal channels by 0.92125).
    const double levels[] = {10.0, 0.5, 1.0, 1.618, 10.0, -1.0, -10.0, 0.3};
    // The first 10 passes unchanged because it is the first frame after the limiter was switched
    // on. The others are limited: 0.5 and 0.3 pass untouched, and ±1 becomes ±0.8956, symmetric in
    // sign.
    const double expected[] = {10.0, 0.5, 0.8955857, 0.9954511, 0.7048753, -0.8955857, -0.7048753, 0.3};
    std::vector<float> in;
    // Dividing by the default transfer makes the listed value the level that reaches the limiter.
    for (double level : levels)
        in.push_back(static_cast<float>(level / 0.92125));
    std::vector<float> outL, outR;
    p.processReplacing(in, in, outL, outR);
    for (size_t i = 0; i < in.size(); ++i) {
        // The tolerance is relative, so it grows with the level.
        EXPECT_NEAR(outL[i], expected[i], 2e-5 * std::fabs(levels[i])) << "frame " << i;
        EXPECT_NEAR(outR[i], expected[i], 2e-5 * std::fabs(levels[i])) << "frame " << i;
    }
    // The next frame is limited again; a switch off and on passes one frame.
    const std::vector<float> loud(2, static_cast<float>(10.0 / 0.92125));
    p.processReplacing(loud, loud, outL, outR);
    EXPECT_NEAR(outL[0], 0.7048753, 2e-5);
    // Switched off, the loud frame 1 passes at full level.
    p.setParameter(kOutLimit, 0.0f);
    p.processReplacing(loud, loud, outL, outR);
    EXPECT_NEAR(outL[1], 10.0, 2e-4);
    p.setParameter(kOutLimit, 1.0f);
    p.processReplacing(loud, loud, outL, outR);
    // Switched on again, frame 0 passes unlimited and frame 1 is limited.
    EXPECT_NEAR(outL[0], 10.0, 2e-4);
    EXPECT_NEAR(outL[1], 0.7048753, 2e-5);
}

TEST(QuadspanProcessing, CutsRestartFromClearedMemory)
{
    struct Case {
        int32_t onOff, slope, corner;
        float position;
        double hz;
        bool highpass;
        float firstSlope;
    };
    // At position 0.5 the low cut is a high-pass at 1395 Hz (v^4 law) and the high cut a low-pass
    // at 5520 Hz (v^2 law). firstSlope 0 means one section, 1 means two.
    const Case cases[] = {
        {kLoCut, kLoCutSlope, kLoCutFc, 0.5f, 1395.0, true, 0.0f},
        {kLoCut, kLoCutSlope, kLoCutFc, 0.5f, 1395.0, true, 1.0f},
        {kHiCut, kHiCutSlope, kHiCutFc, 0.5f, 5520.0, false, 0.0f},
        {kHiCut, kHiCutSlope, kHiCutFc, 0.5f, 5520.0, false, 1.0f},
    };
    const std::vector<float> s = noise(1024, 11);
    const std::vector<float> ahead = noise(512, 12);
    std::vector<double> reaching(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        reaching[i] = 0.92125 * s[i];

    // The first frame passes the stage; the rest runs the filter from cleared memory.
    auto expectRestart = [&](const std::vector<float>& out, int stages, bool highpass, double hz) {
        // The reference starts filtering at the second frame and puts the first frame back in
        // front unfiltered.
        std::vector<double> expected =
            filtered(std::vector<double>(reaching.begin() + 1, reaching.end()), highpass, hz, stages);
        expected.insert(expected.begin(), reaching[0]);
        expectNear(out, expected, 1e-4, stages == 1 ? "12 dB" : "24 dB");
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onOff << " slope " << c.firstSlope);
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        p.setParameter(c.corner, c.position);
        p.setParameter(c.slope, c.firstSlope);
        std::vector<float> outL, outR;
        // Audio runs through before the cut is switched on, so any memory the stage kept would
        // show in the output.
        p.run(ahead, ahead, outL, outR);
        p.setParameter(c.onOff, 1.0f);
        p.run(s, s, outL, outR);
        expectRestart(outL, c.firstSlope != 0.0f ? 2 : 1, c.highpass, c.hz);
        expectRestart(outR, c.firstSlope != 0.0f ? 2 : 1, c.highpass, c.hz);

        // Changing the slope while on restarts the other pair.
        p.setParameter(c.slope, c.firstSlope != 0.0f ? 0.0f : 1.0f);
        // Flipping the slope while the cut is on brings in the other section count, again starting
        // from cleared memory.
        p.run(s, s, outL, outR);
        expectRestart(outL, c.firstSlope != 0.0f ? 1 : 2, c.highpass, c.hz);

        // Processing switched back on from bypass restarts the stage too.
        p.setParameter(kEQ, 0.0f);
        // The bypassed run feeds new audio that must not reach the stage's memory.
        p.run(ahead, ahead, outL, outR);
        p.setParameter(kEQ, 1.0f);
        p.run(s, s, outL, outR);
        expectRestart(outL, c.firstSlope != 0.0f ? 1 : 2, c.highpass, c.hz);
    }
}

TEST(QuadspanProcessing, BypassAndSuspendClearFilterMemory)
{
    const std::vector<float> ahead = noise(700, 13), s = noise(1024, 14);
    auto withLoGainOff = [](Plugin& p) { p.setParameter(kLoGain, 0.0f); };

    Plugin fresh("quadspan");
    ASSERT_TRUE(fresh.loaded());
    withLoGainOff(fresh);
    std::vector<float> refL, refR, outL, outR;
    // The reference is a fresh instance that has never processed anything.
    fresh.run(s, s, refL, refR);

    Plugin bypassed("quadspan");
    ASSERT_TRUE(bypassed.loaded());
    withLoGainOff(bypassed);
    // After audio, a bypass and a switch back on, the output must equal the fresh one bit for bit.
    bypassed.run(ahead, ahead, outL, outR);
    bypassed.setParameter(kEQ, 0.0f);
    bypassed.run(ahead, ahead, outL, outR);
    bypassed.setParameter(kEQ, 1.0f);
    bypassed.run(s, s, outL, outR);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);

    Plugin suspended("quadspan");
    ASSERT_TRUE(suspended.loaded());
    withLoGainOff(suspended);
    // Suspend and resume must clear filter memory the same way bypass does.
    suspended.run(ahead, ahead, outL, outR);
    suspended.suspend();
    suspended.resume();
    suspended.run(s, s, outL, outR);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
}

TEST(QuadspanProcessing, CornersStayBelowHalfTheRate)
{
    // At 22050 Hz the top of the laws (22020 Hz) lies past half the rate; the
    // sections must stay stable low-passes there.
    const std::vector<float> burst = noise(22050, 15, 1.0f);
    for (int32_t setting : {kHiGain, kHiCut}) {
        Plugin p("quadspan");
        ASSERT_TRUE(p.loaded());
        p.setSampleRate(22050.0f);
        if (setting == kHiGain) {
            setAllCrossovers(p, 1.0f);  // what remains below Mid-Hi is its low-pass
            p.setParameter(kHiGain, 0.0f);
        } else {
            p.setParameter(kHiCut, 1.0f);
            p.setParameter(kHiCutSlope, 1.0f);
        }
        std::vector<float> outL, outR;
        p.run(burst, burst, outL, outR);
        // Every output sample must stay finite and bounded.
        for (float v : outL)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.0f) << setting;
        const std::vector<float> silence(22050, 0.0f);
        // After a second of silence the output must have died away.
        p.run(silence, silence, outL, outR);
        EXPECT_LT(std::fabs(outL.back()), 1e-6f) << setting;
        const std::vector<float> dc(22050, 0.5f);
        // Both low-passes pass DC at unity gain, so 0.5 comes out as 0.92125·0.5.
        p.run(dc, dc, outL, outR);
        // Poles this close to half the rate leave a small rounding ripple.
        EXPECT_NEAR(outL.back(), 0.92125 * 0.5, 1e-3) << setting;
    }

    // From 44100 Hz up the top corner is the law's 22020 Hz.
    Plugin p("quadspan");
    ASSERT_TRUE(p.loaded());
    // The default slope (one section) and the default corner at 1, which is 22020 Hz at 44100.
    p.setParameter(kHiCut, 1.0f);
    const std::vector<float> s = noise(2048, 16);
    std::vector<float> outL, outR;
    p.run(s, s, outL, outR);
    // The first frame passes the stage unfiltered, so the reference filters from the second frame
    // on.
    std::vector<double> reaching(s.size() - 1);
    for (size_t i = 1; i < s.size(); ++i)
        reaching[i - 1] = 0.92125 * s[i];
    std::vector<double> expected = filtered(reaching, false, 22020.0, 1);
    expected.insert(expected.begin(), 0.92125 * s[0]);
    // Single precision shifts a corner this close to half the rate slightly.
    expectNear(outL, expected, 1e-3, "top corner at 44100 Hz");
}

namespace {

// Both cuts (the low one steep) and the output limiter on.
void cutsAndLimiterOn(Plugin& p)
{
    // Lo Cut at 0.3 is 22000·0.0081 + 20 = 198.2 Hz with two sections. Hi Cut at 0.6 is 22000·0.36
    // + 20 = 7940 Hz.
    p.setParameter(kLoCut, 1.0f);
    p.setParameter(kLoCutSlope, 1.0f);
    p.setParameter(kLoCutFc, 0.3f);
    p.setParameter(kHiCut, 1.0f);
    p.setParameter(kHiCutFc, 0.6f);
    p.setParameter(kOutLimit, 1.0f);
}

}  // namespace

TEST(QuadspanProcessing, ProcessAddsWhatProcessReplacingStores)
{
    // Both instances get the same settings, so the output mode is the only difference between
    // them.
    auto configure = [](Plugin& p) {
        cutsAndLimiterOn(p);
        p.setParameter(kLoPan, 0.2f);
        p.setParameter(kHiWidth, 0.9f);
        p.setParameter(kMidGain, 0.8f);
    };
    Plugin replacing("quadspan"), adding("quadspan");
    ASSERT_TRUE(replacing.loaded() && adding.loaded());
    configure(replacing);
    configure(adding);
    const std::vector<float> inL = noise(3000, 17, 1.5f), inR = noise(3000, 18, 1.5f);
    // The held outputs use their own seeds, different from the input's.
    testhost::expectProcessAddsWhatReplacingStores(replacing, adding, inL, inR, noise(3000, 21), noise(3000, 22));
}

// An infinite or NaN input sample counts as 0, as a denormal one does: the
// filters keep no trace of it.
TEST(QuadspanProcessing, NonFiniteInputCountsAsSilence)
{
    const std::vector<float> inL = noise(4096, 24), inR = noise(4096, 25);
    // Each non-finite value gets its own pair of fresh instances.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        Plugin silent("quadspan"), spoilt("quadspan");
        ASSERT_TRUE(silent.loaded() && spoilt.loaded());
        cutsAndLimiterOn(silent);
        cutsAndLimiterOn(spoilt);
        std::vector<float> silentL = inL, silentR = inR, spoiltL = inL, spoiltR = inR;
        // The two inputs differ only at frame 100 on the left and frame 700 on the right, where
        // one holds 0 and the other the bad value.
        silentL[100] = 0.0f;
        spoiltL[100] = bad;
        silentR[700] = 0.0f;
        spoiltR[700] = bad;
        std::vector<float> expectedL, expectedR, outL, outR;
        silent.run(silentL, silentR, expectedL, expectedR);
        spoilt.run(spoiltL, spoiltR, outL, outR);
        // Exact equality means the filters and the limiter kept no trace of the bad sample.
        EXPECT_EQ(outL, expectedL);
        EXPECT_EQ(outR, expectedR);
    }
}

// Values no host should send: past either end a value counts as that end, and
// NaN leaves the parameter as it was.
TEST(QuadspanParameters, ValuesOutsideTheRangeCountAsItsEnds)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float sent;
        std::optional<float> meant;  // none: the value changes nothing
    };
    // The steps run in sequence on one pair. `sent` gets the raw value, while `meant` gets the end
    // it should count as, or nothing for NaN, so NaN must keep whatever the step before left.
    const Step steps[] = {{0.3f, 0.3f}, {kNaN, {}},     {1.5f, 1.0f},   {kNaN, {}}, {-0.5f, 0.0f},
                          {kInf, 1.0f}, {-kInf, 0.0f}, {1e30f, 1.0f}, {kNaN, {}}};
    const std::vector<float> inL = noise(512, 26), inR = noise(512, 27);
    // Every parameter from EQ to Out Limit is tried on a new pair.
    for (int32_t index = kEQ; index <= kOutLimit; ++index) {
        Plugin sent("quadspan"), meant("quadspan");
        ASSERT_TRUE(sent.loaded() && meant.loaded());
        for (Plugin* p : {&sent, &meant}) {
            // Both instances get the same base setup. Unlinking lets Mst_GainR take its own value.
            p->setParameter(kLoCut, 1.0f);
            p->setParameter(kHiCut, 1.0f);
            p->setParameter(kHiCutFc, 0.7f);
            p->setParameter(kLink, 0.0f);
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "parameter " << index << " set to " << step.sent);
            sent.setParameter(index, step.sent);
            if (step.meant)
                meant.setParameter(index, *step.meant);
            // All parameters are compared after each step, so a value past either end cannot leak
            // into another parameter through a push or the link.
            for (int32_t i = kEQ; i <= kOutLimit; ++i)
                ASSERT_EQ(sent.getParameter(i), meant.getParameter(i)) << i;
            std::vector<float> outL, outR, expectedL, expectedR;
            sent.run(inL, inR, outL, outR);
            meant.run(inL, inR, expectedL, expectedR);
            // The outputs must be bit-identical, not just the stored values.
            ASSERT_EQ(outL, expectedL);
            ASSERT_EQ(outR, expectedR);
        }
    }
}
