/*
 * Drives the desktop's attention request from the attention lease. Reports and page starts update
 * the lease under the lifecycle lock and, when the lease says so, post one reconcile to the main
 * thread. The reconcile reads the lifecycle record, lets the lease decide, then withdraws or
 * raises requests with no lock held. Wherever both locks are held, the lifecycle lock is taken
 * before the lease lock. Process loss clears every lease directly through weak handles, and exit
 * closes the lease and posts a step that takes the outstanding request to cancel.
 */
#include "presence/attention.hpp"

#include "foundation/app.hpp"
#include "model/shell_state.hpp"
#include "presence/model/leases_common.hpp"

namespace tarnwick::attention {

namespace {

// Does nothing when there is no desktop facility or no request to withdraw.
void cancel(platform::Attention* desktop, const std::optional<std::int64_t>& request) {
    if (desktop != nullptr && request) desktop->cancel(*request);
}

}  // namespace

// The lease handles are weak, so clear() skips any lease whose state no longer exists.
ProcessLossHandle::ProcessLossHandle(App& app)
    : attention_(app.state<AttentionState>().lease),
      attention_desktop_(app.state<AttentionState>().attention),
      background_(app.state<background::BackgroundState>().lease),
      background_desktop_(app.state<background::BackgroundState>().process),
      notifications_(app) {}

void ProcessLossHandle::clear() const {
    // Each lease is locked by itself and released before the desktop is called, so no two of
    // them are ever held together.
    if (const auto lease = attention_.lock()) {
        std::optional<std::int64_t> request;
        {
            auto held = lease->lock();
            // A poisoned lock skips the lease update and leaves `request` empty, so nothing is
            // cancelled for it.
            if (held.ok()) request = held->lose_process();
        }
        cancel(attention_desktop_.get(), request);
    }
    if (const auto lease = background_.lock()) {
        bool reset = false;
        {
            auto held = lease->lock();
            if (held.ok()) {
                held->reset();
                reset = true;
            }
        }
        // The activity is ended only after the lease was reset, so lease and desktop stay in step.
        if (reset && background_desktop_) background::apply(*background_desktop_, true);
    }
    notifications_.clear();
}

ProcessLossHandle process_loss_handle(App& app) { return ProcessLossHandle(app); }

void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence) {
    app.require_main_thread("attention::accepted_report");
    bool queue_now = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        // Returns when the lifecycle record is poisoned or leases::still_current rejects the
        // report's document id and sequence.
        if (activity.poisoned() || !leases::still_current(*activity, document_session_id, sequence)) return;
        const auto token = leases::call_token(*activity->last_activity);
        auto lease = app.state<AttentionState>().lease->lock();
        if (lease.poisoned()) return;
        // The lease sets `queued` when it returns true, so a burst of reports posts at most one
        // reconcile until that reconcile runs and clears the flag.
        queue_now = lease->report(document_session_id, sequence, token);
    }
    // Queued after both locks are released, because queue() may lock the lease again.
    if (queue_now) queue(app);
}

void queue(App& app) {
    // post() always queues, so the reconcile never runs inside the report that asked for it.
    if (app.post([](App& a) { reconcile(a); })) return;
    // The post failed; clearing `queued` lets a later report or page start queue again. With a
    // poisoned lock the flag stays set.
    auto lease = app.state<AttentionState>().lease->lock();
    if (lease.ok()) lease->queued = false;
}

void reconcile(App& app) {
    app.require_main_thread("attention::reconcile");
    auto& state = app.state<AttentionState>();
    std::optional<Change> change;
    {
        auto activity = app.state<ShellState>().activity.lock();
        // A poisoned lifecycle lock leaves `queued` set, which stops further queueing.
        if (activity.poisoned()) return;
        Observed observed;
        observed.document = activity->document_session_id;
        // Without a last report, or while disconnected, the lease cannot match, so it clears
        // `wanted` and withdraws any applied request.
        observed.report_ok = activity->last_activity.has_value() && activity->connected;
        if (observed.report_ok) {
            observed.sequence = activity->last_activity->sequence;
            observed.token = leases::call_token(*activity->last_activity);
        }
        auto lease = state.lease->lock();
        if (lease.poisoned()) return;
        change = lease->reconcile(observed);
    }
    if (!change) return;
    platform::Attention* desktop = state.attention.get();
    // The old request is withdrawn before any new one is raised.
    cancel(desktop, change->cancel);
    // Whether the application was active or not, the token now counts as attended.
    if (!change->raise || desktop == nullptr || desktop->application_active()) return;
    const std::int64_t request = desktop->request();
    {
        auto lease = state.lease->lock();
        // The desktop was called without the lease held; keep the request only while nothing
        // else took its place meanwhile.
        if (lease.ok() && lease->active && !lease->request) {
            lease->request = request;
            return;
        }
    }
    // The lease was cleared or another request took its place meanwhile, so the new request is
    // withdrawn at once.
    desktop->cancel(request);
}

void document_lost(App& app, bool lost) {
    bool queue_now = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned()) return;
        auto lease = app.state<AttentionState>().lease->lock();
        if (lease.poisoned()) return;
        // True only when a token is applied and no reconcile is queued; that reconcile withdraws
        // it because `wanted` is now empty.
        queue_now = lease->document_lost(activity->document_session_id, lost);
    }
    if (queue_now) queue(app);
}

void shutdown(App& app) {
    {
        auto lease = app.state<AttentionState>().lease->lock();
        // Closing makes later reports ignored and any reconcile withdraw rather than raise.
        if (lease.ok()) lease->close();
    }
    (void)app.post([](App& a) {
        auto& state = a.state<AttentionState>();
        std::optional<std::int64_t> request;
        {
            auto lease = state.lease->lock();
            if (lease.poisoned()) return;
            // Clears `active` as well, so a reconcile that runs later finds nothing to withdraw.
            request = lease->take_for_shutdown();
        }
        if (a.on_main_thread()) cancel(state.attention.get(), request);
    });
}

}  // namespace tarnwick::attention
