// The call-notification lease: which call of which document is current, the one notification
// request in flight, the last handled call (not notified twice), the user's opt-in and the
// desktop's permission, and the pipeline record the diagnostics show. Pure state; callers hold
// the lease's lock (and, where a method says so, read the lifecycle record first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/texts.hpp"

namespace tarnwick::notifications {

inline constexpr std::string_view kIdentifierPrefix = "tarnwick-comms-incoming-";
inline constexpr std::string_view kCategory = "tarnwick-comms-incoming";
inline constexpr std::string_view kOpenAction = "tarnwick-open-comms";
inline constexpr std::string_view kOpenActionTitle = "Open Tarnwick";
inline constexpr std::string_view kTitle = "Tarnwick";
inline constexpr std::string_view kBody = "Incoming call. Open Tarnwick to respond.";
// The notice when the call-notification choice could not be stored for the next run.
inline constexpr std::string_view kPreferenceNotSaved =
    "Incoming Call Notifications could not be saved, so the choice applies only until Tarnwick quits. "
    "Check that the disk has free space and that your settings folder can be written, then switch it again.";
inline constexpr std::string_view kPreferenceKey = "TarnwickCommsIncomingNotifications";
inline constexpr std::string_view kRefusalTitle = "Notifications are off";
inline constexpr std::string_view kNotNow = "Not Now";

inline constexpr std::string_view kStateUnavailable = "Notification state unavailable";
inline constexpr std::string_view kClosing = "The app is closing";
inline constexpr std::string_view kStatusUnavailable = "Notification state unavailable.";
inline constexpr std::string_view kStatusOff =
    "Call notifications are off. Turn them on to be alerted when a call comes in.";
inline constexpr std::string_view kStatusOn =
    "Call notifications are on. Clicking one brings Tarnwick to the front; it does not answer the call.";

// The pipeline's last step.
namespace stage {
inline constexpr std::string_view queued = "queued";
inline constexpr std::string_view submitted = "submitted";
inline constexpr std::string_view admission_rejected = "admission-rejected";
inline constexpr std::string_view os_accepted = "os-accepted";
inline constexpr std::string_view os_error = "os-error";
inline constexpr std::string_view foreground_suppressed = "foreground-suppressed";
inline constexpr std::string_view presentation_requested = "presentation-requested";
inline constexpr std::string_view stale_presentation_suppressed = "stale-presentation-suppressed";
inline constexpr std::string_view open_requested = "open-requested";
inline constexpr std::string_view stale_open_rejected = "stale-open-rejected";
}  // namespace stage

// The counters, in lease and diagnostics order.
enum class Counter : std::size_t {
    incoming_reports,
    queued,
    submitted,
    os_accepted,
    os_error,
    admission_rejected,
    foreground_suppressed,
    presentation_requested,
    stale_suppressed,
    opened,
    stale_open_rejected,
};
inline constexpr std::size_t kCounterCount = 11;
inline constexpr std::array<std::string_view, kCounterCount> kCounterLabels = {
    "incoming-reports",
    "queued",
    "submitted",
    "OS-accepted",
    "OS-error",
    "admission-rejected",
    "foreground-suppressed",
    "presentation-requested",
    "stale-suppressed",
    "opened",
    "stale-open-rejected",
};

// A fresh notice identifier: the prefix and a lowercase version-4 UUID (60 characters).
std::string new_identifier();

struct Incoming {
    std::string document;
    std::string token;
    std::uint64_t sequence = 0;
};

struct Settled {
    std::string document;
    std::string token;
    friend bool operator==(const Settled&, const Settled&) = default;
};

struct Notice {
    std::string identifier;
    std::string document;
    std::string token;
    bool submitted = false;
};

// What delivery and permission checks read from the lifecycle record: absent when there is no
// last report or the page is not connected.
struct Observed {
    std::string document;
    std::uint64_t sequence = 0;
    std::optional<std::string> token;
};

// What a report asks the caller to do once both locks are released.
struct ReportOutcome {
    std::optional<std::string> withdraw;  // the cleared notice
    std::optional<std::string> submit;    // defer the submit step for this new notice
};

// What an answer to the permission question asks of the caller.
struct AuthorizationOutcome {
    bool live = false;  // the answer belongs to the current question; otherwise ignore it entirely
    std::optional<std::string> withdraw;
};

inline constexpr std::string_view kDiagnosticsUnavailable = "Incoming notification diagnostics: unavailable";

// The values of the two diagnostics lines, read under one lock.
struct Diagnostics {
    bool opt_in = false;
    bool authorized = false;
    bool incoming_present = false;
    bool notice_in_flight = false;
    std::string stage;
    std::array<std::uint64_t, kCounterCount> counters{};

    // "Incoming notifications: opt-in=..., ..." and "Notification pipeline: stage=..., ...".
    [[nodiscard]] std::array<std::string, 2> lines() const;
};

struct Lease {
    std::optional<Incoming> incoming;
    std::optional<Settled> settled;
    std::optional<Notice> notice;
    std::optional<std::string> lost_document;
    std::optional<std::string> current_document;
    std::string stage;                                    // the last pipeline step; empty at start
    std::array<std::uint64_t, kCounterCount> counters{};  // saturating, in diagnostics order
    std::uint64_t epoch = 0;                              // saturating
    bool opt_in = false;
    bool authorized = false;
    bool requesting = false;
    bool closing = false;
    bool delivery_failed = false;

    [[nodiscard]] std::uint64_t count_of(Counter counter) const { return counters[static_cast<std::size_t>(counter)]; }
    void count(Counter counter);
    void record(Counter counter, std::string_view stage_text);

    // True only for the notice in flight of the current call of this document.
    [[nodiscard]] bool permits(std::string_view identifier, std::string_view document, std::uint64_t sequence,
                               const std::optional<std::string>& token) const;
    // Settles the current call and takes the notice in flight; its identifier is to be withdrawn.
    std::optional<std::string> clear();

    // A current accepted report of the document with its call token. make_identifier is
    // called only when a notice is made.
    ReportOutcome report(const std::string& document, std::uint64_t sequence, const std::optional<std::string>& token,
                         const std::function<std::string()>& make_identifier);
    // The admission test of the submit step (submit true) and of the desktop's callbacks
    // (submit false). A notice is submitted at most once, and its call is settled then.
    bool admit(std::string_view identifier, bool submit, const std::optional<Observed>& observed);

    // The user turned call notifications on: the epoch to ask the permission question in, or
    // none when a question is already open. Fails with kClosing during exit.
    Result<std::optional<std::uint64_t>> enable();
    // The user turned them off: the notice to withdraw.
    std::optional<std::string> disable();
    // The answer to the permission question asked in the given epoch.
    AuthorizationOutcome answer(std::uint64_t asked_epoch, bool granted, bool error);
    // The permission as read at start-up, kept only while no enable or disable overtook it.
    void startup_permission(bool granted);
    // The permission as read again now: the notice to withdraw when it was lost.
    std::optional<std::string> permission(bool granted);
    // The desktop's answer to posting the notice.
    void completed(std::string_view identifier, bool error);
    // The will-present decision: true when the notice may be shown.
    bool presentation(bool admitted, bool foreground);
    // A click on the notification: whether it was allowed to bring the window forward.
    void opened(bool allowed);
    // The web content process of the current document died.
    std::optional<std::string> lose_process();

    [[nodiscard]] std::string status_text(const platform::Texts& texts) const;
    [[nodiscard]] Diagnostics diagnostics() const;

private:
    void drop_unsubmitted(std::string_view identifier);
};

}  // namespace tarnwick::notifications
