/*
 * Helpers behind the native menus turn a probe's key/value output into a macOS version line, step
 * and look up per-window zoom, pick the window a menu command targets, and choose how printing and
 * settings should go. Each takes what it needs as arguments (the zoom map through its mutex) and
 * returns a value or plan for the caller to act on; none keeps state between calls.
 */
#include "model/menus_native_ui.hpp"

#include <algorithm>

#include "core/url.hpp"
#include "core/utf8.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"
#include "platform/os_text.hpp"

namespace tarnwick::native_ui {

namespace {

// Empty or all-whitespace text gives an empty view; otherwise the last non-space index is at or
// after the first, so the length stays positive.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// A trailing '\r' is dropped only from a line that a newline ended. A matching key whose trimmed
// value fails os_value_ok does not end the search, so a later line with the same key can still
// answer.
std::optional<std::string> mac_os_build(std::string_view output, std::string_view key) {
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(0, colon) != key) continue;
        const std::string_view value = trim(line.substr(colon + 1));
        if (platform::os_value_ok(value)) return std::string(value);
    }
    return std::nullopt;
}

std::string mac_os_text(const std::optional<ProbeRun>& run) {
    if (!run || run->exit_status != 0 || run->output.size() > kMaxProbeBytes || !utf8::valid(run->output)) {
        return std::string(kMacFallback);
    }
    const auto product = mac_os_build(run->output, "ProductVersion");
    const auto build = mac_os_build(run->output, "BuildVersion");
    // Both keys must be found; one alone still gives the fallback text.
    if (!product || !build) return std::string(kMacFallback);
    return "macOS " + *product + " (build " + *build + ")";
}

std::uint16_t zoom_step(std::uint16_t current, ZoomDirection direction) {
    switch (direction) {
        case ZoomDirection::in:
            // Comparing before adding keeps the uint16 from wrapping: any value within one step of
            // kMaxZoom, or above it, lands exactly on kMaxZoom.
            return current >= kMaxZoom - kZoomStep ? kMaxZoom : static_cast<std::uint16_t>(current + kZoomStep);
        case ZoomDirection::out:
            return current <= kMinZoom + kZoomStep ? kMinZoom : static_cast<std::uint16_t>(current - kZoomStep);
        case ZoomDirection::reset:
            break;
    }
    return kActualSize;
}

std::uint16_t zoom_percent(GuardedMutex<ZoomLevels>& levels, std::string_view label) {
    auto held = levels.lock();
    // A poisoned lock and a window with no recorded level both read as actual size.
    if (held.poisoned()) return kActualSize;
    const auto found = held->find(label);
    return found == held->end() ? kActualSize : found->second;
}

std::optional<std::string> target_window(std::span<const WindowFocus> windows) {
    const auto focused = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.focused; });
    // The focused window wins; with none focused the window labelled "main" is used, and with
    // neither there is no target.
    if (focused != windows.end()) return focused->label;
    const auto main = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.label == "main"; });
    if (main != windows.end()) return main->label;
    return std::nullopt;
}

PrintPlan print_plan(const std::optional<std::string>& target, bool print_session_open) {
    if (!target) return PrintPlan::nothing;
    // An open print session stops any new print, whatever window is targeted.
    if (print_session_open) return PrintPlan::finish_first;
    if (target->starts_with("aux-")) return PrintPlan::own_document;
    return PrintPlan::framework;
}

SettingsPlan settings_plan(bool main_window, const std::optional<std::string>& url, std::string_view origin) {
    if (!main_window) return SettingsPlan::nothing;
    if (!url) return SettingsPlan::sign_in_first;
    const auto parsed = url::parse(*url);
    if (!parsed) return SettingsPlan::sign_in_first;
    if (navigation::classify(*parsed, origin) == navigation::UrlClass::internal) {
        const std::string path = parsed->pathname();
        // Only an internal URL with path "/comms", with or without a trailing slash, raises the
        // comms event; other paths fall through to the primary-document check.
        if (path == "/comms" || path == "/comms/") return SettingsPlan::comms_event;
    }
    return config::primary_document(*parsed, origin) ? SettingsPlan::go_settings : SettingsPlan::sign_in_first;
}

}  // namespace tarnwick::native_ui
