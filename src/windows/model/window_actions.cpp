/*
 * Decisions for the window menu actions. Each function maps its inputs to a number or a plan, and
 * zoom_percent also reads the zoom map under its lock. Callers carry the plan out, and nothing
 * here touches a window.
 */
#include "windows/model/window_actions.hpp"

#include <algorithm>

#include "core/url.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"
#include "platform/window.hpp"

namespace tarnwick::native_ui {

std::uint16_t zoom_step(std::uint16_t current, ZoomDirection direction) {
    switch (direction) {
        case ZoomDirection::in:
            // The test comes before the addition, so the result never passes the cap: 195 in gives
            // 200 because 195 >= 190, while 120 in gives 130.
            return current >= kMaxZoom - kZoomStep ? kMaxZoom : static_cast<std::uint16_t>(current + kZoomStep);
        case ZoomDirection::out:
            // This mirrors the step in: 55 out gives 50, and 80 out gives 70.
            return current <= kMinZoom + kZoomStep ? kMinZoom : static_cast<std::uint16_t>(current - kZoomStep);
        case ZoomDirection::reset:
            break;
    }
    return kActualSize;
}

std::uint16_t zoom_percent(GuardedMutex<ZoomLevels>& levels, std::string_view label) {
    auto held = levels.lock();
    if (held.poisoned()) return kActualSize;
    const auto found = held->find(label);
    return found == held->end() ? kActualSize : found->second;
}

std::optional<std::string> target_window(std::span<const WindowFocus> windows) {
    // The first focused entry in the given order wins, even when others report focus too.
    const auto focused = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.focused; });
    if (focused != windows.end()) return focused->label;
    const auto main = std::find_if(windows.begin(), windows.end(),
                                   [](const auto& w) { return w.label == platform::kMainWindowLabel; });
    if (main != windows.end()) return main->label;
    return std::nullopt;
}

PrintPlan print_plan(const std::optional<std::string>& target, bool print_session_open) {
    if (!target) return PrintPlan::nothing;
    // An open session is checked before the label, so neither kind of print starts while one runs.
    if (print_session_open) return PrintPlan::finish_first;
    if (target->starts_with(platform::kDocumentWindowLabelPrefix)) return PrintPlan::own_document;
    return PrintPlan::framework;
}

SettingsPlan settings_plan(bool main_window, const std::optional<std::string>& url, std::string_view origin) {
    if (!main_window) return SettingsPlan::nothing;
    if (!url) return SettingsPlan::sign_in_first;
    const auto parsed = url::parse(*url);
    if (!parsed) return SettingsPlan::sign_in_first;
    // Only an internal URL at that path opens the page's own settings; an internal URL at any
    // other path still goes on to the primary-document test.
    if (navigation::classify(*parsed, origin) == navigation::UrlClass::internal) {
        const std::string path = parsed->pathname();
        if (path == "/comms" || path == "/comms/") return SettingsPlan::comms_event;
    }
    return config::primary_document(*parsed, origin) ? SettingsPlan::go_settings : SettingsPlan::sign_in_first;
}

}  // namespace tarnwick::native_ui
