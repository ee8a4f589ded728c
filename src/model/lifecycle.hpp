// The main document's lifecycle: the activity report a page sends, the shell's record of the
// document's work state, and every decision taken against that record before something could
// interrupt the page's work (reload, quit, install, navigation, document windows, downloads,
// prints and the update download).
//
// Nothing here locks, blocks or talks to the desktop. Every ActivityState method runs while its
// caller holds ShellState::activity, takes the current instant as an argument, and either
// changes the record in one step or leaves it exactly as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnwick::lifecycle {

// ---- The activity report ------------------------------------------------------------------

// The order is part of the protocol: it is the order the page and the diagnostics list them in.
enum class BusyReason : std::uint8_t { call, unsaved_work, upload, mutation, authentication };
enum class Knowledge : std::uint8_t { known, unknown };
enum class SecurityNavigationKind : std::uint8_t { authentication, logout, workspace_switch };
// Never part of a report: the shell names the action in its challenge event.
enum class Action : std::uint8_t { reload, quit, install };

// The protocol's names: "call", "unsaved-work", "workspace-switch", "reload", ...
std::string_view name(BusyReason value) noexcept;
std::string_view name(Knowledge value) noexcept;
std::string_view name(SecurityNavigationKind value) noexcept;
std::string_view name(Action value) noexcept;

// A sign-in, sign-out or workspace switch the page is about to make in the main frame.
struct SecurityNavigation {
    SecurityNavigationKind kind = SecurityNavigationKind::authentication;
    std::string path;

    friend bool operator==(const SecurityNavigation&, const SecurityNavigation&) = default;
};

inline constexpr std::uint64_t kMaxSafeSequence = (std::uint64_t{1} << 53) - 1;
inline constexpr std::size_t kMaxBusyReasons = 5;
inline constexpr std::size_t kMaxPathBytes = 256;
inline constexpr std::size_t kMaxCompactBytes = 1024;

// The reader's only failure text; the report command hands it to the page unchanged.
inline constexpr std::string_view kSchemaRejected = "Activity schema rejected";

struct Activity {
    std::uint8_t protocol_version = 1;
    std::string document_session_id;
    std::uint64_t sequence = 0;
    bool ready = false;
    Knowledge knowledge = Knowledge::unknown;
    std::vector<BusyReason> busy_reasons;  // in the page's order, repetitions kept
    std::optional<std::string> challenge_id;
    std::optional<SecurityNavigation> security_navigation;
    std::optional<std::string> incoming_call_token;

    friend bool operator==(const Activity&, const Activity&) = default;

    // Reads a report from its object form or its nine-element array form. A value absent
    // and a value null are the same; anything else outside the schema refuses the whole
    // report with kSchemaRejected.
    static Result<Activity> read(const json::Value& value);

    // The limits of protocol version 1: ids that read as UUIDs, at most five busy reasons,
    // a bounded path without query, fragment or control characters, a canonical v4 call
    // token only beside `ready` and "call", and a compact form of at most 1024 bytes.
    // Repeated busy reasons pass here; acceptance refuses them with its own text.
    [[nodiscard]] bool validate() const;

    // One JSON object without whitespace, keys in the protocol's fixed order, `challengeId`
    // always present. Fails only for text that is not UTF-8, which no report read from JSON
    // can hold.
    [[nodiscard]] Result<std::string> compact() const;

    [[nodiscard]] bool lists(BusyReason reason) const noexcept;
    // `ready`, `knowledge` "known" and no busy reason.
    [[nodiscard]] bool clean() const noexcept;
};

// ---- The lifecycle record -----------------------------------------------------------------

inline constexpr std::chrono::milliseconds kChallengeTimeout{1500};
inline constexpr std::chrono::milliseconds kApprovalTimeout{300};
inline constexpr std::chrono::milliseconds kNavigationApprovalTimeout{1500};
inline constexpr std::chrono::seconds kRateWindow{1};
// How long a committed reload may take to bring its new document: a server that never answers,
// or trickles its answer, must not keep the commit (and so Reload and Quit) for longer.
inline constexpr std::chrono::seconds kReloadDeadline{30};
inline constexpr std::size_t kMaxReportsPerWindow = 30;
inline constexpr std::size_t kMaxDocumentWindows = 3;

