// Incoming-call notifications: the lease entry points (reports, page starts, process loss,
// exit, the user's switch and its status) and, in notifications::platform, the bridge to the
// desktop's notification service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "platform/notification_center.hpp"
#include "platform/texts.hpp"
#include "platform/user_defaults.hpp"
#include "presence/model/leases_notifications.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::notifications {

// Everything but the lease is set once at start-up, before the loop runs.
struct NotificationState {
    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
    // The desktop's notification service; none posts nothing and answers "not authorised".
    std::shared_ptr<tarnwick::platform::NotificationCenter> center;
    // Where the opt-in is kept; none keeps it for this run only.
    std::shared_ptr<tarnwick::platform::UserDefaults> defaults;
    tarnwick::platform::Texts texts = tarnwick::platform::texts();
    // Brings the main window forward (shown, unminimised, focused).
    std::function<void(App&)> show_main;
    // Rebuilds the status-bar menu so that its check mark follows the opt-in.
    std::function<void(App&)> menu_refresh;
    std::function<std::string()> make_identifier = new_identifier;
};

// The call-notification part of attention::ProcessLossHandle: a weak handle to the lease, for
// the process-loss handler.
class ProcessLossHandle {
public:
    ProcessLossHandle() = default;
    explicit ProcessLossHandle(App& app);
    // Marks the current document lost, settles its call and withdraws its notice. Called by
    // attention's handle, from the process-loss hook, which checks the thread.
    void clear() const;

private:
    std::weak_ptr<GuardedMutex<Lease>> lease_;
    std::shared_ptr<tarnwick::platform::NotificationCenter> center_;
};

// Fan-out step 3 of an accepted report, by its document id and sequence. Outside the lifecycle
// lock, after the attention step.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// The deferred submit step of a new notice.
void submit_step(App& app, const std::string& identifier);

// Whether the notice is still the one of the current call; with submit, marks it submitted
// (once) or drops it. Any thread; takes the lifecycle lock, then the lease.
bool delivery_admitted(App& app, const std::string& identifier, bool submit);

// Whether a click on the notice may act. Any thread.
bool permits(App& app, const std::string& identifier);

// The main document went away (a new application page started): settles its call and
// withdraws its notice.
void document_lost(App& app);

// The user's switch: the success and the error are both texts for the user.
Result<std::string> enable(App& app);
Result<std::string> disable(App& app);
// The opt-in as the menu shows it; false when the state is unusable.
bool intended(App& app);
// Re-reads the permission (waiting for the desktop's answer; never on the main thread, where
// the answer would have to arrive) and describes the state in one sentence.
std::string status(App& app);

// Exit: closes the lease, withdraws the notice and detaches from the service's answers.
void shutdown(App& app);

// The diagnostics lines' values, read under one lock; none when the lease is unusable.
std::optional<Diagnostics> diagnostics(App& app);

namespace platform {

// Start-up: listens for the user's actions and reads the stored opt-in (and, when
// on, the permission).
void setup(App& app);
// Stores the opt-in for the next run; a failed write shows a notice (the opt-in holds for this run).
void preference(App& app, bool on);
// Asks for permission in the given epoch; the answer is applied only if no enable or disable
// came after.
void authorize(App& app, std::uint64_t epoch);
// Reads the permission again and waits for the answer. Not on the main thread.
void refresh_permission(App& app);
// The desktop's permission is now this (read again, or the service came or went); losing it
// withdraws the notice in flight. Any thread.
void permission_changed(App& app, bool authorized);
// Queues the box that says notifications are off.
void explain_refusal(App& app);
// Posts the admitted notice, unless it would show over the focused main window or is stale
// by now.
void submit(App& app, const std::string& identifier);
// Withdraws the notice; nothing when absent. Any thread.
void remove(App& app, const std::optional<std::string>& identifier);
// The user acted on a notification: the open action or a click on it checks, on the main
// thread, that it may bring the main window forward. Every other action does nothing.
void respond(App& app, const std::string& action, const std::string& identifier);
// The deferred open check of a click.
void open_check(App& app, const std::string& identifier);

}  // namespace platform

}  // namespace tarnwick::notifications
