// Navigation on WebKitGTK.
//
// WebKitGTK says nothing about the frame a navigation targets when it asks about the action, and
// the main window must never show anything but the hosted application. The verdict is therefore
// taken in three places, each where the engine knows enough:
//
//  1. Action stage (every frame): the navigation filter is asked as for a sub-frame. Whatever it
//     refuses there (file and custom schemes, URLs with credentials, ...) may load in no frame, so
//     it is cancelled outright. "about:blank" never reaches a response, so it is judged here for
//     every frame by the window's navigation handler, whose answer for it has no side effects:
//     allowed before the first real document, refused after it (in an iframe too: such a frame
//     keeps the document it had).
//  2. Content rules, compiled once per process and attached with the navigation filter (loads
//     asked for while they compile wait for them): top-frame
//     documents are blocked unless their URL starts with the application origin, and sub-frame
//     documents of anything but http(s), about, data and blob, or with credentials, are blocked.
//     A blocked top-level navigation never sends its request; the engine reports it as a failed
//     main-frame load ("load-failed" is main-frame only), and that failure is the one time the
//     window's navigation handler sees the URL (it refuses, and may offer the browser).
//  3. Response stage: a main-frame main resource (the engine says so here) is put to the window's
//     navigation handler once, and ignored when refused. So the lifecycle check of an
//     application URL runs before the document replaces the page, but after its request reached
//     the server. Sub-frame responses were judged at the action stage and are not asked again, so
//     an application-origin iframe never consumes the navigation approval.
//
// A failed load never counts as a page start: the engine's error page commits under the failed
// URL and is not reported. Cost: compiling the rules takes about 30 ms once; a top-level
// navigation showed no measurable difference with the rules attached (median 8-9 ms either way).
#include "platform/gtk/gtk_window.hpp"

#include "core/log.hpp"
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "generated/build_settings.hpp"

namespace tarnwick::gtk {

// User scripts are reference-counted boxes, not GObjects.
template <>
struct Unref<WebKitUserScript> {
    static void release(WebKitUserScript* script) { webkit_user_script_unref(script); }
};

template <>
struct Unref<WebKitUserContentFilter> {
    static void release(WebKitUserContentFilter* filter) { webkit_user_content_filter_unref(filter); }
};

namespace {

constexpr const char* kWindowKey = "tarnwick-window";
constexpr const char* kDownloadReportedKey = "tarnwick-download-reported";
// WebKitGTK's policy error for a load the content rules blocked; the header names no constant.
constexpr int kBlockedByContentRules = 104;

// The message channel. WebKitGTK does not say which frame posted a script message, and a handler
// in the page's world is reachable from every frame, cross-origin ones included. So the handler
// lives in a world of its own, which no page script can reach, and a relay in that world, injected
// into the top frame only, listens for the transport event on the top document. A sub-frame's
// event goes to its own document and never reaches the relay; the relay, which the page cannot
// alter, reads the document's real URL and origin itself.
constexpr const char* kChannelWorld = "tarnwick-channel";
constexpr const char* kChannelName = "ipc";
constexpr const char* kRelayScript = R"JS((function () {
  "use strict";
  var channel = window.webkit.messageHandlers.ipc;
  var post = channel.postMessage.bind(channel);
  document.addEventListener("tarnwick-ipc", function (event) {
    var detail = event.detail;
    var text = typeof detail === "string";
    post({ body: text ? detail : null, units: text ? detail.length : 0, url: document.URL, origin: window.origin });
  }, true);
})();
)JS";

// "scheme://host[:port]" as window.origin serialises it; "null" (opaque) gives nothing.
void read_origin(const std::string& origin, platform::PageMessage& message) {
    const auto separator = origin.find("://");
    if (separator == std::string::npos || separator == 0) return;
    std::string host = origin.substr(separator + 3);
    int port = 0;
    const auto close = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        const std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return;
        port = std::stoi(digits);
        host.resize(colon);
    }
    if (host.empty()) return;
    message.origin_scheme = origin.substr(0, separator);
    message.origin_host = host;
    message.origin_port = port;
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    auto value = Owned<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || jsc_value_is_string(value.get()) == FALSE) return std::nullopt;
    OwnedText text = OwnedText::adopt(jsc_value_to_string(value.get()));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

Result<void> gone() { return fail("The window is gone."); }

