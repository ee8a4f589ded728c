// Background activity while a call is in progress: the process declares user-initiated work
// from the first report that lists "call" until the first that does not, a page start, the
// loss of the web content process or exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/guarded_mutex.hpp"
#include "platform/process_activity.hpp"
#include "presence/model/leases_background.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::background {

// The lease is shared so that the process-loss handler can hold a weak handle to it.
struct BackgroundState {
    BackgroundState() = default;
    explicit BackgroundState(std::shared_ptr<platform::ProcessActivity> activity) : process(std::move(activity)) {}

    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
    // The desktop's activity token; none holds nothing (set once at start-up).
    std::shared_ptr<platform::ProcessActivity> process;
};

// Makes the process activity match: end true ends a running one, end false begins one when
// none runs, so at most one activity exists whatever sequence of calls arrives from one thread.
void apply(platform::ProcessActivity& activity, bool end);

// Fan-out step 1 of an accepted report, by its document id and sequence: begins or ends the
// activity when the report is still the current one. Outside the lifecycle lock.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// Ends any background activity (at exit and at every new application document). Posts the
// step to the main thread and returns at once.
void shutdown(App& app);

}  // namespace tarnwick::background
