/*
 * Runs the update session's phases through a check, an offer, a transfer and an install.
 * begin_check moves to Checking, finish_check to Available, Idle or Backoff, begin_transfer to
 * Downloading, finish_transfer to Verified and take_for_install to Installing; install_failed and
 * install_refused then lead to Backoff. Each step first checks the phase, the candidate id and the
 * candidate's age, and does nothing or fails when any of them does not fit. The refused flag marks
 * a user's refusal, so refusal_wait can report it and begin_check_after_refusal can skip the
 * install pause.
 */
#include "updates/model/session.hpp"

#include <algorithm>

namespace tarnwick::updates {
namespace {

constexpr std::int64_t kMaxBackoffSeconds = 900;
constexpr std::int64_t kBaseBackoffSeconds = 30;

}  // namespace

void Session::failed_check(Instant now) {
    // The count rises before the shift, so the first failure waits 60 s, then 120 s, 240 s and 480
    // s. A fifth failure gives 960 s, which is capped at 900.
    failures = static_cast<std::uint8_t>(std::min<int>(failures + 1, kMaxFailures));
    const std::int64_t wait = std::min<std::int64_t>(kBaseBackoffSeconds << failures, kMaxBackoffSeconds);
    retry_after = now + std::chrono::seconds(wait);
    phase = Phase::Backoff;
}

bool current(const Candidate& candidate, Instant now) {
    // A check time at or after now, as when the clock moved back, counts as current.
    if (candidate.checked_at >= now) return true;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - candidate.checked_at).count();
    return age < kCandidateLifetimeSeconds;
}

std::string available_notice(std::string_view version) {
    return "Desktop version " + std::string(version) +
           " is available. Finish calls and transfers, then open Support to download it. No installation has started.";
}

bool begin_check(Session& session, Instant now) {
    switch (session.phase) {
        case Phase::Available:
        case Phase::Verified:
            // A current candidate blocks a new check. An expired one is dropped, and the session
            // goes on from Idle.
            if (session.candidate && current(*session.candidate, now)) return false;
            session.candidate.reset();
            session.phase = Phase::Idle;
            break;
        case Phase::Checking:
        case Phase::Downloading:
        case Phase::Installing:
            return false;
        case Phase::Idle:
        case Phase::Backoff:
            break;
    }
    // Also holds in Idle, where NoNewer set a pause.
    if (session.retry_after && now < *session.retry_after) return false;
    session.phase = Phase::Checking;
    session.refused = false;
    return true;
}

std::optional<RefusalWait> refusal_wait(const Session& session, Instant now) {
    if (!session.refused) return std::nullopt;
    if (session.phase == Phase::Available && session.candidate && current(*session.candidate, now)) {
        return RefusalWait{DownloadOffer{session.candidate->id, session.candidate->update.version}};
    }
    if (session.phase == Phase::Backoff && session.retry_after && now < *session.retry_after) return RefusalWait{};
    return std::nullopt;
}

bool begin_check_after_refusal(Session& session, Instant now) {
    // refused is only set while in Backoff by install_refused, so this lifts only the install
    // retry pause; error backoff still applies.
    if (session.refused && session.phase == Phase::Backoff) session.retry_after.reset();
    return begin_check(session, now);
}

CheckOutcome finish_check(Session& session, CheckAnswer answer, const ValidatedTrust& trust, std::string new_id,
                          Instant now) {
    if (answer.kind == CheckAnswer::Kind::NoNewer) {
        session.phase = Phase::Idle;
        session.failures = 0;
        session.retry_after = now + kNoNewerPause;
        return {CheckResult::NoNewer, kNoNewerNotice};
    }
    if (answer.kind == CheckAnswer::Kind::Found && answer.update && candidate_allowed(*answer.update, trust)) {
        Update update = std::move(*answer.update);
        update.timeout = std::chrono::seconds(30);
        std::string notice = available_notice(update.version);
        // The candidate starts with no bytes and its age counted from now.
        session.candidate = Candidate{std::move(update), std::move(new_id), std::nullopt, now};
        session.phase = Phase::Available;
        session.failures = 0;
        session.retry_after.reset();
        return {CheckResult::Accepted, std::move(notice)};
    }
    // Failed answers and Found answers that fail candidate_allowed both take the backoff path.
    session.failed_check(now);
    return {CheckResult::Failed, kCheckFailedNotice};
}

std::string download_question(std::string_view version) {
    return "Download desktop version " + std::string(version) +
           "? This may transfer up to 256 MiB. Installation will require a separate confirmation after your work is "
           "safe.";
}

std::optional<DownloadOffer> download_offer(const Session& session, Instant now) {
    if (session.phase != Phase::Available || !session.candidate || !current(*session.candidate, now)) {
        return std::nullopt;
    }
    return DownloadOffer{session.candidate->id, session.candidate->update.version};
}

std::optional<Update> begin_transfer(Session& session, std::string_view id, Instant now) {
    // The id must match, so an old offer cannot start a transfer for a newer candidate.
    if (session.phase != Phase::Available || !session.candidate || session.candidate->id != id ||
        !current(*session.candidate, now)) {
        return std::nullopt;
    }
    session.phase = Phase::Downloading;
    session.refused = false;
    // Returns a copy; the candidate stays in the session for finish_transfer.
    return session.candidate->update;
}

void download_refused(Session& session, std::string_view id) {
    if (session.phase == Phase::Available && session.candidate && session.candidate->id == id) session.refused = true;
}

TransferEnd finish_transfer(Session& session, std::string_view id, std::optional<std::vector<std::uint8_t>> bytes,
                            Instant now) {
    // A transfer ending after the session has moved on leaves its state untouched.
    if (!session.candidate || session.candidate->id != id || session.phase != Phase::Downloading) {
        return TransferEnd::Ignored;
    }
    // No bytes means the transfer failed. The candidate is dropped, and the failure counts toward
    // backoff like a failed check.
    if (!bytes) {
        session.candidate.reset();
        session.failed_check(now);
        return TransferEnd::Failed;
    }
    session.candidate->bytes = std::move(bytes);
    session.phase = Phase::Verified;
    return TransferEnd::Accepted;
}

Result<Candidate> take_for_install(Session& session, Instant now) {
    // Once Verified, an expired or byteless candidate is dropped and the session goes back to
    // Idle.
    if (session.phase != Phase::Verified) return fail(kNoVerifiedUpdate);
    if (session.candidate && current(*session.candidate, now) && session.candidate->bytes) {
        session.phase = Phase::Installing;
        // The candidate leaves the session, which holds none while Installing.
        Candidate taken = std::move(*session.candidate);
        session.candidate.reset();
        return taken;
    }
    session.candidate.reset();
    session.phase = Phase::Idle;
    return fail(kUpdateExpired);
}

// The failure count is left as it is; only the install pause sets the next retry time.
void install_failed(Session& session, Instant now) {
    session.phase = Phase::Backoff;
    session.retry_after = now + kInstallRetryPause;
}

void install_refused(Session& session, Instant now) {
    install_failed(session, now);
    session.refused = true;
}

}  // namespace tarnwick::updates
