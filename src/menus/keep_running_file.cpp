/*
 * Reads and writes the keep-running preference file in the configuration directory, and falls back
 * to on whenever nothing usable is stored. Loading never fails. Storing creates the directory,
 * sets aside a file it cannot read, then replaces the file whole.
 */
#include "menus/keep_running_file.hpp"

#include "core/file_store.hpp"
#include "menus/model/tray_preferences.hpp"

namespace tarnwick::tray {

bool load_keep_running(const std::optional<std::string>& config_dir) {
    const auto path = preferences_path(config_dir);
    if (!path) return true;
    const auto text = files::read_bounded(*path, kMaxPreferencesBytes);
    if (!text) return true;
    // An invalid document yields no value, which reads as on.
    return read_preferences(*text).value_or(true);
}

void load_into(GuardedMutex<bool>& keep_running, const std::optional<std::string>& config_dir) {
    const bool value = load_keep_running(config_dir);
    auto flag = keep_running.lock();
    if (flag.ok()) *flag = value;
}

Result<void> store_keep_running(const std::optional<std::string>& config_dir, bool keep_running) {
    if (!preferences_path(config_dir)) return fail("The configuration folder is unknown.");
    if (auto made = files::make_private_dirs(*config_dir); !made) return made;
    // This uses the same parser as loading, so a file that loading would reject as invalid is
    // moved aside rather than overwritten.
    const auto readable = [](std::string_view text) { return read_preferences(text).has_value(); };
    if (auto kept = files::keep_unreadable_aside(*config_dir, kPreferencesFileName, kMaxPreferencesBytes, readable);
        !kept) {
        return kept;
    }
    return files::replace_file(*config_dir, kPreferencesTempName, kPreferencesFileName,
                               write_preferences(keep_running));
}

}  // namespace tarnwick::tray
