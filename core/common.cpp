#include "core/common.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- bytes and strings

void COM_FillBytes(void* destination, int value, int count)
{
    if (count <= 0) return;
    // memset already moves whole words where the addresses allow it.
    std::memset(destination, value, static_cast<size_t>(count));
}

void COM_CopyBytes(void* destination, const void* source, int count)
{
    if (count <= 0) return;
    // Overlapping copies toward lower addresses are allowed; memmove gives the same result
    // for those and stays correct for the other direction.
    std::memmove(destination, source, static_cast<size_t>(count));
}

void COM_CopyString(char* destination, const char* source)
{
    while ((*destination++ = *source++) != 0) {
    }
}

void COM_CopyStringBounded(char* destination, const char* source, int n)
{
    int i = 0;
    for (; i < n && source[i]; ++i) destination[i] = source[i];
    if (i < n) {
        destination[i] = 0;
    } else if (n >= 0 && source[n] != 0) {
        destination[n] = 0;  // cut: the caller's buffer holds n + 1
    }
    // exactly n characters: no terminator, as callers of fixed fields expect
}

int COM_StringLength(const char* text)
{
    size_t length = std::strlen(text);
    return length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

char* COM_FindLastChar(const char* text, int c)
{
    const char* last = nullptr;
    for (; *text; ++text)
        if (*text == static_cast<char>(c)) last = text;
    return const_cast<char*>(last);
}

void COM_AppendString(char* destination, const char* text)
{
    COM_CopyString(destination + std::strlen(destination), text);
}

int COM_CompareStrings(const char* a, const char* b)
{
    for (;;) {
        if (*a != *b) return -1;
        if (!*a) return 0;
        ++a;
        ++b;
    }
}

int COM_CompareStringsBounded(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) return -1;
        if (!a[i]) return 0;
    }
    return 0;
}

static int FoldCapital(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

int COM_CompareNoCaseBounded(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        int ca = FoldCapital(static_cast<unsigned char>(a[i]));
        int cb = FoldCapital(static_cast<unsigned char>(b[i]));
        if (ca != cb) return -1;
        if (!ca) return 0;
    }
    return 0;
}

int COM_CompareNoCase(const char* a, const char* b) { return COM_CompareNoCaseBounded(a, b, 99999); }

int COM_CopyStringChecked(char* destination, int size, const char* source)
{
    if (size <= 0) return 0;
    size_t length = std::strlen(source);
    if (length >= static_cast<size_t>(size)) {
        destination[0] = 0;
        return 0;
    }
    std::memcpy(destination, source, length + 1);
    return 1;
}

int COM_AppendStringChecked(char* destination, int size, const char* text)
{
    if (size <= 0) return 0;
    size_t used = strnlen(destination, static_cast<size_t>(size));
    if (used >= static_cast<size_t>(size)) return 0;  // not a terminated text of this buffer
    size_t length = std::strlen(text);
    if (used + length >= static_cast<size_t>(size)) return 0;
    std::memcpy(destination + used, text, length + 1);
    return 1;
}

// ---------------------------------------------------------------- numbers

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int COM_ParseInt(const char* text)
{
    int sign = 1;
    if (*text == '-') {
        sign = -1;
        ++text;
    }
    // Unsigned accumulation wraps at 32 bits like the engine's int arithmetic, without
    // the undefined behaviour of a signed overflow.
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        for (int d; (d = HexDigit(*text)) >= 0; ++text) value = value * 16u + static_cast<uint32_t>(d);
    } else if (text[0] == '\'') {
        value = static_cast<unsigned char>(text[1]);
    } else {
        for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    }
    if (sign < 0) value = 0u - value;
    return static_cast<int>(value);
}

// Characters that end words and are skipped before tokens: control codes, the blank, and
// every byte above 127.
static bool IsSeparator(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u < 33 || u > 127;
}