// ---- Navigation rules ----

// A regular expression matching the text literally, written as the body of a JSON string.
std::string literal_pattern(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    std::string json;
    for (const char c : pattern) {
        if (c == '\\' || c == '"') json += '\\';
        json += c;
    }
    return json;
}

std::string rule(std::string_view filter, std::string_view context, std::string_view action) {
    return R"({"trigger":{"url-filter":")" + std::string(filter) + R"(","resource-type":["document"],"load-context":[")" +
           std::string(context) + R"("]},"action":{"type":")" + std::string(action) + R"("}})";
}

std::string navigation_rules() {
    // Later rules win over earlier ones: block everything, then let through what may load.
    const std::string origin = literal_pattern(std::string(build::kAppOrigin) + "/");
    return "[" + rule(".*", "child-frame", "block") + "," + rule("^https?://", "child-frame", "ignore-previous-rules") +
           "," + rule("^about:", "child-frame", "ignore-previous-rules") + "," +
           rule("^data:", "child-frame", "ignore-previous-rules") + "," +
           rule("^blob:https?://", "child-frame", "ignore-previous-rules") + "," +
           rule("^[a-z]+://[^/?#]*@", "child-frame", "block") + "," + rule(".*", "top-frame", "block") + "," +
           rule("^" + origin, "top-frame", "ignore-previous-rules") + "]";
}

// The compiled rules are shared by every window of the process; windows that ask while they
// compile wait for the same result.
struct RuleStore {
    Owned<WebKitUserContentFilter> compiled;
    bool compiling = false;
    bool failed = false;
    std::vector<std::weak_ptr<GtkWebWindow>> waiting;
};

RuleStore& rule_store() {
    static RuleStore store;
    return store;
}

// Keeps a new window inside the work area of the screen it opens on, as a window that opens
// partly off screen cannot be moved back by every window manager.
void fit_default_size(GtkWindow* window, int width, int height) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor != nullptr) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width > 0) width = std::min(width, area.width);
        if (area.height > 0) height = std::min(height, area.height);
    }
    gtk_window_set_default_size(window, width > 0 ? width : -1, height > 0 ? height : -1);
}

}  // namespace

