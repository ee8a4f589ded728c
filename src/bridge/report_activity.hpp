// The page command through which the main document delivers its activity reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/invoke.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "model/lifecycle.hpp"
#include "platform/window.hpp"

namespace tarnwick {

class App;

inline constexpr std::string_view kReportRestricted = "Activity reporting is restricted to the compiled main document";
inline constexpr std::string_view kSenderUrlUnavailable = "Sender URL unavailable";
inline constexpr std::string_view kReportTooLarge = "Activity payload exceeds limit";
inline constexpr std::string_view kLifecycleUnavailable = "Lifecycle state unavailable";

// A byte sink that only counts. The count saturates; a write that takes it over 2048 fails.
class BoundedWriter {
public:
    static constexpr std::uint64_t kLimit = 2048;

    Result<void> write(std::string_view chunk) { return add(chunk.size()); }
    // What write() does with a chunk's length.
    Result<void> add(std::uint64_t bytes);
    [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

private:
    std::uint64_t count_ = 0;
};

// Counts the value's compact JSON form into the writer without keeping it; fails as soon as a
// write fails.
Result<void> write_compact(const json::Value& value, BoundedWriter& writer);

// The command's argument: an object whose only key is "report", or an array of exactly one
// element; the report in either of its forms. Anything else: "Activity schema rejected".
struct ReportRequest {
    static Result<lifecycle::Activity> read(const json::Value& value);
};

// Checks the sender (the window "main" on the compiled origin), bounds and reads the body,
// lets the lifecycle record judge the report, then, with the lock released, hands an accepted
// report to call presence and carries out what the acceptance decided about an open challenge.
// Success, or the text the page's promise is rejected with.
Result<void> report_activity(App& app, platform::Window& window, const invoke::Body& body);

}  // namespace tarnwick
