#pragma once
// Command buffer, console commands, aliases, the line splitter and the command executor.

#include <string>

struct SizeBuf;

using CommandHandler = void (*)();

// A registered console command. The name is the caller's text and must live for the whole run;
// a command without a handler is forwarded to the server.
struct ConsoleCommand {
    ConsoleCommand* next;
    const char* name;
    CommandHandler handler;
};

// An alias: a name standing for command text (ending in a newline).
struct CommandAlias {
    CommandAlias* next;
    char name[32];
    char* value;
};

// Limits of the fixed buffers of the command text.
constexpr int CMD_BUFFER_SIZE = 32768;
constexpr int CMD_MAX_LINE = 1023;     // characters of one line, alias value or token
constexpr int CMD_MAX_ARGUMENTS = 80;
constexpr int CMD_MAX_ALIAS_NAME = 31;

// Where the line being run comes from.
constexpr int CMD_SOURCE_CLIENT = 0;   // a client's string command run by the server
constexpr int CMD_SOURCE_LOCAL = 1;    // this machine: buffer, console, local callers
extern int Cmd_Source;

// Command buffer.
void Cbuf_Allocate();
void Cbuf_AddText(const char* text);
// Whether `length` more bytes can still be added.
bool Cbuf_HasRoomFor(int length);
void Cbuf_PrependText(const char* text);
// Queues `command "text"` as one line, whole or not at all. A text holding a double quote would
// end the quotes early and the rest would run as commands of its own: that line is run at once
// instead, as the one line it is. The text must hold no line break.
void Cbuf_AddQuotedLine(const char* command, const char* text);
// Queues the text as a line that ends where the text ends, whole or not at all: a quote its last
// line leaves open is closed first, so the buffer's scan does not take the line end for a blank
// and run the lines queued after it as words of this one.
void Cbuf_AddLine(const char* text);
// Queues text a server stuffed, which may come in parts of one line: when it ends a line that a
// quote left open, the line is closed there rather than run on into what is queued after it.
void Cbuf_AddStuffedText(const char* text);
void Cbuf_ExecutePending();
// Puts the text of a script file (loaded above hunk mark `mark`) in front of the buffer as
// whole lines: its last line ended, the hunk given back to the mark first. A script larger than
// the buffer, or one ending inside quotes, runs at once on its own.
void Cbuf_PrependScript(const char* text, int mark);
// The text queued and not yet run; dropping it unrun.
std::string Cbuf_PendingText();
void Cbuf_DropPending();
// Most lines one Cbuf_ExecutePending runs before it gives up on an endless alias loop.
constexpr int CBUF_MAX_LINES_PER_CALL = 100000;

// Commands.
void Cmd_RegisterBuiltins();
void Cmd_AddCommand(const char* name, CommandHandler handler);
int Cmd_IsCommand(const char* name);
// 1 when a line beginning with this word runs a command: the executor matches names without
// regard to case.
int Cmd_RunsCommand(const char* word);
// Whether a text may be written into a line of a script the engine runs later (a settings file):
// one that would end its line early or start another command there is refused, with a warning
// naming the file and the setting. `bare` texts are written without quotes.
bool Cmd_ScriptTextSafe(const char* file, const char* what, const char* text, bool bare);

// The split line.
void Cmd_SplitLine(const char* text);
int Cmd_ArgumentCount();
const char* Cmd_Argument(int n);
const char* Cmd_ArgumentsText();
int Cmd_CheckParm(const char* text);

// Runs one line of command text: a command, an alias or a console variable of that name.
void Cmd_ExecuteLine(const char* text, int source);

// Forwards the line being run to the server.
void Cmd_SendToServer();

// What the core reads of the local client: the forwarding above, the console's toggle and the
// line editor ask it. The client lives above the core, so the host registers these at start-up.
// Until then (and after null) there is no client: it is neither connected nor disconnected,
// plays no demo and has no message to the server.
struct CmdClientHooks {
    bool (*connected)();           // signed on to a server
    bool (*disconnected)();        // a client with no connection (not a dedicated server)
    bool (*playing_demo)();
    SizeBuf* (*reliable_message)();  // the reliable message to the server
};
// Returns the hooks registered before, so a caller can put them back.
const CmdClientHooks* Cmd_SetClientHooks(const CmdClientHooks* hooks);
const CmdClientHooks& Cmd_Client();

// Completion for the console line editor.
const char* Cmd_FirstMatch(const char* prefix);
int Cmd_CountMatches(const char* prefix);
void Cmd_ListMatches(const char* prefix);
const char* Cmd_FirstAliasMatch(const char* prefix);
int Cmd_CountAliasMatches(const char* prefix);
void Cmd_ListAliasMatches(const char* prefix);

// The completion shared with the console variables: names come from `next_name` until it
// returns null.
using CompletionNameSource = const char* (*)(void* state);
const char* Cmd_FirstNameMatch(const char* prefix, CompletionNameSource next_name, void* state);
int Cmd_CountNameMatches(const char* prefix, CompletionNameSource next_name, void* state);
// The 20-column listing, laid out for the console width.
void Cmd_ListColumns(const char* prefix, CompletionNameSource next_name, void* state);

// A zone copy of a text.
char* Z_CloneString(const char* text);

// Forgets every command, alias and the buffer (tests start the core more than once).
void Cmd_ResetForTests();
