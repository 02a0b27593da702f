/*
 * Captures the drawn frame to numbered TGA or PNG files, and queues a run of four shots a quarter
 * turn apart. Each shot command makes the folder, takes the lowest free number, reads the pixels
 * back from GL, then encodes and writes them. The capture stays in GL's order, bottom row first,
 * which the TGA keeps and the PNG writer turns over. The turning command works on the server's
 * entity for the local player, so it needs a game running in this process.
 */
#include "renderer/gl_screenshot.h"
#include "renderer/gl_draw.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "net/net_loop.h"
#include "platform/fileio.h"
#include "platform/video.h"
#include "renderer/vid.h"
#include "server/progs/progs.h"
#include "server/server.h"

#include <GL/gl.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

std::string ShotsFolder() { return std::string(COM_GameDirectory) + "/shots"; }

std::string ShotName(int number, const char* extension)
{
    char name[64];
    // The number is padded to three digits, so 7 with "tga" gives marvolen_007.tga.
    snprintf(name, sizeof(name), "marvolen_%03d.%s", number, extension);
    return name;
}

// libpng requires that an error handler never return; the jump lands at the setjmp in
// WritePngStream.
void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// Keeps the setjmp frame free of objects with destructors.
bool WritePngStream(FILE* file, const FrameCapture& frame, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in any libpng call below resumes here, where both structs are freed. They are
    // created before the setjmp and not changed until they are destroyed, so their values still
    // hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, rows, static_cast<png_uint_32>(frame.height));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

FrameCapture SCR_CaptureFrame()
{
    FrameCapture frame;
    if (!Platform_WindowOpen()) return frame;
    // Flushed before the read, so that text still waiting to be drawn gets into the picture.
    Draw_FlushGlyphs();
    int x = 0, y = 0;
    GL_FrameBegin(&x, &y, &frame.width, &frame.height);
    if (frame.width <= 0 || frame.height <= 0) return {};
    frame.rgb.assign(static_cast<size_t>(frame.width) * frame.height * 3, 0);
    // These starting values stand if a query fails to store a result.
    GLint draw_buffer = GL_BACK, alignment = 4;
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Pixels are read from the same buffer that drawing goes to.
    glReadBuffer(static_cast<GLenum>(draw_buffer));
    // Rows of a width that is not a multiple of four would otherwise be padded past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, frame.width, frame.height, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return frame;
}

int SCR_FirstFreeShot(const std::string& folder, const char* extension)
{
    // Gaps are filled first: with 000 and 002 on disk the result is 1. Once 000 to 999 are all
    // taken the result is -1, which callers must check before building a name.
    for (int number = 0; number < 1000; ++number)
        if (!Platform_PathExists((folder + "/" + ShotName(number, extension)).c_str())) return number;
    return -1;
}

std::vector<uint8_t> SCR_TgaBytes(const FrameCapture& frame)
{
    // An 18-byte header for an uncompressed true-colour image. Sizes are stored low byte first, so
    // a width of 640 becomes 128, 2. The last byte stays zero, which means a bottom-left origin
    // and matches the order of the captured rows.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = static_cast<uint8_t>(frame.width & 255);
    bytes[13] = static_cast<uint8_t>(frame.width >> 8);
    bytes[14] = static_cast<uint8_t>(frame.height & 255);
    bytes[15] = static_cast<uint8_t>(frame.height >> 8);
    bytes[16] = 24;
    bytes.resize(18 + frame.rgb.size());
    // TGA stores blue, green, red, so the outer two bytes of each pixel change places.
    for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3) {
        bytes[18 + i] = frame.rgb[i + 2];
        bytes[18 + i + 1] = frame.rgb[i + 1];
        bytes[18 + i + 2] = frame.rgb[i];
    }
    return bytes;
}

