/*
 * Keeps one SDL2 window and its OpenGL context in file-level variables and turns SDL's events into
 * PlatformEvent values. Platform_StartVideo comes first, then Platform_OpenWindow, which closes an
 * earlier window before it builds the next. Platform_CloseWindow undoes it, and is also run by
 * Platform_StopVideo and at process exit. Events come from two places: a queue of injected ones,
 * filled by tests and the environment, is emptied before SDL's own queue is asked. Nothing here
 * takes a lock, so the calls belong on one thread.
 */
#include "platform/video.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

bool video_started = false;
SDL_Window* window = nullptr;
SDL_GLContext context = nullptr;
// Holds the depth asked for once a window exists, then the depth the context reports, and 0 after
// Platform_CloseWindow.
int depth_bits = 0;
bool double_buffered = false;
int front_buffer_probe = -1;  // -1 not probed yet
// Not reset when a window closes, so a reader should compare two readings rather than expect 0
// after a reopen.
unsigned swap_count = 0;
bool mouse_grabbed = false;
// Set when a full-screen request was met with a borderless window because fake modes are in force.
// Platform_SetFullscreen then does nothing, which keeps the real display mode untouched.
bool fake_fullscreen = false;
char video_error[512] = "";

PlatformAnswerHook answer_hook = nullptr;
// Used up by the next Platform_OpenWindow, which sets it back to None; forced_depth_limit keeps
// its value but counts only together with DepthAbove.
PlatformVideoFailure forced_failure = PlatformVideoFailure::None;
int forced_depth_limit = 0;

// First in, first out. Platform_InjectEvent and ReadEnvironmentEvents append, Platform_PollEvent
// takes from the front.
std::deque<PlatformEvent> injected;
bool environment_events_read = false;

// Joins the two texts as "what: reason". A null or blank reason leaves out the colon as well, and
// text beyond 511 characters is cut off.
void SetError(const char* what, const char* reason)
{
    snprintf(video_error, sizeof(video_error), "%s%s%s", what, reason && *reason ? ": " : "", reason ? reason : "");
}

// "640x480x16" → mode; false when the text is not of that form.
bool ParseMode(const char* text, PlatformDisplayMode* mode)
{
    int w = 0, h = 0, b = 0;
    char tail = 0;
    // The trailing %c catches leftovers: "640x480x16" fills three values and passes, "640x480x16b"
    // fills four and is refused. A missing part fills fewer than three and is refused too.
    if (sscanf(text, "%dx%dx%d%c", &w, &h, &b, &tail) != 3) return false;
    if (w <= 0 || h <= 0 || b <= 0) return false;
    *mode = {w, h, b};
    return true;
}

// The result says whether the variable is set, not whether a mode was found: a list with no
// readable item gives true and adds no modes, and callers then still leave the real display alone.
// Items that ParseMode refuses are skipped without a message.
bool FakeModes(std::vector<PlatformDisplayMode>* modes)
{
    const char* text = getenv("MARVOLEN_FAKE_MODES");
    if (!text) return false;
    std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        PlatformDisplayMode mode;
        if (!item.empty() && ParseMode(item.c_str(), &mode)) modes->push_back(mode);
        // Stepping past the comma also ends the loop. For "640x480x16,800x600x24" (21 characters)
        // start goes 0, 11, 22, and 22 is past the size.
        start = end + 1;
    }
    return true;
}

int BitsOf(Uint32 format)
{
    // XRGB8888 reports 24 bits per pixel; what the engine calls 32-bit colour is four bytes.
    if (SDL_BYTESPERPIXEL(format) == 4) return 32;
    if (SDL_BYTESPERPIXEL(format) == 3) return 24;
    // What is left are the formats of two bytes or fewer, where the bit count tells 15-bit from
    // 16-bit colour: RGB565 gives 16, XRGB1555 gives 15.
    return static_cast<int>(SDL_BITSPERPIXEL(format));
}

