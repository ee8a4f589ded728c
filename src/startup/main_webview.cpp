#include "startup/main_webview.hpp"

#include <string>

#include "bridge/ipc_gate.hpp"
#include "bridge/main_document.hpp"
#include "core/log.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "presence/attention.hpp"
#include "windows/main_frame_navigation.hpp"

namespace tarnwick {

void main_webview_setup(App& app) {
    app.require_main_thread();
    const auto main = app.window(platform::kMainWindowLabel);
    platform::WebView* view = main ? main->webview() : nullptr;
    const bool gate = view != nullptr && platform_ipc::install(app, *view, std::string(platform::kMainWindowLabel));
    const bool hooks = gate && platform_navigation::install(app, *view, attention::process_loss_handle(app));
    const auto installed = [&app](bool in_force) {
        if (!in_force) {
            // Which install failed is not the user's concern; the window stays blank.
            notify(app, std::string(kHostedContentNotLoaded));
            return;
        }
        // A support retry may load the home page only now that the main page is guarded.
        app.state<ShellState>().main_hooks_installed.store(true);
        log::mark("navigation hooks in force");
        navigate_home(app);
    };
    if (!hooks) {
        installed(false);
        return;
    }
    // The filter's rules may still be compiling; the hooks count as installed only once they
    // are in force.
    view->when_navigation_ready(installed);
}

}  // namespace tarnwick
