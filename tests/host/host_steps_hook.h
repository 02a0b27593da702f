#pragma once
// Tests watch, and take over, the host's calls into other modules through its step tables.
#include "host/host_steps.h"

#include <array>
#include <vector>

// While one lives, every named step of every host table calls `hook` with the step's name in
// place of its real call (the host's own steps still run); the tables get their real steps back
// when it goes. The hook may raise an error, as the call it stands in for could.
class HostStepHook {
public:
    using Hook = void (*)(const char* step);
    explicit HostStepHook(Hook hook);
    ~HostStepHook();
    HostStepHook(const HostStepHook&) = delete;
    HostStepHook& operator=(const HostStepHook&) = delete;

private:
    struct Saved {
        HostStep* entry;
        HostStep real;
    };
    std::vector<Saved> saved_;
};
