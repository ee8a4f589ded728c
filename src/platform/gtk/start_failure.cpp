#include "platform/gtk/start_failure.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.hpp"
#include "core/thread.hpp"

namespace tarnwick::gtk {

namespace {

[[noreturn]] void end_now() { std::_Exit(kFatalStatus); }

void answered(GtkDialog* /*box*/, gint /*response*/, gpointer /*data*/) { end_now(); }

gboolean waited_long_enough(gpointer /*data*/) {
    log::line("start failure box left unanswered: ending");
    end_now();
}

}  // namespace

void end_failed_start(const std::string& reason) {
    const std::string message = "Failed to setup app: " + reason;
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (gdk_display_get_default() == nullptr) end_now();
    // A toplevel belongs to GTK's own window list, and the process ends from its answer without
    // returning here: no owner of ours is needed.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            kStartFailureHeading);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kStartFailureTitle);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    // Any answer ends the process: the OK button, the close button, Escape.
    g_signal_connect(box, "response", G_CALLBACK(answered), nullptr);
    g_timeout_add_seconds(
        static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(kStartFailureBoxTime).count()),
        &waited_long_enough, nullptr);
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));
}

}  // namespace tarnwick::gtk
