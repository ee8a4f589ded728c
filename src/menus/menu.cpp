#include "menus/menu.hpp"

#include <string>
#include <vector>

#include "bridge/guarded_actions.hpp"
#include "foundation/app.hpp"
#include "model/lifecycle.hpp"
#include "platform/desktop.hpp"

namespace tarnwick::menu {

namespace {

// The guarded actions behind the shortcuts. `request` asks the page itself and reaches the main
// thread on its own, so it runs inside the handler; an unknown id does nothing.
void activated(App& app, const std::string& id) {
    if (id == kReloadId) {
        request(app, lifecycle::Action::reload);
    } else if (id == kQuitId) {
        request(app, lifecycle::Action::quit);
    }
}

}  // namespace

Result<void> install(App& app) {
    // Only the two guarded shortcuts for now. The full application menu lands with its own
    // change; its items carry these same ids and key combinations and replace this set.
    std::vector<platform::Shortcut> shortcuts{
        {kReloadId, kReloadAccelerator},
        {kQuitId, kQuitAccelerator},
    };
    return app.desktop().set_shortcuts(std::move(shortcuts),
                                       [&app](const std::string& id) { activated(app, id); });
}

}  // namespace tarnwick::menu
