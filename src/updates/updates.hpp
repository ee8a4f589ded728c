// Desktop updates: the session of update progress.
#pragma once

#include "core/result.hpp"
#include "model/updates_session.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::updates {

// Starts the automatic checker. Does nothing until updates are built.
void start_automatic(App& app);

// Installs the verified update the session holds and restarts the application at once
// (Desktop::restart), so nothing the caller does afterwards matters. Main thread. Fails with
// one sentence, kNoVerifiedUpdate while no verified candidate is waiting, which until the
// update transfer is built is always.
Result<void> install_verified(App& app);

}  // namespace tarnwick::updates
