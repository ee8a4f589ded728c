// The set-up step that ties the main window's webview to the page bridge and the navigation
// hooks, and only then sends it home.
#pragma once

#include <string_view>

namespace tarnwick {
class App;

inline constexpr std::string_view kHostedContentNotLoaded =
    "The main-frame navigation policy could not be installed. Hosted content has not been loaded.";

// Installs the message gate, the process-loss handle and the main-frame navigation hooks on
// the main webview, and only then sends it home from a short-lived thread. When an install
// fails, or the navigation rules cannot be put in force, the window stays on its blank page and
// the user is told once.
void main_webview_setup(App& app);

}  // namespace tarnwick
