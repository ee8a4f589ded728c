// The page side of the shell's contract with the hosted application, as script text.
//
// Every webview runs two scripts at document start, in every frame: the internals script
// (the page-side invoke layer: callback registry, promise-returning invoke, the global page API)
// and the IPC bridge script (the per-document transport nonce and the transport that carries
// each call to the native message gate). The main window adds the bootstrap script, and after
// each finished application load the shell evaluates the desktop context script there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarnwick {

namespace page_scripts {

// The page-side names the scripts define and the reply script relies on.
inline constexpr std::string_view kInternals = "__TARNWICK_INTERNALS__";
inline constexpr std::string_view kRunCallback = "runCallback";
inline constexpr std::string_view kTransport = "postMessage";
inline constexpr std::string_view kDocumentNonce = "__TARNWICK_DOCUMENT_NONCE__";
inline constexpr std::string_view kGlobalApi = "__TARNWICK_API__";
// The DOM event on the sending document that carries an envelope to the native relay.
inline constexpr std::string_view kTransportEvent = "tarnwick-ipc";

inline constexpr std::string_view kBootstrapGlobal = "__TARNWICK_DESKTOP_BOOTSTRAP__";
inline constexpr std::string_view kDesktopGlobal = "__TARNWICK_DESKTOP__";
inline constexpr std::string_view kReadyEvent = "tarnwick-desktop-ready";

inline constexpr std::string_view kFeatures[] = {
    "activity-v1",
    "safe-lifecycle-v1",
    "security-navigation-v1",
    "support-copy-diagnostics-v1",
    "call-attention-v1",
    "call-notifications-v1",
    "document-windows-v1",
    "auxiliary-print-v1",
    "native-call-activity-v1",
    "window-chrome-v1",
    "tabs-v1",
};

// The internals script: defines __TARNWICK_INTERNALS__ (invoke, runCallback) and the frozen
// global page API __TARNWICK_API__ (invoke).
std::string internals();

// The bridge script. It holds no invoke key: the desktop's relay adds the key beside each
// envelope it carries.
std::string bridge();

// The two main-window scripts around an origin literal and a compact JSON object; what
// context_script() writes.
std::string bootstrap(std::string_view origin_literal, std::string_view data_json);
std::string desktop_context(std::string_view origin_literal, std::string_view data_json);

// A JSON string literal that is also safe inside script source: U+2028 and U+2029, which
// older script parsers take for line ends inside a string, are escaped as well.
std::string literal(std::string_view text);

// Compact JSON with sorted keys, with the same two characters escaped.
std::string inline_json(const json::Value& value);

}  // namespace page_scripts

// Without an id the bootstrap script of the main window; with one the desktop context script
// for that document. `platform` is the running platform's name as the desktop reports it.
std::string context_script(std::string_view platform, const std::optional<std::string>& document_session_id);

}  // namespace tarnwick
