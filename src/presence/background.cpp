#include "presence/background.hpp"

namespace tarnwick::background {

void accepted_report(App& /*app*/, const std::string& /*document_session_id*/, std::uint64_t /*sequence*/) {
    // Call presence lands with its own change; until then no activity is ever begun.
}

void shutdown(App& /*app*/) {
    // Call presence lands with its own change; until then no activity is ever begun.
}

}  // namespace tarnwick::background
