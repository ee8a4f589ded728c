// The call-presence facilities of the Linux desktop: a held activity token, the urgency hint of
// a window, the D-Bus notification service and a key file in the application's configuration directory.
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/dbus_notification_center.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/keyfile_defaults.hpp"
#include "platform/gtk/process_activity.hpp"
#include "platform/gtk/urgency_attention.hpp"

namespace tarnwick::gtk {

std::shared_ptr<platform::ProcessActivity> GtkDesktop::process_activity() {
    return std::make_shared<HeldProcessActivity>();
}

std::shared_ptr<platform::Attention> GtkDesktop::attention(std::string_view window_label) {
    // The window is looked up at each request: it is made after start-up asks for this, and a
    // window that has gone gets no hint. The desktop outlives every facility it hands out.
    return std::make_shared<UrgencyAttention>([this, label = std::string(window_label)]() -> GtkWindow* {
        std::shared_ptr<GtkWebWindow> window;
        {
            std::lock_guard<std::mutex> lock(windows_mutex_);
            const auto found = windows_.find(label);
            if (found == windows_.end() || !found->second->alive()) return nullptr;
            window = found->second;
        }
        return window->native_window();
    });
}

std::shared_ptr<platform::NotificationCenter> GtkDesktop::notification_center(const std::string& application_name) {
    return DbusNotificationCenter::create(application_name,
                                          [this](std::function<void()> task) { return post(std::move(task)); });
}

std::shared_ptr<platform::UserDefaults> GtkDesktop::user_defaults() {
    return std::make_shared<KeyFileUserDefaults>(gtk::config_directory(app_id_));
}

}  // namespace tarnwick::gtk
