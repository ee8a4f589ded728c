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
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/window_frame.hpp"

namespace tarnwick::platform {

// The labels windows are found by (Desktop::window) and told apart by: the one main window, the
// support window, and each generated-document window, whose label is this prefix followed by a
// UUID. Every lookup, command permission and guard names them through these, so no spelling can
// drift.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSupportWindowLabel = "support";
inline constexpr std::string_view kDocumentWindowLabelPrefix = "aux-";

// The bounds of the message channel. The desktop's relay drops a message whose body or sending
// document's URL is over them before it leaves the page's process; the gate checks both again.
inline constexpr std::size_t kMaxMessageUnits = 8192;     // the body, in UTF-16 code units
inline constexpr std::size_t kMaxMessageUrlBytes = 8192;  // the document's URL as serialised

// One message a page posted on the shell's message channel, as the desktop saw it. The
// desktop never trusts the page for these facts: frame and origin come from the engine or from
// a script the page cannot reach.
struct PageMessage {
    bool main_frame = false;  // posted by the webview's top-level document
    // The sending document's origin as the page's own window.origin serialises it
    // ("https://host[:port]", "null" when opaque); empty when it could not be read.
    std::string origin;
    std::optional<std::string> body;       // the text the page posted (UTF-8); none when it was not text
    std::size_t body_utf16_units = 0;      // its length as the page counted it
    std::optional<std::string> frame_url;  // the sending document's URL; none when unreadable
    // The invoke key the relay put beside the body. The relay runs where no page script can
    // reach it, so a page never learns the key; none when the message carried none.
    std::optional<std::string> invoke_key;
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

// Names one download for its whole life: numbered by the backend when the download starts and
// never given to another, so an end is matched to its own start (two downloads of one URL can
// run side by side).
using DownloadId = std::uint64_t;

// Who asked for a navigation, a new window or a download, as far as the engine tells: the URL of
// the document that asked (the request's referrer; none when the page withheld it or the engine
// gave none) and whether the user's own click or key started it (for a download: the navigation
// that became the download).
struct RequestSource {
    std::optional<std::string> referrer;
    bool user_gesture = false;
    // A download only: the navigation that became it was a sub-frame's, so the frame that
    // downloads is the one whose document the download's URL would have been.
    bool sub_frame = false;
};
using DownloadSource = RequestSource;

class NewWindowRequest;  // platform/document_window.hpp

class WebView {
public:
    virtual ~WebView() = default;
    // Stable for the webview's life; compared, never dereferenced.
    [[nodiscard]] virtual const void* identity() const = 0;
    // Routes every message posted on the shell's channel in this webview to the handler
    // (main thread), replacing an earlier handler. Messages carry the webview they came from,
    // and the invoke key beside the body. The key is built into the channel on the first call;
    // later calls replace only the handler.
    using MessageHandler = std::function<void(WebView& sender, const PageMessage& message)>;
    virtual Result<void> set_message_handler(MessageHandler handler, const std::string& invoke_key) = 0;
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
    // The URL the page shows now: the committed document's URL as the page's own history calls
    // (pushState, replaceState, fragment links) have changed it since, which a single-page
    // application routes with. Never another origin than url()'s, and url() itself when the
    // engine has nothing better. Main thread.
    [[nodiscard]] virtual std::string current_url() const { return url(); }
    virtual Result<void> load_url(const std::string& url) = 0;
    virtual Result<void> reload() = 0;
    // Stops the load in progress, if any; the page that is shown stays. Main thread.
    virtual Result<void> stop_loading() = 0;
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
    // A window shown again comes back where it was hidden from.
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;
    // Whether the user can see the window: shown and not minimised.
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    // The window's webview; null for a window that is gone.
    virtual WebView* webview() = 0;
    // The frame the window chrome and the saved geometry work on; null for a window built
    // without its own title bar, or gone.
    virtual std::shared_ptr<WindowFrame> frame() { return nullptr; }
};

// Window events the main window reports besides its close.
enum class FrameEvent { resized, focus_changed };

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
    // The top document was replaced without a load (the engine runs a "javascript:" URL's
    // result as a new document under the old URL): the document the window had is gone, and
    // no page start follows.
    std::function<void()> document_replaced;
    // A main-frame load ended without a new document: it failed, a stage refused it or it was
    // cancelled. The document before it, if any, stays.
    std::function<void(const std::string& url)> load_failed;
    // The user (or the window manager) asked to close the window. Answer true to let it
    // close; false keeps it open. Unset: the window closes.
    std::function<bool()> close_requested;
    // The window was resized or moved, or gained or lost the focus.
    std::function<void(FrameEvent event)> frame_changed;
    // A main-frame navigation the filter forwarded (or every main-frame navigation, when the
    // webview has no filter), with who asked for it when the engine said so (else an empty
    // source). True lets it proceed. Unset: allowed.
    std::function<bool(const std::string& url, const RequestSource& source)> navigation;
    // The page asked for a new window (window.open, a link with a target). The answer is the
    // window the handler built with the request (its webview related to the opener's), or null
    // to deny. Unset: denied.
    std::function<std::shared_ptr<Window>(NewWindowRequest& request)> new_window;
    // Camera, microphone or both: every device one request of the page asks for. Answered
    // once, possibly later; true grants them all. Unset: denied.
    std::function<void(const std::vector<MediaKind>& kinds, std::function<void(bool)> answer)> permission;
    // A download is about to start: true lets it go to `destination` (which may be changed),
    // false cancels it. Unset: cancelled.
    std::function<bool(DownloadId id, const std::string& url, const DownloadSource& source, std::string& destination)>
        download_requested;
    // A download that was let go received data: `received` bytes so far, of `expected` (0 when
    // the size is unknown).
    std::function<void(DownloadId id, std::uint64_t received, std::uint64_t expected)> download_progress;
    // A download ended, successfully or not; reported once per download that was requested.
    std::function<void(DownloadId id, const std::string& url, const std::optional<std::string>& path, bool success)>
        download_finished;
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
    // Our own title bar (client-side decorations), which the window chrome can lay over the page.
    bool own_title_bar = false;
};

}  // namespace tarnwick::platform
