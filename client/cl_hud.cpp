#include "client/cl_hud.h"

#include "client/cl_draw.h"
#include "client/client.h"
#include "client/menu/menu_script.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/message.h"
#include "models/model.h"
#include "renderer/gl_draw.h"

#include <algorithm>
#include <cstring>
#include <string>

HudPicture hud_pictures[HUD_MAX_PICTURES];

namespace {

// A copy cut to the field, always terminated.
void CopyField(char* field, int size, const char* text)
{
    const size_t length = strnlen(text, static_cast<size_t>(size) - 1);
    memset(field, 0, static_cast<size_t>(size));
    memcpy(field, text, length);
}

// A picture path from outside: a cut path would name another file, so one that does not fit,
// or that could reach outside the game directories, is refused.
bool PathAccepted(const char* path)
{
    if (strlen(path) < HUD_PICTURE_SIZE && COM_IsSafeRelativePath(path)) return true;
    Console_Printf("HUD picture refused: %.160s\n", path);
    return false;
}

// A text slot's text names no file: any text is taken, cut to the field like the client's own.
constexpr int kTextKind = 2;

bool ContentAccepted(int kind, const char* content) { return kind == kTextKind || PathAccepted(content); }

// A one-shot slot of a frame whose HUD pass did not run (an intermission, the finale or a modal
// box draw none): nothing will ever draw it, and kept it would fill the table within 256 frames
// (the mouse cursor adds one every frame), after which the server's pictures were all ignored.
bool Stale(const HudPicture& slot) { return slot.inuse && slot.oneshot && slot.frame != Host_FrameCount; }

bool Free(const HudPicture& slot) { return !slot.inuse || Stale(slot); }

HudPicture* Named(const char* name)
{
    for (HudPicture& slot : hud_pictures)
        if (!Free(slot) && !strcmp(slot.name, name)) return &slot;
    return nullptr;
}

HudPicture* FirstFree()
{
    for (HudPicture& slot : hud_pictures)
        if (Free(slot)) return &slot;
    return nullptr;
}

// The slot for a name being shown: its own, else the first free.
HudPicture* SlotFor(const char* name)
{
    HudPicture* slot = Named(name);
    return slot ? slot : FirstFree();
}

struct NamedPicture {
    char name[HUD_NAME_SIZE];
    std::string picture;
};

void ReadNameAndPicture(NamedPicture* out)
{
    CopyField(out->name, HUD_NAME_SIZE, Message_ReadString());
    out->picture = Message_ReadString();
}

int ScreenWidth() { return VID_ConsoleWidth; }
int ScreenHeight() { return VID_ConsoleHeight; }

void PictureSize(Picture* picture, int* width, int* height)
{
    *width = picture ? picture->width : 0;
    *height = picture ? picture->height : 0;
}

void Show(int anchor, const NamedPicture& message, int x, int y, bool extended, int kind, int count, int stepx,
          int stepy)
{
    if (Message_BadRead || !ContentAccepted(extended ? kind : 0, message.picture.c_str())) return;
    HudPicture* slot = SlotFor(message.name);
    if (!slot) return;
    slot->inuse = 1;
    CopyField(slot->name, HUD_NAME_SIZE, message.name);
    CopyField(slot->picture, HUD_PICTURE_SIZE, message.picture.c_str());
    Hud_Anchor(anchor, static_cast<float>(x), static_cast<float>(y), &slot->x, &slot->y);
    slot->oneshot = 0;
    slot->kind = extended ? kind : 0;
    if (extended) {
        slot->count = count;
        slot->stepx = stepx;
        slot->stepy = stepy;
    }
}

// The repetitions j in [first, last) whose picture, size long, reaches into [0, limit) along one
// axis, of `count` set `step` apart from `start`; the positions advance in 64 bits.
void VisibleRepetitions(long long start, long long step, long long size, long long limit, long long count,
                        long long* first, long long* last)
{
    *first = 0;
    *last = count;
    if (step == 0) {
        if (start + size <= 0 || start >= limit) *last = 0;
        return;
    }
    // Seen from the far side, a negative step is a positive one.
    if (step < 0) {
        start = limit - size - start;
        step = -step;
    }
    // The first j whose far edge passes 0, and the first whose near edge reaches the limit.
    const long long before = -size - start;
    if (before >= 0) *first = before / step + 1;
    const long long after = limit - start;
    *last = std::min(count, after <= 0 ? 0 : (after + step - 1) / step);
}

// A picture drawn again and again in one place stops changing the screen after at most one draw
// per level of a colour channel: more of them only take time.
constexpr long long kMostDrawsInOnePlace = 256;

// A repeated picture: the server may ask for 32,767 repetitions in each of the 256 slots, which
// would hold every frame for minutes. The ones wholly off the screen are not drawn, and in one
// place no more are drawn than can still change it: the screen shows the same.
void DrawRepeated(const HudPicture& slot, Picture* picture)
{
    long long x_first, x_last, y_first, y_last;
    VisibleRepetitions(slot.x, slot.stepx, picture->width, ScreenWidth(), slot.count, &x_first, &x_last);
    VisibleRepetitions(slot.y, slot.stepy, picture->height, ScreenHeight(), slot.count, &y_first, &y_last);
    const long long first = std::max(x_first, y_first);
    long long last = std::min(x_last, y_last);
    if (slot.stepx == 0 && slot.stepy == 0) last = std::min(last, first + kMostDrawsInOnePlace);
    for (long long j = first; j < last; ++j)
        Client_Drawing.picture(static_cast<int>(slot.x + j * slot.stepx), static_cast<int>(slot.y + j * slot.stepy),
                               picture);
}

}  // namespace

