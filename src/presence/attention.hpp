// Attention requests (the urgency hint on Linux) for an incoming call: one request per call
// token, only while the application is not active, withdrawn when the call changes or ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"
#include "platform/attention.hpp"
#include "presence/background.hpp"
#include "presence/model/leases_attention.hpp"
#include "presence/notifications.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::attention {

struct AttentionState {
    AttentionState() = default;
    explicit AttentionState(std::shared_ptr<platform::Attention> desktop) : attention(std::move(desktop)) {}

    std::shared_ptr<GuardedMutex<Lease>> lease = std::make_shared<GuardedMutex<Lease>>();
    // The desktop's attention requests; none makes no request (set once at start-up).
    std::shared_ptr<platform::Attention> attention;
};

// Handed to the main-frame navigation hooks so a lost web process ends every call effect. It
// holds the three leases weakly and never keeps them alive.
class ProcessLossHandle {
public:
    ProcessLossHandle() = default;
    explicit ProcessLossHandle(App& app);
    // Ends attention, then background activity, then the call notification, each under its
    // own lock. Called by the process-loss hook, which checks the thread.
    void clear() const;

private:
    std::weak_ptr<GuardedMutex<Lease>> attention_;
    std::shared_ptr<platform::Attention> attention_desktop_;
    std::weak_ptr<GuardedMutex<background::Lease>> background_;
    std::shared_ptr<platform::ProcessActivity> background_desktop_;
    notifications::ProcessLossHandle notifications_;
};

ProcessLossHandle process_loss_handle(App& app);

// Fan-out step 2 of an accepted report, by its document id and sequence. Outside the lifecycle
// lock, after the background step.
void accepted_report(App& app, const std::string& document_session_id, std::uint64_t sequence);

// Hands one reconcile to the main thread; when that fails the next report may queue again.
void queue(App& app);

// Makes the desktop's attention request match the lease. Only on the main thread.
void reconcile(App& app);

// A new application page started (lost false): the lease follows the new document and an
// applied request is withdrawn.
void document_lost(App& app, bool lost);

// Exit: nothing is wanted any more; the outstanding request is withdrawn on the main thread.
void shutdown(App& app);

}  // namespace tarnwick::attention
