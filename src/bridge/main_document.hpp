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

// The main document is gone without a new application page starting: its web process died, or
// an error page or a refused commit replaced it. Its last report no longer decides anything (see
// lifecycle::ActivityState::lose_document), so reload and quit act at once, and a reload loads
// the last application URL. Ending the document's call effects is the caller's: process loss
// ends them through its handle before it calls this. Main thread.
void main_document_lost(App& app);

// Sends the main window to the home route; posts the load to the main thread.
void navigate_home(App& app);

}  // namespace tarnwick
