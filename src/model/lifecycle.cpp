#include "model/lifecycle.hpp"

#include "core/utf8.hpp"

#include <array>
#include <limits>
#include <utility>

#include "core/uuid.hpp"

namespace tarnwick::lifecycle {

namespace {

constexpr std::array<std::string_view, 5> kBusyReasonNames = {"call", "unsaved-work", "upload", "mutation",
                                                              "authentication"};
constexpr std::array<std::string_view, 2> kKnowledgeNames = {"known", "unknown"};
constexpr std::array<std::string_view, 3> kKindNames = {"authentication", "logout", "workspace-switch"};
constexpr std::array<std::string_view, 3> kActionNames = {"reload", "quit", "install"};

// The report's keys in the order of its array form; the first six are required.
constexpr std::array<std::string_view, 9> kReportKeys = {
    "protocolVersion", "documentSessionId", "sequence",           "ready",            "knowledge",
    "busyReasons",     "challengeId",       "securityNavigation", "incomingCallToken"};
constexpr std::size_t kRequiredReportKeys = 6;
constexpr std::array<std::string_view, 2> kNavigationKeys = {"kind", "path"};

Unexpected refuse(std::string_view text) { return fail(std::string(text)); }

// ---- Reading --------------------------------------------------------------------------------

// An enumeration is its exact name as a string, or an object whose only key is that name
// with null as its value.
template <class E, std::size_t N>
std::optional<E> read_enum(const json::Value& value, const std::array<std::string_view, N>& names) {
    const std::string* text = nullptr;
    if (value.is_string()) {
        text = &value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        text = &value.begin().key();
    }
    if (text == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == *text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Only a JSON integer without sign, fraction or exponent counts; the strict reader keeps those
// apart, so 1.0, -1, -0 and numbers too large for 64 bits never arrive here as unsigned.
std::optional<std::uint64_t> read_unsigned(const json::Value& value, std::uint64_t max) {
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    if (number > max) return std::nullopt;
    return number;
}

std::optional<std::string> read_string(const json::Value& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Spreads an object or array form into one slot per key; a slot stays null when an object
// leaves its key out. Refuses unknown keys, missing required keys and a wrong element count.
template <std::size_t N>
bool spread(const json::Value& value, const std::array<std::string_view, N>& keys, std::size_t required,
            std::array<const json::Value*, N>& slots) {
    slots.fill(nullptr);
    if (value.is_array()) {
        if (value.size() != N) return false;
        for (std::size_t i = 0; i < N; ++i) slots[i] = &value[i];
        return true;
    }
    if (!value.is_object()) return false;
    for (auto member = value.begin(); member != value.end(); ++member) {
        std::size_t i = 0;
        while (i < N && keys[i] != member.key()) ++i;
        if (i == N) return false;
        slots[i] = &member.value();
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (slots[i] == nullptr) return false;
    }
    return true;
}

bool absent(const json::Value* slot) { return slot == nullptr || slot->is_null(); }

std::optional<SecurityNavigation> read_navigation(const json::Value& value) {
    std::array<const json::Value*, 2> slots{};
    if (!spread(value, kNavigationKeys, 2, slots)) return std::nullopt;
    auto kind = read_enum<SecurityNavigationKind>(*slots[0], kKindNames);
    auto path = read_string(*slots[1]);
    if (!kind || !path) return std::nullopt;
    return SecurityNavigation{*kind, std::move(*path)};
}

// ---- Checking -------------------------------------------------------------------------------

bool utf8(std::string_view text) { return utf8::valid(text); }

bool reads_as_uuid(std::string_view text) { return text.size() == 36 && uuid::parse_hyphenated(text).has_value(); }

bool valid_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes || path.front() != '/') return false;
    bool allowed = true;
    const bool well_formed = utf8::for_each_scalar(path, [&allowed](char32_t c) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'#' || c == U'?') allowed = false;
    });
    return well_formed && allowed;
}

// Lowercase canonical text of a version-4 UUID with the RFC 4122 variant, nothing else.
bool valid_call_token(std::string_view token) {
    const auto bytes = uuid::parse_hyphenated(token);
    if (!bytes || uuid::to_text(*bytes) != token) return false;
    const char variant = token[19];
    return token[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

bool has_repeats(const std::vector<BusyReason>& reasons) {
    unsigned seen = 0;
    for (const BusyReason reason : reasons) {
        const unsigned bit = 1u << static_cast<unsigned>(reason);
        if ((seen & bit) != 0) return true;
        seen |= bit;
    }
    return false;
}

// Age of an instant; a reading from the future counts as no age at all.
Nanos age(Instant now, Instant then) { return now > then ? now - then : Nanos::zero(); }

void saturating_increment(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

std::string_view name(BusyReason value) noexcept { return kBusyReasonNames.at(static_cast<std::size_t>(value)); }
std::string_view name(Knowledge value) noexcept { return kKnowledgeNames.at(static_cast<std::size_t>(value)); }
std::string_view name(SecurityNavigationKind value) noexcept {
    return kKindNames.at(static_cast<std::size_t>(value));
}
std::string_view name(Action value) noexcept { return kActionNames.at(static_cast<std::size_t>(value)); }

// ---- Activity -------------------------------------------------------------------------------

Result<Activity> Activity::read(const json::Value& value) {
    std::array<const json::Value*, 9> slots{};
    if (!spread(value, kReportKeys, kRequiredReportKeys, slots)) return refuse(kSchemaRejected);

    Activity report;
    const auto version = read_unsigned(*slots[0], std::numeric_limits<std::uint8_t>::max());
    auto session = read_string(*slots[1]);
    const auto sequence = read_unsigned(*slots[2], std::numeric_limits<std::uint64_t>::max());
    const auto knowledge = read_enum<Knowledge>(*slots[4], kKnowledgeNames);
    if (!version || !session || !sequence || !slots[3]->is_boolean() || !knowledge || !slots[5]->is_array()) {
        return refuse(kSchemaRejected);
    }
    report.protocol_version = static_cast<std::uint8_t>(*version);
    report.document_session_id = std::move(*session);
    report.sequence = *sequence;
    report.ready = slots[3]->get<bool>();
    report.knowledge = *knowledge;
    report.busy_reasons.reserve(slots[5]->size());
    for (const auto& element : *slots[5]) {
        const auto reason = read_enum<BusyReason>(element, kBusyReasonNames);
        if (!reason) return refuse(kSchemaRejected);
        report.busy_reasons.push_back(*reason);
    }
    if (!absent(slots[6])) {
        report.challenge_id = read_string(*slots[6]);
        if (!report.challenge_id) return refuse(kSchemaRejected);
    }
    if (!absent(slots[7])) {
        report.security_navigation = read_navigation(*slots[7]);
        if (!report.security_navigation) return refuse(kSchemaRejected);
    }
    if (!absent(slots[8])) {
        report.incoming_call_token = read_string(*slots[8]);
        if (!report.incoming_call_token) return refuse(kSchemaRejected);
    }
    return report;
}

bool Activity::validate() const {
    if (protocol_version != 1 || sequence > kMaxSafeSequence) return false;
    if (!reads_as_uuid(document_session_id)) return false;
    if (busy_reasons.size() > kMaxBusyReasons) return false;
    if (challenge_id && !reads_as_uuid(*challenge_id)) return false;
    if (security_navigation && !valid_path(security_navigation->path)) return false;
    if (incoming_call_token) {
        if (!ready || !lists(BusyReason::call) || !valid_call_token(*incoming_call_token)) return false;
    }
    const auto written = compact();
    return written && written->size() <= kMaxCompactBytes;
}

Result<std::string> Activity::compact() const {
    const bool writable = utf8(document_session_id) && (!challenge_id || utf8(*challenge_id)) &&
                          (!security_navigation || utf8(security_navigation->path)) &&
                          (!incoming_call_token || utf8(*incoming_call_token));
    if (!writable) return fail("The activity report holds text that is not UTF-8.");

    std::string out;
    out.reserve(160);
    out += R"({"protocolVersion":)";
    out += std::to_string(protocol_version);
    out += R"(,"documentSessionId":)";
    out += json::quote(document_session_id);
    out += R"(,"sequence":)";
    out += std::to_string(sequence);
    out += R"(,"ready":)";
    out += ready ? "true" : "false";
    out += R"(,"knowledge":")";
    out += name(knowledge);
    out += R"(","busyReasons":[)";
    for (std::size_t i = 0; i < busy_reasons.size(); ++i) {
        if (i != 0) out += ',';
        out += '"';
        out += name(busy_reasons[i]);
        out += '"';
    }
    out += R"(],"challengeId":)";
    out += challenge_id ? json::quote(*challenge_id) : "null";
    if (security_navigation) {
        out += R"(,"securityNavigation":{"kind":")";
        out += name(security_navigation->kind);
        out += R"(","path":)";
        out += json::quote(security_navigation->path);
        out += '}';
    }
    if (incoming_call_token) {
        out += R"(,"incomingCallToken":)";
        out += json::quote(*incoming_call_token);
    }
    out += '}';
    return out;
}

bool Activity::lists(BusyReason reason) const noexcept {
    for (const BusyReason listed : busy_reasons) {
        if (listed == reason) return true;
    }
    return false;
}

bool Activity::clean() const noexcept { return ready && knowledge == Knowledge::known && busy_reasons.empty(); }

Result<void> Outcome::acknowledge() const {
    if (navigation == NavigationVerdict::refused) return refuse(kNavigationNotAdmitted);
    return {};
}

// ---- ActivityState ----------------------------------------------------------------------------

ActivityState::ActivityState() : ActivityState(&uuid::v4) {}

ActivityState::ActivityState(IdGenerator new_id) : document_session_id(new_id()), new_id_(new_id) {}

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
}

