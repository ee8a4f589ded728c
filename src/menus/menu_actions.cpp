/*
 * Maps menu item ids to MenuOps calls through fixed lookup tables, then falls back to the
 * configured navigation rows and then to the update ids. Navigation, print, zoom and settings go
 * through ops.defer and run later on the main thread. There, navigate checks that the main page is
 * on the app origin before it runs a script built from a template by fill. Account settings
 * chooses between a page event, a path change and a sign-in notice, based on the page's current
 * URL.
 */
#include "menus/menu_actions.hpp"

#include <array>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "core/json.hpp"
#include "core/url.hpp"
#include "foundation/config.hpp"
#include "menus/model/menu_data.hpp"
#include "model/navigation.hpp"

namespace tarnwick::menu {

namespace {

using lifecycle::Action;
using native_ui::ZoomDirection;

// Puts each argument in place of the next "{}" of the template.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    auto argument = arguments.begin();
    // Scans left to right. Each "{}" takes the next argument verbatim and skips its second brace;
    // once the arguments run out, any later "{}" stays as written. For example, "a{}b{}" with
    // {"X"} gives "aXb{}". Inserted text is never rescanned for braces.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (argument != arguments.end() && pattern.substr(i, 2) == "{}") {
            text += *argument++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// The first slot takes the quoted origin and the second the detail object, in the order
// navigate_script passes them to fill.
constexpr std::string_view kNavigateTemplate =
    "(() => { if (window.top !== window || window.location.origin !== {}) return; const detail = {}; if "
    "(document.documentElement.dataset.tarnwickDesktopNavigation === '1') { window.dispatchEvent(new "
    "CustomEvent('tarnwick-desktop-navigate', { detail })); return; } if (detail.action === 'back') "
    "window.history.back(); else if (detail.action === 'forward') window.history.forward(); else if (detail.action "
    "=== 'path' && typeof detail.path === 'string' && detail.path.startsWith('/dashboard')) "
    "window.location.assign(detail.path); else if (detail.action === 'tab' && detail.tab === 'new') "
    "window.location.assign('/dashboard'); })();";

// One slot, for the quoted origin; the pathname check accepts "/comms" with or without a trailing
// slash.
constexpr std::string_view kAccountSettingsTemplate =
    "if (window.top === window && window.location.origin === {} && ['/comms', "
    "'/comms/'].includes(window.location.pathname)) window.dispatchEvent(new "
    "CustomEvent('tarnwick-comms-open-account-settings'));";

// The main-thread step of go().
void navigate(MenuOps& ops, const NavigationDetail& detail, std::string_view origin) {
    auto main = ops.main_window();
    if (!main) return;
    platform::WebView* view = main->webview();
    // A missing webview is folded into a failed parse, so the single check below covers both
    // cases.
    const auto parsed = view == nullptr ? Result<url::Url>(fail("no webview")) : url::parse(view->url());
    // Called before the origin check: on a page outside the origin the window still comes forward,
    // and only the script is skipped.
    ops.show();
    if (!parsed || navigation::classify(*parsed, origin) != navigation::UrlClass::internal) return;
    // The page may be gone or refuse the script; the window is forward either way.
    (void)view->evaluate_script(navigate_script(origin, detail));
}

void toggle_notifications(MenuOps& ops) {
    // Chooses by the intended state; the text a successful call returns is not used here.
    const auto result = ops.notifications_intended() ? ops.disable_notifications() : ops.enable_notifications();
    if (!result) ops.notify(result.error());
    // Refreshed after both success and failure, so the tray shows whatever state the call left
    // behind.
    ops.refresh_tray();
}

// One table row: an exact id and a captureless function pointer, which lets the tables be
// constexpr.
struct Fixed {
    std::string_view id;
    void (*run)(MenuOps& ops);
};

// The ids every menu carries, by exact comparison. Print, zoom and settings are deferred so they
// act after the menu handler has returned.
constexpr std::array<Fixed, 26> kFixed{{
    {"show", [](MenuOps& ops) { ops.show(); }},
    {"tray-open", [](MenuOps& ops) { ops.show(); }},
    {"quit", [](MenuOps& ops) { ops.request(Action::quit); }},
    {"reload", [](MenuOps& ops) { ops.request(Action::reload); }},
    {"close-window",
     [](MenuOps& ops) {
         // Closing the window quits only when keep-running is off; otherwise the window is hidden
         // and the process stays in the background.
         if (ops.keep_running()) ops.hide_to_background();
         else ops.request(Action::quit);
     }},
    {"print", [](MenuOps& ops) { ops.defer([&ops]() { ops.print(); }); }},
    {"zoom-in", [](MenuOps& ops) { ops.defer([&ops]() { ops.zoom(ZoomDirection::in); }); }},
    {"zoom-out", [](MenuOps& ops) { ops.defer([&ops]() { ops.zoom(ZoomDirection::out); }); }},
    {"zoom-reset", [](MenuOps& ops) { ops.defer([&ops]() { ops.zoom(ZoomDirection::reset); }); }},
    {"settings", [](MenuOps& ops) { ops.defer([&ops]() { ops.account_settings(); }); }},
    {"support", [](MenuOps& ops) { ops.support(); }},
    // The support page shows the diagnostics.
    {"diagnostics", [](MenuOps& ops) { ops.support(); }},
    {"copy-diagnostics",
     [](MenuOps& ops) {
         // The result always becomes one notice: the fixed confirmation on success, or the error
         // text on failure.
         const auto copied = ops.copy_diagnostics();
         ops.notify(copied ? std::string(kDiagnosticsCopied) : copied.error());
     }},
    {"help-docs", [](MenuOps& ops) { open_help(ops, std::string(kHelpSite)); }},
    {"help-changelog", [](MenuOps& ops) { open_help(ops, std::string(kHelpSite) + "/changelog"); }},
    {"help-shortcuts", [](MenuOps& ops) { ops.notify(shortcut_summary(ops.texts())); }},
    {"notifications-toggle", &toggle_notifications},
    {"tray-keep-running", [](MenuOps& ops) { ops.toggle_keep_running(); }},
    {"tray-open-at-login", [](MenuOps& ops) { ops.toggle_open_at_login(); }},
    {"go-back", [](MenuOps& ops) { go(ops, NavigationDetail::back()); }},
    {"go-forward", [](MenuOps& ops) { go(ops, NavigationDetail::forward()); }},
    {"go-home", [](MenuOps& ops) { go(ops, NavigationDetail::to(std::string(config::kHomeRoute))); }},
    {"tab-new", [](MenuOps& ops) { go(ops, NavigationDetail::tab_action("new")); }},
    {"tab-close", [](MenuOps& ops) { go(ops, NavigationDetail::tab_action("close")); }},
    {"tab-next", [](MenuOps& ops) { go(ops, NavigationDetail::tab_action("next")); }},
    {"tab-previous", [](MenuOps& ops) { go(ops, NavigationDetail::tab_action("previous")); }},
}};

// Served although no menu carries "install-update" or "download-update".
constexpr std::array<Fixed, 3> kUpdates{{
    {"install-update", [](MenuOps& ops) { ops.confirm_install(); }},
    {"updates", [](MenuOps& ops) { ops.check_updates(); }},
    {"download-update", [](MenuOps& ops) { ops.download_update(); }},
}};

// Linear search in table order. The first matching row runs and the search stops there, so a
// duplicate id would only ever reach its first row.
template <std::size_t N>
bool run_fixed(const std::array<Fixed, N>& table, MenuOps& ops, std::string_view id) {
    for (const auto& entry : table) {
        if (entry.id == id) {
            entry.run(ops);
            return true;
        }
    }
    return false;
}

}  // namespace

// Optional fields are left out rather than written as null, so back() produces only
// {"action":"back"}.
std::string detail_json(const NavigationDetail& detail) {
    json::Value value = json::Value::object();
    value["action"] = detail.action;
    if (detail.path) value["path"] = *detail.path;
    if (detail.tab) value["tab"] = *detail.tab;
    return page_scripts::inline_json(value);
}

std::string navigate_script(std::string_view origin, const NavigationDetail& detail) {
    return fill(kNavigateTemplate, {page_scripts::literal(origin), detail_json(detail)});
}

std::string account_settings_script(std::string_view origin) {
    return fill(kAccountSettingsTemplate, {page_scripts::literal(origin)});
}

std::string help_failed_text() {
    return "Your default browser could not open Tarnwick Help. Visit " + std::string(kHelpHost) + " directly.";
}

void menu_event(MenuOps& ops, std::string_view id) {
    // Fixed ids are matched first, so a navigation row reusing one of them, such as "go-home", is
    // never reached through this handler.
    if (run_fixed(kFixed, ops, id)) return;
    // Any id the navigation table knows becomes a path navigation to that row's path.
    if (const auto row = config::go_destination(id)) {
        go(ops, NavigationDetail::to(std::string(row->path)));
        return;
    }
    (void)run_fixed(kUpdates, ops, id);
}

void go(MenuOps& ops, NavigationDetail detail, std::string_view origin) {
    // The detail and origin are copied into the task because the caller's values may be gone when
    // it runs; ops is captured by reference and must outlive the deferred work.
    ops.defer([&ops, detail = std::move(detail), origin = std::string(origin)]() { navigate(ops, detail, origin); });
}

void go(MenuOps& ops, NavigationDetail detail) { go(ops, std::move(detail), config::app_origin().text()); }

void go_settings(MenuOps& ops) { go(ops, NavigationDetail::to("/dashboard/settings")); }

void account_settings(MenuOps& ops, std::string_view origin) {
    auto main = ops.main_window();
    // Without a main window or a webview the URL is nullopt, and settings_plan receives it that
    // way.
    platform::WebView* view = main ? main->webview() : nullptr;
    // The page's current URL: a single-page application reaches "/comms" by its own history
    // calls, with no new document committed.
    const auto url = view == nullptr ? std::nullopt : std::optional<std::string>(view->current_url());
    switch (native_ui::settings_plan(main != nullptr, url, origin)) {
        case native_ui::SettingsPlan::nothing:
            return;
        case native_ui::SettingsPlan::comms_event:
            // Each step is tried even when the one before failed: the script is what matters.
            (void)main->show();
            (void)main->unminimize();
            (void)main->set_focus();
            // Only the script's failure is reported, since the script is the step that actually
            // opens the settings.
            if (!view->evaluate_script(account_settings_script(origin))) {
                ops.notify(std::string(native_ui::kSettingsScriptFailed));
            }
            return;
        case native_ui::SettingsPlan::go_settings:
            // go_settings defers, so the path change runs after this handler has returned.
            go_settings(ops);
            return;
        case native_ui::SettingsPlan::sign_in_first:
            ops.notify(std::string(native_ui::kSignInFirst));
            return;
    }
}

void account_settings(MenuOps& ops) { account_settings(ops, config::app_origin().text()); }

void open_help(MenuOps& ops, const std::string& url) {
    // The Result counts only as success or failure; its error text is replaced by the fixed notice
    // that names the help host.
    if (!ops.open_in_browser(url)) ops.notify(help_failed_text());
}

}  // namespace tarnwick::menu
