// Save games: the `save` and `load` commands and the comment the save menus show.
#include "host/host_cmd.h"

#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "host/host.h"
#include "core/zone.h"
#include "platform/fileio.h"
#include "platform/textnum.h"
#include "core/mathlib.h"
#include "core/message.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SAVEGAME_VERSION = 5;
constexpr int SAVE_COMMENT_LENGTH = 39;
constexpr int SAVE_PATH_SIZE = 256;
// The longest block a load collects, as the engine's 32 KB block buffer allows.
constexpr size_t MAX_SAVE_BLOCK = 32766;
// Header texts beyond this are not from a save this engine wrote.
constexpr size_t MAX_SAVE_LINE = 1023;
// A light style is whatever text the game program gave it, and the game program can give one
// no longer than a client reads whole: a longer one, sent to the joining client, would break
// its reading of the level's state.
constexpr size_t MAX_STYLE_LINE = MESSAGE_STRING_CHARACTERS;
// Larger files are not save games: the biggest level fits many times over.
constexpr long long MAX_SAVE_FILE = 64LL * 1024 * 1024;

// "%s/%s" under the game directory with ".sav" added when the name has no extension; false
// when the name is refused or the path does not fit (the reason printed).
bool SavePath(const char* name, char* path)
{
    if (strstr(name, "..") || !COM_IsSafeRelativePath(name)) {
        Console_Printf("Relative pathnames are not allowed.\n");
        return false;
    }
    const int written = snprintf(path, SAVE_PATH_SIZE, "%s/%s", COM_GameDirectory, name);
    if (written < 0 || written >= SAVE_PATH_SIZE || !COM_AddDefaultExtensionBounded(path, SAVE_PATH_SIZE, ".sav")) {
        Console_Printf("Savegame name too long.\n");
        return false;
    }
    return true;
}

const char* StyleText(int i)
{
    const char* text = server_level.lightstyles[i] ? PR_GetString(server_level.lightstyles[i]) : "";
    // An empty line would be lost between the lines around it.
    return text[0] ? text : "m";
}

// ---- Reading

// A number as the engine's formats write it: sign, digits, point, digits, exponent.
bool IsNumber(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, digits++;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, digits++;
    }
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
        size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, exponent++;
        if (!exponent) return false;
    }
    return i == text.size();
}

// What "%f" writes for a value past every number. A spawn parameter the game program made so
// is read as the blocks read such a value, 0, rather than refusing the whole save.
bool IsNonFiniteText(const std::string& text)
{
    return text == "nan" || text == "-nan" || text == "inf" || text == "-inf";
}

// A cursor over the whole file.
class SaveReader {
public:
    explicit SaveReader(std::string text) : text_(std::move(text)) {}

    // The next line without its line end; false at the end of the text or past the length cap.
    bool Line(std::string* line, size_t cap = MAX_SAVE_LINE)
    {
        if (at_ >= text_.size()) return false;
        size_t end = text_.find('\n', at_);
        if (end == std::string::npos) end = text_.size();
        *line = text_.substr(at_, end - at_);
        at_ = end < text_.size() ? end + 1 : end;
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return line->size() <= cap && line->find('\0') == std::string::npos;
    }

    bool Number(std::string* line)
    {
        if (!Line(line)) {
            line->clear();
            return false;
        }
        size_t first = line->find_first_not_of(" \t");
        size_t last = line->find_last_not_of(" \t");
        *line = first == std::string::npos ? std::string() : line->substr(first, last - first + 1);
        return IsNumber(*line);
    }

    // The next block: characters up to and including the next '}' outside double quotes, the
    // end of the text or a zero byte. Empty at the end; false when it is too long.
    bool Block(std::string* block)
    {
        block->clear();
        bool quoted = false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\0') {
                at_ = text_.size();
                break;
            }
            at_++;
            if (block->size() >= MAX_SAVE_BLOCK) return false;
            *block += c;
            if (c == '"') quoted = !quoted;
            if (c == '}' && !quoted) break;
        }
        return true;
    }

private:
    std::string text_;
    size_t at_ = 0;
};

// True when the text after a block's opening brace reads as the entity text readers read it:
// key and value pairs up to a closing brace, no value that looks like the brace.
bool PairsWellFormed(const char* data)
{
    for (;;) {
        data = COM_ParseToken(data);
        if (COM_TokenBuffer[0] == '}') return true;
        if (!data) return false;
        data = COM_ParseToken(data);
        if (!data || COM_TokenBuffer[0] == '}') return false;
    }
}

