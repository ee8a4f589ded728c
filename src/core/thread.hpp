// Threads the shell starts. A thread that cannot be created is fatal for every thread
// the shell starts: there is no sensible way to go on without it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/fatal.hpp"

namespace tarnwick {

struct ThreadOptions {
    std::string name;             // at most 15 bytes reach the kernel; empty: unnamed
    std::size_t stack_bytes = 0;  // 0: the default stack size
    std::string failure_message;  // the fatal text when the thread cannot be created
};

// Starts a detached thread; never returns on failure.
void spawn_detached(const ThreadOptions& options, std::function<void()> body);

// Starts a thread and waits for it to finish; never returns on failure to create it.
void run_on_thread_and_wait(const ThreadOptions& options, std::function<void()> body);

inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;  // 8,388,608

}  // namespace tarnwick
