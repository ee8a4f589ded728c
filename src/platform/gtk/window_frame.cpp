#include "platform/gtk/window_frame.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cmath>

#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

namespace {

Unexpected gone() { return fail("The window is gone."); }

bool on_wayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(as<GtkWidget>(window)));
#else
    static_cast<void>(window);
    return false;
#endif
}

gboolean on_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    static_cast<GtkWindowFrame*>(data)->remember_press(
        {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time});
    return FALSE;  // the page still gets the press
}

// Logical to physical and back; sizes never round to zero.
std::int32_t physical(double logical, int scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }
gint logical(double physical_value, int scale) { return static_cast<gint>(std::lround(physical_value / scale)); }

}  // namespace

GtkWindowFrame::GtkWindowFrame(GtkWindow* window, GtkWidget* press_source) {
    g_weak_ref_init(&window_, window);
    g_weak_ref_init(&press_source_, press_source);
    if (press_source != nullptr) {
        gtk_widget_add_events(press_source, GDK_BUTTON_PRESS_MASK);
        press_hook_ = connect(press_source, "button-press-event", &on_press, this);
    }
}

GtkWindowFrame::~GtkWindowFrame() {
    if (auto* source = static_cast<GtkWidget*>(g_weak_ref_get(&press_source_)); source != nullptr) {
        if (press_hook_ != 0) g_signal_handler_disconnect(source, press_hook_);
        g_object_unref(source);
    }
    g_weak_ref_clear(&press_source_);
    g_weak_ref_clear(&window_);
}

GtkWindow* GtkWindowFrame::live() const {
    assert_main_thread("GtkWindowFrame");
    auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
    if (window == nullptr) return nullptr;
    // The weak reference keeps nothing alive; the caller uses the window within this call.
    g_object_unref(window);
    return window;
}

int GtkWindowFrame::scale() const {
    GtkWindow* window = live();
    return window != nullptr ? std::max(1, gtk_widget_get_scale_factor(as<GtkWidget>(window))) : 1;
}

Result<bool> GtkWindowFrame::is_maximized() const {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    return gtk_window_is_maximized(window) != FALSE;
}

Result<void> GtkWindowFrame::maximize() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    gtk_window_maximize(window);
    return {};
}

Result<void> GtkWindowFrame::unmaximize() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    gtk_window_unmaximize(window);
    return {};
}

Result<void> GtkWindowFrame::minimize() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    gtk_window_iconify(window);
    return {};
}

Result<void> GtkWindowFrame::start_drag() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    // The window manager moves the window with the pointer only while the button that pressed
    // it is down; Wayland also checks the press's serial. Without a press there is nothing to
    // continue.
    if (!press_) return fail("No pointer press to move the window with.");
    gtk_window_begin_move_drag(window, static_cast<gint>(press_->button), press_->root_x, press_->root_y, press_->time);
    return {};
}

Result<void> GtkWindowFrame::set_title_bar(platform::TitleBarStyle /*style*/) {
    return fail("The overlay title bar is not available on this window.");
}

Result<void> GtkWindowFrame::set_title(const std::string& title) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    gtk_window_set_title(window, title.c_str());
    return {};
}

Result<platform::ButtonMetrics> GtkWindowFrame::button_metrics() const {
    return fail("The title-bar buttons are not available on this window.");
}

Result<void> GtkWindowFrame::place_buttons(const platform::ButtonFrames& /*frames*/) {
    return fail("The title-bar buttons are not available on this window.");
}

Result<platform::FramePoint> GtkWindowFrame::outer_position() const {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    const int factor = scale();
    if (on_wayland(window)) {
        GdkWindow* native = gtk_widget_get_window(as<GtkWidget>(window));
        if (native == nullptr) return fail("The window is not on screen.");
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
        if (monitor == nullptr) return fail("The window is on no monitor.");
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        return platform::FramePoint{physical(area.x, factor), physical(area.y, factor)};
    }
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(window, &x, &y);
    return platform::FramePoint{physical(x, factor), physical(y, factor)};
}

Result<platform::FrameSize> GtkWindowFrame::inner_size() const {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    const int factor = scale();
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window, &width, &height);
    return platform::FrameSize{static_cast<std::uint32_t>(std::max(0, width * factor)),
                               static_cast<std::uint32_t>(std::max(0, height * factor))};
}

Result<std::vector<platform::MonitorArea>> GtkWindowFrame::monitors() const {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    GdkDisplay* display = gtk_widget_get_display(as<GtkWidget>(window));
    std::vector<platform::MonitorArea> found;
    // The primary monitor first, where the desktop names one: a window with no monitor of its
    // own goes there.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    std::vector<GdkMonitor*> order;
    if (primary != nullptr) order.push_back(primary);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != nullptr && monitor != primary) order.push_back(monitor);
    }
    for (GdkMonitor* monitor : order) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
        found.push_back({physical(area.x, factor), physical(area.y, factor),
                         static_cast<std::uint32_t>(std::max(0, area.width * factor)),
                         static_cast<std::uint32_t>(std::max(0, area.height * factor)), static_cast<double>(factor)});
    }
    if (found.empty()) return fail("No monitor is connected.");
    return found;
}

Result<void> GtkWindowFrame::set_min_inner_size(double logical_width, double logical_height) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    GdkGeometry hints{};
    hints.min_width = std::max(1, static_cast<gint>(std::lround(logical_width)));
    hints.min_height = std::max(1, static_cast<gint>(std::lround(logical_height)));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return {};
}

Result<void> GtkWindowFrame::set_inner_size(platform::FrameSize size) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    const int factor = scale();
    gtk_window_resize(window, std::max(1, logical(size.width, factor)), std::max(1, logical(size.height, factor)));
    return {};
}

Result<void> GtkWindowFrame::set_outer_position(platform::FramePoint position) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    if (on_wayland(window)) return fail("Wayland does not let a window choose its position.");
    const int factor = scale();
    gtk_window_move(window, logical(position.x, factor), logical(position.y, factor));
    return {};
}

}  // namespace tarnwick::gtk
