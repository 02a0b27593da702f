#pragma once
// HUD pictures: named pictures and texts the server places on the screen, the client's own
// one-frame pictures and texts, and `loadhud`'s lasting ones, in one table drawn after the
// status bar. The readers consume every byte of their message whatever the table holds.
struct ClientEntity;

constexpr int HUD_MAX_PICTURES = 256;
constexpr int HUD_NAME_SIZE = 32;
constexpr int HUD_PICTURE_SIZE = 128;

struct HudPicture {
    int inuse;
    int x, y;
    char name[HUD_NAME_SIZE];
    char picture[HUD_PICTURE_SIZE];  // the picture's path, or a text slot's text
    int kind;   // 0 plain, 1 repeated, 2 text, 3 translucent by count / 100, 4 translucent by value
    int count;  // repetitions (kind 1) or percent (kind 3)
    int stepx, stepy;
    float value;
    int oneshot;  // freed once drawn
    int frame;    // the host frame a one-shot slot was added in: it is for that frame's HUD pass only
};

extern HudPicture hud_pictures[HUD_MAX_PICTURES];

void Hud_ParseShowPicture(int anchor);
void Hud_ParseShowPictureEx(int anchor);
void Hud_ParseHidePicture();
void Hud_ParseMovePicture();
void Hud_ParseChangePicture();
void Hud_Clear();
// Draws every slot in use, frees the one-shot ones, then the scripted menu.
void Hud_Draw();
// `loadhud <hudfile> <org> <px> <py>`: a lasting picture in the first free slot.
void Hud_LoadHud_f();

// A position the server sent (8000 marks the centre), made a screen position.
void Hud_Anchor(int anchor, float x, float y, int* outx, int* outy);
// A position the client gives for a picture of that size (2000 marks the centre).
void Hud_PlacePicture(int anchor, float x, float y, int width, int height, int* outx, int* outy);

void Hud_AddOneShotPicture(int x, int y, int anchor, float alpha, const char* path);
// A text drawn by the next HUD pass only, placed by the size of the menu dot.
void Hud_AddOneShotText(int x, int y, int anchor, float value, const char* text);
// A picture model drawn as a screen picture by the entity pass.
void Hud_AddEntityPicture(ClientEntity* entity);
