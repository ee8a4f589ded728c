#include "menus/tray.hpp"

#include <algorithm>
#include <string>

#include "bridge/guarded_actions.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "foundation/show.hpp"
#include "menus/menu_actions.hpp"
#include "model/navigation.hpp"
#include "presence/notifications.hpp"
#include "windows/chrome.hpp"

namespace tarnwick::tray {

namespace {

IconLinks& links_of(App& app) { return app.state<TrayState>().links; }

// The Go rows and New Quote: the main window comes forward, and a page of the application is
// asked to go to the route (the page may handle it itself). Later on the main thread, outside
// the menu's own handler.
void go(App& app, std::string path) {
    app.post([path = std::move(path)](App& a) {
        const auto main = a.window("main");
        if (!main) return;
        platform::WebView* view = main->webview();
        show(a);
        if (view == nullptr) return;
        const auto parsed = url::parse(view->url());
        if (!parsed || navigation::classify(*parsed, config::kAppOrigin) != navigation::UrlClass::internal) return;
        (void)view->evaluate_script(menu::navigate_script(config::kAppOrigin, menu::NavigationDetail::to(path)));
    });
}

void toggle_notifications(App& app) {
    const auto answer = notifications::intended(app) ? notifications::disable(app) : notifications::enable(app);
    if (!answer) notify(app, answer.error());
    refresh(app);
}

}  // namespace

void link(App& app) {
    IconLinks& links = links_of(app);
    platform::Desktop& desktop = app.desktop();
    links.icon = desktop.status_icon();
    links.config_dir = desktop.config_directory();
    links.texts = desktop.texts();
    links.notifications_intended = [&app] { return notifications::intended(app); };
}

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

void load(App& app) {
    auto& state = app.state<TrayState>();
    load_into(state.keep_running, state.links.config_dir);
}

Result<void> install(App& app) {
    return install_icon(app, links_of(app), [&app](const std::string& id) { menu_event(app, id); });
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

StartMode start_mode(App& app) { return start_mode(started_hidden(app.args()), host_present(app)); }

void menu_event(App& app, std::string_view id) {
    if (id == kOpenId) {
        show(app);
    } else if (id == kKeepRunningId) {
        toggle_keep_running(app);
    } else if (id == kOpenAtLoginId) {
        toggle_open_at_login(app);
    } else if (id == kNotificationsId) {
        toggle_notifications(app);
    } else if (id == kQuitId) {
        request(app, lifecycle::Action::quit);
    } else if (const auto row = config::go_destination(id)) {
        go(app, std::string(row->path));
    }
}

void main_window_event(App& app, window_state::WindowEvent event) {
    using window_state::WindowReaction;
    const bool overlay = chrome::overlay_active(app.state<chrome::ChromeState>());
    // The tray host is asked only for a close: resize and focus events come in bursts.
    const bool closing = event == window_state::WindowEvent::close_requested;
    const bool keep = closing && keep_running(app);
    switch (window_state::main_window_event(event, keep, keep && host_present(app), overlay)) {
        case WindowReaction::hide_to_background:
        case WindowReaction::minimize:
            // Without a host hide_to_background minimises instead of hiding.
            hide_to_background(app);
            break;
        case WindowReaction::request_quit:
            request(app, lifecycle::Action::quit);
            break;
        case WindowReaction::place_buttons:
            chrome::place_traffic_lights(app.state<chrome::ChromeState>(), app.desktop(), chrome::main_frame(app));
            break;
        case WindowReaction::nothing:
            break;
    }
}

}  // namespace tarnwick::tray
