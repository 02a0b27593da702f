// Builtins 0-78: math, text, printing, the world and entities, precaching, sounds, effects and
// the raw message writers; the table itself and the state the builtins share.
#include "server/progs/pr_cmds.h"

#include "client/cl_trace.h"
#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_draw.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/sv_move.h"
#include "server/world.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

builtin_t pr_builtins[MAX_BUILTINS] = {};
int pr_numbuiltins = MAX_BUILTINS;

// ---------------------------------------------------------------------------------------------
// Shared buffers and helpers

namespace {

char temp_string[PR_TEMP_STRING_SIZE];
string_t temp_string_value = -1;
char joined_text[PR_JOINED_TEXT_SIZE];

constexpr int DAMAGE_AIM = 2;

const Vec3 zero_vector = {0, 0, 0};

Edict* Self() { return PROG_TO_EDICT(pr_global_struct->self); }

int FlagsOf(const Edict* e) { return PR_FloatToInt(e->v->flags); }

void BoxCentre(const Edict* e, float* out)
{
    for (int i = 0; i < 3; i++) out[i] = e->v->origin[i] + (e->v->mins[i] + e->v->maxs[i]) * 0.5f;
}

// The program's own strings last as long as it; every other text a program hands over may be
// in one of the engine's buffers, which change or go with their next use.
bool IsProgramString(string_t value) { return value >= 0 && value <= pr_strings_size; }

// The integer part of a value as a program float. An integer zero has no sign, and a program's
// IF tests the word, where -0 would take the branch.
float WholePart(double value)
{
    const float whole = static_cast<float>(std::trunc(value));
    return whole == 0 ? 0.0f : whole;
}

void ReturnVector(const float* v)
{
    for (int i = 0; i < 3; i++) G_VECTOR(OFS_RETURN)[i] = v[i];
}

}  // namespace

int PF_SaturatedInt(float value) { return Math_FloatToInt(value); }

char* PF_TempString() { return temp_string; }

string_t PF_TempStringValue()
{
    if (temp_string_value < 0) temp_string_value = PR_RegisterRegion(temp_string, sizeof(temp_string), true);
    return temp_string_value;
}

string_t PF_SetTempString(const char* text)
{
    snprintf(temp_string, sizeof(temp_string), "%s", text);
    return PF_TempStringValue();
}

const char* PF_JoinArguments(int first)
{
    size_t used = 0;
    joined_text[0] = 0;
    for (int i = first; i < pr_argc; i++) {
        const char* part = G_STRING(OFS_PARM(i));
        size_t room = sizeof(joined_text) - 1 - used;
        size_t length = std::min(strlen(part), room);
        memcpy(joined_text + used, part, length);
        used += length;
    }
    joined_text[used] = 0;
    return joined_text;
}

bool PF_UseMessagePath()
{
    // A dedicated server has no local client to print on or play to.
    if (System_Dedicated || client_session.state == 0) return true;
    return client_session.demorecording || deathmatch.value != 0 || coop.value != 0;
}

ClientSlot* PF_ClientOfEntity(int32_t reference)
{
    int number = PR_EdictNumber(reference);
    if (number < 1 || number > server_session.maxclients || !server_session.clients) return nullptr;
    return &server_session.clients[number - 1];
}