float COM_ParseFloat(const char* text)
{
    while (*text && IsSeparator(*text)) ++text;
    double sign = 1.0;
    if (*text == '-') {
        sign = -1.0;
        ++text;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        double value = 0.0;
        for (int d; (d = HexDigit(*text)) >= 0; ++text) value = value * 16.0 + d;
        return static_cast<float>(sign * value);
    }
    if (text[0] == '\'') return static_cast<float>(sign * static_cast<unsigned char>(text[1]));

    // Digits with at most one point: a later point moves it (so "1.2.3" reads 12.3). Past 18
    // digits a double holds no more of the number, and the run could overflow it: a long fraction
    // ("0.333..." of a few hundred digits) would read as an infinity. Later digits then only
    // count their place.
    double value = 0.0;
    long digits = 0;
    long unkept = 0;
    long point = -1;
    for (;; ++text) {
        if (*text == '.') {
            point = digits;
        } else if (*text >= '0' && *text <= '9') {
            if (value < 1e18)
                value = value * 10.0 + (*text - '0');
            else
                ++unkept;
            ++digits;
        } else {
            break;
        }
    }
    long places = unkept - (point >= 0 ? digits - point : 0);
    for (; places > 0 && !std::isinf(value); --places) value *= 10.0;
    for (; places < 0 && value != 0.0; ++places) value /= 10.0;
    return static_cast<float>(sign * value);
}

// ---------------------------------------------------------------- byte order

short COM_SwapShort(short value)
{
    uint16_t u = static_cast<uint16_t>(value);
    return static_cast<short>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}
short COM_SameShort(short value) { return value; }

int COM_SwapLong(int value)
{
    uint32_t u = static_cast<uint32_t>(value);
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<int>(u);
}
int COM_SameLong(int value) { return value; }

float COM_SwapFloat(float value)
{
    int bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = COM_SwapLong(bits);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}
float COM_SameFloat(float value) { return value; }

short (*COM_BigEndianShort)(short) = COM_SwapShort;
short (*COM_LittleEndianShort)(short) = COM_SameShort;
int (*COM_BigEndianLong)(int) = COM_SwapLong;
int (*COM_LittleEndianLong)(int) = COM_SameLong;
float (*COM_BigEndianFloat)(float) = COM_SwapFloat;
float (*COM_LittleEndianFloat)(float) = COM_SameFloat;

void COM_SelectByteOrder(int big_endian_host)
{
    if (big_endian_host < 0) {
        unsigned char probe[2] = {1, 0};
        short read;
        std::memcpy(&read, probe, sizeof read);
        big_endian_host = read == 1 ? 0 : 1;
    }
    bool swap_little = big_endian_host != 0;
    COM_BigEndianShort = swap_little ? COM_SameShort : COM_SwapShort;
    COM_LittleEndianShort = swap_little ? COM_SwapShort : COM_SameShort;
    COM_BigEndianLong = swap_little ? COM_SameLong : COM_SwapLong;
    COM_LittleEndianLong = swap_little ? COM_SwapLong : COM_SameLong;
    COM_BigEndianFloat = swap_little ? COM_SameFloat : COM_SwapFloat;
    COM_LittleEndianFloat = swap_little ? COM_SwapFloat : COM_SameFloat;
}

// ---------------------------------------------------------------- paths

// The unbounded forms trust the caller's buffer as they always have; they share the
// bounded code with a size no real buffer reaches.
constexpr int UNBOUNDED = INT_MAX;

// Writes `length` bytes of `text` and a terminator when they fit in `size`; else leaves an
// empty text (when there is room for one) and refuses.
static int WriteBounded(char* destination, int size, const char* text, size_t length)
{
    if (size <= 0) return 0;
    if (length >= static_cast<size_t>(size)) {
        destination[0] = 0;
        return 0;
    }
    std::memmove(destination, text, length);
    destination[length] = 0;
    return 1;
}

const char* COM_FileNameOfPath(const char* path)
{
    const char* name = path;
    for (; *path; ++path)
        if (*path == '/' || *path == '\\') name = path + 1;
    return name;
}

