// One preset: a fixed number of normalized parameter values and a name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "display.h"

constexpr size_t kProgramNameChars = 23;  // plus the terminator

template <size_t N>
struct EffectProgram {
    float values[N];
    char name[kProgramNameChars + 1];

    EffectProgram(const float (&defaults)[N], const char* defaultName)
    {
        for (size_t i = 0; i < N; ++i)
            values[i] = defaults[i];
        setName(defaultName);
    }
    void setName(const char* text) { copyText(name, text, kProgramNameChars); }
};

// A program named exactly "Init" shows as "Init <number>", counted from 1.
inline void initNumberedName(const char* name, int programIndex, char* text)
{
    if (std::strcmp(name, "Init") == 0) {
        char numbered[48];  // any 23-character name and its number
        std::snprintf(numbered, sizeof numbered, "%s %d", name, programIndex + 1);
        copyText(text, numbered, kProgramNameChars);
    } else {
        copyText(text, name, kProgramNameChars);
    }
}
