// What the three call leases (background activity, attention, call notification) read from the
// lifecycle record, and the arithmetic they share.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "model/lifecycle.hpp"

namespace tarnwick::leases {

// Counters and generations stay at the maximum instead of wrapping: a wrapped generation would
// make a stale step look current again.
inline std::uint64_t saturating_increment(std::uint64_t value) noexcept {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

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
