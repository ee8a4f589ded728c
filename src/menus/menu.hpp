// The application menu of this process.
#pragma once

#include "core/result.hpp"

namespace tarnwick {
class App;
}

namespace tarnwick::menu {

// The ids of the guarded items and the key combinations they carry.
inline constexpr const char* kReloadId = "reload";
inline constexpr const char* kReloadAccelerator = "CmdOrCtrl+R";
inline constexpr const char* kQuitId = "quit";
inline constexpr const char* kQuitAccelerator = "CmdOrCtrl+Q";

// Builds the application menu and makes it the application's; every activated item goes to
// menu_event with the process's operations. During the setup step.
Result<void> install(App& app);

}  // namespace tarnwick::menu
