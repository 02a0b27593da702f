#pragma once
// SDL pieces the system layer needs: the fatal message box and the start of SDL video.

// Shows the text in a message box when a display exists; the text always goes to stderr too.
void Platform_ShowErrorBox(const char* caption, const char* text);

// Starts SDL's video subsystem. Returns null on success, else SDL's reason.
const char* Platform_StartVideo();
void Platform_StopVideo();

// The clipboard's text: true with the text when it could be read (tests install a fake).
bool Platform_ClipboardText(char* out, int size);
using PlatformClipboardSource = bool (*)(char* out, int size);
void Platform_SetClipboardSource(PlatformClipboardSource source);
