#include "startup/setup.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "bridge/guarded_actions.hpp"
#include "bridge/main_document.hpp"
#include "bridge/page_scripts.hpp"
#include "core/thread.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "menus/menu.hpp"
#include "menus/tray.hpp"
#include "model/shell_state.hpp"
#include "presence/notifications.hpp"
#include "startup/main_webview.hpp"
#include "support/support_window.hpp"
#include "updates/updates.hpp"
#include "windows/downloads.hpp"
#include "windows/main_policy.hpp"
#include "windows/window_state.hpp"

namespace tarnwick {

std::string window_title() { return "Tarnwick"; }

Result<void> check_identity(std::string_view identifier_base, std::string_view channel, std::string_view identifier) {
    std::string expected(identifier_base);
    expected += '.';
    expected += channel;
    if (expected != identifier) return fail(kIdentityMismatch);
    return {};
}

Result<void> check_capabilities(const json::Value& configuration, std::string_view channel) {
    const json::Value expected = json::Value::array(
        {"report-" + std::string(channel), "support-local", "print-" + std::string(channel)});
    const auto pointer = json::Value::json_pointer("/app/security/capabilities");
    if (!configuration.contains(pointer)) return fail(kCapabilityMismatch);
    const json::Value& found = configuration.at(pointer);
    if (!found.is_array() || found != expected) return fail(kCapabilityMismatch);
    return {};
}

Result<void> check_windows(const json::Value& configuration) {
    const auto pointer = json::Value::json_pointer("/app/windows");
    if (!configuration.contains(pointer)) return {};
    const json::Value& windows = configuration.at(pointer);
    if (windows.is_array() && windows.empty()) return {};
    if (windows.is_null()) return {};
    return fail(kWindowsDeclared);
}

bool startup_watchdog_opens_support(bool lock_poisoned, bool ever_ready, const std::optional<Result<bool>>& visible) {
    const bool ready = !lock_poisoned && ever_ready;
    if (!visible || !*visible) return false;
    return !ready && **visible;
}

namespace {

platform::MainWindowOptions main_window_options(App& app, bool hidden) {
    platform::MainWindowOptions options;
    options.label = "main";
    options.url = "about:blank";
    options.title = window_title();
    options.visible = !hidden;
    options.width = 1440;
    options.height = 900;
    options.min_width = 1024;
    options.min_height = 640;
    options.inspector = false;
    options.data_store_id = config::kDataStoreId;
    options.initialization_script = context_script(app.desktop().facts().platform, std::nullopt);
    options.handlers.page_started = [&app](const std::string& url) { main_page_load(app, url, false); };
    options.handlers.page_finished = [&app](const std::string& url) { main_page_load(app, url, true); };
    options.handlers.document_committed = [&app](const std::string& url) { return main_document_committed(app, url); };
    // Closing the window is quitting: the page is asked first, like any guarded quit, and the
    // window stays until the quit is carried out.
    options.handlers.close_requested = [&app]() {
        request(app, lifecycle::Action::quit);
        return false;
    };
    attach_main_policy(app, options.handlers);
    return options;
}

void startup_watchdog(App& app) {
    std::this_thread::sleep_for(std::chrono::seconds(kStartupWatchdogSeconds));
    bool poisoned = false;
    bool ever_ready = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        poisoned = activity.poisoned();
        if (!poisoned) ever_ready = activity->ever_ready;
    }
    // Windows are touched on the main thread only.
    app.post([poisoned, ever_ready](App& a) {
        std::optional<Result<bool>> visible;
        if (auto main = a.window("main")) visible = main->is_visible();
        if (startup_watchdog_opens_support(poisoned, ever_ready, visible)) support::support(a);
    });
}

}  // namespace

Result<void> setup(App& app) {
    notifications::platform::setup(app);

    const config::Context* context = app.context();
    if (context == nullptr) return fail(kNotInspectable);
    if (auto identity = check_identity(config::kIdentifierBase, config::kChannel, context->configuration.identifier);
        !identity) {
        return identity;
    }
    const auto configuration = config::configuration_json(context->configuration);
    if (!configuration) return fail(kNotInspectable);
    if (auto capabilities = check_capabilities(*configuration, config::kChannel); !capabilities) return capabilities;
    if (auto windows = check_windows(*configuration); !windows) return windows;
    if (auto origin = config::check_app_origin(config::kAppOrigin); !origin) return origin;

    if (auto built = menu::install(app); !built) return built;
    downloads::cleanup(app);
    tray::load(app);
    if (auto installed = tray::install(app); !installed) return installed;
    updates::start_automatic(app);

    const bool hidden = tray::started_hidden(app.args());
    if (hidden) app.post([](App& a) { a.desktop().set_dock_visible(false); });

    auto created = app.desktop().create_main_window(main_window_options(app, hidden));
    if (!created) return fail(created.error());

    window_state::restore(app);
    tray::background_scheduling(app, tray::keep_running(app));

    if (!app.post([](App& a) { main_webview_setup(a); })) {
        return fail("The main window's webview hooks could not be scheduled.");
    }
    // Window events of the main window are wired with the saved geometry.

    spawn_detached(ThreadOptions{"tarnwick-watchdog", 0, "unable to create the start-up watchdog thread"},
                   [&app]() { startup_watchdog(app); });
    return {};
}

}  // namespace tarnwick
