/*
 * Exercises menu dispatch: menu_event maps each menu id to calls on MenuOps, which RecordingOps
 * logs as one word each while holding deferred work until run_deferred. Navigation ids defer, then
 * show the window and run a navigate script in the main page, but only when that page is on the
 * app origin. Account settings either sends the comms page an event script or navigates to the
 * settings route, depending on the page's current route. Failures of the clipboard, the browser
 * and the notification toggle become notices. The last tests check the JSON the scripts carry and
 * how they guard origin and path.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake/fake_desktop.hpp"
#include "menus/menu_actions.hpp"
#include "menus/model/menu_data.hpp"

namespace tarnwick::menu {
namespace {

using native_ui::ZoomDirection;

// This origin is passed straight to go; the Go test differs from it only by scheme, port, host or
// a non-http page.
constexpr std::string_view kOrigin = "https://app.example.test";

// Every operation the handler calls, in order, as one word each; deferred work waits until the
// test runs it, as the main loop would after the handler returned.
class RecordingOps : public MenuOps {
public:
    void show() override { log.emplace_back("show"); }
    void request(lifecycle::Action action) override {
        log.push_back("request:" + std::string(lifecycle::name(action)));
    }
    void confirm_install() override { log.emplace_back("confirm-install"); }
    // The handler reads keep to decide whether close-window requests quit or hides to the
    // background.
    bool keep_running() override { return keep; }
    void hide_to_background() override { log.emplace_back("hide-to-background"); }
    void toggle_keep_running() override { log.emplace_back("toggle-keep-running"); }
    void toggle_open_at_login() override { log.emplace_back("toggle-open-at-login"); }
    void refresh_tray() override { log.emplace_back("refresh-tray"); }
    void support() override { log.emplace_back("support"); }
    // The copy fails only when clipboard_fails is set, and the handler passes this failure text on
    // unchanged as a notice.
    Result<void> copy_diagnostics() override {
        log.emplace_back("copy-diagnostics");
        if (clipboard_fails)
            return fail("The system clipboard is unavailable. Show Diagnostics to copy the text manually.");
        return {};
    }
    // intended chooses the direction of the toggle: false leads to enable_notifications and true
    // to disable_notifications.
    bool notifications_intended() override { return intended; }
    Result<std::string> enable_notifications() override {
        log.emplace_back("enable-notifications");
        if (toggle_fails) return fail("Notifications could not be enabled.");
        return std::string("Incoming notifications enabled.");
    }
    Result<std::string> disable_notifications() override {
        log.emplace_back("disable-notifications");
        return std::string("Incoming notifications disabled.");
    }
    void check_updates() override { log.emplace_back("check-updates"); }
    void download_update() override { log.emplace_back("download-update"); }
    void print() override { log.emplace_back("print"); }
    void zoom(ZoomDirection direction) override {
        log.push_back(direction == ZoomDirection::in    ? "zoom:in"
                      : direction == ZoomDirection::out ? "zoom:out"
                                                        : "zoom:reset");
    }
    void account_settings() override { log.emplace_back("account-settings"); }
    Result<void> open_in_browser(const std::string& url) override {
        log.push_back("open:" + url);
        if (browser_fails) return fail("No browser.");
        return {};
    }
    void notify(std::string text) override { log.push_back("notify:" + text); }
    // Work is only queued here, so a test can check that nothing reached the page while the
    // handler was still running.
    void defer(std::function<void()> work) override {
        log.emplace_back("defer");
        deferred.push_back(std::move(work));
    }
    std::shared_ptr<platform::Window> main_window() override { return main; }
    [[nodiscard]] const platform::Texts& texts() const override { return texts_; }

    // Runs queued work in first-in order until the queue is empty, including any work queued by
    // work that runs.
    void run_deferred() {
        while (!deferred.empty()) {
            auto work = std::move(deferred.front());
            deferred.pop_front();
            work();
        }
    }

    std::vector<std::string> log;
    std::deque<std::function<void()>> deferred;
    // The main window is a fake that records scripts and calls; tests reset it to model having no
    // main window.
    std::shared_ptr<fake::FakeWindow> main = std::make_shared<fake::FakeWindow>("main");
    // These are the same texts the expected help-shortcuts notice is built from, so the two
    // compare equal.
    platform::Texts texts_ = platform::texts();
    bool keep = false;
    bool intended = false;
    bool clipboard_fails = false;
    bool toggle_fails = false;
    bool browser_fails = false;
};

// Builds a URL on the app origin, for example the origin followed by "/dashboard".
std::string app_url(std::string_view path) { return std::string(config::kAppOrigin) + std::string(path); }

TEST(MenuEvent, EveryIdDoesItsOneAction) {
    struct Case {
        std::string id;
        std::vector<std::string> log;  // after deferred work ran
    };
    // help-docs opens this site as it is, and help-changelog opens it with "/changelog" appended.
    const std::string help(kHelpSite);
    const std::vector<Case> cases{
        {"show", {"show"}},
        {"tray-open", {"show"}},
        {"quit", {"request:quit"}},
        {"reload", {"request:reload"}},
        {"close-window", {"request:quit"}},
        {"print", {"defer", "print"}},
        {"zoom-in", {"defer", "zoom:in"}},
        {"zoom-out", {"defer", "zoom:out"}},
        {"zoom-reset", {"defer", "zoom:reset"}},
        {"settings", {"defer", "account-settings"}},
        {"support", {"support"}},
        {"diagnostics", {"support"}},
        {"copy-diagnostics", {"copy-diagnostics", "notify:Sanitised diagnostics were copied."}},
        {"help-docs", {"open:" + help}},
        {"help-changelog", {"open:" + help + "/changelog"}},
        {"help-shortcuts", {"notify:" + shortcut_summary(platform::texts())}},
        {"notifications-toggle", {"enable-notifications", "refresh-tray"}},
        {"tray-keep-running", {"toggle-keep-running"}},
        {"tray-open-at-login", {"toggle-open-at-login"}},
        {"install-update", {"confirm-install"}},
        {"updates", {"check-updates"}},
        {"download-update", {"download-update"}},
        // Navigation: deferred, then the main window forward and the script in its page.
        {"go-back", {"defer", "show"}},
        {"go-forward", {"defer", "show"}},
        {"go-home", {"defer", "show"}},
        {"tab-new", {"defer", "show"}},
        {"tab-close", {"defer", "show"}},
        {"tab-next", {"defer", "show"}},
        {"tab-previous", {"defer", "show"}},
        {"go-inbox", {"defer", "show"}},
        {"go-settings", {"defer", "show"}},
        {"new-quote", {"defer", "show"}},
        // Nothing, without a word: unknown ids, ids that differ in case, the empty id.
        {"Quit", {}},
        {"go-nowhere", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        RecordingOps ops;
        // Every case starts on the app dashboard so that navigation ids reach their script. The
        // page script goes to the fake window, not into this log, so the log shows only "defer"
        // and "show".
        ops.main->view.url_ = app_url("/dashboard");
        menu_event(ops, c.id);
        // Deferred work runs after the handler returns, so "defer" always comes before the work it
        // queued in the log.
        ops.run_deferred();
        EXPECT_EQ(ops.log, c.log);
    }
}

// The bar as this build shows it: every item a user can choose does something, no two share a
// key, and the key of each Go destination hands the page that destination's route.
TEST(MenuEvent, EveryItemOfTheBarActsAndEachGoKeyReachesItsRoute) {
    const auto bar = application_menu({std::string(config::kProductName), std::string(config::kShellVersion), true});
    std::map<std::string, std::string> chosen_by_key;
    for (const auto& submenu : bar.submenus) {
        for (const auto& item : submenu.items) {
            // Only normal items can be chosen by a user; other kinds are skipped.
            if (item.kind != platform::MenuItem::Kind::normal) continue;
            SCOPED_TRACE(item.id);
            RecordingOps ops;
            ops.main->view.url_ = app_url("/dashboard");
            menu_event(ops, item.id);
            ops.run_deferred();
            EXPECT_FALSE(ops.log.empty()) << item.title << " does nothing";
            if (item.accelerator) {
                // emplace does not replace an existing key, so a second item on the same
                // accelerator fails this check.
                EXPECT_TRUE(chosen_by_key.emplace(*item.accelerator, item.id).second)
                    << "two items on " << *item.accelerator;
            }
        }
    }
    // For each Go destination that has a key, the item bound to that key must run exactly one
    // navigate script to that destination's path.
    for (const auto& row : config::kGoDestinations) {
        if (!row.accelerator) continue;
        SCOPED_TRACE(row.id);
        const auto bound = chosen_by_key.find(std::string(*row.accelerator));
        ASSERT_NE(bound, chosen_by_key.end());
        RecordingOps ops;
        // The page starts on a different app route, so the script is still expected even though
        // the window is not on the destination.
        ops.main->view.url_ = app_url("/dashboard/quotes");
        menu_event(ops, bound->second);
        ops.run_deferred();
        EXPECT_EQ(ops.main->view.scripts, std::vector<std::string>{navigate_script(
                                              config::kAppOrigin, NavigationDetail::to(std::string(row.path)))});
    }
}

TEST(MenuEvent, NavigationIdsHandThePageTheirDetail) {
    struct Case {
        std::string id;
        NavigationDetail detail;
    };
    std::vector<Case> cases{
        {"go-back", NavigationDetail::back()},
        {"go-forward", NavigationDetail::forward()},
        {"go-home", NavigationDetail::to("/dashboard")},
        {"tab-new", NavigationDetail::tab_action("new")},
        {"tab-close", NavigationDetail::tab_action("close")},
        {"tab-next", NavigationDetail::tab_action("next")},
        {"tab-previous", NavigationDetail::tab_action("previous")},
    };
    // Each Go destination is added as a path navigation to its own route, next to the fixed
    // history and tab ids.
    for (const auto& row : config::kGoDestinations) {
        cases.push_back({std::string(row.id), NavigationDetail::to(std::string(row.path))});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        RecordingOps ops;
        // A query string on the current page does not stop the script; only where the page is
        // matters.
        ops.main->view.url_ = app_url("/dashboard/quotes?x=1");
        menu_event(ops, c.id);
        ops.run_deferred();
        EXPECT_EQ(ops.main->view.scripts, std::vector<std::string>{navigate_script(config::kAppOrigin, c.detail)});
    }
}

TEST(MenuEvent, CloseWindowHidesWhileKeepRunningIsOn) {
    RecordingOps ops;
    ops.keep = true;
    menu_event(ops, "close-window");
    // With keep-running on, close-window hides the app and does not request quit.
    EXPECT_EQ(ops.log, std::vector<std::string>{"hide-to-background"});
}

TEST(MenuEvent, NotificationToggleShowsOnlyFailuresAndAlwaysRefreshesTheTray) {
    RecordingOps on;
    on.intended = true;
    menu_event(on, "notifications-toggle");
    // A successful toggle only logs the call and the tray refresh; its success text is never shown
    // as a notice.
    EXPECT_EQ(on.log, (std::vector<std::string>{"disable-notifications", "refresh-tray"}));

    RecordingOps failing;
    failing.toggle_fails = true;
    menu_event(failing, "notifications-toggle");
    // The failure notice comes between the toggle and the tray refresh, so the tray is refreshed
    // either way.
    EXPECT_EQ(failing.log, (std::vector<std::string>{"enable-notifications",
                                                     "notify:Notifications could not be enabled.", "refresh-tray"}));
}

TEST(MenuEvent, FailuresOfCopyAndHelpAreToldInNotices) {
    RecordingOps ops;
    ops.clipboard_fails = true;
    ops.browser_fails = true;
    menu_event(ops, "copy-diagnostics");
    menu_event(ops, "help-docs");
    // The clipboard failure text is shown as it is, while the browser's "No browser." is replaced
    // by the handler's own notice.
    EXPECT_EQ(ops.log,
              (std::vector<std::string>{
                  "copy-diagnostics",
                  "notify:The system clipboard is unavailable. Show Diagnostics to copy the text manually.",
                  "open:" + std::string(kHelpSite),
                  "notify:Your default browser could not open Tarnwick Help. Visit help.tarnwick.io directly."}));
}

// Only the exact origin, with the same scheme, host and port, gets the script. The window is shown
// in every case, even when no script is sent.
TEST(Go, OnlyAnInternalMainPageGetsTheScript) {
    struct Case {
        std::string url;
        bool script;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"https://app.example.test/dashboard", true},
             {"https://app.example.test:8443/dashboard", false},
             {"http://app.example.test/dashboard", false},
             {"https://other.example.test/dashboard", false},
             {"about:blank", false},
             {"", false},
         }) {
        SCOPED_TRACE(c.url);
        RecordingOps ops;
        ops.main->view.url_ = c.url;
        go(ops, NavigationDetail::back(), kOrigin);
        EXPECT_TRUE(ops.main->view.scripts.empty());  // deferred: nothing inside the caller
        ops.run_deferred();
        EXPECT_EQ(ops.log, (std::vector<std::string>{"defer", "show"}));
        EXPECT_EQ(ops.main->view.scripts.size(), c.script ? 1U : 0U);
    }

    RecordingOps no_main;
    no_main.main.reset();
    go(no_main, NavigationDetail::back(), kOrigin);
    no_main.run_deferred();
    // With no main window the deferred work still runs, but nothing is shown and no script is
    // sent.
    EXPECT_EQ(no_main.log, std::vector<std::string>{"defer"});

    // A page that refuses the script still has its window brought forward, and nothing more.
    RecordingOps refusing;
    refusing.main->view.url_ = "https://app.example.test/dashboard";
    // fail_scripts makes the fake page refuse scripts.
    refusing.main->view.fail_scripts = true;
    go(refusing, NavigationDetail::back(), kOrigin);
    refusing.run_deferred();
    EXPECT_EQ(refusing.log, (std::vector<std::string>{"defer", "show"}));
}

TEST(Go, SettingsGoesToTheSettingsRoute) {
    RecordingOps ops;
    ops.main->view.url_ = app_url("/dashboard/customers");
    go_settings(ops);
    ops.run_deferred();
    EXPECT_EQ(ops.main->view.scripts, std::vector<std::string>{navigate_script(
                                          config::kAppOrigin, NavigationDetail::to("/dashboard/settings"))});
}

TEST(AccountSettings, ActsOnTheMainPageItFinds) {
    RecordingOps comms;
    comms.main->view.url_ = app_url("/comms/");
    account_settings(comms);
    // On the comms page the action happens at once, not deferred: the window is brought forward
    // and the event script is sent, with nothing in the ops log.
    EXPECT_EQ(comms.main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_EQ(comms.main->view.scripts, std::vector<std::string>{account_settings_script(config::kAppOrigin)});
    EXPECT_TRUE(comms.log.empty());

    RecordingOps refused;
    refused.main->view.url_ = app_url("/comms");
    refused.main->view.fail_scripts = true;
    account_settings(refused);
    EXPECT_EQ(refused.log, std::vector<std::string>{
                               "notify:Account settings could not be shown. Use the account menu in Tarnwick."});

    RecordingOps dashboard;
    dashboard.main->view.url_ = app_url("/dashboard/customers");
    account_settings(dashboard);
    // On other app routes it goes through the deferred navigation, so nothing reaches the page
    // until the deferred work runs.
    dashboard.run_deferred();
    EXPECT_EQ(dashboard.main->view.scripts, std::vector<std::string>{navigate_script(
                                                config::kAppOrigin, NavigationDetail::to("/dashboard/settings"))});

    RecordingOps blank;
    blank.main->view.url_ = "about:blank";
    account_settings(blank);
    EXPECT_EQ(blank.log, std::vector<std::string>{"notify:Sign in to Tarnwick before opening settings."});
    // A page off the app origin gets the sign-in notice, and the window is not touched.
    EXPECT_TRUE(blank.main->calls.empty());

    RecordingOps none;
    none.main.reset();
    account_settings(none);
    // With no main window nothing happens, not even a notice.
    EXPECT_TRUE(none.log.empty());
}

TEST(AccountSettings, FollowsThePagesOwnRouteChangesNotTheLastLoad) {
    // The app loaded "/dashboard" and routed itself to "/comms" with pushState.
    RecordingOps routed_in;
    routed_in.main->view.url_ = app_url("/dashboard");
    // current_url_ is where the page has routed itself, and it decides the action over url_, which
    // is the last load.
    routed_in.main->view.current_url_ = app_url("/comms");
    account_settings(routed_in);
    routed_in.run_deferred();
    EXPECT_EQ(routed_in.main->view.scripts, std::vector<std::string>{account_settings_script(config::kAppOrigin)});

    // Loaded on "/comms", then routed away.
    RecordingOps routed_out;
    routed_out.main->view.url_ = app_url("/comms");
    routed_out.main->view.current_url_ = app_url("/dashboard/customers");
    account_settings(routed_out);
    routed_out.run_deferred();
    EXPECT_EQ(routed_out.main->view.scripts, std::vector<std::string>{navigate_script(
                                                 config::kAppOrigin, NavigationDetail::to("/dashboard/settings"))});
}

// The detail is what the page's own handler reads. What the script does with it in a page is
// end to end: test_menus_support.py (the page's event, and the fallback for a page that did not
// opt in).
TEST(NavigateScript, CarriesTheDetailAndTheOriginAsJson) {
    // Each detail kind becomes a JSON object with an "action" key and at most one more key for the
    // path or the tab.
    EXPECT_EQ(detail_json(NavigationDetail::back()), R"({"action":"back"})");
    EXPECT_EQ(detail_json(NavigationDetail::to("/dashboard/inbox")), R"({"action":"path","path":"/dashboard/inbox"})");
    EXPECT_EQ(detail_json(NavigationDetail::tab_action("new")), R"({"action":"tab","tab":"new"})");
    const std::string script =
        navigate_script("https://localhost:8443", NavigationDetail::to("/dashboard/customers/pipeline"));
    EXPECT_NE(script.find(R"(const detail = {"action":"path","path":"/dashboard/customers/pipeline"};)"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find(R"(window.location.origin !== "https://localhost:8443")"), std::string::npos) << script;
    EXPECT_NE(script.find("'tarnwick-desktop-navigate'"), std::string::npos) << script;
    // The origin is a JSON string: quotes and line separators cannot end it early.
    const std::string hostile = navigate_script("a\"b\u2028", NavigationDetail::back());
    EXPECT_NE(hostile.find(R"("a\"b\u2028")"), std::string::npos);
}

TEST(AccountSettingsScript, ActsOnlyOnTheCommsPageOfTheOrigin) {
    const std::string script = account_settings_script("https://localhost:8443");
    EXPECT_NE(script.find(R"(window.location.origin === "https://localhost:8443")"), std::string::npos) << script;
    // The script acts only when both the origin and the pathname match, with or without a trailing
    // slash.
    EXPECT_NE(script.find("['/comms', '/comms/'].includes(window.location.pathname)"), std::string::npos) << script;
    EXPECT_NE(script.find("new CustomEvent('tarnwick-comms-open-account-settings')"), std::string::npos) << script;
}

}  // namespace
}  // namespace tarnwick::menu
