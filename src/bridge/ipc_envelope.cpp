/*
 * Reads one page message strictly into an Envelope. Every key must have the expected JSON type,
 * any other key is refused, and cmd, callback, error, payload and transportNonce must all be
 * present. An optional options object may carry string headers. request() then checks the header
 * names and values, and builds the invoke request from the envelope, the frame URL and the invoke
 * key.
 */
#include "bridge/ipc_envelope.hpp"

namespace tarnwick::platform_ipc {

namespace {

constexpr std::string_view kNotEnvelope = "The page message is not an envelope.";
constexpr std::string_view kBadOptions = "The envelope options are malformed.";

std::optional<std::uint32_t> callback_id(const json::Value& value) {
    // The strict reader keeps number classes apart: 1.5, -1 and 1e0 never arrive as unsigned.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto id = value.get<std::uint64_t>();
    // Values above 32 bits are refused. For example, 4294967295 is kept, while 4294967296 gives
    // nullopt and the whole envelope is refused.
    if (id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_token(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // These are the HTTP token characters: letters, digits and this punctuation set.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

Result<Options> Options::read(const json::Value& value) {
    if (!value.is_object()) return fail(std::string(kBadOptions));
    Options options;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const json::Value& entry = it.value();
        if (it.key() == "headers") {
            if (!entry.is_object()) return fail(std::string(kBadOptions));
            for (auto header = entry.begin(); header != entry.end(); ++header) {
                if (!header.value().is_string()) return fail(std::string(kBadOptions));
                // A duplicate header name cannot reach this point, because the strict reader
                // already refuses repeated keys.
                options.headers.emplace_back(header.key(), header.value().get<std::string>());
            }
        } else if (it.key() == "customProtocolIpcBlocked") {
            // The value must be a boolean, but it is only validated and never stored.
            if (!entry.is_boolean()) return fail(std::string(kBadOptions));
        } else {
            return fail(std::string(kBadOptions));
        }
    }
    return options;
}

Result<Envelope> Envelope::read(std::string_view text) {
    // The strict reader refuses a repeated key at any depth and nesting of 128 levels or more.
    auto parsed = json::parse_strict(text);
    if (!parsed) return fail(std::string(kNotEnvelope));
    json::Value& value = *parsed;
    if (!value.is_object()) return fail(std::string(kNotEnvelope));

    Envelope envelope;
    bool cmd = false, callback = false, error = false, payload = false, nonce = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& name = it.key();
        json::Value& entry = it.value();
        if (name == "cmd" && entry.is_string()) {
            envelope.cmd = std::move(entry.get_ref<std::string&>());
            cmd = true;
        } else if (name == "callback" && callback_id(entry)) {
            envelope.callback = *callback_id(entry);
            callback = true;
        } else if (name == "error" && callback_id(entry)) {
            envelope.error = *callback_id(entry);
            error = true;
        } else if (name == "payload") {
            envelope.payload = std::move(entry);
            payload = true;
        } else if (name == "options" && (entry.is_null() || entry.is_object())) {
            if (entry.is_object()) {
                auto options = Options::read(entry);
                if (!options) return fail(std::string(kNotEnvelope));
                envelope.options = std::move(*options);
            }
        } else if (name == "transportNonce" && entry.is_string()) {
            envelope.transport_nonce = std::move(entry.get_ref<std::string&>());
            nonce = true;
        } else {
            // An unknown key, or a known one holding the wrong type.
            return fail(std::string(kNotEnvelope));
        }
    }
    // options is the only optional key. A missing required key makes the whole message "not an
    // envelope", even if every key present was valid.
    if (!(cmd && callback && error && payload && nonce)) return fail(std::string(kNotEnvelope));
    return envelope;
}

bool well_formed_nonce(std::string_view nonce) {
    // Only the shape is checked here: exactly kNonceDigits hex digits, in either case. Whether the
    // nonce matches an expected one is left to the caller.
    if (nonce.size() != kNonceDigits) return false;
    for (const char c : nonce) {
        if (!is_hex(c)) return false;
    }
    return true;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (!is_token(c)) return false;
    }
    return true;
}

bool valid_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is allowed. Every other control byte below 0x20 and DEL are refused. Bytes of 0x80
        // and above pass, so UTF-8 text is accepted.
        if ((byte < 0x20 && byte != 0x09) || byte == 0x7F) return false;
    }
    return true;
}

std::optional<invoke::Request> request(Envelope envelope, const url::Url& frame_url, std::string_view invoke_key) {
    if (envelope.options) {
        for (const auto& [name, value] : envelope.options->headers) {
            // A single bad header drops the whole call. The headers themselves are not carried
            // into the Request.
            if (!valid_header_name(name) || !valid_header_value(value)) return std::nullopt;
        }
    }
    // The URL is the frame URL supplied by the caller, not anything taken from the page's message.
    return invoke::Request{std::move(envelope.cmd),     envelope.callback,      envelope.error, frame_url,
                           std::move(envelope.payload), std::string(invoke_key)};
}

}  // namespace tarnwick::platform_ipc
