// Page calls once they are inside the shell: the request the message gate builds, the answer a
// command gives, and the routing that checks a call's permission under the compiled grants
// before the command handler sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/url.hpp"
#include "foundation/config.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::invoke {

// A call's argument: the envelope's payload, always JSON.
using Body = json::Value;

struct Request {
    std::string cmd;
    std::uint32_t callback = 0;  // the page's callback id for a success
    std::uint32_t error = 0;     // the page's callback id for a failure
    url::Url url;                // the sending document's URL
    Body body;
    std::string invoke_key;
};

// What a command answers.
struct Response {
    enum class Kind : std::uint8_t { json, failure };
    Kind kind = Kind::json;
    std::string body;             // json: the JSON text
    json::Value error = nullptr;  // failure: what the page's failure callback receives

    static Response success(const json::Value& value) { return {Kind::json, json::compact(value), nullptr}; }
    static Response success_text(std::string json_text) { return {Kind::json, std::move(json_text), nullptr}; }
    static Response failure(std::string text) { return {Kind::failure, {}, json::Value(std::move(text))}; }
};

// The webview a call came from, held without keeping its window alive. Main thread only:
// resolves to the webview while its window lives and still shows that same webview.
struct WebViewHandle {
    std::weak_ptr<platform::Window> window;
    const void* identity = nullptr;

    [[nodiscard]] platform::WebView* get() const;
};

// Answers one routed call: the webview it came from, the command name, the answer and the
// page's two callback ids. Called exactly once per routed call, on whatever thread answered.
using Responder = std::function<void(const WebViewHandle& webview, const std::string& cmd, const Response& response,
                                     std::uint32_t callback, std::uint32_t error)>;

// Hands a command's answer to the responder. Only the first answer counts; later ones are
// ignored. Copies share that one answer.
using Resolver = std::function<void(Response)>;

// One call as the command handler receives it.
struct Call {
    App* app = nullptr;
    std::shared_ptr<platform::Window> window;  // the window whose webview called
    Request request;
    Resolver resolve;
};

// True when the handler took the call (it answers through call.resolve, now or later); false
// for a command it does not know, which the router then answers itself.
using CommandHandler = std::function<bool(Call call)>;

inline constexpr std::string_view kUnknownCommand = "Unknown command";
// "Command <name> is not allowed in this window"; only ever said of a command that exists.
std::string not_allowed(std::string_view cmd);

// Where a calling document is, for the permission table: on the application origin (a blob URL
// the application made included, as the URL classifier judges it), "about:blank", the built-in
// pages, or elsewhere.
config::PageLocation location(const url::Url& url);

// Checks the call against the permission table for the window's label and the request URL's
// location, then hands it to the handler. A command no grant names is answered kUnknownCommand,
// a named one that is not granted here not_allowed(); a handler that declines answers
// kUnknownCommand too. The window must have a webview.
void route(App& app, const std::shared_ptr<platform::Window>& window, Request request, Responder responder,
           const CommandHandler& handler, std::span<const config::CommandPermission> permissions);

// The same under the compiled application context's grants (the compiled table when the
// context is not built).
void route(App& app, const std::shared_ptr<platform::Window>& window, Request request, Responder responder,
           const CommandHandler& handler);

}  // namespace tarnwick::invoke
