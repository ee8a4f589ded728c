// Background activity while a call is in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/guarded_mutex.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::background {

struct Lease {
    std::uint64_t generation = 0;  // bumped on every change of `wanted` and every shutdown; saturates
    bool wanted = false;           // the current document's last accepted report lists "call"
    bool applied = false;          // the process activity matches `wanted`
};

// Shared so that the process-loss handler can hold a weak handle to the same lease.
struct BackgroundState {
    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
};

// An accepted report of the document, by its id and sequence, was stored: begins or ends the
// background activity for a call. Main thread, outside the lifecycle lock. Does nothing until
// call presence is built.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// Ends any background activity (at exit and at every new application document). Does nothing
// until call presence is built.
void shutdown(App& app);

}  // namespace tarnwick::background
