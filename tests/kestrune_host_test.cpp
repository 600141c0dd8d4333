// The command-line host run as a user runs it: rendering through twistband,
// its info listing, and refusing bad input without leaving files behind.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

#ifdef KESTRUNE_HOST_EXE
// The host executable's path comes from the build; when it is not defined this stays null and
// SetUp skips every test in the fixture.
const char* const kHost = KESTRUNE_HOST_EXE;
#else
const char* const kHost = nullptr;
#endif

// Holds one run of the host; status is its exit code, or -1 when popen failed or the process did
// not exit normally, so either case still counts as a failure in the nonzero checks.
struct HostRun {
    int status;
    std::string output;  // stdout and stderr together
};

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'. Arguments such as "Master Out=1" therefore reach the
// host as one argument.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the host through the shell and collects everything it prints. Stderr is merged into the
// same pipe so tests can count error lines, and stdin comes from /dev/null so the host can never
// wait on a terminal.
HostRun host(const std::vector<std::string>& args)
{
    std::string command = quoted(kHost);
    for (const std::string& a : args)
        command += " " + quoted(a);
    command += " 2>&1 </dev/null";
    HostRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A process ended by a signal has no exit code and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Little-endian, low byte first, as RIFF headers store numbers: 16 becomes the bytes 10 00 00 00.
void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void putU16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
// Builds the value from the highest byte down, shifting left each step, so the bytes at..at+3 read
// as little-endian; the caller must have checked that four bytes exist there.
uint32_t getU32(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t getU16(const std::string& in, size_t at)
{
    // Each byte is cast to uint8_t before the shift so a char above 0x7f is not sign-extended into
    // the result.
    return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

// A 32-bit float WAV file, written and read here by hand.
struct Wav {
    int channels = 0;
    uint32_t rate = 0;
    int format = 0;  // 3: IEEE float
    int bits = 0;
    std::vector<float> samples;  // interleaved
};

// Writes a minimal RIFF file: one 16-byte fmt chunk declaring 32-bit IEEE float, then one data
// chunk of the samples' own float bytes. For mono at 48000 Hz the byte rate is 192000 and the
// block align 4.
void writeWav(const std::string& path, const Wav& wav)
{
    std::string data(reinterpret_cast<const char*>(wav.samples.data()), wav.samples.size() * sizeof(float));
    std::string out = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt chunk header (8)
    // and body (16), the data chunk header (8), then the data.
    putU32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 3);
    putU16(out, static_cast<uint16_t>(wav.channels));
    putU32(out, wav.rate);
    putU32(out, wav.rate * 4u * static_cast<uint32_t>(wav.channels));
    putU16(out, static_cast<uint16_t>(4 * wav.channels));
    putU16(out, 32);
    out += "data";
    putU32(out, static_cast<uint32_t>(data.size()));
    out += data;
    std::ofstream(path, std::ios::binary) << out;
}

// Walks the chunks after the 12-byte RIFF header, skipping any it does not know, and returns at
// the first data chunk. The samples are taken as floats whatever the declared format, so tests
// check format and bits separately; a data chunk before any fmt leaves channels at 0 and fails.
bool readWav(const std::string& path, Wav& wav)
{
    std::ifstream file(path, std::ios::binary);
    const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0)
        return false;
    for (size_t at = 12; at + 8 <= in.size();) {
        const std::string id = in.substr(at, 4);
        const uint32_t size = getU32(in, at + 4);
        const size_t body = at + 8;
        if (body + size > in.size())
            return false;
        if (id == "fmt ") {
            wav.format = getU16(in, body);
            // In the extensible layout the real format code opens the sub-format field, 24 bytes
            // into the fmt body.
            if (wav.format == 0xFFFE)  // extensible: the sub-format's first two bytes
                wav.format = getU16(in, body + 24);
            wav.channels = getU16(in, body + 2);
            wav.rate = getU32(in, body + 4);
            wav.bits = getU16(in, body + 14);
        } else if (id == "data") {
            wav.samples.resize(size / sizeof(float));
            std::memcpy(wav.samples.data(), in.data() + body, wav.samples.size() * sizeof(float));
            return wav.channels > 0;
        }
        // A chunk of odd size is followed by one pad byte: a 7-byte chunk puts the next one at
        // body + 8.
        at = body + size + (size & 1);
    }
    return false;
}

// Lists a folder's entries without "." and ".."; a folder that cannot be opened gives an empty
// list. Tests use it both to prove no output was left behind and to clean up.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Each test gets a fresh temporary folder holding in.wav, 5000 mono frames at 48000 Hz, and keeps
// the same samples in source to compare against.
class KestruneHost : public testing::Test {
protected:
    void SetUp() override
    {
        if (!kHost)
            GTEST_SKIP() << "built without the command-line host";
        // mkdtemp creates the folder and writes its name over the XXXXXX in place, so pattern then
        // holds the path.
        char pattern[] = "/tmp/kestrune-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        input = folder + "/in.wav";
        output = folder + "/out.wav";

        // Mono noise with a few exact values worth keeping: 0, -1, 1.
        Wav wav;
        wav.channels = 1;
        wav.rate = 48000;
        // The same linear congruential step as the golden noise: the top 24 bits divided by 2^23
        // give [0, 2), shifted to [-1, 1).
        uint32_t state = 12345;
        for (int i = 0; i < 5000; ++i) {
            state = state * 1664525u + 1013904223u;
            wav.samples.push_back(static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        // Exact 0, -1 and 1 at frames 10 to 12, so the bit-exact comparisons also cover silence
        // and full scale.
        wav.samples[10] = 0.0f;
        wav.samples[11] = -1.0f;
        wav.samples[12] = 1.0f;
        writeWav(input, wav);
        source = wav.samples;
    }
    // The folder stays empty when SetUp skipped before creating it, and nothing is removed then.
    void TearDown() override
    {
        if (folder.empty())
            return;
        for (const std::string& name : filesIn(folder))
            std::remove((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    // Builds a twistband render of this fixture's files, with any options following the four fixed
    // arguments.
    std::vector<std::string> render(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"render", "twistband", input, output};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string folder, input, output;
    std::vector<float> source;
};

TEST_F(KestruneHost, UnityRenderGivesInputBackOnBothChannels)
{
    // By name, by index and ignoring case; at two block sizes.
    for (const char* block : {"512", "333"}) {
        // Index 3 is Dry in twistband's parameter order, so this sets the same four parameters as
        // the other unity runs.
        const HostRun run = host(render({"--set", "Phase=0", "--set", "3=0", "--set", "wet=1", "--set", "Master Out=1",
                                     "--block", block}));
        ASSERT_EQ(run.status, 0) << run.output;
        // Besides exiting 0, the host reports the plug-in's latency, which must be zero for the
        // output to line up frame by frame with the input.
        EXPECT_NE(run.output.find("latency: 0 samples"), std::string::npos) << run.output;
        Wav out;
        ASSERT_TRUE(readWav(output, out));
        EXPECT_EQ(out.format, 3);
        EXPECT_EQ(out.bits, 32);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, 48000u);
        // The mono input comes out as two interleaved channels, both expected to equal the input
        // bit for bit; 333 does not divide 5000, so the last block holds only 5 frames.
        ASSERT_EQ(out.samples.size(), 2 * source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            ASSERT_EQ(out.samples[2 * i], source[i]) << i;
            ASSERT_EQ(out.samples[2 * i + 1], source[i]) << i;
        }
    }
}

TEST_F(KestruneHost, ProgramComesBeforeSettings)
{
    // Freq is set so both runs compute the band at the file's rate (a program
    // change recomputes it too).
    const std::vector<std::string> turned = {"--set", "Phase=1", "--set", "Dry=0", "--set", "Wet=1",
                                             "--set", "Master Out=1", "--set", "Freq=0.5"};
    // Renders with the settings only, then again with --program 2 added after them; identical
    // output means the host applies the program first, since otherwise the program would overwrite
    // the settings.
    ASSERT_EQ(host(render(turned)).status, 0);
    Wav plain;
    ASSERT_TRUE(readWav(output, plain));

    std::vector<std::string> withProgram = turned;
    withProgram.insert(withProgram.end(), {"--program", "2"});
    ASSERT_EQ(host(render(withProgram)).status, 0);
    Wav programmed;
    ASSERT_TRUE(readWav(output, programmed));

    EXPECT_EQ(programmed.samples, plain.samples);
    double difference = 0.0;
    // Only the left channel is measured, against the input, to show the settings were not a no-op.
    for (size_t i = 0; i < source.size(); ++i)
        difference = std::max(difference, std::fabs(double(plain.samples[2 * i]) - source[i]));
    EXPECT_GT(difference, 0.1);  // the turned band really changed the sound
}

TEST_F(KestruneHost, SetAtChangesAParameterAtItsFrame)
{
    // Unity settings pass the input through; Master Out is then a plain gain,
    // so each change shows at exactly its frame, on or off the block grid, and
    // whatever order the changes are given in.
    const std::vector<std::string> unity = {"--set", "Phase=0", "--set", "Dry=0", "--set", "Wet=1",
                                            "--set", "Master Out=1", "--block", "512"};
    std::vector<std::string> args = unity;
    // Given out of order: 3001 comes first, and frame 1000 is set twice, first by index 7 (Master
    // Out) then by a lower-case name; the later 0.75 wins. 1024 lies on the 512 grid, 1000 and
    // 3001 off it.
    args.insert(args.end(), {"--set-at", "3001:Master Out=0.25", "--set-at", "1000:7=0.5", "--set-at",
                             "1024:Master Out=0.125", "--set-at", "1000:master out=0.75"});
    const HostRun run = host(render(args));
    ASSERT_EQ(run.status, 0) << run.output;
    Wav out;
    ASSERT_TRUE(readWav(output, out));
    ASSERT_EQ(out.samples.size(), 2 * source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        // Frames 0-999 keep gain 1, 1000-1023 get 0.75, 1024-3000 get 0.125, 3001 on get 0.25; the
        // exact comparison needs the float product source*gain.
        const float gain = i < 1000 ? 1.0f : i < 1024 ? 0.75f : i < 3001 ? 0.125f : 0.25f;
        ASSERT_EQ(out.samples[2 * i], source[i] * gain) << i;
        ASSERT_EQ(out.samples[2 * i + 1], source[i] * gain) << i;
    }

    // A change past the last frame cannot be made: no output file.
    std::remove(output.c_str());
    args = unity;
    // The input has 5000 frames, 0 to 4999, so frame 5000 is the first one past the end.
    args.insert(args.end(), {"--set-at", "5000:Master Out=0.5"});
    const HostRun late = host(render(args));
    EXPECT_NE(late.status, 0);
    EXPECT_NE(late.output.find("--set-at frame 5000 is past the end"), std::string::npos) << late.output;
    EXPECT_NE(late.output.find("(5000 frames)"), std::string::npos) << late.output;
    const std::vector<std::string> left = filesIn(folder);
    EXPECT_EQ(std::find(left.begin(), left.end(), "out.wav"), left.end());
}

TEST_F(KestruneHost, InfoListsIdentityParametersAndPrograms)
{
    const HostRun run = host({"info", "twistband"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Matched as substrings, so the padding inside each expected string must match the listing
    // exactly.
    for (const char* expected :
         {"effect name:     Twistband", "vendor:          kestrune", "vendor version:  1000", "uniqueID:        test",
          "category:        1", "initial delay:   0", "inputs/outputs:  2/2", "programs:        3", "parameters:      8",
          "Band Width", "Master Out", "[5537.500]", "[-3.00000]", "[      0]", "      2  Default"})
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
}

// Tempo and a running position, or, as some hosts answer, only the fields
// chosen with --time-flags marked valid and the others left 0.
TEST_F(KestruneHost, AnswersTimeQueriesWithTheFieldsItMarksValid)
{
    // A fake plug-in from the build's fake folder that writes the time fields it is given into its
    // output samples.
    const std::string probe = std::string(KESTRUNE_FAKE_DIR) + "/fake_time_probe.so";
    struct Case {
        std::vector<std::string> flagArgs;
        int flags;  // beside transport playing (2)
        bool position, tempo;
    };
    // From these cases, "ppq" alone marks 512 and "tempo" alone 1024; with no --time-flags both
    // are marked.
    const Case cases[] = {
        {{}, 512 + 1024, true, true},
        {{"--time-flags", "tempo,ppq"}, 512 + 1024, true, true},
        {{"--time-flags", "tempo"}, 1024, false, true},  // as Audacity answers
        {{"--time-flags", "ppq"}, 512, true, false},
        {{"--time-flags", "none"}, 0, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", probe, input, output, "--tempo", "90", "--block", "100"};
        args.insert(args.end(), c.flagArgs.begin(), c.flagArgs.end());
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(host(args).status, 0);
        Wav out;
        ASSERT_TRUE(readWav(output, out));
        ASSERT_EQ(out.samples.size(), 2 * source.size());
        // At each block start the probe's left channel holds the ppq position and its right
        // channel, over four frames, the flags, tempo, sample rate and sample position. At start
        // 4800, 0.1 s at 90 BPM gives ppq 0.15.
        for (size_t start = 0; start < source.size(); start += 100) {
            SCOPED_TRACE(start);
            const double seconds = static_cast<double>(start) / 48000.0;
            EXPECT_NEAR(out.samples[2 * start], c.position ? seconds * 90.0 / 60.0 : 0.0, 1e-6);
            EXPECT_EQ(out.samples[2 * start + 1], static_cast<float>(c.flags + 2));
            EXPECT_EQ(out.samples[2 * (start + 1) + 1], c.tempo ? 90.0f : 0.0f);
            EXPECT_EQ(out.samples[2 * (start + 2) + 1], 48000.0f);
            EXPECT_EQ(out.samples[2 * (start + 3) + 1], static_cast<float>(start));
        }
    }

    Wav out;
    // With --no-time-info the probe writes -1 where the position would be, checked at the first
    // frame and at frame 4000.
    ASSERT_EQ(host({"render", probe, input, output, "--no-time-info"}).status, 0);
    ASSERT_TRUE(readWav(output, out));
    EXPECT_EQ(out.samples[0], -1.0f);
    EXPECT_EQ(out.samples[2 * 4000], -1.0f);
}

// Given a tempo and no position, as Audacity answers, sweepling's LFO counts
// on from the start: the same render as with a running position.
TEST_F(KestruneHost, FilterSweepsTheSameWithoutAPositionFromTheHost)
{
    // LFO Rate 0 and LFO Amount 1 give the LFO a tempo-dependent sweep at 140 BPM, in 64-frame
    // blocks.
    const std::vector<std::string> args = {"render", "sweepling", input, output, "--block", "64", "--tempo", "140",
                                           "--set", "LFO Rate=0", "--set", "LFO Amount=1"};
    ASSERT_EQ(host(args).status, 0);
    Wav withPosition, tempoOnly;
    ASSERT_TRUE(readWav(output, withPosition));
    std::vector<std::string> audacityLike = args;
    audacityLike.insert(audacityLike.end(), {"--time-flags", "tempo"});
    ASSERT_EQ(host(audacityLike).status, 0);
    ASSERT_TRUE(readWav(output, tempoOnly));
    ASSERT_EQ(withPosition.samples.size(), 2 * source.size());
    // Identical bits with and without a position show the plug-in counts its own position from the
    // start when only the tempo is valid.
    EXPECT_EQ(tempoOnly.samples, withPosition.samples);
}

TEST_F(KestruneHost, ToneWritesStereoFloat)
{
    const std::string tone = folder + "/tone.wav";
    const HostRun run = host({"tone", tone, "--seconds", "0.5", "--rate", "22050"});
    ASSERT_EQ(run.status, 0) << run.output;
    Wav wav;
    ASSERT_TRUE(readWav(tone, wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 22050u);
    // Half a second at 22050 Hz is 11025 frames, two interleaved samples each.
    EXPECT_EQ(wav.samples.size(), 2u * 11025u);
}

TEST_F(KestruneHost, BadInputFailsWithOneLineAndNoOutput)
{
    const std::string fakes = KESTRUNE_FAKE_DIR;
    const std::string textFile = folder + "/text.wav";
    // A file named .wav but holding text, so the host must reject it by content, not by name.
    std::ofstream(textFile) << "not audio\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case must exit nonzero with the expected phrase in its single line of output and leave
    // no out.wav.
    const Case cases[] = {
        {{"render", "twistband", folder + "/missing.wav", output}, "cannot read"},
        {{"render", "twistband", textFile, output}, "as audio"},
        {{"render", folder + "/missing.so", input, output}, "not found"},
        {{"render", "no-such-plugin", input, output}, "no plug-in named"},
        {{"render", fakes + "/fake_no_entry.so", input, output}, "neither VSTPluginMain nor main"},
        {{"render", fakes + "/fake_null_effect.so", input, output}, "returned no effect"},
        {{"render", fakes + "/fake_bad_magic.so", input, output}, "wrong magic"},
        {{"info", fakes + "/fake_bad_magic.so"}, "wrong magic"},
        {{"render", "twistband", input, output, "--set", "Loudness=0.5"}, "valid: 0 'Freq', 1 'Band Width'"},
        {{"render", "twistband", input, output, "--set", "Phase=1.5"}, "from 0 to 1"},
        {{"render", "twistband", input, output, "--set", "Phase=-0.1"}, "from 0 to 1"},
        {{"render", "twistband", input, output, "--set", "Phase=high"}, "from 0 to 1"},
        {{"render", "twistband", input, output, "--set", "Phase"}, "NAME=VALUE"},
        {{"render", "twistband", input, output, "--set-at", "Phase=1"}, "FRAME:NAME=VALUE"},
        {{"render", "twistband", input, output, "--set-at"}, "FRAME:NAME=VALUE"},
        {{"render", "twistband", input, output, "--set-at", "soon:Phase=1"}, "whole number from 0, got 'soon'"},
        {{"render", "twistband", input, output, "--set-at", "-5:Phase=1"}, "whole number from 0, got '-5'"},
        {{"render", "twistband", input, output, "--set-at", "10:Phase=1.5"}, "--set-at 10: value of 'Phase'"},
        {{"render", "twistband", input, output, "--set-at", "10:Loudness=1"}, "valid: 0 'Freq'"},
        {{"render", "twistband", input, output, "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"render", "twistband", input, output, "--program", "3"}, "out of range"},
        {{"render", "twistband", input, output, "--block", "0"}, "--block"},
        {{"render", "twistband", input, output, "--time-flags", "bars"}, "--time-flags needs ppq, tempo"},
        {{"render", "twistband", input, output, "--time-flags", "ppq,"}, "--time-flags needs ppq, tempo"},
        {{"render", "twistband", input}, "render needs"},
        {{"render", "twistband", input, folder + "/no/such/folder/out.wav"}, "cannot write"},
        {{"sing", "twistband"}, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const HostRun run = host(c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Exactly one newline: the error is one line, with nothing else printed before or after
        // it.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        const std::vector<std::string> left = filesIn(folder);
        // The two files are in.wav and text.wav; any third means a failed run left something
        // behind.
        EXPECT_EQ(left.size(), 2u) << "only the input files stay";
        EXPECT_EQ(std::find(left.begin(), left.end(), "out.wav"), left.end());
    }
}

}  // namespace
