// The keep-running preference file and the start and close decisions that depend on whether the
// desktop shows status-bar icons at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded_mutex.hpp"
#include "core/result.hpp"

namespace tarnwick::tray {

inline constexpr std::string_view kPreferencesFileName = "desktop-preferences.json";
inline constexpr std::string_view kPreferencesTempName = "desktop-preferences.pending.json";
inline constexpr std::size_t kMaxPreferencesBytes = 1024;

// The stored document: {"keepRunning":true|false} (or [true|false]), white space only around
// it, nothing else. The caller has refused files above kMaxPreferencesBytes.
Result<bool> read_preferences(std::string_view text);

// The compact document for the value, as the shell writes it.
std::string write_preferences(bool keep_running);

// <config dir>/desktop-preferences.json; none when the directory is unknown.
std::optional<std::string> preferences_path(const std::optional<std::string>& config_dir);

// The stored keep-running value; on (the default) when the directory is unknown or the file is
// missing, unreadable, too large or invalid.
bool load_keep_running(const std::optional<std::string>& config_dir);

// Start-up: reads the stored value into the keep-running flag; a poisoned flag is left alone.
// Nothing is written back.
void load_into(GuardedMutex<bool>& keep_running, const std::optional<std::string>& config_dir);

// Stores the value through a temporary file that is flushed and renamed over the old one, so a
// crash or a full disk never leaves a truncated file behind (which would read as the default).
Result<void> store_keep_running(const std::optional<std::string>& config_dir, bool keep_running);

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
    bool hide_dock = true;  // asked even without a main window
    friend bool operator==(const BackgroundSteps&, const BackgroundSteps&) = default;
};
BackgroundSteps background_steps(bool main_window_exists, bool tray_host);

}  // namespace tarnwick::tray
