/*
 * Reads numbers from text without the C library's parsers, so the decimal point is '.' in every
 * locale. Leading white space and one sign are accepted, and reading stops at the first character
 * that does not fit. The floating-point path gathers an integer mantissa and a power of ten, then
 * joins them in one scaling step. Null text and text without digits give 0.
 */
#include "platform/textnum.h"

#include <climits>
#include <cmath>
#include <cstdint>

static bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

double Platform_TextToDouble(const char* text, const char** end)
{
    const char* start = text;
    // Set first, so the early returns report that nothing was consumed, not even white space.
    if (end) *end = start;
    if (!text) return 0.0;
    while (IsWhite(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';

    // Up to 19 significant digits are kept exactly; later ones only move the exponent.
    uint64_t mantissa = 0;
    int significant = 0;
    long exponent = 0;
    bool any_digit = false;
    auto take = [&](char digit, bool after_point) {
        any_digit = true;
        if (significant < 19) {
            // Leading zeros use up none of the 19 digits: "0.0012" ends as mantissa 12 and
            // exponent -4.
            if (mantissa || digit != '0') {
                mantissa = mantissa * 10 + static_cast<uint64_t>(digit - '0');
                ++significant;
            }
            if (after_point) --exponent;
        } else if (!after_point) {
            ++exponent;
        }
    };
    for (; IsDigit(*text); ++text) take(*text, false);
    if (*text == '.')
        for (++text; IsDigit(*text); ++text) take(*text, true);
    if (!any_digit) return 0.0;  // "inf", "nan", ".", "" and the like are not numbers

    if (*text == 'e' || *text == 'E') {
        // A separate cursor leaves the 'e' unconsumed when no digits follow: "5e+" gives 5 with
        // *end at the 'e'.
        const char* mark = text + 1;
        bool exponent_negative = false;
        if (*mark == '+' || *mark == '-') exponent_negative = *mark++ == '-';
        if (IsDigit(*mark)) {
            long written = 0;
            for (; IsDigit(*mark); ++mark)
                if (written < 100000) written = written * 10 + (*mark - '0');
            exponent += exponent_negative ? -written : written;
            text = mark;
        }
    }
    if (end) *end = text;

    double value;
    // Scaling a zero for text such as "0e9999" could multiply it by infinity and give NaN.
    if (mantissa == 0) {
        value = 0.0;
    } else if (mantissa < (1ull << 53) && exponent >= -22 && exponent <= 22) {
        // Both factors are exact doubles, so one operation rounds correctly.
        static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        value = static_cast<double>(mantissa);
        // "1.5" is 15 / 10; multiplying by 0.1 would bring in that constant's own rounding error.
        value = exponent < 0 ? value / powers[-exponent] : value * powers[exponent];
    } else {
        long double scaled = static_cast<long double>(mantissa);
        if (exponent > 5000) exponent = 5000;
        if (exponent < -5000) exponent = -5000;
        scaled *= std::pow(10.0L, static_cast<long double>(exponent));
        value = static_cast<double>(scaled);  // out of range: an infinity or zero
    }
    return negative ? -value : value;
}

float Platform_TextToFloat(const char* text) { return static_cast<float>(Platform_TextToDouble(text)); }

int Platform_TextToInt(const char* text)
{
    if (!text) return 0;
    while (IsWhite(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; IsDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // One past INT_MAX is the magnitude of INT_MIN, so "-2147483648" comes through exactly;
        // the cap also keeps long digit runs from overflowing value.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