// The C entry points GTK and WebKit call. Each keeps the handle alive for the length of the call:
// a hook may drop the last other reference (closing the window, say) while it runs.
struct WindowCallbacks {
    static gboolean delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->handlers_.close_requested) return FALSE;
        // TRUE stops the default handler, which would destroy the window.
        return self->handlers_.close_requested() ? FALSE : TRUE;
    }

    static void destroy(GtkWidget* /*widget*/, gpointer data) {
        auto* raw = static_cast<GtkWebWindow*>(data);
        auto self = raw->weak_from_this().lock();
        raw->destroyed();
    }

    static void message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive()) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value == nullptr || jsc_value_is_object(value) == FALSE) return;
        platform::PageMessage message;
        message.main_frame = true;  // only the top frame's relay can post
        message.body = string_property(value, "body");
        auto units = Owned<JSCValue>::adopt(jsc_value_object_get_property(value, "units"));
        if (units && jsc_value_is_number(units.get()) != FALSE) {
            const double counted = jsc_value_to_double(units.get());
            if (counted >= 0 && counted <= 1e15) message.body_utf16_units = static_cast<std::size_t>(counted);
        }
        message.frame_url = string_property(value, "url");
        if (const auto origin = string_property(value, "origin")) read_origin(*origin, message);
        self->received(message);
    }

    static gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive()) return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            self->decide_response(as<WebKitResponsePolicyDecision>(decision));
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
        std::optional<std::string> url;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
        }
        if (url && *url == "about:blank") {
            // It never reaches the response stage, so here is the only place to stop a blank page
            // replacing the application; the handler's answer for it has no side effects.
            const bool allowed = !self->handlers_.navigation || self->handlers_.navigation(*url);
            return allowed ? FALSE : ignore(decision);
        }
        if (!self->navigation_filter_) return FALSE;
        // Not knowing the frame, ask as for a sub-frame: what that refuses loads in no frame.
        platform::NavigationAction asked;
        asked.url = url;
        return self->navigation_filter_(asked) == platform::NavigationDecision::cancel ? ignore(decision) : FALSE;
    }

    static gboolean ignore(WebKitPolicyDecision* decision) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* failing_uri, GError* error,
                                gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive() || error == nullptr) return FALSE;
        const std::string url = failing_uri != nullptr ? failing_uri : "";
        if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                                                    WEBKIT_NETWORK_ERROR_CANCELLED)) {
            // Code 104: the navigation rules stopped a top-level document before its request
            // left. This is the handler's one look at it (it refuses, and may offer the browser).
            if (error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentRules) {
                (void)self->main_frame_allowed(url);
            }
            // A refused navigation leaves the current document in place: no error page.
            return TRUE;
        }
        // The engine's error page commits under the failed URL; it is not an application document.
        log::line("page load failed in window " + self->label_);
        self->error_page_for_ = url;
        return FALSE;
    }

    static GtkWidget* create_view(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive() || !self->handlers_.new_window) return nullptr;
        std::string url;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
        }
        // No window is made here: a true answer would need a window of its own kind.
        (void)self->handlers_.new_window(url);
        return nullptr;
    }

    static gboolean permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive() || !self->handlers_.permission || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<platform::MediaKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media) != FALSE) kinds.push_back(platform::MediaKind::camera);
        if (webkit_user_media_permission_is_for_audio_device(media) != FALSE) {
            kinds.push_back(platform::MediaKind::microphone);
        }
        if (kinds.empty()) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        // Every device asked for must be allowed; the request is held until the last answer.
        struct Pending {
            Owned<WebKitPermissionRequest> request;
            std::size_t open;
            bool denied = false;
        };
        auto pending = std::make_shared<Pending>(Pending{Owned<WebKitPermissionRequest>::ref(request), kinds.size()});
        for (const auto kind : kinds) {
            self->handlers_.permission(kind, [pending](bool granted) {
                if (!pending->request) return;
                if (!granted) pending->denied = true;
                if (--pending->open > 0 && !pending->denied) return;
                if (pending->denied) {
                    webkit_permission_request_deny(pending->request.get());
                } else {
                    webkit_permission_request_allow(pending->request.get());
                }
                pending->request.reset();
            });
        }
        return TRUE;
    }

    // ---- Downloads (the context is shared: only this window's downloads are ours) ----
    static void download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->alive() || webkit_download_get_web_view(download) != self->native_view()) return;
        connect(download, "decide-destination", &WindowCallbacks::decide_destination, data);
        connect(download, "failed", &WindowCallbacks::download_failed, data);
        connect(download, "finished", &WindowCallbacks::download_finished, data);
    }

    static std::string download_url(WebKitDownload* download) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        return uri != nullptr ? uri : "";
    }

    static gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        std::string destination = suggested != nullptr ? suggested : "";
        const bool go = self && self->alive() && self->handlers_.download_requested &&
                        self->handlers_.download_requested(download_url(download), destination);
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
        return TRUE;
    }

    // The engine emits "finished" after "failed" too: the first of them is the one report.
    static void report_download(WebKitDownload* download, gpointer data, bool success) {
        if (g_object_get_data(as<GObject>(download), kDownloadReportedKey) != nullptr) return;
        g_object_set_data(as<GObject>(download), kDownloadReportedKey, download);
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->handlers_.download_finished) return;
        std::optional<std::string> path;
        if (success) {
            if (const gchar* uri = webkit_download_get_destination(download)) {
                OwnedText file = OwnedText::adopt(g_filename_from_uri(uri, nullptr, nullptr));
                if (file) path = file.get();
            }
        }
        self->handlers_.download_finished(download_url(download), path, success);
    }

    static void download_failed(WebKitDownload* download, GError* /*error*/, gpointer data) {
        report_download(download, data, false);
    }

    static void download_finished(WebKitDownload* download, gpointer data) { report_download(download, data, true); }

    static void process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                                   gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (self && self->process_lost_) self->process_lost_();
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self) return;
        const gchar* uri = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_STARTED) {
            self->document_committed_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            const std::string committed = uri != nullptr ? uri : "";
            if (!self->error_page_for_.empty() && committed == self->error_page_for_) {
                // The engine's page about a failed load: the last real document stays the URL.
                self->error_page_for_.clear();
                return;
            }
            self->error_page_for_.clear();
            self->document_committed_ = true;
            self->url_ = committed;
            if (self->handlers_.page_started) self->handlers_.page_started(self->url_);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A refused or failed load also finishes, on the document it did not replace.
            if (!self->document_committed_) return;
            self->document_committed_ = false;
            if (self->handlers_.page_finished) self->handlers_.page_finished(uri != nullptr ? uri : self->url_);
        }
    }

    static void rules_compiled(GObject* source, GAsyncResult* result, gpointer /*data*/) {
        RuleStore& store = rule_store();
        OwnedError error;
        store.compiled = Owned<WebKitUserContentFilter>::adopt(webkit_user_content_filter_store_save_finish(
            reinterpret_cast<WebKitUserContentFilterStore*>(source), result, error.out()));
        store.compiling = false;
        store.failed = !store.compiled;
        if (store.failed) g_warning("The navigation rules could not be compiled: %s", error ? error.get()->message : "");
        auto waiting = std::move(store.waiting);
        for (const auto& weak : waiting) {
            if (auto window = weak.lock()) window->rules_ready(store.compiled.get());
        }
        g_object_unref(source);
    }
};