bool PF_ClientReadsWhole(const char* what, const char* text)
{
    const size_t length = strlen(text);
    if (length <= static_cast<size_t>(MESSAGE_STRING_CHARACTERS)) return true;
    Console_DevPrintf("%s of %i characters is too long\n", what, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
    return false;
}

bool PF_HasRoom(const SizeBuf* buffer, int length)
{
    return buffer->data && length >= 0 && buffer->maxsize - buffer->cursize >= length;
}

bool PF_DatagramTakes(int length)
{
    const SizeBuf* datagram = &server_level.datagram;
    if (datagram->cursize > MAX_DATAGRAM_FOR_EFFECTS) return false;
    return PF_HasRoom(datagram, length);
}

SizeBuf* PF_ClientMessage(ClientSlot* client, int length)
{
    SizeBuf* message = &client->message;
    if (!message->data) return nullptr;
    if (length > message->maxsize) {
        message->overflowed = 1;
        SZ_Reset(message);
        return nullptr;
    }
    return message;
}

void PF_SendToClientEntity(void (*send)(const char* format, ...))
{
    ClientSlot* client = PF_ClientOfEntity(G_INT(OFS_PARM0));
    if (!client) PR_ProgramError("Parm 0 not a client");
    const char* text = G_STRING(OFS_PARM1);
    // The reply routines send at most 1,023 characters of the text.
    if (!PF_ClientMessage(client, 2 + static_cast<int>(std::min<size_t>(strlen(text), 1023)))) return;
    ClientSlot* saved = server_current_client;
    server_current_client = client;
    send("%s", text);
    server_current_client = saved;
}

void PF_SetVariable(const char* builtin, const char* name, const char* text)
{
    // A text of another length takes a new copy, before the old one is given back: room for
    // the copy now is room for it then.
    const Cvar* var = Cvar_Lookup(name);
    const size_t length = strlen(text);
    if (var && length != strlen(var->string)) {
        void* room = length < static_cast<size_t>(INT32_MAX) ? Z_TagMalloc(static_cast<int>(length) + 1, 1) : nullptr;
        if (!room) PR_ProgramError("%s: out of memory", builtin);
        Z_Free(room);
    }
    Cvar_Set(name, text);
}

// ---------------------------------------------------------------------------------------------
// Rows 0-78

void PF_Fixme() { PR_ProgramError("unimplemented builtin"); }

namespace {

void PF_anglevectors()
{
    Math_AnglesToVectors(G_VECTOR(OFS_PARM0), pr_global_struct->v_forward, pr_global_struct->v_right,
                         pr_global_struct->v_up);
}

void PF_setorigin()
{
    Edict* e = G_EDICT(OFS_PARM0);
    for (int i = 0; i < 3; i++) e->v->origin[i] = G_VECTOR(OFS_PARM1)[i];
    SV_LinkEdict(e, false);
}

void SetMinMaxSize(Edict* e, const float* mins, const float* maxs)
{
    for (int i = 0; i < 3; i++) {
        if (mins[i] > maxs[i]) PR_ProgramError("backwards mins/maxs");
    }
    for (int i = 0; i < 3; i++) {
        e->v->mins[i] = mins[i];
        e->v->maxs[i] = maxs[i];
        e->v->size[i] = maxs[i] - mins[i];
    }
    SV_LinkEdict(e, false);
}

// Index of a name in a precache list from `first`, -1 when absent.
int FindPrecache(const char* const* list, int count, int first, const char* name)
{
    for (int i = first; i < count; i++) {
        if (list[i] && !strcmp(list[i], name)) return i;
    }
    return -1;
}

// With gl_particle_fire the flame models give way to the fire models, but only those the
// level has precached.
const char* FireReplacement(const char* name)
{
    if (Cvar_GetValue("gl_particle_fire") == 0) return name;
    const char* replacement = nullptr;
    if (!strcmp(name, "progs/flame.mdl")) replacement = "progs/fire.mdl";
    else if (!strcmp(name, "progs/flame2.mdl") || !strcmp(name, "progs/flame3.mdl")) replacement = "progs/fire2.mdl";
    if (replacement && FindPrecache(server_level.model_precache, MAX_MODELS, 0, replacement) >= 0) return replacement;
    return name;
}

void PF_setmodel()
{
    Edict* e = G_EDICT(OFS_PARM0);
    string_t value = G_INT(OFS_PARM1);
    const char* given = G_STRING(OFS_PARM1);
    const char* name = FireReplacement(given);
    int index = FindPrecache(server_level.model_precache, MAX_MODELS, 0, name);
    if (index < 0) PR_ProgramError("no precache: %s\n", name);
    // The field outlives the call (the baselines and statics look the name up again): a name
    // that is not the program's own is given as the list's copy, which lasts for the level.
    e->v->model = name == given && IsProgramString(value) ? value : PR_SetEngineString(server_level.model_precache[index]);
    e->v->modelindex = static_cast<float>(index);
    Model* model = server_level.models[index];
    if (model) SetMinMaxSize(e, model->mins, model->maxs);
    else SetMinMaxSize(e, zero_vector, zero_vector);
}

void PF_setsize() { SetMinMaxSize(G_EDICT(OFS_PARM0), G_VECTOR(OFS_PARM1), G_VECTOR(OFS_PARM2)); }

void PF_break() { Console_Printf("break statement\n"); }

void PF_random() { G_FLOAT(OFS_RETURN) = static_cast<float>(Platform_Random() & 32767) / 32767.0f; }

void PF_sound()
{
    Edict* e = G_EDICT(OFS_PARM0);
    // The sound carries the edict's number: one past the count has none.
    if (G_EDICTNUM(OFS_PARM0) >= server_level.num_edicts) PR_ProgramError("bad entity reference %i", G_INT(OFS_PARM0));
    int channel = PR_FloatToInt(G_FLOAT(OFS_PARM1)) % 8;
    const char* sample = G_STRING(OFS_PARM2);
    int volume = PR_FloatToInt(G_FLOAT(OFS_PARM3) * 255) % 256;
    float attenuation = G_FLOAT(OFS_PARM4);
    bool message_path = PF_UseMessagePath();

    if (!(attenuation >= 0 && attenuation <= 4))
        PR_ProgramError("%s: attenuation = %f", message_path ? "SV_StartSound" : "S_StartSound", attenuation);

    if (message_path) {
        // Values the message would refuse fatally end only the program here. Played here, a
        // negative channel is a channel of its own (-1 takes any of the entity's) and a negative
        // volume is silence, as in the sound code.
        if (channel < 0) PR_ProgramError("SV_StartSound: channel = %i", channel);
        if (volume < 0) PR_ProgramError("SV_StartSound: volume = %i", volume);
        SV_StartSound(e, channel, sample, volume, attenuation);
        return;
    }
    int index = FindPrecache(server_level.sound_precache, MAX_SOUNDS, 1, sample);
    if (index < 0) {
        Console_Printf("S_StartSound: %s not precacheed\n", sample);
        return;
    }
    float origin[3];
    BoxCentre(e, origin);
    if (sp_nofarsound.value != 0) {
        int view = client_level.viewentity;
        if (view >= 0 && view < CL_MAX_ENTITIES) {
            float d[3];
            for (int i = 0; i < 3; i++) d[i] = origin[i] - client_entities[view].origin[i];
            if (std::sqrt(Math_DotProduct(d, d)) > 1000) return;
        }
    }
    sfx_t* sfx = index < CL_MAX_SOUNDS ? client_level.sound_precache[index] : nullptr;
    S_StartSound(NUM_FOR_EDICT(e), channel, sfx, origin, volume / 255.0f, attenuation);
}

// In double: the squares of large (or tiny) components leave the float range.
double LengthOf(const float* v)
{
    return std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                     static_cast<double>(v[2]) * v[2]);
}

void PF_normalize()
{
    float* v = G_VECTOR(OFS_PARM0);
    const double length = LengthOf(v);
    float out[3] = {0, 0, 0};
    if (length != 0) {
        for (int i = 0; i < 3; i++) out[i] = static_cast<float>(v[i] / length);
    }
    ReturnVector(out);
}

[[noreturn]] void ServerError(const char* heading, const char* text, bool free_self)
{
    const char* function = pr_xfunction ? PR_PeekString(pr_xfunction->s_name) : "";
    Console_Printf("======%s ERROR in %s:\n%s\n", heading, function, text);
    Edict* self = Self();
    ED_PrintEdict(self);
    if (free_self) ED_Free(self);
    Host_Error("Program error");
}

void PF_error() { ServerError("SERVER", PF_JoinArguments(0), false); }

void PF_objerror() { ServerError("OBJECT", PF_JoinArguments(0), true); }

void PF_vlen()
{
    G_FLOAT(OFS_RETURN) = static_cast<float>(LengthOf(G_VECTOR(OFS_PARM0)));
}

float YawOf(const float* v)
{
    if (v[0] == 0 && v[1] == 0) return 0;
    float yaw = WholePart(static_cast<float>(std::atan2(v[1], v[0]) * 180 / M_PI));
    if (yaw < 0) yaw += 360;
    return yaw;
}

void PF_vectoryaw() { G_FLOAT(OFS_RETURN) = YawOf(G_VECTOR(OFS_PARM0)); }

void PF_spawn() { RETURN_EDICT(ED_Alloc()); }

void PF_remove()
{
    Edict* e = G_EDICT(OFS_PARM0);
    if (e == EDICT_NUM(0)) {
        Console_Printf("Tries to remove world!\n");
        ServerError("SERVER", "", false);
    }
    ED_Free(e);
}

void StoreTrace(const TraceResult& trace)
{
    ProgsGlobals* g = pr_global_struct;
    g->trace_allsolid = static_cast<float>(trace.allsolid);
    g->trace_startsolid = static_cast<float>(trace.startsolid);
    g->trace_fraction = trace.fraction;
    g->trace_inwater = static_cast<float>(trace.inwater);
    g->trace_inopen = static_cast<float>(trace.inopen);
    for (int i = 0; i < 3; i++) {
        g->trace_endpos[i] = trace.endpos[i];
        g->trace_plane_normal[i] = trace.plane.normal[i];
    }
    g->trace_plane_dist = trace.plane.dist;
    g->trace_ent = EDICT_TO_PROG(trace.ent ? trace.ent : EDICT_NUM(0));
}

void PF_traceline()
{
    float* start = G_VECTOR(OFS_PARM0);
    float* end = G_VECTOR(OFS_PARM1);
    int type = PR_FloatToInt(G_FLOAT(OFS_PARM2));
    Edict* pass = G_EDICT(OFS_PARM3);
    StoreTrace(SV_TraceMove(start, zero_vector, zero_vector, end, type, pass));
}

// ---- The check client of findvisibleplayer
struct CheckClient {
    int last = 0;
    double time = -1;
    uint8_t row[MAX_VIS_ROW] = {};
    // Every monster looking for a player counts here, a thousand times a second on a busy
    // level: the counts go round rather than overflow.
    uint32_t visible = 0;
    uint32_t not_visible = 0;
} check_client;

int WorldLeafNumber(const float* point)
{
    Model* world = server_level.worldmodel;
    if (!world || !world->leafs) return -1;
    ModelLeaf* leaf = Mod_PointInLeaf(point, world);
    if (!leaf) return -1;
    return static_cast<int>(leaf - world->leafs) - 1;
}

int ChooseCheckClient(int last)
{
    int max = server_session.maxclients;
    if (max < 1) return 0;
    int check = std::clamp(last, 1, max);
    int i = check == max ? 1 : check + 1;
    Edict* ent;
    for (;; i++) {
        if (i > max) i = 1;
        ent = EDICT_NUM(i);
        if (i == check) break;  // came back to the start: take it whatever its state
        if (ent->free || ent->v->health <= 0 || (FlagsOf(ent) & FL_NOTARGET)) continue;
        break;
    }
    memset(check_client.row, 0, sizeof(check_client.row));
    Model* world = server_level.worldmodel;
    if (world && world->leafs) {
        float eyes[3];
        for (int k = 0; k < 3; k++) eyes[k] = ent->v->origin[k] + ent->v->view_ofs[k];
        ModelLeaf* leaf = Mod_PointInLeaf(eyes, world);
        const uint8_t* row = leaf ? Mod_LeafVisibility(leaf, world) : nullptr;
        if (row) {
            int bytes = std::min((world->numleafs + 7) >> 3, MAX_VIS_ROW);
            memcpy(check_client.row, row, static_cast<size_t>(std::max(bytes, 0)));
        }
    }
    return i;
}

void PF_findvisibleplayer()
{
    Edict* world = EDICT_NUM(0);
    if (server_session.maxclients < 1) {
        RETURN_EDICT(world);
        return;
    }
    if (server_level.time - check_client.time >= 0.1 || check_client.last < 1) {
        check_client.last = ChooseCheckClient(check_client.last);
        check_client.time = server_level.time;
    }
    Edict* ent = EDICT_NUM(check_client.last);
    if (ent->free || ent->v->health <= 0) {
        RETURN_EDICT(world);
        return;
    }
    Edict* self = Self();
    float eyes[3];
    for (int k = 0; k < 3; k++) eyes[k] = self->v->origin[k] + self->v->view_ofs[k];
    int leaf = WorldLeafNumber(eyes);
    if (leaf < 0 || leaf >= MAX_VIS_ROW * 8 || !(check_client.row[leaf >> 3] & (1 << (leaf & 7)))) {
        check_client.not_visible++;
        RETURN_EDICT(world);
        return;
    }
    check_client.visible++;
    RETURN_EDICT(ent);
}

void PF_Find()
{
    int start = G_EDICTNUM(OFS_PARM0);
    int32_t field = G_INT(OFS_PARM1);
    const char* value = G_STRING(OFS_PARM2);
    // A field outside the block is the program's fault even when no edict is compared.
    PR_EntityField(EDICT_TO_PROG(EDICT_NUM(0)), field, 1);
    for (int i = start + 1; i < server_level.num_edicts; i++) {
        Edict* ed = EDICT_NUM(i);
        if (ed->free) continue;
        const char* text = PR_GetString(PR_EntityField(EDICT_TO_PROG(ed), field, 1)->i);
        if (!strcmp(text, value)) {
            RETURN_EDICT(ed);
            return;
        }
    }
    RETURN_EDICT(EDICT_NUM(0));
}

void CheckPrecacheTime()
{
    if (server_level.state != ss_loading)
        PR_ProgramError("PF_Precache_*: Precache can only be done in spawn functions");
}

// The precache lists are kept for the level, but a name in one of the engine's text buffers
// (a formed text, a joined one, a zone string the program may free) changes or goes with their
// next use: the list takes a copy of such a name. The program's own strings last as long as it.
const char* LevelName(const char* name)
{
    if (pr_strings && name >= pr_strings && name <= pr_strings + pr_strings_size) return name;
    size_t length = strlen(name);
    if (length >= static_cast<size_t>(INT32_MAX / 2)) PR_ProgramError("Bad string");
    char* copy = static_cast<char*>(Hunk_AllocName(static_cast<int>(length) + 1, "precache"));
    memcpy(copy, name, length + 1);
    return copy;
}

const char* CheckedPrecacheName()
{
    const char* name = G_STRING(OFS_PARM0);
    G_INT(OFS_RETURN) = G_INT(OFS_PARM0);
    if (static_cast<unsigned char>(name[0]) <= ' ') PR_ProgramError("Bad string");
    // Every client refuses a level listing a longer name, and one longer than a client's whole
    // message could not even be sent.
    size_t length = strlen(name);
    if (length > MAX_PRECACHE_NAME)
        PR_ProgramError("PF_Precache_*: name of %i characters is too long",
                        static_cast<int>(std::min<size_t>(length, INT32_MAX)));
    // Nor does a client take a name that leaves the game folders.
    if (!COM_IsSafeRelativePath(name)) PR_ProgramError("PF_Precache_*: bad name %s", name);
    return name;
}

// A joining player is sent every listed name but the first of each list in one message, with
// the rest of the server information (the title, at most one string a client reads whole, and a
// few bytes) in far less than a datagram's room: a list whose names would take more is as full
// as one without a free entry, or no player could ever join the level.
bool NamesLeaveRoomFor(const char* name)
{
    size_t bytes = strlen(name) + 1;
    for (int i = 1; i < MAX_MODELS && server_level.model_precache[i]; i++) bytes += strlen(server_level.model_precache[i]) + 1;
    for (int i = 1; i < MAX_SOUNDS && server_level.sound_precache[i]; i++) bytes += strlen(server_level.sound_precache[i]) + 1;
    return bytes <= static_cast<size_t>(MAX_CLIENT_MESSAGE - MAX_DATAGRAM);
}

void PF_precache_sound()
{
    CheckPrecacheTime();
    const char* name = CheckedPrecacheName();
    for (int i = 0; i < MAX_SOUNDS; i++) {
        if (!server_level.sound_precache[i]) {
            if (!NamesLeaveRoomFor(name)) break;
            server_level.sound_precache[i] = LevelName(name);
            return;
        }
        if (!strcmp(server_level.sound_precache[i], name)) return;
    }
    PR_ProgramError("PF_precache_sound: overflow");
}

void PF_precache_model()
{
    CheckPrecacheTime();
    const char* name = FireReplacement(CheckedPrecacheName());
    for (int i = 0; i < MAX_MODELS; i++) {
        if (!server_level.model_precache[i]) {
            if (!NamesLeaveRoomFor(name)) break;
            server_level.model_precache[i] = LevelName(name);
            server_level.models[i] = Mod_FindAndLoadForLevel(name, true);
            return;
        }
        if (!strcmp(server_level.model_precache[i], name)) return;
    }
    PR_ProgramError("PF_precache_model: overflow");
}

void PF_sendcommand() { PF_SendToClientEntity(Host_StuffClientText); }

void PF_findinradius()
{
    float* origin = G_VECTOR(OFS_PARM0);
    float radius = G_FLOAT(OFS_PARM1);
    Edict* chain = EDICT_NUM(0);
    for (int i = 1; i < server_level.num_edicts; i++) {
        Edict* ent = EDICT_NUM(i);
        if (ent->free || ent->v->solid == SOLID_NOT) continue;
        float centre[3], d[3];
        BoxCentre(ent, centre);
        for (int k = 0; k < 3; k++) d[k] = origin[k] - centre[k];
        if (std::sqrt(Math_DotProduct(d, d)) > radius) continue;
        ent->v->chain = EDICT_TO_PROG(chain);
        chain = ent;
    }
    RETURN_EDICT(chain);
}

void PF_printall()
{
    const char* text = PF_JoinArguments(0);
    if (PF_UseMessagePath()) Host_BroadcastPrint("%s", text);
    else Console_Printf("%s", text);
}

// printplayer and centerprint: a message to one player, or the local client's own display.
void PrintToPlayer(int message, void (*local)(const char* text))
{
    ClientSlot* client = PF_ClientOfEntity(G_INT(OFS_PARM0));
    const char* text = PF_JoinArguments(1);
    if (!client) {
        Console_Printf("tried to sprint to a non-client\n");
        return;
    }
    if (PF_UseMessagePath()) {
        SizeBuf* buffer = PF_ClientMessage(client, 2 + static_cast<int>(strlen(text)));
        if (!buffer) return;
        Message_WriteChar(buffer, message);
        Message_WriteString(buffer, text);
    } else {
        local(text);
    }
}

void PF_printplayer()
{
    PrintToPlayer(svc_print, [](const char* text) { Console_Printf("%s", text); });
}

void PF_printdeveloper() { Console_DevPrintf("%s", PF_JoinArguments(0)); }

void PF_floattext()
{
    float v = G_FLOAT(OFS_PARM0);
    if (std::isfinite(v) && v == std::trunc(v)) {
        // Whole values beyond the int range keep the same digits without the conversion.
        if (v >= -2147483648.0f && v < 2147483648.0f) snprintf(temp_string, sizeof(temp_string), "%d", static_cast<int>(v));
        else snprintf(temp_string, sizeof(temp_string), "%.0f", static_cast<double>(v));
    } else {
        snprintf(temp_string, sizeof(temp_string), "%1f", static_cast<double>(v));
        size_t length = strlen(temp_string);
        while (length > 1 && temp_string[length - 1] == '0' && temp_string[length - 2] != '.')
            temp_string[--length] = 0;
    }
    G_INT(OFS_RETURN) = PF_TempStringValue();
}

void PF_vectortext()
{
    float* v = G_VECTOR(OFS_PARM0);
    snprintf(temp_string, sizeof(temp_string), "'%5.1f %5.1f %5.1f'", static_cast<double>(v[0]),
             static_cast<double>(v[1]), static_cast<double>(v[2]));
    G_INT(OFS_RETURN) = PF_TempStringValue();
}

void PF_printedicts() { ED_PrintEdicts_f(); }
void PF_tracestart() { pr_trace = true; }
void PF_tracestop() { pr_trace = false; }
void PF_printedict() { ED_PrintEdict(G_EDICT(OFS_PARM0)); }

void PF_walkmove()
{
    Edict* ent = Self();
    float yaw = G_FLOAT(OFS_PARM0);
    float distance = G_FLOAT(OFS_PARM1);
    if (!(FlagsOf(ent) & (FL_FLY | FL_SWIM | FL_ONGROUND))) {
        G_FLOAT(OFS_RETURN) = 0;
        return;
    }
    double radians = yaw * M_PI * 2 / 360;
    Vec3 move = {static_cast<float>(std::cos(radians) * distance), static_cast<float>(std::sin(radians) * distance), 0};
    ProgsFunction* saved_function = pr_xfunction;
    int32_t saved_self = pr_global_struct->self;
    bool moved = SV_TryMonsterStep(ent, move, true);
    pr_xfunction = saved_function;
    pr_global_struct->self = saved_self;
    G_FLOAT(OFS_RETURN) = moved ? 1.0f : 0.0f;
}

void PF_droptofloor()
{
    Edict* ent = Self();
    Vec3 end = {ent->v->origin[0], ent->v->origin[1], ent->v->origin[2] - 256};
    TraceResult trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, end, MOVE_NORMAL, ent);
    if (trace.fraction == 1 || trace.allsolid) {
        G_FLOAT(OFS_RETURN) = 0;
        return;
    }
    for (int i = 0; i < 3; i++) ent->v->origin[i] = trace.endpos[i];
    SV_LinkEdict(ent, false);
    ent->v->flags = static_cast<float>(FlagsOf(ent) | FL_ONGROUND);
    ent->v->groundentity = EDICT_TO_PROG(trace.ent ? trace.ent : EDICT_NUM(0));
    G_FLOAT(OFS_RETURN) = 1;
}