// SDL reads these attributes when it creates the window and again for the context, so this must
// run before each SDL_CreateWindow attempt. The reset first drops whatever an earlier attempt or
// other code had set.
void ApplyAttributes(int depth)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No profile mask: a compatibility context, where every OpenGL 1.1 call works.
}

// False means the variable is not set and the question is still open. When it is set, only the
// exact text "yes" gives Yes; "YES" or "y" gives No.
bool EnvironmentAnswer(PlatformAnswer* answer)
{
    const char* text = getenv("MARVOLEN_ANSWER");
    if (!text) return false;
    *answer = strcmp(text, "yes") == 0 ? PlatformAnswer::Yes : PlatformAnswer::No;
    return true;
}

// A null driver name means SDL's video is not initialised, which counts as headless. On the two
// named drivers nobody could see or click a message box.
bool HeadlessDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
}

void ReadEnvironmentEvents()
{
    if (environment_events_read) return;
    // Marked as read before the text is parsed, so a text that cannot be understood is reported
    // once and not at each poll.
    environment_events_read = true;
    const char* text = getenv("MARVOLEN_EVENTS");
    if (!text) return;
    // Parsed into a list of its own because Platform_ParseEvents may have appended some events
    // before it meets a bad item. This way a faulty text injects nothing at all.
    std::vector<PlatformEvent> events;
    if (!Platform_ParseEvents(text, &events)) {
        fprintf(stderr, "MARVOLEN_EVENTS: not understood: %s\n", text);
        return;
    }
    for (const PlatformEvent& event : events) injected.push_back(event);
}

// SDL's mask has the middle button as its second bit and the right one as its third; the window
// layer has them the other way round. Left and right held together are 5 in SDL's mask and become
// 3 here.
int ButtonBits(Uint32 state)
{
    int bits = 0;
    if (state & SDL_BUTTON_LMASK) bits |= 1;
    if (state & SDL_BUTTON_RMASK) bits |= 2;
    if (state & SDL_BUTTON_MMASK) bits |= 4;
    return bits;
}

// One SDL event as the window layer's event; false for those it does not look at.
bool Translate(const SDL_Event& sdl, PlatformEvent* event)
{
    switch (sdl.type) {
    case SDL_QUIT: *event = {PlatformEventType::Quit}; return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        *event = {PlatformEventType::Key};
        // A key without a set 1 code still yields an event, with scancode 0. Key repeats from SDL
        // pass through as further downs.
        event->scancode = Platform_Set1FromScancode(sdl.key.keysym.scancode);
        event->down = sdl.type == SDL_KEYDOWN;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        *event = {PlatformEventType::Buttons};
        Uint32 state = SDL_GetMouseState(nullptr, nullptr);
        // The state may not yet hold this very press or release. Mice with many buttons give
        // numbers past the mask's width; only the first three are read.
        const int button = sdl.button.button;
        const Uint32 mask = button >= 1 && button <= 3 ? SDL_BUTTON(button) : 0;
        // The button of this event is forced on or off on top of the polled state. With left held
        // (1) and right just pressed (mask 4) the state is 5, which ButtonBits turns into 3. For a
        // button outside 1 to 3 the mask is 0 and the polled state stands.
        state = sdl.type == SDL_MOUSEBUTTONDOWN ? state | mask : state & ~mask;
        event->buttons = ButtonBits(state);
        return true;
    }
    case SDL_MOUSEMOTION:
        *event = {PlatformEventType::Buttons};
        event->buttons = ButtonBits(sdl.motion.state);
        return true;
    case SDL_MOUSEWHEEL: {
        int y = sdl.wheel.y;
        // SDL marks the wheel as flipped under "natural" scrolling; negating undoes that, so the
        // step follows the wheel's physical direction.
        if (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        // A sideways scroll is no wheel step.
        if (y == 0) return false;
        *event = {PlatformEventType::Wheel};
        // One SDL event gives one step whatever its size: a y of 3 becomes 1, a y of -2 becomes
        // -1.
        event->wheel = y > 0 ? 1 : -1;
        return true;
    }
    case SDL_WINDOWEVENT:
        switch (sdl.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: *event = {PlatformEventType::FocusGained}; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: *event = {PlatformEventType::FocusLost}; return true;
        case SDL_WINDOWEVENT_MINIMIZED: *event = {PlatformEventType::Minimised}; return true;
        case SDL_WINDOWEVENT_RESTORED: *event = {PlatformEventType::Restored}; return true;
        case SDL_WINDOWEVENT_MOVED:
            *event = {PlatformEventType::Moved};
            event->x = sdl.window.data1;
            event->y = sdl.window.data2;
            return true;
        case SDL_WINDOWEVENT_CLOSE: *event = {PlatformEventType::Close}; return true;
        default: return false;
        }
    default: return false;
    }
}

}  // namespace