// The open challenge.
struct Pending {
    std::string id;
    Instant deadline{};
    Action action = Action::reload;

    friend bool operator==(const Pending&, const Pending&) = default;
};

// A challenge the page answered with a settled report in time, waiting for its commit.
struct Approval {
    std::string challenge_id;
    std::string document_session_id;
    Instant deadline{};
    std::uint64_t sequence = 0;
    Action action = Action::reload;

    friend bool operator==(const Approval&, const Approval&) = default;
};

// A security navigation the last report announced and the shell admitted.
struct NavigationApproval {
    std::string path;
    std::string document_session_id;
    Instant deadline{};
    std::uint64_t sequence = 0;

    friend bool operator==(const NavigationApproval&, const NavigationApproval&) = default;
};

// The shell's own reload of the current document, handed to the webview after the reload was
// committed. While `committed` is set every other main-frame navigation is refused, so this is
// how the reload itself gets past the navigation check, once. It names the document and the
// address the webview reloads, as the engine showed it when the reload was handed over: a route
// the page changed in place (history.pushState) is what the reload asks for. Fragments are not
// compared (a reload's request does not need to carry one).
struct ReloadInFlight {
    std::string document_session_id;
    std::string url;

    friend bool operator==(const ReloadInFlight&, const ReloadInFlight&) = default;
};

enum class NavigationVerdict : std::uint8_t { absent, refused, admitted };

inline constexpr std::string_view kNavigationNotAdmitted =
    "Activity cleanup was accepted, but security navigation was not admitted. Finish or cancel native "
    "operations, close generated document windows and try again.";

// What an accepted report asks the report command to carry out once the lock is released.
struct Outcome {
    std::optional<std::string> released;  // challenge id to withdraw with the release event
    bool blocked = false;                 // run the native fallback for blocked_action
    NavigationVerdict navigation = NavigationVerdict::absent;
    std::optional<Action> approved;
    std::optional<Action> blocked_action;  // present exactly when blocked is set

    friend bool operator==(const Outcome&, const Outcome&) = default;

    // The page's answer: success, or kNavigationNotAdmitted when the announced security
    // navigation was refused. The report stays accepted either way.
    [[nodiscard]] Result<void> acknowledge() const;
};

// The state a confirmation must find unchanged after a dialog kept the lock released.
struct QuitToken {
    std::optional<std::uint64_t> last_sequence;
    std::string document_session_id;
    std::uint64_t generation = 0;

    friend bool operator==(const QuitToken&, const QuitToken&) = default;
};

inline constexpr std::string_view kInvalidReport = "Invalid bounded protocol 1 activity report";
inline constexpr std::string_view kRepeatedBusyReasons = "Repeated busy reasons are not accepted";
inline constexpr std::string_view kInactiveDocument = "The activity report belongs to an inactive document";
inline constexpr std::string_view kSequenceNotIncreasing = "Activity reports must have a strictly increasing sequence";
inline constexpr std::string_view kRateLimited = "Activity reporting rate limit exceeded";
inline constexpr std::string_view kChallengeMissing = "The lifecycle challenge is missing or expired";
inline constexpr std::string_view kCannotConfirm = "The current document cannot confirm that work is safe to close";
inline constexpr std::string_view kDocumentWindowRefused =
    "Finish the current native operation or close an existing document window first";
inline constexpr std::string_view kDownloadRefused = "Another native operation is already committed or transferring";
inline constexpr std::string_view kNotDocumentWindow =
    "Printing is restricted to the requesting generated-document window";
inline constexpr std::string_view kNativeOperationRunning = "Finish the current native operation before printing";

// What the native fallback of a guarded action decided, under one lock: refuse (tell the user
// `refusal`), act now (the action is already committed, or the exit approved), or ask the user
// and confirm against `token` when the answer comes.
struct Fallback {
    enum class Kind : std::uint8_t { refuse, act_now, ask };
    Kind kind = Kind::refuse;
    std::string_view refusal;  // set for refuse: lifecycle_block_message()
    QuitToken token;           // set for ask

