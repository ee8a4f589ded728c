// The single record of desktop-update progress and every decision taken on it. Each function
// here is one short lock section of the update flow: it takes the session and the current
// monotonic time and says what happened, so the callers hold the lock only around these calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "updates/model/release.hpp"
#include "updates/model/trust_document.hpp"

namespace tarnwick::updates {

enum class Phase : std::uint8_t {
    Idle = 0,
    Checking = 1,
    Available = 2,
    Downloading = 3,
    Verified = 4,
    Installing = 5,
    Backoff = 6
};

struct Candidate {
    Update update;
    std::string id;                                  // version-4 UUID naming the candidate
    std::optional<std::vector<std::uint8_t>> bytes;  // the verified archive, once downloaded
    Instant checked_at{};
};

inline constexpr std::uint8_t kMaxFailures = 6;
inline constexpr std::int64_t kCandidateLifetimeSeconds = 86400;

struct Session {
    std::optional<Candidate> candidate;
    std::optional<Instant> retry_after;
    Phase phase = Phase::Idle;
    std::uint8_t failures = 0;  // 0 to 6
    // The last download or install stopped because the installation could not take it (a
    // foreign file, a directory this user may not change, root). The user can fix that at any
    // moment, so a check then judges the installation again instead of answering busy for the
    // candidate's day or the back-off's minute. Cleared when a check or a transfer starts.
    bool refused = false;

    // A failed check or transfer: one more failure (at most six), a wait of min(30 * 2^failures,
    // 900) seconds, phase backoff. The candidate is left to the caller.
    void failed_check(Instant now);
};

struct UpdateState {
    GuardedMutex<Session> session;
};

// Younger than a day, counted in whole seconds from the check that accepted it; a check time
// later than now counts as no time at all.
bool current(const Candidate& candidate, Instant now);

// ---- Checks --------------------------------------------------------------------------------

// The available candidate, by id and version.
struct DownloadOffer {
    std::string id;
    std::string version;
};

inline constexpr const char* kBusyNotice =
    "An update operation is already pending, or a failed check is backing off. Open Support for the existing "
    "candidate, or try checking again later.";
inline constexpr const char* kNoNewerNotice = "No newer desktop version was found.";
inline constexpr const char* kCheckFailedNotice =
    "Desktop updates could not be checked, or the candidate was outside compiled trust. Your current installation "
    "remains available. Try again later.";
inline constexpr const char* kTrustSuffix = ". Your installed app remains available.";
std::string available_notice(std::string_view version);

inline constexpr std::chrono::seconds kNoNewerPause{30};

// The gate in front of every check: true when the phase became checking and a check may run;
// false when the shell is busy (a check, transfer or install running, a current candidate, or
// the retry time not come). An expired candidate is dropped on the way.
bool begin_check(Session& session, Instant now);

// What holds a check back after a refusal of the installation, and nothing else does: the
// candidate whose download was refused (available, current), or, after a refused install, the
// back-off that dropped its candidate (no offer).
struct RefusalWait {
    std::optional<DownloadOffer> offer;
};
std::optional<RefusalWait> refusal_wait(const Session& session, Instant now);

// begin_check once the installation has been judged again and can take an update: the back-off
// a refused install left is over.
bool begin_check_after_refusal(Session& session, Instant now);

enum class CheckResult { NoNewer, Accepted, Failed };

struct CheckOutcome {
    CheckResult result = CheckResult::Failed;
    std::string notice;
};

// Applies the answer of the check task. new_id names the candidate when one is accepted.
CheckOutcome finish_check(Session& session, CheckAnswer answer, const ValidatedTrust& trust, std::string new_id,
                          Instant now);

// ---- Download ------------------------------------------------------------------------------

inline constexpr std::uint64_t kMaxArchiveBytes = 268435456;  // 256 MiB

inline constexpr const char* kDownloadBlockedNotice =
    "Finish calls, uploads and pending operations before downloading a desktop update. Unknown activity also blocks "
    "the download.";
inline constexpr const char* kNothingToDownloadNotice =
    "There is no current update ready to download. Check for desktop updates first.";
inline constexpr const char* kDownloadTitle = "Download desktop update";
std::string download_question(std::string_view version);
inline constexpr const char* kActivityChangedNotice =
    "Activity changed while confirming. The desktop update download was kept paused.";
inline constexpr const char* kNoLongerReadyNotice =
    "That update candidate is no longer ready. Check again before downloading.";
inline constexpr const char* kTransferFailedNotice =
    "Activity changed, the download did not complete within its limit, or signature/version verification failed. "
    "No installation was attempted. Check again later; your current version remains available.";
inline constexpr const char* kTransferDoneNotice =
    "The desktop update was downloaded and its signature verified. Open Support to install and restart after "
    "calls, work and transfers are complete.";

// The candidate a user's download request would fetch: available and current.
std::optional<DownloadOffer> download_offer(const Session& session, Instant now);

// Starts the transfer of the named candidate when it is still the available, current one: the
// phase becomes downloading and the record is handed out for the transfer.
std::optional<Update> begin_transfer(Session& session, std::string_view id, Instant now);

// The installation could not take the named candidate, so its download did not start: it stays
// available, and the next check asks the installation again.
void download_refused(Session& session, std::string_view id);

enum class TransferEnd { Ignored, Failed, Accepted };

// The end of the transfer of candidate id; bytes only when the download was accepted. A
// transfer whose candidate is gone or replaced, or that is no longer downloading, changes nothing.
TransferEnd finish_transfer(Session& session, std::string_view id, std::optional<std::vector<std::uint8_t>> bytes,
                            Instant now);

// ---- Install -------------------------------------------------------------------------------

inline constexpr const char* kStateUnavailable = "Desktop update state unavailable";
inline constexpr const char* kNoVerifiedUpdate = "No signature-verified desktop update is ready to install";
inline constexpr const char* kUpdateExpired = "The verified update expired. Check and download a current candidate";
inline constexpr const char* kInstallFailed =
    "The desktop update could not be installed. Keep the current app open and use Desktop Support";
inline constexpr std::chrono::seconds kInstallRetryPause{60};

// Takes the verified, current candidate out of the session for installing (phase installing).
// A second caller finds nothing to take, so an update is never installed twice.
Result<Candidate> take_for_install(Session& session, Instant now);

// The install failed: back off a minute; the failure count is left as it was.
void install_failed(Session& session, Instant now);

// The install was refused because the installation could not take it: as a failed install, and
// the next check asks the installation again instead of waiting out the minute.
void install_refused(Session& session, Instant now);

}  // namespace tarnwick::updates
