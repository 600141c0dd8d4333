// The host interface layer as a host meets it, through twistband's entry
// point, and the display routines every plug-in's texts come from.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "plugin_host.h"

namespace {

// Repeatable test signal with no random generator. 37 and 101 share no factor, so (i * 37) % 101
// visits every value 0..100 once per 101 frames, and the output spreads over [-scale/2, scale/2).
// For example, i = 1 with scale 1 gives 37/101 - 0.5, about -0.134.
std::vector<float> ramp(size_t frames, float scale)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = scale * static_cast<float>((i * 37) % 101) / 101.0f - 0.5f * scale;
    return out;
}

// True when nothing after the first terminator was touched ('#' pre-fill).
bool untouchedPastTerminator(const std::vector<char>& buffer)
{
    // A buffer with no terminator at all fails, so a text that ran to the very end of the buffer
    // is caught as well.
    auto end = std::find(buffer.begin(), buffer.end(), '\0');
    // all_of over an empty range is true, so a terminator in the last byte passes.
    return end != buffer.end() && std::all_of(end + 1, buffer.end(), [](char c) { return c == '#'; });
}

// Used for refused queries: nothing may be written anywhere in the buffer, not even a terminator.
bool untouched(const std::vector<char>& buffer)
{
    return std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; });
}

}  // namespace

// The raw entry point is given the host's version answer. A host that answers 0 must get no record
// at all.
TEST(Shell, EntryRefusesHostWithoutVersion)
{
    EXPECT_EQ(testhost::rawEntry("twistband", 0), nullptr);
    AEffect* effect = testhost::rawEntry("twistband", 2400);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->resvd1, 0);  // both belong to the host
    EXPECT_EQ(effect->resvd2, 0);
    // The raw record is not held by testhost::Plugin, so the test ends the instance itself with
    // effClose.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST(Shell, BothEntryPointsExported)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at first
    // call. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* library = dlopen(testhost::pluginPath("twistband").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "VSTPluginMain"), nullptr);
    EXPECT_NE(dlsym(library, "main"), nullptr);
    // dlclose balances this dlopen; other loads in the process may still hold the library.
    dlclose(library);
}

TEST(Shell, RecordFields)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    const AEffect& e = *p.effect;
    EXPECT_EQ(e.magic, 0x56737450);  // 'VstP'
    EXPECT_EQ(e.uniqueID, ('t' << 24) | ('e' << 16) | ('s' << 8) | 't');
    EXPECT_EQ(e.numPrograms, 3);
    EXPECT_EQ(e.numParams, 8);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // EXPECT_EQ on the whole mask means no other flag bit may be set.
    EXPECT_EQ(e.flags, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.version, 1);
    EXPECT_NE(e.object, nullptr);
    // The adding and the overwriting paths are separate routines;
    // ProcessAddsProcessReplacingOverwrites checks that they behave differently.
    EXPECT_NE(e.process, e.processReplacing);
    // No double-precision processing is offered.
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
}

TEST(Shell, IdentityAnswers)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(p.effectName(), "Twistband");
    EXPECT_EQ(p.productString(), "Twistband");
    EXPECT_EQ(p.vendorString(), "kestrune");
    // A 64-byte scratch buffer takes the name, and the call answers 1 once it has written it.
    EXPECT_EQ(p.dispatch(effGetEffectName, 0, 0, std::vector<char>(64).data()), 1);

    // Writable arrays because dispatch takes a void*. Both canDo rows expect 0, the answer that is
    // neither yes (1) nor no (-1).
    char query[] = "receiveVstTimeInfo";
    char bypass[] = "bypass";
    struct Row {
        const char* what;
        int32_t opcode;
        int32_t index;
        void* ptr;
        intptr_t answer;
    };
    const Row rows[] = {
        {"vendor version", effGetVendorVersion, 0, nullptr, 1000},
        {"category", effGetPlugCategory, 0, nullptr, 1},
        {"interface version", effGetVstVersion, 0, nullptr, 2300},
        {"identify", effIdentify, 0, nullptr, ('N' << 24) | ('v' << 16) | ('E' << 8) | 'f'},
        {"canDo time info", effCanDo, 0, query, 0},
        {"canDo bypass", effCanDo, 0, bypass, 0},
        {"tail size", effGetTailSize, 0, nullptr, 0},
        {"automatable 0", effCanBeAutomated, 0, nullptr, 1},
        {"automatable 7", effCanBeAutomated, 7, nullptr, 1},
        {"vu", effGetVu, 0, nullptr, 0},
    };
    for (const Row& r : rows) {
        // The loop body is the same for every row, so SCOPED_TRACE names the row in any failure.
        SCOPED_TRACE(r.what);
        EXPECT_EQ(p.dispatch(r.opcode, r.index, 0, r.ptr), r.answer);
    }
    // Even a well-formed number text is refused with 0.
    char text[64] = "0.5";
    EXPECT_EQ(p.dispatch(effString2Parameter, 0, 0, text), 0);
}

