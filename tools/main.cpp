// kestrune-host: a command-line VST 2 host for the kestrune plug-ins. It loads
// a plug-in only through its exported entry point, as a DAW does.
#include <cstdio>
#include <string>

#include "cli.h"
#include "platform.h"

namespace {

// The table drives dispatch in main and also feeds printUsage, so a subcommand added here is
// usable and documented at once. snapshot is left out of Windows builds entirely, so there it is
// treated as an unknown command.
const kestrune::Subcommand kSubcommands[] = {
    {"info", "PLUGIN", "identity, parameters and programs of a plug-in", kestrune::runInfo},
    {"render", "PLUGIN IN.wav OUT.wav [--set NAME=VALUE|INDEX=VALUE]... [--set-at FRAME:NAME=VALUE]... "
               "[--program N] [--block FRAMES] [--tempo BPM] [--time-flags ppq,tempo|ppq|tempo|none] "
               "[--no-time-info]",
     "process a WAV file, write 32-bit float WAV", kestrune::runRender},
    {"tone", "OUT.wav [--seconds S] [--rate HZ]", "write a short stereo test signal", kestrune::runTone},
#if !defined(_WIN32)
    {"snapshot", "PLUGIN OUT.png [--set NAME=VALUE|INDEX=VALUE]... [--click X,Y]... [--drag X1,Y1:X2,Y2]... "
                 "[--scale 2] [--shift|--control|--alt]... [--knob-mode 0|1|2]",
     "open the editor in an X11 window (DISPLAY), click and drag, write a PNG; prints the automation",
     kestrune::runSnapshot},
#endif
};

// Prints each subcommand's name, usage and summary in table order, followed by notes that apply to
// several of them.
void printUsage(FILE* to)
{
    std::fprintf(to, "usage:\n");
    for (const kestrune::Subcommand& command : kSubcommands)
        std::fprintf(to, "  kestrune-host %s %s\n      %s\n", command.name, command.usage, command.summary);
    std::fprintf(to, "PLUGIN is a path to a .so or the name of a built plug-in (e.g. twistband).\n");
    std::fprintf(to, "--set-at changes a parameter when the render reaches FRAME: the block is split there.\n");
    std::fprintf(to, "kestrune-host --version prints the version.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Called before anything is printed, so on Windows every later line ends in "\n" as it does
    // elsewhere.
    kestrune::useBinaryStdout();
    // With no command at all, the usage goes to stderr with the usage exit code; an explicit help
    // request below prints it to stdout and succeeds.
    if (argc < 2) {
        printUsage(stderr);
        return kestrune::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("kestrune-host %s\n", KESTRUNE_VERSION);
        return 0;
    }
    // The subcommand sees only the arguments after its own name.
    const kestrune::Arguments args(argv + 2, argv + argc);
    for (const kestrune::Subcommand& command : kSubcommands) {
        if (name == command.name)
            return command.run(args);
    }
    // For an unknown name, the error lists every known command joined by commas, e.g. "info,
    // render, tone, snapshot" in a build that has snapshot.
    std::string known;
    for (const kestrune::Subcommand& command : kSubcommands)
        known += std::string(known.empty() ? "" : ", ") + command.name;
    return kestrune::fail("unknown command '" + name + "' (known: " + known + ")", kestrune::kExitUsage);
}
