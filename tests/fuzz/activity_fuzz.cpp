// Any text through the report reader, validation and the compact writer: nothing may crash,
// and a report that reads and validates must write a compact form that reads back as the same
// report and is written again byte for byte the same. Reports that get this far are also put
// to a connected lifecycle record, whose acceptance must hold its own bounds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"
#include "model/lifecycle.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

std::string fixed_id() { return "0f8fad5b-d9cb-469f-a165-70867728950e"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const auto value = json::parse_strict(text);
    if (!value) return 0;
    if (text.find('\0') != std::string_view::npos) broken("the strict reader accepted a text holding a NUL byte");
    const auto report = lifecycle::Activity::read(*value);
    if (!report) return 0;

    const bool valid = report->validate();
    const auto written = report->compact();
    // Text the strict reader let through is UTF-8, so a compact form always exists.
    if (!written) broken("a report read from JSON has no compact form");
    if (!valid) return 0;
    if (written->size() > lifecycle::kMaxCompactBytes) broken("a valid report exceeds the size bound");

    const auto reparsed = json::parse_strict(*written);
    if (!reparsed) broken("the compact form is not strict JSON");
    const auto again = lifecycle::Activity::read(*reparsed);
    if (!again) broken("the compact form does not read back");
    if (!(*again == *report)) broken("the compact form reads back as another report");
    if (!again->validate()) broken("the compact form reads back invalid");
    if (again->compact().value() != *written) broken("the compact form is not stable");

    // Acceptance against a connected record of the report's own document.
    lifecycle::ActivityState state(&fixed_id);
    state.connected = true;
    state.document_session_id = report->document_session_id;
    if (report->challenge_id) {
        state.pending =
            lifecycle::Pending{*report->challenge_id, Instant{} + std::chrono::seconds(2), lifecycle::Action::quit};
    }
    const auto outcome = state.accept(*report, Instant{} + std::chrono::seconds(1));
    if (outcome) {
        if (outcome->approved && outcome->blocked) broken("an acceptance both approved and blocked");
        if (outcome->blocked != outcome->blocked_action.has_value()) broken("blocked without its action");
        if (state.recent_reports_for_testing().size() > lifecycle::kMaxReportsPerWindow) broken("rate window overflow");
        if (!(state.last_activity == *report)) broken("the accepted report was not stored");
    }
    return 0;
}
