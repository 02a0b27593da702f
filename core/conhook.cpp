#include "core/conhook.h"

#include "core/console.h"
#include "platform/hook_channel.h"
#include "platform/terminal.h"

#include <cstdint>
#include <cstring>

int ConsoleHook_VirtualKeyOf(int character)
{
    if (character == '\r') return 28;
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'))
        return 30 + ((character & ~0x20) - 65);
    if (character >= '0' && character <= '9') return 1 + (character - 47);
    return character;
}

static int32_t ReadWord(const unsigned char* block, int index)
{
    int32_t value;
    memcpy(&value, block + 4 * index, 4);
    return value;
}

static void WriteWord(unsigned char* block, int index, int32_t value) { memcpy(block + 4 * index, &value, 4); }

// Every request is checked against the size of the block: a parent that asks for more than
// the block holds, or for lines that do not exist, gets result 0 and nothing is written.
static int InjectText(unsigned char* block, long size)
{
    unsigned char* text = block + 4;
    unsigned char* end = static_cast<unsigned char*>(memchr(text, 0, static_cast<size_t>(size - 4)));
    if (!end) return 0;
    for (unsigned char* c = text; c < end; ++c)
        if (*c == '\n') *c = '\r';
    Platform_TerminalInject(reinterpret_cast<char*>(text), static_cast<size_t>(end - text));
    return 1;
}

static int ReadScreenText(unsigned char* block, long size)
{
    if (size < 12) return 0;
    int64_t first = ReadWord(block, 1);
    int64_t last = ReadWord(block, 2);
    if (first < 0 || last < first) return 0;
    int64_t needed = (last - first + 1) * PLATFORM_SCREEN_COLUMNS + 1;
    if (needed > size - 4) return 0;
    // The range is read into the block only when the screen has those lines.
    if (!Platform_ScreenRead(static_cast<int>(first), static_cast<int>(last), reinterpret_cast<char*>(block + 4)))
        return 0;
    block[4 + needed - 1] = 0;
    return 1;
}

void ConsoleHook_ServeRequest(unsigned char* block, long size)
{
    if (size < 8) return;
    int result;
    switch (ReadWord(block, 0)) {
    case CONSOLE_HOOK_INJECT: result = InjectText(block, size); break;
    case CONSOLE_HOOK_READ_LINES: result = ReadScreenText(block, size); break;
    case CONSOLE_HOOK_GET_LINES:
        WriteWord(block, 1, Platform_ScreenLines());
        result = 1;
        break;
    case CONSOLE_HOOK_SET_LINES:
        result = Platform_SetScreenLines(ReadWord(block, 1), CONSOLE_HOOK_MAX_LINES);
        break;
    default: return;  // unknown codes leave the block as it is
    }
    WriteWord(block, 0, result);
}

// Only the locked terminal output is used from the hook's thread.
static void ReportUnreadableBlock() { Platform_TerminalWrite("Invalid hfileBuffer\n"); }

void ConsoleHook_Start(int file, int parent, int child)
{
    if (!file || !parent || !child) return;
    if (Platform_HookRunning()) return;
    switch (Platform_HookStart(file, parent, child, {ConsoleHook_ServeRequest, ReportUnreadableBlock})) {
    case PlatformHookStart::NoStopEvent: Console_PrintNoRedraw("Couldn't create heventDone\n"); return;
    case PlatformHookStart::NoThread: Console_PrintNoRedraw("Couldn't create BHOST thread\n"); return;
    case PlatformHookStart::Started: break;
    }
    Platform_SetScreenLines(PLATFORM_SCREEN_DEFAULT_LINES, CONSOLE_HOOK_MAX_LINES);
}

void ConsoleHook_Stop() { Platform_HookStop(); }

bool ConsoleHook_Running() { return Platform_HookRunning(); }
