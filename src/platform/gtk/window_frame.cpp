#include "platform/gtk/window_frame.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <utility>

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

// Whether a window manager runs that maximises windows on request. Without one (a bare X
// server) the request is dropped; Wayland compositors always handle it.
bool desktop_maximizes(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(as<GtkWidget>(window));
    if (GDK_IS_X11_SCREEN(screen)) {
        return gdk_x11_screen_supports_net_wm_hint(
                   screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) != FALSE;
    }
#else
    static_cast<void>(window);
#endif
    return true;
}

gboolean on_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;  // a double click's second event is no new press
    static_cast<GtkWindowFrame*>(data)->remember_press(
        {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time});
    return FALSE;  // the page still gets the press
}

gboolean on_release(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    static_cast<GtkWindowFrame*>(data)->forget_press(event->button);
    return FALSE;
}

// The buttons held down on the pointer now, asked of the display server (a release the window
// never saw, because a grab took it, still shows here).
GdkModifierType held_buttons(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(as<GtkWidget>(window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(as<GtkWidget>(window)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (native == nullptr || pointer == nullptr) return static_cast<GdkModifierType>(0);
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
    return mask;
}

constexpr const char* kOverlayClass = "tarnwick-overlay-bar";

// The overlay bar lets the page show through; installed once for the screen.
void install_overlay_style(GtkWidget* widget) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto provider = Owned<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(),
                                    ".tarnwick-overlay-bar { background: transparent; box-shadow: none; "
                                    "border: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), as<GtkStyleProvider>(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

struct TitleButtons {
    GtkWidget* close = nullptr;
    GtkWidget* minimize = nullptr;
    GtkWidget* maximize = nullptr;
};

// The header bar's window buttons are internal children: walk every child, internal ones too.
void find_title_buttons(GtkWidget* widget, gpointer data) {
    auto* found = static_cast<TitleButtons*>(data);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(style, "titlebutton")) {
        if (gtk_style_context_has_class(style, "close")) found->close = widget;
        if (gtk_style_context_has_class(style, "minimize")) found->minimize = widget;
        if (gtk_style_context_has_class(style, "maximize")) found->maximize = widget;
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(as<GtkContainer>(widget), &find_title_buttons, data);
}

// Moves the widget from its parent into the container, keeping it alive in between.
void move_into(GtkWidget* widget, GtkWidget* container, bool as_overlay) {
    g_object_ref(widget);
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent != nullptr) {
        gtk_container_remove(as<GtkContainer>(parent), widget);
    }
    if (as_overlay) {
        gtk_overlay_add_overlay(as<GtkOverlay>(container), widget);
    } else {
        gtk_container_add(as<GtkContainer>(container), widget);
    }
    g_object_unref(widget);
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
        gtk_widget_add_events(press_source, GDK_BUTTON_RELEASE_MASK);
        press_hook_ = connect(press_source, "button-press-event", &on_press, this);
        release_hook_ = connect(press_source, "button-release-event", &on_release, this);
    }
}

GtkWindowFrame::~GtkWindowFrame() {
    if (configure_hook_ != 0) {
        if (auto* window = static_cast<GtkWidget*>(g_weak_ref_get(&window_)); window != nullptr) {
            g_signal_handler_disconnect(window, configure_hook_);
            g_object_unref(window);
        }
    }
    for (GtkWidget* held : {bar_, slot_, overlay_}) {
        if (held != nullptr) g_object_unref(held);
    }
    if (auto* source = static_cast<GtkWidget*>(g_weak_ref_get(&press_source_)); source != nullptr) {
        if (press_hook_ != 0) g_signal_handler_disconnect(source, press_hook_);
        if (release_hook_ != 0) g_signal_handler_disconnect(source, release_hook_);
        g_object_unref(source);
    }
    g_weak_ref_clear(&press_source_);
    g_weak_ref_clear(&window_);
}

GtkWindow* GtkWindowFrame::live() const {
    assert_main_thread();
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
    // The request is only a wish to the window manager: refuse where it cannot change anything,
    // so a caller is never told the window zoomed when it stayed as it was.
    if (gtk_window_is_maximized(window) != FALSE) return fail("The window is already maximised.");
    if (gtk_widget_get_mapped(as<GtkWidget>(window)) == FALSE) return fail("The window is not on screen.");
    if (gtk_window_get_resizable(window) == FALSE) return fail("The window cannot be resized.");
    if (!desktop_maximizes(window)) return fail("The desktop does not maximise windows.");
    gtk_window_maximize(window);
    return {};
}

Result<void> GtkWindowFrame::unmaximize() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    if (gtk_window_is_maximized(window) == FALSE) return fail("The window is not maximised.");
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
    // it is down; Wayland also checks the press's serial. Only the press still held is the one
    // that asked for the drag: an earlier one, released long ago, would start a move nobody
    // asked for (or one the pointer drags along after the fact). Each press moves at most once.
    const auto press = std::exchange(press_, std::nullopt);
    if (!press || !press_held(press->button, held_buttons(window))) {
        return fail("No pointer press to move the window with.");
    }
    gtk_window_begin_move_drag(window, static_cast<gint>(press->button), press->root_x, press->root_y, press->time);
    return {};
}