Result<Outcome> ActivityState::accept(Activity report, Instant now) {
    if (!report.validate()) return refuse(kInvalidReport);
    if (has_repeats(report.busy_reasons)) return refuse(kRepeatedBusyReasons);
    if (!connected || report.document_session_id != document_session_id) return refuse(kInactiveDocument);
    if (last_activity && report.sequence <= last_activity->sequence) return refuse(kSequenceNotIncreasing);
    while (!recent_reports_.empty() && age(now, recent_reports_.front()) > kRateWindow) recent_reports_.pop_front();
    if (recent_reports_.size() >= kMaxReportsPerWindow) return refuse(kRateLimited);
    if (report.challenge_id && (!pending || pending->id != *report.challenge_id || now > pending->deadline)) {
        return refuse(kChallengeMissing);
    }

    // Accepted from here on.
    recent_reports_.push_back(now);
    const bool is_settled = settled(report);
    if (report.ready) ever_ready = true;

    Outcome outcome;
    navigation_approval_.reset();
    if (report.security_navigation) {
        // Unknown knowledge may still sign in or out, but not switch the workspace under work
        // the page cannot account for.
        const bool admitted =
            report.busy_reasons.empty() && report.ready &&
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
    approval.reset();

    const auto withdraw = [&] {
        outcome.released = std::move(pending->id);
        outcome.blocked = true;
        outcome.blocked_action = pending->action;
        pending.reset();
    };
    if (!is_settled) {
        exit_allowed_ = false;
        if (pending) withdraw();
    } else if (pending) {
        if (now > pending->deadline) {
            withdraw();
        } else if (answers_challenge) {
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
    if (!connected || pending || committed || native_operation_running() || document_window_open()) {
        return refuse(kCannotConfirm);
    }
    pending = Pending{new_id_(), now + kChallengeTimeout, action};
    return *pending;
}

bool ActivityState::commit(const Approval& copy, Instant now) {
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
    if (native_operation_running() || document_window_open()) return false;
    if (!last_activity || last_activity->sequence != stored->sequence) return false;
    if (!last_activity->clean()) return false;
    committed = true;
    return true;
}

std::optional<QuitToken> ActivityState::quit_warning() const {
    if (last_report_has_call() || native_operation_running() || committed || pending) return std::nullopt;
    QuitToken token;
    if (last_activity) token.last_sequence = last_activity->sequence;
    token.document_session_id = document_session_id;
    token.generation = generation_;
    return token;
}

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
    quit_confirmed_ = true;
    exit_allowed_ = true;
    return true;
}

bool ActivityState::confirm_reload(const QuitToken& token) {
    if (!same_state_as(token) || document_window_open()) return false;
    if (last_activity && !last_activity->busy_reasons.empty()) return false;
    committed = true;
    navigation_approval_.reset();
    return true;
}

bool ActivityState::commit_startup_install(std::string_view id) {
    if (document_session_id != id || navigated || ever_ready || connected || document_window_open() ||
        native_operation_running() || committed) {
        return false;
    }
    committed = true;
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

Result<std::optional<Pending>> ActivityState::begin_auxiliary(std::string label) {
    if (committed || native_operation_running() || auxiliary_windows.size() >= kMaxAuxiliaryWindows) {
        return refuse(kAuxiliaryRefused);
    }
    auxiliary_windows.insert(std::move(label));
    saturating_increment(generation_);
    approval.reset();
    navigation_approval_.reset();
    return std::exchange(pending, std::nullopt);
}

void ActivityState::close_auxiliary(std::string_view label) {
    const auto found = auxiliary_windows.find(label);
    if (found == auxiliary_windows.end()) return;
    auxiliary_windows.erase(found);
    saturating_increment(generation_);
    approval.reset();
}

Result<std::optional<Pending>> ActivityState::begin_native_download() {
    if (committed || native_operation_running()) return refuse(kDownloadRefused);
    approval.reset();
    download_busy = true;
    navigation_approval_.reset();
    return std::exchange(pending, std::nullopt);
}

bool ActivityState::allow_navigation_with_parity(std::string_view /*url*/, Instant /*now*/) {
    // The announced approval is spent here whatever the verdict; the verdict itself rests on the
    // record alone, so an approval can never open a navigation the record would refuse.
    navigation_approval_.reset();
    if (native_operation_running()) return false;
    const bool nothing_loaded_yet = !navigated && !ever_ready && !connected && !document_window_open();
    const bool clean_page = connected && last_activity && last_activity->clean();
    const bool idle_page = connected && !committed && !document_window_open() &&
                           (!last_activity || last_activity->busy_reasons.empty());
    return nothing_loaded_yet || clean_page || idle_page;
}

bool ActivityState::take_reload_in_flight(std::string_view url) {
    if (!reload_in_flight_ || reload_in_flight_->url != url) return false;
    const ReloadInFlight taken = *std::exchange(reload_in_flight_, std::nullopt);
    // A record left behind by a reload that never reached its check (the commit was cancelled,
    // refused or a new document started) opens nothing.
    return committed && taken.document_session_id == document_session_id;
}

std::string_view ActivityState::lifecycle_block_message() const noexcept {
    if (last_report_has_call()) return "Finish the current call before reloading or quitting. Your call remains open.";
    if (native_operation_running()) {
        return "A download, print or desktop update is still running. Let it finish before trying again.";
    }
    if (document_window_open()) {
        return "Close the generated document windows before trying again. Your Tarnwick window remains open.";
    }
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
    return connected && !document_window_open() && (!last_activity || last_activity->busy_reasons.empty());
}

bool ActivityState::clean_for_quit() const noexcept {
    return clean_for_reload() && (!last_activity || last_activity->ready);
}

Fallback ActivityState::decide_blocked_reload() {
    const std::optional<QuitToken> token = clean_for_reload() ? quit_warning() : std::nullopt;
    if (!token) return Fallback{Fallback::Kind::refuse, lifecycle_block_message(), {}};
    if (confirm_reload(*token)) return Fallback{Fallback::Kind::act_now, {}, {}};
    return Fallback{Fallback::Kind::ask, {}, *token};
}

Fallback ActivityState::decide_blocked_quit() {
    const std::optional<QuitToken> token = quit_warning();
    if (!token) return Fallback{Fallback::Kind::refuse, lifecycle_block_message(), {}};
    if (clean_for_quit() && confirm_quit(*token)) return Fallback{Fallback::Kind::act_now, {}, {}};
    return Fallback{Fallback::Kind::ask, {}, *token};
}

Fallback ActivityState::decide_blocked_install() {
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

void ActivityState::note_reload(std::string url) {
    if (committed) reload_in_flight_ = ReloadInFlight{std::move(url), document_session_id};
}

void ActivityState::allow_exit() { exit_allowed_ = true; }

std::optional<std::string> ActivityState::startup_install_snapshot() const {
    if (navigated || ever_ready || connected || document_window_open() || native_operation_running() || committed) {
        return std::nullopt;
    }
    return document_session_id;
}

bool ActivityState::blank_allowed() const noexcept { return !connected && !navigated && !ever_ready; }

NavigationRefusal ActivityState::judge_navigation(std::string_view url, Instant now) {
    // Both are asked every time: each spends its record whatever the other says.
    const bool own_reload = take_reload_in_flight(url);
    const bool admitted = allow_navigation_with_parity(url, now);
    if (admitted || own_reload) return NavigationRefusal::none;
    committed = false;
    exit_allowed_ = false;
    if (native_operation_running()) return NavigationRefusal::busy;
    if (!last_activity) return NavigationRefusal::not_ready;
    if (!last_activity->busy_reasons.empty()) return NavigationRefusal::busy;
    return NavigationRefusal::cannot_verify;
}

bool ActivityState::decide_exit() {
    const bool settled_without_confirmation = !document_window_open() && last_activity && last_activity->clean();
    const bool allowed = exit_allowed_ && !last_report_has_call() && !native_operation_running() &&
                         (quit_confirmed_ || settled_without_confirmation);
    // One approval admits at most one exit request, whatever the outcome.
    exit_allowed_ = false;
    quit_confirmed_ = false;
    if (!allowed) cancel_commit();
    return allowed;
}

// ---- Terms ------------------------------------------------------------------------------------

bool ActivityState::native_operation_running() const noexcept { return download_busy || print_busy || update_busy; }

bool ActivityState::document_window_open() const noexcept { return !auxiliary_windows.empty(); }

bool ActivityState::last_report_has_call() const noexcept {
    return last_activity && last_activity->lists(BusyReason::call);
}

bool ActivityState::settled(const Activity& report) const noexcept {
    return report.clean() && !native_operation_running() && !document_window_open();
}

}  // namespace tarnwick::lifecycle