// Copies this builtin made of style texts, one a style; 0 where the style holds the program's
// own string.
string_t style_copies[MAX_LIGHTSTYLES];

// A light style outlives the call (a client joining later and a save read it), but a text in
// one of the engine's buffers changes with their next use, and a zone string may be freed: the
// style keeps a copy of such a text, and gives back the copy of its previous one.
string_t KeptStyleText(int style, string_t value, const char* text)
{
    const bool program_string = IsProgramString(value);
    string_t kept = program_string ? value : PR_NewZoneString(text);
    if (style_copies[style]) PR_FreeZoneString(style_copies[style]);
    style_copies[style] = program_string ? 0 : kept;
    return kept;
}

void PF_lightstyle()
{
    int style = PR_FloatToInt(G_FLOAT(OFS_PARM0));
    string_t value = G_INT(OFS_PARM1);
    const char* text = G_STRING(OFS_PARM1);
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        Console_DevPrintf("PF_lightstyle: bad style %i\n", style);
        return;
    }
    // A longer text would break every client's reading of the message it is sent in, and one
    // longer than a player's whole message could not be sent when the player joins.
    if (!PF_ClientReadsWhole("PF_lightstyle: style text", text)) return;
    const size_t length = strlen(text);
    size_t styles = length + SV_STYLE_MESSAGE_BYTES;
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        if (i != style)
            styles += strlen(server_level.lightstyles[i] ? PR_PeekString(server_level.lightstyles[i]) : "") +
                      SV_STYLE_MESSAGE_BYTES;
    }
    if (!SV_StylesFitAJoin(styles)) {
        Console_DevPrintf("PF_lightstyle: style texts of %i bytes in all are too long for a joining player\n",
                          static_cast<int>(styles));
        return;
    }
    server_level.lightstyles[style] = KeptStyleText(style, value, text);
    if (server_level.state != ss_active || !server_session.clients) return;
    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active && !client->spawned) continue;
        SizeBuf* message = PF_ClientMessage(client, static_cast<int>(length) + 3);
        if (!message) continue;
        Message_WriteChar(message, svc_lightstyle);
        Message_WriteChar(message, style);
        Message_WriteString(message, text);
    }
}

