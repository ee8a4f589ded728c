// The sanitised diagnostics text a user can show in the support window or copy and send to
// support: build constants, the operating system, a per-launch support correlation, what the
// main page last reported and how far it got, and the counters of the call-notification
// pipeline. It carries no URL, no document, challenge or call identifier, no token and nothing
// else the page sent except its report sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "model/lifecycle.hpp"
#include "presence/notifications.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::diagnostics {

// What the text says about the main document, read in one section under the lifecycle lock.
struct ActivityLines {
    std::string activity;  // "busy", "unknown", "known-idle"
    std::string report;    // "missing", "received"
    std::uint64_t sequence = 0;
    std::string main_page;  // "loaded", "partial", "not committed"
    std::string lifecycle;  // "applying", "awaiting fresh report", "idle"
};

// From the record; the caller holds the lock.
ActivityLines activity_lines(const lifecycle::ActivityState& state);
// Locks once; a poisoned lock gives "unavailable" four times and sequence 0.
ActivityLines activity_lines(GuardedMutex<lifecycle::ActivityState>& activity);
// The open generated-document windows, in a section of its own; 0 when the lock is poisoned.
std::size_t document_window_count(GuardedMutex<lifecycle::ActivityState>& activity);

// The notification block's two lines from the lease; the caller holds the lock.
std::string notification_block(const notifications::Lease& lease);
// Locks once; a poisoned lock gives the single line "Incoming notification diagnostics:
// unavailable".
std::string notification_block(GuardedMutex<notifications::Lease>& lease);

// The facts of this build and this machine that block 1 shows.
struct Build {
    std::string purpose;
    std::string platform;
    std::string os;
    std::string architecture;
    std::string channel;
    std::string support_correlation;
    std::string webkit_version;  // empty when it could not be read
};

// Block 1: seventeen lines, each ending with a line feed.
std::string first_block(const Build& build, const ActivityLines& activity, std::size_t document_windows);

// The whole text: the lifecycle lock twice and the notification lock once, one after the
// other and never together.
std::string text(const Build& build, GuardedMutex<lifecycle::ActivityState>& activity,
                 GuardedMutex<notifications::Lease>& lease);

// The text for this process, from its registered states and the desktop's facts. Any thread.
std::string text(App& app);

inline constexpr std::string_view kClipboardUnavailable =
    "The system clipboard is unavailable. Show Diagnostics to copy the text manually.";

// Puts the text on the clipboard through `write`; any failure of the clipboard becomes
// kClipboardUnavailable (the facility's own error is not passed on).
Result<void> copy(const std::string& text, const std::function<Result<void>(const std::string&)>& write);

// The text on the desktop's clipboard.
Result<void> copy_diagnostics(App& app);

}  // namespace tarnwick::diagnostics
