#pragma once
// SDL pieces the system layer needs: the fatal message box and the clipboard (the window itself: platform/video.h).

// Shows the text in a message box when a display exists; the text always goes to stderr too.
void Platform_ShowErrorBox(const char* caption, const char* text);

// The clipboard's text: true with the text when it could be read (tests install a fake).
bool Platform_ClipboardText(char* out, int size);
using PlatformClipboardSource = bool (*)(char* out, int size);
void Platform_SetClipboardSource(PlatformClipboardSource source);
