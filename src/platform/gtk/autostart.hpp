// Launch at login through an XDG autostart entry: the desktop session starts every
// <config dir>/autostart/*.desktop file when the user logs in.
#pragma once

#include <string>

#include "core/result.hpp"

namespace tarnwick::gtk {

// The Exec value that runs the program at path with the single argument "--hidden", quoted as the
// Desktop Entry format requires (the argument quoted and escaped, then the value escaped as a
// string, '%' doubled). Fails for a path no Exec line can carry (control characters).
Result<std::string> autostart_exec(const std::string& program_path);

// The whole entry file for the program.
Result<std::string> autostart_entry(const std::string& program_path);

// <user config dir>/autostart/<app id>.desktop
std::string autostart_path(const std::string& app_id);

// Writes the entry through a temporary "<app id>.desktop.XXXXXX" renamed over it (the session
// never reads half a file), or removes it.
Result<void> set_autostart(const std::string& app_id, const std::string& program_path, bool enabled);

// Whether the entry there starts this program at login. Read without blocking and within a bound:
// a missing entry is off; a FIFO, link, folder or oversized file in its place cannot be read.
Result<bool> autostart_enabled(const std::string& app_id, const std::string& program_path);

// Removes the temporaries a write killed midway left beside the entry (ours and those of
// earlier builds, which wrote through GLib under the same pattern). Best effort; quiet.
void remove_autostart_temporaries(const std::string& app_id);

}  // namespace tarnwick::gtk
