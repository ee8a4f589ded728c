// Saved geometry of the main window and its window events.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/window.hpp"
#include "platform/window_frame.hpp"
#include "windows/model/geometry.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::window_state {

// Applies the saved geometry to the main window, once, at start-up.
void restore(App& app);
// Saves the main window's geometry before an approved quit or install, only while the user can
// see the window (never for a hidden or minimised one, nor a hidden start).
void save(App& app);
// Whether the window is on screen for the user; a failed query counts as no.
bool on_screen(const platform::Window& window);

// Saves the frame's outer position and inner size into the configuration directory (none when
// it cannot be resolved). A failure is only logged: the previous file stays in force.
void save(const platform::WindowFrame& frame, const std::optional<std::string>& config_dir);

// Puts the frame where the saved file says, adapted to the monitors connected now: minimum size,
// then inner size, then outer position, each failure skipped. Without a readable file or a
// monitor the window stays as built.
void restore(platform::WindowFrame& frame, const std::optional<std::string>& config_dir);

// Writes the geometry to kPendingFileName in the directory (created 0700 with its parents) and
// renames it over kFileName, so a crash mid-save leaves the previous file in force. A kFileName
// that cannot be read is first kept aside as window.json.unreadable.
Result<void> save_file(const std::string& config_dir, const Geometry& geometry);

// The text of kFileName when it exists and is at most kMaxFileBytes long.
Result<std::string> load_file(const std::string& config_dir);

}  // namespace tarnwick::window_state
