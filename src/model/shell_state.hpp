// The shell's managed record of the main document, registered before every other shared state.
//
// Two independent locks. Lock order: the print-state lock or `transfer` first, then `activity`,
// then at most one of the call leases; never the other way round. Neither lock is held while a
// box waits for its answer, while the page is waited for, or across a hop to the main thread.
#pragma once

#include <atomic>
#include <optional>

#include "core/guarded_mutex.hpp"
#include "model/downloads_transfer.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick {

struct ShellState {
    // The lifecycle lock. Starts with a fresh document id.
    GuardedMutex<lifecycle::ActivityState> activity;
    // The download slot; empty while no download is in flight.
    GuardedMutex<std::optional<downloads::Transfer>> transfer;
    // Set once the main webview's message gate and navigation hooks are installed: without them
    // the main window stays blank on purpose, and a support retry must not load the hosted
    // application there.
    std::atomic<bool> main_hooks_installed{false};
};

}  // namespace tarnwick
