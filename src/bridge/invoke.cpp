/*
 * Turns a routed page call into at most one answer. route() first checks that some grant names the
 * command, then checks that the grant covers this window label and the caller's location, and only
 * then hands the call to the handler. Every path answers through a once-only resolver, so the
 * page's callback fires a single time even when the handler, the router and late copies all try.
 * WebViewHandle lets that answer find the original webview later without keeping its window alive.
 */
#include "bridge/invoke.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "foundation/app.hpp"
#include "model/navigation.hpp"

namespace tarnwick::invoke {

platform::WebView* WebViewHandle::get() const {
    // The lookup yields null if the window is gone or no longer alive, has no webview, or now
    // shows a different webview whose identity differs from the one captured at routing time.
    const auto held = window.lock();
    if (!held || !held->alive()) return nullptr;
    platform::WebView* view = held->webview();
    if (view == nullptr || view->identity() != identity) return nullptr;
    return view;
}

std::string not_allowed(std::string_view cmd) {
    return "Command " + std::string(cmd) + " is not allowed in this window";
}

config::PageLocation location(const url::Url& url) {
    using L = config::PageLocation;
    // The classifier alone says whose a blob URL is: one the application made is its own, and a
    // blob it refuses (a blob inside a blob, one over the length bound) is nobody's.
    if (navigation::classify(url, config::app_origin()) == navigation::UrlClass::internal) return L::AppOrigin;
    if (url.href() == "about:blank") return L::AboutBlank;
    if (navigation::support_url(url)) return L::BuiltIn;
    return L::Other;
}

namespace {

// Every copy of the returned resolver shares one atomic flag. exchange(true) returns the old
// value, so only the first call on any thread reaches the responder and later calls return
// silently.
Resolver once(Responder responder, WebViewHandle webview, std::string cmd, std::uint32_t callback,
              std::uint32_t error) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [answered, responder = std::move(responder), webview = std::move(webview), cmd = std::move(cmd), callback,
            error](Response response) {
        if (answered->exchange(true)) return;
        responder(webview, cmd, response, callback, error);
    };
}

}  // namespace

void route(App& app, const std::shared_ptr<platform::Window>& window, Request request, Responder responder,
           const CommandHandler& handler, std::span<const config::CommandPermission> permissions) {
    app.require_main_thread();
    platform::WebView* view = window->webview();
    // The identity is captured now. If the window had no webview, get() later finds none and
    // yields null.
    WebViewHandle webview{window, view != nullptr ? view->identity() : nullptr};
    Resolver resolve = once(std::move(responder), std::move(webview), request.cmd, request.callback, request.error);

    // A command missing from every row gets kUnknownCommand. A command that is named but not
    // granted gets not_allowed(), so the page can tell the two cases apart.
    const bool named = std::any_of(permissions.begin(), permissions.end(),
                                   [&](const config::CommandPermission& row) { return row.command == request.cmd; });
    if (!named) {
        resolve(Response::failure(std::string(kUnknownCommand)));
        return;
    }
    if (!config::permitted(permissions, request.cmd, window->label(), location(request.url))) {
        resolve(Response::failure(not_allowed(request.cmd)));
        return;
    }
    // This copy is needed because resolve is moved into the Call. If the handler declines, keep
    // answers kUnknownCommand. If the handler already answered and then returns false, the shared
    // flag makes keep a no-op.
    Resolver keep = resolve;
    const bool taken = handler && handler(Call{&app, window, std::move(request), std::move(resolve)});
    if (!taken) keep(Response::failure(std::string(kUnknownCommand)));
}

void route(App& app, const std::shared_ptr<platform::Window>& window, Request request, Responder responder,
           const CommandHandler& handler) {
    if (const config::Context* context = app.context(); context != nullptr) {
        route(app, window, std::move(request), std::move(responder), handler, context->permissions);
        return;
    }
    // Built once, on the first call made without a context, then reused by every later call in the
    // process.
    static const std::vector<config::CommandPermission> compiled = config::compiled_permissions();
    route(app, window, std::move(request), std::move(responder), handler, compiled);
}

}  // namespace tarnwick::invoke