void PF_nearestint()
{
    // The half is added in double: a float sum rounds odd whole values past 2^23 up to the
    // next even one, and the float just below a half up to 1.
    const double f = G_FLOAT(OFS_PARM0);
    G_FLOAT(OFS_RETURN) = WholePart(f > 0 ? f + 0.5 : f - 0.5);
}

void PF_floor() { G_FLOAT(OFS_RETURN) = WholePart(std::floor(G_FLOAT(OFS_PARM0))); }
void PF_ceil() { G_FLOAT(OFS_RETURN) = WholePart(std::ceil(G_FLOAT(OFS_PARM0))); }

void PF_checkbottom() { G_FLOAT(OFS_RETURN) = SV_TestFloorUnder(G_EDICT(OFS_PARM0)) ? 1.0f : 0.0f; }

void PF_pointcontents() { G_FLOAT(OFS_RETURN) = static_cast<float>(CL_WorldPointContents(G_VECTOR(OFS_PARM0))); }

void PF_abs() { G_FLOAT(OFS_RETURN) = std::fabs(G_FLOAT(OFS_PARM0)); }

bool Teammates(const Edict* a, const Edict* b)
{
    return teamplay.value != 0 && a->v->team > 0 && a->v->team == b->v->team;
}

void PF_aim()
{
    Edict* ent = G_EDICT(OFS_PARM0);
    const float* forward = pr_global_struct->v_forward;
    Vec3 start = {ent->v->origin[0], ent->v->origin[1], ent->v->origin[2] + 20};
    Vec3 end;
    for (int i = 0; i < 3; i++) end[i] = start[i] + 2048 * forward[i];
    TraceResult trace = SV_TraceMove(start, zero_vector, zero_vector, end, MOVE_NORMAL, ent);
    if (trace.ent && trace.ent->v->takedamage == DAMAGE_AIM && !Teammates(ent, trace.ent)) {
        ReturnVector(forward);
        return;
    }
    float best = sv_aim.value;
    Edict* best_ent = nullptr;
    for (int i = 1; i < server_level.num_edicts; i++) {
        Edict* check = EDICT_NUM(i);
        if (check->free || check->v->takedamage != DAMAGE_AIM || check == ent || Teammates(ent, check)) continue;
        float centre[3], dir[3];
        BoxCentre(check, centre);
        for (int k = 0; k < 3; k++) dir[k] = centre[k] - start[k];
        Math_NormalizeVector(dir);
        float score = Math_DotProduct(dir, forward);
        if (score < best) continue;
        trace = SV_TraceMove(start, zero_vector, zero_vector, centre, MOVE_NORMAL, ent);
        if (trace.ent == check) {
            best = score;
            best_ent = check;
        }
    }
    if (!best_ent) {
        ReturnVector(forward);
        return;
    }
    float d[3], out[3];
    for (int k = 0; k < 3; k++) d[k] = best_ent->v->origin[k] - ent->v->origin[k];
    float along = Math_DotProduct(d, forward);
    for (int k = 0; k < 3; k++) out[k] = forward[k] * along;
    out[2] = d[2];
    Math_NormalizeVector(out);
    ReturnVector(out);
}

