/*
 * Wires the process's menu operations into the installed application menu, and routes each
 * activation to menu_event on the main thread.
 */
#include "menus/menu.hpp"

#include <memory>
#include <string>

#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "menus/app_menu_ops.hpp"
#include "menus/application_menu.hpp"
#include "menus/menu_actions.hpp"
#include "platform/desktop.hpp"
#include "updates/updates_trust.hpp"

namespace tarnwick::menu {

Result<void> install(App& app) {
    app.require_main_thread();
    // Shared, so the handler's copy keeps the operations alive for as long as the installed menu
    // holds the handler.
    std::shared_ptr<MenuOps> ops = app_menu_ops(app);
    const MenuInputs inputs{std::string(config::kProductName), std::string(config::kShellVersion),
                            updates::configured(), config::kGoDestinations};
    return install_application_menu(app.desktop().app_menu(), inputs, [&app, ops](const std::string& id) {
        // Checked again on each activation, because the facility calls the handler later, not
        // during install.
        app.require_main_thread();
        menu_event(*ops, id);
    });
}

}  // namespace tarnwick::menu
