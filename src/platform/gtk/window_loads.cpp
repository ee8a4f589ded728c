// Page starts, finishes and failed loads of a window.
//
// A load that fails is followed by the engine's error page, which commits under the failing URI
// and so looks like a document of that origin. Neither the failed load's end nor the error
// page's start and end are page starts or finishes, and the error page does not become the
// window's URL: the last real document stays it. Once a real document is live, a failed load
// does not even show the error page: the live document stays, as it would in a browser tab whose
// next page never came, and the work in it is not lost to a page that only says "failed".
//
// A committed document the window's handler refuses (one no stage admitted: the backstop) is
// stopped before it counts as anything.
#include <string>

#include "core/log.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

// WebKitGTK's policy error for a load the content rules blocked; the header names no constant.
constexpr int kBlockedByContentRules = 104;

}  // namespace

struct LoadCallbacks {
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self) return;
        const gchar* uri = webkit_web_view_get_uri(view);
        if (log::marks_enabled()) {
            constexpr const char* kNames[] = {"load started", "load redirected", "load committed", "load finished"};
            if (const auto index = static_cast<unsigned>(event); index < 4) {
                log::mark(kNames[index], uri != nullptr ? uri : "");
            }
        }
        if (event == WEBKIT_LOAD_STARTED) {
            self->document_committed_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            const std::string committed = uri != nullptr ? uri : "";
            ++self->commits_;
            // A refusal the engine never asked about belongs to a document that is gone.
            self->refusals_ = 0;
            if (self->first_waits_commit_) self->read_first_document();
            // Neither of the two unnamed documents below is one the window must report as
            // replaced: the error page replaced nothing, and a refused document was reported.
            self->lost_reported_ = true;
            if (!self->error_page_for_.empty() && committed == self->error_page_for_) {
                // The engine's page about a failed load: the last real document stays the URL.
                self->error_page_for_.clear();
                return;
            }
            self->error_page_for_.clear();
            if (self->handlers_.document_committed && !self->handlers_.document_committed(committed)) {
                webkit_web_view_stop_loading(view);
                return;
            }
            self->lost_reported_ = false;
            self->document_committed_ = true;
            if (!blank_page(committed)) self->document_live_ = true;
            self->url_ = committed;
            // Each new document has a fresh relay world, to be named again.
            self->name_relay();
            if (self->handlers_.page_started) self->handlers_.page_started(self->url_);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A refused or failed load also finishes, on the document it did not replace.
            if (!self->document_committed_) return;
            self->document_committed_ = false;
            if (self->handlers_.page_finished) self->handlers_.page_finished(uri != nullptr ? uri : self->url_);
        }
    }

    static gboolean load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* failing_uri, GError* error,
                                gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || error == nullptr) return FALSE;
        const std::string url = failing_uri != nullptr ? failing_uri : "";
        // Whatever the cause, no document came of it: a commit waiting for one must end.
        if (self->handlers_.load_failed) self->handlers_.load_failed(url);
        if (error->domain == WEBKIT_POLICY_ERROR ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            // Code 104: the navigation rules stopped a top-level document before its request
            // left. This is the handler's one look at it (it refuses, and may offer the browser).
            if (error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentRules) {
                (void)self->main_frame_allowed(url);
            }
            // A refused navigation leaves the current document in place: no error page.
            return TRUE;
        }
        log::line("page load failed in window " + self->label_);
        // A live document stays in place: no error page replaces it.
        if (self->document_live_) return TRUE;
        // Before that, the engine's error page commits under the failed URL; it is not an
        // application document.
        self->error_page_for_ = url;
        return FALSE;
    }
};

void GtkWebWindow::connect_loads() {
    connect(view_.get(), "load-changed", &LoadCallbacks::load_changed, this);
    connect(view_.get(), "load-failed", &LoadCallbacks::load_failed, this);
}

}  // namespace tarnwick::gtk