void Hud_Anchor(int anchor, float x, float y, int* outx, int* outy)
{
    float w = static_cast<float>(ScreenWidth()), h = static_cast<float>(ScreenHeight());
    float cx = static_cast<float>(ScreenWidth() / 2), cy = static_cast<float>(ScreenHeight() / 2);
    float rx = x, ry = y;
    switch (anchor) {
    case 1: rx = w - x; break;
    case 2: ry = h - y; break;
    case 3: rx = w - x; ry = h - y; break;
    case 4: rx = cx + (x - 8000); ry = cy + (y - 8000); break;
    case 5: rx = cx + (x - 8000); break;
    case 6: rx = cx + (x - 8000); ry = h - y; break;
    case 7: ry = cy + (y - 8000); break;
    // The height here, not the width: game programs place pictures by it.
    case 8: rx = h - x; ry = cy + (y - 8000); break;
    default: break;
    }
    *outx = Math_FloatToInt(rx);
    *outy = Math_FloatToInt(ry);
}

void Hud_PlacePicture(int anchor, float x, float y, int width, int height, int* outx, int* outy)
{
    float w = static_cast<float>(ScreenWidth()), h = static_cast<float>(ScreenHeight());
    float cx = static_cast<float>(ScreenWidth() / 2), cy = static_cast<float>(ScreenHeight() / 2);
    float pw = static_cast<float>(width), ph = static_cast<float>(height);
    float rx = x, ry = y;
    switch (anchor) {
    case 1: rx = w - (x + pw); break;
    case 2: ry = h - (y + ph); break;
    case 3: rx = w - (x + pw); ry = h - (y + ph); break;
    case 4: rx = cx + (x - pw / 2 - 2000); ry = cy + (y - ph / 2 - 2000); break;
    case 5: rx = cx + (x - pw / 2 - 2000); break;
    case 6: rx = cx + (x - pw / 2 - 2000); ry = h - (y + ph); break;
    case 7: ry = cy + (y - ph / 2 - 2000); break;
    case 8: rx = h - (x + pw); ry = cy + (y - ph / 2 - 2000); break;
    default: break;
    }
    *outx = Math_FloatToInt(rx);
    *outy = Math_FloatToInt(ry);
}

void Hud_ParseShowPicture(int anchor)
{
    NamedPicture message;
    ReadNameAndPicture(&message);
    int x = Message_ReadShort();
    int y = Message_ReadShort();
    Show(anchor, message, x, y, false, 0, 0, 0, 0);
}

void Hud_ParseShowPictureEx(int anchor)
{
    NamedPicture message;
    ReadNameAndPicture(&message);
    int x = Message_ReadShort();
    int y = Message_ReadShort();
    int kind = Message_ReadByte();
    int count = Message_ReadShort();
    int stepx = Message_ReadShort();
    int stepy = Message_ReadShort();
    Show(anchor, message, x, y, true, kind, count, stepx, stepy);
}

void Hud_ParseHidePicture()
{
    char name[HUD_NAME_SIZE];
    CopyField(name, HUD_NAME_SIZE, Message_ReadString());
    if (Message_BadRead) return;
    if (HudPicture* slot = Named(name)) slot->inuse = 0;
}

