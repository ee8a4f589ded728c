// The window itself: building it with its webview, the window operations and its end.
#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/url.hpp"
#include "platform/gtk/print_flow.hpp"

namespace tarnwick::gtk {

namespace {

constexpr const char* kWindowKey = "tarnwick-window";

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

struct WindowCallbacks {
    static gboolean delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->handlers_.close_requested) return FALSE;
        // TRUE stops the default handler, which would destroy the window.
        return self->handlers_.close_requested() ? FALSE : TRUE;
    }

    // Moves and resizes arrive as configure events, focus changes as "is-active".
    static gboolean configured(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (self && self->handlers_.frame_changed) self->handlers_.frame_changed(platform::FrameEvent::resized);
        return FALSE;
    }

    static void activity_changed(GObject* /*window*/, GParamSpec* /*spec*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (self && self->handlers_.frame_changed) self->handlers_.frame_changed(platform::FrameEvent::focus_changed);
    }

    static gboolean mapped(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer /*data*/) {
        log::mark("window mapped");
        return FALSE;
    }

    static void destroy(GtkWidget* /*widget*/, gpointer data) {
        auto* raw = static_cast<GtkWebWindow*>(data);
        auto self = raw->weak_from_this().lock();
        raw->destroyed();
    }
};

GtkWebWindow::GtkWebWindow(std::string label, platform::WebViewHandlers handlers, GoneHook gone)
    : label_(std::move(label)), handlers_(std::move(handlers)), gone_(std::move(gone)) {}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                           const platform::MainWindowOptions& options,
                                                           const std::vector<std::string>& page_scripts,
                                                           std::shared_ptr<ContentRuleStore> rules, GoneHook gone) {
    assert_main_thread();
    Shape shape{options.label,         options.title,     options.width,
                options.height,        options.min_width, options.min_height,
                options.inspector,     options.visible,   options.initialization_script,
                options.own_title_bar, options.url};
    return build(app, context, nullptr, shape, options.handlers, page_scripts, std::move(rules), std::move(gone));
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::build(GtkApplication* app, WebKitWebContext* context,
                                                          WebKitWebView* related, const Shape& shape,
                                                          const platform::WebViewHandlers& handlers,
                                                          const std::vector<std::string>& page_scripts,
                                                          std::shared_ptr<ContentRuleStore> rules, GoneHook gone) {
    std::shared_ptr<GtkWebWindow> made(new GtkWebWindow(shape.label, handlers, std::move(gone)));
    made->rules_ = std::move(rules);

    auto settings = Owned<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), shape.inspector ? TRUE : FALSE);
    // A page restored from the back/forward cache sends no request, so no response is judged,
    // and it keeps its scripts' state (the old document's handle among it): every document a
    // window shows is loaded afresh.
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    if (!shape.composited) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // Every window has a content manager of its own, a related one too: the message channel
    // registered on it answers this window only.
    made->content_ = Owned<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = made->content_.get();
    // Added first, so they run first: the page's own world, every frame.
    for (const auto& source : page_scripts) {
        auto script = Owned<WebKitUserScript>::adopt(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    if (!shape.initialization_script.empty()) {
        // Top frame only: frames of other origins must never see what the shell tells its page.
        auto script = Owned<WebKitUserScript>::adopt(
            webkit_user_script_new(shape.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }

    // A related view shares the opener's web process and context (the opener can then reach
    // its document); the content manager given here replaces the one it would inherit.
    GObject* view =
        related != nullptr
            ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                 content, "settings", settings.get(), nullptr))
            : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 content, "settings", settings.get(), nullptr));
    made->view_ = Owned<GtkWidget>::ref(as<GtkWidget>(view));
    if (!made->view_) return fail("The webview could not be created.");
    log::mark("webview made");

    made->window_ = Owned<GtkWidget>::ref(gtk_application_window_new(app));
    if (!made->window_) return fail("The window could not be created.");
    GtkWindow* window = made->native_window();
    gtk_window_set_title(window, shape.title.c_str());
    fit_default_size(window, shape.width, shape.height);
    if (shape.min_width > 0 || shape.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = std::max(shape.min_width, 1);
        hints.min_height = std::max(shape.min_height, 1);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(as<GtkContainer>(window), made->view_.get());
    if (shape.own_title_bar) {
        // Before the window is shown: the title bar cannot change to client-side decorations later.
        made->frame_ = std::make_shared<GtkWindowFrame>(window, made->view_.get());
        if (auto adopted = made->frame_->adopt_title_bar(); !adopted) return fail(adopted.error());
    }

    GtkWebWindow* raw = made.get();
    g_object_set_data(as<GObject>(made->view_.get()), kWindowKey, raw);
    connect(made->window_.get(), "delete-event", &WindowCallbacks::delete_event, raw);
    connect(made->window_.get(), "destroy", &WindowCallbacks::destroy, raw);
    connect(made->window_.get(), "configure-event", &WindowCallbacks::configured, raw);
    connect(made->window_.get(), "notify::is-active", &WindowCallbacks::activity_changed, raw);
    made->connect_loads();
    made->connect_policy();
    made->connect_guard();
    made->connect_downloads(webkit_web_view_get_context(made->native_view()));

    made->alive_.store(true, std::memory_order_release);
    if (!shape.first_url.empty()) {
        // The first load starts the web process, the longest step before a page can show: it
        // starts before the window is realised and shown, which then happen while it launches.
        // Its events come through the loop, after this returns, to the handlers connected above.
        log::mark("load_uri on the main thread:", shape.first_url);
        webkit_web_view_load_uri(made->native_view(), shape.first_url.c_str());
    }
    if (log::marks_enabled()) connect(made->window_.get(), "map-event", &WindowCallbacks::mapped, raw);
    gtk_widget_show(made->view_.get());
    if (shape.visible) gtk_widget_show(made->window_.get());
    log::mark("window shown");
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
        disconnect_downloads();
        gtk_widget_destroy(window_.get());
    }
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
    frame_.reset();
    view_.reset();
    window_.reset();
    // The content manager outlives the view only through us: no message may arrive for a
    // window that is gone.
    g_signal_handlers_disconnect_matched(content_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    content_.reset();
    disconnect_downloads();
    deferred_.clear();
    if (gone_) gone_(label_);
}

