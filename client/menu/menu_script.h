#pragma once
// Scripted menu: a title and up to nine items held in console variables.

// The ten-character slider text: glyph 128, eight 129, glyph 130, with the knob glyph 131 at
// the position of value on a scale of 0 to max. Shared buffer, overwritten by the next call.
const char* Menu_SliderText(float max, float value);
