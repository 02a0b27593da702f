#pragma once
// The host's work as tables of steps: start-up, each frame, the server's part of a frame,
// shutdown, and the calls the error path makes. A table lists its steps in the order the host
// runs them (the error path picks among its calls). A named step is a call into another module,
// named after it; a step without a name is the host's own work between those calls. Reading a
// table tells what the host runs and in which order; a test may put steps of its own in the
// entries' places and put the real ones back afterwards.
#include <span>

struct HostStep {
    const char* name;  // the call the step makes; null for the host's own work
    void (*run)();
    bool (*when)();    // the step runs only when this holds; null: always
};

enum class HostStepTable { Start, Frame, ServerFrame, Terminate, Error };

// The error path's calls, by their place in its table.
enum HostErrorStep { HOST_ERROR_HIDE_PLAQUE, HOST_ERROR_CLOSE_CONNECTION, HOST_ERROR_PLAY_NEXT_DEMO };

std::span<HostStep> Host_Steps(HostStepTable table);
