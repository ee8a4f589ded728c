/*
 * Builds the full bar from the inputs, drops the standard items this facility has no role for, and
 * installs the rest with the activation handler.
 */
#include "menus/application_menu.hpp"

#include <utility>

namespace tarnwick::menu {

Result<void> install_application_menu(platform::AppMenu& facility, const MenuInputs& inputs,
                                      std::function<void(const std::string& id)> activated) {
    auto bar =
        for_desktop(application_menu(inputs), [&facility](platform::MenuRole role) { return facility.has_role(role); });
    return facility.install(bar, std::move(activated));
}

}  // namespace tarnwick::menu
