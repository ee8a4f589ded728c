// The main-frame navigation hooks of the main webview: the URL policy of every main-frame
// navigation, downloads, and the loss of the web content process.
#pragma once

#include "core/result.hpp"
#include "platform/window.hpp"
#include "presence/attention.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::platform_navigation {

// Installs the hooks on the main webview before its first navigation; the handle ends every
// call effect when the web content process is lost. Main thread. Succeeds without installing
// anything until the navigation delegate is built.
Result<void> install(App& app, platform::WebView& webview, attention::ProcessLossHandle process_loss);

}  // namespace tarnwick::platform_navigation
