#include "bridge/main_document.hpp"

#include "bridge/hooks.hpp"
#include "bridge/page_scripts.hpp"
#include "core/log.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"
#include "model/shell_state.hpp"
#include "presence/attention.hpp"
#include "presence/background.hpp"
#include "presence/notifications.hpp"

namespace tarnwick {

namespace {

// The old document's effects end after the lifecycle lock is released; each takes its own locks.
void end_document_effects(App& app) {
    end_overlay(app);
    attention::document_lost(app, false);
    notifications::document_lost(app);
    background::shutdown(app);
}

}  // namespace

void main_page_load(App& app, const std::string& url, bool finished) {
    app.require_main_thread();
    // about:blank, other origins and blocked URLs leave the document as it is.
    const auto parsed = url::parse(url);
    if (!parsed || navigation::classify(*parsed, config::app_origin()) != navigation::UrlClass::internal) return;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned()) return;
        if (finished) {
            // A document that was lost stays lost until a new one starts.
            if (activity->document_lost()) return;
            activity->connected = true;
            log::line("main document connected");
            // Handed over under the lock, so the handle carries the id of the document that is
            // current at this moment and no report can slip in between.
            const std::string script = context_script(app.desktop().facts().platform, activity->document_session_id);
            if (const auto main = app.window(platform::kMainWindowLabel)) {
                if (platform::WebView* view = main->webview(); view != nullptr) (void)view->evaluate_script(script);
            }
            return;
        }
        activity->navigate();
        log::line("main document started");
    }
    end_document_effects(app);
}

bool main_document_committed(App& app, const std::string& url) {
    app.require_main_thread();
    const auto parsed = url::parse(url);
    if (parsed && navigation::classify(*parsed, config::app_origin()) == navigation::UrlClass::internal) return true;
    if (parsed && parsed->href() == "about:blank") {
        auto activity = app.state<ShellState>().activity.lock();
        if (!activity.poisoned() && activity->blank_allowed()) return true;
    }
    log::line("main document replaced by a document nothing admitted");
    main_document_lost(app);
    return false;
}

void main_document_lost(App& app) {
    app.require_main_thread();
    {
        auto activity = app.state<ShellState>().activity.lock();
        // Poisoned: the record cannot be trusted either way, and every guarded action already
        // takes its own poisoned branch.
        if (!activity.poisoned()) activity->lose_document();
    }
    log::line("main document lost");
    // Process loss has ended them through its handle already; ending them again changes nothing.
    end_document_effects(app);
}

void main_load_failed(App& app) {
    app.require_main_thread();
    bool ended = false;
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned()) return;
        ended = activity->committed;
        activity->end_load_without_document();
    }
    log::line(ended ? "main load ended without a document; its commit is over" : "main load ended without a document");
}

void navigate_home(App& app) {
    const std::string home = config::home_url();
    log::mark("home navigation posted");
    (void)app.post([home](App& a) {
        if (const auto main = a.window(platform::kMainWindowLabel)) {
            if (platform::WebView* view = main->webview(); view != nullptr) (void)view->load_url(home);
        }
    });
}

}  // namespace tarnwick
