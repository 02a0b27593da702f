#include "core/cmd.h"

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zone.h"

#include <cstdio>
#include <cstring>
#include <string>

int Cmd_Source = CMD_SOURCE_LOCAL;

// ---------------------------------------------------------------------------------------------
// Command buffer

static SizeBuf cmd_text;
static bool cmd_wait;
static bool cbuf_stopped_by_wait;  // the last pass ended at a wait
// Text that a large script stopped by a wait (or an error) left to run and that the buffer could
// not take back; it runs from the next pass on, before what the buffer holds.
static std::string cbuf_deferred;
static void Cbuf_RunScriptInParts(std::string script);
static void Cbuf_PrependAlias(const char* value);
// How many scripts too large for the buffer may run inside one another: one that runs itself
// would otherwise go deeper for good.
constexpr int CBUF_MAX_SCRIPT_DEPTH = 8;
static int cbuf_script_depth;

void Cbuf_Allocate() { SZ_Allocate(&cmd_text, CMD_BUFFER_SIZE); }

std::string Cbuf_PendingText()
{
    return cmd_text.data ? std::string(reinterpret_cast<const char*>(cmd_text.data), cmd_text.cursize) : std::string();
}

void Cbuf_DropPending()
{
    cmd_text.cursize = 0;
    cbuf_deferred.clear();
}

// Whether `length` more bytes fit while keeping at most maxsize - 1 bytes queued.
static bool Cbuf_Fits(long long length)
{
    return cmd_text.data && length + cmd_text.cursize < cmd_text.maxsize;
}

