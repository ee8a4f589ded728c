// What a menu item does. One handler serves every activated item of the application menu and
// of the status-bar menu, by the item's id; the menus themselves perform nothing.
//
// Navigation inside the hosted application is never done by loading a URL from the shell: `go`
// hands the main page a small navigation detail, which the page handles itself when it has
// opted in, or which a fixed script turns into a narrow set of history and location changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "model/lifecycle.hpp"
#include "platform/texts.hpp"
#include "platform/window.hpp"
#include "windows/model/window_actions.hpp"

namespace tarnwick::menu {

// The operations the menu actions call, each owned by the subsystem that carries it out. The
// application's own set forwards to those subsystems; tests record.
class MenuOps {
public:
    virtual ~MenuOps() = default;

    virtual void show() = 0;                             // bring the main window forward
    virtual void request(lifecycle::Action action) = 0;  // guarded reload or quit
    virtual void confirm_install() = 0;
    virtual bool keep_running() = 0;
    virtual void hide_to_background() = 0;
    virtual void toggle_keep_running() = 0;
    virtual void toggle_open_at_login() = 0;
    virtual void refresh_tray() = 0;
    virtual void support() = 0;
    virtual Result<void> copy_diagnostics() = 0;
    virtual bool notifications_intended() = 0;
    virtual Result<std::string> enable_notifications() = 0;
    virtual Result<std::string> disable_notifications() = 0;
    virtual void check_updates() = 0;
    virtual void download_update() = 0;
    virtual void print() = 0;
    virtual void zoom(native_ui::ZoomDirection direction) = 0;
    virtual void account_settings() = 0;
    virtual Result<void> open_in_browser(const std::string& url) = 0;
    // The plain notice: titled "Tarnwick", one OK button.
    virtual void notify(std::string text) = 0;
    // Runs the work later on the main thread, never inside the caller.
    virtual void defer(std::function<void()> work) = 0;
    // Null when there is no main window.
    virtual std::shared_ptr<platform::Window> main_window() = 0;
    [[nodiscard]] virtual const platform::Texts& texts() const = 0;
};

// A navigation detail: "back", "forward", a path below "/dashboard", or a tab action ("new",
// "close", "next", "previous").
struct NavigationDetail {
    std::string action;
    std::optional<std::string> path;
    std::optional<std::string> tab;

    static NavigationDetail back() { return {"back", std::nullopt, std::nullopt}; }
    static NavigationDetail forward() { return {"forward", std::nullopt, std::nullopt}; }
    static NavigationDetail to(std::string path) { return {"path", std::move(path), std::nullopt}; }
    static NavigationDetail tab_action(std::string tab) { return {"tab", std::nullopt, std::move(tab)}; }

    friend bool operator==(const NavigationDetail&, const NavigationDetail&) = default;
};

// The detail as compact JSON with sorted keys: {"action":"path","path":"/dashboard/inbox"}.
std::string detail_json(const NavigationDetail& detail);

// The script `go` runs in the main page: only in the top frame while the document is on the
// origin; dispatches "tarnwick-desktop-navigate" with the detail when the page opted in
// (data-tarnwick-desktop-navigation="1" on the root element), otherwise goes back, forward, to
// a path below "/dashboard", or to "/dashboard" for a new tab.
std::string navigate_script(std::string_view origin, const NavigationDetail& detail);

// The script that asks the comms page to open its account settings (the event
// "tarnwick-comms-open-account-settings"), only in the top frame of the origin at "/comms".
std::string account_settings_script(std::string_view origin);

inline constexpr std::string_view kHelpSite = "https://help.tarnwick.io";
inline constexpr std::string_view kHelpHost = "help.tarnwick.io";
inline constexpr std::string_view kDiagnosticsCopied = "Sanitised diagnostics were copied.";

// The notice when the browser could not open the help site.
std::string help_failed_text();

// The one handler of menu events (menu::install hands it only main-thread events): the fixed ids
// first, then the rows of the navigation table, then the update ids; anything else does nothing.
void menu_event(MenuOps& ops, std::string_view id);

// Posts the navigation step for the main thread: with the main page on the origin it brings the
// main window forward and runs the navigate script there; on another page only brings the window
// forward; without a main window does nothing.
void go(MenuOps& ops, NavigationDetail detail, std::string_view origin);
void go(MenuOps& ops, NavigationDetail detail);  // config::app_origin()

// Asks the page to go to "/dashboard/settings".
void go_settings(MenuOps& ops);

// The Settings item, from menu_event: on the comms page the page opens its own account
// settings (the main window is brought forward first); on another primary document the page is
// asked to go to "/dashboard/settings"; anywhere else the user is asked to sign in first.
void account_settings(MenuOps& ops, std::string_view origin);
void account_settings(MenuOps& ops);  // config::app_origin()

// Opens the URL in the default browser; tells the user where to go when that fails.
void open_help(MenuOps& ops, const std::string& url);

}  // namespace tarnwick::menu
