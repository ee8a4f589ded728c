// Windows for documents the hosted page generates: a page's request for a new window (window.open,
// a link with a target) answered with a window of our own whose webview is related to the
// opener's, so the opener can write into the new document and WebKit loads the requested URL
// into it itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/window.hpp"

namespace tarnwick::platform {

struct DocumentWindowOptions {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // Runs at document start in the top frame only, also in an "about:blank" document the
    // opener writes into, and after the shell's page scripts.
    std::string initialization_script;
    // Every main-frame navigation of the window's webview: true lets it go. Unset: every
    // navigation is refused.
    std::function<bool(const std::string& url)> navigation;
    // close_requested, downloads; camera and microphone are always refused without a prompt
    // and new-window requests always denied, whatever is set here.
    WebViewHandlers handlers;
    // The page's own window.close() reached the desktop; the handler decides whether and when
    // to close (Window::close). Unset: nothing happens.
    std::function<void()> page_close;
    // The web process that held the window's document ended (killed, crashed, out of memory):
    // the window shows a document that is no longer there. Unset: nothing happens.
    std::function<void()> process_lost;
    // The native window is gone; runs once.
    std::function<void()> destroyed;
    // Set: the window is built hidden, and once the engine has the window's first document this
    // runs, once, on the main thread, with that document's origin as the page serialises it (""
    // when it cannot be read). A blank document has the origin of the frame that asked for the
    // window, whichever frame that was; a blob opened without an opener has the blob's. The
    // handler shows the window or closes it. Unset: the window is shown as it is built.
    std::function<void(const std::string& origin)> first_document;
};

// One new-window request of a page, held by the backend until its handler answers.
class NewWindowRequest {
public:
    virtual ~NewWindowRequest() = default;
    // The URL the page asked for (WebKit loads it into the new window by itself).
    [[nodiscard]] virtual const std::string& url() const = 0;
    // Who asked: the referrer is the URL of the document that asked for the window.
    [[nodiscard]] virtual const RequestSource& source() const = 0;
    // Main thread, at most once. Builds the window on a webview related to the opener's, with
    // its own script-message channel and user scripts (nothing of the opener's is shared), and
    // shows it unless options.first_document is set. The window is the answer to the request.
    virtual Result<std::shared_ptr<Window>> create_document_window(const DocumentWindowOptions& options) = 0;
};

}  // namespace tarnwick::platform
