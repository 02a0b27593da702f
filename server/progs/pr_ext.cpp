// Builtins 79-119, the engine's own: zone strings and string functions, text files in the
// game directory, counting, visibility and radius damage, HUD-picture and effect messages,
// the scripted-menu slot setter, and the extension names a program can ask for.
#include "server/progs/pr_cmds.h"

#include "client/menu/menu_script.h"
#include "core/protocol.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "platform/textnum.h"
#include "server/server.h"
#include "server/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Each builtin takes its arguments from the parameter globals, starting at OFS_PARM0, and leaves
// any result in OFS_RETURN. PF_FillEngineBuiltins puts the functions into the builtin table by
// number, so the program reaches them by position there. Text results mostly go to one shared
// temporary string, which a later builtin may overwrite; strcat and the loaded text file have
// buffers of their own. The picture and effect builtins work out the length of a message first,
// ask for room, and only then write it. PF_ResetProgramState closes the program's files and frees
// the indexed strings.
const char pr_extension_list[] =
    "VB_DLIGHTS VB_RAIN VB_SNOW VB_RAILTRAIL VB_PLASMA VB_SLOWMO EX_ENT_ALPHA EX_ENT_SCALE EX_BRUME2_MODEL "
    "EX_V30_MAP EX_SV_DRAWONLYTOCLIENT EX_SV_NODRAWTOCLIENT ULV_EF_EXTRA ULV_EF2_EXTRA ULV_EF3_EXTRA "
    "ULV_MOVMAGNETIC ULV_MOVMAGNETICFOLLOW ULV_MOVRELATIVESTATIC ULV_MOD_PROGS ULV_AUTORAIN ULV_AUTOZING "
    "ULV_AUTOSNOW ULV_AUTOLIGHTDAY ULV_AUTOLAVA ULV_AUTOFLUOR ULV_AUTOFOGWATER ULV_AUTOFOOT ULV_BOB2 "
    "ULV_STATICFX ULV_MODPREDATOR ULV_UPAKLOAD ULV_MAPMODELS ULV_THEMEFOLDER ULV_SVSKY ULV_MENU_MISC2 "
    "ULV_STEPSIZE ULV_AUTOANIMATION ULV_AUTOVANISH ULV_TE_PARTICLEBLAST ULV_TE_IMPLOSIONFX ULV_TE_STATICFOG "
    "ULV_TE_LIGHTNINGX ULV_TE_LIGHTNING4 ULV_TE_TRAILS ULV_TE_ALIENEXPLOSION ULV_TE_EXPLOSIONSMALL3 "
    "ULV_TE_EXPLOSIONSMALL2 ULV_TE_EXPLOSIONSMALL ULV_TE_CUSTOMFX ULV_SHOWLMP2 ULV_SHOWLMP3 ULV_STATCOUNT "
    "ULV_HUDMANAGER ULV_ZONEFOGS ULV_LOCALMENUS1 ULV_LOCALMENUS2 ULV_SUN ULV_MOVPREDATOR ULV_MOVCHASECAM "
    "ULV_MOVWATERFLOAT ULV_ENGINEVERSION";

Cvar pr_checkextension = Cvar_Declare("pr_checkextension", "1");

