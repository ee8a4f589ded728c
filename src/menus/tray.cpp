/*
 * Thin entry points the rest of the shell calls for the tray: each finds the shared IconLinks in
 * the application's TrayState and forwards to the tray actions, so callers never hold the links
 * themselves. link must run first, filling the icon, configuration folder and notification opt-in;
 * load, install and the toggles then read them. main_window_event maps window events through
 * window_state's decision onto hiding, minimising, the guarded quit or button placement.
 */
#include "menus/tray.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "bridge/guarded_actions.hpp"
#include "foundation/app.hpp"
#include "menus/keep_running_file.hpp"
#include "presence/notifications.hpp"
#include "windows/chrome.hpp"

namespace tarnwick::tray {

namespace {

IconLinks& links_of(App& app) { return app.state<TrayState>().links; }

}  // namespace

void link(App& app) {
    IconLinks& links = links_of(app);
    platform::Desktop& desktop = app.desktop();
    links.icon = desktop.status_icon();
    links.config_dir = desktop.config_directory();
    // The lambda keeps a reference to app, so the App must outlive the links; it is asked again
    // each time a menu is built.
    links.notifications_intended = [&app] { return notifications::intended(app); };
}

bool started_hidden(const std::vector<std::string>& args) {
    // Only an exact "--hidden" argument matches; "--hidden=1" or a differently cased spelling does
    // not.
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

void load(App& app) {
    auto& state = app.state<TrayState>();
    load_into(state.keep_running, state.links.config_dir);
}

Result<void> install(App& app, std::function<void(const std::string& id)> activated) {
    app.require_main_thread("tray::install");
    return install_icon(app, links_of(app), std::move(activated));
}

void refresh(App& app) { refresh(app, links_of(app)); }

void toggle_keep_running(App& app) { toggle_keep_running(app, links_of(app)); }

void toggle_open_at_login(App& app) { toggle_open_at_login(app, links_of(app)); }

void hide_to_background(App& app) { hide_to_background(app, links_of(app), chrome::main_frame(app)); }

void background_scheduling(App& app, bool keep_running) { background_scheduling(app, links_of(app), keep_running); }

bool host_present(App& app) {
    const IconLinks& links = links_of(app);
    return links.icon != nullptr && links.icon->host_present();
}

// Example: started with "--hidden" while no host is present, this gives StartMode::minimized
// rather than hidden.
StartMode start_mode(App& app) { return start_mode(started_hidden(app.args()), host_present(app)); }

void main_window_event(App& app, window_state::WindowEvent event) {
    app.require_main_thread("tray::main_window_event");
    using window_state::WindowReaction;
    const bool overlay = chrome::overlay_active(app.state<chrome::ChromeState>());
    // The tray host is asked only for a close: resize and focus events come in bursts.
    const bool closing = event == window_state::WindowEvent::close_requested;
    const bool keep = closing && keep_running(app);
    // The host flag passed is false whenever the close is not kept, so the host is queried only
    // for a kept close.
    switch (window_state::main_window_event(event, keep, keep && host_present(app), overlay)) {
        case WindowReaction::hide_to_background:
        case WindowReaction::minimize:
            // Without a host hide_to_background minimises instead of hiding.
            hide_to_background(app);
            break;
        case WindowReaction::request_quit:
            guarded::request(app, lifecycle::Action::quit);
            break;
        case WindowReaction::place_buttons:
            chrome::place_traffic_lights(app.state<chrome::ChromeState>(), app.desktop(), chrome::main_frame(app));
            break;
        case WindowReaction::nothing:
            break;
    }
}

}  // namespace tarnwick::tray
