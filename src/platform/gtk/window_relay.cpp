// The page message channel of a window.
//
// WebKitGTK does not say which frame posted a script message, and a handler in the page's world
// is reachable from every frame, cross-origin ones included. So the handler lives in a world of
// its own, which no page script can reach, and a relay in that world, injected into the top
// frame only, listens for the transport event on the top document. A sub-frame's event goes to
// its own document and never reaches the relay; the relay, which the page cannot alter, reads
// the document's real URL and origin itself, and adds the invoke key beside the body: the key
// exists only in this world, so no page script, listener or frame ever sees it.
//
// The relay also drops what the gate would drop for its size (a body that is not text or is over
// the channel's bound, a document URL over its bound) before it crosses to this process: such a
// message costs the page's process a comparison and this one nothing.
#include <optional>
#include <string>
#include <utility>

#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/relayed_message.hpp"

namespace tarnwick::gtk {

namespace {

constexpr const char* kChannelName = "ipc";
// What the relay posts, instead of a message's text, when it starts in a new window of its world.
constexpr int kRelayStarted = 0;
// What the guard posts when it refused the top document's unload.
constexpr int kRelayRefused = 1;
// Messages a page may send before its window is named; the page-call queue holds as many.
constexpr int kMaxWaiting = 64;

// The relay, with the invoke key written in as a string literal.
std::string relay_script(const std::string& invoke_key) {
    std::string script = R"JS((function () {
  "use strict";
  var channel = window.webkit.messageHandlers.ipc;
  var post = channel.postMessage.bind(channel);
  var key = )JS";
    script += json::quote(invoke_key);
    script += R"JS(;
  var maxUnits = )JS";
    script += std::to_string(platform::kMaxMessageUnits);
    script += R"JS(;
  var maxUrl = )JS";
    script += std::to_string(platform::kMaxMessageUrlBytes);
    script += R"JS(;
  var maxWaiting = )JS";
    script += std::to_string(kMaxWaiting);
    script += R"JS(;
  var started = )JS";
    script += std::to_string(kRelayStarted);
    script += R"JS(;
  var refused = )JS";
    script += std::to_string(kRelayRefused);
    // A serialised URL is ASCII (hosts in punycode, the rest percent-encoded), so its length in
    // units is its length in bytes.
    script += R"JS(;
  // One listener per world, kept on the world's window: the engine runs this script again when
  // an opener's document.open() starts a new document in the same window, and a second
  // listener would post every message twice.
  if (typeof window.__tarnwickRelay !== "function") {
    // Every page learns which window it is in from the shell (__tarnwickNamed) once its
    // document has committed. The pages a script opens run with their opener's relay and post
    // to their opener's channel, with or without an opener the page can see, so until then a
    // message could pass for the opener's: it waits here instead, and none is sent without its
    // window's name. The bound is the gate's own queue length.
    var waiting = [];
    // The form platform/relayed_message.hpp reads: five fields ended by line feeds, then the body.
    var send = function (message) {
      post(key + "\n" + window.__tarnwickWindow + "\n" + message.units + "\n" + message.origin + "\n" +
           message.url + "\n" + message.body);
    };
    window.__tarnwickNamed = function (label) {
      window.__tarnwickWindow = label;
      var held = waiting;
      waiting = [];
      held.forEach(send);
    };
    window.__tarnwickRelay = function (event) {
      var detail = event.detail;
      if (typeof detail !== "string" || detail.length > maxUnits) return;
      var url = document.URL;
      if (typeof url !== "string" || url.length > maxUrl || url.indexOf("\n") !== -1) return;
      var origin = window.origin;
      if (typeof origin !== "string" || origin.indexOf("\n") !== -1) return;
      var message = { body: detail, units: detail.length, url: url, origin: origin };
      if (typeof window.__tarnwickWindow !== "string") {
        if (waiting.length < maxWaiting) waiting.push(message);
        return;
      }
      send(message);
    };
    // The top document's guard (window_top_guard.cpp). The engine runs this document's own
    // "beforeunload" listeners only when the top document itself is about to be replaced (a
    // sub-frame's navigation unloads the sub-frame alone), after the shell let the navigation
    // through and before anything commits. Armed in the main window only, the guard refuses
    // such an unload unless the shell has said the top document may go: the page cannot undo
    // preventDefault(), and the refusal reaches the shell on this world's own channel, so
    // nothing a page script writes into the event decides it.
    var armed = false;
    var leave = false;
    window.__tarnwickArm = function () {
      armed = true;
      return true;
    };
    window.__tarnwickLeave = function (on) {
      leave = on === true;
      return true;
    };
    window.__tarnwickGuard = function (event) {
      if (!armed || leave || !event.isTrusted) return;
      event.preventDefault();
      post(refused);
    };
    // A new window of this world: a new document, which the shell may not have seen commit.
    post(started);
  }
  var relay = window.__tarnwickRelay;
  var guard = window.__tarnwickGuard;
  var listen = function () {
    document.addEventListener("tarnwick-ipc", relay, true);
    window.addEventListener("beforeunload", guard, true);
  };
  listen();
  // document.open() (an opener writing a generated document into a blank window) erases every
  // listener of the document and its window, the relay's too, but keeps the document and this
  // world; its emptying of the document is the moment to listen again (the same listeners are
  // added once).
  new MutationObserver(listen).observe(document, { childList: true });
})();
)JS";
    return script;
}

}  // namespace

