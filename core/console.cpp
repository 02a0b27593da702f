#include "core/console.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

static ConsoleSink console_sink = nullptr;

bool Console_Enabled;
bool Console_Initialized;
bool Console_DebugLog;
bool Console_TeamChat;
char* Console_Text;
int Console_LineWidth = -1;
int Console_TotalLines;
int Console_CurrentLine;
int Console_Column;
int Console_BackScroll;
int Console_VisibleLines;
int Console_NotifyHeight;
float Console_NotifyTimes[CONSOLE_NOTIFY_LINES];
Cvar con_notifytime = Cvar_Declare("con_notifytime", "3");

int VID_ConsoleWidth = 640;
int VID_ConsoleHeight = 480;
int SCR_DisabledForLoading = 0;
bool SCR_ConsoleForcedUp = false;

static void NoBackdrop(int) {}
static void NoGlyph(int, int, int) {}
static void NoColorText(int, int, const char*, int) {}
static void NoColor(float, float, float, float) {}
static void NoModulate(bool) {}
static ConsoleDrawing console_registered_drawing = {NoBackdrop, NoGlyph, NoColorText, NoColor, NoModulate};
ConsoleDrawing Console_Drawing = console_registered_drawing;

void Console_SetDrawing(const ConsoleDrawing& drawing) { Console_Drawing = console_registered_drawing = drawing; }

static void NoSound(const char*) {}
static void NoScreen() {}
static const ConsoleHooks console_no_hooks = {NoSound, NoScreen, NoScreen};
static const ConsoleHooks* console_hooks = &console_no_hooks;

const ConsoleHooks* Console_SetHooks(const ConsoleHooks* hooks)
{
    const ConsoleHooks* previous = console_hooks;
    console_hooks = hooks ? hooks : &console_no_hooks;
    return previous;
}

const ConsoleHooks& Console_Hooks() { return *console_hooks; }

static bool console_carriage_return = false;
static FILE* console_debug_file = nullptr;
// Prints made before the game directory is known, kept for bconsole.log.
static std::string console_early_log;

void Console_SetSink(ConsoleSink sink) { console_sink = sink; }

void Console_ResetForTests()
{
    Console_CloseDebugLog();
    Console_Enabled = Console_Initialized = Console_DebugLog = Console_TeamChat = false;
    Console_Text = nullptr;
    Console_LineWidth = -1;
    Console_TotalLines = Console_CurrentLine = Console_Column = Console_BackScroll = 0;
    Console_VisibleLines = Console_NotifyHeight = 0;
    memset(Console_NotifyTimes, 0, sizeof(Console_NotifyTimes));
    console_carriage_return = false;
    console_early_log.clear();
    Console_Drawing = console_registered_drawing;
}

// ---------------------------------------------------------------------------------------------
// Files

void Console_AppendToFile(const char* path, const char* format, ...)
{
    // Opened at every line: a pipe of that name with no reader must not stop the program.
    FILE* file = Platform_OpenOutputFile(path, "a");
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fclose(file);
}

void Console_OpenDebugLog()
{
    char path[600];
    snprintf(path, sizeof(path), "%s/marvolen.debug.log", COM_GameDirectory);
    // A fresh install has no game directory yet, and both logs are written there.
    COM_MakeGameDirectory();
    if (!console_debug_file) console_debug_file = Platform_OpenOutputFile(path, "w");
}

void Console_CloseDebugLog()
{
    if (console_debug_file) fclose(console_debug_file);
    console_debug_file = nullptr;
}

static void AppendToLog(const char* text)
{
    char path[600];
    snprintf(path, sizeof(path), "%s/bconsole.log", COM_GameDirectory);
    Console_AppendToFile(path, "%s", text);
}

static void LogText(const char* text)
{
    // The log is asked for on the command line, so prints made before the console starts
    // are logged too: they wait until the game directory is final (the console's start).
    if (!Console_DebugLog && !COM_FindParameter("-condebug")) return;
    if (!Console_Initialized) {
        if (console_early_log.size() < 65536) console_early_log += text;
        return;
    }
    AppendToLog(text);
}

