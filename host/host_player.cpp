// Status and player commands: what a player or the console asks of the running game (status,
// names, colours, talk, kill, pause, kick, ping).
#include "host/host_cmd.h"
#include "host/host_cmd_shared.h"

#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/message.h"
#include "core/protocol.h"
#include "core/sys.h"
#include "host/host.h"
#include "net/net.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Status and version both print this with two decimals, so 1.09 shows in full and a third decimal
// would be rounded away.
constexpr float HOST_VERSION = 1.09f;
// Longest name the name command accepts, in characters; its buffer adds one more for the
// terminator.
constexpr int NAME_LENGTH = 15;

// Text after a leading double quote loses the quote and its last character (the closing quote).
std::string Unquoted(const char* text)
{
    std::string result(text);
    if (!result.empty() && result[0] == '"') {
        result.erase(0, 1);
        // A lone quote is already empty after the erase, and pop_back on an empty string is
        // undefined.
        if (!result.empty()) result.pop_back();
    }
    return result;
}

// Runs a client print for one chosen slot, passed on from another player's command.
void PrintToSlot(ClientSlot* client, const char* text)
{
    // The kind byte, the text as the print cuts it, the terminator.
    if (!Host_RelayFits(*client, 1 + strnlen(text, 1023) + 1)) return;
    // Host_ClientPrint takes no slot, so the target is chosen through server_current_client. The
    // old value has to come back afterwards, because the command that relays the text is still
    // running for its own player.
    ClientSlot* saved = server_current_client;
    server_current_client = client;
    Host_ClientPrint("%s", text);
    server_current_client = saved;
}

// Status and ping print through the console locally and to the client otherwise.
void Report(bool local, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text past 1023 characters is cut by the buffer. The finished text is handed on through "%s", so
// a percent sign in a player or host name is not read as a format a second time.
void Report(bool local, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (local)
        Console_Printf("%s", text);
    else
        Host_ClientPrint("%s", text);
}

// A player's new name or colours and the pause go straight into every client's reliable
// message, where the end of the frame would have copied them: a client may send any number of
// these commands in one frame, and the shared broadcast buffer is fixed in size and may not
// overflow. A client's own message allows overflow (that client is dropped instead).
void BroadcastRecord(const SizeBuf& record)
{
    // Room is checked for each client by itself, so one client with a full message does not keep
    // the record from the others.
    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (client->active && Host_RelayFits(*client, static_cast<size_t>(record.cursize)))
            SZ_AppendBytes(&client->message, record.data, record.cursize);
    }
}

// A record of a kind and a byte, then a name (at most the slot's name) or a second byte.
struct Record {
    // Two leading bytes, then space for the slot's whole name array, terminator included. The
    // colour record needs three bytes and the pause record two.
    unsigned char bytes[2 + sizeof(ClientSlot::name) + 1];
    SizeBuf buffer{0, 0, bytes, static_cast<int>(sizeof(bytes)), 0};
    Record(int kind, int first)
    {
        Message_WriteByte(&buffer, kind);
        Message_WriteByte(&buffer, first);
    }
    Record(const Record&) = delete;  // the buffer points into this record
};

}  // namespace

// Typed at the console, this describes the server running here, or is passed on when none runs.
// Sent by a player, it gathers the same lines and prints them to that player through Report.
void Host_StatusCommand_f()
{
    const bool local = Host_FromConsole();
    if (local && !server_level.active) {
        Cmd_SendToServer();
        return;
    }
    Report(local, "host:    %s\n", hostname.string ? hostname.string : "");
    Report(local, "version: %4.2f\n", static_cast<double>(HOST_VERSION));
    if (net_tcpip_available) Report(local, "tcp/ip:  %s\n", net_my_tcpip_address);
    if (net_ipx_available) Report(local, "ipx:     %s\n", net_my_ipx_address);
    Report(local, "map:     %s\n", server_level.name);
    Report(local, "players: %i active (%i max)\n\n", net_activeconnections, server_session.maxclients);
    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active) continue;
        // A slot without a network connection has no connect time and is listed with zero time.
        const double since = client->netconnection ? NET_Now() - client->netconnection->connect_time : 0.0;
        int seconds = static_cast<int>(since);
        // Splits whole seconds into hours, minutes and seconds: 3725 gives 62 minutes and 5
        // seconds, then 1 hour and 2 minutes, printed as 1:02:05.
        int minutes = seconds / 60;
        int hours = 0;
        if (minutes) {
            seconds -= minutes * 60;
            hours = minutes / 60;
            if (hours) minutes -= hours * 60;
        }
        // Slots are numbered from 1 here, the same number that kick expects after "#". Names are
        // padded or cut to 16 characters to keep the columns straight.
        Report(local, "#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", j + 1, client->name, SV_ListedFrags(client), hours,
               minutes, seconds);
        Report(local, "   %s\n", client->netconnection ? client->netconnection->address : "");
    }
}

