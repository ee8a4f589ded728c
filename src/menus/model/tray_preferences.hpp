// The keep-running preference file's document and name, and the start and close decisions that
// depend on whether the desktop shows status-bar icons at all. Reading and writing the file is
// menus/keep_running_file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::tray {

inline constexpr std::string_view kPreferencesFileName = "desktop-preferences.json";
inline constexpr std::string_view kPreferencesTempName = "desktop-preferences.pending.json";
inline constexpr std::size_t kMaxPreferencesBytes = 1024;

// The notice when the switched value could not be stored: the switch holds until the shell
// quits, and the user learns why it will not be there next time and what to do.
inline constexpr std::string_view kKeepRunningNotSaved =
    "Keep Running When Window Closes could not be saved, so it applies only until Tarnwick quits. "
    "Check that the disk has free space and that your settings folder can be written, then switch it again.";

// The stored document: {"keepRunning":true|false} (or [true|false]), white space only around
// it, nothing else. The caller has refused files above kMaxPreferencesBytes.
Result<bool> read_preferences(std::string_view text);

// The compact document for the value, as the shell writes it.
std::string write_preferences(bool keep_running);

// <config dir>/desktop-preferences.json; none when the directory is unknown.
std::optional<std::string> preferences_path(const std::optional<std::string>& config_dir);

// ---- Without a status-bar host -----------------------------------------------------------------
// A desktop with no StatusNotifier host shows no tray icon, so a hidden window could be brought
// back only by launching the program again. There the shell minimises instead of hiding.

enum class StartMode { visible, hidden, minimized };

// How the main window starts: "--hidden" hides it when a tray can bring it back, else it starts
// minimised.
StartMode start_mode(bool started_hidden, bool tray_host);

// What going to the background does to the main window.
struct BackgroundSteps {
    bool save_geometry = false;
    bool hide_window = false;
    bool minimize_window = false;
    friend bool operator==(const BackgroundSteps&, const BackgroundSteps&) = default;
};
BackgroundSteps background_steps(bool main_window_exists, bool tray_host);

}  // namespace tarnwick::tray
