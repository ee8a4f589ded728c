// The end of a process that cannot go on. Apart from threads so that a decision that meets an
// impossible state (no random source, say) can end the process without reaching for threads.
#pragma once

#include <string_view>

namespace tarnwick {

// The status of a process that cannot go on (a failed start-up included).
inline constexpr int kFatalStatus = 101;

// Writes the message to standard error and ends the process with kFatalStatus.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tarnwick