// Runs in two stages. At the console it stores the name in the cvar and, when connected, forwards
// the command; run for a player, it updates that player's slot and tells every client that has
// room.
void Host_NameCommand_f()
{
    Console_DevPrintf("\"name\" is \"%s\"\n", cl_name.string ? cl_name.string : "");
    if (Cmd_ArgumentCount() == 1) {
        Console_Printf("\"name\" is \"%s\"\n", cl_name.string ? cl_name.string : "");
        return;
    }
    char new_name[NAME_LENGTH + 1];
    // A single argument is taken as parsed, without its quotes. With more, the whole argument text
    // is used, so name Big Bob keeps its space without needing quotes.
    COM_CopyStringBounded(new_name, Cmd_ArgumentCount() == 2 ? Cmd_Argument(1) : Cmd_ArgumentsText(), NAME_LENGTH);
    new_name[NAME_LENGTH] = 0;

    if (Host_FromConsole()) {
        // An unchanged name is neither stored nor sent again.
        if (cl_name.string && strcmp(cl_name.string, new_name) == 0) return;
        // The cvar is set before the connection check, so a name chosen while disconnected is kept
        // too.
        Cvar_Set("_cl_name", new_name);
        if (client_session.state == CL_STATE_CONNECTED) Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    Console_DevPrintf("host_client->name is '%s'\n", client->name);
    // Nothing is announced for a slot's first name, for the "unconnected" placeholder, or when the
    // name stays the same.
    if (client->name[0] && strcmp(client->name, "unconnected") != 0 && strcmp(client->name, new_name) != 0)
        Console_Printf("%s renamed to %s\n", client->name, new_name);
    COM_CopyString(client->name, new_name);
    // The game program reads the name from the edict, as does the pause message, so it has to
    // follow the slot's name.
    if (client->edict && progs) client->edict->v->netname = Host_SlotNameString(client);
    Console_DevPrintf("Sending new name to server...\n");
    // Clients know a player by slot index, which is the slot's distance from the start of the
    // array.
    Record record(svc_updatename, static_cast<int>(client - server_session.clients));
    Message_WriteString(&record.buffer, client->name);
    BroadcastRecord(record.buffer);
}

void Host_VersionCommand_f()
{
    Console_Printf("Version %4.2f\n", static_cast<double>(HOST_VERSION));
    Console_Printf("Exe: 21:40:43 Dec  2 2002\n");
}

namespace {

void Say(bool team_only)
{
    bool from_server = false;
    if (Host_FromConsole()) {
        // A console that belongs to a player only forwards the line, which is then handled as that
        // player's command. Only a dedicated server's console speaks as the server itself.
        if (client_session.state != CL_STATE_DEDICATED) {
            Cmd_SendToServer();
            return;
        }
        from_server = true;
        // The server has no team, so its team message goes to everyone.
        team_only = false;
    }
    if (Cmd_ArgumentCount() < 2) return;
    ClientSlot* speaker = from_server ? nullptr : server_current_client;
    if (!from_server && !speaker) return;

    const std::string body = Unquoted(Cmd_ArgumentsText());
    // A lone quote leaves nothing to say.
    if (body.empty()) return;

    std::string text = from_server ? COM_FormatTemp("%c<%s> ", 1, hostname.string ? hostname.string : "")
                                   : COM_FormatTemp("%c%s: ", 1, speaker->name);
    constexpr size_t MAX_SAY = 254;
    // Prefix and body share 254 characters before the newline. For a speaker named Bob the prefix
    // takes 6, leaving 248. The size test also keeps the unsigned subtraction from wrapping when a
    // long host name fills the limit alone.
    if (text.size() < MAX_SAY) text += body.substr(0, MAX_SAY - text.size());
    text += '\n';

    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active || !client->spawned) continue;
        // Team talk is filtered only while teamplay is on. The speaker matches their own team and
        // so sees the line too; a slot without an edict is not filtered out.
        if (teamplay.value && team_only && speaker && client->edict && speaker->edict &&
            client->edict->v->team != speaker->edict->v->team)
            continue;
        PrintToSlot(client, text.c_str());
    }
    // The + 1 steps over the leading control byte, which is meant for the clients and not for the
    // console text.
    System_PrintDedicated("%s", text.c_str() + 1);
}

}  // namespace

