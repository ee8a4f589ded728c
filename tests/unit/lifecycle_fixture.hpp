// Shared setup of the lifecycle tests: predictable ids, a connected document and reports.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "model/lifecycle.hpp"

namespace tarnwick::lifecycle::fixture {

using namespace std::chrono_literals;

// Ids that count up, so a test can tell which one a method made ("…-000000000001", …).
inline std::string counting_id() {
    static unsigned next = 0;
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012u", ++next);
    return text;
}

// A monotonic reading far from the clock's epoch, so ages before it stay meaningful.
inline const Instant t0 = Instant{} + 1000h;

// A document that has loaded and connected, with no report yet.
inline ActivityState connected_state() {
    ActivityState state(&counting_id);
    state.navigate();
    state.connected = true;
    return state;
}

// A ready report of the current document with nothing to do.
inline Activity clean_report(const ActivityState& state, std::uint64_t sequence) {
    Activity report;
    report.protocol_version = 1;
    report.document_session_id = state.document_session_id;
    report.sequence = sequence;
    report.ready = true;
    report.knowledge = Knowledge::known;
    return report;
}

inline Activity busy_report(const ActivityState& state, std::uint64_t sequence, std::vector<BusyReason> reasons) {
    Activity report = clean_report(state, sequence);
    report.busy_reasons = std::move(reasons);
    return report;
}

// The refusal text, or a marker when the call unexpectedly succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("<no error>") : result.error();
}

}  // namespace tarnwick::lifecycle::fixture
