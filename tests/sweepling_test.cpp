// sweepling driven through its entry point as a host drives it. Expected
// signals come from a plain double-precision computation of the filter and
// LFO equations below, or from closed forms worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ladder_lanes.h"
#include "numbers.h"
#include "plugin_host.h"
#include "twin_inputs.h"

namespace {

using testhost::Plugin;

// The sample rate the Transport records report and the reference assumes.
constexpr double kRate = 44100.0;

// Parameter indices in the plug-in's own order, as DefaultsAndTheirTexts confirms by name.
enum Param { kType, kCutoff, kQ, kLfoRate, kWavePhase, kLfoAmount, kOutput };

// Repeatable noise from a linear congruential step on a 32-bit unsigned seed that wraps modulo
// 2^32. The top 24 bits divided by 2^23 give [0, 2), which is shifted to [-1, 1) and scaled. The
// same seed always gives the same signal.
std::vector<float> noise(size_t frames, unsigned seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// A host transport: tempo and a position that the test moves between blocks.
struct Transport {
    // A playing transport with a valid position and tempo. Tests set tempo and ppqPos directly
    // between blocks.
    VstTimeInfo info{};
    Transport(double tempo, double ppq)
    {
        info.sampleRate = kRate;
        info.tempo = tempo;
        info.ppqPos = ppq;
        info.flags = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;
    }
};

// Block length in quarter notes: seconds times beats per second. 512 frames at 120 BPM is 512 /
// 44100 · 2, about 0.0232.
double quarterNotesPerBlock(int frames, double tempo) { return frames / kRate * tempo / 60.0; }

// ---------------------------------------------------------------------------
// Reference: the filter and LFO equations in double precision, one block at a
// time, given the song position and tempo at the block start; the ladder's
// states are brought to each new cutoff.
struct Reference {
    // The start values equal the plug-in's load values checked in DefaultsAndTheirTexts.
    // firstBlock gives only the first block its fade-in.
    double type = 0, cutoff = 0.5, q = 0.5, rate = 0.5, wave = 0, amount = 0.4, output = 0.9;
    bool firstBlock = true;
    // 0.0058 is the k floor used below, 1.16 · 0.005. All states start at zero, so the first
    // rescale only scales zeros.
    double ladderK = 0.0058;  // the k the ladder's states are scaled for

    // Four one-pole stages in series. Each output is its input, plus 0.4 times its previous input,
    // plus t times its previous output, and it feeds the next stage.
    struct Chain {
        double prevIn[4] = {}, out[4] = {};
        double run(double in, double t)
        {
            for (int j = 0; j < 4; ++j) {
                const double y = in + 0.4 * prevIn[j] + t * out[j];
                prevIn[j] = in;
                out[j] = y;
                in = y;
            }
            // The fourth stage's output.
            return in;
        }
        // Stage j holds values in proportion to k^(4-j) (input gain k^4,
        // stage gain 1.4/k): a new k takes them to its own levels.
        void rescale(double ratio)
        {
            // Stage j's output is stage j+1's input, so outputs scale by one power less than
            // inputs. With ratio 2, prevIn[0] grows by 16 and out[0] by 8.
            for (int j = 0; j < 4; ++j) {
                prevIn[j] *= std::pow(ratio, 4 - j);
                out[j] *= std::pow(ratio, 3 - j);
            }
        }
    };
    // Chain a runs with feedback from its own last stage and chain b runs without any; the mix
    // below combines the two.
    struct Channel {
        Chain a, b;
        double lp[4] = {}, hp[4] = {};  // u1, u2, y1, y2
    } channel[2];

    static double biquad(double* st, double x, double fb, const double* co)
    {
        const double u = x - fb * st[2];
        const double y = co[0] * u + co[1] * st[0] + co[2] * st[1] - co[3] * st[2] - co[4] * st[3];
        // The histories shift only after y is computed, so y uses the previous sample's values.
        st[1] = st[0];
        st[0] = u;
        st[3] = st[2];
        st[2] = y;
        return y;
    }

    // Computes n frames of both channels from offset, given the position and tempo at the block
    // start. Coefficients change only once per 64-frame chunk, from the LFO phase at that chunk's
    // end.
    void block(const std::vector<float>* in, std::vector<float>* out, size_t offset, int n, double position,
               double tempo)
    {
        // LFO periods in quarter notes per cycle, picked by int(rate · 7): rate 0 gives 0.5, rate
        // 0.5 gives 4, rate 1 gives 32.
        static const double periods[] = {0.5, 1, 2, 4, 8, 16, 24, 32};
        const double period = periods[static_cast<int>(rate * 7)];
        const double blockQuarters = quarterNotesPerBlock(n, tempo);
        // The fractional LFO phase at the block start: position 3.5 with period 2 gives 0.75.
        const double startPhase = position / period - std::floor(position / period);
        // steps counts whole 64-frame chunks, at least 1, and step is the phase one chunk adds.
        // With n = 100, one step covers the whole block, and the second, partial chunk moves the
        // phase a further step.
        const int steps = std::max(1, n / 64);
        const double step = blockQuarters / (steps * period);
        const int typeStep = static_cast<int>(type * 2);
        for (int chunk = 0; chunk * 64 < n; ++chunk) {
            // The phase at the end of this chunk, wrapped into [0, 1).
            double c = startPhase + (chunk + 1) * step;
            c -= std::floor(c);
            // Wave Phase shifts the LFO and wraps again: wave 0.9 with c 0.3 gives 0.2.
            double e = wave + c;
            e -= std::floor(e);
            const double lfo = 0.5 * std::sin(2 * kPi * e);
            // The modulated cutoff is on a squared scale. Cutoff 0.5 and amount 0.4 at the LFO
            // peak of 0.5 give 0.25 + 0.2 = 0.45, then clamped to [0, 1].
            const double mc = std::clamp(cutoff * cutoff + lfo * amount, 0.0, 1.0);

            // At or below 0.005, k stays at 1.16 · 0.005 = 0.0058, so k does not jump at the
            // threshold.
            const double k = mc > 0.005 ? 1.16 * mc : 0.0058;
            // Only the ladder rescales its states and records k. While an IIR type runs, ladderK
            // keeps the last ladder value.
            if (typeStep == 0) {
                for (Channel& s : channel) {
                    s.a.rescale(k / ladderK);
                    s.b.rescale(k / ladderK);
                }
                ladderK = k;
            }
            // Feedback falls slightly as k rises: q 0.5 and k 0.29 give 1.275 · 0.987, about
            // 1.259.
            const double ladderFb = 2.55 * q * (1 - 0.15 * k * k);
            // The input gain g cancels the four stages' 1/k gains, so the ladder without feedback
            // has DC gain 0.35013 · 1.4^4 at every k (see DcGains).
            const double g = 0.35013 * k * k * k * k;
            // w0 = π/2 · mc radians per sample, so mc 1 lies at a quarter of the sample rate.
            // Below 0.005 a fixed 0.005 rad is used.
            const double w0 = mc >= 0.005 ? kPi / 2 * mc : 0.005;
            const double cs = std::cos(w0), alpha = std::sin(w0) / 2, a0 = 1 + alpha;
            // The low pass's taps sum to its denominator, so its DC gain is 1. The high pass's
            // taps sum to 0, so its DC gain is 0.
            const double lp[5] = {(1 - cs) / 2 / a0, (1 - cs) / a0, (1 - cs) / 2 / a0, -2 * cs / a0, (1 - alpha) / a0};
            const double hp[5] = {(1 + cs) / 2 / a0, -(1 + cs) / a0, (1 + cs) / 2 / a0, -2 * cs / a0, (1 - alpha) / a0};
            // IIR feedback is q · (1 - 0.15 mc²); DcGains' iirWithFeedback gives the resulting DC
            // gain, 1 / (1 + fb).
            const double iirFb = q * (1 - 0.15 * mc * mc);

            for (int i = chunk * 64; i < std::min(n, chunk * 64 + 64); ++i) {
                // The first block fades from nearly dry to fully filtered: with n = 300 the first
                // sample's fade is 1/300 and the last sample's is 1.
                const double fade = firstBlock ? (i + 1.0) / n : 1.0;
                for (int ch = 0; ch < 2; ++ch) {
                    Channel& s = channel[ch];
                    const double x = in[ch][offset + i];
                    double y;
                    if (typeStep == 0) {
                        // Ladder a feeds back its previous last-stage output, scaled by ladderFb.
                        // t = 1 - k sets each stage's pole.
                        const double a4 = s.a.run(g * (x - ladderFb * s.a.out[3]), 1 - k);
                        const double b4 = s.b.run(g * x, 1 - k);
                        // 1.5 · a4 plus (0.6 q - 0.5) · b4. At q 0, where a and b agree, this
                        // gives 1.5 - 0.5 = 1 times the ladder.
                        y = output * (1.5 * a4 + (0.6 * q - 0.5) * b4);
                    } else if (typeStep == 1) {
                        y = output * biquad(s.lp, x, iirFb, lp);
                    } else {
                        y = output * biquad(s.hp, x, iirFb, hp);
                    }
                    // Linear cross-fade from the dry x to the filtered y.
                    out[ch][offset + i] = static_cast<float>(x + (y - x) * fade);
                }
            }
        }
        // Only the first block after construction fades.
        firstBlock = false;
    }
};

// Sends the reference's seven values to the plug-in in parameter order.
void apply(Plugin& p, const Reference& r)
{
    p.setParameter(kType, static_cast<float>(r.type));
    p.setParameter(kCutoff, static_cast<float>(r.cutoff));
    p.setParameter(kQ, static_cast<float>(r.q));
    p.setParameter(kLfoRate, static_cast<float>(r.rate));
    p.setParameter(kWavePhase, static_cast<float>(r.wave));
    p.setParameter(kLfoAmount, static_cast<float>(r.amount));
    p.setParameter(kOutput, static_cast<float>(r.output));
}

// Runs in blocks through processReplacing; the transport (if any) advances
// with the rendered frames.
void render(Plugin& p, const std::vector<float>* in, std::vector<float>* out, int blockFrames, Transport* transport)
{
    // Null stands for a host with no time information, as TimeQueriesFollowTheHost also uses it.
    p.timeInfo = transport ? &transport->info : nullptr;
    // Outputs are sized to the input and zeroed before processReplacing overwrites them.
    out[0].assign(in[0].size(), 0.0f);
    out[1].assign(in[1].size(), 0.0f);
    for (size_t start = 0; start < in[0].size(); start += static_cast<size_t>(blockFrames)) {
        // The last block may be shorter: 48000 frames in blocks of 37 end with 48000 - 37 · 1297 =
        // 11 frames.
        const int n = static_cast<int>(std::min<size_t>(blockFrames, in[0].size() - start));
        // The interface takes non-const float**, so the input pointers lose their const.
        float* ins[2] = {const_cast<float*>(in[0].data() + start), const_cast<float*>(in[1].data() + start)};
        float* outs[2] = {out[0].data() + start, out[1].data() + start};
        p.effect->processReplacing(p.effect, ins, outs, n);
        // The position advances only after the block, so each block sees the position at its own
        // start.
        if (transport)
            transport->info.ppqPos += quarterNotesPerBlock(n, transport->info.tempo);
    }
}

// ---------------------------------------------------------------------------

TEST(Sweepling, IdentityAndProgramModel)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.effect->uniqueID, ('k' << 24) | ('e' << 16) | ('0' << 8) | '1');
    // 50 parameters are declared but only the first seven are used; UnusedIndicesAreLeftAlone
    // covers the rest.
    EXPECT_EQ(p.effect->numParams, 50);
    EXPECT_EQ(p.effect->numPrograms, 10);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    // Only these four flag bits are checked.
    EXPECT_EQ(p.effect->flags & (effFlagsCanMono | effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks),
              effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(p.effectName(), "Filter");
    EXPECT_EQ(p.productString(), "Sweepling");
    EXPECT_EQ(p.vendorString(), "kestrune");
    EXPECT_EQ(p.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(p.dispatch(effGetPlugCategory), 0);
    char timeInfo[] = "receiveVstTimeInfo", events[] = "sendVstEvents";
    // 1 means yes and -1 means no.
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, timeInfo), 1);
    EXPECT_EQ(p.dispatch(effCanDo, 0, 0, events), -1);

