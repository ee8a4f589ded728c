// The main window's frame on GTK 3: zoom, minimise, drag, title, the title bar (our own header
// bar, above the web content or laid transparently over it), position, size and monitors.
// GTK measures in logical pixels; the frame converts with the window's integer scale so the
// shell sees physical pixels. Wayland keeps window positions from clients: the position reads as
// the origin of the window's monitor (so the size can still be saved) and cannot be set.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "platform/window_frame.hpp"

namespace tarnwick::gtk {

class GtkWindowFrame final : public platform::WindowFrame {
public:
    // Holds both weakly: once the window is destroyed every operation fails. `press_source` is
    // the widget whose last button press starts a drag (the webview).
    GtkWindowFrame(GtkWindow* window, GtkWidget* press_source);
    ~GtkWindowFrame() override;
    GtkWindowFrame(const GtkWindowFrame&) = delete;
    GtkWindowFrame& operator=(const GtkWindowFrame&) = delete;

    [[nodiscard]] Result<bool> is_maximized() const override;
    Result<void> maximize() override;
    Result<void> unmaximize() override;
    Result<void> minimize() override;
    Result<void> start_drag() override;
    Result<void> set_title_bar(platform::TitleBarStyle style) override;
    Result<void> set_title(const std::string& title) override;
    [[nodiscard]] Result<platform::ButtonMetrics> button_metrics() const override;
    Result<void> place_buttons(const platform::ButtonFrames& frames) override;
    [[nodiscard]] Result<platform::FramePoint> outer_position() const override;
    [[nodiscard]] Result<platform::FrameSize> inner_size() const override;
    [[nodiscard]] Result<std::vector<platform::MonitorArea>> monitors() const override;
    Result<void> set_min_inner_size(double logical_width, double logical_height) override;
    Result<void> set_inner_size(platform::FrameSize size) override;
    Result<void> set_outer_position(platform::FramePoint position) override;

    // Puts our own header bar on the window (client-side decorations always, so the overlay can
    // take the bar over the web content later without rebuilding the window): the bar in a
    // title-bar slot, the window's content in an overlay under it. Call once, before the window
    // is shown. Until then the title-bar style and the buttons are refused.
    Result<void> adopt_title_bar();

    // The press a drag would start from, as the press source last saw it.
    struct Press {
        guint button = 0;
        gint root_x = 0;
        gint root_y = 0;
        guint32 time = 0;
    };
    void remember_press(const Press& press) { press_ = press; }
    void forget_press(guint button) {
        if (press_ && press_->button == button) press_.reset();
    }

private:
    static gboolean on_configured(GtkWidget* widget, GdkEvent* event, gpointer data);
    // Shrinks and moves the window, title bar and border included, into its monitor's work area.
    void fit_to_screen();
    [[nodiscard]] GtkWindow* live() const;
    [[nodiscard]] int scale() const;

    mutable GWeakRef window_{};
    GWeakRef press_source_{};
    // Strong references: the bar moves between the slot and the overlay, and must outlive the
    // moment it belongs to neither.
    GtkWidget* bar_ = nullptr;
    GtkWidget* slot_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    bool overlay_on_ = false;
    gulong press_hook_ = 0;
    gulong release_hook_ = 0;
    gulong configure_hook_ = 0;                        // fits a resized window once it has its size
    std::optional<std::pair<gint, gint>> resized_to_;  // the logical size last asked for
    std::optional<Press> press_;
};

// How far a window's frame must shrink and move to lie inside a work area (all in the same
// pixels): shrunk to the area's size at most, then moved the least distance inside.
struct FrameFit {
    gint shrink_width = 0;
    gint shrink_height = 0;
    gint move_x = 0;
    gint move_y = 0;
    friend bool operator==(const FrameFit&, const FrameFit&) = default;
};
FrameFit fit_frame(const GdkRectangle& frame, const GdkRectangle& area);

// Whether `button` (1 to 5) is among the pointer buttons `held` down (a GDK state mask).
bool press_held(guint button, GdkModifierType held);

}  // namespace tarnwick::gtk
