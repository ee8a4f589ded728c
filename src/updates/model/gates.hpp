// The gates through which the update download asks the lifecycle state for room. The update
// subsystem never reads the lifecycle record itself; a poisoned lifecycle lock closes every gate.
#pragma once

#include <functional>
#include <string>

#include "model/shell_state.hpp"

namespace tarnwick {

// Withdraws a challenge on the page: called with the document id and the challenge id.
using ReleaseChallenge = std::function<void(const std::string& document_session_id, const std::string& challenge_id)>;

// Whether an update download may start now.
bool updates_download_allowed(ShellState& shell);

// Whether the running update transfer may go on; asked for every received chunk.
bool updates_transfer_allowed(ShellState& shell);

// With true: marks the update download as running, but only if it may start, in the same lock
// section; a challenge open at that moment is taken and handed to release once the lock is
// released (its action is not carried out). With false: clears the mark. False when the mark
// could not be changed as asked.
bool set_update_download_busy(ShellState& shell, bool busy, const ReleaseChallenge& release);

}  // namespace tarnwick
