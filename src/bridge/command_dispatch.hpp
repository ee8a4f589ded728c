// The four page commands, routed by exact name to their bodies.
#pragma once

#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/task_pool.hpp"

namespace tarnwick {

// What a command answers while its own subsystem has not landed.
inline constexpr std::string_view kNotAvailableYet = "This command is not available yet";

// "report_activity" and "window_chrome" run here and answer before this returns;
// "print_document" and "support_action" are moved onto the task pool and answer from there.
// False for any other name (compared byte for byte), leaving the answer to the router.
bool command_dispatch(invoke::Call call);

// The same with the asynchronous commands on the given pool.
bool command_dispatch(invoke::Call call, tasks::TaskPool& pool);

}  // namespace tarnwick
