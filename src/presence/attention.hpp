// Attention requests (the urgency hint on Linux) for an incoming call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::attention {

struct Lease {
    std::optional<std::int64_t> request;         // the outstanding attention request
    std::optional<std::string> document;         // the documentSessionId this lease follows
    std::optional<std::string> last_seen;        // last call token seen for `document`
    std::optional<std::string> attended;         // token that already had its attention turn
    std::optional<std::string> wanted;           // token that should have attention now
    std::optional<std::string> active;           // token whose attention the main thread applied
    std::optional<std::string> active_document;  // document for which `active` was applied
    std::uint64_t sequence = 0;
    bool lost = false;
    bool closing = false;
    bool queued = false;
};

struct AttentionState {
    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
};

// Handed to the main-frame navigation hooks so a lost web process clears every call effect.
class ProcessLossHandle {
public:
    ProcessLossHandle() = default;
    explicit ProcessLossHandle(App& app);
    // Ends attention, the call notification and background activity. Does nothing until call
    // presence is built.
    void clear() const;

private:
    std::weak_ptr<GuardedMutex<Lease>> attention_;
};

ProcessLossHandle process_loss_handle(App& app);

// An accepted report of the document, by its id and sequence, was stored: requests attention
// for a new incoming call. Main thread, outside the lifecycle lock, after the background step.
// Does nothing until call presence is built.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// The main document went away (a new application page started: lost is false). Does nothing
// until call presence is built.
void document_lost(App& app, bool lost);

// Withdraws attention at exit. Does nothing until call presence is built.
void shutdown(App& app);

}  // namespace tarnwick::attention
