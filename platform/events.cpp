#include "platform/events.h"

#include <SDL.h>

bool Platform_VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool Platform_PollEvent(PlatformEvent* event)
{
    // One record is enough: the pump hands each event on before asking for the next.
    static SDL_Event current;
    if (!Platform_VideoStarted() || !SDL_PollEvent(&current)) return false;
    event->quit = current.type == SDL_QUIT;
    event->native = &current;
    return true;
}

void Platform_PumpEvents()
{
    if (Platform_VideoStarted()) SDL_PumpEvents();
}

void Platform_WaitForEvent(int milliseconds)
{
    if (Platform_VideoStarted()) SDL_WaitEventTimeout(nullptr, milliseconds);
}