    EXPECT_EQ(p.programName(), "Default");
    // The indexed-name query is not answered here.
    EXPECT_FALSE(p.programNameIndexed(0).has_value());
    char longName[] = "A name of more than twenty-three letters";
    p.dispatch(effSetProgramName, 0, 0, longName);
    // The first 23 characters are kept.
    EXPECT_EQ(p.programName(), std::string(longName, 23));

    // Programs share the live values and the one name.
    p.setParameter(kCutoff, 0.25f);
    // Programs share one set of values, so switching keeps the edited cutoff and the name.
    p.setProgram(7);
    EXPECT_EQ(p.dispatch(effGetProgram), 7);
    EXPECT_EQ(p.getParameter(kCutoff), 0.25f);
    EXPECT_EQ(p.programName(), std::string(longName, 23));
    // The ten programs run from 0 to 9, so 10 is refused and 7 stays current.
    p.setProgram(10);
    EXPECT_EQ(p.dispatch(effGetProgram), 7);
}

TEST(Sweepling, DefaultsAndTheirTexts)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    struct Row {
        const char* name;
        float value;
        const char* display;
    };
    // Every label is a single space. The cutoff text is 0.5² · 44100 = 11025, and Output's text is
    // the gain 0.9 in dB.
    const Row rows[] = {
        {"Type", 0.0f, "QEL LPF"},       {"Cutoff", 0.5f, "11025.00"},      {"Q", 0.5f, "0.500000"},
        {"LFO Rate", 0.5f, "  1/2  "},   {"LFO Wave Phase", 0.0f, "0.000000"}, {"LFO Amount", 0.4f, "40.00000"},
        {"Output", 0.9f, "-0.91515"},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.paramName(i), rows[i].name);
        EXPECT_EQ(p.paramLabel(i), " ");
        EXPECT_EQ(p.getParameter(i), rows[i].value);
        EXPECT_EQ(p.paramDisplay(i), rows[i].display);
    }
}

