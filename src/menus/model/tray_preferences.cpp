/*
 * Pure helpers behind the keep-running preference: a strict reader and a fixed writer for the
 * one-member JSON document, the file's path under the configuration folder, and the two decisions
 * that swap hiding for minimising when no tray host could bring the window back. None of them
 * touches the disk or the window; callers act on what they return.
 */
#include "menus/model/tray_preferences.hpp"

#include "core/json.hpp"
#include "core/json_sole.hpp"

namespace tarnwick::tray {

namespace {
constexpr std::string_view kInvalid = "The desktop preferences are not valid.";
}

Result<bool> read_preferences(std::string_view text) {
    // The strict parser refuses a repeated member and anything but white space after the value.
    const auto value = json::parse_strict(text);
    if (!value) return fail(std::string(kInvalid));
    const json::Value* flag = json::sole_value(*value, "keepRunning");
    // Any non-boolean value, including the string "true", is refused with the same message as text
    // that does not parse.
    if (flag == nullptr || !flag->is_boolean()) return fail(std::string(kInvalid));
    return flag->get<bool>();
}

std::string write_preferences(bool keep_running) {
    return keep_running ? "{\"keepRunning\":true}" : "{\"keepRunning\":false}";
}

std::optional<std::string> preferences_path(const std::optional<std::string>& config_dir) {
    if (!config_dir || config_dir->empty()) return std::nullopt;
    return *config_dir + "/" + std::string(kPreferencesFileName);
}

StartMode start_mode(bool started_hidden, bool tray_host) {
    if (!started_hidden) return StartMode::visible;
    return tray_host ? StartMode::hidden : StartMode::minimized;
}

BackgroundSteps background_steps(bool main_window_exists, bool tray_host) {
    BackgroundSteps steps;
    steps.save_geometry = main_window_exists;
    steps.hide_window = main_window_exists && tray_host;
    steps.minimize_window = main_window_exists && !tray_host;
    return steps;
}

}  // namespace tarnwick::tray