void Cbuf_AddText(const char* text)
{
    long long length = static_cast<long long>(strlen(text));
    if (!Cbuf_Fits(length)) {
        Console_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(cmd_text.data + cmd_text.cursize, text, static_cast<size_t>(length));
    cmd_text.cursize += static_cast<int>(length);
}

bool Cbuf_HasRoomFor(int length) { return Cbuf_Fits(length); }

void Cbuf_PrependText(const char* text)
{
    if (cmd_text.cursize == 0) {
        Cbuf_AddText(text);
        return;
    }
    // Checking the total first keeps what is already queued: a prepend that does not fit is
    // dropped whole instead of pushing queued commands out of the buffer.
    long long length = static_cast<long long>(strlen(text));
    if (!Cbuf_Fits(length)) {
        Console_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memmove(cmd_text.data + length, cmd_text.data, static_cast<size_t>(cmd_text.cursize));
    memcpy(cmd_text.data, text, static_cast<size_t>(length));
    cmd_text.cursize += static_cast<int>(length);
}

void Cbuf_AddQuotedLine(const char* command, const char* text)
{
    std::string line = std::string(command) + " \"" + text + "\"";
    if (strchr(text, '"')) {
        Cmd_ExecuteLine(line.c_str(), CMD_SOURCE_LOCAL);
        return;
    }
    line += '\n';
    Cbuf_AddText(line.c_str());
}

// Length of the first line of `text`: up to a ';' or newline outside quotes. A newline inside
// quotes is turned into a blank so the quoted text continues on this line.
namespace {

// A double quote counts only while no single-quoted part has been seen, and the reverse.
struct CbufQuotes {
    int double_quotes = 0;
    int single_quotes = 0;
    void Take(char c)
    {
        if (c == '"' && single_quotes == 0) double_quotes++;
        if (c == '\'' && double_quotes == 0) single_quotes++;
    }
    bool Outside() const { return double_quotes % 2 == 0 && single_quotes % 2 == 0; }
};

}  // namespace

static size_t Cbuf_ScanLine(char* text, size_t size)
{
    CbufQuotes quotes;
    size_t i = 0;
    for (; i < size; i++) {
        char c = text[i];
        quotes.Take(c);
        bool outside = quotes.Outside();
        if (c == ';' && outside) break;
        if (c == '\n') {
            if (outside) break;
            text[i] = ' ';
        }
    }
    return i;
}

// The quote a text leaves open by the buffer's line scan ('"' or '\''), or 0 when none is.
static char Cbuf_OpenQuote(const char* text)
{
    CbufQuotes quotes;
    for (const char* c = text; *c; ++c) quotes.Take(*c);
    if (quotes.double_quotes % 2) return '"';
    if (quotes.single_quotes % 2) return '\'';
    return 0;
}

static int Cbuf_LineLength()
{
    return static_cast<int>(Cbuf_ScanLine(reinterpret_cast<char*>(cmd_text.data), static_cast<size_t>(cmd_text.cursize)));
}

void Cbuf_ExecutePending()
{
    if (!cbuf_deferred.empty() && cbuf_script_depth == 0) {
        std::string deferred = std::move(cbuf_deferred);
        cbuf_deferred.clear();
        cbuf_stopped_by_wait = false;
        Cbuf_RunScriptInParts(std::move(deferred));
        if (cmd_wait) {
            cmd_wait = false;
            cbuf_stopped_by_wait = true;
            return;
        }
    }
    int lines_run = 0;
    while (cmd_text.cursize > 0) {
        if (lines_run >= CBUF_MAX_LINES_PER_CALL) {
            Console_Printf("Cbuf_ExecutePending: too many lines in one frame, buffer cleared (alias loop?)\n");
            SZ_Reset(&cmd_text);
            break;
        }
        lines_run++;

        int length = Cbuf_LineLength();
        char line[CMD_MAX_LINE + 1];
        bool too_long = length > CMD_MAX_LINE;
        if (!too_long) {
            memcpy(line, cmd_text.data, static_cast<size_t>(length));
            line[length] = '\0';
        }

        // Remove the line and its ending character; the rest moves to the front.
        int removed = length < cmd_text.cursize ? length + 1 : length;
        cmd_text.cursize -= removed;
        memmove(cmd_text.data, cmd_text.data + removed, static_cast<size_t>(cmd_text.cursize));

        if (too_long)
            Console_Printf("Cbuf: line too long, dropped\n");
        else
            Cmd_ExecuteLine(line, CMD_SOURCE_LOCAL);

        if (cmd_wait) {
            cmd_wait = false;
            cbuf_stopped_by_wait = true;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The split line

static int cmd_argc;
static char* cmd_argv[CMD_MAX_ARGUMENTS];
static char* cmd_line;          // zone copy of the split text, so the arguments text stays valid
static const char* cmd_args;    // inside cmd_line

static void Cmd_FreeArguments()
{
    for (int i = 0; i < cmd_argc; i++) Z_Free(cmd_argv[i]);
    cmd_argc = 0;
    if (cmd_line) Z_Free(cmd_line);
    cmd_line = nullptr;
    cmd_args = nullptr;
}

void Cmd_SplitLine(const char* text)
{
    Cmd_FreeArguments();
    cmd_line = Z_CloneString(text);
    const char* p = cmd_line;
    bool in_quote = false;
    bool single = false;

    for (;;) {
        while (*p && *p != '\n' && (static_cast<unsigned char>(*p) <= 32 || static_cast<unsigned char>(*p) > 127))
            p++;

        if (*p == '"') {
            if (!in_quote) {
                in_quote = true;
                single = false;
            } else if (!single) {
                in_quote = false;
            }
        } else if (*p == '\'') {
            if (!in_quote) {
                in_quote = true;
                single = true;
            } else if (single) {
                in_quote = false;
                single = false;
            }
        }

        if (*p == '\n' && !(in_quote && single)) return;
        if (!*p) return;

        if (cmd_argc == 1) cmd_args = p;

        p = COM_ParseToken(p);
        if (!p) return;

        if (cmd_argc < CMD_MAX_ARGUMENTS) cmd_argv[cmd_argc++] = Z_CloneString(COM_TokenBuffer);
    }
}

int Cmd_ArgumentCount() { return cmd_argc; }

const char* Cmd_Argument(int n)
{
    if (n < 0 || n >= cmd_argc) return "";
    return cmd_argv[n];
}

const char* Cmd_ArgumentsText() { return cmd_args; }

int Cmd_CheckParm(const char* text)
{
    if (!text) System_Error("Cmd_CheckParm: NULL");
    for (int i = 1; i < cmd_argc; i++)
        if (COM_CompareNoCase(text, cmd_argv[i]) == 0) return i;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Commands and aliases

static ConsoleCommand* cmd_functions;
static CommandAlias* cmd_aliases;

void Cmd_AddCommand(const char* name, CommandHandler handler)
{
    if (Host_Initialized) System_Error("Cmd_AddCommand after host_initialized");

    if (Cvar_GetString(name)[0]) {
        Console_Printf("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsCommand(name)) {
        Console_Printf("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    auto* command = static_cast<ConsoleCommand*>(Hunk_AllocUnnamed(sizeof(ConsoleCommand)));
    command->name = name;
    command->handler = handler;
    command->next = cmd_functions;
    cmd_functions = command;
}

int Cmd_IsCommand(const char* name)
{
    for (ConsoleCommand* command = cmd_functions; command; command = command->next)
        if (strcmp(name, command->name) == 0) return 1;
    return 0;
}

int Cmd_RunsCommand(const char* word)
{
    for (ConsoleCommand* command = cmd_functions; command; command = command->next)
        if (COM_CompareNoCase(word, command->name) == 0) return 1;
    return 0;
}

bool Cmd_ScriptTextSafe(const char* file, const char* what, const char* text, bool bare)
{
    if (!strpbrk(text, bare ? "\"';\n\r" : "\"\n\r")) return true;
    Console_Printf("%s: skipped %s (text holds a quote, a semicolon or a line break)\n", file, what);
    return false;
}

char* Z_CloneString(const char* text)
{
    size_t length = strlen(text);
    auto* copy = static_cast<char*>(Z_Malloc(static_cast<int>(length + 1)));
    memcpy(copy, text, length + 1);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// The executor

static int cmd_depth;  // Cmd_ExecuteLine calls under way

void Cmd_ExecuteLine(const char* text, int source)
{
    // A handler may run another line at once (a server's rexec, a command that runs a map):
    // the outer line's arguments and source are kept aside and put back afterwards, so the
    // handler still reads its own arguments when the nested line has finished.
    struct Nesting {
        bool nested = cmd_depth > 0;
        int argc = cmd_argc;
        char* argv[CMD_MAX_ARGUMENTS];
        char* line = cmd_line;
        const char* args = cmd_args;
        int source = Cmd_Source;
        Nesting()
        {
            cmd_depth++;
            if (!nested) return;
            memcpy(argv, cmd_argv, sizeof(argv));
            cmd_argc = 0;
            cmd_line = nullptr;
            cmd_args = nullptr;
        }
        ~Nesting()
        {
            cmd_depth--;
            if (!nested) return;
            Cmd_FreeArguments();
            cmd_argc = argc;
            memcpy(cmd_argv, argv, sizeof(argv));
            cmd_line = line;
            cmd_args = args;
            Cmd_Source = source;
        }
    } nesting;

    Cmd_Source = source;
    Cmd_SplitLine(text);
    if (cmd_argc == 0) return;

    for (ConsoleCommand* command = cmd_functions; command; command = command->next) {
        if (COM_CompareNoCase(cmd_argv[0], command->name) == 0) {
            if (command->handler)
                command->handler();
            else
                Cmd_SendToServer();
            return;
        }
    }

    // A client's string command reaches registered commands only: its aliases and variables
    // are the operator's, and alias text would run later with the local source.
    if (source != CMD_SOURCE_CLIENT) {
        for (CommandAlias* alias = cmd_aliases; alias; alias = alias->next) {
            if (COM_CompareNoCase(cmd_argv[0], alias->name) == 0) {
                Cbuf_PrependAlias(alias->value);
                return;
            }
        }
        if (Cvar_HandleCommand()) return;
    }

    Console_Printf("Unknown command \"%s\"\n", cmd_argv[0]);
}

// ---------------------------------------------------------------------------------------------
// Forwarding to the server

static bool Cmd_NoClient() { return false; }
static SizeBuf* Cmd_NoMessage() { return nullptr; }
static const CmdClientHooks cmd_no_client = {Cmd_NoClient, Cmd_NoClient, Cmd_NoClient, Cmd_NoMessage};
static const CmdClientHooks* cmd_client = &cmd_no_client;

const CmdClientHooks* Cmd_SetClientHooks(const CmdClientHooks* hooks)
{
    const CmdClientHooks* previous = cmd_client;
    cmd_client = hooks ? hooks : &cmd_no_client;
    return previous;
}

const CmdClientHooks& Cmd_Client() { return *cmd_client; }

constexpr int clc_textcmd = 4;

void Cmd_SendToServer()
{
    const char* name = Cmd_Argument(0);
    if (!cmd_client->connected()) {
        Console_Printf("Can't \"%s\", not connected\n", name);
        return;
    }
    Console_DevPrintf("Sending cmd '%s' to server...\n", name);
    if (cmd_client->playing_demo()) return;

    bool named = COM_CompareNoCase(name, "cmd") != 0;
    const char* rest = cmd_argc > 1 && cmd_args ? cmd_args : "\n";

    // The byte, the name and its blank, the text and the terminator must all fit: a burst of
    // forwarded commands (a server can queue them) must never overflow the reliable message.
    SizeBuf* message = cmd_client->reliable_message();
    long long needed = 1 + (named ? static_cast<long long>(strlen(name)) + 1 : 0) +
                       static_cast<long long>(strlen(rest)) + 1;
    if (!message || !message->data || message->cursize + needed > message->maxsize) {
        Console_Printf("Cmd_SendToServer: reliable message full, \"%s\" dropped\n", name);
        return;
    }

    Message_WriteByte(message, clc_textcmd);
    if (named) {
        SZ_AppendText(message, name);
        SZ_AppendText(message, " ");
    }
    SZ_AppendText(message, rest);
}

// ---------------------------------------------------------------------------------------------
// Completion

// Walks the command list, then the alias list, as name sources for the column listing.
static const char* Cmd_NextCommandName(void* state)
{
    auto** command = static_cast<ConsoleCommand**>(state);
    if (!*command) return nullptr;
    const char* name = (*command)->name;
    *command = (*command)->next;
    return name;
}

static const char* Cmd_NextAliasName(void* state)
{
    auto** alias = static_cast<CommandAlias**>(state);
    if (!*alias) return nullptr;
    const char* name = (*alias)->name;
    *alias = (*alias)->next;
    return name;
}

static bool Cmd_BeginsWith(const char* name, const char* prefix, size_t length)
{
    return strncmp(name, prefix, length) == 0;
}

const char* Cmd_FirstNameMatch(const char* prefix, CompletionNameSource next_name, void* state)
{
    size_t length = strlen(prefix);
    if (length == 0) return nullptr;
    while (const char* name = next_name(state))
        if (Cmd_BeginsWith(name, prefix, length)) return name;
    return nullptr;
}

int Cmd_CountNameMatches(const char* prefix, CompletionNameSource next_name, void* state)
{
    size_t length = strlen(prefix);
    if (length == 0) return 0;
    int count = 0;
    while (const char* name = next_name(state))
        if (Cmd_BeginsWith(name, prefix, length)) count++;
    return count;
}

void Cmd_ListColumns(const char* prefix, CompletionNameSource next_name, void* state)
{
    constexpr int LISTING_SIZE = 2048;
    char listing[LISTING_SIZE];
    int used = 0;
    auto put = [&](char c) {
        if (used < LISTING_SIZE - 1) listing[used++] = c;
    };

    int width = VID_ConsoleWidth / 8 - 3;
    int column = 0;
    size_t length = strlen(prefix);
    while (const char* name = next_name(state)) {
        if (!Cmd_BeginsWith(name, prefix, length)) continue;
        int name_length = static_cast<int>(strlen(name));
        column += name_length;
        for (const char* c = name; *c; c++) put(*c);
        for (int pad = name_length; pad < 20; pad++) {
            if (column < width) put(' ');
            column++;
        }
        if (width - 24 < column) {
            while (column < width) {
                put(' ');
                column++;
            }
        }
        if (column >= width) column = 0;
    }
    listing[used] = '\0';
    Console_Printf("%s\n\n", listing);
}

const char* Cmd_FirstMatch(const char* prefix)
{
    ConsoleCommand* walk = cmd_functions;
    return Cmd_FirstNameMatch(prefix, Cmd_NextCommandName, &walk);
}

int Cmd_CountMatches(const char* prefix)
{
    ConsoleCommand* walk = cmd_functions;
    return Cmd_CountNameMatches(prefix, Cmd_NextCommandName, &walk);
}

void Cmd_ListMatches(const char* prefix)
{
    ConsoleCommand* walk = cmd_functions;
    Cmd_ListColumns(prefix, Cmd_NextCommandName, &walk);
}

const char* Cmd_FirstAliasMatch(const char* prefix)
{
    CommandAlias* walk = cmd_aliases;
    return Cmd_FirstNameMatch(prefix, Cmd_NextAliasName, &walk);
}

int Cmd_CountAliasMatches(const char* prefix)
{
    CommandAlias* walk = cmd_aliases;
    return Cmd_CountNameMatches(prefix, Cmd_NextAliasName, &walk);
}

void Cmd_ListAliasMatches(const char* prefix)
{
    CommandAlias* walk = cmd_aliases;
    Cmd_ListColumns(prefix, Cmd_NextAliasName, &walk);
}

// ---------------------------------------------------------------------------------------------
// Built-in commands

static void Cmd_List_f()
{
    const char* prefix = cmd_argc > 1 ? cmd_argv[1] : nullptr;
    size_t length = prefix ? strlen(prefix) : 0;
    int saved = SCR_DisabledForLoading;
    SCR_DisabledForLoading = 1;
    int count = 0;
    for (ConsoleCommand* command = cmd_functions; command; command = command->next) {
        if (prefix && !Cmd_BeginsWith(command->name, prefix, length)) continue;
        Console_Printf("   %s\n", command->name);
        count++;
    }
    Console_Printf("%i commands", count);
    if (prefix) Console_Printf(" beginning with \"%s\"", prefix);
    Console_Printf("\n");
    SCR_DisabledForLoading = saved;
}

static void Cmd_FreeAlias(CommandAlias* alias)
{
    Z_Free(alias->value);
    Z_Free(alias);
}

static void Cmd_Unalias_f()
{
    if (cmd_argc != 2) {
        Console_Printf("unalias <name> : delete alias\n");
        return;
    }
    for (CommandAlias** link = &cmd_aliases; *link; link = &(*link)->next) {
        if (strcmp((*link)->name, cmd_argv[1]) == 0) {
            CommandAlias* alias = *link;
            *link = alias->next;
            Cmd_FreeAlias(alias);
            return;
        }
    }
}

static void Cmd_UnaliasAll_f()
{
    while (cmd_aliases) {
        CommandAlias* alias = cmd_aliases;
        cmd_aliases = alias->next;
        Cmd_FreeAlias(alias);
    }
}

static std::string Cbuf_EndedLine(std::string line);

static void Cmd_StuffCmds_f()
{
    if (cmd_argc != 1) {
        Console_Printf("stuffcmds : execute command line parameters\n");
        return;
    }

    size_t total = 1;
    for (int i = 1; i < COM_ArgCount; i++) total += strlen(COM_ArgValues[i]) + 1;
    auto* joined = static_cast<char*>(Z_Malloc(static_cast<int>(total)));
    for (int i = 1; i < COM_ArgCount; i++) {
        strcat(joined, COM_ArgValues[i]);
        if (i != COM_ArgCount - 1) strcat(joined, " ");
    }

    // Each command ends at its own line end: one leaving a quote open (+name O'Neil) would
    // otherwise take the commands after it, and what the buffer held, into its line.
    std::string commands;
    size_t length = strlen(joined);
    for (size_t i = 0; i + 1 < length; i++) {
        if (joined[i] != '+') continue;
        size_t j = i + 1;
        while (joined[j] && joined[j] != '+' && joined[j] != '-') j++;
        commands += Cbuf_EndedLine(std::string(joined + i + 1, j - i - 1));
        i = j - 1;
    }
    if (!commands.empty()) Cbuf_PrependText(commands.c_str());
    Z_Free(joined);
}

// Where the last line of a text begins when no line end closes it (it runs on to the end, open in
// quotes or unended), else npos. The scan turns the line ends inside quotes into blanks.
static size_t Cbuf_UnendedLastLine(std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t line = Cbuf_ScanLine(text.data() + at, text.size() - at);
        if (at + line == text.size()) return at;
        at += line + 1;
    }
    return std::string::npos;
}

// Whether the script's last line is still open in quotes at the script's end (its final line end
// lies inside them), so that, put in front of what is queued, it would go on into that text.
static bool Cbuf_ScriptEndsInQuotes(std::string text) { return Cbuf_UnendedLastLine(text) != std::string::npos; }

// The quote that the last line of a text leaves open at its end ('"' or '\''), or 0.
static char Cbuf_QuoteOpenAtEnd(std::string text)
{
    size_t at = Cbuf_UnendedLastLine(text);
    return at == std::string::npos ? 0 : Cbuf_OpenQuote(text.c_str() + at);
}

// A line of text ended where its text ends: a quote its last line leaves open is closed before
// the line end, which would otherwise fall inside it and let the line run on into what follows.
static std::string Cbuf_EndedLine(std::string line)
{
    if (const char quote = Cbuf_QuoteOpenAtEnd(line)) line += quote;
    line += '\n';
    return line;
}

void Cbuf_AddLine(const char* text) { Cbuf_AddText(Cbuf_EndedLine(text).c_str()); }

// Puts text back after what the buffer holds. The rest of a large script can be larger than the
// buffer, and dropped it would lose every line after a wait: what does not fit waits, whole and
// in order, behind the buffer's own text for the next pass.
static void Cbuf_PutBack(const char* text)
{
    if (cbuf_deferred.empty() && Cbuf_Fits(static_cast<long long>(strlen(text)))) {
        Cbuf_AddText(text);
        return;
    }
    cbuf_deferred += Cbuf_PendingText();
    cmd_text.cursize = 0;
    cbuf_deferred += text;
}

// What a script left to run (after a wait) is queued now, and it ends where the script ends: a
// quote its last line leaves open would have the line go on into what is queued behind it, so
// that line is closed with its quote, as the script's end closed it when it ran on its own.
static void Cbuf_CloseOpenEnd()
{
    // What the buffer holds runs after what waits behind it, so it is the end of the queue.
    char quote = Cbuf_QuoteOpenAtEnd(cmd_text.cursize > 0 ? Cbuf_PendingText() : cbuf_deferred);
    if (!quote) return;
    const char closing[3] = {quote, '\n', 0};
    Cbuf_PutBack(closing);
}

void Cbuf_AddStuffedText(const char* text)
{
    Cbuf_AddText(text);
    // A part that does not end its line is continued by the next; one that does ends it there.
    const size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') Cbuf_CloseOpenEnd();
}

// A script larger than the room left in the buffer runs here, before what was queued, in parts
// of whole lines that each take the emptied buffer. Put in front whole it would be dropped: a
// config.cfg with many long bindings or variables would leave every setting at its default,
// and the next quit would write those defaults over it.
static void Cbuf_RunScriptInParts(std::string script)
{
    if (cbuf_script_depth >= CBUF_MAX_SCRIPT_DEPTH) {
        Console_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    ++cbuf_script_depth;
    const std::string queued = Cbuf_PendingText();
    cmd_text.cursize = 0;
    const size_t room = static_cast<size_t>(cmd_text.maxsize - 1);
    size_t at = 0;
    // What is left goes back in the buffer however the parts end: done, stopped by a wait, or
    // abandoned by an error that ends the frame (the buffer keeps the rest, as for any line).
    struct Rest {
        const std::string& script;
        const size_t& at;
        const std::string& queued;
        ~Rest()
        {
            if (at < script.size()) Cbuf_PutBack(script.c_str() + at);
            Cbuf_CloseOpenEnd();
            Cbuf_PutBack(queued.c_str());
            --cbuf_script_depth;
        }
    } rest{script, at, queued};
    while (at < script.size()) {
        size_t end = at;
        while (end < script.size()) {
            size_t line = Cbuf_ScanLine(script.data() + end, script.size() - end);
            size_t next = end + line + (end + line < script.size() ? 1 : 0);
            if (next - at > room) {
                if (end == at) {
                    // One line longer than the whole buffer: past the line limit anyway.
                    Console_Printf("Cbuf: line too long, dropped\n");
                    at = end = next;
                    continue;
                }
                break;
            }
            end = next;
        }
        if (end == at) continue;
        memcpy(cmd_text.data, script.data() + at, end - at);
        cmd_text.cursize = static_cast<int>(end - at);
        at = end;
        cbuf_stopped_by_wait = false;
        Cbuf_ExecutePending();
        // A wait, also one that was the part's last line: the rest runs from the next frame on,
        // after what this part left queued.
        if (cmd_text.cursize > 0 || cbuf_stopped_by_wait) {
            cmd_wait = true;
            break;
        }
    }
}

// A script's text goes in front of the buffer with its last line ended: a file whose last line
// has no line end would otherwise run that line joined to what was queued after it. A script that
// ends inside quotes (an apostrophe in a comment: "// don't") runs on its own, so its open line
// ends with the file instead of swallowing the command line's commands and every line queued
// after it. The text is copied out and the hunk given back first: what the script runs (a level
// start) may take the hunk above the mark.
void Cbuf_PrependScript(const char* text, int mark)
{
    std::string ended(text);
    Hunk_FreeToLowMark(mark);
    if (!ended.empty() && ended.back() != '\n') ended += '\n';
    if (cmd_text.data && (!Cbuf_Fits(static_cast<long long>(ended.size())) || Cbuf_ScriptEndsInQuotes(ended))) {
        Cbuf_RunScriptInParts(std::move(ended));
        return;
    }
    Cbuf_PrependText(ended.c_str());
}

// An alias's text goes in front of the buffer. One that leaves a quote open ("say don't") runs at
// once on its own, as such a script does, so that its line ends with its own text instead of
// taking in every line queued after it.
static void Cbuf_PrependAlias(const char* value)
{
    if (cmd_text.data && Cbuf_ScriptEndsInQuotes(value)) {
        Cbuf_RunScriptInParts(value);
        return;
    }
    Cbuf_PrependText(value);
}

static void Cmd_Exec_f()
{
    if (cmd_argc != 2) {
        Console_Printf("exec <filename> : execute a script file\n");
        Console_Printf("%d ,exec <%s>\n", cmd_argc, Cmd_Argument(1));
        return;
    }
    int mark = Hunk_GetLowMark();
    auto* text = reinterpret_cast<char*>(COM_LoadFileToHunk(cmd_argv[1]));
    if (!text) {
        Console_Printf("couldn't exec %s\n", cmd_argv[1]);
        return;
    }
    Cbuf_PrependScript(text, mark);
}

// The file system finds names relative to its search path: a name under the game directory is
// asked for by its part inside it.
static char* Cmd_LoadMenuFile(const char* path)
{
    size_t length = strlen(COM_GameDirectory);
    if (length && strncmp(path, COM_GameDirectory, length) == 0 && path[length] == '/') path += length + 1;
    return reinterpret_cast<char*>(COM_LoadFileToHunk(path));
}

static void Cmd_Menu_f()
{
    const char* name = Cmd_Argument(1);
    char path[1024] = "";
    int mark = Hunk_GetLowMark();
    char* text = nullptr;
    for (int attempt = 0; attempt < 3 && !text; attempt++) {
        int written = 0;
        if (attempt == 0) written = snprintf(path, sizeof(path), "%s.menu.txt", name);
        if (attempt == 1) written = snprintf(path, sizeof(path), "%s/%s.menu.txt", COM_GameDirectory, name);
        if (attempt == 2) written = snprintf(path, sizeof(path), "%s/menu/%s.menu.txt", COM_GameDirectory, name);
        // A cut name would name another file: such a name is not tried.
        if (written < 0 || written >= static_cast<int>(sizeof(path))) continue;
        text = Cmd_LoadMenuFile(path);
    }
    if (!text) {
        Console_Printf("no.. %s file\n", path);
        Console_DevPrintf("couldn't exec %s\n", path);
        return;
    }
    Cvar_Set("menu_mode", "1");
    Cbuf_PrependScript(text, mark);
}

static void Cmd_Echo_f()
{
    for (int i = 1; i < cmd_argc; i++) Console_Printf("%s ", cmd_argv[i]);
    Console_Printf("\n");
}

static void Cmd_Alias_f()
{
    if (cmd_argc == 1) {
        Console_Printf("Current alias commands:\n");
        for (CommandAlias* alias = cmd_aliases; alias; alias = alias->next)
            Console_Printf("%s : %s\n", alias->name, alias->value);
        return;
    }

    const char* name = cmd_argv[1];
    if (strlen(name) > CMD_MAX_ALIAS_NAME) {
        Console_Printf("Alias name is too long\n");
        return;
    }

    char value[CMD_MAX_LINE + 1];
    size_t length = 0;
    for (int i = 2; i < cmd_argc; i++) {
        size_t part = strlen(cmd_argv[i]) + (i != cmd_argc - 1 ? 1 : 0);
        if (length + part > CMD_MAX_LINE - 1) {
            Console_Printf("Alias value is too long\n");
            return;
        }
        memcpy(value + length, cmd_argv[i], strlen(cmd_argv[i]));
        length += strlen(cmd_argv[i]);
        if (i != cmd_argc - 1) value[length++] = ' ';
    }
    value[length++] = '\n';
    value[length] = '\0';

    CommandAlias* alias = cmd_aliases;
    while (alias && strcmp(alias->name, name) != 0) alias = alias->next;
    if (alias) {
        Z_Free(alias->value);
    } else {
        alias = static_cast<CommandAlias*>(Z_Malloc(sizeof(CommandAlias)));
        strcpy(alias->name, name);
        alias->next = cmd_aliases;
        cmd_aliases = alias;
    }
    alias->value = Z_CloneString(value);
}

static void Cmd_Wait_f() { cmd_wait = true; }

void Cmd_RegisterBuiltins()
{
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("unalias", Cmd_Unalias_f);
    Cmd_AddCommand("unaliasall", Cmd_UnaliasAll_f);
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("menu", Cmd_Menu_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_SendToServer);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}

void Cmd_ResetForTests()
{
    cmd_argc = 0;
    cmd_line = nullptr;
    cmd_args = nullptr;
    cmd_functions = nullptr;
    cmd_aliases = nullptr;
    cmd_wait = false;
    cbuf_stopped_by_wait = false;
    cbuf_script_depth = 0;
    cbuf_deferred.clear();
    cmd_depth = 0;
    cmd_text = SizeBuf{};
    Cmd_Source = CMD_SOURCE_LOCAL;
}
