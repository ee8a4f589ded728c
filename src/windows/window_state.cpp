#include "windows/window_state.hpp"

#include "core/file_store.hpp"
#include "core/log.hpp"
#include "foundation/app.hpp"
#include "windows/chrome.hpp"

namespace tarnwick::window_state {

void restore(App& app) {
    app.require_main_thread();
    if (const auto frame = chrome::main_frame(app)) restore(*frame, app.desktop().config_directory());
}

bool on_screen(const platform::Window& window) {
    const auto visible = window.is_visible();
    return visible && *visible;
}

void save(App& app) {
    app.require_main_thread();
    // A hidden window reports where the desktop parked it, not where the user left it; the
    // save made when it was put away already holds the last frame the user saw.
    const auto main = app.window(platform::kMainWindowLabel);
    if (!main || !on_screen(*main)) return;
    if (const auto frame = chrome::main_frame(app)) save(*frame, app.desktop().config_directory());
}

void save(const platform::WindowFrame& frame, const std::optional<std::string>& config_dir) {
    const auto position = frame.outer_position();
    const auto size = frame.inner_size();
    if (!position || !size || !config_dir) return;
    // Only the last frame is lost: the window opens where it was built next time.
    if (auto saved = save_file(*config_dir, {position->x, position->y, size->width, size->height}); !saved) {
        log::line("window geometry not saved: " + saved.error());
    }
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

Result<void> save_file(const std::string& config_dir, const Geometry& geometry) {
    if (auto made = files::make_private_dirs(config_dir); !made) return made;
    const auto readable = [](std::string_view text) { return read(text).has_value(); };
    if (auto kept = files::keep_unreadable_aside(config_dir, kFileName, kMaxFileBytes, readable); !kept) return kept;
    return files::replace_file(config_dir, kPendingFileName, kFileName, write(geometry));
}

Result<std::string> load_file(const std::string& config_dir) {
    return files::read_bounded(config_dir + "/" + std::string(kFileName), kMaxFileBytes);
}

}  // namespace tarnwick::window_state
