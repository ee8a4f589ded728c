// What the three call leases (background activity, attention, call notification) read from the
// lifecycle record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/lifecycle.hpp"

namespace tarnwick::leases {

// The call token of a report: its incomingCallToken, taken only beside `ready` and "call".
inline std::optional<std::string> call_token(const lifecycle::Activity& report) {
    if (!report.ready || !report.lists(lifecycle::BusyReason::call)) return std::nullopt;
    return report.incoming_call_token;
}

// The fan-out re-check: the lifecycle lock was released between acceptance and each step, so a
// step acts only while the page is connected and the report it was handed is still the last one
// of the current document.
inline bool still_current(const lifecycle::ActivityState& state, std::string_view document, std::uint64_t sequence) {
    return state.connected && state.last_activity && state.document_session_id == document &&
           state.last_activity->sequence == sequence;
}

}  // namespace tarnwick::leases