void PF_cvar() { G_FLOAT(OFS_RETURN) = Cvar_GetValue(G_STRING(OFS_PARM0)); }

void PF_localcommand() { Cbuf_AddText(G_STRING(OFS_PARM0)); }

void PF_nextentity()
{
    for (int i = G_EDICTNUM(OFS_PARM0) + 1; i < server_level.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (!e->free) {
            RETURN_EDICT(e);
            return;
        }
    }
    RETURN_EDICT(EDICT_NUM(0));
}

void PF_particle()
{
    float* origin = G_VECTOR(OFS_PARM0);
    float* direction = G_VECTOR(OFS_PARM1);
    int colour = PR_FloatToInt(G_FLOAT(OFS_PARM2));
    int count = PR_FloatToInt(G_FLOAT(OFS_PARM3));
    if (PF_UseMessagePath()) SV_SendParticleEffect(origin, direction, colour, count);
    else Particle_RunEffect(origin, direction, colour, count);
}

void PF_changeyaw()
{
    Edict* ent = Self();
    float current = Math_WrapAngle(ent->v->angles[1]);
    float ideal = ent->v->ideal_yaw;
    float speed = ent->v->yaw_speed;
    if (current == ideal) return;
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else if (move <= -180) {
        move += 360;
    }
    if (move > 0) {
        if (move > speed) move = speed;
    } else if (move < -speed) {
        move = -speed;
    }
    ent->v->angles[1] = Math_WrapAngle(current + move);
}

