#include "platform/gtk/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "platform/gtk/glib_util.hpp"
#include "platform/linux/desktop_entry.hpp"

namespace tarnwick::gtk {

Result<std::string> autostart_exec(const std::string& program_path) {
    auto exec = platform::desktop_entry::exec_value(program_path, {"--hidden"});
    if (!exec) return fail(exec.error());
    return *exec;
}

Result<std::string> autostart_entry(const std::string& program_path) {
    return platform::desktop_entry::entry(platform::desktop_entry::Kind::login, program_path);
}

std::string autostart_path(const std::string& app_id) {
    const std::string file = app_id + ".desktop";
    OwnedText path = OwnedText::adopt(g_build_filename(g_get_user_config_dir(), "autostart", file.c_str(), nullptr));
    return path.get();
}

Result<void> set_autostart(const std::string& app_id, const std::string& program_path, bool enabled) {
    const std::string path = autostart_path(app_id);
    if (!enabled) {
        if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
            return fail("The launch-at-login entry could not be removed.");
        }
        return {};
    }
    auto entry = autostart_entry(program_path);
    if (!entry) return fail(entry.error());
    OwnedText folder = OwnedText::adopt(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
        return fail("The folder for launch at login could not be created.");
    }
    // Temporary file, flushed, then renamed over the entry: the session never reads half a file.
    OwnedError error;
    if (g_file_set_contents_full(path.c_str(), entry->data(), static_cast<gssize>(entry->size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, error.out()) == FALSE) {
        return fail("The launch-at-login entry could not be written.");
    }
    return {};
}

Result<bool> autostart_enabled(const std::string& app_id) {
    const std::string path = autostart_path(app_id);
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return false;
    auto file = Owned<GKeyFile>::adopt(g_key_file_new());
    OwnedError error;
    if (g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, error.out()) == FALSE) {
        return fail("The launch-at-login entry could not be read.");
    }
    // Sessions skip entries marked hidden or disabled, so those do not count as enabled.
    const auto flag = [&](const char* key, bool fallback) {
        OwnedError missing;
        const gboolean value = g_key_file_get_boolean(file.get(), "Desktop Entry", key, missing.out());
        return missing ? fallback : value != FALSE;
    };
    return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

}  // namespace tarnwick::gtk
