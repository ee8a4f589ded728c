// The main webview's own navigation decisions, taken before the window's navigation handler is
// asked: what sub-frames of the hosted document may load, whether a download may start at all,
// and what the loss of the web content process ends first.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "platform/window.hpp"
#include "presence/attention.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::platform_navigation {

// "WK" names WebKit, which this backend is too; the sentence is a diagnostic for start-up
// (never shown to users), kept word for word so logs read the same on every platform.
inline constexpr std::string_view kNotMainThread = "WK delegate installation requires the main thread";

// A download only when download_url accepts its URL (then the window's handlers decide it);
// a sub-frame (and a request with no target frame) only when child_url accepts it; every other
// main-frame navigation goes to the window's navigation handler. No URL cancels downloads and
// sub-frames.
platform::NavigationDecision decide_navigation(const platform::NavigationAction& action);

// Puts the main webview's navigations through decide_navigation and hands the loss of the web
// content process to the handle before anything else reacts to it, then marks the main document
// lost (main_document_lost) and tells the user (process_loss::main_lost). Main thread, once,
// before the first navigation to the hosted application; on error nothing is installed and the handle is
// dropped.
Result<void> install(App& app, platform::WebView& webview, attention::ProcessLossHandle process_loss);

}  // namespace tarnwick::platform_navigation
