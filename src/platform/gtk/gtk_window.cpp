#include "platform/gtk/gtk_window.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick::gtk {

// User scripts are reference-counted boxes, not GObjects.
template <>
struct Unref<WebKitUserScript> {
    static void release(WebKitUserScript* script) { webkit_user_script_unref(script); }
};

namespace {

constexpr const char* kWindowKey = "tarnwick-window";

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

    // Interim filter wiring: every action-stage decision is put to the filter as a sub-frame
    // navigation (WebKitGTK does not say which frame it targets), so nothing the sub-frame rules
    // refuse can load anywhere. Main-frame judgement arrives with the navigation policy.
    static gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self || !self->navigation_filter_ || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
        platform::NavigationAction asked;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) asked.url = uri;
        }
        if (self->navigation_filter_(asked) == platform::NavigationDecision::cancel) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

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
            self->failed_load_finishing_ = false;
            self->error_page_loading_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->url_ = uri != nullptr ? uri : "";
            if (self->error_page_ && *self->error_page_ == self->url_) {
                // Our error page: the failed document's origin, none of its standing.
                self->error_page_.reset();
                self->error_page_loading_ = true;
                return;
            }
            self->error_page_.reset();
            if (self->handlers_.page_started) self->handlers_.page_started(self->url_);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A failed load ends with "finished" too, while the old document still shows.
            if (std::exchange(self->failed_load_finishing_, false)) return;
            if (std::exchange(self->error_page_loading_, false)) return;
            if (self->handlers_.page_finished) self->handlers_.page_finished(uri != nullptr ? uri : self->url_);
        }
    }

    // Takes over WebKit's error page so the shell knows which load is the error page. WebKit
    // shows none for a cancelled load, a load turned into a download and one a plug-in takes;
    // every other failure gets the error text under the failing URI, so a reload retries it.
    static gboolean load_failed(WebKitWebView* view, WebKitLoadEvent /*event*/, gchar* failing_uri, GError* error,
                                gpointer data) {
        auto self = static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
        if (!self) return FALSE;
        self->failed_load_finishing_ = true;
        log::line("page load failed in window " + self->label_);
        if (error == nullptr || failing_uri == nullptr ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) != FALSE ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) !=
                FALSE ||
            g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) != FALSE) {
            // Whatever error page was on its way was cancelled with it.
            self->error_page_.reset();
            return TRUE;
        }
        OwnedText text = OwnedText::adopt(g_markup_escape_text(error->message != nullptr ? error->message : "", -1));
        const std::string page = std::string("<html><body>") + (text ? text.get() : "") + "</body></html>";
        self->error_page_ = failing_uri;
        webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
        return TRUE;
    }
};

GtkWebWindow::GtkWebWindow(std::string label, platform::WebViewHandlers handlers, GoneHook gone)
    : label_(std::move(label)), handlers_(std::move(handlers)), gone_(std::move(gone)) {}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                           const platform::MainWindowSpec& spec,
                                                           const std::vector<std::string>& page_scripts,
                                                           GoneHook gone) {
    assert_main_thread("GtkWebWindow::create");
    std::shared_ptr<GtkWebWindow> made(new GtkWebWindow(spec.label, spec.handlers, std::move(gone)));

    auto settings = Owned<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), spec.inspector ? TRUE : FALSE);

    made->content_ = Owned<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = made->content_.get();
    // Added first, so they run first: the page's own world, every frame.
    for (const auto& source : page_scripts) {
        auto script = Owned<WebKitUserScript>::adopt(webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
            nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    if (!spec.initialization_script.empty()) {
        // Top frame only: frames of other origins must never see what the shell tells its page.
        auto script = Owned<WebKitUserScript>::adopt(webkit_user_script_new(
            spec.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    gtk_window_set_title(window, spec.title.c_str());
    fit_default_size(window, spec.width, spec.height);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = std::max(spec.min_width, 1);
        hints.min_height = std::max(spec.min_height, 1);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(as<GtkContainer>(window), made->view_.get());

    GtkWebWindow* raw = made.get();
    g_object_set_data(as<GObject>(made->view_.get()), kWindowKey, raw);
    connect(made->window_.get(), "delete-event", &WindowCallbacks::delete_event, raw);
    connect(made->window_.get(), "destroy", &WindowCallbacks::destroy, raw);
    connect(made->view_.get(), "load-changed", &WindowCallbacks::load_changed, raw);
    connect(made->view_.get(), "load-failed", &WindowCallbacks::load_failed, raw);

    made->alive_.store(true, std::memory_order_release);
    gtk_widget_show(made->view_.get());
    if (spec.visible) gtk_widget_show(made->window_.get());
    if (!spec.url.empty()) webkit_web_view_load_uri(made->native_view(), spec.url.c_str());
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
        connect(view_.get(), "decide-policy", &WindowCallbacks::decide_policy, this);
        connect(view_.get(), "web-process-terminated", &WindowCallbacks::process_terminated, this);
        navigation_hooked_ = true;
    }
    return {};
}

Result<void> GtkWebWindow::load_url(const std::string& url) {
    assert_main_thread("WebView::load_url");
    if (!alive()) return fail("The webview is gone.");
    webkit_web_view_load_uri(native_view(), url.c_str());
    return {};
}

Result<void> GtkWebWindow::reload() {
    assert_main_thread("WebView::reload");
    if (!alive()) return fail("The webview is gone.");
    webkit_web_view_reload(native_view());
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
