// The status-bar icon, the keep-running preference and the hidden start, as the rest of the
// shell calls them: each entry point finds the flag and the icon's links in TrayState.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "menus/model/tray_preferences.hpp"
#include "menus/tray_actions.hpp"
#include "windows/model/geometry.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::tray {

// Start-up, before the loop: the desktop's icon, configuration folder and wording, and the
// call-notification opt-in the menu shows.
void link(App& app);

// True when the process was started with "--hidden" (launch at login passes it).
bool started_hidden(const std::vector<std::string>& args);

// Reads the stored keep-running preference into the flag.
void load(App& app);
// Installs the status-bar icon; its chosen items go to `activated` (the menus' one handler).
Result<void> install(App& app, std::function<void(const std::string& id)> activated);
// Rebuilds the icon's menu with the current states; from any thread.
void refresh(App& app);
void toggle_keep_running(App& app);
void toggle_open_at_login(App& app);
// Saves the main window's geometry, then hides it (or minimises it with no tray host to bring
// it back).
void hide_to_background(App& app);
// Background scheduling for the keep-running choice: recorded, as the desktop has no policy.
void background_scheduling(App& app, bool keep_running);
// Whether a tray host shows the icon now; false without an icon.
bool host_present(App& app);

// What the hidden start does with the main window, asked once at start-up.
StartMode start_mode(App& app);

// The main window's close, resize and focus events. A close never closes the
// window here: it hides it, minimises it or starts the guarded quit.
void main_window_event(App& app, window_state::WindowEvent event);

}  // namespace tarnwick::tray
