/*
 * Helpers every subcommand uses: a prefixed stderr line that hands back its exit code, stepping
 * onto an option's value, and numbers that must fill the whole text.
 */
#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrune {

int fail(const std::string& message, int code)
{
    std::fprintf(stderr, "kestrune-host: %s\n", message.c_str());
    return code;
}

bool optionValue(const Arguments& args, size_t& i, std::string& value)
{
    if (i + 1 >= args.size())
        return false;
    value = args[++i];
    return true;
}

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // errno is cleared first so a stale value cannot fail a good parse; an out-of-range number
    // sets it to ERANGE.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parseInteger(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace kestrune
