// The desktop entries that start the shell: the launcher the desktop's menu shows and the login
// entry the session starts with "--hidden". Both are written here and nowhere else, so the menu,
// the login start and the window the desktop matches them to always agree on name, icon, class
// and how the program path is quoted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform::desktop_entry {

enum class Kind {
    launcher,  // <data dir>/applications/<app id>.desktop
    login,     // <config dir>/autostart/<app id>.desktop, starts the shell hidden
};

// The name the desktop shows, the themed icon and the window class the entries carry.
inline constexpr std::string_view kName = "Tarnwick App";
inline constexpr std::string_view kIcon = "tarnwick";
inline constexpr std::string_view kWindowClass = "tarnwick";

// The Exec value that runs the program at program_path with arguments, quoted as the Desktop
// Entry format requires: each argument quoted and escaped, '%' doubled, then the whole value
// escaped as a string. Fails for what no Exec line can carry: a relative or empty path, bytes
// that are not UTF-8, control characters.
Result<std::string> exec_value(std::string_view program_path, const std::vector<std::string>& arguments);

// The whole entry file of the given kind for the program at program_path.
Result<std::string> entry(Kind kind, std::string_view program_path);

// The largest login entry read back; ours is a few hundred bytes.
inline constexpr std::size_t kMaxEntryBytes = 16 * 1024;

// Whether a login entry's text starts this shell at login as the entry written here does: a
// "[Desktop Entry]" of Type=Application whose Exec is the one written for program_path, neither
// Hidden nor switched off. Anything else (an empty file, another program, another path, text the
// key-file reader refuses) is not the shell's entry, so "Open at Login" does not show it as on.
bool login_entry_starts(std::string_view text, std::string_view program_path);

}  // namespace tarnwick::platform::desktop_entry
