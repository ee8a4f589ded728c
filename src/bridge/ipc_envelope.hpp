// The envelope: the one JSON object a page posts for a call, and the request it becomes once
// the gate has admitted it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/url.hpp"

namespace tarnwick::platform_ipc {

inline constexpr std::size_t kNonceDigits = 32;

struct Options {
    // Extra request headers, in the order the reader met them (which is ascending key order).
    // The gate admits a call only when each is a valid header; no command reads them.
    std::vector<std::pair<std::string, std::string>> headers;

    // A JSON object with at most the keys "headers" (an object of strings) and
    // "customProtocolIpcBlocked" (a boolean, checked for its type and not kept: the page's
    // transport is always this message channel).
    static Result<Options> read(const json::Value& value);
};

// The one JSON object a page posts for a call. Only the object form is read: every key but
// "options" present, none unknown, none repeated; "options" absent and null are the same. The
// invoke key is not among them: the page never has it.
struct Envelope {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    json::Value payload;
    std::optional<Options> options;
    std::string transport_nonce;

    static Result<Envelope> read(std::string_view text);
};

// True for exactly 32 ASCII hexadecimal digits of either case.
bool well_formed_nonce(std::string_view nonce);

// A valid HTTP header name (token characters, not empty) and value (no control byte but tab).
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// The request for an envelope from a document at the URL, carrying the invoke key the gate
// checked; none when a header is invalid.
std::optional<invoke::Request> request(Envelope envelope, const url::Url& frame_url, std::string_view invoke_key);

}  // namespace tarnwick::platform_ipc