void PF_vectorangles()
{
    float* v = G_VECTOR(OFS_PARM0);
    float out[3] = {0, 0, 0};
    if (v[0] == 0 && v[1] == 0) {
        out[0] = v[2] > 0 ? 90.0f : 270.0f;
    } else {
        out[1] = YawOf(v);
        double forward = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1]);
        float pitch = WholePart(static_cast<float>(std::atan2(v[2], forward) * 180 / M_PI));
        if (pitch < 0) pitch += 360;
        out[0] = pitch;
    }
    ReturnVector(out);
}

// The buffer a raw write goes to, when `length` more bytes fit; null when the unreliable
// datagram is full (it is then dropped for this frame). Full reliable buffers are the
// program's error, never an overflow of the buffer.
SizeBuf* WriteDest(int length)
{
    int dest = PR_FloatToInt(G_FLOAT(OFS_PARM0));
    SizeBuf* buffer = nullptr;
    switch (dest) {
    case 0:
        buffer = &server_level.datagram;
        if (buffer->overflowed) return nullptr;
        if (!PF_HasRoom(buffer, length)) {
            buffer->overflowed = 1;
            SZ_Reset(buffer);
            return nullptr;
        }
        return buffer;
    case 1: {
        ClientSlot* client = PF_ClientOfEntity(pr_global_struct->msg_entity);
        if (!client) PR_ProgramError("WriteDest: not a client");
        return PF_ClientMessage(client, length);  // allows overflow: the client is dropped instead
    }
    case 2: buffer = &server_level.reliable_datagram; break;
    case 3: buffer = &server_level.signon; break;
    default: PR_ProgramError("WriteDest: bad destination");
    }
    if (!PF_HasRoom(buffer, length)) PR_ProgramError("WriteDest: buffer full");
    return buffer;
}

