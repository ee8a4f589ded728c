#include "platform/gtk/window_groups.hpp"

#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

namespace {

constexpr const char* kOwnGroupKey = "tarnwick-own-window-group";
constexpr const char* kPrintDialogKey = "tarnwick-print-dialog";

bool marked(gpointer object, const char* key) { return g_object_get_data(as<GObject>(object), key) != nullptr; }

// The window a close request is for, when GTK would drop it although the window asked to hear
// it: a window with its own group, held by its own print dialog's grab.
GtkWidget* held_by_print_dialog(const GdkEvent* event) {
    if (event->type != GDK_DELETE || event->any.window == nullptr) return nullptr;
    gpointer owner = nullptr;
    gdk_window_get_user_data(event->any.window, &owner);
    if (owner == nullptr || !GTK_IS_WINDOW(owner) || !marked(owner, kOwnGroupKey)) return nullptr;
    auto* window = as<GtkWindow>(owner);
    GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window));
    if (grab == nullptr) return nullptr;
    GtkWidget* holder = gtk_widget_get_toplevel(grab);
    if (holder == as<GtkWidget>(window) || !marked(holder, kPrintDialogKey) ||
        gtk_window_get_transient_for(as<GtkWindow>(holder)) != window) {
        return nullptr;
    }
    return as<GtkWidget>(window);
}

// GTK's own event handler with one change: the close request above reaches its window, which
// then does what GTK does without a grab (its "delete-event" handlers decide; unhandled, the
// window is destroyed).
void route_event(GdkEvent* event, gpointer /*data*/) {
    if (GtkWidget* window = held_by_print_dialog(event)) {
        g_object_ref(window);
        if (gtk_widget_event(window, event) == FALSE) gtk_widget_destroy(window);
        g_object_unref(window);
        return;
    }
    gtk_main_do_event(event);
}

}  // namespace

void keep_dialogs_to_window(GtkWindow* window) {
    assert_main_thread();
    if (window == nullptr) return;
    // GTK installs its handler when it starts; a window exists only after that, so this replaces
    // GTK's and does so once.
    static const bool routed = [] {
        gdk_event_handler_set(&route_event, nullptr, nullptr);
        return true;
    }();
    (void)routed;
    // The window keeps its group alive.
    auto group = Owned<GtkWindowGroup>::adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), window);
    g_object_set_data(as<GObject>(window), kOwnGroupKey, GINT_TO_POINTER(1));
}

void mark_print_dialog(GtkWidget* dialog) {
    assert_main_thread();
    if (dialog != nullptr) g_object_set_data(as<GObject>(dialog), kPrintDialogKey, GINT_TO_POINTER(1));
}

}  // namespace tarnwick::gtk
