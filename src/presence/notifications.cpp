#include "presence/notifications.hpp"

namespace tarnwick::notifications {

void accepted_report(App& /*app*/, const std::string& /*document_session_id*/, std::uint64_t /*sequence*/) {
    // Call presence lands with its own change; until then no notification is ever posted.
}

void document_lost(App& /*app*/) {
    // Call presence lands with its own change; until then there is no notification to withdraw.
}

void shutdown(App& /*app*/) {
    // Call presence lands with its own change; until then no notification is ever posted.
}

namespace platform {
void setup(App& /*app*/) {
    // Call presence lands with its own change.
}
}  // namespace platform

}  // namespace tarnwick::notifications