TEST(Sweepling, QuantizedAndFormattedTexts)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    p.setSampleRate(96000.0f);  // the cutoff text ignores the rate
    struct Row {
        int index;
        float value;
        const char* display;
    };
    // getParameter returns exactly the value sent; only the text is quantized. Type steps at 0.5
    // and 1. LFO Rate picks int(value · 7), so 0.14 gives 0 (1/16) and 0.15 gives 1.05, step 1
    // (1/8).
    const Row rows[] = {
        {kType, 0.0f, "QEL LPF"},        {kType, 0.49f, "QEL LPF"},      {kType, 0.5f, "IIR LPF"},
        {kType, 0.99f, "IIR LPF"},       {kType, 1.0f, "IIR HPF"},       {kLfoRate, 0.0f, "  1/16  "},
        {kLfoRate, 0.14f, "  1/16  "},   {kLfoRate, 0.15f, "  1/8  "},   {kLfoRate, 0.3f, "  1/4  "},
        {kLfoRate, 0.5f, "  1/2  "},     {kLfoRate, 0.6f, "  1/1  "},    {kLfoRate, 0.75f, "  2/1  "},
        {kLfoRate, 0.99f, "  3/1  "},    {kLfoRate, 1.0f, "  4/1  "},    {kCutoff, 1.0f, "44100.00"},
        {kLfoAmount, 1.0f, "100.0000"},  {kOutput, 1.0f, "0.000000"},    {kOutput, 0.0f, "-oo"},
        {kWavePhase, 0.25f, "0.250000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.index << " at " << row.value);
        p.setParameter(row.index, row.value);
        EXPECT_EQ(p.getParameter(row.index), row.value);
        EXPECT_EQ(p.paramDisplay(row.index), row.display);
    }
}

TEST(Sweepling, UnusedIndicesAreLeftAlone)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    // rawText buffers start as 256 '#', so equality means no byte was written.
    const std::vector<char> untouched(256, '#');
    // Indices 7 to 49 are declared but unused, 50 and up lie beyond the declared count, and -1
    // lies below it.
    for (int index : {7, 8, 25, 49, 50, -1, 100000}) {
        SCOPED_TRACE(index);
        p.setParameter(index, 0.7f);
        EXPECT_EQ(p.getParameter(index), 0.0f);
        EXPECT_EQ(p.rawText(effGetParamName, index), untouched);
        EXPECT_EQ(p.rawText(effGetParamLabel, index), untouched);
        EXPECT_EQ(p.rawText(effGetParamDisplay, index), untouched);
    }
    // The load values, showing that no write to an unused index landed on a real parameter.
    const float defaults[] = {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.4f, 0.9f};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(p.getParameter(i), defaults[i]) << i;
}

// Which blocks ask the host for its time, under a host that moves as told.
std::vector<int> everyBlock(int blocks)
{
    // Used by the stopped-transport scenario, where every block queries.
    std::vector<int> all(blocks);
    for (int b = 0; b < blocks; ++b)
        all[b] = b;
    return all;
}