int ValueOf(int o) { return PR_FloatToInt(G_FLOAT(o)); }

void PF_WriteByte()
{
    if (SizeBuf* b = WriteDest(1)) Message_WriteByte(b, ValueOf(OFS_PARM1));
}
void PF_WriteChar()
{
    if (SizeBuf* b = WriteDest(1)) Message_WriteChar(b, ValueOf(OFS_PARM1));
}
void PF_WriteShort()
{
    if (SizeBuf* b = WriteDest(2)) Message_WriteShort(b, ValueOf(OFS_PARM1));
}
void PF_WriteLong()
{
    if (SizeBuf* b = WriteDest(4)) Message_WriteLong(b, ValueOf(OFS_PARM1));
}
void PF_WriteCoord()
{
    if (SizeBuf* b = WriteDest(2)) Message_WriteCoord(b, G_FLOAT(OFS_PARM1));
}
void PF_WriteAngle()
{
    if (SizeBuf* b = WriteDest(1)) Message_WriteAngle(b, G_FLOAT(OFS_PARM1));
}
void PF_WriteString()
{
    const char* text = G_STRING(OFS_PARM1);
    if (SizeBuf* b = WriteDest(static_cast<int>(std::min<size_t>(strlen(text) + 1, INT32_MAX))))
        Message_WriteString(b, text);
}
void PF_WriteEntity()
{
    int number = G_EDICTNUM(OFS_PARM1);
    if (SizeBuf* b = WriteDest(2)) Message_WriteShort(b, number);
}

