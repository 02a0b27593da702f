/*
 * Swaps the run pointer of each named host step for a generated function that passes the step's
 * name to one hook, and swaps the real entries back on destruction. The constructor numbers the
 * named steps across all tables; that number picks both the function in stand_ins and the name it
 * reads from step_names. Both the names and active_hook are shared, so only one hook can be
 * installed at a time.
 */
#include "tests/host/host_steps_hook.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace {

// A step's run takes no argument, so each replaced entry gets a stand-in of its own that knows
// which name to pass on.
constexpr size_t MAX_STEPS = 128;
const char* step_names[MAX_STEPS];
HostStepHook::Hook active_hook = nullptr;

template <size_t I>
void StandIn()
{
    active_hook(step_names[I]);
}

template <size_t... I>
constexpr std::array<void (*)(), MAX_STEPS> MakeStandIns(std::index_sequence<I...>)
{
    return {&StandIn<I>...};
}

constexpr std::array<void (*)(), MAX_STEPS> stand_ins = MakeStandIns(std::make_index_sequence<MAX_STEPS>{});

constexpr HostStepTable all_tables[] = {HostStepTable::Start, HostStepTable::Frame, HostStepTable::ServerFrame,
                                        HostStepTable::Terminate, HostStepTable::Error};

}  // namespace

HostStepHook::HostStepHook(Hook hook)
{
    if (active_hook) throw std::logic_error("one HostStepHook at a time");
    active_hook = hook;
    size_t next = 0;
    for (HostStepTable table : all_tables) {
        for (HostStep& entry : Host_Steps(table)) {
            if (!entry.name) continue;
            if (next == MAX_STEPS) throw std::logic_error("more host steps than stand-ins");
            // Copied before run is overwritten, so the copy holds the real call.
            saved_.push_back({&entry, entry});
            step_names[next] = entry.name;
            entry.run = stand_ins[next++];
        }
    }
}

HostStepHook::~HostStepHook()
{
    for (const Saved& saved : saved_) *saved.entry = saved.real;
    active_hook = nullptr;
}