    friend bool operator==(const Fallback&, const Fallback&) = default;
};

// The answer of begin_update_download: whether the mark was set, and the challenge it withdrew.
struct UpdateStart {
    bool started = false;
    std::optional<Pending> withdrawn;

    friend bool operator==(const UpdateStart&, const UpdateStart&) = default;
};

// Why a main-frame navigation within the application origin was refused; none when admitted.
enum class NavigationRefusal : std::uint8_t { none, busy, not_ready, cannot_verify };

// Makes new document and challenge ids: lowercase hyphenated version-4 UUIDs.
using IdGenerator = std::string (*)();

class ActivityState {
public:
    // The start value: a fresh document id, everything else empty or clear.
    ActivityState();
    // The same, with ids from new_id (tests that need to know the ids in advance).
    explicit ActivityState(IdGenerator new_id);

    // Member by member, the id source included.
    friend bool operator==(const ActivityState&, const ActivityState&) = default;

    // A main-frame load on the application origin started: a new document with a fresh id;
    // its predecessor's reports, challenge and approvals are forgotten (the dropped challenge
    // gets no release event). Windows, busy flags and exit flags stay.
    void navigate();

    // Judges a report against the record. Refusals change nothing but the removal of expired
    // rate-window instants; the error is one of the six k... texts above, in check order.
    Result<Outcome> accept(Activity report, Instant now);

    // ---- Admissions ------------------------------------------------------------------------

    // Opens a challenge for the action, due now + 1.5 s.
    Result<Pending> request(Action action, Instant now);
    // Commits an approved action when nothing changed since the approving report and its
    // 0.3 s have not run out. The stored approval is gone afterwards, whatever the answer.
    bool commit(const Approval& approval, Instant now);
    // A snapshot for the native quit or reload confirmation; none when something forbids both.
    [[nodiscard]] std::optional<QuitToken> quit_warning() const;
    bool confirm_quit(const QuitToken& token);
    bool confirm_reload(const QuitToken& token);  // also used for install
    // An install the user confirmed before any hosted page ever started to load.
    bool commit_startup_install(std::string_view document_session_id);
    void cancel_commit();
    // Registers a generated-document window; gives the open challenge it withdrew, if any.
    Result<std::optional<Pending>> begin_auxiliary(std::string label);
    void close_auxiliary(std::string_view label);
    // Marks a native download as running; gives the open challenge it withdrew, if any.
    Result<std::optional<Pending>> begin_native_download();
    // The download has ended: its slot is free again.
    void end_native_download();
    // Marks the print of the open document window with the label as running and drops the stored
    // approval, so an action the page approved just before is not carried out over the print.
    // Refused with kNotDocumentWindow for any other label, then with kNativeOperationRunning
    // while an action is committed or a native operation (another print included) runs.
    Result<void> begin_print(std::string_view label);
    void end_print();
    // Whether the update download may start now: it is not already running and the update
    // download rule allows it.
    [[nodiscard]] bool update_download_allowed() const noexcept;
    // Whether the running update transfer may go on: the update download rule, without its own
    // running mark.
    [[nodiscard]] bool update_transfer_allowed() const noexcept;
    // Marks the update download as running when update_download_allowed(); otherwise refused and
    // nothing changes. Drops the stored approval and withdraws the open challenge, if any (its
    // action is not carried out).
    UpdateStart begin_update_download();
    void end_update_download();
    // The verdict on a main-frame navigation within the application origin. Consumes the
    // navigation approval on every call; the verdict never depends on it, nor on the URL or the
    // instant, which callers pass so the call reads like the navigation it judges.
    bool allow_navigation_with_parity(std::string_view url, Instant now);
    // Whether the main-frame navigation being judged is the shell's own committed reload: true
    // only while `committed` is set, the document recorded in `reload_in_flight` is still the
    // current one and the URL is the one recorded (see ReloadInFlight); that spends the record.
    // Another URL leaves it for the reload itself; a record whose commit or document is gone is
    // dropped.
    bool take_reload_in_flight(std::string_view url);
    // Why a guarded action cannot go ahead, in words for the user.
    [[nodiscard]] std::string_view lifecycle_block_message() const noexcept;

