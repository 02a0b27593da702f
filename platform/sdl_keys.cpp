/*
 * Maps a scancode to a key number with no state, first by range checks for runs of consecutive
 * codes, then by a switch for single keys. Scancodes name positions, not printed letters, so the
 * key marked A on a French keyboard gives 'q'. Shift plays no part here: letters come out in lower
 * case and the digit row as digits.
 */
#include "platform/sdl_keys.h"

#include "core/keys.h"

#include <SDL.h>

int Platform_KeyFromScancode(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'a' + (scancode - SDL_SCANCODE_A);
    // SDL numbers the 0 key after 9, so 0 has its own case below; SDL_SCANCODE_3 gives '1' + 2,
    // which is '3'.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    // Relies on the KEY_F1 to KEY_F12 values being consecutive, as SDL's are; F13 and up end at
    // the default, 0.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return KEY_F1 + (scancode - SDL_SCANCODE_F1);
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_BACKSPACE: return KEY_BACKSPACE;
    case SDL_SCANCODE_TAB: return KEY_TAB;
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return KEY_ENTER;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return KEY_CTRL;
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return KEY_SHIFT;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSBACKSLASH: return '\\';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE: return '/';
    case SDL_SCANCODE_KP_MULTIPLY: return '*';
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return KEY_ALT;
    case SDL_SCANCODE_SPACE: return KEY_SPACE;
    // Num Lock shares its scan code with Pause.
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PAUSE: return KEY_PAUSE;
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7: return KEY_HOME;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8: return KEY_UPARROW;
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9: return KEY_PGUP;
    case SDL_SCANCODE_KP_MINUS: return '-';
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4: return KEY_LEFTARROW;
    // With no cursor key to stand in for, the middle keypad key keeps its digit.
    case SDL_SCANCODE_KP_5: return '5';
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6: return KEY_RIGHTARROW;
    // The main row's plus key gives '=' instead, so '+' comes from the keypad alone.
    case SDL_SCANCODE_KP_PLUS: return '+';
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1: return KEY_END;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2: return KEY_DOWNARROW;
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3: return KEY_PGDN;
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0: return KEY_INS;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD: return KEY_DEL;
    default: return 0;
    }
}
