#pragma once
// The builtin table's shared state: the formed-text buffers, the joined text of a call's
// arguments, the choice between sending messages and acting on the local client, and what a
// game program holds between calls (open files, indexed-global buffers) that a new program must
// not see.
#include "core/cvar.h"
#include "core/message.h"
#include "server/progs/progs.h"

struct ClientSlot;

inline constexpr int OFS_PARM1 = OFS_PARM(1);
inline constexpr int OFS_PARM2 = OFS_PARM(2);
inline constexpr int OFS_PARM3 = OFS_PARM(3);
inline constexpr int OFS_PARM4 = OFS_PARM(4);
inline constexpr int OFS_PARM5 = OFS_PARM(5);
inline constexpr int OFS_PARM6 = OFS_PARM(6);
inline constexpr int OFS_PARM7 = OFS_PARM(7);

inline constexpr int PR_TEMP_STRING_SIZE = 128;   // formed texts: 127 characters
inline constexpr int PR_JOINED_TEXT_SIZE = 256;   // printed texts: 255 characters
inline constexpr int PR_TEXT_FILE_SIZE = 529152;  // the whole-file buffer of loadtextfile
inline constexpr int PR_EXTENSION_COUNT = 61;

// The extension names a program can ask for, joined by single blanks.
extern const char pr_extension_list[];
// Tells a program that checkextension exists; registered by the 2D start-up.
extern Cvar pr_checkextension;

// A program's float as a count or position: the integer part, saturated at the int range
// (NaN gives 0).
int PF_SaturatedInt(float value);

// The shared 128-byte buffer for formed texts, and the program value of its first byte.
char* PF_TempString();
string_t PF_TempStringValue();
// Copies the text (cut at 127 characters) into the temporary string and returns its value.
string_t PF_SetTempString(const char* text);
// The call's arguments from `first` to the last one passed, joined (255 characters at most).
const char* PF_JoinArguments(int first);

// True when the printing, sound and particle builtins send messages: a demo is recorded,
// `deathmatch` or `coop` is set, or the server has no local client (a dedicated server).
bool PF_UseMessagePath();
// The client slot of an entity reference, or null when it is not a client entity.
ClientSlot* PF_ClientOfEntity(int32_t reference);
// The reliable message of a client slot for `length` more bytes, or null when they reach
// nobody: a slot no player has taken since the server started has no buffer, and a message
// longer than the whole buffer overflows it (the player is dropped, as for any overflow).
SizeBuf* PF_ClientMessage(ClientSlot* client, int length);
// Sends the call's second argument through a host reply routine with the client of the entity
// in its first argument as the current client; a non-client there is the program's error.
void PF_SendToClientEntity(void (*send)(const char* format, ...));
// Cvar_Set for a builtin: a text the zone has no room for (a program string or a text-file
// buffer can be larger than the whole zone) is the program's error "<builtin>: out of memory",
// where the variable's own copy would have ended the engine.
void PF_SetVariable(const char* builtin, const char* name, const char* text);
// True when a client's string reader takes the text whole; otherwise prints, with `developer`,
// "<what> of <n> characters is too long" (the rest of a longer text would be read as the
// messages after it, and the client would drop the game).
bool PF_ClientReadsWhole(const char* what, const char* text);
// True when `length` more bytes fit into the buffer.
bool PF_HasRoom(const SizeBuf* buffer, int length);
// True when the frame's datagram has room for an effect message of `length` bytes.
bool PF_DatagramTakes(int length);

// Closes every file the program opened, frees the buffers of its indexed globals and forgets
// the check client of findvisibleplayer and the light-style copies. Runs at every program load, that is at every level (the
// program's zone strings go with its string regions; the check client's time and visibility row
// belong to the level before, whose time ran on from 1 as the new one's does).
void PF_ResetProgramState();
void PF_ResetCheckClient();
// The style texts lightstyle copied go with the program's zone strings at the next load.
void PF_ForgetLightStyleCopies();
// Closes the files only (the server shuts down).
void PF_CloseProgramFiles();
// The rows no builtin fills: "unimplemented builtin".
void PF_Fixme();
// Rows 79-119 (server/progs/pr_ext.cpp) put into the table.
void PF_FillEngineBuiltins();
