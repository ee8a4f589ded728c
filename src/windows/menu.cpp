#include "windows/menu.hpp"

namespace tarnwick::menu {

Result<void> install(App& /*app*/) {
    // The application menu lands with its own change.
    return {};
}

}  // namespace tarnwick::menu
