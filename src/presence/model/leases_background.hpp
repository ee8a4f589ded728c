// The background-activity lease: whether a system process activity should run because the
// page reports a call in progress. Pure state; callers hold the lease's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::background {

inline constexpr std::string_view kActivityReason = "Tarnwick communications call";

struct Lease {
    std::uint64_t generation = 0;  // bumped on every change of `wanted` and every reset; saturates
    bool wanted = false;           // the current document's last accepted report lists "call"
    bool applied = false;          // the process activity matches `wanted`

    // A current accepted report: the new generation when `wanted` changed, for the main-thread
    // step to carry.
    std::optional<std::uint64_t> report(bool lists_call);
    // The main-thread step of a change: whether to end (true) or begin (false) the activity, or
    // nothing when a later change or a reset has overtaken the step.
    std::optional<bool> step(std::uint64_t step_generation);
    // Page start, exit and process loss: nothing wanted, nothing applied, and every step still
    // queued made stale. The caller then ends the activity.
    void reset();
};

}  // namespace tarnwick::background
