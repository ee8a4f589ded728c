// The activity report: reading its two JSON forms, the limits of protocol version 1 and its
// compact form. The record that judges reports is in lifecycle.cpp.
#include "model/lifecycle.hpp"

#include <array>
#include <limits>
#include <utility>

#include "core/utf8.hpp"
#include "core/uuid.hpp"

namespace tarnwick::lifecycle {

namespace {

// Each name's position is its enumerator's value: read_enum casts the index and name() indexes
// back, so reordering a table changes what is read and written.
constexpr std::array<std::string_view, 5> kBusyReasonNames = {"call", "unsaved-work", "upload", "mutation",
                                                              "authentication"};
constexpr std::array<std::string_view, 2> kKnowledgeNames = {"known", "unknown"};
constexpr std::array<std::string_view, 3> kKindNames = {"authentication", "logout", "workspace-switch"};
constexpr std::array<std::string_view, 3> kActionNames = {"reload", "quit", "install"};

// The report's keys in the order of its array form; the first six are required.
constexpr std::array<std::string_view, 9> kReportKeys = {"protocolVersion", "documentSessionId",  "sequence",
                                                         "ready",           "knowledge",          "busyReasons",
                                                         "challengeId",     "securityNavigation", "incomingCallToken"};
// The first six keys in kReportKeys must be present in the object form; in the array form all nine
// elements always are.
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
        // Matching is exact and case-sensitive, so "Call" gives no value.
        if (names[i] == *text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Only a JSON integer without sign, fraction or exponent counts; the strict reader keeps those
// apart, so 1.0, -1, -0 and numbers too large for 64 bits never arrive here as unsigned.
std::optional<std::uint64_t> read_unsigned(const json::Value& value, std::uint64_t max) {
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    // Example: protocolVersion 256 exceeds the uint8_t maximum passed by Activity::read and is
    // refused, not wrapped to 0.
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
        // The array form is positional and must give every key, optional ones included, as an
        // element; null then stands for absence.
        if (value.size() != N) return false;
        for (std::size_t i = 0; i < N; ++i) slots[i] = &value[i];
        return true;
    }
    if (!value.is_object()) return false;
    for (auto member = value.begin(); member != value.end(); ++member) {
        std::size_t i = 0;
        while (i < N && keys[i] != member.key()) ++i;
        // An unknown key refuses the whole value.
        if (i == N) return false;
        slots[i] = &member.value();
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (slots[i] == nullptr) return false;
    }
    return true;
}

// Null and a left-out key mean the same: the optional field stays unset.
bool absent(const json::Value* slot) { return slot == nullptr || slot->is_null(); }

std::optional<SecurityNavigation> read_navigation(const json::Value& value) {
    std::array<const json::Value*, 2> slots{};
    // Both kind and path are required, in either form.
    if (!spread(value, kNavigationKeys, 2, slots)) return std::nullopt;
    auto kind = read_enum<SecurityNavigationKind>(*slots[0], kKindNames);
    auto path = read_string(*slots[1]);
    if (!kind || !path) return std::nullopt;
    return SecurityNavigation{*kind, std::move(*path)};
}

// ---- Checking -------------------------------------------------------------------------------

bool utf8(std::string_view text) { return utf8::valid(text); }

// Only the 36-character hyphenated text counts.
bool reads_as_uuid(std::string_view text) { return text.size() == 36 && uuid::parse_hyphenated(text).has_value(); }

bool valid_path(std::string_view path) {
    // Example: "/inbox" passes, "inbox" fails for lacking the leading slash, and "/a?b" or "/a#b"
    // fail because a query or fragment mark is refused.
    if (path.empty() || path.size() > kMaxPathBytes || path.front() != '/') return false;
    bool allowed = true;
    const bool well_formed = utf8::for_each_scalar(path, [&allowed](char32_t c) {
        // C0 controls, DEL and the C1 range are refused; malformed UTF-8 makes for_each_scalar
        // report failure, which refuses too.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'#' || c == U'?') allowed = false;
    });
    return well_formed && allowed;
}

// Lowercase canonical text of a version-4 UUID with the RFC 4122 variant, nothing else.
bool valid_call_token(std::string_view token) {
    const auto bytes = uuid::parse_hyphenated(token);
    // Comparing with the re-rendered text refuses uppercase hex and any other spelling the parser
    // accepts.
    if (!bytes || uuid::to_text(*bytes) != token) return false;
    // Offset 14 is the version digit and offset 19 the variant digit in the 8-4-4-4-12 layout; 8,
    // 9, a or b marks the RFC 4122 variant.
    const char variant = token[19];
    return token[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

}  // namespace

// An enumerator outside its table makes at() throw, and inside noexcept that calls std::terminate.
std::string_view name(BusyReason value) noexcept { return kBusyReasonNames.at(static_cast<std::size_t>(value)); }
std::string_view name(Knowledge value) noexcept { return kKnowledgeNames.at(static_cast<std::size_t>(value)); }
std::string_view name(SecurityNavigationKind value) noexcept { return kKindNames.at(static_cast<std::size_t>(value)); }
std::string_view name(Action value) noexcept { return kActionNames.at(static_cast<std::size_t>(value)); }

// ---- Activity -------------------------------------------------------------------------------

Result<Activity> Activity::read(const json::Value& value) {
    std::array<const json::Value*, 9> slots{};
    // The shape is checked first; every refusal below returns the same kSchemaRejected text, so
    // callers cannot tell which field failed.
    if (!spread(value, kReportKeys, kRequiredReportKeys, slots)) return refuse(kSchemaRejected);

    Activity report;
    const auto version = read_unsigned(*slots[0], std::numeric_limits<std::uint8_t>::max());
    // documentSessionId need only be a string here; validate requires UUID text.
    auto session = read_string(*slots[1]);
    const auto sequence = read_unsigned(*slots[2], std::numeric_limits<std::uint64_t>::max());
    const auto knowledge = read_enum<Knowledge>(*slots[4], kKnowledgeNames);
    // Only types are checked here; the limits of version 1, such as the version itself and the
    // sequence cap, are left to validate.
    if (!version || !session || !sequence || !slots[3]->is_boolean() || !knowledge || !slots[5]->is_array()) {
        return refuse(kSchemaRejected);
    }
    report.protocol_version = static_cast<std::uint8_t>(*version);
    report.document_session_id = std::move(*session);
    report.sequence = *sequence;
    report.ready = slots[3]->get<bool>();
    report.knowledge = *knowledge;
    // An unknown busy reason refuses the whole report; duplicates are kept as they come.
    report.busy_reasons.reserve(slots[5]->size());
    for (const auto& element : *slots[5]) {
        const auto reason = read_enum<BusyReason>(element, kBusyReasonNames);
        if (!reason) return refuse(kSchemaRejected);
        report.busy_reasons.push_back(*reason);
    }
    // A present challengeId must be a string; an empty string passes here and fails in validate.
    if (!absent(slots[6])) {
        report.challenge_id = read_string(*slots[6]);
        if (!report.challenge_id) return refuse(kSchemaRejected);
    }
    // A non-null securityNavigation must hold both kind and path.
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
    // Reading accepts any uint8_t version and any uint64 sequence; this is where both are narrowed
    // to version 1 and kMaxSafeSequence.
    if (protocol_version != 1 || sequence > kMaxSafeSequence) return false;
    if (!reads_as_uuid(document_session_id)) return false;
    if (busy_reasons.size() > kMaxBusyReasons) return false;
    if (challenge_id && !reads_as_uuid(*challenge_id)) return false;
    if (security_navigation && !valid_path(security_navigation->path)) return false;
    if (incoming_call_token) {
        // A call token is admitted only in a ready report that lists the call reason, and only as
        // a lowercase version-4 UUID.
        if (!ready || !lists(BusyReason::call) || !valid_call_token(*incoming_call_token)) return false;
    }
    // The size limit applies to the same text compact() returns, so a report that cannot be
    // written never validates.
    const auto written = compact();
    return written && written->size() <= kMaxCompactBytes;
}

Result<std::string> Activity::compact() const {
    // Every text field is checked for UTF-8 before anything is written, so a failure produces no
    // partial text.
    const bool writable = utf8(document_session_id) && (!challenge_id || utf8(*challenge_id)) &&
                          (!security_navigation || utf8(security_navigation->path)) &&
                          (!incoming_call_token || utf8(*incoming_call_token));
    if (!writable) return fail("The activity report holds text that is not UTF-8.");

    std::string out;
    // 160 bytes is only a starting capacity; longer reports grow the string.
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
    // challengeId is always written, as null when unset, while the two later optional members are
    // left out when unset.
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

// Clean means ready, with known state and no busy reasons.
bool Activity::clean() const noexcept { return ready && knowledge == Knowledge::known && busy_reasons.empty(); }

Result<void> Outcome::acknowledge() const {
    // Only a refused navigation fails; any other verdict acknowledges.
    if (navigation == NavigationVerdict::refused) return refuse(kNavigationNotAdmitted);
    return {};
}

}  // namespace tarnwick::lifecycle
