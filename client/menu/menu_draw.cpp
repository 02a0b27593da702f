// The drawing routines every menu screen uses.
#include "client/cl_draw.h"
#include "client/menu/menu.h"
#include "core/console.h"

namespace {

// On a console 640 wide this adds 160, which centres the 320-pixel column.
int ColumnX(int x) { return x + ((VID_ConsoleWidth - 320) >> 1); }

Picture* Box(const char* name) { return Client_Drawing.cache_picture(name); }

}  // namespace

void Menu_DrawGlyph(int x, int y, int glyph) { Client_Drawing.glyph(ColumnX(x), y, glyph); }

void Menu_Print(int x, int y, const char* text) { Client_Drawing.alt_text(ColumnX(x), y, text, 0); }

void Menu_PrintWhite(int x, int y, const char* text) { Client_Drawing.color_text(ColumnX(x), y, text, 0); }

void Menu_DrawPicture(int x, int y, Picture* picture) { Client_Drawing.picture(ColumnX(x), y, picture); }

void Menu_DrawTextBox(int x, int y, int width, int lines)
{
    // Left column.
    int cx = x;
    int cy = y;
    Menu_DrawPicture(cx, cy, Box("gfx/box_tl.lmp"));
    for (int n = 0; n < lines; ++n) {
        cy += 8;
        Menu_DrawPicture(cx, cy, Box("gfx/box_ml.lmp"));
    }
    // cy still stands on the last row, so the bottom edge lands at y + 8 * (lines + 1) in each
    // column.
    Menu_DrawPicture(cx, cy + 8, Box("gfx/box_bl.lmp"));
    // Middle columns, 16 pixels each.
    cx += 8;
    // Each pass covers two characters, so an odd width is rounded up: 5 takes three passes, 48
    // pixels.
    while (width > 0) {
        cy = y;
        Menu_DrawPicture(cx, cy, Box("gfx/box_tm.lmp"));
        Picture* middle = Box("gfx/box_mm.lmp");
        for (int n = 0; n < lines; ++n) {
            cy += 8;
            // From the second row on the other picture is used; it is fetched afresh for each
            // column, so the first row gets its own again.
            if (n == 1) middle = Box("gfx/box_mm2.lmp");
            Menu_DrawPicture(cx, cy, middle);
        }
        Menu_DrawPicture(cx, cy + 8, Box("gfx/box_bm.lmp"));
        width -= 2;
        cx += 16;
    }
    // Right column.
    cy = y;
    Menu_DrawPicture(cx, cy, Box("gfx/box_tr.lmp"));
    for (int n = 0; n < lines; ++n) {
        cy += 8;
        Menu_DrawPicture(cx, cy, Box("gfx/box_mr.lmp"));
    }
    Menu_DrawPicture(cx, cy + 8, Box("gfx/box_br.lmp"));
}

void Menu_DrawSlider(int x, int y, float fraction)
{
    // Written as a negation so that a value that is not a number also becomes 0.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    Menu_DrawGlyph(x - 8, y, 128);
    for (int i = 0; i < 10; ++i) Menu_DrawGlyph(x + i * 8, y, 129);
    Menu_DrawGlyph(x + 80, y, 130);
    // The knob travels 72 pixels, nine of the ten bar glyphs, so at 1 it sits on the last one; 0.5
    // puts it at x + 36.
    Menu_DrawGlyph(x + static_cast<int>(fraction * 72), y, 131);
}

void Menu_DrawCheckbox(int x, int y, bool on)
{
    Client_Drawing.texture_modulate(true);
    if (on) Client_Drawing.set_color(0, 1, 0, 1);
    else Client_Drawing.set_color(1, 0, 0, 1);
    Menu_Print(x, y, on ? "on" : "off");
    // White and no modulation are put back so that the green or red does not tint what is drawn
    // next.
    Client_Drawing.set_color(1, 1, 1, 1);
    Client_Drawing.texture_modulate(false);
}
