#include "core/common.h"

#include "core/cvar.h"

// not built yet: every body below returns the neutral value.
void COM_FillBytes(void*, int, int) {}
void COM_CopyBytes(void*, const void*, int) {}
void COM_CopyString(char*, const char*) {}
void COM_CopyStringBounded(char*, const char*, int) {}
int COM_StringLength(const char*) { return 0; }
char* COM_FindLastChar(const char*, int) { return nullptr; }
void COM_AppendString(char*, const char*) {}
int COM_CompareStrings(const char*, const char*) { return 0; }
int COM_CompareStringsBounded(const char*, const char*, int) { return 0; }
int COM_CompareNoCaseBounded(const char*, const char*, int) { return 0; }
int COM_CompareNoCase(const char*, const char*) { return 0; }
int COM_CopyStringChecked(char*, int, const char*) { return 0; }
int COM_AppendStringChecked(char*, int, const char*) { return 0; }
int COM_ParseInt(const char*) { return 0; }
float COM_ParseFloat(const char*) { return 0; }
short COM_SwapShort(short v) { return v; }
short COM_SameShort(short v) { return v; }
int COM_SwapLong(int v) { return v; }
int COM_SameLong(int v) { return v; }
float COM_SwapFloat(float v) { return v; }
float COM_SameFloat(float v) { return v; }
short (*COM_BigEndianShort)(short) = COM_SwapShort;
short (*COM_LittleEndianShort)(short) = COM_SameShort;
int (*COM_BigEndianLong)(int) = COM_SwapLong;
int (*COM_LittleEndianLong)(int) = COM_SameLong;
float (*COM_BigEndianFloat)(float) = COM_SwapFloat;
float (*COM_LittleEndianFloat)(float) = COM_SameFloat;
void COM_SelectByteOrder(int) {}
const char* COM_FileNameOfPath(const char* path) { return path; }
void COM_CopyWithoutExtension(const char*, char*) {}
const char* COM_ExtensionOf(const char*) { return ""; }
void COM_ExtractBaseName(const char*, char*) {}
void COM_AddDefaultExtension(char*, const char*) {}
int COM_CopyWithoutExtensionBounded(const char*, char*, int) { return 0; }
int COM_ExtractBaseNameBounded(const char*, char*, int) { return 0; }
int COM_AddDefaultExtensionBounded(char*, int, const char*) { return 0; }
int COM_IsSafeRelativePath(const char*) { return 0; }
char COM_TokenBuffer[COM_TOKEN_SIZE];
const char* COM_ParseToken(const char*) { return nullptr; }
int COM_ArgCount;
const char* COM_ArgValues[COM_MAX_ARGUMENTS + 1];
char COM_CommandLine[COM_COMMAND_LINE_SIZE];
int COM_StandardEdition = 1;
int COM_MesalEdition;
int COM_SardonyxEdition;
void COM_SetArguments(int, const char* const*) {}
int COM_FindParameter(const char*) { return 0; }
void COM_Initialize() {}
Cvar cmdline = {"cmdline", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
char* COM_FormatTemp(const char*, ...) {
    static char empty[1];
    return empty;
}
void COM_RingClear(RingLink*) {}
void COM_RingRemove(RingLink*) {}
void COM_RingInsertBefore(RingLink*, RingLink*) {}