bool SCR_WritePng(const char* path, const FrameCapture& frame)
{
    FILE* file = Platform_OpenFile(path, "wb");
    if (!file) file = Platform_OpenFile(path, "wb");
    if (!file) return false;
    // Only pointers are reversed; no pixels are copied. At 640 x 480 the stride is 1920, and file
    // row 0 points at captured row 479, offset 919680. The frame must outlive the write.
    std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
    const size_t stride = static_cast<size_t>(frame.width) * 3;
    // The capture is bottom row first; the file is top row first.
    for (int y = 0; y < frame.height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(frame.rgb.data() + static_cast<size_t>(frame.height - 1 - y) * stride);
    bool written = WritePngStream(file, frame, rows.data());
    // Buffered data may reach the disk only at the close, so a failure here counts as a failed
    // write. Removing the partial file also leaves its number free for the next shot.
    if (fclose(file) != 0) written = false;
    if (!written) remove(path);
    return written;
}

void SCR_ScreenShot_f()
{
    const std::string folder = ShotsFolder();
    Platform_MakeDirectories(folder.c_str());
    const int number = SCR_FirstFreeShot(folder, "tga");
    if (number < 0) {
        Console_Printf("SCR_ScreenShot_f: Couldn't create a TGA file\n");
        return;
    }
    const std::string name = ShotName(number, "tga");
    const FrameCapture frame = SCR_CaptureFrame();
    const std::vector<uint8_t> bytes = SCR_TgaBytes(frame);
    if (!COM_WriteFile(("shots/" + name).c_str(), bytes.data(), static_cast<int>(bytes.size()))) return;
    Console_Printf("Wrote %s\n", name.c_str());
}

void SCR_ScreenShotPNG_f()
{
    const std::string folder = ShotsFolder();
    Platform_MakeDirectories(folder.c_str());
    const int number = SCR_FirstFreeShot(folder, "png");
    if (number < 0) {
        Console_Printf("SCR_ScreenShotPNG_f: Couldn't create a PNG file\n");
        return;
    }
    const std::string name = ShotName(number, "png");
    const std::string path = folder + "/" + name;
    // A full disk or a read-only folder costs the picture, not the game.
    if (!SCR_WritePng(path.c_str(), SCR_CaptureFrame())) {
        Console_Printf("SCR_ScreenShotPNG_f: couldn't write %s\n", path.c_str());
        return;
    }
    Console_Printf("Wrote %s\n", name.c_str());
}

void SCR_CubeScreenShot_f()
{
    // This only queues text; the shots happen as the command buffer runs. Each wait lets a frame
    // go by, so a turn is drawn before the next capture. Three turns separate the four shots,
    // leaving the player 270 degrees from the starting yaw.
    Cbuf_AddText("r_drawviewmodel 0;screenshot; wait;rotate90;wait;screenshot;wait;rotate90;wait;screenshot;wait;"
                 "rotate90;wait;screenshot;r_drawviewmodel 1;\n");
}

// The player at this machine: the slot on the loopback's server end. The current slot is
// whichever client the server served last, which is another player's once anyone has joined.
static ClientSlot* LocalPlayer()
{
    if (!server_level.active || !server_session.clients) return nullptr;
    for (int i = 0; i < server_session.maxclients; ++i) {
        ClientSlot& client = server_session.clients[i];
        if (client.active && Loop_IsServerEnd(client.netconnection)) return &client;
    }
    return nullptr;
}

void SCR_Rotate90_f()
{
    // Only a local game has a player here to turn (a remote game, a demo or the menus have none).
    ClientSlot* client = LocalPlayer();
    if (!client || !client->edict || !client->edict->v) {
        Console_Printf("rotate90: no local player\n");
        return;
    }
    EntityFields* fields = client->edict->v;
    // A yaw of 300 becomes 390 and wraps to 30. Both angle fields get the same value, and fixangle
    // has the server send it to the client, whose own view angles would otherwise undo the turn.
    float yaw = fields->v_angle[1] + 90;
    if (yaw >= 360) yaw -= 360;
    fields->v_angle[1] = yaw;
    fields->angles[1] = yaw;
    fields->fixangle = 1;
}

void SCR_RegisterScreenshotCommands()
{
    // The queued text of cube_screenshot calls screenshot and rotate90 by name, so renaming either
    // here means changing that string too.
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("screenshot_tga", SCR_ScreenShot_f);
    Cmd_AddCommand("screenshot_png", SCR_ScreenShotPNG_f);
    Cmd_AddCommand("cube_screenshot", SCR_CubeScreenShot_f);
    Cmd_AddCommand("rotate90", SCR_Rotate90_f);
}
