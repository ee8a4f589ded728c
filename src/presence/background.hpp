// Background activity while a call is in progress.
#pragma once

#include <cstdint>
#include <memory>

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

// Ends any background activity at exit. Does nothing until call presence is built.
void shutdown(App& app);

}  // namespace tarnwick::background
