/*
 * Connects the lifecycle record, the call-notification lease and the desktop service. Where both
 * locks are needed, the lifecycle lock is taken before the lease lock. Each entry point updates
 * the lease, then releases the locks before calling the service with the identifier the lease
 * handed back. Submission and the permission question are deferred through dialogs::defer and not
 * done inline. A poisoned lock makes an entry point do nothing or return failure.
 */
#include "presence/notifications.hpp"

#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "presence/model/leases_common.hpp"

namespace tarnwick::notifications {

namespace {

std::optional<Observed> observe(const lifecycle::ActivityState& state) {
    // The token is taken only through call_token, so a report that is not ready or has no call
    // yields none.
    if (!state.last_activity || !state.connected) return std::nullopt;
    return Observed{state.document_session_id, state.last_activity->sequence, leases::call_token(*state.last_activity)};
}

// The lease lock is released before every call of the service.
void withdraw(tarnwick::platform::NotificationCenter* center, const std::optional<std::string>& identifier) {
    if (center != nullptr && identifier) center->remove(*identifier);
}

}  // namespace

ProcessLossHandle::ProcessLossHandle(App& app)
    : lease_(app.state<NotificationState>().lease), center_(app.state<NotificationState>().center) {}

void ProcessLossHandle::clear() const {
    // Once the notification state's lease is gone, a late process-loss callback does nothing.
    const auto lease = lease_.lock();
    if (!lease) return;
    std::optional<std::string> withdrawn;
    {
        auto held = lease->lock();
        if (held.poisoned()) return;
        withdrawn = held->lose_process();
    }
    withdraw(center_.get(), withdrawn);
}

void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence) {
    app.require_main_thread("notifications::accepted_report");
    auto& state = app.state<NotificationState>();
    ReportOutcome outcome;
    {
        auto activity = app.state<ShellState>().activity.lock();
        // A report superseded since acceptance leaves the lease untouched.
        if (activity.poisoned() || !leases::still_current(*activity, document_session_id, sequence)) return;
        // still_current has just proved that last_activity is present.
        const auto token = leases::call_token(*activity->last_activity);
        auto lease = state.lease->lock();
        if (lease.poisoned()) return;
        outcome = lease->report(document_session_id, sequence, token, state.make_identifier);
    }
    platform::remove(app, outcome.withdraw);
    if (outcome.submit) {
        // submit_step admits the notice again under both locks, so a notice gone stale in the
        // meantime is dropped and not posted.
        dialogs::defer(app, [identifier = *outcome.submit](App& a) { submit_step(a, identifier); });
    }
}

void submit_step(App& app, const std::string& identifier) {
    app.require_main_thread("notifications::submit_step");
    if (delivery_admitted(app, identifier, true)) {
        platform::submit(app, identifier);
    } else {
        // When admission fails, the identifier is still withdrawn from the service.
        platform::remove(app, identifier);
    }
}

bool delivery_admitted(App& app, const std::string& identifier, bool submit) {
    auto activity = app.state<ShellState>().activity.lock();
    if (activity.poisoned()) return false;
    auto lease = app.state<NotificationState>().lease->lock();
    if (lease.poisoned()) return false;
    return lease->admit(identifier, submit, observe(*activity));
}

bool permits(App& app, const std::string& identifier) {
    auto activity = app.state<ShellState>().activity.lock();
    if (activity.poisoned()) return false;
    const auto observed = observe(*activity);
    if (!observed) return false;
    auto lease = app.state<NotificationState>().lease->lock();
    if (lease.poisoned()) return false;
    return lease->permits(identifier, observed->document, observed->sequence, observed->token);
}

void document_lost(App& app) {
    std::optional<std::string> withdrawn;
    {
        auto lease = app.state<NotificationState>().lease->lock();
        if (lease.poisoned()) return;
        withdrawn = lease->clear();
    }
    platform::remove(app, withdrawn);
}

Result<std::string> enable(App& app) {
    auto& state = app.state<NotificationState>();
    // Starts as a failure only so that it can be assigned inside the locked block.
    Result<std::optional<std::uint64_t>> asked = fail(std::string(kStateUnavailable));
    {
        auto lease = state.lease->lock();
        if (lease.poisoned()) return fail(std::string(kStateUnavailable));
        asked = lease->enable();
    }
    if (!asked) return fail(asked.error());
    // The epoch travels with the deferred question so that the answer can be matched against it.
    // When a question is already open, none is asked, but the pending text is still returned.
    if (*asked) dialogs::defer(app, [epoch = **asked](App& a) { platform::authorize(a, epoch); });
    return state.texts.notifications_enable_pending;
}

Result<std::string> disable(App& app) {
    auto& state = app.state<NotificationState>();
    std::optional<std::string> withdrawn;
    {
        auto lease = state.lease->lock();
        if (lease.poisoned()) return fail(std::string(kStateUnavailable));
        withdrawn = lease->disable();
    }
    // The off choice is stored even though the lease already changed; a failed write only shows a
    // notice.
    platform::preference(app, false);
    platform::remove(app, withdrawn);
    return state.texts.notifications_disabled;
}

bool intended(App& app) {
    auto lease = app.state<NotificationState>().lease->lock();
    return lease.ok() && lease->opt_in;
}

std::string status(App& app) {
    // Off the main thread this may block up to the permission wait and withdraw a notice whose
    // permission was lost.
    platform::refresh_permission(app);
    auto& state = app.state<NotificationState>();
    auto lease = state.lease->lock();
    if (lease.poisoned()) return std::string(kStatusUnavailable);
    return lease->status_text(state.texts);
}

void shutdown(App& app) {
    auto& state = app.state<NotificationState>();
    {
        auto lease = state.lease->lock();
        // Closing is set first, so no report, enable or answer arriving afterwards can queue a new
        // notice.
        if (lease.ok()) lease->closing = true;
    }
    document_lost(app);
    if (state.center) {
        // Detaching the handlers keeps later service answers from reaching the app during exit.
        state.center->set_response_handler(nullptr);
        state.center->set_availability_handler(nullptr);
    }
}

std::optional<Diagnostics> diagnostics(App& app) {
    auto lease = app.state<NotificationState>().lease->lock();
    if (lease.poisoned()) return std::nullopt;
    return lease->diagnostics();
}

}  // namespace tarnwick::notifications
