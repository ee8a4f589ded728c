// The generated-document window flow: opening a window for a page's window.open of generated
// content, its navigation filter, and its closing, which waits for a print of that window.
//
// The window's handlers end the process when called off the main thread (open denies instead;
// close_later may be called from anywhere). The lifecycle lock is held only while the label is
// registered or unregistered; boxes, the release event and the window build come after it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/document_window.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::auxiliary {

// Answers a page's request for a window on generated content: the new window, or null to deny.
// Denied silently off the main thread, for other URLs and when the lifecycle record is
// unusable; with kBuildFailed when the window cannot be built. The window is built hidden; once
// its first document is known, one whose origin is not the application's (a frame of another
// origin asked for it) is closed unseen and takes no place; otherwise its label is registered
// and it is shown, or it is closed with the lifecycle's text when the lifecycle refuses (another
// native operation, a committed action, three windows open). A page challenge the new window
// withdrew is released. A window whose webview is gone when its message gate is to be installed
// is unregistered and asked to close.
std::shared_ptr<platform::Window> open(App& app, platform::NewWindowRequest& request);

// The window is gone: its label no longer counts as an open document window.
void closed(App& app, std::string_view label);

// The window's event handlers, each for the window with the label.
// Title-bar close: false keeps the window open because it is printing; it closes when the
// print ends.
bool close_requested(App& app, std::string_view label);
// The page's own window.close() that reached the desktop: postponed the same way, otherwise
// the window is asked to close later.
void page_close(App& app, const std::string& label);
// The web process that held the window's document ended: the document is gone and cannot come
// back, so a window the user was shown is closed (after its print, as page_close) and the user is
// told with kProcessLost; one never shown is closed unseen.
void process_lost(App& app, const std::string& label);
// The document filter, with the filter text for a refusal the user should hear about.
bool navigation(App& app, std::string_view label, const std::string& url);

// Asks the window with the label to close, later on the main thread; a window that is gone by
// then, or refuses, is left alone.
void close_later(App& app, std::string label);

}  // namespace tarnwick::auxiliary
