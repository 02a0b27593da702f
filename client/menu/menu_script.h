#pragma once
// Scripted menu: a title and up to nine items held in console variables.

// The ten-character slider text: glyph 128, eight 129, glyph 130, with the knob glyph 131 at
// the position of value on a scale of 0 to max. Shared buffer, overwritten by the next call.
const char* Menu_SliderText(float max, float value);

// The label and command variable names of a scripted-menu slot (any number outside 1 to 9 is
// slot 0, the title).
struct MenuSlotVariables {
    const char* label;
    const char* command;
};
MenuSlotVariables MenuScript_SlotVariables(int slot);

// Registers the scripted menu's variables and commands (client start-up).
void MenuScript_Init();
