// The scripted menu: a title and nine items held in console variables, the commands that drive
// it and its drawing over the game.
#include "client/menu/menu_script.h"

#include "client/cl_draw.h"
#include "client/cl_hud.h"
#include "client/menu/automap.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Index 0 is the title and 1 to 9 are the items. Names must agree with MenuScript_SlotVariables,
// because additem writes by name while drawing and menu_exec read these arrays.
Cvar menu_labels[10] = {
    Cvar_Declare("menu_0", ""), Cvar_Declare("menu_1", ""), Cvar_Declare("menu_2", ""), Cvar_Declare("menu_3", ""),
    Cvar_Declare("menu_4", ""), Cvar_Declare("menu_5", ""), Cvar_Declare("menu_6", ""), Cvar_Declare("menu_7", ""),
    Cvar_Declare("menu_8", ""), Cvar_Declare("menu_9", ""),
};
Cvar menu_commands[10] = {
    Cvar_Declare("xmenu_0", ""), Cvar_Declare("xmenu_1", ""), Cvar_Declare("xmenu_2", ""),
    Cvar_Declare("xmenu_3", ""), Cvar_Declare("xmenu_4", ""), Cvar_Declare("xmenu_5", ""),
    Cvar_Declare("xmenu_6", ""), Cvar_Declare("xmenu_7", ""), Cvar_Declare("xmenu_8", ""),
    Cvar_Declare("xmenu_9", ""),
};
// Counts from 1 like the items; 0 means no item is highlighted.
Cvar menu_select = Cvar_Declare("menu_select", "0");
// Zero hides the menu and also makes menu_exec do nothing.
Cvar menu_mode = Cvar_Declare("menu_mode", "0");
Cvar menu_items = Cvar_Declare("menu_items", "0");
Cvar menu_scale = Cvar_Declare("menu_scale", "2");
Cvar menu_image = Cvar_Declare("menu_image", "gfx/menu.tga");

// Sixteen characters hold any 32-bit int with its sign and terminator.
void SetNumber(const char* name, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Cvar_Set(name, text);
}

void MenuDown_f()
{
    int selection = Math_FloatToInt(menu_select.value + 1.0);
    // Wraps to the first item: with three items, 3 goes to 4 and then to 1.
    if (selection > Math_FloatToInt(menu_items.value)) selection = 1;
    Cvar_SetFloat("menu_select", static_cast<float>(selection));
}

void MenuUp_f()
{
    int selection = Math_FloatToInt(menu_select.value - 1.0);
    // Wraps to the last item, from 1 and also from 0 when nothing was selected yet.
    if (selection < 1) selection = Math_FloatToInt(menu_items.value);
    Cvar_SetFloat("menu_select", static_cast<float>(selection));
}

void MenuBig_f() { Cvar_SetFloat("menu_scale", menu_scale.value + 1); }

void MenuSmall_f()
{
    if (menu_scale.value > 1) Cvar_SetFloat("menu_scale", menu_scale.value - 1);
}

// Ignores a selection past the item count, then checks the range before indexing. Slot 0 is
// excluded, so a command stored for the title is not run from here.
void MenuExec_f()
{
    if (!menu_mode.value || menu_select.value > menu_items.value) return;
    int selection = Math_FloatToInt(menu_select.value);
    if (selection < 1 || selection > 9) return;
    Cbuf_AddLine(menu_commands[selection].string);
}

// Empties the texts only; menu_items and menu_select keep their values, so additem goes on
// numbering from the old count until a script resets it.
void MenuClear_f()
{
    for (int i = 0; i < 10; ++i) {
        Cvar_Set(menu_labels[i].name, "");
        Cvar_Set(menu_commands[i].name, "");
    }
}

