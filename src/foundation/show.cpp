#include "foundation/show.hpp"

#include "foundation/app.hpp"

namespace tarnwick {

void show(App& app) {
    app.post([](App& a) {
        auto main = a.window(platform::kMainWindowLabel);
        if (!main) return;
        // Each step is sent even when the one before failed.
        (void)main->show();
        (void)main->unminimize();
        (void)main->set_focus();
    });
}

}  // namespace tarnwick
