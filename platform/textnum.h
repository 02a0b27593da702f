#pragma once
// The engine's own text-to-number conversion: leading white space, a sign, decimal digits
// with one point and an exponent. No hexadecimal, no "inf" or "nan": those read as 0.

// `end` (when given) receives the position after the number, or `text` when none was read.
double Platform_TextToDouble(const char* text, const char** end = nullptr);
float Platform_TextToFloat(const char* text);
// Leading white space, a sign and decimal digits; saturates at the int range.
int Platform_TextToInt(const char* text);
