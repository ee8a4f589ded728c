// Saved geometry of the main window and its window events.
#pragma once

#include <optional>
#include <string>

#include "model/window_geometry.hpp"
#include "platform/window_frame.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::window_state {

// Applies the saved geometry to the main window. Does nothing until geometry is built.
void restore(App& app);
// Saves the main window's geometry before an approved quit. Does nothing until geometry is built.
void save(App& app);

// Saves the frame's outer position and inner size into the configuration directory (none when
// it cannot be resolved). Every failure is silent: the previous file stays in force.
void save(const platform::WindowFrame& frame, const std::optional<std::string>& config_dir);

// Puts the frame where the saved file says, adapted to the monitors connected now: minimum size,
// then inner size, then outer position, each failure skipped. Without a readable file or a
// monitor the window stays as built.
void restore(platform::WindowFrame& frame, const std::optional<std::string>& config_dir);

}  // namespace tarnwick::window_state
