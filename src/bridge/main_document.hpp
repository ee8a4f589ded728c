// The hooks that tie the main window's webview to the page bridge and the lifecycle state.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {
class App;

inline constexpr std::string_view kHostedContentNotLoaded =
    "The main-frame navigation policy could not be installed. Hosted content has not been loaded.";

// Installs the message gate, the process-loss handle and the main-frame navigation hooks on
// the main webview, and only then sends it home from a short-lived thread. When an install
// fails the window stays on its blank page and the user is told once. Main thread.
void main_webview_setup(App& app);

// The main window's page loads (a committed load is a start). Only loads on the application
// origin count: a start begins a new document, with a new id, and ends the old one's overlay,
// attention, notification and background activity; a finish marks the document connected and
// hands the page its desktop handle. Main thread.
void main_page_load(App& app, const std::string& url, bool finished);

// Sends the main window to the home route; posts the load to the main thread.
void navigate_home(App& app);

}  // namespace tarnwick