static void FlushEarlyLog()
{
    if (console_early_log.empty()) return;
    AppendToLog(console_early_log.c_str());
    console_early_log.clear();
}

// ---------------------------------------------------------------------------------------------
// Printing

static void Console_Emit(const char* text)
{
    // The dedicated output takes at most 1,023 characters per call; a longer print goes out
    // in pieces rather than cut.
    if (System_Dedicated) {
        size_t length = strlen(text);
        for (size_t at = 0; at < length; at += 1023) System_PrintDedicated("%.1023s", text + at);
    }
    if (console_sink) console_sink(text);
    LogText(text);
    if (Console_Initialized && !System_Dedicated) Console_AddText(text);
}

static void Console_EmitFormatted(const char* format, va_list args)
{
    char text[16384];
    vsnprintf(text, sizeof(text), format, args);
    Console_Emit(text);
}

void Console_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Console_EmitFormatted(format, args);
    va_end(args);
}

void Console_DevPrintf(const char* format, ...)
{
    if (developer.value == 0.0f) return;
    va_list args;
    va_start(args, format);
    Console_EmitFormatted(format, args);
    va_end(args);
}

void Console_PrintNoRedraw(const char* format, ...)
{
    int saved = SCR_DisabledForLoading;
    SCR_DisabledForLoading = 1;
    va_list args;
    va_start(args, format);
    Console_EmitFormatted(format, args);
    va_end(args);
    SCR_DisabledForLoading = saved;
}

// ---------------------------------------------------------------------------------------------
// The text ring

static char* RowOf(int line)
{
    int row = line % Console_TotalLines;
    if (row < 0) row += Console_TotalLines;
    return Console_Text + static_cast<size_t>(row) * Console_LineWidth;
}

// Line numbers grow with every line printed, and a peer can print millions a second: past this
// they are renumbered by a multiple of both the ring and the notify slots, which changes no row
// and no notify time and keeps every line the ring holds at a number of 0 or more.
constexpr int CONSOLE_RENUMBER_AT = 1 << 30;

void Console_NewLine()
{
    // A scroll-back past the ring stays on nothing the ring still holds: it stops there.
    if (Console_BackScroll && Console_BackScroll < Console_TotalLines) ++Console_BackScroll;
    Console_Column = 0;
    ++Console_CurrentLine;
    if (Console_CurrentLine >= CONSOLE_RENUMBER_AT && Console_TotalLines > 0) {
        const int keep = Console_TotalLines + CONSOLE_NOTIFY_LINES;
        const int step = std::lcm(Console_TotalLines, CONSOLE_NOTIFY_LINES);
        Console_CurrentLine -= (Console_CurrentLine - keep) / step * step;
    }
    memset(RowOf(Console_CurrentLine), ' ', static_cast<size_t>(Console_LineWidth));
}

void Console_AddText(const char* text)
{
    if (!Console_Text || Console_LineWidth <= 0) return;
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    int mask = 0;
    if (*c == 1 || *c == 2) {
        if (*c == 1) console_hooks->local_sound("misc/talk.wav");
        mask = 128;
        ++c;
    }
    const unsigned char* start = c;
    for (; *c; ++c) {
        // A word is measured where it starts: one that does not fit the rest of the line
        // moves to the next, and one longer than a whole line is broken at the line width.
        if (c == start || c[-1] <= ' ') {
            int length = 0;
            while (length < Console_LineWidth && c[length] > ' ') ++length;
            if (length != Console_LineWidth && Console_Column + length > Console_LineWidth) Console_Column = 0;
        }

        if (console_carriage_return) {
            --Console_CurrentLine;
            console_carriage_return = false;
        }
        if (Console_Column == 0) {
            Console_NewLine();
            if (Console_CurrentLine >= 0)
                Console_NotifyTimes[Console_CurrentLine % CONSOLE_NOTIFY_LINES] = static_cast<float>(Host_RealTime);
        }
        switch (*c) {
        case '\n': Console_Column = 0; break;
        case '\r':
            Console_Column = 0;
            console_carriage_return = true;
            break;
        default:
            RowOf(Console_CurrentLine)[Console_Column] = static_cast<char>(*c | mask);
            if (++Console_Column >= Console_LineWidth) Console_Column = 0;
            break;
        }
    }
}

