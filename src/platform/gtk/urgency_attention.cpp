/*
 * Marks the main window urgent for each request. Requests are numbered, and only the one last set
 * on a window can be cancelled. Focusing the watched window clears both the hint and that
 * outstanding number. The focus handler moves to whichever window last got a request, and the
 * destructor disconnects it.
 */
#include "platform/gtk/urgency_attention.hpp"

#include <utility>

namespace tarnwick::gtk {

UrgencyAttention::UrgencyAttention(std::function<GtkWindow*()> main_window) : main_window_(std::move(main_window)) {}

UrgencyAttention::~UrgencyAttention() {
    if (watched_ && focus_handler_ != 0) g_signal_handler_disconnect(watched_.get(), focus_handler_);
}

void UrgencyAttention::watch(GtkWindow* window) {
    // The window already watched keeps its handler, so repeated requests never connect it twice.
    if (watched_.get() == window) return;
    if (watched_ && focus_handler_ != 0) g_signal_handler_disconnect(watched_.get(), focus_handler_);
    watched_ = Owned<GtkWindow>::ref(window);
    focus_handler_ = connect(window, "focus-in-event", &UrgencyAttention::on_focus_in, this);
}

gboolean UrgencyAttention::on_focus_in(GtkWidget* widget, GdkEvent* /*event*/, gpointer self) {
    // Only the hint goes: the shell's record of the request stays, and its later cancel is harmless.
    gtk_window_set_urgency_hint(as<GtkWindow>(widget), FALSE);
    // From here on, cancelling that number finds nothing outstanding and leaves the hint alone.
    static_cast<UrgencyAttention*>(self)->outstanding_.reset();
    // FALSE lets the focus event go on to GTK's own handlers.
    return FALSE;
}

std::int64_t UrgencyAttention::request() {
    assert_main_thread();
    // Numbers start at 1 and keep rising even with no window; such a request is never outstanding,
    // so cancelling it does nothing.
    const std::int64_t number = ++next_;
    GtkWindow* window = main_window_ ? main_window_() : nullptr;
    if (window == nullptr) return number;
    watch(window);
    gtk_window_set_urgency_hint(window, TRUE);
    outstanding_ = number;
    return number;
}

void UrgencyAttention::cancel(std::int64_t request) {
    assert_main_thread();
    // A newer request replaces outstanding_, so cancelling an older number leaves the hint on.
    if (outstanding_ != request) return;
    outstanding_.reset();
    if (watched_) gtk_window_set_urgency_hint(watched_.get(), FALSE);
}

bool UrgencyAttention::application_active() const {
    assert_main_thread();
    // Every toplevel of this process is one of the shell's windows.
    GList* toplevels = gtk_window_list_toplevels();
    bool active = false;
    for (GList* item = toplevels; item != nullptr && !active; item = item->next) {
        active = gtk_window_is_active(static_cast<GtkWindow*>(item->data)) != FALSE;
    }
    g_list_free(toplevels);
    return active;
}

}  // namespace tarnwick::gtk
