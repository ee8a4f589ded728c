#include "bridge/page_scripts.hpp"

#include "foundation/config.hpp"

namespace tarnwick {

namespace page_scripts {

namespace {

// Runs first in every frame. Nothing here is reachable for writing from the page: every
// property is defined non-writable and non-configurable, the API object is frozen, and the
// callback registry lives in the closure.
constexpr std::string_view kInternalsScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__TARNWICK_INTERNALS__")) return;
  var callbacks = new Map();
  var nextId = 1;
  var internals = Object.create(null);
  function register(callback) {
    while (callbacks.has(nextId)) nextId = nextId >= 4294967295 ? 0 : nextId + 1;
    var id = nextId;
    nextId = nextId >= 4294967295 ? 0 : nextId + 1;
    callbacks.set(id, callback);
    return id;
  }
  function invoke(cmd, payload, options) {
    return new Promise(function (resolve, reject) {
      var success = register(function (value) { callbacks.delete(failure); resolve(value); });
      var failure = register(function (value) { callbacks.delete(success); reject(value); });
      try {
        internals.postMessage({ cmd: cmd, callback: success, error: failure, payload: payload, options: options });
      } catch (problem) {
        callbacks.delete(success);
        callbacks.delete(failure);
        reject(problem);
      }
    });
  }
  function runCallback(id, value) {
    var callback = callbacks.get(id);
    if (callback === undefined) return;
    callbacks.delete(id);
    callback(value);
  }
  Object.defineProperty(internals, "invoke", { value: invoke });
  Object.defineProperty(internals, "runCallback", { value: runCallback });
  Object.defineProperty(window, "__TARNWICK_INTERNALS__", { value: internals });
  Object.defineProperty(window, "__TARNWICK_API__", {
    value: Object.freeze({
      invoke: function (cmd, args) { return invoke(cmd, args === undefined ? {} : args); }
    })
  });
})();
)JS";

// Runs second in every frame. The page-side primitives it needs are taken at document start,
// before any page script could replace them. The event goes to this frame's own document, so a
// sub-frame's call never reaches the relay, which listens on the top document only. The invoke
// key is not here: every frame and every listener on the document would see it. The relay, in a
// script world of its own, adds it beside the envelope.
constexpr std::string_view kBridgeScript = R"JS((function () {
  "use strict";
  var internals = window.__TARNWICK_INTERNALS__;
  if (internals === undefined || internals === null) return;
  var bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  var nonce = "";
  for (var i = 0; i < bytes.length; i++) nonce += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
  var target = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var TransportEvent = CustomEvent;
  var stringify = JSON.stringify;
  var assign = Object.assign;
  Object.defineProperty(internals, "__TARNWICK_DOCUMENT_NONCE__", { value: nonce });
  Object.defineProperty(internals, "postMessage", {
    value: function (message) {
      var envelope = {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        payload: message.payload,
        options: assign({}, message.options, { customProtocolIpcBlocked: true })
      };
      envelope.transportNonce = nonce;
      dispatch.call(target, new TransportEvent("tarnwick-ipc", { detail: stringify(envelope) }));
    }
  });
})();
)JS";

// Both scripts act only in the top frame of the application origin; __ORIGIN__ and __DATA__
// are filled in by context_script().
constexpr std::string_view kBootstrapScript = R"JS((function () {
  "use strict";
  if (window.top !== window || window.location.origin !== __ORIGIN__) return;
  Object.defineProperty(window, "__TARNWICK_DESKTOP_BOOTSTRAP__", { value: Object.freeze(__DATA__) });
})();
)JS";

constexpr std::string_view kContextScript = R"JS((function () {
  "use strict";
  if (window.top !== window || window.location.origin !== __ORIGIN__) return;
  var api = window.__TARNWICK_API__;
  var handle = __DATA__;
  Object.freeze(handle.features);
  handle.reportActivity = function (report) { return api.invoke("report_activity", { report: report }); };
  handle.windowChrome = function (action) { return api.invoke("window_chrome", { action: action }); };
  Object.defineProperty(window, "__TARNWICK_DESKTOP__", { value: Object.freeze(handle) });
  window.dispatchEvent(new CustomEvent("tarnwick-desktop-ready"));
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Fills both placeholders, each found in the template itself, so nothing inserted is ever
// searched again.
std::string assemble(std::string_view script, std::string_view origin, std::string_view data) {
    constexpr std::string_view kOrigin = "__ORIGIN__";
    constexpr std::string_view kData = "__DATA__";
    const auto origin_at = script.find(kOrigin);
    const auto data_at = script.find(kData);
    std::string text;
    text.reserve(script.size() + origin.size() + data.size());
    text += script.substr(0, origin_at);
    text += origin;
    text += script.substr(origin_at + kOrigin.size(), data_at - origin_at - kOrigin.size());
    text += data;
    text += script.substr(data_at + kData.size());
    return text;
}

// U+2028 and U+2029 in UTF-8.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

}  // namespace

std::string internals() { return std::string(kInternalsScript); }

std::string bootstrap(std::string_view origin_literal, std::string_view data_json) {
    return assemble(kBootstrapScript, origin_literal, data_json);
}

std::string desktop_context(std::string_view origin_literal, std::string_view data_json) {
    return assemble(kContextScript, origin_literal, data_json);
}

std::string bridge() { return std::string(kBridgeScript); }

std::string literal(std::string_view text) {
    std::string quoted = json::quote(text);
    // Both only ever appear inside a string here, where the escapes mean the same character.
    replace_all(quoted, kLineSeparator, "\\u2028");
    replace_all(quoted, kParagraphSeparator, "\\u2029");
    return quoted;
}

std::string inline_json(const json::Value& value) {
    std::string text = json::compact(value);
    replace_all(text, kLineSeparator, "\\u2028");
    replace_all(text, kParagraphSeparator, "\\u2029");
    return text;
}

}  // namespace page_scripts

std::string context_script(std::string_view platform, const std::optional<std::string>& document_session_id) {
    json::Value data = {
        {"protocolVersion", config::kPageProtocolVersion},
        {"shellVersion", std::string(config::kShellVersion)},
        {"platform", std::string(platform)},
        {"channel", std::string(config::kChannel)},
        {"purpose", std::string(config::kPurpose)},
    };
    const std::string origin = page_scripts::literal(config::app_origin().text());
    if (!document_session_id) {
        return page_scripts::bootstrap(origin, page_scripts::inline_json(data));
    }
    data["documentSessionId"] = *document_session_id;
    json::Value features = json::Value::array();
    for (const std::string_view feature : page_scripts::kFeatures) features.push_back(std::string(feature));
    data["features"] = std::move(features);
    return page_scripts::desktop_context(origin, page_scripts::inline_json(data));
}

}  // namespace tarnwick