Result<void> GtkWindowFrame::adopt_title_bar() {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    if (bar_ != nullptr) return fail("The window already has its title bar.");
    if (gtk_widget_get_realized(as<GtkWidget>(window)) != FALSE) {
        return fail("The title bar must be set before the window is shown.");
    }
    GtkWidget* content = gtk_bin_get_child(as<GtkBin>(window));
    if (content == nullptr) return fail("The window has no content to lay the title bar over.");
    install_overlay_style(as<GtkWidget>(window));

    overlay_ = g_object_ref_sink(gtk_overlay_new());
    move_into(content, overlay_, false);
    gtk_container_add(as<GtkContainer>(window), overlay_);
    gtk_widget_show(overlay_);

    bar_ = g_object_ref_sink(gtk_header_bar_new());
    gtk_header_bar_set_show_close_button(as<GtkHeaderBar>(bar_), TRUE);
    const gchar* title = gtk_window_get_title(window);
    gtk_header_bar_set_title(as<GtkHeaderBar>(bar_), title != nullptr ? title : "");
    gtk_widget_set_hexpand(bar_, TRUE);
    slot_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_container_add(as<GtkContainer>(slot_), bar_);
    gtk_widget_show(bar_);
    gtk_widget_show(slot_);
    gtk_window_set_titlebar(window, slot_);
    return {};
}

Result<void> GtkWindowFrame::set_title_bar(platform::TitleBarStyle style) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    if (bar_ == nullptr) return fail("The window has no title bar of its own.");
    const bool overlay = style == platform::TitleBarStyle::overlay;
    if (overlay == overlay_on_) return {};
    overlay_on_ = overlay;
    GtkStyleContext* bar_style = gtk_widget_get_style_context(bar_);
    if (overlay) {
        // Over the page, as narrow as its buttons, so the rest of the page's header still gets
        // the pointer; the buttons on the left where the page leaves room for them.
        move_into(bar_, overlay_, true);
        gtk_widget_set_halign(bar_, GTK_ALIGN_START);
        gtk_widget_set_valign(bar_, GTK_ALIGN_START);
        gtk_widget_set_hexpand(bar_, FALSE);
        gtk_header_bar_set_decoration_layout(as<GtkHeaderBar>(bar_), "close,minimize,maximize:");
        gtk_style_context_add_class(bar_style, kOverlayClass);
        gtk_widget_hide(slot_);
    } else {
        gtk_style_context_remove_class(bar_style, kOverlayClass);
        gtk_header_bar_set_decoration_layout(as<GtkHeaderBar>(bar_), nullptr);
        gtk_widget_set_size_request(bar_, -1, -1);
        gtk_widget_set_margin_start(bar_, 0);
        // The buttons go back to the theme's own layout.
        TitleButtons found;
        find_title_buttons(bar_, &found);
        for (GtkWidget* button : {found.close, found.minimize, found.maximize}) {
            if (button == nullptr) continue;
            gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
            gtk_widget_set_margin_top(button, 0);
            gtk_widget_set_margin_start(button, 0);
        }
        gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
        gtk_widget_set_valign(bar_, GTK_ALIGN_FILL);
        gtk_widget_set_hexpand(bar_, TRUE);
        move_into(bar_, slot_, false);
        gtk_widget_show(slot_);
    }
    return {};
}

