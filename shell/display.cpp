/*
 * Turns numbers into texts of at most 8 characters for parameter displays. float2string does the
 * fitting, and the decibel, hertz and millisecond routines first convert their value and then pass
 * it to float2string. Every path ends in copyText, which caps the text at 8 characters and a
 * terminator.
 */
#include "display.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kNumberChars = 8;
}

// text must hold maxChars + 1 bytes, because the terminator follows the last copied character.
void copyText(char* text, const char* source, size_t maxChars)
{
    size_t length = 0;
    while (length < maxChars && source[length] != '\0') {
        text[length] = source[length];
        ++length;
    }
    text[length] = '\0';
}

void float2string(float value, char* text)
{
    const double v = value == 0.0f ? 0.0 : static_cast<double>(value);  // no "-0"
    // The negative limit is one digit shorter because the minus sign takes one of the 8
    // characters.
    if (std::isnan(v) || v > 99999999.0 || v < -9999999.0) {
        copyText(text, "Huge!", kNumberChars);
        return;
    }
    const bool negative = v < 0.0;
    const double magnitude = std::fabs(v);

    // Sign and integer digits first; decimals get whatever room is left after the point.
    char integerPart[16];
    std::snprintf(integerPart, sizeof integerPart, "%s%.0f", negative ? "-" : "", std::floor(magnitude));
    // The extra 1 reserves room for the decimal point.
    const int used = static_cast<int>(std::strlen(integerPart)) + 1;
    int decimals = static_cast<int>(kNumberChars) - used;

    char number[48];
    while (decimals > 0) {
        std::snprintf(number, sizeof number, "%.*f", decimals, v);
        if (std::strlen(number) <= kNumberChars) {
            copyText(text, number, kNumberChars);
            return;
        }
        // For example, a value just under 10 that prints with 6 decimals as "10.000000" is 9
        // characters, so the loop retries with 5 decimals.
        --decimals;  // rounding carried into a new integer digit
    }
    // Reached when no decimal fits. For example, 12345678 gives "12345678.", and copyText cuts it
    // to 8 characters, which drops the point.
    std::snprintf(number, sizeof number, "%s.", integerPart);
    copyText(text, number, kNumberChars);
}

void dB2string(float value, char* text)
{
    // The negated test also sends NaN to "-oo".
    if (!(value > 0.0f)) {
        copyText(text, "-oo", kNumberChars);
        return;
    }
    float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
}

void long2string(int32_t value, char* text)
{
    if (value > 99999999) {
        copyText(text, "Huge!", kNumberChars);
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%7d", static_cast<int>(value));
    copyText(text, number, kNumberChars);
}

void Hz2string(float samples, float sampleRate, char* text)
{
    float2string(samples != 0.0f ? sampleRate / samples : 0.0f, text);
}

void ms2string(float samples, float sampleRate, char* text)
{
    float2string(sampleRate != 0.0f ? samples * 1000.0f / sampleRate : 0.0f, text);
}
