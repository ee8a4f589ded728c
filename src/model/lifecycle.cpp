/*
 * Keeps the record that guards reload, quit, navigation and native work for the main page.
 * accept() takes the page's reports, keyed by document session id and a rising sequence and
 * limited per window. It turns an open challenge from request() into a short-lived approval, or
 * withdraws it. commit() spends that approval. navigate() and lose_document() draw a new session
 * id, which voids older reports, tokens and approvals. quit_warning() snapshots the state as a
 * token that confirm_quit and confirm_reload check again later. judge_navigation() and
 * decide_exit() each spend their one-use records on every call.
 */
#include "model/lifecycle.hpp"

#include <utility>

#include "core/saturating.hpp"
#include "core/url.hpp"
#include "core/uuid.hpp"

namespace tarnwick::lifecycle {

namespace {

Unexpected refuse(std::string_view text) { return fail(std::string(text)); }

bool has_repeats(const std::vector<BusyReason>& reasons) {
    unsigned seen = 0;
    for (const BusyReason reason : reasons) {
        // Each reason's enum value picks one bit of an unsigned, which relies on every BusyReason
        // value being below its width. For [upload, upload], the second upload finds its bit
        // already set.
        const unsigned bit = 1u << static_cast<unsigned>(reason);
        if ((seen & bit) != 0) return true;
        seen |= bit;
    }
    return false;
}

// Age of an instant; a reading from the future counts as no age at all.
Nanos age(Instant now, Instant then) { return now > then ? now - then : Nanos::zero(); }

// A reload's address as recorded and compared: the URL as the URL standard serialises it,
// without its fragment. Text that does not parse is taken as it is, up to a '#'.
std::string reload_address(std::string_view url) {
    std::string text(url);
    if (auto parsed = url::parse(url)) text = parsed->href();
    if (const auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    return text;
}

}  // namespace

// ---- ActivityState ----------------------------------------------------------------------------

ActivityState::ActivityState() : ActivityState(&uuid::v4) {}

// The first session id is drawn from the parameter at construction; the stored generator supplies
// every later one.
ActivityState::ActivityState(IdGenerator new_id) : document_session_id(new_id()), new_id_(new_id) {}

// reload_in_flight_ is kept here; take_reload_in_flight discards it later because its session id
// no longer matches.
void ActivityState::navigate() {
    navigated = true;
    document_session_id = new_id_();
    connected = false;
    last_activity.reset();
    pending.reset();
    approval.reset();
    committed = false;
    navigation_approval_.reset();
    recent_reports_.clear();
    lost_ = false;
}

// Unlike navigate(), this keeps navigated and ever_ready, and drops any reload record at once.
void ActivityState::lose_document() {
    lost_ = true;
    // A new id, so nothing still carrying the old one (a report, a call effect) can count.
    document_session_id = new_id_();
    connected = false;
    last_activity.reset();
    pending.reset();
    approval.reset();
    navigation_approval_.reset();
    recent_reports_.clear();
    committed = false;
    reload_in_flight_.reset();
}

Result<Outcome> ActivityState::accept(Activity report, Instant now) {
    // Every refusal comes before anything is recorded, so a refused report neither counts against
    // the rate nor moves the sequence.
    if (!report.validate()) return refuse(kInvalidReport);
    if (has_repeats(report.busy_reasons)) return refuse(kRepeatedBusyReasons);
    if (!connected || lost_ || report.document_session_id != document_session_id) return refuse(kInactiveDocument);
    // Sequences must rise strictly within one document; after navigate() or lose_document() there
    // is no last report, so any sequence is accepted.
    if (last_activity && report.sequence <= last_activity->sequence) return refuse(kSequenceNotIncreasing);
    while (!recent_reports_.empty() && age(now, recent_reports_.front()) > kRateWindow) recent_reports_.pop_front();
    if (recent_reports_.size() >= kMaxReportsPerWindow) return refuse(kRateLimited);
    // A report that names a challenge must name the open one, and arrive by its deadline.
    if (report.challenge_id && (!pending || pending->id != *report.challenge_id || now > pending->deadline)) {
        return refuse(kChallengeMissing);
    }

    // Accepted from here on.
    recent_reports_.push_back(now);
    const bool is_settled = settled(report);
    if (report.ready) ever_ready = true;

    Outcome outcome;
    // Any accepted report spends an earlier navigation approval, so an approval only ever belongs
    // to the latest report.
    navigation_approval_.reset();
    if (report.security_navigation) {
        // Unknown knowledge may still sign in or out, but not switch the workspace under work
        // the page cannot account for.
        const bool admitted = report.busy_reasons.empty() && report.ready &&
                              !(report.security_navigation->kind == SecurityNavigationKind::workspace_switch &&
                                report.knowledge == Knowledge::unknown) &&
                              !native_operation_running() && !committed && !document_window_open();
        outcome.navigation = admitted ? NavigationVerdict::admitted : NavigationVerdict::refused;
        if (admitted) {
            navigation_approval_ = NavigationApproval{report.security_navigation->path, document_session_id,
                                                      now + kNavigationApprovalTimeout, report.sequence};
        }
    }

    const bool answers_challenge = report.challenge_id.has_value();
    const std::uint64_t sequence = report.sequence;
    last_activity = std::move(report);
    // Each accepted report also spends an earlier approval; commit() needs the approving report to
    // still be the last one.
    approval.reset();

    const auto withdraw = [&] {
        outcome.released = std::move(pending->id);
        outcome.blocked = true;
        outcome.blocked_action = pending->action;
        pending.reset();
    };
    // An unsettled report disarms a pending exit and withdraws an open challenge, returning its id
    // and action as blocked.
    if (!is_settled) {
        exit_allowed_ = false;
        if (pending) withdraw();
    } else if (pending) {
        if (now > pending->deadline) {
            withdraw();
        } else if (answers_challenge) {
            // A settled answer in time turns the challenge into an approval tied to this report's
            // sequence and the current session.
            approval = Approval{pending->id, document_session_id, now + kApprovalTimeout, sequence, pending->action};
            outcome.approved = pending->action;
            pending.reset();
        }
        // In time without an answer: the challenge stays open for the answer still to come.
    }
    return outcome;
}

// ---- Admissions -----------------------------------------------------------------------------

Result<Pending> ActivityState::request(Action action, Instant now) {
    // Only one challenge is open at a time, and none while a commit, native work or a document
    // window is under way.
    if (!connected || pending || committed || native_operation_running() || document_window_open()) {
        return refuse(kCannotConfirm);
    }
    pending = Pending{new_id_(), now + kChallengeTimeout, action};
    return *pending;
}

bool ActivityState::commit(const Approval& copy, Instant now) {
    // The stored approval is taken out before any check, so it is spent whether this commit
    // succeeds or not; a repeated call with the same copy fails.
    const std::optional<Approval> stored = std::exchange(approval, std::nullopt);
    if (!stored) return false;
    // The copy's deadline and challenge id are not trusted; only what identifies the approving
    // report is compared.
    if (stored->action != copy.action || stored->document_session_id != copy.document_session_id ||
        stored->sequence != copy.sequence) {
        return false;
    }
    if (now > stored->deadline) return false;
    if (document_session_id != stored->document_session_id) return false;
    // No report since the approving one, and the page still settled.
    if (!last_activity || last_activity->sequence != stored->sequence || !page_settled()) return false;
    begin_commit();
    return true;
}

std::optional<QuitToken> ActivityState::quit_warning() const {
    // No token while a call is listed or native work, a commit or a challenge is under way: these
    // are refused outright, not asked about.
    if (last_report_has_call() || native_operation_running() || committed || pending) return std::nullopt;
    QuitToken token;
    if (last_activity) token.last_sequence = last_activity->sequence;
    token.document_session_id = document_session_id;
    token.generation = generation_;
    return token;
}

// The token still holds only while the session, last sequence and generation are unchanged and no
// blocker has appeared since quit_warning.
bool ActivityState::same_state_as(const QuitToken& token) const noexcept {
    if (document_session_id != token.document_session_id) return false;
    const std::optional<std::uint64_t> last_sequence =
        last_activity ? std::optional<std::uint64_t>(last_activity->sequence) : std::nullopt;
    if (last_sequence != token.last_sequence) return false;
    if (generation_ != token.generation) return false;
    return !last_report_has_call() && !native_operation_running() && !committed && !pending;
}

bool ActivityState::confirm_quit(const QuitToken& token) {
    if (!same_state_as(token)) return false;
    // Both flags are read and spent by decide_exit.
    quit_confirmed_ = true;
    exit_allowed_ = true;
    return true;
}

bool ActivityState::confirm_reload(const QuitToken& token) {
    if (!same_state_as(token) || document_window_open()) return false;
    if (last_activity && !last_activity->busy_reasons.empty()) return false;
    begin_commit();
    navigation_approval_.reset();
    return true;
}

bool ActivityState::commit_startup_install(std::string_view id) {
    // The id must be the one startup_install_snapshot gave, and nothing may have loaded or started
    // since.
    if (document_session_id != id || !fresh() || committed) return false;
    begin_commit();
    navigation_approval_.reset();
    return true;
}

void ActivityState::cancel_commit() {
    committed = false;
    approval.reset();
    navigation_approval_.reset();
    exit_allowed_ = false;
    quit_confirmed_ = false;
}

bool ActivityState::allow_navigation_with_parity(std::string_view /*url*/, Instant /*now*/) {
    // The announced approval is spent here whatever the verdict; the verdict itself rests on the
    // record alone, so an approval can never open a navigation the record would refuse.
    navigation_approval_.reset();
    if (native_operation_running()) return false;
    // A connected page's clean report speaks for it, beside a document window or a commit too;
    // without one, a page that lists no busy reason (or a lost one) will do while nothing is
    // committed.
    const bool clean_page = connected && last_activity && last_activity->clean();
    // The navigation passes when the record is untouched, when a connected page's last report is
    // clean, or when nothing is committed and the page is clean for a reload.
    return fresh() || clean_page || (!committed && clean_for_reload());
}

bool ActivityState::take_reload_in_flight(std::string_view url) {
    if (!reload_in_flight_) return false;
    // A record left behind by a reload that never reached its check (the commit was cancelled,
    // refused or a new document started) opens nothing.
    if (!committed || reload_in_flight_->document_session_id != document_session_id) {
        reload_in_flight_.reset();
        return false;
    }
    // A different address keeps the record, so the reload's own navigation can still take it
    // later.
    if (reload_address(url) != reload_in_flight_->url) return false;
    reload_in_flight_.reset();
    return true;
}

std::string_view ActivityState::lifecycle_block_message() const noexcept {
    // The first condition that holds picks the message: a page with a call and unsaved work gets
    // the call message.
    if (last_report_has_call()) return "Finish the current call before reloading or quitting. Your call remains open.";
    if (native_operation_running()) {
        return "A download, print or desktop update is still running. Let it finish before trying again.";
    }
    if (document_window_open()) {
        return "Close the generated document windows before trying again. Your Tarnwick window remains open.";
    }
    if (lost_ && (committed || pending)) {
        return "Another desktop action is still being checked or applied. Let it finish before trying again.";
    }
    if (lost_) return "The safety check did not complete. Try again in a moment; your current page remains open.";
    if (!last_activity || !connected) {
        return "The page is still connecting to the desktop. Wait for it to finish loading, then try again.";
    }
    if (last_activity->lists(BusyReason::authentication)) {
        return "Your sign-in is being checked or changed. Let that finish, then try again.";
    }
    if (last_activity->lists(BusyReason::upload) || last_activity->lists(BusyReason::mutation)) {
        return "A save, upload or other operation is still running. Let it finish before trying again.";
    }
    if (last_activity->lists(BusyReason::unsaved_work)) {
        return "Save or discard your unsaved changes before trying again. Your current page remains open.";
    }
    if (!last_activity->ready || last_activity->knowledge == Knowledge::unknown) {
        return "The desktop cannot yet confirm this page's work status. Wait a moment and try again; your current "
               "page remains open.";
    }
    if (committed || pending) {
        return "Another desktop action is still being checked or applied. Let it finish before trying again.";
    }
    return "The safety check did not complete. Try again in a moment; your current page remains open.";
}

// ---- Decisions --------------------------------------------------------------------------------

bool ActivityState::clean_for_reload() const noexcept {
    // A lost document counts as connected here, so a reload can recover it while no document
    // window is open.
    return (connected || lost_) && !document_window_open() && (!last_activity || last_activity->busy_reasons.empty());
}

bool ActivityState::clean_for_quit() const noexcept {
    // Quitting also needs the last report, if there is one, to say ready.
    return clean_for_reload() && (!last_activity || last_activity->ready);
}

Fallback ActivityState::decide_blocked_reload() {
    // A reload gets a token only when the page is clean for one, and goes ahead at once when
    // confirm_reload accepts it; otherwise the token goes with the question to the user.
    const std::optional<QuitToken> token = clean_for_reload() ? quit_warning() : std::nullopt;
    if (!token) return Fallback{Fallback::Kind::refuse, lifecycle_block_message(), {}};
    if (confirm_reload(*token)) return Fallback{Fallback::Kind::act_now, {}, {}};
    return Fallback{Fallback::Kind::ask, {}, *token};
}

Fallback ActivityState::decide_blocked_quit() {
    const std::optional<QuitToken> token = quit_warning();
    if (!token) return Fallback{Fallback::Kind::refuse, lifecycle_block_message(), {}};
    // Quit acts at once only when clean for quitting; otherwise the user is asked, and the token
    // is checked again by confirm_quit.
    if (clean_for_quit() && confirm_quit(*token)) return Fallback{Fallback::Kind::act_now, {}, {}};
    return Fallback{Fallback::Kind::ask, {}, *token};
}

Fallback ActivityState::decide_blocked_install() {
    // An install never asks the user: it goes ahead at once or is refused with the message.
    if (clean_for_quit()) {
        if (const auto token = quit_warning(); token && confirm_reload(*token)) {
            return Fallback{Fallback::Kind::act_now, {}, {}};
        }
    }
    return Fallback{Fallback::Kind::refuse, lifecycle_block_message(), {}};
}

bool ActivityState::withdraw_challenge(std::string_view challenge_id) {
    if (!pending || pending->id != challenge_id) return false;
    pending.reset();
    return true;
}

void ActivityState::abandon_commit() {
    committed = false;
    reload_in_flight_.reset();
}

std::uint64_t ActivityState::note_reload(std::string_view url) {
    // A reload is recorded only during a commit. The commit number returned lets
    // end_overdue_commit tell this commit from a later one.
    if (committed) reload_in_flight_ = ReloadInFlight{document_session_id, reload_address(url)};
    return commit_number_;
}

bool ActivityState::end_overdue_commit(std::uint64_t commit_number) {
    // A different number means a newer commit began, so a timer from an older one changes nothing.
    if (!committed || commit_number != commit_number_) return false;
    end_load_without_document();
    return true;
}

void ActivityState::begin_commit() {
    committed = true;
    // Saturating, so the number never wraps back to one already given out.
    commit_number_ = saturating_increment(commit_number_);
}

void ActivityState::end_load_without_document() {
    committed = false;
    reload_in_flight_.reset();
}

void ActivityState::allow_exit() { exit_allowed_ = true; }

std::optional<std::string> ActivityState::startup_install_snapshot() const {
    if (!fresh() || committed) return std::nullopt;
    return document_session_id;
}

bool ActivityState::blank_allowed() const noexcept { return nothing_loaded(); }

bool ActivityState::fresh() const noexcept {
    return nothing_loaded() && !document_window_open() && !native_operation_running();
}

bool ActivityState::download_blocks_first() const noexcept {
    return download_busy && !print_busy && !update_busy && !last_report_has_call();
}

NavigationRefusal ActivityState::judge_navigation(std::string_view url, Instant now) {
    // Both are asked every time: each spends its record whatever the other says.
    const bool own_reload = take_reload_in_flight(url);
    const bool admitted = allow_navigation_with_parity(url, now);
    if (admitted || own_reload) return NavigationRefusal::none;
    // A refused navigation also drops the commit, the reload record and any exit allowance. The
    // reason follows: native work or busy reasons give busy, no report gives not_ready, and
    // otherwise cannot_verify.
    committed = false;
    reload_in_flight_.reset();
    exit_allowed_ = false;
    if (native_operation_running()) return NavigationRefusal::busy;
    if (!last_activity) return NavigationRefusal::not_ready;
    if (!last_activity->busy_reasons.empty()) return NavigationRefusal::busy;
    return NavigationRefusal::cannot_verify;
}

bool ActivityState::decide_exit() {
    // Exit needs an earlier allowance, no listed call, no native work, and either a confirmed quit
    // or a settled page.
    const bool allowed =
        exit_allowed_ && !last_report_has_call() && !native_operation_running() && (quit_confirmed_ || page_settled());
    // One approval admits at most one exit request, whatever the outcome.
    exit_allowed_ = false;
    quit_confirmed_ = false;
    if (!allowed) cancel_commit();
    return allowed;
}

// ---- Terms ------------------------------------------------------------------------------------

bool ActivityState::native_operation_running() const noexcept { return download_busy || print_busy || update_busy; }

bool ActivityState::document_window_open() const noexcept { return !auxiliary_windows.empty(); }

// True only before any navigation, any ready report and any connection.
bool ActivityState::nothing_loaded() const noexcept { return !navigated && !ever_ready && !connected; }

bool ActivityState::last_report_has_call() const noexcept {
    return last_activity && last_activity->lists(BusyReason::call);
}

bool ActivityState::settled(const Activity& report) const noexcept {
    // A clean report is not enough while native work runs or a document window is open.
    return report.clean() && !native_operation_running() && !document_window_open();
}

bool ActivityState::page_settled() const noexcept { return last_activity && settled(*last_activity); }

}  // namespace tarnwick::lifecycle