int COM_CopyWithoutExtensionBounded(const char* path, char* destination, int size)
{
    size_t length = std::strcspn(path, ".");
    return WriteBounded(destination, size, path, length);
}

void COM_CopyWithoutExtension(const char* path, char* destination)
{
    COM_CopyWithoutExtensionBounded(path, destination, UNBOUNDED);
}

const char* COM_ExtensionOf(const char* path)
{
    static char extension[8];
    const char* dot = std::strchr(path, '.');
    if (!dot) {
        extension[0] = 0;
        return extension;
    }
    COM_CopyStringBounded(extension, dot + 1, 7);
    extension[7] = 0;
    return extension;
}

int COM_ExtractBaseNameBounded(const char* path, char* destination, int size)
{
    // A name without any '.' keeps everything after its last '/'.
    const char* end = COM_FindLastChar(path, '.');
    if (!end) end = path + std::strlen(path);
    const char* start = end;
    while (start > path && start[-1] != '/') --start;
    if (start == end) {
        static const char unknown[] = "?model?";
        return WriteBounded(destination, size, unknown, sizeof unknown - 1);
    }
    return WriteBounded(destination, size, start, static_cast<size_t>(end - start));
}

void COM_ExtractBaseName(const char* path, char* destination)
{
    COM_ExtractBaseNameBounded(path, destination, UNBOUNDED);
}

int COM_AddDefaultExtensionBounded(char* path, int size, const char* extension)
{
    size_t length = size == UNBOUNDED ? std::strlen(path) : strnlen(path, size > 0 ? size : 0);
    if (size <= 0 || length >= static_cast<size_t>(size)) return 0;
    // Look back to the last '/'; the first character is never examined.
    for (size_t i = length; i-- > 1 && path[i] != '/';)
        if (path[i] == '.') return 1;  // already has one
    size_t extra = std::strlen(extension);
    if (length + extra >= static_cast<size_t>(size)) return 0;
    std::memcpy(path + length, extension, extra + 1);
    return 1;
}

void COM_AddDefaultExtension(char* path, const char* extension)
{
    COM_AddDefaultExtensionBounded(path, UNBOUNDED, extension);
}

