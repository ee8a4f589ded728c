// Saved geometry of the main window and its window events.
#pragma once

namespace tarnwick {
class App;
}

namespace tarnwick::window_state {

// Applies the saved geometry to the main window. Does nothing until geometry is built.
void restore(App& app);
// Saves the main window's geometry before an approved quit. Does nothing until geometry is built.
void save(App& app);

}  // namespace tarnwick::window_state