    // ---- Decisions: each one lock section, the caller acts on the answer after unlocking ----

    // The native fallback for a reload: refused unless connected, no document window, no busy
    // reason in the last report and nothing quit_warning() forbids; committed at once when the
    // state confirms it; otherwise asked.
    Fallback decide_blocked_reload();
    // The native fallback for a quit: refused while quit_warning() forbids it; the exit approved
    // at once for a connected page without document windows whose last report, if any, was
    // ready without a busy reason; otherwise asked.
    Fallback decide_blocked_quit();
    // The native fallback for an install: committed at once under the quit's clean condition
    // and the reload's confirmation, otherwise refused. Never asks.
    Fallback decide_blocked_install();
    // Withdraws the open challenge when it is still the one named; false when it was answered,
    // withdrawn or dropped meanwhile.
    bool withdraw_challenge(std::string_view challenge_id);
    // The commit of an action that could not be carried out is undone, with its reload record.
    void abandon_commit();
    // Records the committed reload of `url` about to be handed to the webview (see
    // take_reload_in_flight); nothing while no commit stands. Gives the commit's number, which
    // end_overdue_commit takes once kReloadDeadline has passed.
    std::uint64_t note_reload(std::string_view url);
    // Ends the commit with the number when it still stands (its reload brought no new document in
    // time) and gives true; false when that commit is over, whatever came after it.
    bool end_overdue_commit(std::uint64_t commit_number);
    // A main-frame load ended without a new document: it failed, a stage refused it or it was
    // cancelled. A committed reload or navigation it carried can no longer complete, so the
    // commit ends with its reload record; otherwise every later guarded action and navigation
    // would be refused until some other page started.
    void end_load_without_document();
    // The main document is gone without a new application page starting (its web process died,
    // an error page or a refused commit replaced it): it is no longer connected, the record takes
    // a fresh id so its reports are refused, its challenge and approval are dropped, and its last report is forgotten,
    // since it can no longer protect work that does not exist. A commit ends with it: the reload or navigation it
    // stood for went with the document's process. Reload and quit then act at once unless a document window or a
    // native operation stands in the way. The next page start (navigate) ends the state.
    void lose_document();
    // The current document was lost (lose_document) and no new one has started since.
    [[nodiscard]] bool document_lost() const noexcept { return lost_; }
    // An approved quit is about to be carried out: the exit guard lets one exit request through.
    void allow_exit();
    // The document id to confirm an install against when nothing ever started to load and
    // nothing runs or is committed; none otherwise, and the install goes through the page.
    [[nodiscard]] std::optional<std::string> startup_install_snapshot() const;
    // Whether the main window may go to "about:blank": only before anything has loaded.
    [[nodiscard]] bool blank_allowed() const noexcept;
    // No page has ever started to load, and no document window or native operation would be cut
    // short: the home route may be loaded directly, without asking a page. A commit does not
    // count here.
    [[nodiscard]] bool fresh() const noexcept;
    // The block message would name the running download: no call is reported and the download
    // is the only native operation running, so cancelling it is what the user can do.
    [[nodiscard]] bool download_blocks_first() const noexcept;
    // The verdict on a main-frame navigation within the application origin: the shell's own
    // committed reload (spent here) or allow_navigation_with_parity admits it; a refusal also
    // cancels a commit and an exit approval, so no guarded action goes ahead over it.
    NavigationRefusal judge_navigation(std::string_view url, Instant now);
    // One exit request reaching the run loop: allowed only while approved, no call is reported,
    // no native operation runs, and either the user confirmed the quit or the page is settled.
    // Clears both approval flags whatever the outcome and cancels the commit of a refused one.
    bool decide_exit();

