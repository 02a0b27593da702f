#pragma once
// 2D drawing: pictures, text, the loading disc.
#include "core/cvar.h"

#include <vector>

// Draws the loading disc into the front buffer while a file loads.
void Draw_ShowDisc();

void Draw_Setup();
// The part of the start-up that loads: the character set, the console background, the
// preview texture, "disc" and "backtile".
void Draw_LoadStartupPictures();

// A picture ready to draw: its size in 2D units, its texture and the part of it to show.
struct Picture {
    int width;
    int height;
    int texnum;
    float sl, tl, sh, th;
};
// The picture of a lump file, loaded once and kept.
Picture* Draw_CachePic(const char* path);
// Names from outside (the server's HUD pictures, scripted menus) never end the program: a
// name too long or unsafe, a missing or damaged lump or a full cache give a developer line
// and null, which callers skip.
Picture* Draw_CachePic(const char* path, bool from_outside);
// A picture lump of gfx.wad.
Picture* Draw_WadPicture(const char* name);
void Draw_Picture(int x, int y, Picture* picture);
void Draw_PictureAlpha(int x, int y, Picture* picture, float alpha);
// A filled rectangle in a palette colour.
void Draw_FillColor(int x, int y, int width, int height, int color);
// Darkens the whole screen behind a menu.
void Draw_DimScreen();
// The player picture of the set-up screen, recoloured through a 256-entry table.
void Draw_PlayerPreview(int x, int y, Picture* picture, const unsigned char* translation);
// Coloured points in 2D units, texturing off between begin and end (the automap).
void Draw_BeginPoints();
void Draw_Point(int x, int y, float red, float green, float blue);
void Draw_EndPoints();
// A picture stretched over a rectangle under a colour (the scripted menu's background).
void Draw_StretchPicture(int x, int y, int width, int height, Picture* picture, float red, float green,
                         float blue, float alpha);

// The console background and version line for a console `lines` high.
void Draw_ConsoleBackdrop(int lines);
// One 8 x 8 character; nothing for a blank or above the screen. Glyphs are gathered and drawn
// together before any other drawing here; GL code elsewhere calls Draw_FlushGlyphs first.
void Draw_Glyph(int x, int y, int code);
void Draw_FlushGlyphs();
// Text with colour codes; a count of 0 draws the whole text.
void Draw_ColorText(int x, int y, const char* text, int count);
// The same from the highlighted half of the character set.
void Draw_AltText(int x, int y, const char* text, int count);
// The same with glyphs of 8 x max(1, size / 5) units.
void Draw_ScaledText(int x, int y, const char* text, int count, int size);
// The colour that following drawing is multiplied with.
void Draw_SetColor(float red, float green, float blue, float alpha);
// Texture environment: modulate (colour applies) or replace (the resting state).
void Draw_SetTextureModulate(bool modulate);

// A centred message (centre print, finale, cut scene).
void SCR_ShowCenterMessage(const char* text);
// Ends the centred message at once (a new level starts without one).
void SCR_ClearCenterMessage();

// The modal yes/no box: 1 for yes, 0 for no.
int SCR_AskYesNo(const char* text);
// The 2D projection over the whole window.
void Draw_Set2D();
// The back tile over a rectangle, repeating every 64 units.
void Draw_TileBackground(int x, int y, int width, int height);
// Crosshair 0 to 9, centred.
void Draw_CrosshairPicture(int index);
// The map-shot loading frame.
void Draw_MapShotFrame();
// The modal prompt, while the draw-dialog flag is set.
void SCR_DrawModalText();
// Draws the centred message while it lasts.
void SCR_CheckCenterMessage();
// The draw-dialog flag of the modal box, read by the screen refresh.
extern bool SCR_ModalDialogUp;

void Draw_CrosshairScript();
// One crosshair of the script: its size in 2D units and its colour.
struct CrosshairEntry {
    float xsize, ysize, alpha, red, green, blue;
};
// Fills entries and textures (10 each) from crosshair script text; images go through load_image.
void Draw_ParseCrosshairScript(const char* text, CrosshairEntry* entries, int* textures,
                               int (*load_image)(const char* name));

// One glyph of laid-out text: its position, character code and colour.
struct TextGlyph {
    int x, y;
    int code;
    float red, green, blue;
    // Set once the text has given a colour of its own; before that the glyph takes the colour
    // in force when the text is drawn.
    bool coded = false;
};
// Where the glyphs of a centred message go on a 2D screen of width2d x height2d, `lines` being
// its line count: its layout code, then at most `remaining` characters (typewriter) and one more.
void SCR_LayoutCenterMessage(const char* text, int lines, int remaining, int width2d, int height2d,
                             std::vector<TextGlyph>* out);
// Where the glyphs of a coloured text go, in cells of `cell` units on a 2D screen `width2d`
// wide (a count of 0 is the whole text).
void Draw_LayoutText(int x, int y, const char* text, int count, int cell, int width2d,
                     std::vector<TextGlyph>* out);

extern Cvar scr_centertime;
extern Cvar scr_printspeed;
extern Cvar gl_particle_limiter;
// "textures/shiny", for the surface passes.
extern int shiny_texture;

// Tests: forget the cached pictures and every start-up texture.
void Draw_ResetForTests();
