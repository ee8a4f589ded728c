#include "presence/background.hpp"

namespace tarnwick::background {

void shutdown(App& /*app*/) {
    // Call presence lands with its own change; until then no activity is ever begun.
}

}  // namespace tarnwick::background
