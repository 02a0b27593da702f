#pragma once
// Common services: bytes and strings with the engine's comparison rules, number parsers,
// byte order, paths, the token reader, the argument list, rotating format buffers and rings.
#include <cstddef>

// ---- Bytes and strings (comparisons answer 0 for equal and -1 for different, never an order)
void COM_FillBytes(void* destination, int value, int count);
void COM_CopyBytes(void* destination, const void* source, int count);
void COM_CopyString(char* destination, const char* source);
// Copies at most n characters. A source of exactly n characters gets no terminator; a
// longer one is cut and terminated at index n, so the destination needs n + 1 bytes.
void COM_CopyStringBounded(char* destination, const char* source, int n);
int COM_StringLength(const char* text);
char* COM_FindLastChar(const char* text, int c);
void COM_AppendString(char* destination, const char* text);
int COM_CompareStrings(const char* a, const char* b);
int COM_CompareStringsBounded(const char* a, const char* b, int n);
// Folds only 'a'..'z' to capitals.
int COM_CompareNoCaseBounded(const char* a, const char* b, int n);
int COM_CompareNoCase(const char* a, const char* b);

// Bounded helpers: copy or append into a destination of `size` bytes. A text that does not
// fit is refused (return 0, destination left as an empty text for copies, unchanged for
// appends) so that a cut name never names something else. 1 on success.
int COM_CopyStringChecked(char* destination, int size, const char* source);
int COM_AppendStringChecked(char* destination, int size, const char* text);

// ---- Numbers
int COM_ParseInt(const char* text);
float COM_ParseFloat(const char* text);

// ---- Byte order: the raw conversions and the six hooks chosen by COM_Initialize.
short COM_SwapShort(short value);
short COM_SameShort(short value);
int COM_SwapLong(int value);
int COM_SameLong(int value);
float COM_SwapFloat(float value);
float COM_SameFloat(float value);

extern short (*COM_BigEndianShort)(short value);
extern short (*COM_LittleEndianShort)(short value);
extern int (*COM_BigEndianLong)(int value);
extern int (*COM_LittleEndianLong)(int value);
extern float (*COM_BigEndianFloat)(float value);
extern float (*COM_LittleEndianFloat)(float value);

// Chooses the hooks: host order when `big_endian_host` is -1 (what COM_Initialize does),
// or as if the host were big-endian (1) or little-endian (0).
void COM_SelectByteOrder(int big_endian_host);

// ---- Paths
// The part after the last '/' or '\'.
const char* COM_FileNameOfPath(const char* path);
// Copies up to the first '.'; the destination must hold the result and its terminator.
void COM_CopyWithoutExtension(const char* path, char* destination);
// The text after the first '.', at most 7 characters, in a shared buffer; "" without '.'.
const char* COM_ExtensionOf(const char* path);
// The characters between the last '/' before the last '.' and that '.'; "?model?" if none.
void COM_ExtractBaseName(const char* path, char* destination);
// Appends the extension when the file name part has no '.'; path must have room.
void COM_AddDefaultExtension(char* path, const char* extension);

// Bounded forms for destinations of `size` bytes: 0 (and an empty text) when the result
// does not fit, 1 when written.
int COM_CopyWithoutExtensionBounded(const char* path, char* destination, int size);
int COM_ExtractBaseNameBounded(const char* path, char* destination, int size);
int COM_AddDefaultExtensionBounded(char* path, int size, const char* extension);

// 1 when a name from outside may be used under a game directory: not empty, not absolute
// ('/' or '\' first), no drive letter and colon, no ".." component; else 0.
int COM_IsSafeRelativePath(const char* path);

// ---- Tokens
constexpr int COM_TOKEN_SIZE = 1024;
extern char COM_TokenBuffer[COM_TOKEN_SIZE];
// Reads one token into COM_TokenBuffer and returns the position after it, or null at the
// end of the text. A token longer than 1,023 characters is cut; the rest is consumed.
const char* COM_ParseToken(const char* text);

// ---- Command line
constexpr int COM_MAX_GIVEN_ARGUMENTS = 50;
constexpr int COM_MAX_ARGUMENTS = COM_MAX_GIVEN_ARGUMENTS + 7;  // "-safe" adds seven
constexpr int COM_COMMAND_LINE_SIZE = 1024;
extern int COM_ArgCount;
// COM_ArgValues[COM_ArgCount] is always " ".
extern const char* COM_ArgValues[COM_MAX_ARGUMENTS + 1];
extern char COM_CommandLine[COM_COMMAND_LINE_SIZE];
extern int COM_StandardEdition;
extern int COM_MesalEdition;
extern int COM_SardonyxEdition;

void COM_SetArguments(int count, const char* const* list);
// Index (from 1) of the first argument equal to name, or 0.
int COM_FindParameter(const char* name);
// Byte order, the `cmdline` variable, the `path` command and the file system.
void COM_Initialize();

extern struct Cvar cmdline;

// ---- Formatting: 8 rotating 1,024-byte buffers; a result stays valid for 7 further calls.
constexpr int COM_FORMAT_BUFFERS = 8;
constexpr int COM_FORMAT_SIZE = 1024;
char* COM_FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Ring links (prev then next; an empty ring points to itself both ways)
struct RingLink {
    RingLink* prev;
    RingLink* next;
};
void COM_RingClear(RingLink* link);
void COM_RingRemove(RingLink* link);
void COM_RingInsertBefore(RingLink* link, RingLink* before);