Result<void> GtkWindowFrame::set_title(const std::string& title) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    gtk_window_set_title(window, title.c_str());
    if (bar_ != nullptr) gtk_header_bar_set_title(as<GtkHeaderBar>(bar_), title.c_str());
    return {};
}

Result<platform::ButtonMetrics> GtkWindowFrame::button_metrics() const {
    if (live() == nullptr) return gone();
    if (bar_ == nullptr) return fail("The window has no title bar of its own.");
    TitleButtons found;
    find_title_buttons(bar_, &found);
    if (found.close == nullptr || found.minimize == nullptr || found.maximize == nullptr) {
        return fail("The title-bar buttons are missing.");
    }
    GtkAllocation close{};
    GtkAllocation minimize{};
    gtk_widget_get_allocation(found.close, &close);
    gtk_widget_get_allocation(found.minimize, &minimize);
    return platform::ButtonMetrics{static_cast<double>(close.height), static_cast<double>(minimize.x - close.x)};
}

Result<void> GtkWindowFrame::place_buttons(const platform::ButtonFrames& frames) {
    if (live() == nullptr) return gone();
    if (bar_ == nullptr || !overlay_on_) return fail("The overlay title bar is off.");
    TitleButtons found;
    find_title_buttons(bar_, &found);
    if (found.close == nullptr || found.minimize == nullptr || found.maximize == nullptr) {
        return fail("The title-bar buttons are missing.");
    }
    // GTK lays the buttons out itself, so each position is asked for through what its layout
    // takes: the band is the bar's height, the bar's start margin puts the close button at its
    // inset, a start margin on each following button makes up the rest of the distance from its
    // neighbour, and a top margin on buttons aligned to the top of the bar's content sets the
    // common top edge. Everything is computed from sizes that the margins do not change, so
    // placing again (on every resize and focus change) gives the same result.
    gtk_widget_set_size_request(bar_, -1, static_cast<gint>(std::lround(frames.band_height)));

    // The buttons' box starts where the bar's own padding ends; its place in the bar does not
    // depend on anything set here.
    gint content_left = 0;
    gint content_top = 0;
    if (gtk_widget_translate_coordinates(gtk_widget_get_parent(found.close), bar_, 0, 0, &content_left, &content_top) ==
        FALSE) {
        content_top = 0;
    }
    const gint top = std::max(0, static_cast<gint>(std::lround(frames.y)) - content_top);
    for (GtkWidget* button : {found.close, found.minimize, found.maximize}) {
        gtk_widget_set_valign(button, GTK_ALIGN_START);
        gtk_widget_set_margin_top(button, top);
    }

    const auto follow = [](GtkWidget* previous, GtkWidget* button, double distance) {
        GtkAllocation box{};
        gtk_widget_get_allocation(previous, &box);
        GtkWidget* parent = gtk_widget_get_parent(button);
        const gint gap = GTK_IS_BOX(parent) ? gtk_box_get_spacing(as<GtkBox>(parent)) : 0;
        const gint margin =
            static_cast<gint>(std::lround(distance)) - box.width - gtk_widget_get_margin_end(previous) - gap;
        gtk_widget_set_margin_start(button, std::max(0, margin));
    };
    follow(found.close, found.minimize, frames.minimize_x - frames.close_x);
    follow(found.minimize, found.maximize, frames.zoom_x - frames.minimize_x);

    // Allocations are relative to different native windows here (an overlay child has its own),
    // so the close button's offset in the bar is taken by translating between the widgets.
    gint inside = 0;
    gint unused = 0;
    if (gtk_widget_translate_coordinates(found.close, bar_, 0, 0, &inside, &unused) == FALSE) inside = content_left;
    gtk_widget_set_margin_start(bar_, std::max(0, static_cast<gint>(std::lround(frames.close_x)) - inside));
    return {};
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
    resized_to_ = std::make_pair(std::max(1, logical(size.width, factor)), std::max(1, logical(size.height, factor)));
    gtk_window_resize(window, resized_to_->first, resized_to_->second);
    // The size is the content's; our title bar and border come around it. A content as large as
    // the work area (saved from a maximised window) would leave the window hanging over the
    // screen's edges, and an unmaximise would return it there: once the window has its new size,
    // the whole frame is fitted into the work area.
    if (configure_hook_ == 0)
        configure_hook_ = connect(window, "configure-event", &GtkWindowFrame::on_configured, this);
    return {};
}

