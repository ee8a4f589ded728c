#include "windows/window_state.hpp"

namespace tarnwick::window_state {

void restore(App& /*app*/) {
    // Window geometry lands with its own change; the window keeps its built size.
}

void save(App& /*app*/) {
    // Window geometry lands with its own change.
}

}  // namespace tarnwick::window_state