Result<void> GtkWebWindow::show() {
    assert_main_thread();
    if (!alive()) return gone();
    // A window manager places a window that maps again like a new one; asking for the place it
    // was hidden from brings it back where the user left it.
    const auto back_to =
        gtk_widget_get_visible(window_.get()) == FALSE ? std::exchange(hidden_at_, std::nullopt) : std::nullopt;
    if (back_to) gtk_window_move(native_window(), back_to->first, back_to->second);
    gtk_widget_show(window_.get());
    // Asked again once mapped: some window managers place a window that maps again by their own
    // rules and only then follow the request of a window on screen.
    if (back_to) gtk_window_move(native_window(), back_to->first, back_to->second);
    return {};
}

Result<void> GtkWebWindow::hide() {
    assert_main_thread();
    if (!alive()) return gone();
    if (gtk_widget_get_mapped(window_.get()) != FALSE) {
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(native_window(), &x, &y);
        hidden_at_ = std::make_pair(x, y);
    }
    gtk_widget_hide(window_.get());
    return {};
}

Result<void> GtkWebWindow::unminimize() {
    assert_main_thread();
    if (!alive()) return gone();
    gtk_window_deiconify(native_window());
    return {};
}

Result<void> GtkWebWindow::set_focus() {
    assert_main_thread();
    if (!alive()) return gone();
    // Present maps, raises and asks for the input focus; without a window manager GDK sets the
    // focus itself.
    gtk_window_present_with_time(native_window(), GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkWebWindow::close() {
    assert_main_thread();
    if (!alive()) return gone();
    // Closing from code ends the window; the close-request hook is for the user's close button,
    // and the shell that asks for the close has already decided.
    gtk_widget_destroy(window_.get());
    return {};
}

Result<bool> GtkWebWindow::is_visible() const {
    assert_main_thread();
    if (!alive()) return fail("The window is gone.");
    // Minimised counts as not visible: the user sees no window either way.
    GdkWindow* native = gtk_widget_get_window(window_.get());
    const bool iconified = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return gtk_widget_get_visible(window_.get()) != FALSE && !iconified;
}

Result<bool> GtkWebWindow::is_focused() const {
    assert_main_thread();
    if (!alive()) return fail("The window is gone.");
    return gtk_window_is_active(native_window()) != FALSE;
}

Result<void> GtkWebWindow::set_title(const std::string& title) {
    assert_main_thread();
    if (!alive()) return gone();
    gtk_window_set_title(native_window(), title.c_str());
    return {};
}

std::string GtkWebWindow::current_url() const {
    assert_main_thread();
    if (!alive()) return url_;
    const gchar* uri = webkit_web_view_get_uri(native_view());
    if (uri == nullptr || *uri == '\0') return url_;  // the web process died and took it along
    // The engine's URI is the requested one while a new load is pending: only a URL of the
    // committed document's own origin (all that history calls can reach) is taken.
    const auto now = url::parse(uri);
    const auto committed = url::parse(url_);
    if (!now || !committed || now->origin() != committed->origin()) return url_;
    return uri;
}

Result<void> GtkWebWindow::load_url(const std::string& url) {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    if (navigation_closed_) return fail("The navigation rules could not be applied.");
    when_ruled([this, url]() {
        log::mark("load_uri on the main thread:", url);
        webkit_web_view_load_uri(native_view(), url.c_str());
    });
    return {};
}

Result<void> GtkWebWindow::reload() {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    if (navigation_closed_) return fail("The navigation rules could not be applied.");
    when_ruled([this]() { webkit_web_view_reload(native_view()); });
    return {};
}

Result<void> GtkWebWindow::stop_loading() {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    // The engine reports the stopped load as failed (cancelled), which ends it for the window's
    // handlers like any other load that brought no document.
    webkit_web_view_stop_loading(native_view());
    return {};
}

Result<void> GtkWebWindow::evaluate_script(const std::string& script) {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    // The page's own world (no world name), result not wanted: no callback.
    webkit_web_view_evaluate_javascript(native_view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkWebWindow::set_zoom(double factor) {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    if (!(factor > 0.0)) return fail("A zoom factor must be positive.");
    webkit_web_view_set_zoom_level(native_view(), factor);
    return {};
}

Result<void> GtkWebWindow::print() {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    // The shell's own print flow: WebKit's dialog would block in a nested loop. The menu's print
    // of a page is not waited for, so its outcome is not needed.
    return start_print(native_view(), native_window(), [](bool /*printed*/) {});
}

}  // namespace tarnwick::gtk
