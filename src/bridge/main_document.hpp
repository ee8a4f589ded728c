// The hooks that tie the main window's webview to the page bridge and the lifecycle state.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {
class App;

// The main window's page loads (a committed load is a start). Only loads on the application
// origin count: a start begins a new document, with a new id, and ends the old one's overlay,
// attention, notification and background activity; a finish marks the document connected and
// hands the page its desktop handle.
void main_page_load(App& app, const std::string& url, bool finished);

// A main-frame document has committed: true when the window may show it (an application-origin
// document, or the blank start page before anything loaded). Anything else got past every stage
// that judges navigations; the backend stops it, and here it is the loss of the document it
// replaced (main_document_lost).
bool main_document_committed(App& app, const std::string& url);

// The main document is gone without a new application page taking its place: its web process
// died, or an error page or a refused commit replaced it. Its reports no longer count, its call
// effects end, and its last report no longer decides anything (see
// lifecycle::ActivityState::lose_document), so reload and quit act at once and a reload loads the
// last application URL.
void main_document_lost(App& app);

// A main-frame load ended without a new document (it failed, a stage refused it, it was
// cancelled): the document before it stays, and a committed reload or navigation that load
// carried is over (lifecycle::ActivityState::end_load_without_document), so reload, quit and
// navigation are judged afresh.
void main_load_failed(App& app);

// Sends the main window to the home route: the load is posted, so it runs after the caller's
// handler has returned, from any thread.
void navigate_home(App& app);

}  // namespace tarnwick
