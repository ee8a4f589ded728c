/*
 * Starts an App on the given desktop, makes a later launch show, unminimise and focus the existing
 * "main" window, and runs the desktop loop. The loop's setup step creates one main window on
 * about:blank, which stays invisible when "--hidden" is among the arguments. Every loop event is
 * ignored, and the loop's exit code is returned.
 */
#include "shell/run.hpp"

#include "core/clock.hpp"
#include "shell/app.hpp"

namespace tarnwick {

// Minimal start-up until the full spine lands: one main window on about:blank.
int run(platform::Desktop& desktop, std::vector<std::string> args) {
    App app(desktop, steady_clock(), std::move(args));
    bool hidden = false;
    // Any "--hidden" anywhere in the arguments sets the flag.
    for (const auto& arg : app.args()) hidden = hidden || arg == "--hidden";
    desktop.on_second_instance([&app](const std::vector<std::string>&) {
        if (auto main = app.window("main")) {
            (void)main->show();
            (void)main->unminimize();
            (void)main->set_focus();
        }
    });
    return desktop.run(
        [&]() -> Result<void> {
            platform::MainWindowSpec spec;
            spec.label = "main";
            spec.url = "about:blank";
            spec.title = "Tarnwick";
            spec.visible = !hidden;
            spec.width = 1440;
            spec.height = 900;
            spec.min_width = 1024;
            spec.min_height = 640;
            const char id[] = "TarnwickDesktop\x04";
            for (std::size_t i = 0; i < 16; ++i) spec.data_store_id[i] = static_cast<std::uint8_t>(id[i]);
            auto created = desktop.create_main_window(spec);
            // A failed window creation becomes the setup step's error.
            if (!created) return fail(created.error());
            return {};
        },
        [](const platform::LoopEvent&) {});
}

}  // namespace tarnwick
