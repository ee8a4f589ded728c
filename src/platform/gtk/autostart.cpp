/*
 * Manages launch at login through one XDG autostart file per app id under the user's config
 * folder. Turning it on builds the entry text from the program path, creates the autostart folder
 * and replaces the file whole; turning it off deletes the file. The state is read back by checking
 * whether the entry on disk starts this same program, so an entry naming another path counts as
 * off.
 */
#include "platform/gtk/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "core/file_store.hpp"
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
    // g_build_filename returns a new allocation that OwnedText frees, so it is copied into the
    // std::string first; with config dir "/home/u/.config" and id "x" the result is
    // "/home/u/.config/autostart/x.desktop".
    OwnedText path = OwnedText::adopt(g_build_filename(g_get_user_config_dir(), "autostart", file.c_str(), nullptr));
    return path.get();
}

namespace {

std::string autostart_folder() {
    OwnedText path = OwnedText::adopt(g_build_filename(g_get_user_config_dir(), "autostart", nullptr));
    return path.get();
}

}  // namespace

Result<void> set_autostart(const std::string& app_id, const std::string& program_path, bool enabled) {
    const std::string path = autostart_path(app_id);
    if (!enabled) {
        // errno is read only when g_remove failed; ENOENT means the entry was already gone, so
        // turning it off twice still succeeds.
        if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
            return fail("The launch-at-login entry could not be removed.");
        }
        return {};
    }
    auto entry = autostart_entry(program_path);
    if (!entry) return fail(entry.error());
    const std::string folder = autostart_folder();
    // The folder must exist before replace_file can put its temporary beside the entry.
    if (!files::make_private_dirs(folder)) return fail("The folder for launch at login could not be created.");
    const std::string name = app_id + ".desktop";
    if (!files::replace_file(folder, name, name, *entry)) {
        return fail("The launch-at-login entry could not be written.");
    }
    return {};
}

Result<bool> autostart_enabled(const std::string& app_id, const std::string& program_path) {
    // Asked on the main thread whenever the tray menu is built: a FIFO put in the entry's place
    // must not hold it, and a huge file must not be read.
    const files::ReadOutcome read =
        files::read_regular(autostart_path(app_id), platform::desktop_entry::kMaxEntryBytes);
    // Refused reads fall through to the failure below, so the caller sees an error rather than
    // off.
    switch (read.status) {
        case files::ReadStatus::ok:
            return platform::desktop_entry::login_entry_starts(read.bytes, program_path);
        case files::ReadStatus::missing:
            return false;
        case files::ReadStatus::refused:
            break;
    }
    return fail("The launch-at-login entry could not be read.");
}

void remove_autostart_temporaries(const std::string& app_id) {
    files::remove_temporaries(autostart_folder(), app_id + ".desktop");
}

}  // namespace tarnwick::gtk
