#include "windows/window_state.hpp"

namespace tarnwick::window_state {

void restore(App& /*app*/) {
    // Window geometry lands with its own change; the window keeps its built size.
}

void save(App& /*app*/) {
    // Window geometry lands with its own change.
}

void save(const platform::WindowFrame& frame, const std::optional<std::string>& config_dir) {
    const auto position = frame.outer_position();
    const auto size = frame.inner_size();
    if (!position || !size || !config_dir) return;
    static_cast<void>(save_file(*config_dir, {position->x, position->y, size->width, size->height}));
}

void restore(platform::WindowFrame& frame, const std::optional<std::string>& config_dir) {
    if (!config_dir) return;
    const auto saved = load_file(*config_dir);
    if (!saved) return;
    const auto monitors = frame.monitors();
    if (!monitors) return;
    const auto plan = plan_restore(*saved, *monitors);
    if (!plan) return;
    static_cast<void>(frame.set_min_inner_size(plan->minimum.width, plan->minimum.height));
    static_cast<void>(frame.set_inner_size({plan->geometry.width, plan->geometry.height}));
    static_cast<void>(frame.set_outer_position({plan->geometry.x, plan->geometry.y}));
}

}  // namespace tarnwick::window_state
