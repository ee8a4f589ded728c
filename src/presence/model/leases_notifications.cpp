/*
 * Implements the call-notification lease as plain state transitions. A report makes the reported
 * call current and may queue one notice for it. admit checks that notice against the lifecycle
 * observation and marks it submitted once. The opt-in and permission methods gate everything
 * through a saturating epoch. Methods that drop a notice return its identifier instead of
 * withdrawing it, so callers can reach the desktop service after releasing the lock. record bumps
 * a counter and remembers the stage, and both are copied out for the diagnostics lines.
 */
#include "presence/model/leases_notifications.hpp"

#include <utility>

#include "core/saturating.hpp"
#include "core/uuid.hpp"
#include "presence/model/leases_common.hpp"

namespace tarnwick::notifications {

std::string new_identifier() { return std::string(kIdentifierPrefix) + uuid::v4(); }

void Lease::count(Counter counter) {
    auto& value = counters[static_cast<std::size_t>(counter)];
    value = saturating_increment(value);
}

void Lease::record(Counter counter, std::string_view stage_text) {
    count(counter);
    stage = std::string(stage_text);
}

// A missing token fails before any dereference, so a report without a call never permits. The
// sequence must match exactly, which is why admit first advances it for the same call.
bool Lease::permits(std::string_view identifier, std::string_view document, std::uint64_t sequence,
                    const std::optional<std::string>& token) const {
    return !closing && opt_in && authorized && (!lost_document || *lost_document != document) && incoming &&
           incoming->document == document && incoming->sequence == sequence && token && incoming->token == *token &&
           notice && notice->identifier == identifier && notice->document == document && notice->token == *token;
}

// Remembering the call as settled before dropping it stops a later report of the same call from
// queuing a second notice.
std::optional<std::string> Lease::clear() {
    if (incoming) {
        settled = Settled{incoming->document, incoming->token};
        incoming.reset();
    }
    std::optional<std::string> withdrawn;
    if (notice) withdrawn = std::move(notice->identifier);
    notice.reset();
    return withdrawn;
}

ReportOutcome Lease::report(const std::string& document, std::uint64_t sequence,
                            const std::optional<std::string>& token,
                            const std::function<std::string()>& make_identifier) {
    ReportOutcome outcome;
    // Reports of a document whose process died are ignored; the first report of any other document
    // clears that mark.
    if (closing || lost_document == document) return outcome;
    lost_document.reset();
    current_document = document;
    if (token) count(Counter::incoming_reports);
    // Reports 5 and 6 of document A with the same token keep the notice in flight. A new token,
    // another document or a report without a token settles the old call and withdraws its notice.
    const bool same_call = token && incoming && incoming->document == document && incoming->token == *token;
    if (!same_call) outcome.withdraw = clear();
    if (token) {
        incoming = Incoming{document, *token, sequence};
    } else {
        incoming.reset();
    }
    // The optional compares unequal when empty, so a notice is made once per call: never for a
    // settled call and never while one is in flight.
    if (token && opt_in && authorized && settled != Settled{document, *token} && !notice) {
        notice = Notice{make_identifier(), document, *token, false};
        record(Counter::queued, stage::queued);
        // Queuing a new notice clears the failure, so the status stops reporting a past delivery
        // error.
        delivery_failed = false;
        outcome.submit = notice->identifier;
    }
    return outcome;
}

void Lease::drop_unsubmitted(std::string_view identifier) {
    if (notice && notice->identifier == identifier && !notice->submitted) {
        notice.reset();
        record(Counter::admission_rejected, stage::admission_rejected);
    }
}

bool Lease::admit(std::string_view identifier, bool submit, const std::optional<Observed>& observed) {
    // With no observation (disconnected page or no report), nothing can be current; a submit
    // attempt drops the unsubmitted notice.
    if (!observed) {
        if (submit) drop_unsubmitted(identifier);
        return false;
    }
    // The lifecycle may hold a newer report of the same call than the lease has seen, because
    // fan-out runs outside its lock. The sequence only moves forward here, so the exact test in
    // permits still passes.
    if (incoming && incoming->document == observed->document && observed->token &&
        incoming->token == *observed->token && observed->sequence >= incoming->sequence) {
        incoming->sequence = observed->sequence;
    }
    const bool verdict = permits(identifier, observed->document, observed->sequence, observed->token);
    if (!submit) return verdict;
    if (!verdict) {
        drop_unsubmitted(identifier);
        return false;
    }
    // A second submit of the same notice returns false, so the desktop receives it at most once.
    if (notice->submitted) return false;
    notice->submitted = true;
    // Settling at submit keeps the call from being notified again even after the notice is
    // cleared.
    settled = Settled{notice->document, notice->token};
    record(Counter::submitted, stage::submitted);
    return true;
}

Result<std::optional<std::uint64_t>> Lease::enable() {
    if (closing) return fail(std::string(kClosing));
    // A question is already open: nothing changes and no epoch is returned.
    if (requesting) return std::optional<std::uint64_t>();
    opt_in = true;
    requesting = true;
    // Bumping the epoch makes any answer to an earlier question dead in answer.
    epoch = saturating_increment(epoch);
    return std::optional<std::uint64_t>(epoch);
}

std::optional<std::string> Lease::disable() {
    opt_in = false;
    requesting = false;
    // The bump also kills an answer still pending. For example, enable returns 3, disable moves
    // the epoch to 4, and answer(3) is then ignored.
    epoch = saturating_increment(epoch);
    return clear();
}

AuthorizationOutcome Lease::answer(std::uint64_t asked_epoch, bool granted, bool error) {
    AuthorizationOutcome outcome;
    outcome.live = asked_epoch == epoch && !closing && opt_in;
    if (!outcome.live) return outcome;
    requesting = false;
    authorized = granted && !error;
    if (!authorized) outcome.withdraw = clear();
    return outcome;
}

void Lease::startup_permission(bool granted) {
    // An epoch of 0 means no enable or disable has run yet, so only then may the start-up reading
    // set the permission.
    if (!closing && opt_in && epoch == 0) authorized = granted;
}

std::optional<std::string> Lease::permission(bool granted) {
    authorized = granted;
    if (granted) return std::nullopt;
    return clear();
}

// The counter moves for any identifier, but only the current notice marks delivery as failed.
void Lease::completed(std::string_view identifier, bool error) {
    if (error) {
        record(Counter::os_error, stage::os_error);
        if (notice && notice->identifier == identifier) delivery_failed = true;
    } else {
        record(Counter::os_accepted, stage::os_accepted);
    }
}

bool Lease::presentation(bool admitted, bool foreground) {
    if (!admitted) {
        record(Counter::stale_suppressed, stage::stale_presentation_suppressed);
        return false;
    }
    if (foreground) {
        record(Counter::foreground_suppressed, stage::foreground_suppressed);
        return false;
    }
    record(Counter::presentation_requested, stage::presentation_requested);
    return true;
}

void Lease::opened(bool allowed) {
    if (allowed) {
        record(Counter::opened, stage::open_requested);
    } else {
        record(Counter::stale_open_rejected, stage::stale_open_rejected);
    }
}

std::optional<std::string> Lease::lose_process() {
    // The last reported document is marked lost, so report ignores its further reports.
    lost_document = current_document;
    return clear();
}

std::string Lease::status_text(const platform::Texts& texts) const {
    // A pending question is shown first, then the opt-in, the permission and the last delivery.
    if (requesting) return texts.notifications_status_requesting;
    if (!opt_in) return std::string(kStatusOff);
    if (!authorized) return texts.notifications_status_not_authorized;
    if (delivery_failed) return texts.notifications_status_delivery_failed;
    return std::string(kStatusOn);
}

std::array<std::string, 2> Diagnostics::lines() const {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    std::string first = std::string("Incoming notifications: opt-in=") + flag(opt_in) +
                        ", permission=" + flag(authorized) + ", incoming-present=" + flag(incoming_present) +
                        ", notice-in-flight=" + flag(notice_in_flight);
    std::string second = "Notification pipeline: stage=" + stage;
    // Counters are emitted in kCounterLabels order as ", label=value".
    for (std::size_t i = 0; i < kCounterCount; ++i) {
        second += ", " + std::string(kCounterLabels[i]) + "=" + std::to_string(counters[i]);
    }
    return {std::move(first), std::move(second)};
}

Diagnostics Lease::diagnostics() const {
    return Diagnostics{opt_in, authorized, incoming.has_value(), notice.has_value(), stage, counters};
}

}  // namespace tarnwick::notifications
