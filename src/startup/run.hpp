// Process start-up, the run loop and its exit guard.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/desktop.hpp"

namespace tarnwick {

class App;

// Brings the shell up on the given desktop and runs its loop. The process ends inside: this
// never returns to its caller.
int run(platform::Desktop& desktop, std::vector<std::string> args);

// Start-up before the loop: the facilities, the eleven shared states in their fixed order and
// the refusing "ipc" scheme. Separate from run() so tests can bring a shell up on a fake.
void configure(App& app);

// Every loop event passes here after the desktop's own handling.
void run_event(App& app, const platform::LoopEvent& event);

// A later launch of the program: bring the running one forward.
void second_instance(App& app, const std::vector<std::string>& args);

}  // namespace tarnwick
