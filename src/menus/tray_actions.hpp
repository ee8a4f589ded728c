// What the status-bar icon's items and the main window's close do with the keep-running and
// open-at-login settings, and how the icon and its menu are kept current.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"
#include "menus/tray_menu.hpp"
#include "platform/status_icon.hpp"
#include "platform/texts.hpp"
#include "platform/window_frame.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::tray {

// What the tray reaches besides the application handle. Registered once at start-up; the icon
// comes from the desktop backend.
struct IconLinks {
    platform::StatusIcon* icon = nullptr;
    std::optional<std::string> config_dir;  // none when the configuration folder is unknown
    platform::Texts texts = platform::texts();
    // The call-notification opt-in shown by the third check item.
    std::function<bool()> notifications_intended = [] { return false; };
    // The last background scheduling asked for (true: never throttle the hidden page). The
    // desktop has no such policy, so it is only recorded.
    GuardedMutex<std::optional<bool>> scheduling;
};

// The shared state: the keep-running flag and what the icon reaches.
struct TrayState {
    GuardedMutex<bool> keep_running{true};
    // Filled once by start-up, before the loop runs, from the desktop.
    IconLinks links;
};

// The keep-running flag; a poisoned lock reads as on.
bool keep_running(App& app);

// The menu's states read now: keep-running, the launch-at-login query, the notification opt-in.
MenuStates current_states(App& app, IconLinks& links);

// Creates the icon "tarnwick" with the product name as tooltip and the current menu; chosen
// items go to `activated` by id.
Result<void> install_icon(App& app, IconLinks& links, std::function<void(const std::string& id)> activated);

// Rebuilds the menu with the current states; from another thread it is posted to the main
// thread. Every failure leaves the old menu.
void refresh(App& app, IconLinks& links);

// Flips launch at login (a failed query counts as off, so it enables); a failed change shows the
// notice. The menu is refreshed in every case, so it shows the facility's actual state.
void toggle_open_at_login(App& app, IconLinks& links);

// Flips keep-running, stores it (a failed write leaves the flag changed for this run and shows
// a notice saying so), records the background scheduling and refreshes the menu. A poisoned flag
// only refreshes the menu.
void toggle_keep_running(App& app, IconLinks& links);

// Records the background scheduling for the keep-running value when the main window exists.
void background_scheduling(App& app, IconLinks& links, bool keep_running);

// The main window goes to the background: its geometry is saved, then it is hidden, or only
// minimised when no tray host could bring it back.
void hide_to_background(App& app, IconLinks& links, const std::shared_ptr<platform::WindowFrame>& main);

}  // namespace tarnwick::tray
