// What the main window may show and open: it shows the hosted application and nothing else.
// Main-frame navigations are judged against the URL classifier and the lifecycle record, new
// windows and other sites go to the system browser after the user confirms, camera and
// microphone are the user's call, and downloads go through the download flow.
//
// The handlers run on the main thread (the desktop calls them there). The lifecycle lock is held
// only for flag reads and the navigation verdict; every box is queued after it is released.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/document_window.hpp"
#include "platform/window.hpp"

namespace tarnwick {
class App;

// A main-frame navigation of the main window the navigation filter forwarded; true lets it
// proceed. "about:blank" only before anything has loaded; blocked URLs never; other sites never
// (once the page is connected the user is offered the browser, if the user's gesture or a
// document of the application asked: `source`); the application's own URLs when the lifecycle
// record allows it, or when the navigation is the shell's own committed reload of the current
// document.
bool main_navigation(App& app, const std::string& url, const platform::RequestSource& source);

// The page asked for a new window. Generated content ("about:blank", a blob of the application)
// gets a document window; for anything else, a request that neither the user's gesture nor a
// document of the application made (a frame of another origin, unclicked) is denied silently;
// otherwise blocked URLs are refused with the popup text, and every other address is offered to
// the browser. The answer is the new window, or null.
std::shared_ptr<platform::Window> main_new_window(App& app, platform::NewWindowRequest& request);

// Camera or microphone for the main window: the user answers in our own box. The answer may
// come later, on the main thread. A main document that is not the application's is refused
// without asking, since the box names the application.
void main_permission(App& app, platform::MediaKind kind, std::function<void(bool)> answer);

// Offers a web address to the system browser once the user confirms. Any thread: it only queues
// a box. Blocked URLs are dropped silently, so the browser only ever gets what the classifier
// calls internal or external.
void external(App& app, std::string url);

// Sets the main window's navigation, new-window, permission and download handlers (the download
// flow's); the page-load handlers are the caller's.
void attach_main_policy(App& app, platform::WebViewHandlers& handlers);

inline constexpr const char* kNavigationUnavailable =
    "The desktop connection is unavailable, so Tarnwick cannot verify a safe navigation. Open Tarnwick in your "
    "browser to continue.";
inline constexpr const char* kNavigationBusy =
    "Navigation was stopped to protect active work. Finish the call or pending operation, and save changes before "
    "trying again.";
inline constexpr const char* kNavigationNotReady =
    "The desktop connection is not ready on this page, so Tarnwick cannot verify a safe navigation. Open Tarnwick in "
    "your browser to continue.";
inline constexpr const char* kNavigationCannotVerify =
    "Tarnwick cannot yet verify that this page is safe to leave. Wait for the desktop connection, or open Tarnwick in "
    "your browser to continue.";
inline constexpr const char* kPopupRefused =
    "This document popup requires a reviewed desktop preview flow. Use the application's download action or open the "
    "hosted app in your browser.";
inline constexpr const char* kExternalTitle = "Open external link";
inline constexpr const char* kBrowserFailed =
    "Your default browser could not open this link. Try again, or open the website directly in your browser.";

inline constexpr const char* kCameraTitle = "Camera access";
inline constexpr const char* kMicrophoneTitle = "Microphone access";
inline constexpr const char* kAllow = "Allow";
inline constexpr const char* kDeny = "Deny";

// "Open <host> in your default browser? Your Tarnwick desktop session stays open."
std::string external_confirmation(const std::string& host);
// "Allow <host> to use your camera?" and the microphone's counterpart.
std::string permission_text(platform::MediaKind kind, const std::string& host);

}  // namespace tarnwick