void Console_ResetNotifyTimes() { memset(Console_NotifyTimes, 0, sizeof(Console_NotifyTimes)); }

void Console_ResizeText()
{
    if (!Console_Text) return;
    int width = VID_ConsoleWidth < 24 ? 78 : VID_ConsoleWidth / 8 - 2;
    if (width == Console_LineWidth) return;
    if (VID_ConsoleWidth < 24) {
        Console_LineWidth = 78;
        Console_TotalLines = CONSOLE_TEXT_SIZE / Console_LineWidth;
        memset(Console_Text, ' ', CONSOLE_TEXT_SIZE);
    } else {
        int old_width = Console_LineWidth;
        int old_total = Console_TotalLines;
        static char saved[CONSOLE_TEXT_SIZE];
        memcpy(saved, Console_Text, CONSOLE_TEXT_SIZE);
        memset(Console_Text, ' ', CONSOLE_TEXT_SIZE);
        Console_LineWidth = width;
        Console_TotalLines = CONSOLE_TEXT_SIZE / width;
        if (old_width > 0 && old_total > 0) {
            int lines = old_total < Console_TotalLines ? old_total : Console_TotalLines;
            int chars = old_width < width ? old_width : width;
            for (int i = 0; i < lines; ++i) {
                int old_row = (Console_CurrentLine - i) % old_total;
                if (old_row < 0) old_row += old_total;
                memcpy(Console_Text + static_cast<size_t>(Console_TotalLines - 1 - i) * width,
                       saved + static_cast<size_t>(old_row) * old_width, static_cast<size_t>(chars));
            }
        }
        Console_ResetNotifyTimes();
    }
    Console_BackScroll = 0;
    Console_CurrentLine = Console_TotalLines - 1;
    // A line part-written at a column the new width does not have goes on in a new line: its
    // next character would land past its row, and past the ring in the last one.
    if (Console_Column >= Console_LineWidth) Console_Column = 0;
}

// ---------------------------------------------------------------------------------------------
// Commands

static void Console_Toggle_f()
{
    if (!Console_Enabled) return;
    if (Keys_Destination == KEYDEST_CONSOLE) {
        if (Cmd_Client().connected()) {
            Keys_Destination = KEYDEST_GAME;
            Keys_Lines[Keys_EditLine][1] = 0;
            Keys_LinePos = 1;
        } else {
            Keys_Menu().open_main();
        }
    } else {
        Keys_Destination = KEYDEST_CONSOLE;
    }
    console_hooks->hide_loading_plaque();
    Console_ResetNotifyTimes();
}

static void Console_MessageMode_f()
{
    Keys_Destination = KEYDEST_CHAT;
    Console_TeamChat = false;
}

static void Console_MessageMode2_f()
{
    Keys_Destination = KEYDEST_CHAT;
    Console_TeamChat = true;
}

static void Console_MessageMode3_f()
{
    Keys_Destination = KEYDEST_CHAT_CONSOLE;
    Console_TeamChat = true;
}

static void Console_Clear_f()
{
    if (Console_Text) memset(Console_Text, ' ', CONSOLE_TEXT_SIZE);
}

