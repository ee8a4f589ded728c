#include "windows/main_policy.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "model/navigation.hpp"
#include "model/shell_state.hpp"
#include "windows/document_windows.hpp"
#include "windows/downloads.hpp"
#include "windows/model/auxiliary.hpp"
#include "windows/model/media_permissions.hpp"

namespace tarnwick {

namespace {

using navigation::UrlClass;

UrlClass classify(const url::Url& url) { return navigation::classify(url, config::app_origin()); }

// What the user is told about a refused application URL.
const char* refusal_text(lifecycle::NavigationRefusal refusal) {
    switch (refusal) {
        case lifecycle::NavigationRefusal::busy:
            return kNavigationBusy;
        case lifecycle::NavigationRefusal::not_ready:
            return kNavigationNotReady;
        case lifecycle::NavigationRefusal::none:
        case lifecycle::NavigationRefusal::cannot_verify:
            break;
    }
    return kNavigationCannotVerify;
}

bool main_document_is_ours(App& app) {
    const auto main = app.window(platform::kMainWindowLabel);
    const platform::WebView* view = main ? main->webview() : nullptr;
    if (view == nullptr) return false;
    const auto current = url::parse(view->url());
    return current && classify(*current) == UrlClass::internal;
}

std::string app_host() { return config::app_origin().origin().host(); }

// A frame of another origin may go on sending the top window elsewhere (or asking for windows)
// long after the user's click: each such request would queue one more box, so one that neither
// the user nor the application asked for is dropped without a word to the user.
bool asked_by_user_or_application(const platform::RequestSource& source) {
    if (navigation::asked_by_user_or_application(source, config::app_origin())) return true;
    log::line("a request without the user's gesture from outside the application was dropped");
    return false;
}

}  // namespace

std::string external_confirmation(const std::string& host) {
    return "Open " + host + " in your default browser? Your Tarnwick desktop session stays open.";
}

std::string permission_text(platform::MediaKind kind, const std::string& host) {
    return "Allow " + host + " to use your " + (kind == platform::MediaKind::camera ? "camera" : "microphone") + "?";
}

bool main_navigation(App& app, const std::string& url_text, const platform::RequestSource& source) {
    auto& lifecycle_lock = app.state<ShellState>().activity;
    const auto parsed = url::parse(url_text);

    if (parsed && parsed->href() == "about:blank") {
        // The window starts blank and leaves it for the home route; once anything has loaded the
        // page cannot blank the window. Any other about: URL (a query, a fragment, srcdoc) is
        // blocked below: the window never needed one.
        auto activity = lifecycle_lock.lock();
        if (activity.poisoned()) return false;
        return activity->blank_allowed();
    }

    const UrlClass kind = parsed ? classify(*parsed) : UrlClass::blocked;
    if (kind == UrlClass::blocked) return false;
    if (kind == UrlClass::external) {
        bool connected = false;
        {
            auto activity = lifecycle_lock.lock();
            if (activity.poisoned()) return false;
            connected = activity->connected;
        }
        // Another site never replaces the application here; a connected page's link is offered
        // to the browser instead, when the user or the application asked for it.
        if (connected && asked_by_user_or_application(source)) external(app, parsed->href());
        return false;
    }

    const char* refusal = kNavigationUnavailable;
    {
        auto activity = lifecycle_lock.lock();
        if (!activity.poisoned()) {
            // The shell's own committed reload of this document is the one navigation a commit
            // must not stop; the record recognises it once, by its URL and document.
            const auto judged = activity->judge_navigation(parsed->href(), app.now());
            if (judged == lifecycle::NavigationRefusal::none) return true;
            refusal = refusal_text(judged);
        }
    }
    log::line(std::string("main navigation refused: ") + (refusal == kNavigationBusy ? "busy" : "unverified"));
    notify(app, refusal);
    return false;
}

std::shared_ptr<platform::Window> main_new_window(App& app, platform::NewWindowRequest& request) {
    const auto kind = auxiliary::new_window_kind(request.url());
    // A document window judges the frame that asked by its first document (auxiliary.cpp);
    // anything else says nothing and opens nothing unless the user or the application asked.
    if (kind != auxiliary::NewWindow::document_window && !asked_by_user_or_application(request.source())) {
        return nullptr;
    }
    switch (kind) {
        case auxiliary::NewWindow::document_window:
            return auxiliary::open(app, request);
        case auxiliary::NewWindow::refused:
            notify(app, kPopupRefused);
            return nullptr;
        case auxiliary::NewWindow::external:
            break;
    }
    // No second hosted window is ever opened, not even for the application's own URLs.
    external(app, request.url());
    return nullptr;
}

void main_permission(App& app, platform::MediaKind kind, std::function<void(bool)> answer) {
    if (!main_document_is_ours(app)) {
        answer(false);
        return;
    }
    const char* title = kind == platform::MediaKind::camera ? kCameraTitle : kMicrophoneTitle;
    dialogs::message(app, title, permission_text(kind, app_host()), platform::Buttons::ok_cancel_custom(kAllow, kDeny),
                     std::move(answer));
}

void external(App& app, std::string url_text) {
    const auto parsed = url::parse(url_text);
    if (!parsed || classify(*parsed) == UrlClass::blocked) return;
    const std::string& host = parsed->hostname();
    // A second click on the same link while its box is open is refused by the queue as a
    // duplicate and counts as Cancel.
    dialogs::message(app, kExternalTitle, external_confirmation(host.empty() ? "external site" : host),
                     platform::Buttons::ok_cancel(), [&app, target = parsed->href()](bool accepted) {
                         if (!accepted) return;
                         // The opener's own error is not the user's concern; the fixed text is.
                         if (!app.desktop().open_in_browser(target)) notify(app, kBrowserFailed);
                     });
}

void attach_main_policy(App& app, platform::WebViewHandlers& handlers) {
    handlers.navigation = [&app](const std::string& url, const platform::RequestSource& source) {
        return main_navigation(app, url, source);
    };
    handlers.new_window = [&app](platform::NewWindowRequest& request) { return main_new_window(app, request); };
    handlers.permission = [&app](const std::vector<platform::MediaKind>& kinds, std::function<void(bool)> answer) {
        // One box per device; the request is granted only when every one of them is allowed.
        media_permissions::ask_each(
            kinds,
            [&app](platform::MediaKind kind, std::function<void(bool)> one) {
                main_permission(app, kind, std::move(one));
            },
            std::move(answer));
    };
    downloads::attach(app, handlers);
}

}  // namespace tarnwick