void Host_SayCommand_f() { Say(false); }

void Host_SayTeamCommand_f() { Say(true); }

void Host_TellCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    // Needs the command, a recipient and at least one word of text.
    if (Cmd_ArgumentCount() < 3) return;
    ClientSlot* sender = server_current_client;
    if (!sender) return;

    std::string text = std::string(sender->name) + ": ";
    text += Unquoted(Cmd_ArgumentsText());
    // 1022 characters and the newline make 1023, the most that PrintToSlot counts for one print.
    if (text.size() > 1022) text.resize(1022);
    text += '\n';

    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active || !client->spawned) continue;
        // Names are compared without regard to case, and the first matching slot gets the text; a
        // second player of the same name does not.
        if (COM_CompareNoCase(client->name, Cmd_Argument(1)) != 0) continue;
        PrintToSlot(client, text.c_str());
        break;
    }
}

void Host_ColorCommand_f()
{
    if (Cmd_ArgumentCount() == 1) {
        const int value = Math_FloatToInt(cl_color.value);
        // The cvar packs both colours into one number: 59 is 3 * 16 + 11 and prints as "3 11".
        Console_Printf("\"color\" is \"%i %i\"\n", value >> 4, value & 15);
        Console_Printf("color <0-13> [0-13]\n");
        return;
    }
    int top, bottom;
    if (Cmd_ArgumentCount() == 2) {
        top = bottom = COM_ParseInt(Cmd_Argument(1));
    } else {
        top = COM_ParseInt(Cmd_Argument(1));
        bottom = COM_ParseInt(Cmd_Argument(2));
    }
    // Masking comes first and the cap second: 14 and 15 become 13, 16 wraps to 0, and -1 masks to
    // 15 and ends as 13. Both colours are then 0 to 13, so the packed value is at most 221 and
    // fits the record's single byte.
    top &= 15;
    if (top > 13) top = 13;
    bottom &= 15;
    if (bottom > 13) bottom = 13;
    const int value = top * 16 + bottom;

    if (Host_FromConsole()) {
        Cvar_SetFloat("_cl_color", static_cast<float>(value));
        if (client_session.state == CL_STATE_CONNECTED) Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    client->colors = value;
    // The team follows the lower colour, shifted by one to run from 1 to 14. Say compares this
    // field for team talk.
    if (client->edict) client->edict->v->team = static_cast<float>(bottom + 1);
    Record record(svc_updatecolors, static_cast<int>(client - server_session.clients));
    Message_WriteByte(&record.buffer, client->colors);
    BroadcastRecord(record.buffer);
}

void Host_KillCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Edict* player = Host_CurrentPlayer();
    if (!player || !pr_global_struct) return;
    if (player->v->health <= 0) {
        Host_ClientPrint("Can't suicide -- allready dead!\n");
        return;
    }
    // The game program works on its globals, so the time and the acting player must be set before
    // ClientKill runs.
    pr_global_struct->time = static_cast<float>(server_level.time);
    pr_global_struct->self = EDICT_TO_PROG(player);
    PR_ExecuteProgram(pr_global_struct->ClientKill);
}

void Host_PauseCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Edict* player = Host_CurrentPlayer();
    if (!player) return;
    if (!pausable.value) {
        Host_ClientPrint("Pause not allowed.\n");
        return;
    }
    // Flipped first, since both the announcement and the record sent below read the new state.
    server_level.paused = !server_level.paused;
    const char* name = PR_GetString(player->v->netname);
    if (server_level.paused)
        Host_BroadcastPrint("%s paused the game\n", name);
    else
        Host_BroadcastPrint("%s unpaused the game\n", name);
    // The temporary record lives until the end of this statement, so its buffer stays valid for
    // the whole broadcast.
    BroadcastRecord(Record(svc_setpause, server_level.paused ? 1 : 0).buffer);
}

