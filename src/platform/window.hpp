// Windows and their webviews as the portable shell sees them.
//
// Every method runs on the main thread only (the backends assert it); other threads reach a
// window by posting work to the main loop. A handle may outlive its native window: every
// operation on a window that is gone fails with a sentence instead of touching freed memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwick::platform {

// One message a page posted on the shell's message channel, as the desktop saw it. The
// desktop never trusts the page for these facts: frame and origin come from the engine or from
// a script the page cannot reach.
struct PageMessage {
    bool main_frame = false;         // posted by the webview's top-level document
    // The sending document's origin as the page's own window.origin serialises it
    // ("https://host[:port]", "null" when opaque); empty when it could not be read.
    std::string origin;
    std::optional<std::string> body;  // the text the page posted (UTF-8); none when it was not text
    std::size_t body_utf16_units = 0;  // its length as the page counted it
    std::optional<std::string> frame_url;  // the sending document's URL; none when unreadable
};

// A navigation the engine asks about, before anything loads.
struct NavigationAction {
    std::optional<std::string> url;  // absolute URL text; none when the engine gave none
    bool main_frame = false;         // it would replace the webview's top-level document
    bool download = false;           // the engine would download the response, not show it
};

// What the navigation filter of a webview decides: allow or cancel on its own, or leave the
// decision to the window's own navigation handler.
enum class NavigationDecision { allow, cancel, forward };

using NavigationFilter = std::function<NavigationDecision(const NavigationAction& action)>;

enum class MediaKind { camera, microphone };

class WebView {
public:
    virtual ~WebView() = default;
    // Stable for the webview's life; compared, never dereferenced.
    [[nodiscard]] virtual const void* identity() const = 0;
    // Routes every message posted on the shell's channel in this webview to the handler
    // (main thread), replacing an earlier handler. Messages carry the webview they came from.
    using MessageHandler = std::function<void(WebView& sender, const PageMessage& message)>;
    virtual Result<void> set_message_handler(MessageHandler handler) = 0;
    // Puts every navigation of this webview (top-level and sub-frame, downloads included) to
    // the filter before the window's navigation handler sees it, and reports the loss of the
    // web content process to `process_lost` before anything else reacts to it. Main thread.
    virtual Result<void> set_navigation_filter(NavigationFilter filter, std::function<void()> process_lost) = 0;
    // Runs `ready` on the main thread once the filter's rules are in force (true), or once they
    // could not be put in force (false: the webview then loads nothing, so the caller must not
    // count its navigation hooks as installed). At once when there is nothing to wait for.
    virtual void when_navigation_ready(std::function<void(bool installed)> ready) { ready(true); }
    // The URI of the last committed main-frame load; kept by the backend, since the engine
    // forgets it when the web process dies.
    [[nodiscard]] virtual std::string url() const = 0;
    virtual Result<void> load_url(const std::string& url) = 0;
    virtual Result<void> reload() = 0;
    // Runs script in the page's top frame; the result, if any, is not reported.
    virtual Result<void> evaluate_script(const std::string& script) = 0;
    // The page's zoom as a factor of its actual size (1.0). Main thread.
    virtual Result<void> set_zoom(double factor) = 0;
    // Opens the desktop's print dialog for the page, over the webview's window, and prints what
    // the user chose; refused while another print dialog is open. Main thread.
    virtual Result<void> print() = 0;
};

class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    [[nodiscard]] virtual bool alive() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    // The window's webview; null for a window that is gone.
    virtual WebView* webview() = 0;
};

// Handlers a webview window reports to. Each runs on the main thread; unset ones are ignored.
struct WebViewHandlers {
    // A main-frame load committed (the document changed) or finished.
    std::function<void(const std::string& url)> page_started;
    // Asked when a main-frame document commits, before it counts as a page start: false means
    // the window may not show it (nothing admitted it), so the backend stops it there and it
    // never becomes a page start or the window's URL; the handler has treated it as the loss
    // of the document it replaced. The engine's own error page is not asked. Unset: kept.
    std::function<bool(const std::string& url)> document_committed;
    std::function<void(const std::string& url)> page_finished;
    // The user (or the window manager) asked to close the window. Answer true to let it
    // close; false keeps it open. Unset: the window closes.
    std::function<bool()> close_requested;
    // A main-frame navigation the filter forwarded (or every main-frame navigation, when the
    // webview has no filter). True lets it proceed. Unset: allowed.
    std::function<bool(const std::string& url)> navigation;
    // The page asked for a new window (window.open, a link with a target). True would create
    // one; windows for generated documents come with their own handler, so false denies.
    // Unset: denied.
    std::function<bool(const std::string& url)> new_window;
    // Camera, microphone or both: every device one request of the page asks for. Answered
    // once, possibly later; true grants them all. Unset: denied.
    std::function<void(const std::vector<MediaKind>& kinds, std::function<void(bool)> answer)> permission;
    // A download is about to start: true lets it go to `destination` (which may be changed),
    // false cancels it. Unset: cancelled.
    std::function<bool(const std::string& url, std::string& destination)> download_requested;
    // A download ended, successfully or not.
    std::function<void(const std::string& url, const std::optional<std::string>& path, bool success)> download_finished;
};

// How the main window is built. The data store identifier names the persistent website data
// (cookies, storage) so it is the same on every launch.
struct MainWindowOptions {
    std::string label;
    std::string url;
    std::string title;
    bool visible = true;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool inspector = false;
    std::string initialization_script;  // run at document start in the top frame
    std::array<std::uint8_t, 16> data_store_id{};
    WebViewHandlers handlers;
};

}  // namespace tarnwick::platform
