// Puts the application menu on screen: the full bar, less the standard items this desktop has
// no equivalent for, with every activated item's id going to the handler (menu_event).
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"
#include "menus/model/menu_data.hpp"
#include "platform/app_menu.hpp"

namespace tarnwick::menu {

// Once, during the setup step (menu::install checks the thread). A failure is the facility's,
// unchanged; nothing of the bar is installed then.
Result<void> install_application_menu(platform::AppMenu& facility, const MenuInputs& inputs,
                                      std::function<void(const std::string& id)> activated);

}  // namespace tarnwick::menu
