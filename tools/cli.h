// What every subcommand of kestrune-host shares: its table entry, one-line
// errors and number parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

using Arguments = std::vector<std::string>;

struct Subcommand {
    const char* name;
    const char* usage;  // the arguments after the name
    const char* summary;
    int (*run)(const Arguments& args);  // args after the name; returns the exit code
};

constexpr int kExitFailure = 1;  // the work could not be done
constexpr int kExitUsage = 2;    // the command line was wrong

// Prints "kestrune-host: message" on stderr and returns the exit code.
int fail(const std::string& message, int code = kExitFailure);

// The value of the option at args[i]: the argument after it, with i moved
// onto that; false when there is none.
bool optionValue(const Arguments& args, size_t& i, std::string& value);

// Whole-string numbers; false for anything else.
bool parseNumber(const std::string& text, double& value);
bool parseInteger(const std::string& text, int64_t& value);

int runInfo(const Arguments& args);
int runRender(const Arguments& args);
int runTone(const Arguments& args);
int runSnapshot(const Arguments& args);  // X11 only

}  // namespace kestrune