struct RelayCallbacks {
    static void message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive()) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value != nullptr && jsc_value_is_number(value) != FALSE) {
            const int32_t signal = jsc_value_to_int32(value);
            if (signal == kRelayStarted) self->relay_started();
            if (signal == kRelayRefused) self->unload_refused();
            return;
        }
        if (value == nullptr || jsc_value_is_string(value) == FALSE) return;

        if (static bool first = true; first) {
            first = false;
            log::mark("relay: first message");
        }
        // As bytes, with their length: a body may hold U+0000, which a C string would cut short.
        auto bytes = Owned<GBytes>::adopt(jsc_value_to_string_as_bytes(value));
        if (!bytes) return;
        gsize size = 0;
        const auto* bytes_data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // The origin is passed on as the page serialised it: the gate reads it with the same URL
        // rules as every other origin check of the shell.
        auto relayed = platform::read_relayed(std::string_view(bytes_data == nullptr ? "" : bytes_data, size));
        if (!relayed) return;
        platform::PageMessage& message = relayed->message;
        message.main_frame = true;  // only the top frame's relay can post
        // A page opened by window.open runs with its opener's controller, so a document
        // window's messages arrive here, at its opener: each goes to the window the shell named
        // in its relay's world.
        if (relayed->label != self->label_) {
            if (auto document = self->document_window(relayed->label)) document->received(message);
            return;
        }
        self->received(message);
    }
};

Result<void> GtkWebWindow::set_message_handler(MessageHandler handler, const std::string& invoke_key) {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    if (!channel_installed_) {
        if (webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kChannelName,
                                                                                 kChannelWorld) == FALSE) {
            return fail("The page message channel could not be registered.");
        }
        // Documents loaded from now on get the relay; the shell installs the channel while the
        // window still shows about:blank.
        auto relay = Owned<WebKitUserScript>::adopt(webkit_user_script_new_for_world(
            relay_script(invoke_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(content_.get(), relay.get());
        const std::string signal = std::string("script-message-received::") + kChannelName;
        connect(content_.get(), signal.c_str(), &RelayCallbacks::message, this);
        channel_installed_ = true;
    }
    message_handler_ = std::move(handler);
    return {};
}

void GtkWebWindow::name_relay() {
    // A document window not yet admitted has no gate: what its page said waits in the relay
    // until the window is judged (document_window.cpp names it then).
    if (!alive() || first_document_) return;
    // Sends what the page said before it was named. A world without the relay (the engine had no
    // document for it yet) keeps the name for when it comes.
    const std::string label = json::quote(label_);
    std::string script = "if (typeof window.__tarnwickNamed === \"function\") window.__tarnwickNamed(" + label +
                         "); else window.__tarnwickWindow = " + label + ";";
    // The window whose top document is guarded arms the guard of each new document as it commits.
    if (guards_top()) script += kArmGuard;
    webkit_web_view_evaluate_javascript(native_view(), script.data(), static_cast<gssize>(script.size()), kChannelWorld,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::shared_ptr<GtkWebWindow> GtkWebWindow::document_window(const std::string& label) {
    for (const auto& weak : documents_) {
        if (auto document = weak.lock(); document && document->alive() && document->label_ == label) return document;
    }
    return nullptr;
}

void GtkWebWindow::received(const platform::PageMessage& message) {
    if (message_handler_) message_handler_(*this, message);
}

}  // namespace tarnwick::gtk
