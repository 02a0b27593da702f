// The engine's cheats and the developer's commands: god, notarget, fly, noclip, give, running a
// program function, and the named players' tricks.
#include "host/host_cmd.h"
#include "host/host_cmd_shared.h"

#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "net/net.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <cstring>

// Handlers here edit a player's entity fields directly, along two routes. The toggles, give and
// the function runner first test where the command came from: typed at the console it is only sent
// to the server, and the edit happens when the handler runs for a client. The later tricks skip
// that forwarding and act at once on the game program's global self, obtained through CheatSelf.
// The three variables are shared by the teleport commands and hold one saved position, with all
// zeros meaning that none is saved.
Cvar telecheat_x = Cvar_Declare("telecheat_x", "0");
Cvar telecheat_y = Cvar_Declare("telecheat_y", "0");
Cvar telecheat_z = Cvar_Declare("telecheat_z", "0");

namespace {

constexpr int FL_GODMODE = 64;

// The shared shape of god, notarget, fly and noclip: forwarded from the console, refused in
// deathmatch, acting on the current player otherwise.
Edict* CheatPlayer()
{
    // Null means stop to the caller, whether the command was just forwarded, deathmatch refuses it
    // or there is no current player.
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return nullptr;
    }
    if (Host_InDeathmatch()) return nullptr;
    return Host_CurrentPlayer();
}

void ToggleFlag(int flag, const char* on, const char* off)
{
    Edict* player = CheatPlayer();
    if (!player) return;
    // The program keeps flags as a float, so the bits are converted to an int, flipped and stored
    // back. With flag 64, flags of 8 become 72 and print the on text; a second use gives 8 again
    // and the off text.
    int flags = PR_FloatToInt(player->v->flags) ^ flag;
    player->v->flags = static_cast<float>(flags);
    Host_ClientPrint("%s", (flags & flag) ? on : off);
}

}  // namespace

void Host_GodCommand_f() { ToggleFlag(FL_GODMODE, "godmode ON\n", "godmode OFF\n"); }

void Host_NotargetCommand_f() { ToggleFlag(FL_NOTARGET, "notarget ON\n", "notarget OFF\n"); }

void Host_FlyCommand_f()
{
    Edict* player = CheatPlayer();
    if (!player) return;
    // Movetype holds one value, not bits: turning fly on replaces noclip, and turning it off
    // always ends in walking, whatever came before.
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_FLY) {
        player->v->movetype = MOVETYPE_FLY;
        Host_ClientPrint("flymode ON\n");
    } else {
        player->v->movetype = MOVETYPE_WALK;
        Host_ClientPrint("flymode OFF\n");
    }
}

void Host_NoclipCommand_f()
{
    Edict* player = CheatPlayer();
    if (!player) return;
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_NOCLIP) {
        // The angle flag changes together with the movetype, set on entering noclip and cleared on
        // leaving it through this command.
        Host_NoclipAngleHack = 1;
        player->v->movetype = MOVETYPE_NOCLIP;
        Host_ClientPrint("noclip ON\n");
    } else {
        Host_NoclipAngleHack = 0;
        player->v->movetype = MOVETYPE_WALK;
        Host_ClientPrint("noclip OFF\n");
    }
}

namespace {

// An optional field of the player, set when the game program has it.
void SetOptional(Edict* player, int offset, float value)
{
    // A game program without the field yields null here, and the write is skipped.
    if (ProgsWord* word = ED_OptionalField(player, offset)) word->f = value;
}

}  // namespace

void Host_GiveCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    if (Host_InDeathmatch()) return;
    Edict* player = Host_CurrentPlayer();
    // One argument is enough, because the digit cases take no amount.
    if (!player || Cmd_ArgumentCount() < 2) return;
    EntityFields* v = player->v;
    const char* what = Cmd_Argument(1);
    const int value = COM_ParseInt(Cmd_Argument(2));
    const int items = PR_FloatToInt(v->items);
    const bool mesal = COM_MesalEdition != 0;
    // In the mesal branches two ammo kinds share one plain field, and the weapon held decides
    // which kind that field shows. With weapon 64, "n" writes both ammo_nails1 and ammo_nails,
    // while "l" writes only its own field; with weapon 128 it is the other way round.
    const bool low_weapon = PR_FloatToInt(v->weapon) <= 64;

    switch (what[0]) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (COM_SardonyxEdition) {
            if (what[0] == '6') {
                // "6a" sets bit 16; a plain "6" sets 16, the same value the general rule below
                // gives.
                v->items = static_cast<float>(items | (what[1] == 'a' ? (1 << 16) : 16));
                break;
            }
            if (what[0] == '9') {
                v->items = static_cast<float>(items | (1 << 23));
                break;
            }
            if (what[0] == '0') {
                v->items = static_cast<float>(items | 128);
                break;
            }
        }
        // Digits count up from bit 0: 2 gives 1, 5 gives 8 and 8 gives 64. Below 2 the shift would
        // be negative, so 0 and 1 add nothing here. The OR keeps what the player already owns.
        if (what[0] >= '2') v->items = static_cast<float>(items | (1 << (what[0] - '2')));
        break;
    case 's':
        if (mesal) SetOptional(player, pr_optional.ammo_shells1, static_cast<float>(value));
        // Shells have no second kind, so the plain field is written whatever weapon is held.
        v->ammo_shells = static_cast<float>(value);
        break;
    case 'n':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_nails1, static_cast<float>(value));
            if (low_weapon) v->ammo_nails = static_cast<float>(value);
        } else {
            v->ammo_nails = static_cast<float>(value);
        }
        break;
    case 'l':
        // Like "m" and "p", this letter does nothing outside the mesal edition.
        if (mesal) {
            SetOptional(player, pr_optional.ammo_lava_nails, static_cast<float>(value));
            if (!low_weapon) v->ammo_nails = static_cast<float>(value);
        }
        break;
    case 'r':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_rockets1, static_cast<float>(value));
            if (low_weapon) v->ammo_rockets = static_cast<float>(value);
        } else {
            v->ammo_rockets = static_cast<float>(value);
        }
        break;
    case 'm':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_multi_rockets, static_cast<float>(value));
            if (!low_weapon) v->ammo_rockets = static_cast<float>(value);
        }
        break;
    case 'h':
        v->health = static_cast<float>(value);
        break;
    case 'c':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_cells1, static_cast<float>(value));
            if (low_weapon) v->ammo_cells = static_cast<float>(value);
        } else {
            v->ammo_cells = static_cast<float>(value);
        }
        break;
    case 'p':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_plasma, static_cast<float>(value));
            if (!low_weapon) v->ammo_cells = static_cast<float>(value);
        }
        break;
    default:
        break;
    }
}

