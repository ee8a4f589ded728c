// The hooks that tie the main window's webview to the page bridge and the lifecycle state.
#pragma once

#include <string>

namespace tarnwick {
class App;

// Installs the message gate, the process-loss handler and the main-frame navigation hooks on
// the main webview, then sends it home. Main thread. Until the page bridge is built the
// window stays on "about:blank".
void main_webview_setup(App& app);

// The main window's page loads. Main thread. Does nothing until the page bridge is built.
void main_page_load(App& app, const std::string& url, bool finished);

}  // namespace tarnwick