gboolean GtkWindowFrame::on_configured(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<GtkWindowFrame*>(data);
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(as<GtkWindow>(widget), &width, &height);
    if (!self->resized_to_ || *self->resized_to_ != std::make_pair(width, height)) return FALSE;
    self->resized_to_.reset();
    g_signal_handler_disconnect(widget, self->configure_hook_);
    self->configure_hook_ = 0;
    self->fit_to_screen();
    return FALSE;
}

void GtkWindowFrame::fit_to_screen() {
    GtkWindow* window = live();
    if (window == nullptr || gtk_window_is_maximized(window) != FALSE || on_wayland(window)) return;
    GdkWindow* native = gtk_widget_get_window(as<GtkWidget>(window));
    if (native == nullptr) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
    if (monitor == nullptr) return;
    GdkRectangle frame{};
    GdkRectangle area{};
    gdk_window_get_frame_extents(native, &frame);
    gdk_monitor_get_workarea(monitor, &area);
    const FrameFit fit = fit_frame(frame, area);
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window, &width, &height);
    if (fit.shrink_width > 0 || fit.shrink_height > 0) {
        gtk_window_resize(window, std::max(1, width - fit.shrink_width), std::max(1, height - fit.shrink_height));
    }
    if (fit.move_x != 0 || fit.move_y != 0) {
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_move(window, x + fit.move_x, y + fit.move_y);
    }
}

Result<void> GtkWindowFrame::set_outer_position(platform::FramePoint position) {
    GtkWindow* window = live();
    if (window == nullptr) return gone();
    if (on_wayland(window)) return fail("Wayland does not let a window choose its position.");
    const int factor = scale();
    gtk_window_move(window, logical(position.x, factor), logical(position.y, factor));
    return {};
}

FrameFit fit_frame(const GdkRectangle& frame, const GdkRectangle& area) {
    FrameFit fit;
    fit.shrink_width = std::max(0, frame.width - area.width);
    fit.shrink_height = std::max(0, frame.height - area.height);
    const gint width = frame.width - fit.shrink_width;
    const gint height = frame.height - fit.shrink_height;
    fit.move_x = std::clamp(frame.x, area.x, area.x + area.width - width) - frame.x;
    fit.move_y = std::clamp(frame.y, area.y, area.y + area.height - height) - frame.y;
    return fit;
}

bool press_held(guint button, GdkModifierType held) {
    if (button < 1 || button > 5) return false;
    const auto mask = static_cast<guint>(GDK_BUTTON1_MASK) << (button - 1);
    return (static_cast<guint>(held) & mask) != 0;
}

}  // namespace tarnwick::gtk
