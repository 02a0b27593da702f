#pragma once
// What the status bar, the menus and the automap draw with: the renderer's 2D layer, or a
// recorder in the tests.
struct Picture;

struct ClientDrawing {
    Picture* (*wad_picture)(const char* name);
    Picture* (*cache_picture)(const char* path);
    // A picture named from outside (the server, stuffed commands, menu scripts): null, never
    // the end of the program, when it cannot be had.
    Picture* (*outside_picture)(const char* path);
    void (*picture)(int x, int y, Picture* picture);
    void (*picture_alpha)(int x, int y, Picture* picture, float alpha);
    void (*glyph)(int x, int y, int code);
    void (*color_text)(int x, int y, const char* text, int count);
    void (*alt_text)(int x, int y, const char* text, int count);
    void (*scaled_text)(int x, int y, const char* text, int count, int size);
    void (*fill_color)(int x, int y, int width, int height, int color);
    void (*dim_screen)();
    void (*console_backdrop)(int lines);
    void (*set_color)(float red, float green, float blue, float alpha);
    void (*texture_modulate)(bool modulate);
    void (*player_preview)(int x, int y, Picture* picture, const unsigned char* translation);
    void (*begin_points)();
    void (*point)(int x, int y, float red, float green, float blue);
    void (*end_points)();
    void (*stretch_picture)(int x, int y, int width, int height, Picture* picture, float red, float green,
                            float blue, float alpha);
};

extern ClientDrawing Client_Drawing;
// The renderer's 2D layer (what Client_Drawing holds unless a test replaced it).
const ClientDrawing& Client_RendererDrawing();
