// The four page commands, routed by exact name to their bodies.
#pragma once

#include <functional>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/task_pool.hpp"
#include "core/result.hpp"
#include "platform/window.hpp"

namespace tarnwick {

class App;

// What a command answers when start-up left its entry in the table empty.
inline constexpr std::string_view kNotAvailable = "This command is not available";

// A command that runs on the main thread inside the dispatch step and answers before it returns.
using MainThreadCommand = std::function<Result<void>(App& app, platform::Window& window, const invoke::Body& body)>;
// A command that runs on the task pool and answers through call.resolve, then or later.
using PoolCommand = std::function<void(invoke::Call call)>;

// The bodies of the commands whose features sit above the page bridge (window chrome,
// printing, support actions): start-up fills them in, so the bridge never includes those
// features. An empty entry answers kNotAvailable.
struct CommandTable {
    MainThreadCommand window_chrome;
    PoolCommand print_document;
    PoolCommand support_action;
};

// "report_activity" and "window_chrome" run here and answer before this returns;
// "print_document" and "support_action" are moved onto the pool and answer from there.
// False for any other name (compared byte for byte), leaving the answer to the router.
bool command_dispatch(invoke::Call call, tasks::TaskPool& pool, const CommandTable& table = {});

}  // namespace tarnwick
