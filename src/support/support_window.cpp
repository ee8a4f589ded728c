#include "support/support_window.hpp"

namespace tarnwick {

void support(App& /*app*/) {
    // The support window lands with its own change.
}

}  // namespace tarnwick
