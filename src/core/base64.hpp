// Standard Base64 (RFC 4648, "+" and "/", padding required), strictly: a text decodes only if
// encoding its bytes gives the same text back, so one byte string has exactly one accepted
// spelling and two readers can never disagree about what a key or signature says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::base64 {

// The bytes of the text, or nothing when it is not canonical padded standard Base64
// (wrong alphabet, missing or extra padding, non-zero trailing bits, white space).
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

std::string encode(const std::uint8_t* data, std::size_t size);
std::string encode(std::string_view bytes);

}  // namespace tarnwick::base64