namespace {

Edict* Self() { return PROG_TO_EDICT(pr_global_struct->self); }

// ---- Buffers kept per string global written by setindexedglobal, reused while they fit.
struct IndexedString {
    // String value under which the block is registered; it is needed again to unregister the block
    // before it is freed.
    string_t value;
    // Zone memory owned by this table, freed when a longer text replaces it or when the program
    // state is reset.
    char* block;
    // Size in bytes with the terminator included, so a text fits only while its length is below
    // this.
    size_t capacity;
};
// The key is the global's offset in the running program, so entries mean nothing to another
// program.
std::map<int, IndexedString> indexed_strings;

// ---- Whole-file buffer (one byte more for the terminator of a full buffer).
char text_file[PR_TEXT_FILE_SIZE + 1];
// Number of bytes the last successful load put in the buffer. PF_findinfile searches no further
// than this, and a load that cannot open its file leaves it alone.
int text_file_count = 0;
// Below zero means the buffer is not registered yet; TextFileValue does that on first use and
// keeps the value.
string_t text_file_value = -1;

string_t TextFileValue()
{
    if (text_file_value < 0) text_file_value = PR_RegisterRegion(text_file, sizeof(text_file), true);
    return text_file_value;
}

// One buffer serves every strcat, so a result lasts only until the next strcat; a program that
// wants to keep it needs strzone.
char concat_buffer[PR_TEMP_STRING_SIZE];
string_t concat_value = -1;

void ReturnTemp(const char* text) { G_INT(OFS_RETURN) = PF_SetTempString(text); }

// ---------------------------------------------------------------------------------------------
// Strings

void PF_strzone() { G_INT(OFS_RETURN) = PR_NewZoneString(G_STRING(OFS_PARM0)); }

// Only strings made by strzone may be freed here.
void PF_strunzone()
{
    // The raw string value is taken rather than the text, because freeing goes by the value that
    // strzone returned.
    string_t value = G_INT(OFS_PARM0);
    if (!PR_FreeZoneString(value)) {
        Console_DevPrintf("PF_strunzone: %i is not a zone string\n", value);
        return;
    }
    // Only the parameter slot is cleared. A variable of the program that holds the same value
    // still holds it and must not be used again.
    G_INT(OFS_PARM0) = 0;
}

void PF_strlen() { G_FLOAT(OFS_RETURN) = static_cast<float>(strlen(G_STRING(OFS_PARM0))); }

void PF_strcat()
{
    if (concat_value < 0) concat_value = PR_RegisterRegion(concat_buffer, sizeof(concat_buffer), true);
    // The first text is often this buffer itself (a strcat of a strcat): it is joined apart.
    char first[sizeof(concat_buffer)];
    snprintf(first, sizeof(first), "%s", G_STRING(OFS_PARM0));
    const char* rest = PF_JoinArguments(1);
    // A joined text too long for the buffer is cut at the end, with the terminator still in place.
    snprintf(concat_buffer, sizeof(concat_buffer), "%s%s", first, rest);
    G_INT(OFS_RETURN) = concat_value;
}

void PF_substring()
{
    const char* text = G_STRING(OFS_PARM0);
    int length = static_cast<int>(std::min<size_t>(strlen(text), INT32_MAX));
    int start = PF_SaturatedInt(G_FLOAT(OFS_PARM1));
    int count = PF_SaturatedInt(G_FLOAT(OFS_PARM2));
    // A start past the end is moved back to the last character: "abc" from 5 gives "c". A start
    // equal to the length stays and gives an empty text. For an empty text this yields -1, so the
    // test for a negative start has to come after it.
    if (start > length) start = length - 1;
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    // The count is held to the temporary string and to what is left of the text: "hello" from 1
    // with count 10 leaves min(10, 127, 4) = 4, giving "ello". It must be settled before the move,
    // which may overwrite the source.
    count = std::min({count, PR_TEMP_STRING_SIZE - 1, length - start});
    char* temp = PF_TempString();
    // The text may be the temporary string itself (a substring of a formed text).
    memmove(temp, text + start, static_cast<size_t>(count));
    temp[count] = 0;
    G_INT(OFS_RETURN) = PF_TempStringValue();
}

void PF_stof() { G_FLOAT(OFS_RETURN) = Platform_TextToFloat(G_STRING(OFS_PARM0)); }

void PF_stov()
{
    // Accepts a vector with or without quotes: "'1 2 3'" gives 1, 2, 3. Components missing from
    // the text stay 0.
    const char* p = G_STRING(OFS_PARM0);
    float out[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        while (*p == ' ' || *p == '\'') p++;
        if (!*p) break;
        // After a number everything up to the next space is passed over, a closing quote included.
        // A tab does not separate numbers.
        out[i] = static_cast<float>(Platform_TextToDouble(p));
        while (*p && *p != ' ') p++;
    }
    for (int i = 0; i < 3; i++) G_VECTOR(OFS_RETURN)[i] = out[i];
}

void PF_randomvec()
{
    // The low 15 bits are mapped onto -1 to 1 with both ends included: 0 gives -1 and 32767 gives
    // 1. The components are drawn separately, so the result is a point in a cube and not a unit
    // vector.
    for (int i = 0; i < 3; i++)
        G_VECTOR(OFS_RETURN)[i] = static_cast<float>(Platform_Random() & 32767) / 32767.0f * 2 - 1;
}

void PF_entitycount()
{
    int kind = PR_FloatToInt(G_FLOAT(OFS_PARM0));
    int count = 0;
    for (int i = 0; i < server_level.num_edicts; i++) {
        const Edict* e = EDICT_NUM(i);
        // Kind 0 counts free slots as well, so it equals num_edicts; the other kinds skip them.
        // Any number outside 0 to 3 counts the entities that move by steps.
        switch (kind) {
        case 0: count++; break;
        case 1: count += !e->free; break;
        case 2: count += !e->free && e->v->model != 0; break;
        case 3: count += !e->free && e->v->solid != SOLID_NOT; break;
        default: count += !e->free && e->v->movetype == MOVETYPE_STEP; break;
        }
    }
    G_FLOAT(OFS_RETURN) = static_cast<float>(count);
}

void PF_strprefix()
{
    const char* text = G_STRING(OFS_PARM0);
    const char* prefix = G_STRING(OFS_PARM1);
    while (*text == ' ' || *text == '\t') text++;
    // Leading blanks are skipped in the text but not in the prefix, so a prefix that itself starts
    // with a blank cannot match. Case matters, and an empty prefix matches any text.
    G_FLOAT(OFS_RETURN) = strncmp(text, prefix, strlen(prefix)) == 0 ? 1.0f : 0.0f;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a decimal number of at most `width` characters; false when none starts here.
bool ScanFloat(const char*& p, int width, float* out)
{
    char number[64];
    int n = 0;
    // One byte is kept for the terminator, so at most 63 characters are taken whatever the width.
    // With width 3, "12.75" yields "12." and leaves "75" for the next item of the format.
    int limit = std::min(width, static_cast<int>(sizeof(number)) - 1);
    // Moves one character from the text to the number if it is accepted and the width allows it.
    // Sign, point and exponent therefore all count towards the width.
    auto take = [&](auto accept) {
        if (n < limit && *p && accept(*p)) {
            number[n++] = *p++;
            return true;
        }
        return false;
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    take([](char c) { return c == '+' || c == '-'; });
    int digits = 0;
    while (take(digit)) digits++;
    if (take([](char c) { return c == '.'; })) {
        while (take(digit)) digits++;
    }
    // The text position may already have passed a sign or a point here; that does no harm because
    // the caller ends its scan on false.
    if (!digits) return false;
    // An exponent counts only if digits follow. For "2e+" the letter and sign are taken, no digit
    // is found, and both positions go back, so the number is 2 and "e+" is still to be read.
    if (n < limit && (*p == 'e' || *p == 'E')) {
        const char* back = p;
        int saved = n;
        take([](char) { return true; });
        take([](char c) { return c == '+' || c == '-'; });
        int exponent_digits = 0;
        while (take(digit)) exponent_digits++;
        if (!exponent_digits) {
            p = back;
            n = saved;
        }
    }
    number[n] = 0;
    *out = static_cast<float>(Platform_TextToDouble(number));
    return true;
}

// The program's format is read here, never by the C library: only literal characters, white
// space, "%%" and up to three float conversions are understood; anything else ends the scan.
void ScanThreeFloats(const char* text, const char* format, float out[3])
{
    // Counts stored values only; suppressed conversions do not raise it, so it is also the index
    // of the next free component.
    int stored = 0;
    const char* p = text;
    for (const char* f = format; *f;) {
        // A run of white space in the format matches any amount in the text, including none.
        if (IsSpace(*f)) {
            while (IsSpace(*f)) f++;
            while (IsSpace(*p)) p++;
            continue;
        }
        if (*f != '%') {
            // A literal that differs ends the scan, but the values stored so far are kept.
            if (*p != *f) return;
            p++;
            f++;
            continue;
        }
        f++;
        if (*f == '%') {
            while (IsSpace(*p)) p++;
            if (*p != '%') return;
            p++;
            f++;
            continue;
        }
        bool suppress = false;
        // "%*f" reads a number and drops it, so it uses up text but no component.
        if (*f == '*') {
            suppress = true;
            f++;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9') {
            // The limit keeps a long row of digits in the format from overflowing the integer.
            width = std::min(width * 10 + (*f - '0'), 1000);
            f++;
        }
        // strchr also finds the terminator of its string, so a format that ends right after "%"
        // needs the separate test for zero. Length letters are not understood: "%lf" ends the
        // scan.
        if (!strchr("feEgG", *f) || !*f) return;
        f++;
        // A fourth conversion that would store ends the scan before it can write past the vector.
        if (!suppress && stored == 3) return;
        while (IsSpace(*p)) p++;
        float value;
        // Width 0 stands for no width given; ScanFloat then applies its own limit.
        if (!ScanFloat(p, width ? width : 1000, &value)) return;
        if (!suppress) out[stored++] = value;
    }
}

void PF_sscanf()
{
    // Components the scan does not reach are returned as 0, which looks the same to the program as
    // a 0 that was read.
    float out[3] = {0, 0, 0};
    ScanThreeFloats(G_STRING(OFS_PARM0), G_STRING(OFS_PARM1), out);
    for (int i = 0; i < 3; i++) G_VECTOR(OFS_RETURN)[i] = out[i];
}

void PF_verticaltext()
{
    // The text may be the temporary string itself (a formed text): it is read from a copy.
    char text[PR_TEMP_STRING_SIZE / 2];
    snprintf(text, sizeof(text), "%s", G_STRING(OFS_PARM0));
    char* temp = PF_TempString();
    int n = 0;
    // Each character takes two places, so half of the buffer is the limit: 63 characters become
    // 126, and the terminator still fits in 128 bytes. "AB" becomes "A", newline, "B", newline.
    for (int i = 0; text[i] && i < (PR_TEMP_STRING_SIZE - 1) / 2; i++) {
        temp[n++] = text[i];
        temp[n++] = '\n';
    }
    temp[n] = 0;
    G_INT(OFS_RETURN) = PF_TempStringValue();
}

// A string global written by setindexedglobal keeps one zone block, so that a program setting
// it every frame does not use up memory.
void StoreIndexedString(const ProgsDefinition* def, const char* text)
{
    // The new text is built apart before any block is touched, because the source may be the
    // string this global already holds.
    std::string escaped;
    for (size_t i = 0; text[i]; i++) {
        // A backslash and the character after it become one character: a newline for "n", a
        // backslash for anything else. A backslash at the very end is kept as it is.
        if (text[i] == '\\' && text[i + 1]) {
            i++;
            escaped += text[i] == 'n' ? '\n' : '\\';
        } else {
            escaped += text[i];
        }
    }
    auto it = indexed_strings.find(def->ofs);
    // Strictly less, because the terminator needs a byte too. The string value stays the same when
    // the block is reused, so any other variable holding that value reads the new text as well.
    if (it != indexed_strings.end() && escaped.size() < it->second.capacity) {
        memcpy(it->second.block, escaped.c_str(), escaped.size() + 1);
        G_INT(def->ofs) = it->second.value;
        return;
    }
    // At least 32 bytes are taken, so a text of 10 characters can later grow to 31 without a new
    // block.
    size_t capacity = std::max<size_t>(escaped.size() + 1, 32);
    // The allocator takes an int, so a size that does not fit one is treated like a failed
    // allocation and ends in the program error below.
    char* block = capacity < INT32_MAX ? static_cast<char*>(Z_TagMalloc(static_cast<int>(capacity), 1)) : nullptr;
    if (!block) PR_ProgramError("PF_setindexedglobal: out of memory");
    memset(block, 0, capacity);
    memcpy(block, escaped.c_str(), escaped.size() + 1);
    if (it != indexed_strings.end()) {
        // The region is unregistered before its memory is freed, so that no string value still
        // leads to the freed block.
        PR_UnregisterRegion(it->second.value);
        Z_Free(it->second.block);
        indexed_strings.erase(it);
    }
    string_t value = PR_RegisterRegion(block, capacity, false);
    indexed_strings[def->ofs] = {value, block, capacity};
    G_INT(def->ofs) = value;
}

void PF_setindexedglobal()
{
    const char* base = G_STRING(OFS_PARM0);
    // Rounded down before the conversion, so -2.5 counts as -3 and not as -2.
    float number = std::floor(G_FLOAT(OFS_PARM1));
    const char* value = G_STRING(OFS_PARM2);
    int n = PR_FloatToInt(number);
    // Only the last two digits are used, without the sign: 7 gives the suffix "07", 112 gives "12"
    // and -3 gives "03".
    int digits = n < 0 ? -(n % 100) : n % 100;
    char name[PR_TEMP_STRING_SIZE];
    // The base is cut to 125 characters so that the two digits and the terminator still fit.
    snprintf(name, sizeof(name), "%.125s%d%d", base, digits / 10, digits % 10);
    ProgsDefinition* def = PR_FindGlobalDef(name);
    if (!def) {
        G_FLOAT(OFS_RETURN) = 0;
        return;
    }
    // The definition's type also carries the save flag, which has to be masked off before the
    // comparison. Strings go to the reusable block and other types through the entity parser,
    // which writes to the globals.
    if ((def->type & ~DEF_SAVEGLOBAL) == ev_string) StoreIndexedString(def, value);
    else ED_ParseKeyValue(pr_globals, def, value);
    G_FLOAT(OFS_RETURN) = 1;
}

void PF_sendrexec() { PF_SendToClientEntity(Host_ClientRexec); }

void PF_cvar_string()
{
    const char* text = Cvar_GetString(G_STRING(OFS_PARM0));
    ReturnTemp(text ? text : "");
}

void PF_checkextension()
{
    const char* name = G_STRING(OFS_PARM0);
    int length = static_cast<int>(std::min<size_t>(strlen(name), INT32_MAX));
    float found = 0;
    // Entries are separated by one blank. Each piece of the list that continues on another line
    // must end with that blank, or two names would run together.
    for (const char* entry = pr_extension_list; *entry;) {
        const char* end = strchr(entry, ' ');
        int entry_length = end ? static_cast<int>(end - entry) : static_cast<int>(strlen(entry));
        // The comparison covers only the length of the asked name, so the start of an entry is
        // enough: "ULV_TE_EXPLOSIONSMALL" is already found at "ULV_TE_EXPLOSIONSMALL3". A name
        // longer than the entry is refused before comparing, as it would run into the next entry.
        if (length <= entry_length && COM_CompareNoCaseBounded(entry, name, length) == 0) {
            found = 1;
            break;
        }
        if (!end) break;
        entry = end + 1;
    }
    G_FLOAT(OFS_RETURN) = found;
}

// ---------------------------------------------------------------------------------------------
// Files in the game directory, only through handles the program opened.

bool EndsWith(const char* text, const char* tail)
{
    size_t a = strlen(text), b = strlen(tail);
    // The length test comes first, so the pointer never goes before the start of a text shorter
    // than the tail.
    return a >= b && COM_CompareNoCase(text + a - b, tail) == 0;
}

void PF_fopen()
{
    const char* name = G_STRING(OFS_PARM0);
    int mode = PR_FloatToInt(G_FLOAT(OFS_PARM1));
    // The failure value is set first, so each early return below reports -1.
    G_FLOAT(OFS_RETURN) = -1;
    if (!COM_IsSafeRelativePath(name)) return;
    // The game's own packs stay open for reading; a program may not empty them.
    if (mode != 0 && (EndsWith(name, ".pak") || EndsWith(name, ".upak"))) return;
    // The path is built on the game directory alone, while OpenGameTextFile looks along the search
    // path.
    std::string path = std::string(COM_GameDirectory) + "/" + name;
    int handle = -1;
    // A file written in the game directory needs the directory; a folder named in the file's
    // name must exist already.
    if (mode != 0) COM_MakeGameDirectory();
    // Mode 0 reads, 1 appends and any other number writes. The owner given here is what
    // ProgramHandle and PF_CloseProgramFiles later recognise the file by.
    if (mode == 0) System_FileOpenForRead(path.c_str(), &handle, FileOwner::GameProgram);
    else if (mode == 1) handle = System_FileTryOpenForAppend(path.c_str(), FileOwner::GameProgram);
    else handle = System_FileTryOpenForWrite(path.c_str(), FileOwner::GameProgram);
    if (handle > 0) G_FLOAT(OFS_RETURN) = static_cast<float>(handle);
}

// The handle of a file the program opened and has not closed, else -1.
int ProgramHandle(float value)
{
    int handle = System_FileHandleFromFloat(value);
    const FileOwner owner = FileOwner::GameProgram;
    // The owner is checked along with the number, so a program cannot read, write or close a file
    // the engine opened for itself.
    return handle > 0 && System_FileHandleValid(handle, &owner) ? handle : -1;
}

void PF_fclose()
{
    int handle = ProgramHandle(G_FLOAT(OFS_PARM0));
    if (handle > 0) System_FileClose(handle);
}

void PF_fgets()
{
    int handle = ProgramHandle(G_FLOAT(OFS_PARM0));
    // The null string is the result for a bad handle, at the end of the file and for an empty line
    // alike.
    G_INT(OFS_RETURN) = 0;
    if (handle < 0) return;
    char* temp = PF_TempString();
    int n = 0;
    unsigned char c;
    // A long line is read to its end; its first 127 characters are kept.
    while (System_FileRead(handle, &c, 1) == 1) {
        // A carriage return is dropped and the next byte takes its place, so both kinds of line
        // ending work and "a\rb" within a line reads as "ab". If the file ends there, the text
        // read so far is returned.
        if (c == '\r' && System_FileRead(handle, &c, 1) != 1) break;
        if (c == '\n') break;
        if (n < PR_TEMP_STRING_SIZE - 1) temp[n++] = static_cast<char>(c);
    }
    temp[n] = 0;
    if (n) G_INT(OFS_RETURN) = PF_TempStringValue();
}

void PF_fputs()
{
    int handle = ProgramHandle(G_FLOAT(OFS_PARM0));
    if (handle < 0) return;
    const char* text = PF_JoinArguments(1);
    // The text is written as it stands, without a line end; the program has to supply its own.
    if (*text) System_FileWrite(handle, text, static_cast<int>(strlen(text)));
}

// A game file found along the search path by a name that stays inside the game folders.
// Returns the stream and its length, or null.
FILE* OpenGameTextFile(const char* name, int* length)
{
    if (!COM_IsSafeRelativePath(name)) return nullptr;
    FILE* stream = nullptr;
    *length = COM_OpenFileStream(name, &stream);
    // On success the caller owns the stream and closes it. The callers here also bound their
    // reading by the length and do not rely on the end of the stream alone.
    if (*length < 0 || !stream) return nullptr;
    return stream;
}

// Reads the next blank-separated word (at most 127 characters kept) of the `remaining` bytes.
bool ReadWord(FILE* stream, int* remaining, char* word)
{
    int c;
    do {
        // False means that no word was left; the word buffer then still holds what it held before.
        if (*remaining <= 0 || (c = fgetc(stream)) == EOF) return false;
        --*remaining;
    } while (IsSpace(static_cast<char>(c)));
    int n = 0;
    word[n++] = static_cast<char>(c);
    while (*remaining > 0 && (c = fgetc(stream)) != EOF) {
        --*remaining;
        // The blank that ends a word is consumed and counted too, so the next call starts behind
        // it.
        if (IsSpace(static_cast<char>(c))) break;
        // The rest of a long word is still read, or it would come back as the next word. The
        // buffer must hold PR_TEMP_STRING_SIZE bytes.
        if (n < PR_TEMP_STRING_SIZE - 1) word[n++] = static_cast<char>(c);
    }
    word[n] = 0;
    return true;
}

void PF_sectionvalue()
{
    // The words are read into the temporary string, which may hold the section or the key.
    const std::string section_text = G_STRING(OFS_PARM1), key_text = G_STRING(OFS_PARM2);
    const char* section = section_text.c_str();
    const char* key = key_text.c_str();
    int remaining = 0;
    FILE* stream = OpenGameTextFile(G_STRING(OFS_PARM0), &remaining);
    if (!stream) {
        ReturnTemp("error");
        return;
    }
    // Words are read straight into the string that is returned, so the word the loop stops on is
    // the answer without another copy.
    char* word = PF_TempString();
    word[0] = 0;
    bool in_section = false;
    while (ReadWord(stream, &remaining, word)) {
        // Section and key are compared as whole words, ignoring case. In "[Door] speed 100
        // [EndSection]" the section has to be asked for as "[Door]", and the key "speed" then
        // gives "100". Keys met before the section are passed over.
        if (COM_CompareNoCase(word, section) == 0) {
            in_section = true;
        } else if (in_section && COM_CompareNoCase(word, key) == 0) {
            // The value is the single word after the key, so a value cannot contain blanks.
            ReadWord(stream, &remaining, word);
            break;
        } else if (in_section && !strcmp(word, "[EndSection]")) {
            snprintf(word, PR_TEMP_STRING_SIZE, "error");
            break;
        }
    }
    fclose(stream);
    G_INT(OFS_RETURN) = PF_TempStringValue();
}

void PF_loadtextfile()
{
    int length = 0;
    FILE* stream = OpenGameTextFile(G_STRING(OFS_PARM0), &length);
    // Set before the check, so 0 reports a file that could not be opened; the buffer then keeps
    // the text loaded earlier.
    G_FLOAT(OFS_RETURN) = 0;
    if (!stream) return;
    // Nothing of an earlier, longer file may be found in this one.
    memset(text_file, 0, sizeof(text_file));
    // A longer file is cut to the buffer size. The extra byte of the array stays zero and ends the
    // text even then.
    int want = std::min(length, PR_TEXT_FILE_SIZE);
    text_file_count = static_cast<int>(fread(text_file, 1, static_cast<size_t>(want), stream));
    fclose(stream);
    Console_Printf("%d : %.16000s\n", text_file_count, text_file);
    G_FLOAT(OFS_RETURN) = static_cast<float>(text_file_count);
}

void PF_findinfile()
{
    const char* text = G_STRING(OFS_PARM0);
    int length = static_cast<int>(std::min<size_t>(strlen(text), INT32_MAX));
    Console_Printf("%s, %d \n", text, length);
    G_INT(OFS_RETURN) = 0;
    // The bound keeps the comparison within the bytes loaded, so a search text longer than the
    // file is not compared at all.
    for (int at = 0; at + length <= text_file_count; at++) {
        if (!memcmp(text_file + at, text, static_cast<size_t>(length))) {
            string_t base = TextFileValue();
            Console_Printf("Lo he encontrado?.. %d - %d\n", at, base);
            // A value inside a region is its base plus an offset. In "speed 100" a search for
            // "100" matches at 6, and the returned string runs from there to the end of the file.
            // The next load changes what it reads.
            G_INT(OFS_RETURN) = base + at;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Visibility and radius damage

bool CanSee(Edict* target, Edict* viewer)
{
    const Vec3 zero = {0, 0, 0};
    // With an empty box this is a plain line between the two origins, and other monsters do not
    // block it.
    TraceResult trace = SV_TraceMove(viewer->v->origin, zero, zero, target->v->origin, MOVE_NOMONSTERS, target);
    // A line that passes through both open space and water counts as blocked.
    if (trace.inopen && trace.inwater) return false;
    // The line must reach its end or stop at the target itself; the limit just below 1 allows for
    // rounding.
    if (trace.ent != target && !(trace.fraction > 0.99999f)) return false;
    return true;
}

void PF_cansee() { G_FLOAT(OFS_RETURN) = CanSee(G_EDICT(OFS_PARM0), G_EDICT(OFS_PARM1)) ? 1.0f : 0.0f; }
void PF_selfcansee() { G_FLOAT(OFS_RETURN) = CanSee(G_EDICT(OFS_PARM0), Self()) ? 1.0f : 0.0f; }

void PF_anglemod() { G_FLOAT(OFS_RETURN) = Math_WrapAngle(G_FLOAT(OFS_PARM0)); }

bool CanDamage(Edict* ent, Edict* inflictor)
{
    const Vec3 zero = {0, 0, 0};
    Edict* self = Self();
    // A mover is first tried with a line from its origin, and touching the mover itself counts as
    // reached. If that fails, the box test below still decides.
    if (ent->v->movetype == MOVETYPE_PUSH) {
        TraceResult trace = SV_TraceMove(ent->v->origin, zero, zero, inflictor->v->origin, MOVE_NOMONSTERS, self);
        if (trace.fraction == 1 || trace.ent == ent) return true;
    }
    // The entity's whole box is moved towards the inflictor, so a gap too narrow for the box
    // shields it even where a line would pass.
    TraceResult trace =
        SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, inflictor->v->origin, MOVE_NOMONSTERS, self);
    return trace.fraction == 1;
}

void PF_radiusdamage()
{
    // The parameters are read into locals before the loop, because each damage call below
    // overwrites the first four parameter slots.
    Edict* inflictor = G_EDICT(OFS_PARM0);
    Edict* attacker = G_EDICT(OFS_PARM1);
    float damage = G_FLOAT(OFS_PARM2);
    float function = G_FLOAT(OFS_PARM4);
    // Damage 120 reaches 160 units.
    float radius = std::trunc(damage) + 40;
    Edict* chain = EDICT_NUM(0);
    // The count is read anew on each pass, so entities added at the end by a damage call are
    // visited too.
    for (int i = 1; i < server_level.num_edicts; i++) {
        Edict* ent = EDICT_NUM(i);
        if (ent->free || ent->v->solid == SOLID_NOT) continue;
        float d[3];
        // The distance is taken to the middle of the entity's box, not to its origin.
        for (int k = 0; k < 3; k++)
            d[k] = inflictor->v->origin[k] - (ent->v->origin[k] + (ent->v->mins[k] + ent->v->maxs[k]) * 0.5f);
        float distance = std::trunc(std::sqrt(Math_DotProduct(d, d)));
        if (distance > radius) continue;
        // Half a point is lost per unit, with fractions dropped: damage 120 at distance 101 gives
        // 69.5, so 69. An attacker caught in his own blast then takes 34.
        float points = std::trunc(damage - distance * 0.5f);
        // Noted before the damage call, so that a slot freed during it can be told afterwards even
        // if it is in use again.
        const unsigned frees = ent->frees;
        if (ent == attacker) points = std::trunc(points * 0.5f);
        if (points > 0 && CanDamage(ent, inflictor)) {
            // This class takes half, on top of any halving for the attacker.
            if (!strcmp(PR_PeekString(ent->v->classname), "monster_shambler")) points = std::trunc(points * 0.5f);
            Console_Printf("T_Damage %f\n", static_cast<double>(function));
            G_INT(OFS_PARM0) = EDICT_TO_PROG(ent);
            G_INT(OFS_PARM1) = EDICT_TO_PROG(inflictor);
            G_INT(OFS_PARM2) = EDICT_TO_PROG(attacker);
            G_FLOAT(OFS_PARM3) = points;
            PR_ExecuteProgram(PR_FloatToInt(function));
        }
        // One the damage removed is gone from the radius: early in a level a spawn in the damage
        // takes its slot at once, and the newcomer is nothing the damage reached.
        if (ent->frees != frees) continue;
        // Entities in the radius are linked even if something shielded them from the damage. The
        // list starts with the last one found and ends at entity 0.
        ent->v->chain = EDICT_TO_PROG(chain);
        chain = ent;
    }
    // Set after the loop, because the program functions run inside it may leave their own result
    // in the return slot.
    RETURN_EDICT(chain);
}

// ---------------------------------------------------------------------------------------------
// HUD pictures, effects and temporary entities

int TextBytes(const char* text) { return static_cast<int>(std::min<size_t>(strlen(text) + 1, INT32_MAX / 4)); }

struct Anchored {
    int anchor, x, y;
};

// The arguments are offsets of parameter globals, since the position stands in different
// parameters for showing and for moving.
Anchored AnchoredPosition(int x_parm, int y_parm, int anchor_parm)
{
    Anchored a{PR_FloatToInt(G_FLOAT(anchor_parm)), PR_FloatToInt(G_FLOAT(x_parm)), PR_FloatToInt(G_FLOAT(y_parm))};
    // Only the low 16 bits are sent: the shift goes round where a saturated position would
    // overflow.
    auto shifted = [](int value) { return static_cast<int>(static_cast<uint32_t>(value) + 8000u); };
    // Anchor 4 shifts both values, 5 and 6 only x, 7 and 8 only y. At anchor 5 an x of -20 is sent
    // as 7980.
    if (a.anchor == 4 || a.anchor == 5 || a.anchor == 6) a.x = shifted(a.x);
    if (a.anchor == 4 || a.anchor == 7 || a.anchor == 8) a.y = shifted(a.y);
    return a;
}

// The buffer a picture message of `length` bytes goes to: the datagram for the rows to all,
// the player's reliable message for the others; null when the frame has no room for it.
SizeBuf* PictureTarget(int client_parm, int length)
{
    // A negative offset means everyone; otherwise it names the parameter that holds the player,
    // and an entity that is not a client stops the program.
    ClientSlot* client = nullptr;
    if (client_parm >= 0) {
        client = PF_ClientOfEntity(G_INT(client_parm));
        if (!client) PR_ProgramError("WriteDest: not a client");
    }
    // This limit on the shared datagram also holds back pictures meant for one player.
    if (server_level.datagram.cursize > MAX_DATAGRAM_FOR_EFFECTS) return nullptr;
    if (client) return PF_ClientMessage(client, length);
    return PF_DatagramTakes(length) ? &server_level.datagram : nullptr;
}

// A name or picture a client cannot read whole is not sent: its rest would be read as the
// messages after it.
bool PictureTextsReadWhole(const char* builtin, const char* name, const char* picture)
{
    char what[64];
    snprintf(what, sizeof(what), "%s: name", builtin);
    if (!PF_ClientReadsWhole(what, name)) return false;
    snprintf(what, sizeof(what), "%s: picture", builtin);
    return PF_ClientReadsWhole(what, picture);
}

void ShowPicture(int client_parm, const char* builtin)
{
    const char* name = G_STRING(OFS_PARM0);
    const char* picture = G_STRING(OFS_PARM1);
    if (!PictureTextsReadWhole(builtin, name, picture)) return;
    Anchored a = AnchoredPosition(OFS_PARM2, OFS_PARM3, OFS_PARM4);
    // Must equal what is written below: two single bytes, both texts with their terminators and
    // two shorts. "gun" with "gun.lmp" needs 2 + 4 + 8 + 4 = 18.
    SizeBuf* b = PictureTarget(client_parm, 2 + TextBytes(name) + TextBytes(picture) + 4);
    if (!b) return;
    Message_WriteByte(b, svc_anchoredlmp);
    Message_WriteByte(b, a.anchor);
    Message_WriteString(b, name);
    Message_WriteString(b, picture);
    Message_WriteShort(b, a.x);
    Message_WriteShort(b, a.y);
}

void HidePicture(int client_parm, const char* builtin)
{
    const char* name = G_STRING(OFS_PARM0);
    // There is no picture in this message, so an empty one is passed and only the name matters.
    if (!PictureTextsReadWhole(builtin, name, "")) return;
    SizeBuf* b = PictureTarget(client_parm, 1 + TextBytes(name));
    if (!b) return;
    Message_WriteByte(b, svc_hidelmp);
    Message_WriteString(b, name);
}

void MovePicture(int client_parm, const char* builtin)
{
    const char* name = G_STRING(OFS_PARM0);
    if (!PictureTextsReadWhole(builtin, name, "")) return;
    Anchored a = AnchoredPosition(OFS_PARM1, OFS_PARM2, OFS_PARM3);
    SizeBuf* b = PictureTarget(client_parm, 1 + TextBytes(name) + 1 + 4);
    if (!b) return;
    Message_WriteByte(b, svc_movelmp);
    // The name comes before the anchor here, the other way round from ShowPicture; the client has
    // to read the fields in the order written.
    Message_WriteString(b, name);
    Message_WriteByte(b, a.anchor);
    Message_WriteShort(b, a.x);
    Message_WriteShort(b, a.y);
}

void ChangePicture(int client_parm, const char* builtin)
{
    const char* name = G_STRING(OFS_PARM0);
    const char* picture = G_STRING(OFS_PARM1);
    if (!PictureTextsReadWhole(builtin, name, picture)) return;
    SizeBuf* b = PictureTarget(client_parm, 1 + TextBytes(name) + TextBytes(picture));
    if (!b) return;
    Message_WriteByte(b, svc_updatelmp);
    Message_WriteString(b, name);
    Message_WriteString(b, picture);
}

void PF_showpicture() { ShowPicture(-1, "PF_showpicture"); }
void PF_hidepicture() { HidePicture(-1, "PF_hidepicture"); }
void PF_movepicture() { MovePicture(-1, "PF_movepicture"); }
void PF_changepicture() { ChangePicture(-1, "PF_changepicture"); }
// The player follows the arguments of the version for everyone, so its parameter differs from one
// picture builtin to the next.
void PF_showpictureto() { ShowPicture(OFS_PARM5, "PF_showpictureto"); }
void PF_hidepictureto() { HidePicture(OFS_PARM1, "PF_hidepictureto"); }
void PF_movepictureto() { MovePicture(OFS_PARM4, "PF_movepictureto"); }
void PF_changepictureto() { ChangePicture(OFS_PARM2, "PF_changepictureto"); }

void WriteVector(SizeBuf* b, int parm)
{
    for (int i = 0; i < 3; i++) Message_WriteCoord(b, G_VECTOR(parm)[i]);
}

void WriteByteOf(SizeBuf* b, int parm) { Message_WriteByte(b, PR_FloatToInt(G_FLOAT(parm))); }

void PF_effectmessage()
{
    // Three leading bytes, two vectors of 6 bytes and five single bytes, 20 in all.
    if (!PF_DatagramTakes(3 + 12 + 5)) return;
    SizeBuf* b = &server_level.datagram;
    Message_WriteByte(b, svc_temp_entity);
    // TempEntityTail does not know this kind, so PF_tempentity cannot send it.
    Message_WriteByte(b, 49);
    Message_WriteByte(b, 1);
    WriteVector(b, OFS_PARM0);
    WriteVector(b, OFS_PARM1);
    for (int k = 3; k <= 7; k++) WriteByteOf(b, OFS_PARM(k));
}

// Bytes after the first vector for each kind the client reads; -1 for kinds it does not know.
// The beams start with their owner's edict number.
int TempEntityTail(int kind, bool* beam)
{
    *beam = false;
    // The sizes must agree with what the second switch in PF_tempentity writes; a new kind has to
    // be added in both places.
    switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51:
        return 0;
    case 5: case 6: case 9: case 13: case 47:
        *beam = true;
        // The owner's number as a short, then a second vector.
        return 2 + 6;
    case 12: return 2;
    case 14: case 15: return 6 + 2;
    case 17: case 46: return 12;
    case 48:
        *beam = true;
        // Owner, second vector, one byte, and the text with its terminator.
        return 2 + 6 + 1 + TextBytes(G_STRING(OFS_PARM(4)));
    case 52: return 12 + 2;
    default: return -1;
    }
}

void PF_tempentity()
{
    if (server_level.datagram.cursize > MAX_DATAGRAM_FOR_EFFECTS) return;
    int kind = PR_FloatToInt(G_FLOAT(OFS_PARM0));
    bool beam = false;
    int tail = TempEntityTail(kind, &beam);
    // An unknown kind is dropped before anything is written, since a client could not tell where
    // such a message ends.
    if (tail < 0) {
        Console_Printf("Unimplemented Builtin handling\n");
        return;
    }
    if (kind == 48 && !PF_ClientReadsWhole("PF_tempentity: text", G_STRING(OFS_PARM(4)))) return;
    // Two leading bytes, the first vector and the tail. Kind 5 comes to 2 + 6 + 8 = 16 bytes.
    if (!PF_DatagramTakes(2 + 6 + tail)) return;
    SizeBuf* b = &server_level.datagram;
    Message_WriteByte(b, svc_temp_entity);
    Message_WriteByte(b, kind);
    // The owner of a beam is the program's current self and not a parameter; its number goes
    // before the first vector.
    if (beam) Message_WriteShort(b, PR_EdictNumber(pr_global_struct->self));
    WriteVector(b, OFS_PARM1);
    switch (kind) {
    case 5: case 6: case 9: case 13: case 47: WriteVector(b, OFS_PARM2); break;
    case 12:
        WriteByteOf(b, OFS_PARM2);
        WriteByteOf(b, OFS_PARM3);
        break;
    case 14: case 15:
        WriteVector(b, OFS_PARM2);
        Message_WriteShort(b, PR_FloatToInt(G_FLOAT(OFS_PARM3)));
        break;
    case 17: case 46:
        WriteVector(b, OFS_PARM2);
        WriteVector(b, OFS_PARM3);
        break;
    case 48:
        WriteVector(b, OFS_PARM2);
        WriteByteOf(b, OFS_PARM3);
        Message_WriteString(b, G_STRING(OFS_PARM(4)));
        break;
    case 52:
        WriteVector(b, OFS_PARM2);
        WriteVector(b, OFS_PARM3);
        WriteByteOf(b, OFS_PARM(4));
        WriteByteOf(b, OFS_PARM(5));
        break;
    // The remaining kinds consist of a position only, which is already written.
    default: break;
    }
}

void PF_drawline()
{
    // The line goes straight to the particles of this process and not into a message, so it is
    // drawn only in a single-player game with a display.
    if (System_Dedicated || deathmatch.value != 0 || coop.value != 0) return;
    Particle_ColouredLine(G_VECTOR(OFS_PARM0), G_VECTOR(OFS_PARM1), G_VECTOR(OFS_PARM2));
}

void PF_setmenuslot()
{
    // The slot number is the third parameter, after the label and the command.
    MenuSlotVariables slot = MenuScript_SlotVariables(PR_FloatToInt(G_FLOAT(OFS_PARM2)));
    PF_SetVariable("PF_setmenuslot", slot.label, G_STRING(OFS_PARM0));
    PF_SetVariable("PF_setmenuslot", slot.command, G_STRING(OFS_PARM1));
}

}  // namespace

void PF_CloseProgramFiles()
{
    // Handles count from 1, and the owner check leaves the engine's own files open.
    for (int handle = 1; handle < MAX_FILE_HANDLES; handle++) {
        if (System_FileHandleOwner(handle) == FileOwner::GameProgram) System_FileClose(handle);
    }
}

void PF_ResetProgramState()
{
    PF_CloseProgramFiles();
    // The entries are keyed by offsets of the old program, so they must be gone before another
    // program's globals are written through them. Regions are again unregistered before their
    // memory is freed.
    for (auto& [ofs, kept] : indexed_strings) {
        PR_UnregisterRegion(kept.value);
        Z_Free(kept.block);
    }
    indexed_strings.clear();
    PF_ResetCheckClient();
    PF_ForgetLightStyleCopies();
}

void PF_FillEngineBuiltins()
{
    // The place in this table is the builtin number: the first row is 79 and the last 119.
    // Inserting or removing an entry would shift every later builtin under programs already
    // compiled, so the two numbers without a function, 98 and 119, are filled with PF_Fixme.
    builtin_t rows[41] = {
        PF_strzone,       PF_strunzone,      PF_strlen,        PF_strcat,         PF_substring,
        PF_stof,          PF_stov,           PF_fopen,         PF_fclose,         PF_fgets,
        PF_fputs,         PF_randomvec,      PF_entitycount,   PF_strprefix,      PF_sscanf,
        PF_verticaltext,  PF_setindexedglobal, PF_sendrexec,   PF_cvar_string,    PF_Fixme,
        PF_checkextension, PF_cansee,        PF_selfcansee,    PF_anglemod,       PF_radiusdamage,
        PF_showpicture,   PF_hidepicture,    PF_movepicture,   PF_changepicture,  PF_showpictureto,
        PF_hidepictureto, PF_movepictureto,  PF_changepictureto, PF_sectionvalue, PF_effectmessage,
        PF_loadtextfile,  PF_findinfile,     PF_tempentity,    PF_drawline,       PF_setmenuslot,
        PF_Fixme,
    };
    for (int i = 0; i < 41; i++) pr_builtins[79 + i] = rows[i];
}