static void Console_Dump_f()
{
    if (!Console_Text) return;
    char path[600];
    snprintf(path, sizeof(path), "%s/condump.txt", COM_GameDirectory);
    COM_MakeDirectories(path);
    // Written beside the old dump and renamed over it only when complete: a full disk says so
    // and keeps the last good dump instead of leaving a cut-short one.
    ReplaceFile replacement;
    if (!COM_BeginReplaceFile(path, &replacement)) {
        Console_Printf("ERROR: couldn't open file.\n");
        return;
    }
    FILE* file = replacement.stream;
    // Lines never written (numbers below 0) count as blank.
    int line = Console_CurrentLine - Console_TotalLines + 1;
    if (line < 0) line = 0;
    for (; line <= Console_CurrentLine; ++line) {
        const char* row = RowOf(line);
        int x = 0;
        while (x < Console_LineWidth && row[x] == ' ') ++x;
        if (x != Console_LineWidth) break;
    }
    // A line is as wide as the console, which a window across several screens makes wider
    // than any fixed buffer.
    std::string buffer(static_cast<size_t>(Console_LineWidth), ' ');
    for (; line <= Console_CurrentLine; ++line) {
        memcpy(buffer.data(), RowOf(line), static_cast<size_t>(Console_LineWidth));
        int end = Console_LineWidth;
        while (end > 0 && buffer[end - 1] == ' ') --end;
        buffer[end] = 0;
        for (int x = 0; x < end; ++x) buffer[x] = static_cast<char>(buffer[x] & 0x7f);
        fprintf(file, "%s\n", buffer.c_str());
    }
    if (!COM_CommitReplaceFile(&replacement)) {
        Console_Printf("ERROR: couldn't write file.\n");
        return;
    }
    Console_Printf("Dumped console text to %s.\n", path);
}

void Console_Initialize()
{
    if (COM_FindParameter("-condebug")) {
        Console_DebugLog = true;
        Console_OpenDebugLog();
    }
    Console_Text = static_cast<char*>(Hunk_AllocName(CONSOLE_TEXT_SIZE, "context"));
    if (Console_Text) memset(Console_Text, ' ', CONSOLE_TEXT_SIZE);
    Console_LineWidth = -1;
    Console_ResizeText();
    Console_Printf("Console initialized.\n");
    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Console_Toggle_f);
    Cmd_AddCommand("messagemode", Console_MessageMode_f);
    Cmd_AddCommand("messagemode2", Console_MessageMode2_f);
    Cmd_AddCommand("messagemode3", Console_MessageMode3_f);
    Cmd_AddCommand("clear", Console_Clear_f);
    Cmd_AddCommand("condump", Console_Dump_f);
    Console_Initialized = true;
    if (Console_DebugLog) FlushEarlyLog();
}

// ---------------------------------------------------------------------------------------------
// Drawing

struct LineColour {
    float red = 1, green = 1, blue = 1;
};

// Draws one ring line at y with its colour codes. A code is applied only when all of its
// characters lie inside the line; otherwise its '&' is drawn as a plain character.
static void DrawLine(const char* row, int y, LineColour& colour)
{
    int column = 0;
    for (int i = 0; i < Console_LineWidth; ++i) {
        char c = row[i];
        if (c == '&' && i + 1 < Console_LineWidth) {
            if (row[i + 1] == 'f' && i + 6 < Console_LineWidth) {
                colour.red = (row[i + 2] - '0') / 9.0f;
                colour.green = (row[i + 3] - '0') / 9.0f;
                colour.blue = (row[i + 4] - '0') / 9.0f;
                Console_Drawing.set_color(colour.red, colour.green, colour.blue, 1);
                i += 6;
                continue;
            }
            if (row[i + 1] == 'r' && i + 2 < Console_LineWidth) {
                colour = LineColour{};
                Console_Drawing.set_color(1, 1, 1, 1);
                i += 2;
                continue;
            }
        }
        Console_Drawing.glyph(8 * (column + 1), y, static_cast<unsigned char>(c));
        ++column;
    }
}

static void DrawingDone()
{
    Console_Drawing.texture_modulate(false);
    Console_Drawing.set_color(1, 1, 1, 1);
}