// A second call while video runs does nothing and reports success. On failure video_started stays
// false, so the start can be tried again.
const char* Platform_StartVideo()
{
    if (video_started) return nullptr;
    // A click on the close button must come as a window event the engine can question; SDL_QUIT
    // then only comes from SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    // SDL2 can switch text input on by itself when video starts. Translate looks at key events
    // only, so text input is turned off.
    SDL_StopTextInput();
    video_started = true;
    return nullptr;
}

void Platform_StopVideo()
{
    // The window and context must go while the video subsystem still runs, since they belong to
    // it.
    Platform_CloseWindow();
    if (!video_started) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

bool Platform_VideoStarted() { return video_started; }

std::vector<PlatformDisplayMode> Platform_DisplayModes()
{
    std::vector<PlatformDisplayMode> modes;
    // Fake modes are looked up before the video check, so they can be listed without a display.
    if (FakeModes(&modes) || !video_started) return modes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        // SDL lists a size once for each refresh rate and pixel format, and only size and bits are
        // kept, so the same entry can appear more than once. Only display 0 is asked.
        modes.push_back({mode.w, mode.h, BitsOf(mode.format)});
    }
    return modes;
}

bool Platform_DisplayModeAvailable(int width, int height, int bits)
{
    std::vector<PlatformDisplayMode> fake;
    if (FakeModes(&fake)) {
        for (const PlatformDisplayMode& mode : fake)
            if (mode.width == width && mode.height == height && mode.bits == bits) return true;
        return false;
    }
    if (!video_started) return false;
    // The zeroed format and refresh rate tell SDL that the caller has no preference of its own
    // there.
    SDL_DisplayMode wanted = {}, closest;
    wanted.w = width;
    wanted.h = height;
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return false;
    // SDL answers with the nearest mode that is large enough, not necessarily the one asked for.
    // If 640x480 is wanted and the smallest offer is 800x600, the call succeeds with 800x600 and
    // this comparison gives false.
    return closest.w == width && closest.h == height && BitsOf(closest.format) == bits;
}

// A fake desktop text that ParseMode refuses falls through to the real desktop. When that cannot
// be read either, the answer is 0x0x0.
PlatformDisplayMode Platform_DesktopMode()
{
    PlatformDisplayMode mode = {0, 0, 0};
    if (const char* text = getenv("MARVOLEN_FAKE_DESKTOP"))
        if (ParseMode(text, &mode)) return mode;
    SDL_DisplayMode desktop;
    if (video_started && SDL_GetDesktopDisplayMode(0, &desktop) == 0)
        mode = {desktop.w, desktop.h, BitsOf(desktop.format)};
    return mode;
}