struct SaveGame {
    float spawn_parms[NUM_SPAWN_PARMS];
    float skill;
    std::string map;
    double time;
    std::string styles[MAX_LIGHTSTYLES];
    // Each block's text after its opening brace: the globals first, then edicts 0, 1 ...
    std::vector<std::string> blocks;
};

bool ReadWholeFile(const char* path, std::string* text)
{
    FILE* file = Platform_OpenFile(path, "rb");
    if (!file) return false;
    const int64_t length = Platform_FileLength(file);
    bool ok = length >= 0 && length <= MAX_SAVE_FILE;
    if (ok) {
        text->resize(static_cast<size_t>(length));
        ok = fread(text->data(), 1, text->size(), file) == text->size();
    }
    fclose(file);
    return ok;
}

enum class ReadResult { Ok, WrongVersion, Damaged };

// Reads and checks everything before the running game is touched.
ReadResult ParseSave(const std::string& text, SaveGame* save, int* version)
{
    SaveReader reader(text);
    std::string line;
    if (!reader.Number(&line)) return ReadResult::Damaged;
    *version = COM_ParseInt(line.c_str());
    if (*version != SAVEGAME_VERSION) return ReadResult::WrongVersion;
    if (!reader.Line(&line)) return ReadResult::Damaged;  // the comment, for the menus only
    for (float& parm : save->spawn_parms) {
        const bool number = reader.Number(&line);
        if (!number && !IsNonFiniteText(line)) return ReadResult::Damaged;
        parm = number ? COM_ParseFloat(line.c_str()) : 0.0f;
    }
    if (!reader.Number(&line)) return ReadResult::Damaged;
    save->skill = COM_ParseFloat(line.c_str());
    if (!reader.Line(&save->map)) return ReadResult::Damaged;
    if (save->map.empty() || save->map.size() >= static_cast<size_t>(MAX_MAP_NAME) ||
        !COM_IsSafeRelativePath(save->map.c_str()))
        return ReadResult::Damaged;
    if (!reader.Number(&line)) return ReadResult::Damaged;
    // The server clock is a double: every digit written comes back.
    save->time = Platform_TextToDouble(line.c_str());
    size_t styles = 0;
    for (std::string& style : save->styles) {
        if (!reader.Line(&style, MAX_STYLE_LINE)) return ReadResult::Damaged;
        styles += style.size() + SV_STYLE_MESSAGE_BYTES;
    }
    // Loaded, styles too long together for a joining player's message would keep every player,
    // the one at this machine too, out of the level, as the game program's own lightstyle does.
    if (!SV_StylesFitAJoin(styles)) return ReadResult::Damaged;

    std::string block;
    for (;;) {
        if (!reader.Block(&block)) return ReadResult::Damaged;
        const char* data = COM_ParseToken(block.c_str());
        if (!COM_TokenBuffer[0]) break;
        if (strcmp(COM_TokenBuffer, "{") != 0 || !PairsWellFormed(data)) return ReadResult::Damaged;
        save->blocks.emplace_back(data);
    }
    // The globals, the world and every player slot's edict (a player's edict beyond the edict
    // count is fatal as soon as the game runs); no more edicts than the level holds.
    const size_t players = static_cast<size_t>(std::max(server_session.maxclients, 1));
    if (save->blocks.size() < 2 + players || save->blocks.size() - 1 > static_cast<size_t>(MAX_EDICTS))
        return ReadResult::Damaged;
    return ReadResult::Ok;
}

}  // namespace

void Host_BuildSaveComment(char* text)
{
    memset(text, ' ', SAVE_COMMENT_LENGTH);
    const size_t title = strnlen(client_level.levelname, sizeof(client_level.levelname));
    memcpy(text, client_level.levelname, title < SAVE_COMMENT_LENGTH ? title : SAVE_COMMENT_LENGTH);
    char kills[64];
    snprintf(kills, sizeof(kills), "kills:%3i/%3i", client_level.stats[STAT_MONSTERS],
             client_level.stats[STAT_TOTALMONSTERS]);
    const size_t room = SAVE_COMMENT_LENGTH - 22;
    const size_t length = strlen(kills);
    memcpy(text + 22, kills, length < room ? length : room);
    // Line breaks, tabs and blanks of a level title would split line 2 of the file.
    for (int i = 0; i < SAVE_COMMENT_LENGTH; i++) {
        if (static_cast<unsigned char>(text[i]) < 33) text[i] = '_';
    }
    text[SAVE_COMMENT_LENGTH] = 0;
}