TEST(Shell, ParametersAtLoadAreProgramZero)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    // Compared with EXPECT_EQ, so loading must give these exact floats. The last one reads as
    // -3.00000 through dB2string, as OtherRoutines checks.
    const float program0[] = {0.5f, 0.333333f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.70794576f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.getParameter(i), program0[i]) << i;
    EXPECT_EQ(p.dispatch(effGetProgram), 0);
    EXPECT_EQ(p.programName(), "Default");
}

// Each program stores its own eight values. Edits under program 0 survive a visit to program 1.
// Program 1 starts from its own values (3 at 0.5, 2 at 0.0). Its edit to parameter 0 is there
// again on return.
TEST(Shell, EachProgramKeepsItsValues)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    p.setParameter(3, 0.25f);
    p.setParameter(2, 1.0f);
    p.setProgram(1);
    EXPECT_EQ(p.dispatch(effGetProgram), 1);
    EXPECT_EQ(p.getParameter(3), 0.5f);
    EXPECT_EQ(p.getParameter(2), 0.0f);
    p.setParameter(0, 0.75f);
    p.setProgram(0);
    EXPECT_EQ(p.getParameter(3), 0.25f);
    EXPECT_EQ(p.getParameter(2), 1.0f);
    // Parameter 0 was changed only while program 1 was current, so program 0 still holds 0.5.
    EXPECT_EQ(p.getParameter(0), 0.5f);
    p.setProgram(1);
    EXPECT_EQ(p.getParameter(0), 0.75f);
}

TEST(Shell, ProgramIndexOutOfRangeIgnored)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    // Program 2 is the last valid index of the three, so any bad value that was accepted would
    // show as a change.
    p.setProgram(2);
    // 2^40 tests the whole intptr_t value field: cut to 32 bits it would read 0, which is a valid
    // program.
    for (intptr_t bad : {intptr_t(3), intptr_t(-1), intptr_t(1) << 40}) {
        p.dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(p.dispatch(effGetProgram), 2) << bad;
    }
}

TEST(Shell, ProgramNamesAndInitNumbering)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.programNameIndexed(i), std::optional<std::string>("Default"));

    // The name "Init" is stored as given. The current-program query appends the program's number,
    // 2 + 1 = 3, while the indexed query returns the stored text.
    p.setProgram(2);
    char init[] = "Init";
    p.dispatch(effSetProgramName, 0, 0, init);
    EXPECT_EQ(p.programName(), "Init 3");
    EXPECT_EQ(p.programNameIndexed(2), std::optional<std::string>("Init"));

    // Only the exact name is numbered.
    for (const char* name : {"Init2", "Initial", "init", "Init "}) {
        // dispatch needs a writable pointer, so each literal is copied into a string first.
        std::string copy = name;
        p.dispatch(effSetProgramName, 0, 0, copy.data());
        // Each near match comes back unchanged, with no number.
        EXPECT_EQ(p.programName(), name);
    }

    // Names are cut to 23 characters.
    std::string longName = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Only program 0 gets the long name, so program 2 keeps the last name from the loop.
    p.setProgram(0);
    p.dispatch(effSetProgramName, 0, 0, longName.data());
    // 36 characters go in and the first 23 are kept.
    EXPECT_EQ(p.programName(), longName.substr(0, 23));
    EXPECT_EQ(p.programNameIndexed(0), std::optional<std::string>(longName.substr(0, 23)));
    // Program 2 still holds "Init " from the loop, untouched by renaming program 0.
    EXPECT_EQ(p.programNameIndexed(2), std::optional<std::string>("Init "));
}

