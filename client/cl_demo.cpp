#include "client/cl_demo.h"

#include "client/cl_main.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "net/net.h"
#include "platform/fileio.h"
#include "renderer/gl_screen.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

Cvar demopause = Cvar_Declare("demopause", "0");

// Bytes of the playback file that still belong to the demo. A demo inside a pack shares its
// stream with the files packed after it, so the entry's length is the end, not the stream's.
static long long demo_bytes_left;

// A block that put commands in the buffer ends its frame's reading, so that they run before the
// blocks after it, as they ran before the messages that came after them when it was recorded
// (a level change's "reconnect", read in the same frame as the new level's sign-on, would
// otherwise run after it and leave the rest of the demo unpaced).
static bool demo_held_for_commands;
static int demo_held_frame;

void CL_HoldDemoForCommands()
{
    if (!client_session.demoplayback) return;
    demo_held_for_commands = true;
    demo_held_frame = Host_FrameCount;
}

static constexpr int DEMO_BLOCK_HEADER = 16;
static constexpr int DEMO_PATH_SIZE = 512;  // 511 characters
static constexpr int DEMO_NAME_SIZE = 256;  // 255 characters

static uint32_t GetLittle32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static void PutLittle32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

static float FloatOfBits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

static uint32_t BitsOfFloat(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// ---------------------------------------------------------------------------------------------
// Playback

// Reads up to `count` bytes of the demo; answers how many came.
static int ReadDemoBytes(void* destination, int count)
{
    if (!client_session.demo_file || count <= 0 || demo_bytes_left <= 0) return 0;
    if (count > demo_bytes_left) count = static_cast<int>(demo_bytes_left);
    size_t got = fread(destination, 1, static_cast<size_t>(count), client_session.demo_file);
    demo_bytes_left -= static_cast<long long>(got);
    return static_cast<int>(got);
}

// The host's frame count goes round after months of frames; the difference holds across that.
static int FramesSinceTimedemoStart()
{
    return static_cast<int>(static_cast<uint32_t>(Host_FrameCount) - static_cast<uint32_t>(client_session.timedemo_start_frame));
}

static void TimedemoReport()
{
    client_session.timedemo = 0;
    // A demo that ends in the frame it started in has no frame to count, not a negative one.
    int frames = std::max(FramesSinceTimedemoStart() - 1, 0);
    double seconds = Host_RealTime - client_session.timedemo_start_time;
    if (seconds == 0) seconds = 1;
    double rate = frames / seconds;
    Console_Printf("%i frames %5.7f seconds %5.7f fps\n", frames, seconds, rate);
    // The variable's name is quoted in the queued line, so a profile with a blank or a ';' names
    // its own variable instead of cutting the line and running the rest as commands; a quote or
    // a line break cannot be quoted, and such a profile gets no variable.
    const char* profile = timedemo_profile.string ? timedemo_profile.string : "";
    const std::string variable = std::string("fps_") + profile;
    if (Cmd_ScriptTextSafe("timedemo", variable.c_str(), profile, false))
        Cbuf_AddText(COM_FormatTemp("set \"%s\" \"%5.7f\";OnTimedemoEnd\n", variable.c_str(), rate));
    else
        Cbuf_AddText("OnTimedemoEnd\n");
}

void CL_EndDemoPlayback()
{
    if (!client_session.demoplayback) return;
    if (client_session.demo_file) fclose(client_session.demo_file);
    client_session.demo_file = nullptr;
    demo_bytes_left = 0;
    client_session.demoplayback = 0;
    client_session.state = CL_STATE_DISCONNECTED;
    if (client_session.timedemo) TimedemoReport();
}

static int CL_GetDemoMessage()
{
    if (demo_held_for_commands) {
        if (Host_FrameCount == demo_held_frame) return 0;
        demo_held_for_commands = false;
    }
    if (client_session.signon == CL_SIGNONS) {
        if (demopause.value) return 0;
        if (client_session.timedemo) {
            // One block per host frame: the rate measured is the drawing rate.
            if (Host_FrameCount == client_session.timedemo_last_frame) return 0;
            client_session.timedemo_last_frame = Host_FrameCount;
            if (FramesSinceTimedemoStart() == 1)
                client_session.timedemo_start_time = Host_RealTime;
        } else if (client_level.time <= client_level.message_time[0]) {
            return 0;
        }
    }

    // A demo may end between blocks (a recording cut off without `stop`); one that ends inside
    // a block lost bytes, and the player is told so.
    unsigned char header[DEMO_BLOCK_HEADER];
    int got = ReadDemoBytes(header, DEMO_BLOCK_HEADER);
    if (got != DEMO_BLOCK_HEADER) {
        if (got > 0) Console_Printf("Demo file ends inside a block.\n");
        CL_EndDemoPlayback();
        return 0;
    }
    int length = static_cast<int>(GetLittle32(header));
    for (int i = 0; i < 3; ++i) {
        client_level.message_view_angles[1][i] = client_level.message_view_angles[0][i];
        client_level.message_view_angles[0][i] = FloatOfBits(GetLittle32(header + 4 + 4 * i));
    }

    if (length > DEMO_MAX_BLOCK) Host_Error("Demo message > MAX_MSGLEN");
    if (length < 0 || length > net_message.maxsize)
        Host_Error("Demo message %i is invalid", length);

    SZ_Reset(&net_message);
    ++client_message_generation;
    if (ReadDemoBytes(net_message.data, length) != length) {
        Console_Printf("Demo file ends inside a block.\n");
        CL_EndDemoPlayback();
        return 0;
    }
    net_message.cursize = length;
    return 1;
}

int CL_GetMessage()
{
    if (client_session.demoplayback) return CL_GetDemoMessage();
    if (!client_session.connection) return -1;
    int result;
    for (;;) {
        result = NET_GetMessage(client_session.connection);
        if (result != 1 && result != 2) return result;
        ++client_message_generation;
        if (net_message.cursize == 1 && net_message.data[0] == svc_nop) {
            Console_Printf("<-- server to client keepalive\n");
            continue;
        }
        break;
    }
    if (client_session.demorecording) CL_WriteDemoBlock();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Recording

// A demo that lost bytes must not be taken for a whole one.
static void DemoWriteFailed()
{
    Console_Printf("ERROR: demo write failed, recording stopped.\n");
    if (client_session.demo_file) fclose(client_session.demo_file);
    client_session.demo_file = nullptr;
    client_session.demorecording = 0;
}

// One block: the length, the level's view angles now and the message bytes, flushed.
static void WriteBlock(const unsigned char* message, int length)
{
    FILE* file = client_session.demo_file;
    if (!client_session.demorecording || !file) return;

    unsigned char header[DEMO_BLOCK_HEADER];
    PutLittle32(header, static_cast<uint32_t>(length));
    for (int i = 0; i < 3; ++i) PutLittle32(header + 4 + 4 * i, BitsOfFloat(client_level.viewangles[i]));

    bool written = fwrite(header, 1, sizeof(header), file) == sizeof(header);
    if (written && length > 0)
        written = fwrite(message, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    if (written) written = fflush(file) == 0;
    if (!written) DemoWriteFailed();
}

void CL_WriteDemoBlock()
{
    if (demopause.value) return;
    WriteBlock(net_message.data, net_message.cursize);
}

// The closing block is the recording's own, not a message that arrived: demopause does not
// hold it back, and the message being parsed (a server may run `stop` in the middle of one)
// is left as it is.
void CL_StopRecording()
{
    if (!client_session.demorecording) return;
    const unsigned char closing = svc_disconnect;
    WriteBlock(&closing, 1);
    if (!client_session.demorecording) return;  // the write failed and said so

    FILE* file = client_session.demo_file;
    client_session.demo_file = nullptr;
    client_session.demorecording = 0;
    if (fclose(file) != 0) {
        Console_Printf("ERROR: demo write failed, recording stopped.\n");
        return;
    }
    Console_Printf("Completed demo\n");
}

void CL_Stop_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;
    if (!client_session.demorecording) {
        Console_Printf("Not recording a demo.\n");
        return;
    }
    CL_StopRecording();
}

// Whether the name already carries the demo extension.
static bool EndsInDemoExtension(const char* name)
{
    size_t length = strlen(name);
    return length >= 4 && COM_CompareNoCase(name + length - 4, ".DEM") == 0;
}

static void RefuseRecordingWhileConnected()
{
    Console_Printf("Can not record - already connected to server\n"
                   "Client demo recording must be started before connecting\n");
}

void CL_Record_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;

    int count = Cmd_ArgumentCount();
    if (count < 2 || count > 4) {
        Console_Printf("record <demoname> [<map> [cd track]]\n");
        return;
    }
    // A server can queue this command, so the name must stay inside the game directory.
    const char* name = Cmd_Argument(1);
    if (strstr(name, "..") || !COM_IsSafeRelativePath(name)) {
        Console_Printf("Relative pathnames are not allowed.\n");
        return;
    }
    if (count == 2 && client_session.state == CL_STATE_CONNECTED) {
        RefuseRecordingWhileConnected();
        return;
    }

    int track = -1;
    if (count == 4) {
        track = COM_ParseInt(Cmd_Argument(3));
        Console_Printf("Forcing CD track to %i\n", track);
    }

    // Always a demo name: a name of another kind (a configuration, a save) would be replaced.
    char path[DEMO_PATH_SIZE];
    bool fits = snprintf(path, sizeof(path), "%s/%s", COM_GameDirectory, name) < static_cast<int>(sizeof(path));
    if (fits && !EndsInDemoExtension(path)) fits = COM_AppendStringChecked(path, sizeof(path), ".dem") != 0;
    if (!fits) {
        Console_Printf("Demo name too long.\n");
        return;
    }

    if (count > 2) {
        // Between quotes the level's name stays the map command's one argument: a name typed in
        // quotes may hold a blank, a colon or a byte past ASCII, any of which would otherwise
        // start another level and hand the rest to its spawn as parameters. A name holding a
        // quote came as one bare word, and is passed as that word.
        const char* map = Cmd_Argument(2);
        const std::string map_line = strchr(map, '"') ? std::string("map ") + map : std::string("map \"") + map + "\"";
        Cmd_ExecuteLine(map_line.c_str(), CMD_SOURCE_LOCAL);
        // A refused map leaves the old connection: a playback still owns the demo file, and a
        // signed-on game would be recorded without its sign-on.
        if (client_session.demoplayback ||
            (client_session.state == CL_STATE_CONNECTED && client_session.signon == CL_SIGNONS)) {
            RefuseRecordingWhileConnected();
            return;
        }
    }

    // A recording still open (started while disconnected) is finished, not lost.
    if (client_session.demorecording) CL_StopRecording();

    Console_Printf("recording to %s.\n", path);
    COM_MakeDirectories(path);
    // A pipe named like the demo with nothing reading it would hold the open, and the game, for good.
    FILE* file = Platform_OpenOutputFile(path, "wb");
    if (!file) {
        Console_Printf("ERROR: couldn't open.\n");
        return;
    }
    client_session.forced_cd_track = track;
    if (fprintf(file, "%i\n", track) < 0 || fflush(file) != 0) {
        fclose(file);
        Console_Printf("ERROR: demo write failed, recording stopped.\n");
        return;
    }
    client_session.demo_file = file;
    client_session.demorecording = 1;
}

// ---------------------------------------------------------------------------------------------
// Starting a playback

// Reads the forced track from the first line, which ends at a newline or at the end of the
// file; false when neither comes within the line's limit (a file of another kind).
static bool ReadForcedTrack(int* track)
{
    long long value = 0;
    bool negative = false;
    for (int i = 0; i < DEMO_MAX_FIRST_LINE; ++i) {
        unsigned char c;
        if (ReadDemoBytes(&c, 1) != 1 || c == '\n') {
            *track = static_cast<int>(negative ? -value : value);
            return true;
        }
        if (c == '-') {
            negative = true;
            continue;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) value = INT_MAX;
        if (value < -static_cast<long long>(INT_MAX)) value = -static_cast<long long>(INT_MAX);
    }
    return false;
}

// A demo that cannot be played stops the demo loop. The loop put up the loading plaque for it,
// and no level will come to take it down: it goes now, not after the minute's time-out.
static void RefusePlayback(const char* text)
{
    Console_Printf("%s", text);
    client_session.demonum = -1;
    if (SCR_DisabledForLoading) SCR_HideLoadingPlaque();
}

static void PlayDemo(const char* given)
{
    CL_CloseConnection();
    // Playback shares the demo file record with recording.
    if (client_session.demorecording) CL_StopRecording();

    char name[DEMO_NAME_SIZE];
    if (!COM_CopyStringChecked(name, sizeof(name), given) ||
        !COM_AddDefaultExtensionBounded(name, sizeof(name), ".dem")) {
        RefusePlayback("Demo name too long.\n");
        return;
    }
    Console_Printf("Playing demo from %s.\n", name);

    FILE* file = nullptr;
    int length = COM_FindFile(name, nullptr, &file);
    if (!file || length < 0) {
        if (file) fclose(file);
        RefusePlayback("ERROR: couldn't open.\n");
        return;
    }

    client_session.demo_file = file;
    demo_bytes_left = length;
    int track = -1;
    if (!ReadForcedTrack(&track)) {
        fclose(file);
        client_session.demo_file = nullptr;
        demo_bytes_left = 0;
        RefusePlayback("ERROR: not a demo file.\n");
        return;
    }
    client_session.demoplayback = 1;
    client_session.state = CL_STATE_CONNECTED;
    client_session.forced_cd_track = track;
    demo_held_for_commands = false;
}

void CL_PlayDemo_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;
    if (Cmd_ArgumentCount() < 2) {
        Console_Printf("playdemo <demoname> : plays a demo\n");
        return;
    }
    PlayDemo(Cmd_Argument(1));
}

void CL_TimeDemo_f()
{
    if (Cmd_Source != CMD_SOURCE_LOCAL) return;
    if (Cmd_ArgumentCount() < 2) {
        Console_Printf("timedemo <demoname> : gets demo speeds\n");
        Console_Printf("timedemo <demoname> <profile>: gets demo speeds, setting fps_<profile> var to frames\n");
        return;
    }
    char name[DEMO_NAME_SIZE];
    if (!COM_CopyStringChecked(name, sizeof(name), Cmd_Argument(1))) {
        Console_Printf("Demo name too long.\n");
        return;
    }
    Cvar_Set("timedemo_profile", Cmd_ArgumentCount() > 2 ? Cmd_Argument(2) : "");
    PlayDemo(name);
    // A demo that did not open leaves the frame-rate cap alone.
    if (!client_session.demoplayback) return;
    client_session.timedemo = 1;
    client_session.timedemo_start_frame = Host_FrameCount;
    client_session.timedemo_last_frame = -1;
    client_session.timedemo_start_time = Host_RealTime;
}