PlatformWindowResult Platform_OpenWindow(const char* title, int x, int y, int width, int height,
                                         PlatformWindowKind kind, int bits)
{
    Platform_CloseWindow();
    video_error[0] = 0;
    std::vector<PlatformDisplayMode> unused;
    // Must come after Platform_CloseWindow, which clears this flag. The mode list itself is thrown
    // away; only the fact that fake modes are set matters.
    fake_fullscreen = kind != PlatformWindowKind::Windowed && FakeModes(&unused);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fake_fullscreen) flags |= SDL_WINDOW_BORDERLESS;
    else if (kind == PlatformWindowKind::Fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    else if (kind == PlatformWindowKind::DesktopFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    // The forced failure is copied and cleared before anything can return, so it hits this one
    // call and the next open goes ahead normally.
    const PlatformVideoFailure failure = forced_failure;
    forced_failure = PlatformVideoFailure::None;
    if (failure == PlatformVideoFailure::Window) {
        SetError("window creation refused", "forced by a test");
        return PlatformWindowResult::WindowFailed;
    }
    // Windows picks the nearest pixel format; SDL refuses the window instead, so step down.
    static const int kDepths[] = {32, 24, 16};
    bool pixel_format = false;
    for (int depth : kDepths) {
        // With a limit of 16, depths 32 and 24 are passed over and 16 is really tried. With a
        // limit of 0 all three are skipped and the call ends in NoPixelFormat.
        if (failure == PlatformVideoFailure::DepthAbove && depth > forced_depth_limit) continue;
        ApplyAttributes(depth);
        window = SDL_CreateWindow(title, x, y, width, height, flags);
        if (window) {
            depth_bits = depth;
            pixel_format = true;
            break;
        }
        SetError("SDL_CreateWindow failed", SDL_GetError());
    }
    if (!pixel_format) {
        if (failure == PlatformVideoFailure::DepthAbove)
            SetError("no depth buffer of 32, 24 or 16 bits", "forced by a test");
        else if (!video_error[0])
            SetError("SDL_CreateWindow failed", SDL_GetError());
        return PlatformWindowResult::NoPixelFormat;
    }
    if (kind == PlatformWindowKind::Fullscreen && !fake_fullscreen) {
        SDL_DisplayMode mode = {};
        mode.w = width;
        mode.h = height;
        SDL_DisplayMode closest;
        // This sets the mode the display uses while the window is in exclusive full screen. If SDL
        // finds no mode large enough, the window keeps what it was given at creation.
        if (SDL_GetClosestDisplayMode(0, &mode, &closest)) SDL_SetWindowDisplayMode(window, &closest);
        (void)bits;
    }
    // Refused at this point so that the window already exists, as it would in a real context
    // failure. It stays in `window` until Platform_CloseWindow, while Platform_WindowOpen gives
    // false because there is no context.
    if (failure == PlatformVideoFailure::Context) {
        SetError("SDL_GL_CreateContext failed", "forced by a test");
        return PlatformWindowResult::ContextFailed;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        SetError("SDL_GL_CreateContext failed", SDL_GetError());
        return PlatformWindowResult::ContextFailed;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        SetError("SDL_GL_MakeCurrent failed", SDL_GetError());
        return PlatformWindowResult::MakeCurrentFailed;
    }
    int got = 0;
    // The driver may grant more than was asked: a request for 16 can come back as 24, and 24 is
    // then reported. If the query fails or gives 0, the requested depth stays. The query needs the
    // context to be current.
    if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &got) == 0 && got > 0) depth_bits = got;
    int doubled = 0;
    double_buffered = SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubled) == 0 && doubled;
    // The frame rate is the engine's own cap, never the display's refresh.
    SDL_GL_SetSwapInterval(0);
    // The answer belongs to one context, so a new one has to be probed again.
    front_buffer_probe = -1;
    // However the process ends, the display gets its desktop mode back. Registered once the GL
    // driver is loaded, so that this runs before the driver's own exit handlers.
    static bool exit_hook = false;
    // atexit runs the handler registered last first, which is what puts this one ahead of the
    // driver's. The flag keeps reopened windows from registering it again.
    if (!exit_hook) {
        exit_hook = true;
        atexit(Platform_CloseWindow);
    }
    // The first frame anyone sees is black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return PlatformWindowResult::Ok;
}

