// A start-up that cannot go on. A start from the desktop's menu has no terminal, so the reason
// is shown in a box as well as written to standard error.
#pragma once

#include <chrono>
#include <string>

namespace tarnwick::gtk {

// How long the box waits for the user before the process ends anyway: nothing of the shell runs
// behind it, so a box nobody answers must not keep a process alive for ever.
inline constexpr std::chrono::minutes kStartFailureBoxTime{5};

// The box's own texts; the reason is the failed step's error.
inline constexpr const char* kStartFailureTitle = "Tarnwick";
inline constexpr const char* kStartFailureHeading = "Tarnwick could not start.";

// Writes "Failed to setup app: <reason>" to standard error, then shows the reason in a box when
// there is a display and returns: the main loop shows it, and the process ends with the fatal
// status (101) once it is answered, closed or left for kStartFailureBoxTime. Without a display
// the process ends at once, with the same status.
void end_failed_start(const std::string& reason);

}  // namespace tarnwick::gtk
