// What the desktop offers beside windows: the menu bar, the clipboard, the browser, start at
// login and the per-user folders.
#include "platform/gtk/app_menu.hpp"
#include "platform/gtk/autostart.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/keyfile_defaults.hpp"

namespace tarnwick::gtk {

platform::AppMenu& GtkDesktop::app_menu() {
    assert_main_thread("Desktop::app_menu");
    if (!app_menu_) app_menu_ = std::make_unique<GtkAppMenu>(app_.get());
    return *app_menu_;
}

Result<void> GtkDesktop::write_clipboard(const std::string& text) {
    assert_main_thread("Desktop::write_clipboard");
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display != nullptr ? gtk_clipboard_get_default(display) : nullptr;
    if (clipboard == nullptr) return fail("The clipboard is unavailable.");
    // Set, not stored: while the shell runs it serves the text itself. gtk_clipboard_store would
    // wait for a clipboard manager in a nested main loop (up to 10 s), running page calls and
    // menu actions inside this one. set_text marks the text storable, so GTK still hands it to
    // the manager when the application ends.
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
}

Result<void> GtkDesktop::open_in_browser(const std::string& url) {
    OwnedError error;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()) == FALSE) {
        return fail("No browser could be started for the link.");
    }
    return {};
}

Result<void> GtkDesktop::set_launch_at_login(bool enabled) {
    if (enabled && exe_path_.empty()) return fail("The program's own path is unknown.");
    return set_autostart(app_id_, exe_path_, enabled);
}

Result<bool> GtkDesktop::launch_at_login() { return autostart_enabled(app_id_, exe_path_); }

std::optional<std::string> GtkDesktop::config_directory() const { return gtk::config_directory(app_id_); }

std::optional<std::string> GtkDesktop::cache_directory() const {
    const gchar* base = g_get_user_cache_dir();
    if (base == nullptr || g_path_is_absolute(base) == FALSE) return std::nullopt;
    OwnedText folder = OwnedText::adopt(g_build_filename(base, app_id_.c_str(), nullptr));
    return std::string(folder.get());
}

}  // namespace tarnwick::gtk