void Hud_ParseMovePicture()
{
    char name[HUD_NAME_SIZE];
    CopyField(name, HUD_NAME_SIZE, Message_ReadString());
    int anchor = Message_ReadByte();
    int x = Message_ReadShort();
    int y = Message_ReadShort();
    if (Message_BadRead) return;
    if (HudPicture* slot = Named(name))
        Hud_Anchor(anchor, static_cast<float>(x), static_cast<float>(y), &slot->x, &slot->y);
}

void Hud_ParseChangePicture()
{
    NamedPicture message;
    ReadNameAndPicture(&message);
    if (Message_BadRead) return;
    HudPicture* slot = Named(message.name);
    if (!slot || !ContentAccepted(slot->kind, message.picture.c_str())) return;
    CopyField(slot->picture, HUD_PICTURE_SIZE, message.picture.c_str());
}

void Hud_Clear() { memset(hud_pictures, 0, sizeof(hud_pictures)); }

void Hud_Draw()
{
    for (HudPicture& slot : hud_pictures) {
        if (Stale(slot)) slot.inuse = 0;
        if (!slot.inuse) continue;
        if (slot.kind == kTextKind) {
            Client_Drawing.color_text(slot.x, slot.y, slot.picture, 0);
        } else if (Picture* picture = Client_Drawing.outside_picture(slot.picture)) {
            switch (slot.kind) {
            case 1: DrawRepeated(slot, picture); break;
            case 3: Client_Drawing.picture_alpha(slot.x, slot.y, picture, slot.count * 0.01f); break;
            case 4: Client_Drawing.picture_alpha(slot.x, slot.y, picture, slot.value); break;
            default: Client_Drawing.picture(slot.x, slot.y, picture); break;
            }
        }
        if (slot.oneshot) slot.inuse = 0;
    }
    MenuScript_Draw();
}

void Hud_AddOneShotPicture(int x, int y, int anchor, float alpha, const char* path)
{
    HudPicture* slot = FirstFree();
    if (!slot || strlen(path) >= HUD_PICTURE_SIZE) return;
    int width, height;
    PictureSize(Client_Drawing.outside_picture(path), &width, &height);
    Hud_PlacePicture(anchor, static_cast<float>(x), static_cast<float>(y), width, height, &slot->x, &slot->y);
    slot->inuse = 1;
    CopyField(slot->picture, HUD_PICTURE_SIZE, path);
    slot->kind = 4;
    slot->value = alpha;
    slot->oneshot = 1;
    slot->frame = Host_FrameCount;
}

void Hud_AddOneShotText(int x, int y, int anchor, float value, const char* text)
{
    HudPicture* slot = FirstFree();
    if (!slot) return;
    int width, height;
    PictureSize(Client_Drawing.cache_picture("gfx/menudot1.lmp"), &width, &height);
    Hud_PlacePicture(anchor, static_cast<float>(x), static_cast<float>(y), width, height, &slot->x, &slot->y);
    slot->inuse = 1;
    CopyField(slot->picture, HUD_PICTURE_SIZE, text);
    slot->kind = kTextKind;
    slot->value = value;
    slot->oneshot = 1;
    slot->frame = Host_FrameCount;
}

void Hud_AddEntityPicture(ClientEntity* entity)
{
    const Model* model = entity->model;
    if (!model || model->effect_kind == 30 || model->effect_kind == 31 || model->effect_kind == 32) return;
    Hud_AddOneShotPicture(Math_FloatToInt(entity->origin[0]), Math_FloatToInt(entity->origin[1]),
                          Math_FloatToInt(entity->origin[2]), entity->alpha, model->name);
}

void Hud_LoadHud_f()
{
    if (Cmd_ArgumentCount() != 5) {
        Console_Printf("usage: loadhud <hudfile> <org> <px> <py>\n");
        return;
    }
    HudPicture* slot = FirstFree();
    if (!slot) return;
    const char* path = Cmd_Argument(1);
    // The command can come from a server's stuffed text.
    if (!PathAccepted(path)) return;
    int anchor = COM_ParseInt(Cmd_Argument(2));
    int x = COM_ParseInt(Cmd_Argument(3));
    int y = COM_ParseInt(Cmd_Argument(4));
    int width, height;
    PictureSize(Client_Drawing.outside_picture(path), &width, &height);
    Hud_PlacePicture(anchor, static_cast<float>(x), static_cast<float>(y), width, height, &slot->x, &slot->y);
    Console_Printf("pic %s, px %d, py %d\n", path, slot->x, slot->y);
    slot->inuse = 1;
    CopyField(slot->picture, HUD_PICTURE_SIZE, path);
    slot->kind = 0;
    slot->value = 1.0f;
    slot->oneshot = 0;
}