TEST(Shell, ProgramNameIndexedBounds)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    // Index 2 is answered, so the refusals below mark the true end of the range.
    EXPECT_TRUE(p.programNameIndexed(2).has_value());
    for (int32_t bad : {3, -1, 1000}) {
        // A refused index answers 0. This '#' buffer is only scratch; rawText below checks its own
        // buffer for writes.
        EXPECT_EQ(p.dispatch(effGetProgramNameIndexed, bad, 0, std::vector<char>(256, '#').data()), 0) << bad;
        EXPECT_TRUE(untouched(p.rawText(effGetProgramNameIndexed, bad))) << bad;
    }
}

// No text query may pad or clear its buffer past the terminator. This covers all three parameter
// texts for each of the eight parameters, the four string queries, and one indexed program name.
TEST(Shell, TextsStopAtTheirTerminator)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            EXPECT_TRUE(untouchedPastTerminator(p.rawText(opcode, i))) << opcode << " " << i;
    }
    for (int32_t opcode : {effGetProgramName, effGetEffectName, effGetVendorString, effGetProductString})
        EXPECT_TRUE(untouchedPastTerminator(p.rawText(opcode, 0))) << opcode;
    EXPECT_TRUE(untouchedPastTerminator(p.rawText(effGetProgramNameIndexed, 1)));
}

TEST(Shell, ParameterIndexOutOfRangeIgnored)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    // The load values are kept to show later that no bad index reached a real parameter.
    std::vector<float> before;
    for (int32_t i = 0; i < 8; ++i)
        before.push_back(p.getParameter(i));
    // 8 and 9 lie just past the last parameter, -1 lies below the first, and 1 << 30 is far
    // outside. Each must be refused without writing text or changing state.
    for (int32_t bad : {8, 9, -1, 1 << 30}) {
        SCOPED_TRACE(bad);
        for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            EXPECT_TRUE(untouched(p.rawText(opcode, bad)));
        EXPECT_EQ(p.getParameter(bad), 0.0f);
        p.setParameter(bad, 0.9f);
    }
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(p.getParameter(i), before[static_cast<size_t>(i)]) << i;
    // Switching away and back reloads program 0 from what it stored, so the stored copy must also
    // be free of writes from the bad indices.
    p.setProgram(1);
    p.setProgram(0);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(p.getParameter(i), before[static_cast<size_t>(i)]) << i;
}

TEST(Shell, ProcessAddsProcessReplacingOverwrites)
{
    testhost::Plugin p("twistband");
    ASSERT_TRUE(p.loaded());
    // With parameter 2 at 1.0 the output differs from the input, so simply passing the input
    // through would fail the exact checks below.
    p.setParameter(2, 1.0f);  // a turned band so the result differs from the input
    // Two signals to process, plus two unrelated contents for the outputs to hold before each
    // call.
    const std::vector<float> inL = ramp(1000, 1.0f), inR = ramp(1000, 0.5f);
    const std::vector<float> heldL = ramp(1000, 0.25f), heldR(1000, 0.125f);

    std::vector<float> cleanL, cleanR;
    // Resuming before every run starts all four runs from the same state, so their results can be
    // compared bit for bit.
    p.resume();
    p.processReplacing(inL, inR, cleanL, cleanR);

    std::vector<float> replacedL = heldL, replacedR = heldR;
    p.resume();
    p.processReplacing(inL, inR, replacedL, replacedR);
    // processReplacing must ignore what the output held before: the result equals the clean run
    // exactly.
    EXPECT_EQ(testhost::maxAbsDiff(replacedL, cleanL), 0.0f);
    EXPECT_EQ(testhost::maxAbsDiff(replacedR, cleanR), 0.0f);

    std::vector<float> zeroL(1000, 0.0f), zeroR(1000, 0.0f);
    p.resume();
    // Adding onto zeros gives exactly the clean output, because 0 + y is exact in float.
    p.process(inL, inR, zeroL, zeroR);
    EXPECT_EQ(testhost::maxAbsDiff(zeroL, cleanL), 0.0f);
    EXPECT_EQ(testhost::maxAbsDiff(zeroR, cleanR), 0.0f);

    std::vector<float> addedL = heldL, addedR = heldR;
    p.resume();
    p.process(inL, inR, addedL, addedR);
    // Each sample must equal the float sum of the held value and the clean output, so the routine
    // adds once and neither scales nor replaces.
    for (size_t i = 0; i < inL.size(); ++i) {
        ASSERT_EQ(addedL[i], heldL[i] + cleanL[i]) << i;
        ASSERT_EQ(addedR[i], heldR[i] + cleanR[i]) << i;
    }
}

