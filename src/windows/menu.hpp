// The application menu.
#pragma once

#include "core/result.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::menu {

// Builds the application menu and makes it the application's. Succeeds without a menu until
// the menu is built.
Result<void> install(App& app);

}  // namespace tarnwick::menu