TEST(Sweepling, TimeQueriesFollowTheHost)
{
    constexpr int kFrames = 512;
    constexpr int kBlocks = 70;
    // Quarter notes per 512-frame block at 120 BPM, about 0.0232.
    const double step = quarterNotesPerBlock(kFrames, 120.0);
    struct Scenario {
        const char* what;
        // Host position before block b, or a negative value for no answer.
        double (*position)(int b, double step);
        double (*tempo)(int b);
        int resumeBefore;  // -1: never
        std::vector<int> queries;
    };
    // The expected lists share one pattern: a query at block 0, then one every 21 blocks. One more
    // query follows on the next block when an answer disagreed with the plug-in's own count (the
    // start at 8, the jump, the tempo change) or after a resume. A stopped transport disagrees on
    // every block.
    const Scenario scenarios[] = {
        {"running from the start", [](int b, double s) { return b * s; }, [](int) { return 120.0; }, -1,
         {0, 21, 42, 63}},
        {"running from bar 3", [](int b, double s) { return 8.0 + b * s; }, [](int) { return 120.0; }, -1,
         {0, 1, 22, 43, 64}},
        {"jump at block 30", [](int b, double s) { return b < 30 ? b * s : 100.0 + (b - 30) * s; },
         [](int) { return 120.0; }, -1, {0, 21, 42, 43, 64}},
        {"transport stopped", [](int, double) { return 5.0; }, [](int) { return 120.0; }, -1, everyBlock(kBlocks)},
        {"tempo halved at block 10",
         [](int b, double s) { return b <= 10 ? b * s : 10 * s + (b - 10) * s / 2; },
         [](int b) { return b < 10 ? 120.0 : 60.0; }, -1, {0, 21, 22, 43, 64}},
        {"resume at block 30", [](int b, double s) { return b * s; }, [](int) { return 120.0; }, 30,
         {0, 21, 30, 31, 52}},
        // Position 0 and no tempo agree with the plug-in's own count.
        {"no time information", [](int, double) { return -1.0; }, [](int) { return 0.0; }, -1, {0, 21, 42, 63}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        Plugin p("sweepling");
        ASSERT_TRUE(p.loaded());
        // The plug-in's own count starts here.
        p.resume();
        Transport transport(120.0, 0.0);
        const std::vector<float> in = noise(kFrames, 3);
        std::vector<float> out(kFrames);
        std::vector<int> queried;
        for (int b = 0; b < kBlocks; ++b) {
            // Suspend and resume just before block resumeBefore.
            if (b == scenario.resumeBefore) {
                p.suspend();
                p.resume();
            }
            const double position = scenario.position(b, step);
            transport.info.ppqPos = position;
            transport.info.tempo = scenario.tempo(b);
            // A negative position stands for no answer.
            p.timeInfo = position < 0 ? nullptr : &transport.info;
            const int before = p.getTimeCalls;
            // Both channels share one input and one output buffer, since only the number of
            // queries matters here.
            float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
            float* outs[2] = {out.data(), out.data()};
            p.effect->processReplacing(p.effect, ins, outs, kFrames);
            // No block may ask more than once.
            ASSERT_LE(p.getTimeCalls - before, 1) << "block " << b;
            if (p.getTimeCalls > before)
                queried.push_back(b);
        }
        EXPECT_EQ(queried, scenario.queries);
        // Every query must ask for exactly position and tempo.
        for (int32_t filter : p.getTimeFilters)
            EXPECT_EQ(filter, kVstPpqPosValid | kVstTempoValid);
    }
}

// The LFO phase follows the song position, at every rate and block length.
TEST(Sweepling, LfoSweepsWithTheSongPosition)
{
    struct Case {
        double type, cutoff, q, rate, wave, amount, output;
        int blockFrames;
        double tempo, start;
    };
    const Case cases[] = {
        {0.5, 0.6, 0.3, 0.0, 0.1, 0.5, 0.8, 512, 120.0, 0.0},   // IIR LPF, 1/16
        {0.0, 0.4, 0.7, 0.3, 0.0, 0.6, 1.0, 100, 140.0, 3.5},   // ladder, 1/4, two chunks per block, clipped at 0
        {1.0, 0.6, 0.5, 0.15, 0.6, 0.4, 0.9, 37, 90.0, 17.25},  // IIR HPF, 1/8, one short chunk
        {0.0, 1.0, 0.2, 0.5, 0.9, 1.0, 0.5, 256, 174.0, 0.0},   // ladder, 1/2, clipped at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", blocks of " << c.blockFrames);
        Plugin p("sweepling");
        ASSERT_TRUE(p.loaded());
        // The reference starts from the same defaults before each field is overwritten from the
        // case.
        Reference ref;
        ref.type = c.type;
        ref.cutoff = c.cutoff;
        ref.q = c.q;
        ref.rate = c.rate;
        ref.wave = c.wave;
        ref.amount = c.amount;
        ref.output = c.output;
        apply(p, ref);
        // Parameters as the plug-in holds them, so both sides use the same values.
        ref.cutoff = p.getParameter(kCutoff);
        ref.q = p.getParameter(kQ);
        ref.wave = p.getParameter(kWavePhase);
        ref.amount = p.getParameter(kLfoAmount);
        ref.output = p.getParameter(kOutput);
        // Resuming before processing matches the reference's fresh state and its first-block fade.
        p.resume();

        const size_t frames = 48000;
        // Different seeds and levels per channel expose a swapped channel.
        const std::vector<float> in[2] = {noise(frames, 11), noise(frames, 12, 0.3f)};
        std::vector<float> out[2], expected[2] = {std::vector<float>(frames), std::vector<float>(frames)};
        Transport transport(c.tempo, c.start);
        render(p, in, out, c.blockFrames, &transport);

        // The reference steps its position with the same block lengths, so both sides see
        // identical positions.
        double position = c.start;
        for (size_t start = 0; start < frames; start += static_cast<size_t>(c.blockFrames)) {
            const int n = static_cast<int>(std::min<size_t>(c.blockFrames, frames - start));
            ref.block(in, expected, start, n, position, c.tempo);
            position += quarterNotesPerBlock(n, c.tempo);
        }
        // 5e-5 allows for float against double arithmetic over 48000 frames.
        EXPECT_LT(testhost::maxAbsDiff(out[0], expected[0]), 5e-5f);
        EXPECT_LT(testhost::maxAbsDiff(out[1], expected[1]), 5e-5f);
    }
}

// Without a tempo the LFO stands still: the filter sounds as with a fixed
// cutoff whose square is Cutoff^2 + lfo * LFO Amount.
TEST(Sweepling, LfoStandsStillWithoutTempo)
{
    struct Case {
        const char* what;
        bool answers;
        double ppq, wave;
    };
    const Case cases[] = {
        {"no time information", false, 0.0, 0.25},
        {"tempo 0 at position 0", true, 0.0, 0.25},
        {"tempo 0 at position 3.3", true, 3.3, 0.0},
        {"wave phase 1 is phase 0", false, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float cutoff = 0.5f, amount = 0.5f;
        // LFO Rate 1/2: a cycle lasts 4 quarter notes.
        const double lfo = 0.5 * std::sin(2 * kPi * (c.wave + std::fmod(c.ppq / 4.0, 1.0)));
        const float fixedCutoff = static_cast<float>(std::sqrt(cutoff * cutoff + lfo * amount));

        Plugin swept("sweepling"), fixed("sweepling");
        ASSERT_TRUE(swept.loaded() && fixed.loaded());
        for (Plugin* p : {&swept, &fixed}) {
            // IIR LPF on both instances, so the ladder's rescaling plays no part.
            p->setParameter(kType, 0.5f);
            p->setParameter(kQ, 0.3f);
            p->resume();
        }
        swept.setParameter(kCutoff, cutoff);
        swept.setParameter(kLfoAmount, amount);
        swept.setParameter(kWavePhase, static_cast<float>(c.wave));
        // The fixed instance runs with no LFO, so its squared cutoff is exactly the swept
        // instance's frozen value.
        fixed.setParameter(kCutoff, fixedCutoff);
        fixed.setParameter(kLfoAmount, 0.0f);

        const std::vector<float> in[2] = {noise(20000, 5), noise(20000, 6)};
        std::vector<float> a[2], b[2];
        // Tempo 0 with a valid position; it is handed over only in the cases where the host
        // answers.
        Transport stopped(0.0, c.ppq);
        render(swept, in, a, 512, c.answers ? &stopped : nullptr);
        // The fixed instance gets no time at all; with LFO Amount 0 it needs none.
        render(fixed, in, b, 512, nullptr);
        EXPECT_LT(testhost::maxAbsDiff(a[0], b[0]), 1e-5f);
        EXPECT_LT(testhost::maxAbsDiff(a[1], b[1]), 1e-5f);
    }
}

// Gains for a constant input once settled, from the filters' closed forms.
TEST(Sweepling, DcGains)
{
    // Each stage without feedback settles at y = 1.4x / k, so four stages give (1.4/k)^4. The
    // input gain 0.35013 k^4 cancels k, giving 0.35013 · 3.8416 ≈ 1.345 at any cutoff.
    const double ladderDc = 0.35013 * std::pow(1.4, 4);  // 1.345
    // The closed loop around a gives a4 = G / (1 + fb G). For mc 0.25 and q 0.5: k 0.29, fb ≈
    // 1.259, a4 ≈ 0.499, and the total is 1.5 · 0.499 - 0.2 · 1.345 ≈ 0.480.
    auto ladderWithFeedback = [ladderDc](double mc, double q) {
        const double k = 1.16 * mc;
        const double fb = 2.55 * q * (1 - 0.15 * k * k);
        const double a4 = ladderDc / (1 + fb * ladderDc);
        return 1.5 * a4 + (0.6 * q - 0.5) * ladderDc;
    };
    // The low pass passes DC with gain 1, so feedback fb gives 1 / (1 + fb). At mc 0.0025 and q 1
    // that is about 1/2.
    auto iirWithFeedback = [](double mc, double q) { return 1 / (1 + q * (1 - 0.15 * mc * mc)); };
    struct Case {
        float type, cutoff, q;
        double expected;
    };
    // The mc arguments are the squared cutoffs: 0.25 for 0.5 and 0.64 for 0.8. At q 0 the ladder
    // mix is 1.5 - 0.5 = 1 times its DC gain. Type 0.99 is still the low pass, and the high pass
    // gives 0 at any Q.
    const Case cases[] = {
        {0.0f, 0.3f, 0.0f, ladderDc},
        {0.0f, 0.6f, 0.0f, ladderDc},
        {0.0f, 0.9f, 0.0f, ladderDc},
        {0.0f, 0.5f, 0.5f, ladderWithFeedback(0.25, 0.5)},
        {0.0f, 0.8f, 0.9f, ladderWithFeedback(0.64, 0.9)},
        {0.5f, 0.5f, 0.0f, 1.0},
        {0.99f, 0.7f, 0.0f, 1.0},
        {1.0f, 0.5f, 0.0f, 0.0},
        {1.0f, 0.5f, 0.8f, 0.0},
        {0.5f, 0.05f, 1.0f, iirWithFeedback(0.0025, 1.0)},  // about 1/2
        {0.5f, 0.6f, 0.5f, iirWithFeedback(0.36, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", cutoff " << c.cutoff << ", q " << c.q);
        Plugin p("sweepling");
        ASSERT_TRUE(p.loaded());
        p.setParameter(kType, c.type);
        p.setParameter(kCutoff, c.cutoff);
        p.setParameter(kQ, c.q);
        // LFO Amount 0 holds the cutoff still, and Output 1 is unity gain (0 dB in its text).
        p.setParameter(kLfoAmount, 0.0f);
        p.setParameter(kOutput, 1.0f);
        // The channels differ in level and sign, to check that both scale by the same gain.
        const std::vector<float> in[2] = {std::vector<float>(30000, 1.0f), std::vector<float>(30000, -0.5f)};
        std::vector<float> out[2];
        render(p, in, out, 512, nullptr);
        // After 30000 frames the output has settled, so only the last sample is compared.
        EXPECT_NEAR(out[0].back(), c.expected, 1e-4);
        EXPECT_NEAR(out[1].back(), -0.5 * c.expected, 1e-4);
    }
}

// Output 0 silences the filter, which leaves the cross-fade itself audible:
// the first block runs from the dry input down to the filtered (silent)
// signal, and no later block fades again, also after suspend and resume.
TEST(Sweepling, FadesInOverTheFirstBlockOnly)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    // Output 0 silences the filtered signal, leaving only the dry share of the fade.
    p.setParameter(kOutput, 0.0f);
    p.resume();
    const int n = 300;
    const std::vector<float> in[2] = {std::vector<float>(n, 1.0f), std::vector<float>(n, -0.5f)};
    std::vector<float> out[2];
    render(p, in, out, n, nullptr);
    for (int i = 0; i < n; ++i) {
        // The dry share left at frame i falls from nearly 1 to 0; at i = 149 it is 0.5.
        const double remaining = 1.0 - (i + 1.0) / n;
        ASSERT_NEAR(out[0][i], remaining, 1e-5) << i;
        ASSERT_NEAR(out[1][i], -0.5 * remaining, 1e-5) << i;
    }
    // Two more rounds in 128-frame blocks must stay silent, the second one after a suspend and
    // resume.
    for (int round = 0; round < 2; ++round) {
        render(p, in, out, 128, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT(*std::max_element(out[ch].begin(), out[ch].end(),
                                        [](float a, float b) { return std::fabs(a) < std::fabs(b); }),
                      1e-6f);
        p.suspend();
        p.resume();
    }
}

TEST(Sweepling, ProcessAddsWhereProcessReplacingOverwrites)
{
    Plugin replacing("sweepling"), adding("sweepling");
    ASSERT_TRUE(replacing.loaded() && adding.loaded());
    for (Plugin* p : {&replacing, &adding}) {
        p->setParameter(kType, 0.0f);
        p->setParameter(kQ, 0.8f);
        p->setParameter(kLfoAmount, 0.7f);
        p->resume();
    }
    // Each instance has its own transport, so both see the same positions.
    Transport t1(128.0, 0.0), t2(128.0, 0.0);
    replacing.timeInfo = &t1.info;
    adding.timeInfo = &t2.info;
    const std::vector<float> inL = noise(512, 21), inR = noise(512, 22);
    for (int block = 0; block < 5; ++block) {
        // Outputs start at 9, so any sample left unwritten shows.
        std::vector<float> outL(512, 9.0f), outR(512, 9.0f);
        replacing.processReplacing(inL, inR, outL, outR);
        // Each block gets new held contents, so the sum cannot match by chance.
        const std::vector<float> heldL = noise(512, 31 + block), heldR = noise(512, 41 + block);
        std::vector<float> sumL = heldL, sumR = heldR;
        adding.process(inL, inR, sumL, sumR);
        for (int i = 0; i < 512; ++i) {
            // 1e-6 allows for rounding in the float addition.
            ASSERT_NEAR(sumL[i] - heldL[i], outL[i], 1e-6) << block << ":" << i;
            ASSERT_NEAR(sumR[i] - heldR[i], outR[i], 1e-6) << block << ":" << i;
        }
        t1.info.ppqPos += quarterNotesPerBlock(512, 128.0);
        // Both transports advance by one block.
        t2.info.ppqPos += quarterNotesPerBlock(512, 128.0);
    }
}

TEST(Sweepling, InPlaceBuffersGiveTheSameResult)
{
    Plugin separate("sweepling"), inPlace("sweepling");
    ASSERT_TRUE(separate.loaded() && inPlace.loaded());
    const std::vector<float> inL = noise(1000, 51), inR = noise(1000, 52);
    std::vector<float> outL, outR;
    separate.processReplacing(inL, inR, outL, outR);
    std::vector<float> bufL = inL, bufR = inR;
    float* buffers[2] = {bufL.data(), bufR.data()};
    // The same pointers serve as input and output. Each channel's input must be read before its
    // output is written, and the result must match separate buffers bit for bit.
    inPlace.effect->processReplacing(inPlace.effect, buffers, buffers, 1000);
    EXPECT_EQ(bufL, outL);
    EXPECT_EQ(bufR, outR);
}

// A Type value beyond the three steps runs no filter: the last filtered
// result is held, whatever the input.
TEST(Sweepling, TypeBeyondTheStepsHoldsTheLastResult)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    // IIR LPF at Q 0 with Output 0.5: DC gain 1 times 0.5, so the left output settles at 0.5.
    p.setParameter(kType, 0.5f);
    p.setParameter(kQ, 0.0f);
    p.setParameter(kLfoAmount, 0.0f);
    p.setParameter(kOutput, 0.5f);
    const std::vector<float> dc[2] = {std::vector<float>(20000, 1.0f), std::vector<float>(20000, -1.0f)};
    std::vector<float> out[2];
    render(p, dc, out, 512, nullptr);
    const float heldL = out[0].back(), heldR = out[1].back();
    EXPECT_NEAR(heldL, 0.5f, 1e-4f);

    // int(1.6 · 2) = 3, past the three steps 0..2.
    p.setParameter(kType, 1.6f);
    const std::vector<float> in[2] = {noise(2048, 61), noise(2048, 62)};
    render(p, in, out, 512, nullptr);
    // Every sample equals the last filtered value, whatever the noise.
    for (size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_NEAR(out[0][i], heldL, 1e-6f) << i;
        ASSERT_NEAR(out[1][i], heldR, 1e-6f) << i;
    }
}

TEST(Sweepling, EmptyBlockWritesNothing)
{
    Plugin p("sweepling");
    ASSERT_TRUE(p.loaded());
    std::vector<float> in(8, 0.5f), outL(8, 7.0f), outR(8, 7.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // Zero frames through both routines must leave the outputs as they were.
    p.effect->processReplacing(p.effect, ins, outs, 0);
    p.effect->process(p.effect, ins, outs, 0);
    EXPECT_EQ(outL, std::vector<float>(8, 7.0f));
    EXPECT_EQ(outR, std::vector<float>(8, 7.0f));
}

// A NaN or infinite input sample spoils at most the rest of its 64-sample
// chunk; the filter then starts again from rest.
TEST(Sweepling, RecoversFromNonFiniteInput)
{
    // Each of the three filter types, with both a NaN and an infinity.
    for (float type : {0.0f, 0.5f, 1.0f}) {
        for (float bad : {NAN, INFINITY}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << ", input " << bad);
            Plugin spoiled("sweepling"), clean("sweepling");
            ASSERT_TRUE(spoiled.loaded() && clean.loaded());
            for (Plugin* p : {&spoiled, &clean}) {
                p->setParameter(kType, type);
                p->setParameter(kQ, 0.7f);
                p->setParameter(kLfoAmount, 0.0f);
            }
            std::vector<float> in[2] = {noise(2048, 1), noise(2048, 2)};
            std::vector<float> out[2];
            // Frame 522 falls in the 64-sample chunk 512..575; from 576 on the output must be
            // finite.
            in[0][512 + 10] = bad;
            render(spoiled, in, out, 512, nullptr);
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 512 + 64; i < out[ch].size(); ++i)
                    ASSERT_TRUE(std::isfinite(out[ch][i])) << ch << ":" << i;

            // From rest again: the same as a fresh filter (past its fade) fed
            // the input from that chunk on.
            std::vector<float> warm[2] = {std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
            std::vector<float> discard[2];
            // 512 frames of silence take the clean instance through its first-block fade, so its
            // next block is unfaded, like the spoiled instance after frame 576.
            render(clean, warm, discard, 512, nullptr);
            // Input from frame 576 on, the chunk after the spoiled one.
            const std::vector<float> rest[2] = {std::vector<float>(in[0].begin() + 576, in[0].end()),
                                                std::vector<float>(in[1].begin() + 576, in[1].end())};
            std::vector<float> expected[2];
            render(clean, rest, expected, 512, nullptr);
            EXPECT_LT(testhost::maxAbsDiff(std::vector<float>(out[0].begin() + 576, out[0].end()), expected[0]),
                      1e-4f);
        }
    }
}

}  // namespace

namespace {

// One set of the settings a user or an automation lane changes while audio plays.
struct Setting {
    // Field order matches the brace lists in the cases below: type, cutoff, q, LFO Amount.
    float type, cutoff, q, lfoAmount;
};

// Peak output over 0.3 noise when the settings step between a and b before
// every block (or stay at a when b is null), with the transport running at
// 120 beats per minute and the LFO at 1/16.
float peakWhileSwitching(const Setting& a, const Setting* b, int blockFrames)
{
    Plugin p("sweepling");
    // NaN makes the callers' isfinite check fail if the plug-in does not load.
    if (!p.loaded())
        return NAN;
    // LFO 1/16 and Output 1 for every run; only the four Setting fields vary.
    p.setParameter(kLfoRate, 0.0f);
    p.setParameter(kOutput, 1.0f);
    p.resume();
    const size_t frames = 44100;
    const std::vector<float> in[2] = {noise(frames, 71, 0.3f), noise(frames, 72, 0.3f)};
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    Transport transport(120.0, 0.0);
    p.timeInfo = &transport.info;
    for (size_t start = 0, block = 0; start < frames; start += static_cast<size_t>(blockFrames), ++block) {
        // Even blocks use a, odd blocks use b.
        const Setting& s = b && block % 2 ? *b : a;
        p.setParameter(kType, s.type);
        p.setParameter(kCutoff, s.cutoff);
        p.setParameter(kQ, s.q);
        p.setParameter(kLfoAmount, s.lfoAmount);
        const int n = static_cast<int>(std::min<size_t>(blockFrames, frames - start));
        float* ins[2] = {const_cast<float*>(in[0].data() + start), const_cast<float*>(in[1].data() + start)};
        float* outs[2] = {out[0].data() + start, out[1].data() + start};
        p.effect->processReplacing(p.effect, ins, outs, n);
        // The transport moves on so the LFO keeps sweeping.
        transport.info.ppqPos += quarterNotesPerBlock(n, 120.0);
    }
    // Any non-finite sample makes the result infinite, which fails the bound.
    for (int ch = 0; ch < 2; ++ch)
        for (float x : out[ch])
            if (!std::isfinite(x))
                return INFINITY;
    return std::max(testhost::peakOf(out[0]), testhost::peakOf(out[1]));
}

}  // namespace

// A setting that steps while audio plays gives no more than a few times what
// either setting gives held still.
TEST(Sweepling, SteppedSettingsStayNearWhatEitherGivesHeldStill)
{
    struct Case {
        const char* what;
        Setting a, b;
        int blockFrames;
    };
    const Case cases[] = {
        {"ladder, cutoff 0.2 and 0.6 at Q 0.5", {0.0f, 0.2f, 0.5f, 0.0f}, {0.0f, 0.6f, 0.5f, 0.0f}, 512},
        {"ladder, cutoff 0.2 and 1 at Q 0.5", {0.0f, 0.2f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.5f, 0.0f}, 512},
        {"ladder, cutoff 0.2 and 1 at Q 1", {0.0f, 0.2f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f, 0.0f}, 512},
        {"ladder, cutoff 0.05 and 0.9 at Q 0.8", {0.0f, 0.05f, 0.8f, 0.0f}, {0.0f, 0.9f, 0.8f, 0.0f}, 64},
        {"ladder, Q 0 and 1 at cutoff 0.7", {0.0f, 0.7f, 0.0f, 0.0f}, {0.0f, 0.7f, 1.0f, 0.0f}, 512},
        {"ladder, LFO Amount 0 and 1 at Q 1", {0.0f, 0.5f, 1.0f, 0.0f}, {0.0f, 0.5f, 1.0f, 1.0f}, 64},
        {"ladder at 0.2 and IIR LPF at 1, Q 1", {0.0f, 0.2f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f}, 512},
        {"IIR LPF, cutoff 0.2 and 1 at Q 1", {0.5f, 0.2f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f}, 512},
        {"IIR HPF, cutoff 0.2 and 1 at Q 1", {1.0f, 0.2f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 512},
        {"IIR LPF, LFO Amount 0 and 1 at Q 1", {0.5f, 0.5f, 1.0f, 0.0f}, {0.5f, 0.5f, 1.0f, 1.0f}, 64},
        {"IIR HPF, cutoff 0.2 and 1 at Q 0.5", {1.0f, 0.2f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.5f, 0.0f}, 512},
        {"IIR HPF, cutoff 0.5 and 1 at Q 1", {1.0f, 0.5f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 512},
        {"IIR HPF, cutoff 0.3 and 0.8 at Q 0.8", {1.0f, 0.3f, 0.8f, 0.0f}, {1.0f, 0.8f, 0.8f, 0.0f}, 64},
        {"IIR HPF, LFO Amount 0 and 1 at Q 1", {1.0f, 0.6f, 1.0f, 0.0f}, {1.0f, 0.6f, 1.0f, 1.0f}, 64},
        {"IIR LPF, cutoff 0.05 and 0.9 at Q 0.9", {0.5f, 0.05f, 0.9f, 0.0f}, {0.5f, 0.9f, 0.9f, 0.0f}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The worse of the two held settings is the yardstick.
        const float heldStill = std::max(peakWhileSwitching(c.a, nullptr, c.blockFrames),
                                         peakWhileSwitching(c.b, nullptr, c.blockFrames));
        const float switching = peakWhileSwitching(c.a, &c.b, c.blockFrames);
        ASSERT_TRUE(std::isfinite(heldStill));
        // Stepping may reach at most three times the held peak.
        EXPECT_LE(switching, 3.0f * heldStill) << "held still peaks at " << heldStill;
    }
}

namespace {

// Output over noise in blocks of 512 at 44.1 kHz when the host answers each
// block's time query with answer(block), or with nothing for null.
std::vector<float> renderWithHostTime(Plugin& p, const std::function<const VstTimeInfo*(int block)>& answer,
                                      size_t frames = 44100)
{
    const std::vector<float> in = noise(frames, 81, 0.3f);
    std::vector<float> out(frames);
    VstTimeInfo record{};
    int block = 0;
    // Called when the plug-in asks for the time. The answer is copied into record, so the reply
    // stays valid after answer's own storage changes; null gives no time information.
    p.onGetTime = [&](Plugin& host) {
        const VstTimeInfo* given = answer(block);
        if (given)
            record = *given;
        host.timeInfo = given ? &record : nullptr;
    };
    // block counts 512-frame blocks. The callback reads it by reference, so it answers for the
    // block being processed.
    for (size_t start = 0; start < frames; start += 512, ++block) {
        const int n = static_cast<int>(std::min<size_t>(512, frames - start));
        // Mono: both channels read one input and write one output.
        float* ins[2] = {const_cast<float*>(in.data() + start), const_cast<float*>(in.data() + start)};
        float* outs[2] = {out.data() + start, out.data() + start};
        p.effect->processReplacing(p.effect, ins, outs, n);
    }
    return out;
}

// A time record at kRate with the given flags, tempo and position.
VstTimeInfo timeAnswer(int32_t flags, double tempo, double ppq)
{
    VstTimeInfo t{};
    t.sampleRate = kRate;
    t.flags = flags;
    t.tempo = tempo;
    t.ppqPos = ppq;
    return t;
}


// A deep, fast LFO sweeps the ladder through the bottom of its range, where
// each chunk's step is a large change of k: the output stays near what the
// ladder gives held anywhere along the sweep.
TEST(Sweepling, FastDeepSweepStaysNearTheHeldLadder)
{
    for (float q : {0.5f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "Q " << q);
        float heldStill = 0.0f;
        // Held runs for modCutoff from 0 to 0.75 in steps of 0.05. Cutoff is set to √modCutoff, so
        // its square, the modulated value, equals modCutoff.
        for (float modCutoff = 0.0f; modCutoff <= 0.76f; modCutoff += 0.05f)
            heldStill = std::max(heldStill, peakWhileSwitching({0.0f, std::sqrt(modCutoff), q, 0.0f}, nullptr, 512));
        // Cutoff 0.5 with LFO Amount 1 swings modCutoff from 0 (clipped) to 0.75.
        const float swept = peakWhileSwitching({0.0f, 0.5f, q, 1.0f}, nullptr, 512);
        EXPECT_LE(swept, 3.0f * heldStill) << "held still peaks at " << heldStill;
    }
}

// The time record counts only as far as the host marks it valid. With no
// valid position, or one that stands still, the LFO runs on from its own
// phase at the host's tempo: the sound of a transport running from there.
TEST(Sweepling, LfoRunsOnWithoutAnAdvancingPosition)
{
    constexpr int32_t kBoth = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;
    // Tempo and the nanoseconds field are valid; the position is not.
    constexpr int32_t kTempoOnly = kVstTempoValid | kVstNanosValid | kVstTransportPlaying;
    using Answer = std::function<const VstTimeInfo*(int)>;
    // A transport running at `tempo` from `from`, as a host that flags both.
    auto running = [](double tempo, double from) {
        return [tempo, from](int block) {
            static VstTimeInfo t;
            t = timeAnswer(kBoth, tempo, from + block * quarterNotesPerBlock(512, tempo));
            return &t;
        };
    };
    auto constant = [](VstTimeInfo t) {
        return [t](int) {
            static VstTimeInfo held;
            held = t;
            return &held;
        };
    };
    struct Case {
        const char* what;
        Answer host, soundsLike;
    };
    // Each host answer must sound like a running transport. A stopped one sounds like one running
    // from where it stands. A tempo with no valid position sounds like one running from 0 at that
    // tempo, whatever the field holds. A running position with no valid tempo sounds like tempo 0
    // at that position.
    const Case cases[] = {
        {"transport stopped at 5", constant(timeAnswer(kBoth, 120.0, 5.0)), running(120.0, 5.0)},
        {"tempo but no position, position field 0", constant(timeAnswer(kTempoOnly, 120.0, 0.0)),
         running(120.0, 0.0)},
        {"tempo but no position, position field 77.7", constant(timeAnswer(kTempoOnly, 97.0, 77.7)),
         running(97.0, 0.0)},
        {"a running position without a valid tempo",
         [](int block) {
             static VstTimeInfo t;
             t = timeAnswer(kVstPpqPosValid, 120.0, 2.5 + block * quarterNotesPerBlock(512, 120.0));
             return &t;
         },
         [](int block) {
             static VstTimeInfo t;
             t = timeAnswer(kBoth, 0.0, 2.5 + block * quarterNotesPerBlock(512, 120.0));
             return &t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin actual("sweepling"), expected("sweepling");
        ASSERT_TRUE(actual.loaded() && expected.loaded());
        for (Plugin* p : {&actual, &expected}) {
            p->setParameter(kType, 0.5f);
            p->setParameter(kLfoRate, 0.0f);  // 1/16: a cycle every half beat
            p->setParameter(kLfoAmount, 1.0f);
            p->resume();
        }
        // Both renders use the same noise and block sizes, so they may differ only by rounding.
        EXPECT_LT(testhost::maxAbsDiff(renderWithHostTime(actual, c.host), renderWithHostTime(expected, c.soundsLike)),
                  1e-6f);
    }
}

// After a suspend and resume the filters start from rest: silence in gives
// silence out from the first frame, whatever rang before, as from a fresh
// instance. (What is left is the filters' reply to the tiny alternating
// offset that keeps their states out of denormals.)
TEST(Sweepling, StartsFromRestAfterSuspendAndResume)
{
    for (float type : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        Plugin p("sweepling");
        ASSERT_TRUE(p.loaded());
        p.setParameter(kType, type);
        p.setParameter(kQ, 1.0f);
        p.setParameter(kLfoAmount, 0.0f);
        p.resume();
        const std::vector<float> loud[2] = {noise(8192, 91, 0.9f), noise(8192, 92, 0.9f)};
        std::vector<float> out[2];
        render(p, loud, out, 512, nullptr);
        ASSERT_GT(testhost::peakOf(out[0], 8000), 0.05f);  // it was ringing
        p.suspend();
        p.resume();
        const std::vector<float> silence[2] = {std::vector<float>(2048, 0.0f), std::vector<float>(2048, 0.0f)};
        render(p, silence, out, 512, nullptr);
        // The 1e-10 bound leaves room only for the filters' reply to the anti-denormal offset.
        EXPECT_LT(std::max(testhost::peakOf(out[0]), testhost::peakOf(out[1])), 1e-10f);
    }
}

// A value no host should send (outside 0..1, or not a number) is taken as
// the nearest end of the range, or changes nothing.
TEST(Sweepling, ValuesOutsideTheRangeStayHarmless)
{
    struct Case {
        float type;
        int index;
        float sent, takenAs;
    };
    // Finite values out of range are clamped: 1.5, 7 and 1e30 go to 1, and -0.5 goes to 0. NaN and
    // ±infinity change nothing, so the parameter keeps 0.6.
    const Case cases[] = {
        {0.0f, kQ, 1.5f, 1.0f},          {0.5f, kQ, 1.5f, 1.0f},          {1.0f, kQ, 1.5f, 1.0f},
        {0.0f, kQ, -0.5f, 0.0f},         {0.5f, kQ, -0.5f, 0.0f},         {1.0f, kQ, -0.5f, 0.0f},
        {0.0f, kQ, NAN, 0.6f},           {0.0f, kCutoff, NAN, 0.6f},      {0.5f, kCutoff, INFINITY, 0.6f},
        {0.0f, kLfoAmount, NAN, 0.6f},   {0.5f, kLfoAmount, 7.0f, 1.0f},  {1.0f, kWavePhase, -INFINITY, 0.6f},
        {0.0f, kOutput, 1e30f, 1.0f},    {0.5f, kOutput, NAN, 0.6f},      {0.5f, kLfoRate, NAN, 0.6f},
        {1.0f, kCutoff, 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", parameter " << c.index << " set to " << c.sent);
        Plugin sent("sweepling"), takenAs("sweepling");
        ASSERT_TRUE(sent.loaded() && takenAs.loaded());
        for (Plugin* p : {&sent, &takenAs}) {
            // Every parameter except Type starts at 0.6, so a value that changes nothing reads as
            // 0.6.
            for (int i = kCutoff; i <= kOutput; ++i)
                p->setParameter(i, 0.6f);
            p->setParameter(kType, c.type);
            p->resume();
        }
        sent.setParameter(c.index, c.sent);
        takenAs.setParameter(c.index, c.takenAs);
        // The plug-in reports the value it took.
        EXPECT_EQ(sent.getParameter(c.index), c.takenAs);
        Transport t1(120.0, 0.0), t2(120.0, 0.0);
        const std::vector<float> in[2] = {noise(30000, 93), noise(30000, 94)};
        std::vector<float> a[2], b[2];
        render(sent, in, a, 512, &t1);
        render(takenAs, in, b, 512, &t2);
        // Bit-identical output means the taken value is all the plug-in acts on.
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
    }
}

// The ladder's four lanes against their plain twin, one sample and one channel
// at a time through QelLadderPair::process, from the same state on the same
// input: the same bits out, and the same ladder state and carry after every
// chunk. An offset of 0 lets the input's denormals and signed zeros reach
// the ladder as they are.
TEST(Sweepling, LadderLanesGiveThePlainLaddersBits)
{
    using sweepling::ChunkCarry;
    using sweepling::LadderCoefficients;
    using sweepling::QelLadderPair;
    struct Case {
        float cutoff, resonance, gain;
        bool replace, fading;
        float offset;
        int32_t chunk;
    };
    // Chunk lengths include 1, 5, 7, 31 and 33 as well as 32 and 64, so chunks that are not a
    // multiple of the four lanes are covered. The offsets include 0 and both signs.
    const Case cases[] = {
        {0.5f, 0.5f, 0.9f, true, false, 1e-13f, 32},   {0.05f, 1.0f, 1.0f, true, true, 1e-13f, 33},
        {1.0f, 0.0f, 0.5f, false, false, 1e-13f, 7},   {0.002f, 0.8f, 1.0f, false, true, 0.0f, 32},
        {0.3f, 1.0f, 2.0f, true, false, 0.0f, 1},      {0.8f, 0.2f, 0.7f, false, false, 0.0f, 31},
        {0.0f, 0.6f, 1.0f, true, true, 0.0f, 64},      {0.6f, 0.9f, 1.0f, false, true, -1e-13f, 5},
    };
    const twininput::Stereo in = twininput::mixedSignal(40000, 17, 1.0f, 3000, false);
    const int32_t frames = static_cast<int32_t>(in.left.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cutoff " << c.cutoff << ", resonance " << c.resonance << ", chunk "
                                          << c.chunk << (c.replace ? ", replacing" : ", adding")
                                          << (c.fading ? ", fading" : ""));
        // Both ladders run from the same coefficients.
        const LadderCoefficients k = LadderCoefficients::make(c.cutoff, c.resonance, c.gain);
        QelLadderPair lanes, plain;
        ChunkCarry laneCarry{0.0f, 0.0f, c.offset, c.fading ? 0.0f : 1.0f};
        ChunkCarry plainCarry = laneCarry;
        // When fading, the step spreads the fade over the whole input; otherwise it is 0.
        const float fadeStep = c.fading ? 1.0f / static_cast<float>(frames) : 0.0f;
        // Adding goes onto what the outputs hold already.
        twininput::Stereo laneOut = in, plainOut = in;
        for (int32_t start = 0; start < frames; start += c.chunk) {
            // The last chunk may be shorter: 40000 frames in chunks of 33 end with 40000 - 33 ·
            // 1212 = 4 frames.
            const int32_t length = std::min(c.chunk, frames - start);
            const float* inL = in.left.data() + start;
            const float* inR = in.right.data() + start;
            float* lL = laneOut.left.data() + start;
            float* lR = laneOut.right.data() + start;
            float* pL = plainOut.left.data() + start;
            float* pR = plainOut.right.data() + start;
            // replace and fading are template arguments, so each combination needs its own branch.
            if (c.replace && c.fading) {
                laneCarry = sweepling::runLadderLanes<true, true>(inL, inR, lL, lR, length, fadeStep, k, lanes, laneCarry);
                plainCarry = sweepling::runLadderPlain<true, true>(inL, inR, pL, pR, length, fadeStep, k, plain, plainCarry);
            } else if (c.replace) {
                laneCarry = sweepling::runLadderLanes<true, false>(inL, inR, lL, lR, length, fadeStep, k, lanes, laneCarry);
                plainCarry = sweepling::runLadderPlain<true, false>(inL, inR, pL, pR, length, fadeStep, k, plain, plainCarry);
            } else if (c.fading) {
                laneCarry = sweepling::runLadderLanes<false, true>(inL, inR, lL, lR, length, fadeStep, k, lanes, laneCarry);
                plainCarry = sweepling::runLadderPlain<false, true>(inL, inR, pL, pR, length, fadeStep, k, plain, plainCarry);
            } else {
                laneCarry = sweepling::runLadderLanes<false, false>(inL, inR, lL, lR, length, fadeStep, k, lanes, laneCarry);
                plainCarry = sweepling::runLadderPlain<false, false>(inL, inR, pL, pR, length, fadeStep, k, plain, plainCarry);
            }
            // A byte comparison, so signed zeros or NaNs with different bits count as different
            // where == would not.
            ASSERT_EQ(std::memcmp(&lanes, &plain, sizeof lanes), 0) << "ladder state after frame " << start + length;
            ASSERT_EQ(std::memcmp(&laneCarry, &plainCarry, sizeof laneCarry), 0) << "carry after frame " << start + length;
        }
        // firstDifference gives an empty text when the buffers match.
        EXPECT_EQ(twininput::firstDifference(laneOut.left, plainOut.left), "");
        EXPECT_EQ(twininput::firstDifference(laneOut.right, plainOut.right), "");
    }
}

}  // namespace