GtkWebWindow::GtkWebWindow(std::string label, platform::WebViewHandlers handlers, GoneHook gone)
    : label_(std::move(label)), handlers_(std::move(handlers)), gone_(std::move(gone)) {}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                           const platform::MainWindowOptions& options,
                                                           const std::vector<std::string>& page_scripts,
                                                           GoneHook gone) {
    assert_main_thread("GtkWebWindow::create");
    std::shared_ptr<GtkWebWindow> made(new GtkWebWindow(options.label, options.handlers, std::move(gone)));

    auto settings = Owned<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), options.inspector ? TRUE : FALSE);

    made->content_ = Owned<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = made->content_.get();
    // Added first, so they run first: the page's own world, every frame.
    for (const auto& source : page_scripts) {
        auto script = Owned<WebKitUserScript>::adopt(webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
            nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    if (!options.initialization_script.empty()) {
        // Top frame only: frames of other origins must never see what the shell tells its page.
        auto script = Owned<WebKitUserScript>::adopt(webkit_user_script_new(
            options.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }

    made->view_ = Owned<GtkWidget>::ref(static_cast<GtkWidget*>(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
                     settings.get(), nullptr)));
    if (!made->view_) return fail("The webview could not be created.");

    made->window_ = Owned<GtkWidget>::ref(gtk_application_window_new(app));
    if (!made->window_) return fail("The window could not be created.");
    GtkWindow* window = made->native_window();
    gtk_window_set_title(window, options.title.c_str());
    fit_default_size(window, options.width, options.height);
    if (options.min_width > 0 || options.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = std::max(options.min_width, 1);
        hints.min_height = std::max(options.min_height, 1);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(as<GtkContainer>(window), made->view_.get());

    GtkWebWindow* raw = made.get();
    g_object_set_data(as<GObject>(made->view_.get()), kWindowKey, raw);
    connect(made->window_.get(), "delete-event", &WindowCallbacks::delete_event, raw);
    connect(made->window_.get(), "destroy", &WindowCallbacks::destroy, raw);
    connect(made->view_.get(), "load-changed", &WindowCallbacks::load_changed, raw);
    connect(made->view_.get(), "load-failed", &WindowCallbacks::load_failed, raw);
    connect(made->view_.get(), "decide-policy", &WindowCallbacks::decide_policy, raw);
    connect(made->view_.get(), "create", &WindowCallbacks::create_view, raw);
    connect(made->view_.get(), "permission-request", &WindowCallbacks::permission_request, raw);
    made->context_ = Owned<WebKitWebContext>::ref(context);
    made->download_hook_ = connect(context, "download-started", &WindowCallbacks::download_started, raw);

    made->alive_.store(true, std::memory_order_release);
    gtk_widget_show(made->view_.get());
    if (options.visible) gtk_widget_show(made->window_.get());
    if (!options.url.empty()) webkit_web_view_load_uri(made->native_view(), options.url.c_str());
    return made;
}

GtkWebWindow::~GtkWebWindow() {
    // Normally the native window has gone first. If the handle goes first (the desktop is being
    // torn down), the window must not call back into a freed object while it is destroyed.
    if (window_) {
        alive_.store(false, std::memory_order_release);
        g_signal_handlers_disconnect_matched(window_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        if (view_) g_signal_handlers_disconnect_matched(view_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        g_signal_handlers_disconnect_matched(content_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        if (download_hook_ != 0) g_signal_handler_disconnect(context_.get(), download_hook_);
        download_hook_ = 0;
        gtk_widget_destroy(window_.get());
    }
}

void GtkWebWindow::received(const platform::PageMessage& message) {
    if (message_handler_) message_handler_(*this, message);
}

GtkWebWindow* GtkWebWindow::of_view(WebKitWebView* view) {
    return view != nullptr ? static_cast<GtkWebWindow*>(g_object_get_data(as<GObject>(view), kWindowKey)) : nullptr;
}

void GtkWebWindow::destroyed() {
    if (!window_) return;
    alive_.store(false, std::memory_order_release);
    g_object_set_data(as<GObject>(view_.get()), kWindowKey, nullptr);
    // GTK holds its own reference while it destroys the widget, so dropping ours here is safe;
    // afterwards every operation sees a dead handle.
    view_.reset();
    window_.reset();
    // The content manager outlives the view only through us: no message may arrive for a
    // window that is gone.
    g_signal_handlers_disconnect_matched(content_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    content_.reset();
    if (download_hook_ != 0) g_signal_handler_disconnect(context_.get(), download_hook_);
    download_hook_ = 0;
    deferred_.clear();
    if (gone_) gone_(label_);
}

Result<void> GtkWebWindow::show() {
    assert_main_thread("Window::show");
    if (!alive()) return gone();
    gtk_widget_show(window_.get());
    return {};
}

Result<void> GtkWebWindow::hide() {
    assert_main_thread("Window::hide");
    if (!alive()) return gone();
    gtk_widget_hide(window_.get());
    return {};
}

Result<void> GtkWebWindow::unminimize() {
    assert_main_thread("Window::unminimize");
    if (!alive()) return gone();
    gtk_window_deiconify(native_window());
    return {};
}

Result<void> GtkWebWindow::set_focus() {
    assert_main_thread("Window::set_focus");
    if (!alive()) return gone();
    // Present maps, raises and asks for the input focus; without a window manager GDK sets the
    // focus itself.
    gtk_window_present_with_time(native_window(), GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkWebWindow::close() {
    assert_main_thread("Window::close");
    if (!alive()) return gone();
    // Closing from code ends the window; the close-request hook is for the user's close button,
    // and the shell that asks for the close has already decided.
    gtk_widget_destroy(window_.get());
    return {};
}

Result<bool> GtkWebWindow::is_visible() const {
    assert_main_thread("Window::is_visible");
    if (!alive()) return fail("The window is gone.");
    return gtk_widget_get_visible(window_.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_focused() const {
    assert_main_thread("Window::is_focused");
    if (!alive()) return fail("The window is gone.");
    return gtk_window_is_active(native_window()) != FALSE;
}

Result<void> GtkWebWindow::set_title(const std::string& title) {
    assert_main_thread("Window::set_title");
    if (!alive()) return gone();
    gtk_window_set_title(native_window(), title.c_str());
    return {};
}

Result<void> GtkWebWindow::set_message_handler(MessageHandler handler) {
    assert_main_thread("WebView::set_message_handler");
    if (!alive()) return fail("The webview is gone.");
    if (!channel_installed_) {
        if (webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kChannelName,
                                                                                 kChannelWorld) == FALSE) {
            return fail("The page message channel could not be registered.");
        }
        // Documents loaded from now on get the relay; the shell installs the channel while the
        // window still shows about:blank.
        auto relay = Owned<WebKitUserScript>::adopt(
            webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr,
                                             nullptr));
        webkit_user_content_manager_add_script(content_.get(), relay.get());
        const std::string signal = std::string("script-message-received::") + kChannelName;
        connect(content_.get(), signal.c_str(), &WindowCallbacks::message, this);
        channel_installed_ = true;
    }
    message_handler_ = std::move(handler);
    return {};
}

Result<void> GtkWebWindow::set_navigation_filter(platform::NavigationFilter filter,
                                                 std::function<void()> process_lost) {
    assert_main_thread("WebView::set_navigation_filter");
    if (!alive()) return fail("The webview is gone.");
    navigation_filter_ = std::move(filter);
    process_lost_ = std::move(process_lost);
    if (!navigation_hooked_) {
        connect(view_.get(), "web-process-terminated", &WindowCallbacks::process_terminated, this);
    }
    // The top-frame rules belong to a webview whose navigations are filtered: one without a
    // filter lets its handler alone decide (a blocked load could not be let through afterwards).
    if (navigation_filter_ && !rules_installed_) {
        rules_installed_ = true;
        // The rules go on before the application loads: until they apply, loads wait.
        RuleStore& store = rule_store();
        if (store.compiled) {
            rules_ready(store.compiled.get());
        } else if (!store.failed) {
            rules_pending_ = true;
            store.waiting.push_back(weak_from_this());
            if (!store.compiling) {
                store.compiling = true;
                OwnedText folder = OwnedText::adopt(
                    g_build_filename(g_get_user_cache_dir(), g_get_prgname() != nullptr ? g_get_prgname() : "tarnwick",
                                     "content-rules", nullptr));
                (void)g_mkdir_with_parents(folder.get(), 0700);
                const std::string source = navigation_rules();
                GBytes* bytes = g_bytes_new(source.data(), source.size());
                webkit_user_content_filter_store_save(webkit_user_content_filter_store_new(folder.get()), "navigation",
                                                      bytes, nullptr, &WindowCallbacks::rules_compiled, nullptr);
                g_bytes_unref(bytes);
            }
        }
    }
    navigation_hooked_ = true;
    return {};
}

void GtkWebWindow::rules_ready(WebKitUserContentFilter* rules) {
    // Without rules (they failed to compile) the response stage still refuses every main-frame
    // document the handler refuses; only the request of a refused one goes out first.
    if (rules != nullptr && content_) webkit_user_content_manager_add_filter(content_.get(), rules);
    rules_pending_ = false;
    auto loads = std::move(deferred_);
    for (auto& load : loads) {
        if (alive()) load();
    }
}

void GtkWebWindow::when_ruled(std::function<void()> load) {
    if (rules_pending_) {
        deferred_.push_back(std::move(load));
    } else {
        load();
    }
}

bool GtkWebWindow::main_frame_allowed(const std::string& url) {
    if (navigation_filter_) {
        platform::NavigationAction asked;
        asked.url = url;
        asked.main_frame = true;
        const auto decision = navigation_filter_(asked);
        if (decision != platform::NavigationDecision::forward) return decision == platform::NavigationDecision::allow;
    }
    return !handlers_.navigation || handlers_.navigation(url);
}

bool GtkWebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
    std::string url;
    if (WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision)) {
        if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
    }
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
    bool attachment = false;
    if (WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision)) {
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            char* disposition = nullptr;
            attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr) != FALSE &&
                         disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
            g_free(disposition);
        }
    }
    if (attachment || webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE) {
        // A download: the filter says whether it may start at all, the download handlers the rest.
        platform::NavigationAction asked;
        asked.url = url;
        asked.main_frame = main_frame;
        asked.download = true;
        if (navigation_filter_ && navigation_filter_(asked) == platform::NavigationDecision::cancel) {
            webkit_policy_decision_ignore(as<WebKitPolicyDecision>(decision));
        } else {
            webkit_policy_decision_download(as<WebKitPolicyDecision>(decision));
        }
        return true;
    }
    // Sub-frames were judged at the action stage; a main-frame document is judged here, once.
    if (main_frame && !main_frame_allowed(url)) {
        webkit_policy_decision_ignore(as<WebKitPolicyDecision>(decision));
    } else {
        webkit_policy_decision_use(as<WebKitPolicyDecision>(decision));
    }
    return true;
}

Result<void> GtkWebWindow::load_url(const std::string& url) {
    assert_main_thread("WebView::load_url");
    if (!alive()) return fail("The webview is gone.");
    when_ruled([this, url]() { webkit_web_view_load_uri(native_view(), url.c_str()); });
    return {};
}

Result<void> GtkWebWindow::reload() {
    assert_main_thread("WebView::reload");
    if (!alive()) return fail("The webview is gone.");
    when_ruled([this]() { webkit_web_view_reload(native_view()); });
    return {};
}

Result<void> GtkWebWindow::evaluate_script(const std::string& script) {
    assert_main_thread("WebView::evaluate_script");
    if (!alive()) return fail("The webview is gone.");
    // The page's own world (no world name), result not wanted: no callback.
    webkit_web_view_evaluate_javascript(native_view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

}  // namespace tarnwick::gtk
