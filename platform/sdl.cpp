/*
 * Reports errors and reads the clipboard through SDL, going without it when no display or started
 * video is there. Clipboard reads pass through a replaceable function pointer, which starts out at
 * the SDL reader.
 */
#include "platform/sdl.h"

#include "platform/video.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool DisplayAvailable()
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
    return getenv("DISPLAY") != nullptr || getenv("WAYLAND_DISPLAY") != nullptr;
}

void Platform_ShowErrorBox(const char* caption, const char* text)
{
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    // MARVOLEN_ANSWER marks a run with nobody to close a box.
    if (DisplayAvailable() && !getenv("MARVOLEN_ANSWER")) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

static bool SdlClipboard(char* out, int size)
{
    if (!Platform_VideoStarted() || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    // Cuts long text to size - 1 bytes: with a size of 4, "hello" arrives as "hel".
    snprintf(out, static_cast<size_t>(size), "%s", text);
    SDL_free(text);
    return true;
}

static PlatformClipboardSource clipboard_source = SdlClipboard;

bool Platform_ClipboardText(char* out, int size)
{
    // SdlClipboard casts the size to size_t, where a negative one would become huge.
    if (size <= 0) return false;
    return clipboard_source(out, size);
}

void Platform_SetClipboardSource(PlatformClipboardSource source)
{
    clipboard_source = source ? source : SdlClipboard;
}
