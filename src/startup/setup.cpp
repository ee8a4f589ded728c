#include "startup/setup.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "bridge/guarded_actions.hpp"
#include "bridge/main_document.hpp"
#include "bridge/page_scripts.hpp"
#include "core/file_store.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "menus/app_menu_ops.hpp"
#include "menus/menu.hpp"
#include "menus/model/tray_preferences.hpp"
#include "menus/tray.hpp"
#include "model/shell_state.hpp"
#include "platform/user_defaults.hpp"
#include "presence/notifications.hpp"
#include "startup/main_webview.hpp"
#include "support/support_window.hpp"
#include "updates/updates.hpp"
#include "windows/downloads.hpp"
#include "windows/main_policy.hpp"
#include "windows/model/geometry.hpp"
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
    const json::Value expected =
        json::Value::array({"report-" + std::string(channel), "support-local", "print-" + std::string(channel)});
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

platform::MainWindowOptions main_window_options(App& app, tray::StartMode start) {
    platform::MainWindowOptions options;
    options.label = platform::kMainWindowLabel;
    options.url = "about:blank";
    options.title = window_title();
    // A minimised start is built invisible too, so it can be iconified before it first maps.
    options.visible = start == tray::StartMode::visible;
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
    options.handlers.document_replaced = [&app] { main_document_lost(app); };
    options.handlers.load_failed = [&app](const std::string& /*url*/) { main_load_failed(app); };
    // The window never closes itself: with keep-running it goes to the background, otherwise
    // the page is asked first, like any guarded quit, and the window stays until the quit is
    // carried out.
    options.handlers.close_requested = [&app]() {
        tray::main_window_event(app, window_state::WindowEvent::close_requested);
        return false;
    };
    options.handlers.frame_changed = [&app](platform::FrameEvent event) {
        tray::main_window_event(app, event == platform::FrameEvent::resized ? window_state::WindowEvent::resized
                                                                            : window_state::WindowEvent::focus_changed);
    };
    options.own_title_bar = true;
    attach_main_policy(app, options.handlers);
    return options;
}

// The start-up watchdog, a main-loop timer: the lifecycle lock is taken once, briefly, and
// released before the window is looked at.
void startup_watchdog(App& app) {
    app.require_main_thread();
    bool poisoned = false;
    bool ever_ready = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        poisoned = activity.poisoned();
        if (!poisoned) ever_ready = activity->ever_ready;
    }
    std::optional<Result<bool>> visible;
    if (auto main = app.window(platform::kMainWindowLabel)) visible = main->is_visible();
    if (startup_watchdog_opens_support(poisoned, ever_ready, visible)) support::support(app);
}

// What a write cut short by a kill left in the configuration folder: each write goes to a fresh
// temporary, so nothing else would ever remove these. Only the primary instance gets here, so
// no write of a running shell is in flight.
void remove_leftover_temporaries(App& app) {
    const auto dir = app.desktop().config_directory();
    if (!dir || dir->empty()) return;
    files::remove_temporaries(*dir, window_state::kPendingFileName);
    files::remove_temporaries(*dir, tray::kPreferencesTempName);
    files::remove_temporaries(*dir, platform::kUserDefaultsFileName);
    // Earlier builds wrote their temporaries under these fixed names.
    files::remove_leftover(*dir, window_state::kPendingFileName);
    files::remove_leftover(*dir, tray::kPreferencesTempName);
}

}  // namespace

Result<void> setup(App& app) {
    app.require_main_thread();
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
    remove_leftover_temporaries(app);
    tray::load(app);
    // The status-bar menu's items go to the same handler as the application menu's.
    std::shared_ptr<menu::MenuOps> tray_ops = menu::app_menu_ops(app);
    if (auto installed = tray::install(app, [tray_ops](const std::string& id) { menu::menu_event(*tray_ops, id); });
        !installed) {
        return installed;
    }
    updates::start_automatic(app);

    // Hidden start: without a tray host nothing could bring a hidden window back, so the window
    // starts minimised there instead.
    const tray::StartMode start = tray::start_mode(app);

    auto created = app.desktop().create_main_window(main_window_options(app, start));
    if (!created) return fail(created.error());
    if (start == tray::StartMode::minimized) {
        if (const auto frame = (*created)->frame()) (void)frame->minimize();
        (void)(*created)->show();
    }

    window_state::restore(app);
    tray::background_scheduling(app, tray::keep_running(app));

    if (!app.post([](App& a) { main_webview_setup(a); })) {
        return fail("The main window's webview hooks could not be scheduled.");
    }
    // The main window's events reach tray::main_window_event through the handlers it was built with.

    // A timer, not a sleeping thread: the watchdog only looks at state and the window, which
    // belongs to the main thread anyway.
    if (!app.desktop().post_delayed(std::chrono::seconds(kStartupWatchdogSeconds),
                                    [&app]() { startup_watchdog(app); })) {
        return fail("The start-up watchdog could not be scheduled.");
    }
    return {};
}

}  // namespace tarnwick
