#include "startup/run.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/command_dispatch.hpp"
#include "bridge/guarded_actions.hpp"
#include "bridge/hooks.hpp"
#include "bridge/ipc_queue.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/page_scripts.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "foundation/show.hpp"
#include "menus/tray.hpp"
#include "model/content_rules.hpp"
#include "model/navigation.hpp"
#include "model/shell_state.hpp"
#include "presence/attention.hpp"
#include "presence/background.hpp"
#include "presence/notifications.hpp"
#include "startup/setup.hpp"
#include "support/support_page.hpp"
#include "support/support_window.hpp"
#include "updates/updates.hpp"
#include "windows/chrome.hpp"
#include "windows/downloads.hpp"
#include "windows/native_ui.hpp"
#include "windows/printing.hpp"
#include "windows/window_state.hpp"

namespace tarnwick {

void second_instance(App& app, const std::vector<std::string>& /*args*/) {
    // A later launch only brings this one forward, "--hidden" included.
    show(app);
}

void configure(App& app) {
    platform::Desktop& desktop = app.desktop();
    // Facilities. Boxes, the save panel, the clipboard, the browser, the updater's transport
    // and launch at login are methods of the desktop itself; only the single-instance guard
    // needs wiring (in a second process it forwards the launch and ends that process).
    desktop.on_second_instance([&app](const std::vector<std::string>& args) { second_instance(app, args); });

    // The shared states, each made once here before anything can reach it.
    app.manage<ShellState>();
    app.manage<background::BackgroundState>();
    app.manage<attention::AttentionState>();
    app.manage<notifications::NotificationState>();
    app.manage<dialogs::DialogState>();
    app.manage<updates::UpdateState>();
    app.manage<native_ui::NativeUi>(desktop.facts());
    app.manage<printing::PrintState>();
    app.manage<tray::TrayState>();
    app.manage<chrome::ChromeState>();
    // Desktop updates: the platform's transport and installer, beside the shared states.
    app.manage<updates::Facility>(updates::linux_facility());
    // Status-bar icon: the desktop's icon, configuration folder and wording.
    tray::link(app);

    // Call presence: the desktop's facilities behind the three call leases, set before any
    // report can arrive.
    app.state<background::BackgroundState>().process = desktop.process_activity();
    app.state<attention::AttentionState>().attention = desktop.attention(platform::kMainWindowLabel);
    {
        auto& notices = app.state<notifications::NotificationState>();
        notices.center = desktop.notification_center(std::string(notifications::kTitle));
        notices.defaults = desktop.user_defaults();
        notices.show_main = [](App& a) { show(a); };
        // The status-bar menu's check mark follows the switch.
        notices.menu_refresh = [](App& a) { tray::refresh(a); };
    }

    // What the page bridge calls in the features above it.
    set_bridge_hooks(BridgeHooks{
        .save_geometry = [](App& a) { window_state::save(a); },
        .install_update = [](App& a, InstallFailed failed) { return updates::begin_install(a, std::move(failed)); },
        .end_overlay = [](App& a) { chrome::set_overlay(a, false); },
        .cancel_download = [](App& a, lifecycle::Action resume) { downloads::cancel(a, resume); },
    });

    // The menus wire their own item handler when the setup step installs them (menu::install);
    // run() hands that step to the loop.

    // The page-call queue: its worker thread starts now. Every routed page call goes to the dispatcher,
    // which finds the bodies of the commands above the bridge in this table.
    CommandTable commands;
    // Menus and support: the support page's one command.
    commands.support_action = [](invoke::Call call) { support::support_command(std::move(call)); };
    // Documents: the print dialog of a document window, on the task pool.
    commands.print_document = [&app](invoke::Call call) {
        printing::print_document(call, app.desktop().document_printer());
    };
    // Window chrome: drag, zoom and the overlay title bar of the main window.
    commands.window_chrome = [](App& a, platform::Window& window, const invoke::Body& body) {
        return chrome::window_chrome(a, window, body);
    };
    app.manage<platform_ipc::IpcJobs>([commands = std::move(commands)](invoke::Call call) {
        return command_dispatch(std::move(call), tasks::shared(), commands);
    });

    // The page side of every webview: the invoke layer, then the transport to the gate.
    desktop.set_page_scripts({page_scripts::internals(), page_scripts::bridge()});
    // The main window's navigation filter, as rules the engine applies before a request leaves.
    desktop.set_navigation_rules(content_rules::navigation_rules(config::app_origin().origin()));

    // Page calls travel only through the message gate; the custom-scheme transport is refused.
    platform_ipc::refuse_ipc_scheme(desktop);
    // Menus and support: the built-in support page's assets, on our own scheme only.
    desktop.register_uri_scheme(std::string(navigation::kAssetScheme), [&app](const std::string& uri) {
        const config::Context* context = app.context();
        if (context == nullptr) return platform::SchemeResponse{404, "Not Found", "text/plain", {}, {}};
        return support::asset_response(*context, uri);
    });
}

namespace {

// A reported call or a running native operation blocks every exit, and an exit nothing
// approved becomes a guarded quit, which asks the page first.
void exit_requested(App& app, platform::ExitRequest& request) {
    bool allowed = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (!activity.poisoned()) allowed = activity->decide_exit();
    }
    if (!allowed) {
        request.prevent();
        guarded::request(app, lifecycle::Action::quit);
    }
}

}  // namespace

void run_event(App& app, const platform::LoopEvent& event) {
    switch (event.kind) {
        case platform::LoopEventKind::Exit:
            attention::shutdown(app);
            notifications::shutdown(app);
            background::shutdown(app);
            // Desktop updates: the automatic checker's pending timer starts no check after this.
            updates::stop_automatic(app);
            log::line("exit clean-up finished");
            break;
        case platform::LoopEventKind::Reopen:
            show(app);
            break;
        case platform::LoopEventKind::ExitRequested:
            if (event.exit_request != nullptr) exit_requested(app, *event.exit_request);
            break;
        case platform::LoopEventKind::Ready:
            break;
    }
}

int run(platform::Desktop& desktop, std::vector<std::string> args) {
    // The handle lives on this frame for the life of the process: run() ends the process
    // itself, so threads that hold it never see it destroyed.
    App app(desktop, steady_clock(), std::move(args));
    configure(app);

    std::optional<Result<config::Context>> built;
    run_on_thread_and_wait(
        ThreadOptions{"tarnwick-context", kContextStackBytes, "unable to create thread with 8MiB stack"},
        [&built]() { built.emplace(config::build_context()); });
    if (!built || !*built) {
        fatal("The generated application context failed during its creation: " +
              (built ? built->error() : std::string("no result")));
    }
    app.set_context(std::make_shared<const config::Context>(std::move(**built)));
    log::mark("configured, context built");

    const int code = desktop.run([&app]() { return setup(app); },
                                 [&app](const platform::LoopEvent& event) { run_event(app, event); });
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace tarnwick
