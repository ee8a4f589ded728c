// The one JSON reader and writer of the shell.
//
// Everything a page, a file or the network hands us is read with parse_strict: a key given
// twice at any depth refuses the whole text (two readers could otherwise disagree on which
// value counts), nesting is bounded so a hostile text cannot exhaust the stack, and numbers
// keep their class: unsigned integers, negative integers and fractions stay apart, so "1.0"
// is never mistaken for the integer 1.
//
// Everything the shell writes into a page is compact, with object keys in ascending byte order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tarnwick::json {

using Value = nlohmann::json;

// Containers nested this deep or deeper are refused.
inline constexpr std::size_t kMaxDepth = 128;

// Reads one JSON text (surrounding white space allowed, nothing else after it).
Result<Value> parse_strict(std::string_view text);

// Compact text, keys in ascending byte order, non-ASCII as UTF-8. Never throws: text that
// is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string compact(const Value& value);

// A JSON string literal for the text (quotes included), as compact() would write it.
std::string quote(std::string_view text);

}  // namespace tarnwick::json
