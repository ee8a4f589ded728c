#include "presence/background.hpp"

#include "foundation/app.hpp"
#include "model/leases_common.hpp"
#include "model/shell_state.hpp"

namespace tarnwick::background {

void apply(platform::ProcessActivity* activity, bool end) {
    if (activity != nullptr) background::apply(*activity, end);
}

namespace {

// The main-thread step of a change. Only the step of the latest change acts, so a quick
// sequence of reports with, without and again with the call cannot leave a stale activity.
// The desktop is called after the lease is released: every step runs on the main thread, so
// the calls still come in the order of the decisions.
void change_step(BackgroundState& state, std::uint64_t generation) {
    std::optional<bool> end;
    {
        auto lease = state.lease->lock();
        if (lease.poisoned()) return;
        end = lease->step(generation);
    }
    if (end) apply(state.process.get(), *end);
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
    if (changed)
        (void)app.post([generation = *changed](App& a) { change_step(a.state<BackgroundState>(), generation); });
}

void shutdown(App& app) {
    (void)app.post([](App& a) {
        auto& state = a.state<BackgroundState>();
        {
            auto lease = state.lease->lock();
            if (lease.poisoned()) return;
            lease->reset();
        }
        apply(state.process.get(), true);
    });
}

}  // namespace tarnwick::background