// The display routines themselves, worked out by hand.
TEST(ShellDisplay, Float2String)
{
    // Every expected text is eight characters. 5537.5 shows three decimals, 0.1234567 rounds to
    // six, 1234567 keeps its point and 12345678 drops it. 1e8 and -1e7 read "Huge!" while -9999999
    // still fits. -0.0 prints with no sign.
    struct Row {
        float value;
        const char* text;
    };
    const Row rows[] = {
        {0.0f, "0.000000"},       {-0.0f, "0.000000"},       {5537.5f, "5537.500"},   {3.14159265f, "3.141593"},
        {-0.5f, "-0.50000"},      {-3.0f, "-3.00000"},       {22000.0f, "22000.00"},  {1234567.0f, "1234567."},
        {12345678.0f, "12345678"}, {-9999999.0f, "-9999999"}, {0.1234567f, "0.123457"},
        {1e8f, "Huge!"},          {-1e7f, "Huge!"},          {-12.25f, "-12.2500"},
    };
    for (const Row& r : rows) {
        char text[16];
        // Pre-filled with '#' so any write past the text can be seen.
        std::memset(text, '#', sizeof text);
        float2string(r.value, text);
        EXPECT_STREQ(text, r.text) << r.value;
        // The byte after the terminator must still be '#': the routine writes its text and
        // terminator and nothing more.
        EXPECT_EQ(text[std::strlen(r.text) + 1], '#');
    }
}

TEST(ShellDisplay, OtherRoutines)
{
    char text[16];
    // dB2string takes a linear gain: 20·log10(0.9) is about -0.91515 and 20·log10(10) is 20. A
    // gain of 0 or below shows "-oo".
    struct DbRow {
        float gain;
        const char* text;
    };
    const DbRow db[] = {
        {0.70794576f, "-3.00000"}, {0.9f, "-0.91515"}, {1.0f, "0.000000"}, {10.0f, "20.00000"},
        {0.0f, "-oo"},            {-1.0f, "-oo"},
    };
    for (const DbRow& r : db) {
        dB2string(r.gain, text);
        EXPECT_STREQ(text, r.text) << r.gain;
    }

    struct LongRow {
        int32_t value;
        const char* text;
    };
    // long2string right-aligns in seven characters ("     50"). Eight digits fill the field,
    // 100000000 reads "Huge!", and -12345678 keeps only its first eight characters.
    const LongRow longs[] = {
        {0, "      0"},          {50, "     50"},          {180, "    180"},          {-5, "     -5"},
        {12345678, "12345678"}, {99999999, "99999999"}, {100000000, "Huge!"},    {-12345678, "-1234567"},
    };
    for (const LongRow& r : longs) {
        long2string(r.value, text);
        EXPECT_STREQ(text, r.text) << r.value;
    }

    // Hz2string turns a length in samples into a frequency: 44100 / 100 = 441 Hz. A length of 0
    // shows 0.
    Hz2string(100.0f, 44100.0f, text);
    EXPECT_STREQ(text, "441.0000");
    Hz2string(0.0f, 44100.0f, text);
    EXPECT_STREQ(text, "0.000000");
    // ms2string gives the same kind of length as a time: 441 / 44100 · 1000 = 10 ms.
    ms2string(441.0f, 44100.0f, text);
    EXPECT_STREQ(text, "10.00000");
}
