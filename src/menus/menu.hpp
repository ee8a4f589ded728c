// The application menu.
#pragma once

#include "core/result.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::menu {

// The ids of the menu's items and the key combinations they carry.
inline constexpr const char* kReloadId = "reload";
inline constexpr const char* kReloadAccelerator = "CmdOrCtrl+R";
inline constexpr const char* kQuitId = "quit";
inline constexpr const char* kQuitAccelerator = "CmdOrCtrl+Q";

// Builds the application menu and makes it the application's. Until the menu is built, only
// the guarded reload and quit shortcuts are set: each asks the page first.
Result<void> install(App& app);

}  // namespace tarnwick::menu