// Takes things down in reverse: grab, context, window. Each step checks its own state, so it copes
// with a half-finished open and with being called twice. The error text and the swap count are
// left as they are.
void Platform_CloseWindow()
{
    // Has to happen while the window exists, because Platform_GrabMouse stops early without one
    // and would leave relative mouse mode on.
    if (mouse_grabbed) Platform_GrabMouse(false);
    if (context) {
        // The context is released from the thread before it is deleted, and deleted before the
        // window it draws into.
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    // Destroying a full-screen window gives the display its desktop mode back.
    if (window) {
        // The engine may have hidden the cursor, and that setting would outlast the window.
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    depth_bits = 0;
    double_buffered = false;
    fake_fullscreen = false;
}

// Asks for both parts, unlike the window calls below, which need only `window` and so also act
// when the context is missing.
bool Platform_WindowOpen() { return window != nullptr && context != nullptr; }
const char* Platform_VideoError() { return video_error; }
int Platform_DepthBits() { return depth_bits; }
bool Platform_DoubleBuffered() { return double_buffered; }

// Without a window nothing is swapped and nothing is counted.
void Platform_SwapWindow()
{
    if (!window) return;
    SDL_GL_SwapWindow(window);
    ++swap_count;
}

unsigned Platform_SwapCount() { return swap_count; }

// Both pointers must be valid, as they are written even when there is no window; the caller then
// gets 0 by 0.
void Platform_DrawableSize(int* width, int* height)
{
    *width = *height = 0;
    if (window) SDL_GL_GetDrawableSize(window, width, height);
}

void Platform_WindowRect(int* x, int* y, int* width, int* height)
{
    *x = *y = *width = *height = 0;
    if (!window) return;
    SDL_GetWindowPosition(window, x, y);
    SDL_GetWindowSize(window, width, height);
}

void Platform_MoveWindow(int x, int y)
{
    if (window) SDL_SetWindowPosition(window, x, y);
}

void Platform_ResizeWindow(int width, int height)
{
    if (window) SDL_SetWindowSize(window, width, height);
}

void Platform_RaiseWindow()
{
    if (window) SDL_RaiseWindow(window);
}

void Platform_MinimizeWindow()
{
    if (window) SDL_MinimizeWindow(window);
}

void Platform_RestoreWindow()
{
    if (window) SDL_RestoreWindow(window);
}

// Ignored for a fake full-screen window, which is only borderless: passing the flag on would
// switch the real display.
void Platform_SetFullscreen(bool on)
{
    if (!window || fake_fullscreen) return;
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0);
}

void Platform_SetWindowIcon(const unsigned char* rgba32x32)
{
    if (!window) return;
    // The surface only wraps the caller's 4096 bytes (32 rows of 128) without copying them.
    // SDL_SetWindowIcon makes its own copy, so the pixels are needed only during this call, and
    // SDL_FreeSurface leaves them to the caller. RGBA32 means the byte order R, G, B, A on either
    // endianness.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(rgba32x32), 32, 32, 32, 32 * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

void* Platform_GLProcAddress(const char* name) { return video_started ? SDL_GL_GetProcAddress(name) : nullptr; }

// Tries the front buffer once and remembers the result in front_buffer_probe; later calls for the
// same window make no GL calls. The context must be current on the calling thread.
bool Platform_FrontBufferDrawable()
{
    if (!Platform_WindowOpen()) return false;
    if (front_buffer_probe < 0) {
        // Errors left over from earlier calls would be taken for a refusal of GL_FRONT, so they
        // are cleared first. Whoever wanted to read them must do so before this call.
        while (glGetError() != GL_NO_ERROR) {}
        GLint saved = GL_BACK;
        glGetIntegerv(GL_DRAW_BUFFER, &saved);
        glDrawBuffer(GL_FRONT);
        bool accepted = glGetError() == GL_NO_ERROR;
        // The probe must leave drawing aimed where it was, or the next frame would go to the front
        // buffer. The loop after it removes the probe's own error so that later checks do not find
        // it.
        glDrawBuffer(static_cast<GLenum>(saved));
        while (glGetError() != GL_NO_ERROR) {}
        // A single-buffered window has only the frame being built: a front draw would end up in it.
        front_buffer_probe = accepted && double_buffered ? 1 : 0;
    }
    return front_buffer_probe == 1;
}

// The wish is recorded even without a window, but it does not carry over to the next one:
// Platform_OpenWindow starts with Platform_CloseWindow, which releases the grab.
void Platform_GrabMouse(bool on)
{
    mouse_grabbed = on;
    if (!window) return;
    SDL_SetWindowGrab(window, on ? SDL_TRUE : SDL_FALSE);
    // Not every driver has relative motion (the offscreen one has none); the grab stands anyway.
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

bool Platform_MouseGrabbed() { return mouse_grabbed; }

void Platform_ShowCursor(bool on)
{
    if (video_started) SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

// The first source that can answer wins: the hook, then the environment, then No when nobody could
// see a box, and last the box itself. The call blocks only in that last case.
PlatformAnswer Platform_AskYesNo(const char* title, const char* text)
{
    if (answer_hook) return answer_hook(title, text);
    PlatformAnswer answer;
    if (EnvironmentAnswer(&answer)) return answer;
    if (!video_started || HeadlessDriver()) return PlatformAnswer::No;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, window, title, text, 2, buttons, nullptr};
    // SDL reports the button's number, or -1 when the box is closed without a choice. Only 1
    // counts as Yes, so closing the box means No.
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return PlatformAnswer::No;
    return pressed == 1 ? PlatformAnswer::Yes : PlatformAnswer::No;
}

void Platform_SetAnswerHook(PlatformAnswerHook hook) { answer_hook = hook; }

void Platform_SetVideoFailure(PlatformVideoFailure failure, int depth_limit)
{
    forced_failure = failure;
    forced_depth_limit = depth_limit;
}

// SDL's queue is not touched while injected events remain. Environment events join the queue at
// the first call, behind any injected before it. `event` is written only when the result is true.
bool Platform_PollEvent(PlatformEvent* event)
{
    ReadEnvironmentEvents();
    if (!injected.empty()) {
        *event = injected.front();
        injected.pop_front();
        return true;
    }
    return Platform_PollWindowEvent(event);
}

bool Platform_PollWindowEvent(PlatformEvent* event)
{
    if (!video_started) return false;
    SDL_Event sdl;
    // Events that Translate does not want are dropped here and the loop goes on, so false means
    // SDL's queue has run empty and not merely that one event was of no interest.
    while (SDL_PollEvent(&sdl))
        if (Translate(sdl, event)) return true;
    return false;
}

void Platform_InjectEvent(const PlatformEvent& event) { injected.push_back(event); }

// Comes back at once when an injected event is ready, and also when video is not started, so a
// caller without video gets no pause from it.
void Platform_WaitForEvent(int milliseconds)
{
    if (!injected.empty() || !video_started) return;
    // With a null event SDL leaves what arrived in its queue, where the next poll finds it.
    SDL_WaitEventTimeout(nullptr, milliseconds);
}

// Platform_WaitForInput uses this to look at the window between its short polls. It counts SDL
// events of any type, including those Translate drops, so true does not promise that the next poll
// returns an event.
bool Platform_WindowEventWaiting()
{
    if (!injected.empty()) return true;
    if (!video_started) return false;
    // SDL_HasEvents looks only at what is already queued; without the pump, new input from the
    // system would go unseen.
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

// Moves the system's input into SDL's queue without taking anything out, so a later poll still
// gets it.
void Platform_PumpEvents()
{
    if (video_started) SDL_PumpEvents();
}

// Keys that set 1 tells apart only by a prefix share one code here: left and right Ctrl both give
// 29, and the up arrow and keypad 8 both give 72. A key without an entry gives 0.
int Platform_Set1FromScancode(int sdl_scancode)
{
    // Letters in alphabetical order.
    static const unsigned char kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (sdl_scancode >= SDL_SCANCODE_A && sdl_scancode <= SDL_SCANCODE_Z) return kLetters[sdl_scancode - SDL_SCANCODE_A];
    // SDL numbers the digit keys 1 to 9 and then 0, the order they have on the keyboard, so one
    // offset serves them all: 1 gives 2, 9 gives 10 and 0 gives 11.
    if (sdl_scancode >= SDL_SCANCODE_1 && sdl_scancode <= SDL_SCANCODE_0) return 2 + (sdl_scancode - SDL_SCANCODE_1);
    // F1 to F10 run from 59 to 68. F11 and F12 do not continue that run and are listed in the
    // switch.
    if (sdl_scancode >= SDL_SCANCODE_F1 && sdl_scancode <= SDL_SCANCODE_F10) return 59 + (sdl_scancode - SDL_SCANCODE_F1);
    switch (sdl_scancode) {
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_BACKSPACE: return 14;
    case SDL_SCANCODE_TAB: return 15;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 28;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 29;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;
    case SDL_SCANCODE_LSHIFT: return 42;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return 43;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE: return 53;
    case SDL_SCANCODE_RSHIFT: return 54;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 56;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_CAPSLOCK: return 58;
    // Num Lock and Pause share a code on PC keyboards.
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PAUSE: return 69;
    case SDL_SCANCODE_SCROLLLOCK: return 70;
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD: return 83;
    case SDL_SCANCODE_NONUSBACKSLASH: return 86;
    case SDL_SCANCODE_F11: return 87;
    case SDL_SCANCODE_F12: return 88;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_APPLICATION: return 93;
    // Print Screen's press never reaches a window on the system the table was made for: no key.
    default: return 0;
    }
}

// Reads items separated by semicolons and appends an event for each. It stops at the first item it
// does not know and returns false, leaving the events before it in the list. Blank items are
// skipped, so a trailing semicolon does no harm.
bool Platform_ParseEvents(const std::string& text, std::vector<PlatformEvent>* events)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        start = end + 1;
        // Sixteen characters hold the 15 that %15s may store plus the terminating zero.
        char word[16] = "", arg[16] = "";
        int a = 0, b = 0;
        if (item.find_first_not_of(' ') == std::string::npos) continue;
        PlatformEvent event = {PlatformEventType::Quit};
        // The forms with arguments are tried before the single word at the end, which would match
        // the first word of any of them. "key 30" without a direction falls through to that last
        // form as the word "key" and is refused. The leading blank in each format skips spaces
        // after a semicolon.
        if (sscanf(item.c_str(), " key %d %15s", &a, arg) == 2) {
            event.type = PlatformEventType::Key;
            event.scancode = a;
            if (strcmp(arg, "down") == 0) event.down = true;
            else if (strcmp(arg, "up") != 0) return false;
        } else if (sscanf(item.c_str(), " buttons %d", &a) == 1) {
            event.type = PlatformEventType::Buttons;
            event.buttons = a;
        } else if (sscanf(item.c_str(), " wheel %d", &a) == 1) {
            if (a == 0) return false;
            event.type = PlatformEventType::Wheel;
            // Reduced to a single step like a real wheel event in Translate: "wheel -3" gives -1.
            // Zero was refused above because it has no direction.
            event.wheel = a > 0 ? 1 : -1;
        } else if (sscanf(item.c_str(), " moved %d %d", &a, &b) == 2) {
            event.type = PlatformEventType::Moved;
            event.x = a;
            event.y = b;
        } else if (sscanf(item.c_str(), " focus %15s", arg) == 1) {
            if (strcmp(arg, "in") == 0) event.type = PlatformEventType::FocusGained;
            else if (strcmp(arg, "out") == 0) event.type = PlatformEventType::FocusLost;
            else return false;
        } else if (sscanf(item.c_str(), " %15s", word) == 1) {
            if (strcmp(word, "close") == 0) event.type = PlatformEventType::Close;
            else if (strcmp(word, "quit") == 0) event.type = PlatformEventType::Quit;
            else if (strcmp(word, "minimised") == 0) event.type = PlatformEventType::Minimised;
            else if (strcmp(word, "restored") == 0) event.type = PlatformEventType::Restored;
            else return false;
        } else {
            return false;
        }
        events->push_back(event);
    }
    return true;
}
