// The hooks that tie the main window's webview to the page bridge and the lifecycle state.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {
class App;

// The main window's page loads (a committed load is a start). Only loads on the application
// origin count: a start begins a new document, with a new id, and ends the old one's overlay,
// attention, notification and background activity; a finish marks the document connected and
// hands the page its desktop handle. Main thread.
void main_page_load(App& app, const std::string& url, bool finished);

// Sends the main window to the home route; posts the load to the main thread.
void navigate_home(App& app);

}  // namespace tarnwick
