#include "platform/gtk/gtk_download_view.hpp"

#include <utility>

namespace tarnwick::gtk {

namespace {

constexpr const char* kTitle = "Tarnwick \u2014 Download";
constexpr int kWidth = 420;

}  // namespace

struct DownloadViewCallbacks {
    static void cancel_clicked(GtkButton* /*button*/, gpointer data) {
        static_cast<GtkDownloadView*>(data)->cancel_pressed();
    }

    // The window manager's close (its button, Alt+F4) is the user's answer too: the same as
    // Cancel. The window itself goes when the download's end is reported, as after Cancel.
    static gboolean close_requested(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer data) {
        static_cast<GtkDownloadView*>(data)->cancel_pressed();
        return TRUE;
    }
};

GtkDownloadView::~GtkDownloadView() {
    if (window_) gtk_widget_destroy(window_.get());
}

void GtkDownloadView::build() {
    window_ = Owned<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = as<GtkWindow>(window_.get());
    gtk_window_set_title(window, kTitle);
    gtk_window_set_default_size(window, kWidth, -1);
    gtk_window_set_resizable(window, FALSE);
    connect(window_.get(), "delete-event", &DownloadViewCallbacks::close_requested, this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(as<GtkContainer>(box), 16);
    name_ = gtk_label_new(nullptr);
    gtk_label_set_xalign(as<GtkLabel>(name_), 0);
    gtk_label_set_ellipsize(as<GtkLabel>(name_), PANGO_ELLIPSIZE_MIDDLE);
    bar_ = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(as<GtkProgressBar>(bar_), TRUE);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(as<GtkButtonBox>(buttons), GTK_BUTTONBOX_END);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    connect(cancel, "clicked", &DownloadViewCallbacks::cancel_clicked, this);
    gtk_container_add(as<GtkContainer>(buttons), cancel);
    gtk_box_pack_start(as<GtkBox>(box), name_, FALSE, FALSE, 0);
    gtk_box_pack_start(as<GtkBox>(box), bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(as<GtkBox>(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(as<GtkContainer>(window), box);
    gtk_widget_show_all(window_.get());
    // Keyboard users reach Cancel at once: it is the window's only control.
    gtk_widget_grab_focus(cancel);
}

void GtkDownloadView::cancel_pressed() {
    // A copy: the cancel may close this window, and with it the function being run.
    if (auto cancel = cancel_) cancel();
}

void GtkDownloadView::show(const platform::DownloadShown& shown, std::function<void()> cancel) {
    assert_main_thread();
    cancel_ = std::move(cancel);
    if (!window_) build();
    gtk_label_set_text(as<GtkLabel>(name_), shown.name.c_str());
    GtkProgressBar* bar = as<GtkProgressBar>(bar_);
    gtk_progress_bar_set_text(bar, shown.progress.c_str());
    if (shown.fraction >= 0) {
        gtk_progress_bar_set_fraction(bar, shown.fraction > 1 ? 1 : shown.fraction);
    } else {
        gtk_progress_bar_pulse(bar);
    }
}

void GtkDownloadView::close() {
    assert_main_thread();
    cancel_ = nullptr;
    if (!window_) return;
    name_ = nullptr;
    bar_ = nullptr;
    gtk_widget_destroy(window_.get());
    window_.reset();
}

bool GtkDownloadView::cancel(platform::DownloadId id) {
    assert_main_thread();
    return cancel_download(id);
}

}  // namespace tarnwick::gtk