namespace {

// The text after the first `words` words of an argument text (quoted words count as one).
const char* SkipWords(const char* text, int words)
{
    // With two words to skip, # 3 stop that leaves stop that. If the text runs out early, the
    // pointer stays on the terminator and the result is empty.
    for (int w = 0; w < words; w++) {
        while (*text == ' ' || *text == '\t') text++;
        if (*text == '"') {
            text++;
            while (*text && *text != '"') text++;
            // Steps over the closing quote only if there is one; an unclosed quote runs to the
            // terminator, which must not be passed.
            if (*text) text++;
        } else {
            while (*text && *text != ' ' && *text != '\t') text++;
        }
    }
    while (*text == ' ' || *text == '\t') text++;
    return text;
}

}  // namespace

void Host_KickCommand_f()
{
    const bool local = Host_FromConsole();
    if (local) {
        // Without a server here, the console's kick goes to the server this client is connected
        // to.
        if (!server_level.active) {
            Cmd_SendToServer();
            return;
        }
    } else if (Host_InDeathmatch()) {
        // Players may not kick each other in deathmatch; the console is not bound by this.
        return;
    }
    if (Cmd_ArgumentCount() < 2 || !server_session.clients) return;

    ClientSlot* kicker = local ? nullptr : server_current_client;
    ClientSlot* victim = nullptr;
    bool by_number = false;
    // Without a number after it, a lone "#" is looked up as a player name.
    if (Cmd_ArgumentCount() > 2 && strcmp(Cmd_Argument(1), "#") == 0) {
        // Checked before the step to an index: a typed number may be the smallest int.
        const int number = COM_ParseInt(Cmd_Argument(2));
        if (number < 1 || number > server_session.maxclients) return;
        victim = &server_session.clients[number - 1];
        if (!victim->active) return;
        by_number = true;
    } else {
        for (int i = 0; i < server_session.maxclients; i++) {
            ClientSlot* client = &server_session.clients[i];
            if (client->active && COM_CompareNoCase(client->name, Cmd_Argument(1)) == 0) {
                victim = client;
                break;
            }
        }
    }
    // From the console there is no kicker slot: every player can be kicked.
    if (!victim || victim == kicker) return;

    const char* who;
    if (!local)
        who = kicker ? kicker->name : "";
    else if (client_session.state == CL_STATE_DEDICATED)
        who = "Console";
    else
        who = cl_name.string ? cl_name.string : "";
    const std::string kicker_name = who;

    std::string message;
    // The count includes the command itself, so kick # 3 uses three words and kick Bob two.
    // SkipWords works on the text after the command and therefore skips one fewer.
    if (Cmd_ArgumentCount() > (by_number ? 3 : 2)) message = SkipWords(Cmd_ArgumentsText(), by_number ? 2 : 1);

    // The print and the removal both act on the current slot, so the victim takes that place for a
    // moment. The message has to be written before the removal.
    ClientSlot* saved = server_current_client;
    server_current_client = victim;
    if (!message.empty())
        Host_ClientPrint("Kicked by %s: %s\n", kicker_name.c_str(), message.c_str());
    else
        Host_ClientPrint("Kicked by %s\n", kicker_name.c_str());
    Host_RemoveClient(false);
    // If the current slot was the victim, restoring it would leave later code working on a removed
    // client, so it is cleared instead.
    server_current_client = saved == victim ? nullptr : saved;
}

void Host_PingCommand_f()
{
    if (Host_FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Host_ClientPrint("Client ping times:\n");
    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active) continue;
        // Averages the stored times, which are in seconds, and prints milliseconds: a mean of 0.05
        // shows as 50.
        float total = 0;
        for (float ping : client->ping_times) total += ping;
        // The times come from the clients' own move stamps, which may be anything.
        Host_ClientPrint("%4i %s\n", Math_FloatToInt(total / NUM_PING_TIMES * 1000), client->name);
    }
}
