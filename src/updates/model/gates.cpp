/*
 * Each function takes the shell's activity lock for one step and leaves the decision to the
 * lifecycle state behind it; a poisoned lock answers false. Starting the download can withdraw a
 * pending challenge, which is moved out under the lock and handed to release only after the lock
 * section has ended.
 */
#include "updates/model/gates.hpp"

#include <optional>
#include <utility>

namespace tarnwick {

bool updates_download_allowed(ShellState& shell) {
    auto state = shell.activity.lock();
    if (state.poisoned()) return false;
    return state->update_download_allowed();
}

bool updates_transfer_allowed(ShellState& shell) {
    auto state = shell.activity.lock();
    if (state.poisoned()) return false;
    return state->update_transfer_allowed();
}

bool set_update_download_busy(ShellState& shell, bool busy, const ReleaseChallenge& release) {
    std::optional<lifecycle::Pending> taken;
    std::string document_session_id;
    {
        auto state = shell.activity.lock();
        if (state.poisoned()) return false;
        if (!busy) {
            state->end_update_download();
            return true;
        }
        lifecycle::UpdateStart start = state->begin_update_download();
        if (!start.started) return false;
        taken = std::move(start.withdrawn);
        if (taken) document_session_id = state->document_session_id;
    }
    // Runs after the lock section has closed. An empty release function skips the call, but the
    // download still counts as started.
    if (taken && release) release(document_session_id, taken->id);
    return true;
}

}  // namespace tarnwick
