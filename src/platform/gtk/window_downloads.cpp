// Downloads of a window. The web context, and so its "download-started" signal, is shared by
// every window on the same data store: only downloads of this window's webview are ours.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gtk_download_view.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

constexpr const char* kDownloadReportedKey = "tarnwick-download-reported";
constexpr const char* kDownloadWindowKey = "tarnwick-download-window";
constexpr const char* kDownloadIdKey = "tarnwick-download-id";

// Main thread only, like every download signal.
platform::DownloadId next_download_id() {
    static platform::DownloadId last = 0;
    return ++last;
}

platform::DownloadId id_of(WebKitDownload* download) {
    const auto* id = static_cast<const platform::DownloadId*>(g_object_get_data(as<GObject>(download), kDownloadIdKey));
    return id != nullptr ? *id : 0;
}

// The downloads a window let go, by id, until their end is reported: what a cancel finds. Not
// owned: a download that goes without reporting its end takes itself out (forget).
std::map<platform::DownloadId, WebKitDownload*>& running() {
    static auto* downloads = new std::map<platform::DownloadId, WebKitDownload*>();
    return *downloads;
}

void forget(gpointer id, GObject* /*gone*/) {
    running().erase(static_cast<platform::DownloadId>(GPOINTER_TO_SIZE(id)));
}

void track(WebKitDownload* download) {
    const platform::DownloadId id = id_of(download);
    running()[id] = download;
    g_object_weak_ref(as<GObject>(download), &forget, GSIZE_TO_POINTER(id));
}

void untrack(WebKitDownload* download) {
    const platform::DownloadId id = id_of(download);
    const auto found = running().find(id);
    if (found == running().end() || found->second != download) return;
    running().erase(found);
    g_object_weak_unref(as<GObject>(download), &forget, GSIZE_TO_POINTER(id));
}

using WeakWindow = std::weak_ptr<GtkWebWindow>;

// A download can outlive its window (the handle is freed when the window goes), so its signals
// reach the window through a weak handle that the download itself owns.
std::shared_ptr<GtkWebWindow> window_of(gpointer data) { return static_cast<WeakWindow*>(data)->lock(); }

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

}  // namespace

struct DownloadCallbacks {
    static void started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || webkit_download_get_web_view(download) != self->native_view()) return;
        // Numbered here, once: its end is matched to its start by this, never by its URL.
        g_object_set_data_full(as<GObject>(download), kDownloadIdKey, new platform::DownloadId(next_download_id()),
                               [](gpointer id) { delete static_cast<platform::DownloadId*>(id); });
        auto* weak = new WeakWindow(self);
        g_object_set_data_full(as<GObject>(download), kDownloadWindowKey, weak,
                               [](gpointer held) { delete static_cast<WeakWindow*>(held); });
        connect(download, "decide-destination", &DownloadCallbacks::decide_destination, weak);
        connect(download, "received-data", &DownloadCallbacks::received_data, weak);
        connect(download, "failed", &DownloadCallbacks::failed, weak);
        connect(download, "finished", &DownloadCallbacks::finished, weak);
    }

    static gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
        auto self = window_of(data);
        std::string destination = suggested != nullptr ? suggested : "";
        const std::string url = download_url(download);
        platform::DownloadSource source = source_of(webkit_download_get_request(download), nullptr);
        if (self) {
            source.user_gesture = self->take_user_gesture(url);
            source.sub_frame = self->take_sub_frame_download(url);
        }
        const bool go = self && self->alive() && self->handlers_.download_requested &&
                        self->handlers_.download_requested(id_of(download), url, source, destination);
        OwnedText uri;
        if (go && g_path_is_absolute(destination.c_str()) != FALSE) {
            uri = OwnedText::adopt(g_filename_to_uri(destination.c_str(), nullptr, nullptr));
        }
        if (!uri) {
            // Refused (or nowhere sound to put it): it never started, so it is never reported.
            g_object_set_data(as<GObject>(download), kDownloadReportedKey, download);
            webkit_download_cancel(download);
            return TRUE;
        }
        webkit_download_set_destination(download, uri.get());
        track(download);
        return TRUE;
    }

    static void received_data(WebKitDownload* download, guint64 /*length*/, gpointer data) {
        if (g_object_get_data(as<GObject>(download), kDownloadReportedKey) != nullptr) return;
        auto self = window_of(data);
        if (!self || !self->handlers_.download_progress) return;
        WebKitURIResponse* response = webkit_download_get_response(download);
        const guint64 expected = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
        self->handlers_.download_progress(id_of(download), webkit_download_get_received_data_length(download),
                                          expected);
    }

    // The engine emits "finished" after "failed" too: the first of them is the one report.
    static void report(WebKitDownload* download, gpointer data, bool success) {
        if (g_object_get_data(as<GObject>(download), kDownloadReportedKey) != nullptr) return;
        g_object_set_data(as<GObject>(download), kDownloadReportedKey, download);
        untrack(download);
        auto self = window_of(data);
        if (!self || !self->handlers_.download_finished) return;
        std::optional<std::string> path;
        if (success) {
            if (const gchar* uri = webkit_download_get_destination(download)) {
                OwnedText file = OwnedText::adopt(g_filename_from_uri(uri, nullptr, nullptr));
                if (file) path = file.get();
            }
        }
        self->handlers_.download_finished(id_of(download), download_url(download), path, success);
    }

    static void failed(WebKitDownload* download, GError* /*error*/, gpointer data) { report(download, data, false); }

    static void finished(WebKitDownload* download, gpointer data) { report(download, data, true); }
};

bool cancel_download(platform::DownloadId id) {
    assert_main_thread();
    const auto found = running().find(id);
    if (found == running().end()) return false;
    // The engine answers with "failed", which reports the end to the window's handlers.
    webkit_download_cancel(found->second);
    return true;
}

namespace {

// After every window's own handler: a download no window of ours took (its view is not one of
// ours, or is gone) would otherwise be saved in the Downloads folder without asking anyone.
void refuse_unclaimed(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer /*data*/) {
    if (g_object_get_data(as<GObject>(download), kDownloadWindowKey) == nullptr) webkit_download_cancel(download);
}

}  // namespace

void GtkWebWindow::refuse_unclaimed_downloads(WebKitWebContext* context) {
    connect(context, "download-started", &refuse_unclaimed, nullptr, G_CONNECT_AFTER);
}

void GtkWebWindow::connect_downloads(WebKitWebContext* context) {
    context_ = Owned<WebKitWebContext>::ref(context);
    download_hook_ = connect(context, "download-started", &DownloadCallbacks::started, this);
}

void GtkWebWindow::disconnect_downloads() {
    // The context outlives the window: its signal must not reach a window that is gone.
    if (download_hook_ != 0) g_signal_handler_disconnect(context_.get(), download_hook_);
    download_hook_ = 0;
}

}  // namespace tarnwick::gtk
