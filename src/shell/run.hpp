// Process start-up and the run loop.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace tarnwick {

// Brings the shell up on the given desktop and runs its loop; returns the process exit code.
int run(platform::Desktop& desktop, std::vector<std::string> args);

}  // namespace tarnwick