int COM_IsSafeRelativePath(const char* path)
{
    if (!path || !path[0]) return 0;
    if (path[0] == '/' || path[0] == '\\') return 0;
    unsigned char first = static_cast<unsigned char>(path[0]);
    if (((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && path[1] == ':') return 0;
    for (const char* part = path; *part;) {
        size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.') return 0;
        part += length;
        if (*part) ++part;
    }
    return 1;
}

// ---------------------------------------------------------------- tokens

char COM_TokenBuffer[COM_TOKEN_SIZE];

static bool IsSingleCharToken(char c)
{
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

const char* COM_ParseToken(const char* text)
{
    int length = 0;
    COM_TokenBuffer[0] = 0;
    if (!text) return nullptr;

    for (;;) {
        while (*text && IsSeparator(*text)) ++text;
        if (!*text) return nullptr;
        if (text[0] == '/' && text[1] == '/') {
            while (*text && *text != '\n') ++text;
            continue;
        }
        break;
    }

    // Over-long tokens are cut to the buffer; the rest of the token is still consumed so
    // that the next read starts after it.
    auto take = [&length](char c) {
        if (length < COM_TOKEN_SIZE - 1) COM_TokenBuffer[length++] = c;
    };

    if (*text == '"') {
        ++text;
        while (*text && *text != '"') take(*text++);
        COM_TokenBuffer[length] = 0;
        // An unterminated quote ends at the end of the text, and the position returned stays
        // on its terminator so the next read sees the end rather than what lies beyond.
        return *text ? text + 1 : text;
    }

    if (IsSingleCharToken(*text)) {
        COM_TokenBuffer[0] = *text;
        COM_TokenBuffer[1] = 0;
        return text + 1;
    }

    do {
        take(*text++);
    } while (*text && !IsSeparator(*text) && !IsSingleCharToken(*text));
    COM_TokenBuffer[length] = 0;
    return text;
}

// ---------------------------------------------------------------- command line

int COM_ArgCount;
const char* COM_ArgValues[COM_MAX_ARGUMENTS + 1];
char COM_CommandLine[COM_COMMAND_LINE_SIZE];
int COM_StandardEdition = 1;
int COM_MesalEdition = 0;
int COM_SardonyxEdition = 0;

static const char* const safe_arguments[] = {"-stdvid", "-nolan",  "-nosound", "-nocdaudio",
                                             "-nojoy",  "-nomouse", "-dibonly"};
static_assert(sizeof safe_arguments / sizeof safe_arguments[0] == COM_MAX_ARGUMENTS - COM_MAX_GIVEN_ARGUMENTS);

void COM_SetArguments(int count, const char* const* list)
{
    if (count < 0 || !list) count = 0;
    if (count > COM_MAX_GIVEN_ARGUMENTS) count = COM_MAX_GIVEN_ARGUMENTS;

    int length = 0;
    for (int i = 0; i < count && length < COM_COMMAND_LINE_SIZE - 1; ++i) {
        const char* argument = list[i] ? list[i] : "";
        for (; *argument && length < COM_COMMAND_LINE_SIZE - 1; ++argument) COM_CommandLine[length++] = *argument;
        if (length < COM_COMMAND_LINE_SIZE - 1) COM_CommandLine[length++] = ' ';
    }
    COM_CommandLine[length] = 0;

    bool safe = false;
    COM_StandardEdition = 1;
    COM_MesalEdition = 0;
    COM_SardonyxEdition = 0;
    COM_ArgCount = 0;
    for (int i = 0; i < count; ++i) {
        const char* argument = list[i] ? list[i] : "";
        COM_ArgValues[COM_ArgCount++] = argument;
        if (!COM_CompareStrings(argument, "-safe")) safe = true;
        if (!COM_CompareStrings(argument, "-mesal")) {
            COM_MesalEdition = 1;
            COM_StandardEdition = 0;
        }
        if (!COM_CompareStrings(argument, "-sardonyx")) {
            COM_SardonyxEdition = 1;
            COM_StandardEdition = 0;
        }
    }
    if (safe)
        for (const char* argument : safe_arguments) COM_ArgValues[COM_ArgCount++] = argument;
    COM_ArgValues[COM_ArgCount] = " ";
}

int COM_FindParameter(const char* name)
{
    for (int i = 1; i < COM_ArgCount; ++i)
        if (COM_ArgValues[i] && !COM_CompareStrings(name, COM_ArgValues[i])) return i;
    return 0;
}

Cvar cmdline = Cvar_Declare("cmdline", "0", CVAR_MASK_SERVER);

void COM_Initialize()
{
    COM_SelectByteOrder(-1);
    // The file system's start registers `cmdline` and `path` before it builds the search
    // path; the checks after it keep both registered exactly once whichever side does it.
    COM_InitializeFileSystem();
    if (!Cvar_Lookup(cmdline.name)) Cvar_RegisterVariable(&cmdline);
    if (!Cmd_IsCommand("path")) Cmd_AddCommand("path", COM_PrintSearchPath_f);
    Cvar_Set("cmdline", COM_CommandLine);
}

// ---------------------------------------------------------------- formatting

char* COM_FormatTemp(const char* format, ...)
{
    static char buffers[COM_FORMAT_BUFFERS][COM_FORMAT_SIZE];
    static int next = 0;
    char* buffer = buffers[next];
    next = (next + 1) % COM_FORMAT_BUFFERS;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, COM_FORMAT_SIZE, format, arguments);
    va_end(arguments);
    return buffer;
}

// ---------------------------------------------------------------- ring links

void COM_RingClear(RingLink* link) { link->prev = link->next = link; }

void COM_RingRemove(RingLink* link)
{
    link->next->prev = link->prev;
    link->prev->next = link->next;
}

void COM_RingInsertBefore(RingLink* link, RingLink* before)
{
    link->next = before;
    link->prev = before->prev;
    link->prev->next = link;
    link->next->prev = link;
}