void Console_DrawPanel(int height, bool draw_edit_line)
{
    if (height <= 0 || !Console_Text) return;
    Console_Drawing.backdrop(height);
    Console_VisibleLines = height;
    Console_Drawing.texture_modulate(true);

    int rows = (height - 16) / 8;
    int y = height % 8;
    int text_rows = Console_BackScroll ? rows - 2 : rows;
    LineColour colour;
    // Rows above the oldest line the ring holds (a panel taller than the ring, or a scroll-back
    // that new lines pushed to its end) stay blank rather than show a newer line's row again.
    const int oldest = std::max(0, Console_CurrentLine - Console_TotalLines + 1);
    for (int i = 0; i < text_rows; ++i, y += 8) {
        int line = Console_CurrentLine - rows + 1 + i - Console_BackScroll;
        if (line < oldest) continue;
        DrawLine(RowOf(line), y, colour);
    }
    if (Console_BackScroll && rows >= 1) {
        int bottom = height % 8 + (rows - 1) * 8;
        for (int column = 0; column < Console_LineWidth; column += 4)
            Console_Drawing.glyph(8 * (column + 1), bottom, '^');
    }
    if (draw_edit_line) Console_DrawEditLine();
    DrawingDone();
}

static int CursorPhase() { return static_cast<int>(4 * Host_RealTime) & 1; }

void Console_DrawNotifyLines()
{
    if (!Console_Text) return;
    int y = 0;
    Console_Drawing.texture_modulate(true);
    LineColour colour;
    for (int line = Console_CurrentLine - CONSOLE_NOTIFY_LINES + 1; line <= Console_CurrentLine; ++line) {
        if (line < 0) continue;
        float time = Console_NotifyTimes[line % CONSOLE_NOTIFY_LINES];
        if (time == 0) continue;
        if (Host_RealTime - time > con_notifytime.value) continue;
        DrawLine(RowOf(line), y, colour);
        y += 8;
    }
    if (Keys_Destination == KEYDEST_CHAT || Keys_Destination == KEYDEST_CHAT_CONSOLE) {
        const char* prompt = Keys_Destination == KEYDEST_CHAT_CONSOLE ? "] " : Console_TeamChat ? "say_team:" : "say:";
        int x = 8;
        for (const char* p = prompt; *p; ++p, x += 8) Console_Drawing.glyph(x, y, static_cast<unsigned char>(*p));
        x = 16 + 8 * static_cast<int>(strlen(prompt));
        for (int i = 0; i < Keys_ChatLength; ++i, x += 8)
            Console_Drawing.glyph(x, y, static_cast<unsigned char>(Keys_ChatText[i]));
        Console_Drawing.glyph(x, y, 10 + CursorPhase());
        y += 8;
    }
    if (y > Console_NotifyHeight) Console_NotifyHeight = y;
    DrawingDone();
}

void Console_DrawEditLine()
{
    if (Keys_Destination != KEYDEST_CONSOLE && !SCR_ConsoleForcedUp) return;
    if (Console_LineWidth <= 0) return;
    char text[KEYS_LINE_SIZE + 1];
    const char* line = Keys_Lines[Keys_EditLine];
    size_t length = strnlen(line, KEYS_LINE_SIZE);
    memcpy(text, line, length);
    memset(text + length, ' ', KEYS_LINE_SIZE - length);
    text[KEYS_LINE_SIZE] = 0;
    if (CursorPhase() && Keys_LinePos >= 0 && Keys_LinePos < KEYS_LINE_SIZE)
        text[Keys_LinePos] = static_cast<char>(Keys_InsertMode ? 141 : 11);
    int start = 0;
    if (Keys_LinePos >= Console_LineWidth) start = 1 + Keys_LinePos - Console_LineWidth;
    int count = Console_LineWidth;
    if (start + count > KEYS_LINE_SIZE) count = KEYS_LINE_SIZE - start;
    Console_Drawing.color_text(8, Console_VisibleLines - 16, text + start, count);
}
