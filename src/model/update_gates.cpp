#include "model/update_gates.hpp"

#include <optional>
#include <utility>

namespace tarnwick {

namespace {

// Refused while a transfer, print, commit or document window stands in the way, or, once a
// page has been seen, unless its last report is ready and busy with nothing but unsaved
// changes: the update does not touch the page, so unsaved work alone does not hold it back.
bool download_rule_allows(const lifecycle::ActivityState& state) {
    if (state.download_busy || state.print_busy || state.committed || state.document_window_open()) return false;
    const bool page_seen = state.navigated || state.ever_ready || state.connected;
    if (!page_seen) return true;
    const auto& last = state.last_activity;
    if (!last || !last->ready) return false;
    for (const lifecycle::BusyReason reason : last->busy_reasons) {
        if (reason != lifecycle::BusyReason::unsaved_work) return false;
    }
    return true;
}

}  // namespace

bool updates_download_allowed(ShellState& shell) {
    auto state = shell.activity.lock();
    if (state.poisoned()) return false;
    return !state->update_busy && download_rule_allows(*state);
}

bool updates_transfer_allowed(ShellState& shell) {
    auto state = shell.activity.lock();
    if (state.poisoned()) return false;
    return download_rule_allows(*state);
}

bool set_update_download_busy(ShellState& shell, bool busy, const ReleaseChallenge& release) {
    std::optional<lifecycle::Pending> taken;
    std::string document_session_id;
    {
        auto state = shell.activity.lock();
        if (state.poisoned()) return false;
        if (!busy) {
            state->update_busy = false;
            return true;
        }
        if (state->update_busy || !download_rule_allows(*state)) return false;
        state->update_busy = true;
        state->approval.reset();
        taken = std::exchange(state->pending, std::nullopt);
        if (taken) document_session_id = state->document_session_id;
    }
    if (taken && release) release(document_session_id, taken->id);
    return true;
}

}  // namespace tarnwick
