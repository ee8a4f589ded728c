#include "bridge/guarded_actions.hpp"

#include "bridge/shell_state.hpp"
#include "shell/app.hpp"

namespace tarnwick {

void request(App& app, lifecycle::Action action) {
    // Until the page is asked first, a quit is decided natively the simplest safe way: with no
    // hosted page loaded there is no work to lose, so an unblocked quit is confirmed at once and
    // still passes the exit rule, which refuses it while a call or a native operation runs.
    if (action != lifecycle::Action::quit) return;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned() || activity->last_report_has_call() || activity->native_operation_running()) return;
        activity->exit_allowed = true;
        activity->quit_confirmed = true;
    }
    app.post([](App& a) { a.desktop().request_exit(0); });
}

void release(App& /*app*/, const std::string& /*document_session_id*/, const std::string& /*challenge_id*/) {
    // The guarded actions land with their own change; until then no challenge is ever opened.
}

void blocked(App& /*app*/, lifecycle::Action /*action*/) {
    // The guarded actions land with their own change; until then no challenge is ever opened.
}

void apply(App& /*app*/, lifecycle::Action /*action*/) {
    // The guarded actions land with their own change; until then nothing is ever approved.
}

}  // namespace tarnwick
