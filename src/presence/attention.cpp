#include "presence/attention.hpp"

#include "foundation/app.hpp"

namespace tarnwick::attention {

ProcessLossHandle::ProcessLossHandle(App& app) : attention_(app.state<AttentionState>().lease) {}

void ProcessLossHandle::clear() const {
    // Call presence lands with its own change; until then there is no call effect to end.
}

ProcessLossHandle process_loss_handle(App& app) { return ProcessLossHandle(app); }

void accepted_report(App& /*app*/, const std::string& /*document_session_id*/, std::uint64_t /*sequence*/) {
    // Call presence lands with its own change; until then attention is never requested.
}

void document_lost(App& /*app*/, bool /*lost*/) {
    // Call presence lands with its own change; until then there is no attention to withdraw.
}

void shutdown(App& /*app*/) {
    // Call presence lands with its own change; until then attention is never requested.
}

}  // namespace tarnwick::attention