void Host_SaveCommand_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;
    if (!server_level.active) {
        Console_Printf("Not playing a local game.\n");
        return;
    }
    if (client_level.intermission) {
        Console_Printf("Can't save in intermission.\n");
        return;
    }
    if (server_session.maxclients != 1) {
        Console_Printf("Can't save multiplayer games.\n");
        return;
    }
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("save <savename> : save a game\n");
        return;
    }
    char path[SAVE_PATH_SIZE];
    if (!SavePath(Cmd_Argument(1), path)) return;
    for (int i = 0; i < server_session.maxclients; i++) {
        const ClientSlot* client = &server_session.clients[i];
        if (client->active && client->edict && client->edict->v->health <= 0) {
            Console_Printf("Can't savegame with a dead player\n");
            return;
        }
    }

    Console_Printf("Saving game to %s...\n", path);
    // Written beside the old save and renamed over it only when complete. The game directory
    // need not exist yet (a fresh install has only the data folder); a folder named in the
    // save's name must.
    COM_MakeGameDirectory();
    ReplaceFile file;
    if (!COM_BeginReplaceFile(path, &file)) {
        Console_Printf("ERROR: couldn't open.\n");
        return;
    }
    FILE* f = file.stream;
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    char comment[SAVE_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    fprintf(f, "%s\n", comment);
    for (float parm : server_session.clients[0].spawn_parms) fprintf(f, "%f\n", static_cast<double>(parm));
    fprintf(f, "%d\n", Math_FloatToInt(skill.value));
    fprintf(f, "%s\n", server_level.name);
    fprintf(f, "%f\n", server_level.time);
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) fprintf(f, "%s\n", StyleText(i));
    ED_WriteGlobalValues(f);
    for (int i = 0; i < server_level.num_edicts; i++) ED_WriteEdict(f, EDICT_NUM(i));
    if (!COM_CommitReplaceFile(&file)) {
        Console_Printf("ERROR: couldn't write %s.\n", path);
        return;
    }
    Console_Printf("done.\n");
}

void Host_LoadCommand_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("load <savename> : load a game\n");
        return;
    }
    char path[SAVE_PATH_SIZE];
    if (!SavePath(Cmd_Argument(1), path)) return;
    client_session.demonum = -1;

    Console_Printf("Loading game from %s...\n", path);
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        Console_Printf("ERROR: couldn't open.\n");
        return;
    }
    SaveGame save;
    int version = 0;
    switch (ParseSave(text, &save, &version)) {
    case ReadResult::WrongVersion:
        Console_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return;
    case ReadResult::Damaged:
        Console_Printf("Savegame is damaged.\n");
        return;
    case ReadResult::Ok:
        break;
    }
    text.clear();

    // From here on the file is known to be whole: the running game makes way for it.
    const int current_skill = Math_FloatToInt(save.skill + 0.1f);
    Cvar_SetFloat("skill", static_cast<float>(current_skill));
    CL_Disconnect_f();
    SpawnServer(save.map.c_str());
    if (!server_level.active) {
        Console_Printf("Couldn't load map\n");
        return;
    }
    server_level.paused = 1;
    server_level.loadgame = 1;

    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        const std::string& style = save.styles[i];
        char* copy = static_cast<char*>(Hunk_AllocName(static_cast<int>(style.size()) + 1, "lightstyles"));
        memcpy(copy, style.c_str(), style.size() + 1);
        server_level.lightstyles[i] = PR_SetEngineString(copy);
    }

    ED_ParseGlobals(save.blocks[0].c_str());
    // The saved game's cross-level flags are the session's now, as a level change would have
    // left them: a restart of the loaded level must not bring back those of the game before.
    server_session.serverflags = PR_FloatToInt(pr_global_struct->serverflags);
    const int count = static_cast<int>(save.blocks.size()) - 1;
    for (int n = 0; n < count; n++) {
        Edict* e = EDICT_NUM(n);
        // The spawn linked it where the map put it: a block that leaves it free must not
        // leave it in the world.
        SV_UnlinkEdict(e);
        memset(e->v, 0, static_cast<size_t>(pr_edict_stride));
        e->free = 0;
        ED_ParseSavedEdict(save.blocks[n + 1].c_str(), e);
        if (!e->free) SV_LinkEdict(e, false);
    }
    // Edicts the spawn made beyond the saved ones are not part of the saved game.
    for (int n = count; n < server_level.num_edicts; n++) {
        Edict* e = EDICT_NUM(n);
        SV_UnlinkEdict(e);
        e->free = 1;
    }
    server_level.num_edicts = count;
    server_level.time = save.time;

    memcpy(server_session.clients[0].spawn_parms, save.spawn_parms, sizeof(save.spawn_parms));

    if (client_session.state != CL_STATE_DEDICATED) {
        CL_EstablishConnection("local");
        Host_ReconnectCommand_f();
    }
}
