// The operating-system text shown in diagnostics, read on Linux from os-release and uname.
//
// Every value that reaches the text passes one check: 1 to 64 bytes of ASCII letters, digits,
// "-", "." and "_". That keeps whatever a distribution writes into its release file (quotes,
// escapes, control characters, long marketing names) out of a text users paste into support
// requests; a value that fails the check counts as missing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline constexpr std::size_t kMaxOsValueBytes = 64;
// A release file larger than this is not read: real ones are a few hundred bytes.
inline constexpr std::size_t kMaxOsReleaseBytes = 16384;

// 1 to kMaxOsValueBytes bytes, each an ASCII letter, digit, "-", "." or "_".
bool os_value_ok(std::string_view value);

// The value of the first assignment "KEY=value" of the key in os-release text whose value,
// unquoted the way the format allows (double or single quotes, backslash escapes inside double
// quotes), passes os_value_ok; none when no assignment does. Other lines are skipped.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

// "Linux <ID> <VERSION_ID> (kernel <release>)"; the distribution part is left out when ID or
// VERSION_ID is missing (rolling releases have no VERSION_ID), the kernel part when the release
// is missing; Texts::os_text_unavailable when nothing is left.
std::string linux_os_text(const std::optional<std::string>& os_release,
                          const std::optional<std::string>& kernel_release);

// Reads /etc/os-release (or /usr/lib/os-release) and uname's release and makes the text above.
std::string read_linux_os_text();

}  // namespace tarnwick::platform
