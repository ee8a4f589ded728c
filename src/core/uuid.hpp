// Version-4 UUIDs in lowercase hyphenated text, and reading UUID text back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::uuid {

using Bytes = std::array<std::uint8_t, 16>;

// A new random (version 4, RFC 4122 variant) UUID, e.g. "0f8fad5b-d9cb-469f-a165-70867728950e".
std::string v4();

// Reads 8-4-4-4-12 hexadecimal digits of either letter case, exactly 36 bytes.
std::optional<Bytes> parse_hyphenated(std::string_view text);

// Lowercase hyphenated text of the bytes.
std::string to_text(const Bytes& bytes);

}  // namespace tarnwick::uuid