void Host_BcexecCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!developer.value || !client || !client->edict || !client->netconnection || !pr_global_struct) return;
    // Only the player at this machine (the loopback connection) may run program functions.
    if (client->netconnection->driver != 0) return;
    // Slot 0 is the program's empty placeholder for no function, and an empty name matches it:
    // running it would end the level over a mistyped command.
    ProgsFunction* function = ED_LookupFunction(Cmd_Argument(1));
    if (!function || function == pr_functions) {
        Console_Printf("bad function\n");
        return;
    }
    // Self must be set before the call, so that the function acts on the player who asked.
    pr_global_struct->self = EDICT_TO_PROG(client->edict);
    // The function's number is its distance from the start of the table: an entry at pr_functions
    // + 3 runs as 3.
    PR_ExecuteProgram(static_cast<func_t>(function - pr_functions));
}

namespace {

// The game's self, when a level runs outside deathmatch and self is not the world.
Edict* CheatSelf()
{
    if (!server_level.active || !pr_global_struct || Host_InDeathmatch()) return nullptr;
    // Self is a value from the program's globals, so it is checked to be an entity reference
    // before being turned into a number or a pointer.
    if (!PR_IsEntityReference(pr_global_struct->self)) return nullptr;
    if (PR_EdictNumber(pr_global_struct->self) <= 0) return nullptr;
    return PROG_TO_EDICT(pr_global_struct->self);
}

}  // namespace

void Host_CheatmeCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    const char* name = PR_GetString(self->v->netname);
    Console_Printf("Cheater! %s\n", name);
    // Names must match exactly, including case. Any other player gains one point per use, 100
    // becoming 101.
    if (strcmp(name, "Observer") == 0)
        self->v->health = -300;
    else if (strcmp(name, "Dravenkor") == 0)
        self->v->health = 1;
    else
        self->v->health += 1;
}

void Host_CheatJumpCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    Console_Printf("Cheater! %s\n", PR_GetString(self->v->netname));
    // Only the vertical speed is replaced, not added to: a fall at -200 becomes a rise at 500, and
    // sideways motion is kept.
    self->v->velocity[2] = 500;
}

void Host_TelecheatCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    const char* name = PR_GetString(self->v->netname);
    const float x = telecheat_x.value, y = telecheat_y.value, z = telecheat_z.value;
    // One nonzero coordinate is enough to count as a saved spot. The first use therefore saves the
    // position, and later uses return to it until the variables are cleared.
    if (x != 0 || y != 0 || z != 0) {
        self->v->origin[0] = x;
        self->v->origin[1] = y;
        self->v->origin[2] = z;
        Console_Printf("[%s] Teleported! %f %f %f\n", name, static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(z));
        return;
    }
    Console_Printf("[%s] Drop teleport landing!\n", name);
    // The position is stored as text with six decimals, 12.5 as 12.500000, and read back through
    // the variables' float values.
    Cvar_Set("telecheat_x", COM_FormatTemp("%f", static_cast<double>(self->v->origin[0])));
    Cvar_Set("telecheat_y", COM_FormatTemp("%f", static_cast<double>(self->v->origin[1])));
    Cvar_Set("telecheat_z", COM_FormatTemp("%f", static_cast<double>(self->v->origin[2])));
}

void Host_TeleclearCommand_f()
{
    // All three must go to zero, since a single one left over would still make telecheat teleport.
    // No running level is needed.
    Cvar_Set("telecheat_x", "0");
    Cvar_Set("telecheat_y", "0");
    Cvar_Set("telecheat_z", "0");
}