void AddItem_f()
{
    // The count's integer part (toward zero), then one more.
    int count = Math_FloatToInt(std::trunc(static_cast<double>(menu_items.value)) + 1.0);
    SetNumber("menu_items", count);
    // With menu_items at 2 the count becomes 3, and the arguments go to menu_3 and xmenu_3.
    MenuSlotVariables slot = MenuScript_SlotVariables(count);
    Cvar_Set(slot.label, Cmd_Argument(1));
    Cvar_Set(slot.command, Cmd_Argument(2));
}

void ScaledText(int x, int y, const char* text, int size, float red, float green, float blue)
{
    Client_Drawing.texture_modulate(true);
    Client_Drawing.set_color(red, green, blue, 1);
    Client_Drawing.scaled_text(x, y, text, 100, size);
    // Puts the shared colour and modulation back so later drawing is not tinted.
    Client_Drawing.set_color(1, 1, 1, 1);
    Client_Drawing.texture_modulate(false);
}

}  // namespace

void MenuScript_Init()
{
    for (Cvar& label : menu_labels) Cvar_RegisterVariable(&label);
    Cvar_RegisterVariable(&menu_select);
    Cvar_RegisterVariable(&menu_mode);
    Cvar_RegisterVariable(&menu_items);
    Cvar_RegisterVariable(&menu_scale);
    Cvar_RegisterVariable(&menu_image);
    for (Cvar& command : menu_commands) Cvar_RegisterVariable(&command);
    Cmd_AddCommand("menu_up", MenuUp_f);
    Cmd_AddCommand("menu_down", MenuDown_f);
    Cmd_AddCommand("menu_big", MenuBig_f);
    Cmd_AddCommand("menu_small", MenuSmall_f);
    Cmd_AddCommand("menu_exec", MenuExec_f);
    Cmd_AddCommand("menu_clear", MenuClear_f);
    Cmd_AddCommand("additem", AddItem_f);
    Cmd_AddCommand("runautomap", Automap_Run_f);
    // The automap's variable and commands and the HUD loader are registered here too, so they
    // depend on this call.
    Cvar_RegisterVariable(&minimap);
    Cmd_AddCommand("wpstart", Automap_WaypointStart_f);
    Cmd_AddCommand("loadhud", Hud_LoadHud_f);
}

void MenuScript_Draw()
{
    // Comes before the mode test, so the automap gets its turn even with the menu hidden.
    Automap_Draw();
    if (!menu_mode.value) return;
    const float s = menu_scale.value;
    // The backdrop is optional: without a name or a file the text is drawn alone.
    if (menu_image.string[0] && COM_FileExists(menu_image.string)) {
        Picture* picture = Client_Drawing.outside_picture(menu_image.string);
        Client_Drawing.stretch_picture(0, 0, Math_FloatToInt(160 * s), Math_FloatToInt(102.5f * s), picture, 1, 1, 1,
                                       0.9f);
    }
    const int size = Math_FloatToInt(4 * s);
    const int x = Math_FloatToInt(s * 32.5f);
    int y = 20;
    ScaledText(x, y, menu_labels[0].string, size, 0.5f, 1, 0.5f);
    // Leaves an extra line under the title. At scale 2 the title is at 20, item 1 at 44 and item 2
    // at 56.
    y = Math_FloatToInt(y + 6 * s);
    for (int i = 1; i <= 9; ++i) {
        y = Math_FloatToInt(y + 6 * s);
        ScaledText(x, y, menu_labels[i].string, size, 0.4f, 1, 0.4f);
    }
    int selection = Math_FloatToInt(menu_select.value);
    if (!selection) return;
    // Finds the selected row again to draw it in white over the green text: item 1 at scale 2
    // gives 12 * 2 + 20, which is 44.
    y = Math_FloatToInt(6 * s * (selection + 1.0) + 20);
    // Guards the array; an out-of-range selection still gets its marker, without a label.
    const char* label = selection >= 1 && selection <= 9 ? menu_labels[selection].string : "";
    ScaledText(x, y, label, size, 1, 1, 1);
    static const char marker[2] = {static_cast<char>(141), 0};
    ScaledText(Math_FloatToInt(x - 4 * s), y, marker, size, 1, 1, 1);
}
