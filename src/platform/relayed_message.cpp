/*
 * Parses the relay's text into a message and its window label. read_relayed cuts the five
 * line-feed-ended fields in order, refuses an empty label or a length that length_of rejects, then
 * copies each field and the remaining text as the body.
 */
#include "platform/relayed_message.hpp"

#include <array>

namespace tarnwick::platform {

namespace {

constexpr std::size_t kFields = 5;
// More digits than any length the channel lets through, fewer than overflow a size_t.
constexpr std::size_t kMaxLengthDigits = 9;

std::optional<std::size_t> length_of(std::string_view digits) {
    // Nine digits cap the value at 999,999,999, so the multiply never overflows.
    if (digits.empty() || digits.size() > kMaxLengthDigits) return std::nullopt;
    // "0" is read but "08" is refused, so each length has one spelling.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    std::size_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<RelayedMessage> read_relayed(std::string_view text) {
    std::array<std::string_view, kFields> fields;
    std::size_t at = 0;
    for (auto& field : fields) {
        const std::size_t end = text.find('\n', at);
        // Fewer than five line feeds means the text is not in the relay's form.
        if (end == std::string_view::npos) return std::nullopt;
        field = text.substr(at, end - at);
        at = end + 1;
    }
    const auto& [key, label, units, origin, url] = fields;
    // The relay sends nothing before its window is named.
    if (label.empty()) return std::nullopt;
    const auto length = length_of(units);
    if (!length) return std::nullopt;

    RelayedMessage read;
    read.message.invoke_key = std::string(key);
    read.label = std::string(label);
    read.message.body_utf16_units = *length;
    read.message.origin = std::string(origin);
    read.message.frame_url = std::string(url);
    // Everything after the fifth line feed is the body, line feeds included; it is empty when the
    // text ends there.
    read.message.body = std::string(text.substr(at));
    return read;
}

}  // namespace tarnwick::platform
