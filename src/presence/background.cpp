#include "presence/background.hpp"

#include "foundation/app.hpp"
#include "model/shell_state.hpp"
#include "presence/model/leases_common.hpp"

namespace tarnwick::background {

void apply(platform::ProcessActivity& activity, bool end) {
    if (end) {
        if (activity.active()) activity.end();
    } else if (!activity.active()) {
        activity.begin(std::string(kActivityReason));
    }
}

namespace {

// Makes the process activity match; nothing without a desktop facility. The calls stay in the
// order of the decisions because they all run on the main thread.
void apply(App& app, bool end) {
    app.require_main_thread("background::apply");
    if (const auto& activity = app.state<BackgroundState>().process) background::apply(*activity, end);
}

// The main-thread step of a change. Only the step of the latest change acts, so a quick
// sequence of reports with, without and again with the call cannot leave a stale activity.
// The desktop is called after the lease is released: every step runs on the main thread, so
// the calls still come in the order of the decisions.
void change_step(App& app, std::uint64_t generation) {
    std::optional<bool> end;
    {
        auto lease = app.state<BackgroundState>().lease->lock();
        if (lease.poisoned()) return;
        end = lease->step(generation);
    }
    if (end) apply(app, *end);
}

}  // namespace

void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence) {
    app.require_main_thread("background::accepted_report");
    auto& state = app.state<BackgroundState>();
    std::optional<std::uint64_t> changed;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned() || !leases::still_current(*activity, document_session_id, sequence)) return;
        auto lease = state.lease->lock();
        if (lease.poisoned()) return;
        changed = lease->report(activity->last_activity->lists(lifecycle::BusyReason::call));
    }
    // A failed post leaves `wanted` and the generation in place; the next change posts again.
    if (changed) (void)app.post([generation = *changed](App& a) { change_step(a, generation); });
}

void shutdown(App& app) {
    (void)app.post([](App& a) {
        auto& state = a.state<BackgroundState>();
        {
            auto lease = state.lease->lock();
            if (lease.poisoned()) return;
            lease->reset();
        }
        apply(a, true);
    });
}

}  // namespace tarnwick::background