    // ---- Terms every guarded decision uses -------------------------------------------------

    // A download, print or update download is running.
    [[nodiscard]] bool native_operation_running() const noexcept;
    [[nodiscard]] bool document_window_open() const noexcept;
    [[nodiscard]] bool last_report_has_call() const noexcept;
    // The report is clean, no native operation runs and no document window is open.
    [[nodiscard]] bool settled(const Activity& report) const noexcept;
    // The page is settled: there is a last report and it is settled. What a commit and an exit
    // without the user's confirmation ask for.
    [[nodiscard]] bool page_settled() const noexcept;

    // ---- The record. Other subsystems read it directly, under the lock, and the page-load hook
    // marks the document connected; the busy flags and the document windows change only through
    // the admissions above (tests set any of them directly). ----------------------------------

    std::string document_session_id;
    std::optional<Activity> last_activity;
    std::optional<Pending> pending;
    std::optional<Approval> approval;
    std::set<std::string, std::less<>> auxiliary_windows;
    bool connected = false;
    bool navigated = false;
    bool ever_ready = false;
    bool committed = false;
    bool download_busy = false;
    bool print_busy = false;
    bool update_busy = false;

    // ---- Tests only: the record kept to the decisions above ------------------------------

    std::deque<Instant>& recent_reports_for_testing() { return recent_reports_; }
    [[nodiscard]] const std::deque<Instant>& recent_reports_for_testing() const { return recent_reports_; }
    std::optional<NavigationApproval>& navigation_approval_for_testing() { return navigation_approval_; }
    [[nodiscard]] const std::optional<NavigationApproval>& navigation_approval_for_testing() const {
        return navigation_approval_;
    }
    std::uint64_t& generation_for_testing() { return generation_; }
    [[nodiscard]] const std::uint64_t& generation_for_testing() const { return generation_; }
    bool& exit_allowed_for_testing() { return exit_allowed_; }
    [[nodiscard]] const bool& exit_allowed_for_testing() const { return exit_allowed_; }
    bool& quit_confirmed_for_testing() { return quit_confirmed_; }
    [[nodiscard]] const bool& quit_confirmed_for_testing() const { return quit_confirmed_; }
    std::uint64_t& commit_number_for_testing() { return commit_number_; }
    std::optional<ReloadInFlight>& reload_in_flight_for_testing() { return reload_in_flight_; }
    [[nodiscard]] const std::optional<ReloadInFlight>& reload_in_flight_for_testing() const {
        return reload_in_flight_;
    }

private:
    // Only the decisions read and change these.
    std::deque<Instant> recent_reports_;  // acceptance instants within the last second, oldest first
    std::optional<NavigationApproval> navigation_approval_;
    std::uint64_t generation_ = 0;  // moves on every document window opening or closing; saturates
    bool exit_allowed_ = false;     // the exit guard lets one exit request through
    bool quit_confirmed_ = false;   // the user confirmed that quit
    // Set by the guarded reload just before it hands the reload over; see take_reload_in_flight.
    std::optional<ReloadInFlight> reload_in_flight_;
    bool lost_ = false;  // see lose_document
    // Moves on each commit, so a deadline set for one commit never ends a later one; saturates.
    std::uint64_t commit_number_ = 0;
    void begin_commit();

    [[nodiscard]] bool same_state_as(const QuitToken& token) const noexcept;
    // navigated, ever_ready and connected are all clear: no hosted page ever started to load.
    [[nodiscard]] bool nothing_loaded() const noexcept;
    // The update download rule: nothing committed, no download or print, no document window,
    // and once a page was seen, a last report that is ready and busy with unsaved changes at most.
    [[nodiscard]] bool update_rule_allows() const noexcept;
    // Connected (or lost: nothing is left to protect), no document window, and the last report,
    // if any, lists no busy reason.
    [[nodiscard]] bool clean_for_reload() const noexcept;
    // The same, and the last report, if any, also said ready.
    [[nodiscard]] bool clean_for_quit() const noexcept;

    IdGenerator new_id_;
};

}  // namespace tarnwick::lifecycle
