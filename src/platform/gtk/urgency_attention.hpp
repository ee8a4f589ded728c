// Attention for an incoming call as the X11 desktop has it: the urgency hint on the main
// window. The hint ends when the window is focused, as a request elsewhere ends when the user
// activates the application.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/attention.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

class UrgencyAttention final : public platform::Attention {
public:
    // main_window gives the main window, or null while there is none.
    explicit UrgencyAttention(std::function<GtkWindow*()> main_window);
    ~UrgencyAttention() override;
    UrgencyAttention(const UrgencyAttention&) = delete;
    UrgencyAttention& operator=(const UrgencyAttention&) = delete;

    std::int64_t request() override;
    void cancel(std::int64_t request) override;
    [[nodiscard]] bool application_active() const override;

private:
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    void watch(GtkWindow* window);

    std::function<GtkWindow*()> main_window_;
    Owned<GtkWindow> watched_;  // the window whose focus ends the hint
    gulong focus_handler_ = 0;
    std::int64_t next_ = 0;
    std::optional<std::int64_t> outstanding_;
};

}  // namespace tarnwick::gtk
