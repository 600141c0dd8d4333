// Display routines for parameter texts and bounded text copies.
// Every routine writes at most 9 bytes (8 characters and the terminator).
#pragma once

#include <cstddef>
#include <cstdint>

// Copies at most maxChars characters of source and a terminator into text.
void copyText(char* text, const char* source, size_t maxChars);

// A number of 8 characters in all: sign, integer digits, point and as many
// rounded decimals as fit. "Huge!" outside the range that fits.
void float2string(float value, char* text);
// A gain factor shown in decibels; "-oo" for 0 or less.
void dB2string(float value, char* text);
// "%7d" cut to 8 characters; "Huge!" above 99999999.
void long2string(int32_t value, char* text);
// Sample rate divided by a length in samples; 0 samples gives 0.
void Hz2string(float samples, float sampleRate, char* text);
// A length in samples shown in milliseconds.
void ms2string(float samples, float sampleRate, char* text);
