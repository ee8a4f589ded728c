/*
 * Makes random UUIDs through libuuid and converts between the 16-byte form and its 36-character
 * hyphenated text. parse_hyphenated and to_text put the hyphens at matching points, so text from
 * to_text reads back to the same bytes.
 */
#include "core/uuid.hpp"

#include <uuid/uuid.h>

namespace tarnwick::uuid {

std::string v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    // 37 bytes because uuid_unparse_lower writes 36 characters plus a terminating NUL, which the
    // returned string leaves out.
    char text[37];
    uuid_unparse_lower(raw, text);
    return std::string(text, 36);
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Bytes> parse_hyphenated(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes out{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Offsets 8, 13, 18 and 23 must be hyphens in the 8-4-4-4-12 layout. Every other pair of
        // characters fills one byte, so exactly 16 bytes are written.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[byte++] = static_cast<std::uint8_t>((hi << 4) | lo);
        i += 2;
    }
    return out;
}

std::string to_text(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 lands at text offsets 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace tarnwick::uuid
