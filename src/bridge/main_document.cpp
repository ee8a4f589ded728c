#include "bridge/main_document.hpp"

#include "windows/navigation.hpp"

#include <optional>

#include "bridge/page_scripts.hpp"
#include "bridge/platform_ipc.hpp"
#include "bridge/shell_state.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "presence/attention.hpp"
#include "presence/background.hpp"
#include "presence/notifications.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/dialogs.hpp"
#include "windows/chrome.hpp"
#include "windows/platform_navigation.hpp"

namespace tarnwick {

void main_page_load(App& app, const std::string& url, bool finished) {
    // about:blank, other origins and blocked URLs leave the document as it is.
    const auto parsed = url::parse(url);
    if (!parsed || navigation::classify(*parsed, config::app_origin()) != navigation::UrlClass::internal) return;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned()) return;
        if (finished) {
            activity->connected = true;
            log::line("main document connected");
            // Handed over under the lock, so the handle carries the id of the document that is
            // current at this moment and no report can slip in between.
            const std::string script =
                context_script(app.desktop().facts().platform, activity->document_session_id);
            if (const auto main = app.window("main")) {
                if (platform::WebView* view = main->webview(); view != nullptr) (void)view->evaluate_script(script);
            }
            return;
        }
        activity->navigate();
        log::line("main document started");
    }
    // The old document's effects end after the lock is released; each takes its own locks.
    chrome::set_overlay(app, false);
    attention::document_lost(app, false);
    notifications::document_lost(app);
    background::shutdown(app);
}

void navigate_home(App& app) {
    const std::string home = config::home_url();
    (void)app.post([home](App& a) {
        if (const auto main = a.window("main")) {
            if (platform::WebView* view = main->webview(); view != nullptr) (void)view->load_url(home);
        }
    });
}

void main_webview_setup(App& app) {
    const auto main = app.window("main");
    platform::WebView* view = main ? main->webview() : nullptr;
    const bool gate = view != nullptr && platform_ipc::install(app, *view, "main");
    const bool hooks = gate && platform_navigation::install(app, *view, attention::process_loss_handle(app));
    if (!hooks) {
        // Which install failed is not the user's concern; the window stays blank.
        notify(app, std::string(kHostedContentNotLoaded));
        return;
    }
    spawn_detached(ThreadOptions{"tarnwick-home", 0, "unable to create the home navigation thread"},
                   [&app]() { navigate_home(app); });
}

}  // namespace tarnwick