void PF_movetogoal() { SV_MoveToGoalBuiltin(); }

void PF_precache_file() { G_INT(OFS_RETURN) = G_INT(OFS_PARM0); }

// The sign-on buffer has no overflow; a program that fills it is stopped.
SizeBuf* SignonFor(int length)
{
    if (!PF_HasRoom(&server_level.signon, length)) PR_ProgramError("WriteDest: buffer full");
    return &server_level.signon;
}

void PF_makestatic()
{
    Edict* ent = G_EDICT(OFS_PARM0);
    int index = SV_ModelIndex(PR_GetString(ent->v->model));
    ED_WriteStaticEntity(SignonFor(5 + 3 * 3), ent, svc_spawnstatic, index);
    ED_Free(ent);
}

void PF_changelevel()
{
    if (server_session.changelevel_issued) return;
    const char* name = G_STRING(OFS_PARM0);
    // The name usually comes from map data; it must stay one argument of one command.
    if (strpbrk(name, ";\"\r\n")) {
        Console_DevPrintf("PF_changelevel: refused map name\n");
        return;
    }
    server_session.changelevel_issued = 1;
    Cbuf_AddText(("changelevel \"" + std::string(name) + "\"\n").c_str());
}

void PF_cvar_set() { PF_SetVariable("PF_cvar_set", G_STRING(OFS_PARM0), G_STRING(OFS_PARM1)); }

void PF_centerprint() { PrintToPlayer(svc_centerprint, SCR_ShowCenterMessage); }

void PF_ambientsound()
{
    float* origin = G_VECTOR(OFS_PARM0);
    const char* sample = G_STRING(OFS_PARM1);
    float volume = G_FLOAT(OFS_PARM2);
    float attenuation = G_FLOAT(OFS_PARM3);
    int index = FindPrecache(server_level.sound_precache, MAX_SOUNDS, 0, sample);
    if (index < 0) {
        Console_Printf("no precache: %s\n", sample);
        return;
    }
    SizeBuf* b = SignonFor(1 + 3 * 2 + 3);
    Message_WriteByte(b, svc_spawnstaticsound);
    for (int i = 0; i < 3; i++) Message_WriteCoord(b, origin[i]);
    Message_WriteByte(b, index);
    Message_WriteByte(b, PR_FloatToInt(volume * 255));
    // As for any sound: 4 (and more) would reach the client as 0, a sound heard everywhere; the
    // largest byte is the nearest value a client can hold.
    const int scaled = PR_FloatToInt(attenuation * 64);
    Message_WriteByte(b, scaled > 255 ? 255 : scaled);
}

void PF_getspawnparms()
{
    ClientSlot* client = PF_ClientOfEntity(G_INT(OFS_PARM0));
    if (!client) PR_ProgramError("Entity is not a client");
    float* parms = &pr_global_struct->parm1;
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) parms[i] = client->spawn_parms[i];
}

struct FillBuiltins {
    FillBuiltins()
    {
        for (auto& b : pr_builtins) b = PF_Fixme;
        builtin_t rows[79] = {
            PF_Fixme,          PF_anglevectors,     PF_setorigin,      PF_setmodel,        PF_setsize,
            PF_Fixme,          PF_break,            PF_random,         PF_sound,           PF_normalize,
            PF_error,          PF_objerror,         PF_vlen,           PF_vectoryaw,       PF_spawn,
            PF_remove,         PF_traceline,        PF_findvisibleplayer, PF_Find,         PF_precache_sound,
            PF_precache_model, PF_sendcommand,      PF_findinradius,   PF_printall,        PF_printplayer,
            PF_printdeveloper, PF_floattext,        PF_vectortext,     PF_printedicts,     PF_tracestart,
            PF_tracestop,      PF_printedict,       PF_walkmove,       PF_Fixme,           PF_droptofloor,
            PF_lightstyle,     PF_nearestint,       PF_floor,          PF_ceil,            PF_Fixme,
            PF_checkbottom,    PF_pointcontents,    PF_Fixme,          PF_abs,             PF_aim,
            PF_cvar,           PF_localcommand,     PF_nextentity,     PF_particle,        PF_changeyaw,
            PF_Fixme,          PF_vectorangles,     PF_WriteByte,      PF_WriteChar,       PF_WriteShort,
            PF_WriteLong,      PF_WriteCoord,       PF_WriteAngle,     PF_WriteString,     PF_WriteEntity,
            PF_Fixme,          PF_Fixme,            PF_Fixme,          PF_Fixme,           PF_Fixme,
            PF_Fixme,          PF_Fixme,            PF_movetogoal,     PF_precache_file,   PF_makestatic,
            PF_changelevel,    PF_Fixme,            PF_cvar_set,       PF_centerprint,     PF_ambientsound,
            PF_precache_model, PF_precache_sound,   PF_precache_file,  PF_getspawnparms,
        };
        for (int i = 0; i < 79; i++) pr_builtins[i] = rows[i];
        PF_FillEngineBuiltins();
    }
} fill_builtins;

}  // namespace

void PF_ResetCheckClient() { check_client = CheckClient{}; }

void PF_ForgetLightStyleCopies()
{
    for (string_t& copy : style_copies) copy = 0;
}
